#pragma once
// The few system calls the unit tests make themselves, for both builds: the Windows tests run the
// same cases under Wine.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrino::testing {

// A new folder under the system's temporary folder; its name starts with `name`.
inline std::filesystem::path make_temporary_folder(std::string_view name) {
    std::random_device seed;
    std::mt19937_64 random(
        seed() ^ static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(folder)) return folder;
    }
}

#ifdef _WIN32
inline std::wstring wide(const std::string& text) {
    std::wstring result(text.size(), L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                                     static_cast<int>(result.size()));
    result.resize(static_cast<std::size_t>(length));
    return result;
}
#endif

// Sets an environment variable (UTF-8), or removes it when the value is nothing.
inline void set_environment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The C runtime passes this on to the process environment as well. It removes a variable set to
    // the empty text, which the program treats as unset either way.
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

// The calendar fields of a moment in UTC.
inline std::tm utc_time(std::time_t moment) {
    std::tm fields{};
#ifdef _WIN32
    ::gmtime_s(&fields, &moment);
#else
    ::gmtime_r(&moment, &fields);
#endif
    return fields;
}

// Whether files carry POSIX permission bits (not on Windows).
inline constexpr bool POSIX_PERMISSIONS =
#ifdef _WIN32
    false;
#else
    true;
#endif

}  // namespace tavrino::testing
