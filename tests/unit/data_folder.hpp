#pragma once
// A fresh data directory per test: the record-file paths point into it, and it is removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "portable.hpp"
#include "settings/settings.hpp"

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = tavrino::testing::make_temporary_folder("tavrino-records").string();
        saved_ = tavrino::DATA;
        tavrino::set_data_paths(folder_);
    }
    void TearDown() override {
        tavrino::set_data_paths(saved_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static std::string read_bytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return std::move(bytes).str();
    }
    static void write_bytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    std::string folder_;

private:
    std::string saved_;
};
