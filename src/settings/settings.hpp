#pragma once
// Process-wide settings. Fixed once on the main thread at start (fix_settings), read-only afterwards,
// except LAST_SEEN. Tests may assign the resolved values directly before starting a server.
#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "client_version.hpp"

namespace tavrino {

inline constexpr std::string_view APP_ID = "vantel-client";
inline constexpr std::string_view HOST = "127.0.0.1";
inline constexpr std::array<int, 10> PORTS = {8781, 8782, 8783, 8784, 8785, 8786, 8787, 8788, 8789, 8790};
inline constexpr int IDLE_EXIT = 1500;
inline constexpr std::string_view MANUAL_PREFIX = "MAN-";
extern const std::string_view BRAND_MARK;

// The fallback base URL lies under a top-level domain that never resolves, so every call fails as unreachable.
inline constexpr std::string_view FALLBACK_SERVER_URL = "https://service.tavrino.invalid";

extern std::string SERVER_URL;
extern bool FROZEN;
extern std::string HERE;
extern std::string WEB_DIR;
extern std::string DATA;
extern std::string STATE_PATH;
extern std::string MARKS_PATH;
extern std::string MANUAL_PATH;
extern std::string LABEL;

// Seconds since the Unix epoch of the last request that passed the guard.
extern std::atomic<double> LAST_SEEN;

double wall_clock_now();
void touch_last_seen();

// The settings steps that depend on the environment, in their fixed order.
std::string resolve_server_url();
std::string program_folder(std::string_view argv0);
std::string find_web();
std::string page_folder();
std::string data_dir();
std::string machine_label();

// Fixes every setting in order; throws FileError when the data directory cannot be created.
void fix_settings(std::string_view argv0);

// Points the record-file paths at a data directory (start-up, and tests).
void set_data_paths(const std::string& data_directory);

// An environment variable, empty when unset; an empty value counts as unset.
std::string environment(const char* name);

}  // namespace tavrino
