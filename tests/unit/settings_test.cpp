// The settings that depend on the environment and the file system: the web folder, the data
// directory, the machine label and the service base URL.
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/errors.hpp"
#include "scoped_environment.hpp"
#include "temporary_folder.hpp"

namespace fs = std::filesystem;

namespace {

using tavrino::testing::ScopedEnvironment;
using tavrino::testing::TemporaryFolder;

// Each test changes the global HERE and the current folder, so both are saved in SetUp and put
// back in TearDown.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_here_ = tavrino::HERE;
        saved_folder_ = fs::current_path();
    }
    void TearDown() override {
        tavrino::HERE = saved_here_;
        fs::current_path(saved_folder_);
    }

    TemporaryFolder temporary_{"tavrino-settings"};
    // Initialised from temporary_, which works only because temporary_ is declared above it:
    // members are initialised in declaration order.
    fs::path root_ = temporary_.path();
    ScopedEnvironment environment_;

private:
    std::string saved_here_;
    fs::path saved_folder_;
};

// "program/web" is the answer when neither folder holds index.html; the companion wins only when
// it holds one and the program's folder does not, and a folder named index.html beside the program
// is enough to keep the program's folder.
TEST_F(SettingsTest, WebFolderIsTheFirstCandidateHoldingAnIndexEntry) {
    struct Case {
        const char* name;
        bool file_beside_program;
        bool file_in_companion;
        bool folder_beside_program;
        const char* expected;
    } cases[] = {
        {"neither", false, false, false, "program/web"},
        {"companion only", false, true, false, "palisk/web"},
        {"both", true, true, false, "program/web"},
        {"a folder named index.html", false, true, true, "program/web"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh subfolder per case, so files made for earlier cases cannot sway this one.
        fs::path case_root = root_ / c.name;
        fs::create_directories(case_root / "program" / "web");
        fs::create_directories(case_root / "palisk" / "web");
        if (c.file_beside_program) std::ofstream(case_root / "program" / "web" / "index.html") << "page";
        if (c.file_in_companion) std::ofstream(case_root / "palisk" / "web" / "index.html") << "page";
        if (c.folder_beside_program) fs::create_directory(case_root / "program" / "web" / "index.html");
        tavrino::HERE = (case_root / "program").string();
        // make_preferred turns the slash into the platform's separator, so the string comparison
        // also holds on Windows.
        EXPECT_EQ(tavrino::find_web(), (case_root / fs::path(c.expected).make_preferred()).string());
    }
}

TEST_F(SettingsTest, DataDirectoryComesFromTheEnvironmentAndIsCreatedPrivate) {
    // A relative VANTEL_CLIENT_HOME such as "relative/data" must resolve against this folder,
    // giving root_/relative/data. HOME and USERPROFILE are both set below so the same cases hold
    // for both builds.
    fs::current_path(root_);
    // The home folder: HOME on POSIX, USERPROFILE on Windows.
    environment_.set("HOME", (root_ / "home").string());
    environment_.set("USERPROFILE", (root_ / "home").string());
    struct Case {
        const char* name;
        std::optional<std::string> client_home;
        std::optional<std::string> local_app_data;
        fs::path expected;
    } cases[] = {
        // The program then makes it its current folder, where a relative path would name another folder.
        {"relative client home, made absolute from the starting folder", "relative/data", std::nullopt,
         root_ / "relative" / "data"},
        {"empty variables count as unset", "", "", root_ / "home" / "Tavrino"},
        {"local app data", std::nullopt, (root_ / "local").string(), root_ / "local" / "Tavrino"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A nullopt value removes the variable, so each case sees only the variables it names.
        environment_.set("VANTEL_CLIENT_HOME", c.client_home);
        environment_.set("LOCALAPPDATA", c.local_app_data);
        EXPECT_EQ(tavrino::data_dir(), c.expected.string());
        // c.expected is already absolute, so appending it to root_ yields c.expected itself.
        EXPECT_TRUE(fs::is_directory(root_ / c.expected));
        test_system::expect_private((root_ / c.expected).string(), 0700);
    }
}

// An existing folder keeps its contents and its group-read permission, so data_dir does not
// tighten or recreate it; a plain file at the path, or a path passing below that file, raises
// FileError.
TEST_F(SettingsTest, ExistingDataDirectoryIsLeftAloneAndAFileInTheWayFails) {
    fs::create_directories(root_ / "data");
    fs::permissions(root_ / "data", fs::perms::owner_all | fs::perms::group_read);
    const fs::perms before = fs::status(root_ / "data").permissions();
    std::ofstream(root_ / "data" / "state.json") << "{}";
    environment_.set("VANTEL_CLIENT_HOME", (root_ / "data").string());
    EXPECT_EQ(tavrino::data_dir(), (root_ / "data").string());
    EXPECT_TRUE(fs::exists(root_ / "data" / "state.json"));
    EXPECT_EQ(fs::status(root_ / "data").permissions(), before);

    std::ofstream(root_ / "blocked") << "a file";
    environment_.set("VANTEL_CLIENT_HOME", (root_ / "blocked").string());
    EXPECT_THROW(tavrino::data_dir(), tavrino::FileError);
    environment_.set("VANTEL_CLIENT_HOME", (root_ / "blocked" / "below").string());
    EXPECT_THROW(tavrino::data_dir(), tavrino::FileError);
}

// The cut counts characters, not bytes: "가" takes three bytes in UTF-8, so the 150 bytes of fifty
// characters must become the 120 bytes of forty.
TEST_F(SettingsTest, MachineLabelIsCutToFortyCharacters) {
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "가";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "가";
    environment_.set("COMPUTERNAME", fifty);
    EXPECT_EQ(tavrino::machine_label(), forty);
    environment_.set("COMPUTERNAME", "OFFICE-PC");
    EXPECT_EQ(tavrino::machine_label(), "OFFICE-PC");
    // Empty counts as unset: the host name, else "PC".
    environment_.set("COMPUTERNAME", "");
    EXPECT_FALSE(tavrino::machine_label().empty());
}

TEST_F(SettingsTest, ServiceUrlFromTheEnvironmentIsTakenUnchanged) {
    environment_.set("VANTEL_SERVER_URL", "https://service.example/base/");
    EXPECT_EQ(tavrino::resolve_server_url(), "https://service.example/base/");
    environment_.set("VANTEL_SERVER_URL", "");
    std::string fallback = tavrino::resolve_server_url();
    EXPECT_TRUE(fallback.starts_with("https://")) << fallback;
    environment_.set("VANTEL_SERVER_URL", std::nullopt);
    EXPECT_EQ(tavrino::resolve_server_url(), fallback);
}

}  // namespace
