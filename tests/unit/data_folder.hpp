#pragma once
// A fresh data directory per test: the record-file paths point into it, and it is removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "temporary_folder.hpp"

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        temporary_.emplace("tavrino-records");
        folder_ = temporary_->string();
        saved_ = tavrino::DATA;
        tavrino::set_data_paths(folder_);
    }
    void TearDown() override {
        tavrino::set_data_paths(saved_);
        temporary_.reset();
    }

    // A record file's bytes with the platform's line breaks shown as "\n", so that one expectation serves
    // every platform (the exact Windows form has a test of its own).
    static std::string read_bytes(const std::string& path) {
        std::string bytes = read_raw_bytes(path);
        std::string_view line_break = tavrino::platform::line_break();
        if (line_break == "\n") return bytes;
        std::string shown;
        for (std::size_t at = 0; at < bytes.size();) {
            bool found = bytes.compare(at, line_break.size(), line_break) == 0;
            shown += found ? '\n' : bytes[at];
            at += found ? line_break.size() : 1;
        }
        return shown;
    }
    static std::string read_raw_bytes(const std::string& path) {
        tavrino::platform::FileContent file = tavrino::platform::read_file(path);
        return std::move(file.bytes);
    }
    static void write_bytes(const std::string& path, const std::string& bytes) {
        tavrino::platform::write_file(path, bytes);
    }
    static bool exists(const std::string& path) { return tavrino::platform::read_file(path).outcome != Missing; }
    static constexpr auto Missing = tavrino::platform::FileContent::Outcome::Missing;

    std::string folder_;

private:
    std::optional<tavrino::testing::TemporaryFolder> temporary_;
    std::string saved_;
};
