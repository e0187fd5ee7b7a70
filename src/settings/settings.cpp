#include "settings/settings.hpp"

#include <chrono>
#include <filesystem>

#include "brand_mark.hpp"
#include "build_info.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"

#if !defined(TAVRINO_SOURCE_FOLDER) || !defined(TAVRINO_PAGE_FOLDER)
#error "The build names the folder of main.cpp and the folder it joins the page into"
#endif

namespace tavrino {

namespace fs = std::filesystem;

// The mark itself lives in brand-mark.svg, which the program icon is drawn from as well.
const std::string_view BRAND_MARK = generated::BRAND_MARK;

std::string SERVER_URL{FALLBACK_SERVER_URL};
#ifdef TAVRINO_PACKAGED_BUILD
bool FROZEN = true;
#else
bool FROZEN = false;
#endif
std::string HERE;
std::string WEB_DIR;
std::string DATA;
std::string STATE_PATH;
std::string MARKS_PATH;
std::string MANUAL_PATH;
std::string LABEL = "PC";
std::atomic<double> LAST_SEEN{0.0};

double wall_clock_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void touch_last_seen() {
    LAST_SEEN.store(wall_clock_now());
}

std::string environment(const char* name) {
    return platform::environment_variable(name).value_or(std::string());
}

std::string resolve_server_url() {
    std::string url = *build_info::SERVER_URL ? build_info::SERVER_URL : std::string(FALLBACK_SERVER_URL);
    if (auto from_environment = environment("VANTEL_SERVER_URL"); !from_environment.empty()) url = from_environment;
    return url;
}

std::string program_folder(std::string_view argv0) {
    fs::path program = FROZEN ? platform::to_path(argv0) : platform::to_path(TAVRINO_SOURCE_FOLDER) / "main.cpp";
    if (FROZEN) {
        // argv[0] may lack a folder when started through PATH; the OS's own record of the path does not.
        if (auto recorded = platform::executable_path(); !recorded.empty()) program = platform::to_path(recorded);
    }
    return platform::path_text(fs::absolute(program).lexically_normal().parent_path());
}

std::string find_web() {
    fs::path here = platform::to_path(HERE);
    fs::path candidates[] = {here / "web", here.parent_path() / "palisk" / "web"};
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate / "index.html", error)) return platform::path_text(candidate);
    }
    return platform::path_text(candidates[0]);
}

// A development build serves the page its build joined, so that rebuilding the page and reloading shows a
// change; the packaged program finds its page beside itself.
std::string page_folder() {
    if (!FROZEN) return platform::path_text(fs::absolute(platform::to_path(TAVRINO_PAGE_FOLDER)));
    return find_web();
}

std::string data_dir() {
    std::string folder = environment("VANTEL_CLIENT_HOME");
    if (folder.empty()) {
        std::string base = environment("LOCALAPPDATA");
        if (base.empty()) base = platform::home_folder();
        folder = platform::path_text(platform::to_path(base) / "Tavrino");
    }
    // Absolute, since the program makes this folder its current folder: a relative path would then name
    // a folder inside itself. A path from the root is kept as given (on Windows one without a drive stays
    // on the drive the program started on, which the change of folder does not change).
    fs::path given = platform::to_path(folder);
    std::error_code error;
    fs::path absolute = fs::absolute(given, error);
    if (!given.has_root_directory() && !error) folder = platform::path_text(absolute.lexically_normal());
    platform::create_private_directories(folder);
    return folder;
}

std::string machine_label() {
    std::string label = environment("COMPUTERNAME");
    if (label.empty()) label = platform::host_name();
    if (label.empty()) label = "PC";
    return text::cut(label, 40);
}

void set_data_paths(const std::string& data_directory) {
    DATA = data_directory;
    STATE_PATH = platform::path_text(platform::to_path(DATA) / "state.json");
    MARKS_PATH = platform::path_text(platform::to_path(DATA) / "marks.json");
    MANUAL_PATH = platform::path_text(platform::to_path(DATA) / "manual.json");
}

void fix_settings(std::string_view argv0) {
    SERVER_URL = resolve_server_url();
    HERE = program_folder(argv0);
    LAST_SEEN.store(wall_clock_now());
    WEB_DIR = page_folder();
    set_data_paths(data_dir());
    LABEL = machine_label();
}

}  // namespace tavrino
