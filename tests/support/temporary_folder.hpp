#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
// The one way tests make a folder of their own.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "test_system.hpp"

namespace tavrino::testing {

class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix = "tavrino-test") {
        path_ = test_system::make_temporary_folder(std::string(prefix) + "-");
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace tavrino::testing
