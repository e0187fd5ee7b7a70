#pragma once
// UTF-8 text of the program to and from the UTF-16 of the Windows API. Every path, environment variable
// and system text crosses here: the narrow (ANSI code page) functions would turn Korean into "?".
#include <string>
#include <string_view>

namespace tavrino::platform {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tavrino::platform
