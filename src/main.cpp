// The program entry: settings first, then the lifecycle.
#include <cstdio>
#include <string_view>

#include "app/app.hpp"
#include "errors/errors.hpp"
#include "platform/http_client.hpp"
#include "platform/memory.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace {

// An option counts only when an argument equals it exactly, wherever it stands.
bool has_option(int argc, char** argv, std::string_view option) {
    for (int index = 1; index < argc; ++index)
        if (argv[index] == option) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrino;
    platform::use_utf8_console();
    // The HTTP client's global set-up must come before any other thread exists.
    platform::http_global_init();
    platform::limit_held_memory();
    try {
        fix_settings(argc > 0 ? argv[0] : "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", error_kind(error).c_str(), error.what());
        std::fflush(stderr);
        platform::exit_now(1);
    }
    auto browser = has_option(argc, argv, "--no-browser") ? app::Browser::LeaveClosed : app::Browser::Open;
    auto idle_exit = has_option(argc, argv, "--idle-exit") ? app::IdleExit::Always : app::IdleExit::WhenPackaged;
    int status = app::main(browser, idle_exit);
    // Connection threads may still be running; end without tearing down what they use.
    std::fflush(stdout);
    std::fflush(stderr);
    platform::exit_now(status);
}
