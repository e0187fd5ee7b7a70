// clang-format off
#include <windows.h>
// clang-format on
#include "test_system.hpp"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "platform/windows/wide.hpp"

using tavrino::platform::narrow;
using tavrino::platform::wide;

namespace test_system {

std::string make_temporary_folder(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / wide(prefix + std::to_string(random() % 1000000000));
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return narrow(folder.native());
    }
    throw std::runtime_error("no temporary folder");
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    // Both the process environment (read by the program) and the C library's copy (read by getenv).
    ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
    ::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}

std::optional<std::string> environment(const std::string& name) {
    DWORD size = ::GetEnvironmentVariableW(wide(name).c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    size = ::GetEnvironmentVariableW(wide(name).c_str(), value.data(), size);
    value.resize(size);
    return narrow(value);
}

void reread_time_zone() {
    ::_tzset();
}

void expect_private(const std::string& path, unsigned) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL list = nullptr;
    DWORD result = ::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, &list, nullptr, &descriptor);
    ASSERT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS)) << path;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    ::LocalFree(descriptor);
    EXPECT_NE(list, nullptr) << path;
    // Files take the private folder's list; the folder itself takes nothing from above.
    if (!std::filesystem::is_directory(wide(path))) return;
    // Wine accepts a folder's access list but does not keep its protection from inheritance.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        std::printf("note: under Wine the privacy of %s is not checked\n", path.c_str());
        return;
    }
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << path;
}

}  // namespace test_system
