#pragma once
// What the unit tests ask of the operating system, for POSIX and for Windows (posix/ and windows/ beside
// this file): temporary folders, environment variables, the time zone and the privacy of files.
#include <optional>
#include <string>

namespace test_system {

// A new empty folder under the system's temporary folder; its name starts with `prefix`.
std::string make_temporary_folder(const std::string& prefix);

// Sets (or, with nothing, removes) an environment variable for this process, where both the C library
// and the program's own environment reads see it.
void set_environment(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> environment(const std::string& name);

// Makes the C library read the time zone (TZ) again.
void reread_time_zone();

// Checks that a file or folder is private to its owner: on POSIX its mode is exactly `posix_mode`; on
// Windows its access list is protected from inheritance.
void expect_private(const std::string& path, unsigned posix_mode);

}  // namespace test_system
