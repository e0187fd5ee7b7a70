#pragma once
// Paths as the program holds them (UTF-8 text) to std::filesystem and back. On Windows,
// std::filesystem::path(std::string) and path::string() do not read and write UTF-8, so a Korean
// folder name would be garbled; these convert as UTF-8 on every platform (and change nothing on POSIX).
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrino::platform {

std::filesystem::path to_path(std::string_view utf8);
std::string path_text(const std::filesystem::path& path);

}  // namespace tavrino::platform
