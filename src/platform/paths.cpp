/*
 * Reinterprets UTF-8 bytes as char8_t and back, so std::filesystem converts paths as UTF-8 rather
 * than in the native narrow encoding.
 */
#include "platform/paths.hpp"

namespace tavrino::platform {

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string path_text(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace tavrino::platform
