# Joins the page's parts into one self-contained page: the page runs from a single file, with no
# bundler and nothing fetched besides the page itself.
#   cmake -DPAGE_SOURCE=<src/web> -DPAGE_OUTPUT=<build>/web/index.html -P page.cmake
# page.html names its parts with ordinary tags, in the order they join:
#   <link rel="stylesheet" href="X">       becomes <style> holding X;
#   a run of <script src="X"></script> lines becomes one <script> holding the files, a blank line apart.
# One script element, not one per file, so every part shares the first part's 'use strict' and a function
# of one part may call another part's object whatever the order; only what a part runs as it is defined
# (list-cells.js before lists.js) needs the other defined above it.
cmake_minimum_required(VERSION 3.25)

function(read_part name closing out_var)
  set(file "${PAGE_SOURCE}/${name}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "page.html names ${name}, which is not in ${PAGE_SOURCE}")
  endif()
  file(READ "${file}" text)
  string(FIND "${text}" "${closing}" closing_at)
  if(NOT closing_at EQUAL -1)
    message(FATAL_ERROR "${name} holds \"${closing}\", which would end its element early")
  endif()
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${PAGE_SOURCE}/page.html" rest)
set(page "")
set(part_tag "<link rel=\"stylesheet\" href=\"[^\"]+\">\n|(<script src=\"[^\"]+\"></script>\n)+")
while(TRUE)
  string(REGEX MATCH "${part_tag}" tag "${rest}")
  if(tag STREQUAL "")
    break()
  endif()
  string(FIND "${rest}" "${tag}" at)
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(APPEND page "${before}")
  if(tag MATCHES "^<link rel=\"stylesheet\" href=\"([^\"]+)\">")
    read_part("${CMAKE_MATCH_1}" "</style" css)
    string(APPEND page "<style>\n${css}</style>\n")
  else()
    string(REGEX MATCHALL "src=\"[^\"]+\"" sources "${tag}")
    set(scripts "")
    foreach(source IN LISTS sources)
      string(REGEX REPLACE "^src=\"(.*)\"$" "\\1" name "${source}")
      read_part("${name}" "</script" script)
      if(NOT scripts STREQUAL "")
        string(APPEND scripts "\n")
      endif()
      string(APPEND scripts "${script}")
    endforeach()
    string(APPEND page "<script>\n${scripts}</script>\n")
  endif()
  string(LENGTH "${tag}" tag_length)
  math(EXPR after "${at} + ${tag_length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
endwhile()
string(APPEND page "${rest}")

# Written beside and renamed into place, so that a program serving the page never reads half of it.
file(WRITE "${PAGE_OUTPUT}.new" "${page}")
file(RENAME "${PAGE_OUTPUT}.new" "${PAGE_OUTPUT}")
