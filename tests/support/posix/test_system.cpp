/*
 * POSIX side of the test helpers: temporary folders come from mkdtemp, environment changes from
 * setenv and unsetenv, the time-zone reread from tzset, and the privacy check compares the
 * permission bits from stat.
 */
#include "test_system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace test_system {

std::string make_temporary_folder(const std::string& prefix) {
    // mkdtemp replaces the six X's in place, so the same string then names the folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    return pattern;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

std::optional<std::string> environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void reread_time_zone() {
    ::tzset();
}

void expect_private(const std::string& path, unsigned posix_mode) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 0777, posix_mode) << path;
}

}  // namespace test_system
