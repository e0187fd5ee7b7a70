// The dashboard's cost against the floor any relay pays, on a realistic answer of 20,000 rows.
//   F: parse the service's bytes and write the document once in the compact form.
//   D: the dashboard path from the service's bytes to the answer's bytes (parse, cache, merge, sort, write).
//   O: the offline path, from the cached document to the answer's bytes.
// Run: build/bench/dashboard_bench [--answer FILE]  (prints the three times, their ratios, the answer size and
// peak memory). With --answer, the service's answer is read from FILE (the demo service's /v1/data, as
// bench/client_bench saves it) instead of the built-in one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "json/json.hpp"
#include "platform/memory.hpp"
#include "records/file_store.hpp"
#include "records/screen_cache.hpp"
#include "service/dashboard_reader.hpp"
#include "service/views.hpp"
#include "settings/settings.hpp"

namespace bj = boost::json;
using namespace tavrino;

namespace {

constexpr int UPCOMING = 5000;
constexpr int RESULTS = 15000;
constexpr int MARKS = 300;
constexpr int HAND_ENTERED = 50;

const char* const AGENCIES[] = {"경기도 화성시",           "충청남도 당진시청",   "서울특별시교육청",
                                "한국도로공사 수도권본부", "부산광역시 해운대구", "전라북도 완주군",
                                "한국수자원공사",          "인천광역시 연수구청"};
const char* const WORKS[] = {
    "도로 포장 공사",         "하수관로 정비사업", "학교 냉난방 설비 교체공사", "체육관 신축공사",
    "상수도 노후관 교체공사", "공공청사 리모델링", "하천 정비 및 제방 보강공사"};
const char* const REGIONS[] = {"경기도", "충청남도", "서울특별시", "부산광역시", "전라북도", "인천광역시"};
const char* const INDUSTRIES[] = {"토목공사업", "기계설비·가스공사업", "전기공사업"};

// Pads only values below 10, so two(7) gives "07" and two(12) gives "12"; callers pass only
// non-negative values.
std::string two(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string date_time(int day_offset, int minutes) {
    // Folds any offset, negative ones too, into days 1 to 28: for an offset of -3, -3 % 28 is -3,
    // plus 28 is 25, and 25 % 28 is 25, so the day is 26. Minutes of 600 give hour 10 and minute
    // 0.
    int day = 1 + (day_offset % 28 + 28) % 28;
    return "2026-12-" + two(day) + " " + two(minutes / 60 % 24) + ":" + two(minutes % 60) + ":00";
}

// Each row draws exactly one amount from the shared generator, so the amounts depend on the order
// of calls. Every other field comes from the index, cycling through the name tables by modulo 6,
// 7, 8 and 3.
bj::object notice_row(int index, bool result, std::mt19937& random) {
    std::uniform_real_distribution<double> amount(3e8, 4e10);
    // Draws an amount between 3e8 and 4e10 and rounds it to the nearest thousand.
    double base = std::round(amount(random) / 1000) * 1000;
    bj::object row;
    row["bid_no"] = "R26BK0" + std::to_string(1000000 + index);
    row["bid_ord"] = "000";
    row["name"] =
        std::string(REGIONS[index % 6]) + " " + WORKS[index % 7] + " (" + std::to_string(index % 9 + 1) + "공구)";
    row["dminstt"] = AGENCIES[index % 8];
    row["ntce_instt"] = AGENCIES[(index + 3) % 8];
    row["notice_dt"] = date_time(index % 20 - 10, index % 1440);
    // Result rows open up to 24 days before the base day and upcoming rows up to 13 days after it.
    row["open_dt"] = date_time(result ? -(index % 25) : index % 14, (index * 37) % 1440);
    row["presmpt_prce"] = std::round(base / 1.1);
    row["bssamt"] = base;
    row["lwlt_rate"] = index % 2 ? 87.745 : 86.745;
    row["rng_bgn"] = -2.0;
    row["rng_end"] = 2.0;
    // Only rows whose index is divisible by 3 carry an amount here, and those rows are also the
    // ones marked "Y" below.
    row["a_value"] = index % 3 ? bj::value(nullptr) : bj::value(std::round(base * 0.031));
    row["a_yn"] = index % 3 ? "N" : "Y";
    row["regions"] = REGIONS[(index + 1) % 6];
    row["licenses"] = bj::array{INDUSTRIES[index % 3]};
    row["detail_url"] = "https://notices.example/view?no=R26BK0" + std::to_string(1000000 + index);
    row["cntrct_method"] = "제한경쟁";
    row["site_rgn"] = REGIONS[index % 6];
    row["eligible"] = bj::array{"company" + std::to_string(index % 3 + 1)};
    row["src"] = "서비스";
    // Keeping 16 characters leaves "YYYY-MM-DD HH:MM" and drops the seconds.
    row["deadline"] = date_time(index % 14, 600).substr(0, 16);
    if (result) {
        row["plnprc"] = std::round(base * 1.0012);
        row["real_rate"] = 100.12;
        row["winner"] = "(주)서해토건";
        row["win_amount"] = std::round(base * 0.8791);
        row["win_rate"] = 87.812;
        row["n_bidders"] = 120 + index % 300;
    }
    return row;
}

std::string service_answer() {
    // The fixed seed gives the same bytes on every run, so times can be compared across runs.
    std::mt19937 random(7);
    bj::object answer;
    answer["generated"] = "2026-12-13 09:00:00";
    bj::array companies;
    for (int i = 0; i < 3; ++i)
        companies.push_back(bj::object{
            {"key", "company" + std::to_string(i + 1)}, {"name", "(주)한빛건설"}, {"industry", INDUSTRIES[i]}});
    answer["companies"] = companies;
    bj::array upcoming, results;
    for (int i = 0; i < UPCOMING; ++i) upcoming.push_back(notice_row(i, false, random));
    // Result indices continue after the upcoming ones, so the bid numbers never repeat: the first
    // result is index 5000, bid_no "R26BK01005000".
    for (int i = 0; i < RESULTS; ++i) results.push_back(notice_row(UPCOMING + i, true, random));
    answer["upcoming"] = std::move(upcoming);
    answer["results"] = std::move(results);
    answer["summary"] = bj::object{{"upcoming", UPCOMING}, {"results", RESULTS}, {"won", 41}, {"soon", 180}};
    answer["license"] =
        bj::object{{"name", "(주)한빛건설 외 2개사"}, {"province", "경기도"}, {"companies", bj::array()}};
    answer["prefs"] = bj::object{{"days", 14}};
    return json::compact(answer);
}

// Sets the data paths to the folder before saving, then writes the marks and the hand-entered
// notices.
void write_records(const std::string& folder) {
    set_data_paths(folder);
    bj::object marks;
    // Marks every 61st row, as bid number plus "|000": i = 299 gives index 18239, so the marks
    // fall within the 20,000 rows, on both upcoming and result rows.
    for (int i = 0; i < MARKS; ++i) marks["R26BK0" + std::to_string(1000000 + i * 61) + "|000"] = "2026-12-12T10:00:00";
    records::jsave(MARKS_PATH, marks);
    bj::array manual;
    for (int i = 0; i < HAND_ENTERED; ++i) {
        bj::object notice;
        notice["bid_no"] = "MAN-" + std::to_string(202612200000LL + i);
        notice["bid_ord"] = "000";
        notice["name"] = "직접 넣은 공고 " + std::to_string(i);
        notice["dminstt"] = "직접 입력";
        // These open dates lie in 2099, later than every generated row.
        notice["open_dt"] = "2099-12-" + two(1 + i % 28) + " 10:00:00";
        notice["deadline"] = "";
        notice["bss"] = 500000000.0;
        notice["lwlt"] = 87.745;
        notice["rng"] = 2.0;
        notice["a_amount"] = 0.0;
        notice["presmpt"] = nullptr;
        notice["industry"] = INDUSTRIES[i % 3];
        notice["region"] = "경기도";
        notice["url"] = "";
        notice["created"] = "2026-12-12 09:00:00";
        manual.push_back(std::move(notice));
    }
    records::jsave(MANUAL_PATH, manual);
}

// Set by take_answer_option, which main calls before answer_bytes is first used.
std::string ANSWER_FILE;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

const std::string& answer_bytes() {
    // A function-local static is built or read once, on the first call, and then shared by all
    // three benchmarks.
    static const std::string bytes = ANSWER_FILE.empty() ? service_answer() : read_file(ANSWER_FILE);
    return bytes;
}

// Takes "--answer FILE" out of the arguments before the benchmark library sees them.
void take_answer_option(int& argc, char** argv) {
    // Compacts argv in place and starts at 1 to keep the program name. "prog --answer a.json --x"
    // becomes "prog --x" with argc 2. A trailing "--answer" with no file after it is passed on
    // unchanged.
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--answer" && index + 1 < argc) {
            ANSWER_FILE = argv[++index];
            continue;
        }
        argv[kept++] = argv[index];
    }
    argc = kept;
}

void floor_parse_and_write(benchmark::State& state) {
    for (auto _ : state) {
        bj::value document = json::parse(answer_bytes());
        std::string out = json::compact(document);
        benchmark::DoNotOptimize(out.data());
    }
}

// What the route does with a merged dashboard: its size from the stored rows, then the pieces, each
// copied once as the socket's send would copy it.
std::size_t answer_as_the_route_does(const service::Dashboard& dashboard) {
    std::size_t size = service::dashboard_size(dashboard);
    // One 128 KiB buffer is reused for every piece, and a larger piece is copied only up to that
    // size. ClobberMemory keeps the copies from being optimised away.
    static std::string sent(128 * 1024, '\0');
    service::write_dashboard(dashboard, [&](std::string_view piece) {
        std::memcpy(sent.data(), piece.data(), std::min(piece.size(), sent.size()));
        benchmark::ClobberMemory();
    });
    return size;
}

void dashboard_path(benchmark::State& state) {
    for (auto _ : state) {
        // Every iteration starts again from the service's bytes, so D includes reading, accepting,
        // merging and writing.
        auto source = service::accept_answer(service::read_dashboard(answer_bytes()));
        std::size_t size = answer_as_the_route_does(service::merge_local_records(std::move(source), std::nullopt));
        benchmark::DoNotOptimize(size);
    }
}

void offline_path(benchmark::State& state) {
    // Reads CACHE's dashboard once, outside the timed loop. Something must have stored one in
    // CACHE before this benchmark runs, since the result is dereferenced.
    auto cached = CACHE.dashboard()->document;
    std::size_t size = 0;
    for (auto _ : state) {
        // Merges with "09:00" where the dashboard path passes nullopt. The size kept is the last
        // iteration's, reported as a counter.
        size = answer_as_the_route_does(service::merge_local_records(cached, "09:00"));
        benchmark::DoNotOptimize(size);
    }
    state.counters["answer_bytes"] = static_cast<double>(size);
}

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Keyed by function name, so main can look up each benchmark's time. The adjusted
            // times are in the benchmark's unit, milliseconds here.
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
            cpu_seconds[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    // On a shared machine the CPU time is the steadier figure; both are printed.
    std::map<std::string, double> cpu_seconds;
};

}  // namespace

// Each benchmark runs for at least 2 seconds, and they are registered in this order.
BENCHMARK(floor_parse_and_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(dashboard_path)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(offline_path)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    // The allocator as the program sets it up: it decides what a dashboard's freed memory costs.
    platform::limit_held_memory();
    take_answer_option(argc, argv);
    // The process id in the folder name keeps concurrent runs apart; the folder is removed before
    // main returns.
    auto folder = std::filesystem::temp_directory_path() / ("tavrino-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    write_records(folder.string());
    // This first call builds or reads the answer before any timing, so that cost falls outside F,
    // D and O.
    std::printf("service answer: %zu bytes\n", answer_bytes().size());

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Builds the answer once more after the runs, only to report its size.
    std::string answer =
        service::dashboard_json(service::merge_local_records(CACHE.dashboard()->document, std::nullopt));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // For example, F 40 ms and D 36 ms give D/F 0.90, within its target. A name that never ran
    // reads as 0 through operator[].
    auto report = [](const char* what, std::map<std::string, double>& times) {
        double floor = times["floor_parse_and_write"];
        double dashboard = times["dashboard_path"];
        double offline = times["offline_path"];
        std::printf("%s F %.1f ms, D %.1f ms, O %.1f ms; D/F %.2f (target <= 1.00), O/F %.2f (target <= 0.60)\n", what,
                    floor, dashboard, offline, dashboard / floor, offline / floor);
    };
    report("wall:", reporter.seconds);
    report("cpu: ", reporter.cpu_seconds);
    // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB.
    std::printf("answer: %zu bytes; peak resident memory: %.1f MiB\n", answer.size(), usage.ru_maxrss / 1024.0);
    std::filesystem::remove_all(folder);
    return 0;
}
