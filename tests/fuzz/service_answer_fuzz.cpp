// Service answers on arbitrary bytes: the dashboard reader, fed the text in pieces, keeps exactly what the
// answer parsed whole and taken apart keeps, and the page gets the same bytes from both.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dashboard_reference.hpp"
#include "settings/settings.hpp"

namespace {

// An empty data folder of its own: the answer is written with no marks and no hand-entered notices.
bool use_empty_data_folder() {
    auto folder = std::filesystem::temp_directory_path() / ("service-answer-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    tavrino::set_data_paths(folder.string());
    return true;
}

}  // namespace

// The first byte sets the size of the pieces; the rest is the answer's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = use_empty_data_folder();
    (void)ready;
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t piece_size = data[0] % 32 + 1;
    std::string expected = tavrino::testing::reference_outcome(text);
    if (tavrino::testing::reader_outcome(text, {piece_size}) != expected) std::abort();
    if (tavrino::testing::reader_outcome(text, {text.size() + 1}) != expected) std::abort();
    return 0;
}
