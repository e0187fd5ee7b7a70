#include "records/file_store.hpp"

#include <boost/json.hpp>

#include "data_folder.hpp"
#include "errors/errors.hpp"
#include "start_together.hpp"

namespace bj = boost::json;
using namespace tavrino;

using FileStore = DataFolder;

TEST_F(FileStore, ReadingMakesNoFileAndDamagedFilesReadAsTheDefault) {
    EXPECT_EQ(records::state(), bj::object());
    EXPECT_FALSE(exists(STATE_PATH));
    for (const char* bytes : {"{", "\xff\xfe{}", "", "[1,"}) {
        write_bytes(STATE_PATH, bytes);
        EXPECT_EQ(records::jload(STATE_PATH, bj::array{7}), (bj::array{7})) << bytes;
    }
    write_bytes(STATE_PATH, "\xEF\xBB\xBF{\r\n \"a\": 1\r\n}");
    EXPECT_EQ(records::state(), (bj::object{{"a", 1}}));
}

TEST_F(FileStore, RecordFilesAreWrittenPrettyAndPrivate) {
    write_bytes(STATE_PATH, "not json");
    records::set_state({{"prefs", bj::object()}});
    EXPECT_EQ(read_bytes(STATE_PATH), "{\n \"prefs\": {}\n}");
    // The damaged content was kept before the change replaced it.
    EXPECT_EQ(read_bytes(STATE_PATH + ".damaged"), "not json");

    records::set_state({{"token", "t1"}, {"license", bj::object{{"province", "경기도"}}}});
    records::set_state({{"prefs", bj::object{{"days", 7}}}, {"missing", nullptr}, {"token", nullptr}});
    EXPECT_EQ(read_bytes(STATE_PATH),
              "{\n \"prefs\": {\n  \"days\": 7\n },\n \"license\": {\n  \"province\": \"경기도\"\n }\n}");

    records::jsave(MANUAL_PATH, bj::array());
    EXPECT_EQ(read_bytes(MANUAL_PATH), "[]");

    test_system::expect_private(STATE_PATH, 0600);
}

TEST_F(FileStore, AFileThatCannotBeReadFailsItsReadAndItsChangeAndIsNotTouched) {
    // A folder in the file's place cannot be read as a file (permissions would not stop root). Read as
    // empty, a state file would lose the token of the service call that reads it.
    std::filesystem::create_directory(STATE_PATH);
    EXPECT_THROW(records::set_state({{"prefs", bj::object()}}), FileError);
    EXPECT_TRUE(std::filesystem::is_directory(STATE_PATH));
    EXPECT_THROW(records::state(), FileError);
}

TEST_F(FileStore, AFailedRenameKeepsTheTargetAndLeavesTheTemporaryFile) {
    records::jsave(MARKS_PATH, bj::object{{"a|1", "t"}});
    std::string before = read_bytes(MARKS_PATH);
    // A non-empty folder as the temporary file's target makes the rename fail.
    std::filesystem::create_directories(MANUAL_PATH + "/inside");
    EXPECT_THROW(records::jsave(MANUAL_PATH, bj::array()), FileError);
    std::filesystem::remove_all(MANUAL_PATH);
    EXPECT_TRUE(exists(MANUAL_PATH + ".tmp"));
    records::jsave(MANUAL_PATH, bj::array{1});
    EXPECT_FALSE(exists(MANUAL_PATH + ".tmp"));
    EXPECT_EQ(read_bytes(MARKS_PATH), before);
}

TEST_F(FileStore, ChangesMadeAtOnceOnTwoThreadsAreBothKept) {
    constexpr int rounds = 200;
    tavrino::testing::run_together(2, [](int thread) {
        std::string prefix(1, static_cast<char>('a' + thread));
        for (int i = 0; i < rounds; ++i) records::set_state({{prefix + std::to_string(i), i}});
    });
    bj::object state = records::state();
    EXPECT_EQ(state.size(), 2u * rounds);
    // Members keep the order they were first set in: a change of writer inside the run shows that the two
    // threads' changes really interleaved, rather than one thread finishing before the other began.
    int switches = 0;
    for (auto member = state.begin(); member + 1 != state.end(); ++member)
        switches += member->key().front() != (member + 1)->key().front();
    EXPECT_GE(switches, 2) << "the writers never overlapped";
}
