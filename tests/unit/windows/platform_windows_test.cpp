// The Windows platform: UTF-16 paths and environment, the replace while others hold the file, record files
// with CR LF, and the WinHTTP client against a loopback listener that records what it was sent.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "errors/errors.hpp"
#include "platform/http_client.hpp"
#include "platform/platform.hpp"
#include "platform/windows/proxy_routes.hpp"
#include "platform/windows/wide.hpp"
#include "records/file_store.hpp"
#include "service/transport.hpp"
#include "settings/settings.hpp"
#include "test_system.hpp"

namespace platform = tavrino::platform;
using platform::FileContent;
using platform::wide;

namespace {

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_system::make_temporary_folder("tavrino-windows-") + "\\자료 폴더"; }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(wide(folder_)).parent_path(), ignored);
    }
    std::string folder_;
};

TEST_F(WindowsFiles, KoreanPathsReachTheSystemAsUtf16) {
    platform::create_private_directories(folder_ + "\\하위");
    std::string path = folder_ + "\\하위\\표시.json";
    platform::write_and_replace(path + ".tmp", path, "{\"가\": 1}");
    // The file carries its Korean name, not a name mangled by the ANSI code page.
    EXPECT_NE(::GetFileAttributesW(wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
    FileContent read = platform::read_file(path);
    ASSERT_EQ(read.outcome, FileContent::Outcome::Read);
    EXPECT_EQ(read.bytes, "{\"가\": 1}");
    EXPECT_EQ(platform::read_file(folder_ + "\\없음.json").outcome, FileContent::Outcome::Missing);
    EXPECT_EQ(platform::read_file(folder_ + "\\없는 폴더\\없음.json").outcome, FileContent::Outcome::Missing);
    // A folder is not a readable file, and the reason names the path as given.
    FileContent folder = platform::read_file(folder_);
    EXPECT_EQ(folder.outcome, FileContent::Outcome::Unreadable);
    EXPECT_TRUE(folder.reason.starts_with("[WinError ")) << folder.reason;
    EXPECT_TRUE(folder.reason.ends_with(": '" + folder_ + "'")) << folder.reason;
}

TEST_F(WindowsFiles, ADataFolderUnderAKoreanUserName) {
    std::string local = folder_ + "\\김철수\\AppData\\Local";
    auto saved_home = test_system::environment("VANTEL_CLIENT_HOME");
    auto saved_local = test_system::environment("LOCALAPPDATA");
    test_system::set_environment("VANTEL_CLIENT_HOME", std::nullopt);
    test_system::set_environment("LOCALAPPDATA", local);
    std::string data = tavrino::data_dir();
    test_system::set_environment("VANTEL_CLIENT_HOME", saved_home);
    test_system::set_environment("LOCALAPPDATA", saved_local);
    EXPECT_EQ(data, local + "\\Tavrino");
    DWORD attributes = ::GetFileAttributesW(wide(data).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << data;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    test_system::expect_private(data, 0700);
}

// Windows cannot replace a file that is open, even by a reader that shares deleting (the rename is then
// refused as access denied), nor open one that another program holds without sharing; so the replace and
// the read both retry for a moment, by one rule.
TEST_F(WindowsFiles, ReadsAndReplacesWaitForAProgramThatHoldsTheFileForAMoment) {
    platform::create_private_directories(folder_);
    std::string path = folder_ + "\\state.json";
    platform::write_and_replace(path + ".tmp", path, "old");
    auto hold_for_a_moment = [&](DWORD sharing) {
        HANDLE holder = ::CreateFileW(wide(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(holder, INVALID_HANDLE_VALUE);
        return std::thread([holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::CloseHandle(holder);
        });
    };
    std::thread reader = hold_for_a_moment(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_NO_THROW(platform::write_and_replace(path + ".tmp", path, "new"));
    reader.join();
    EXPECT_EQ(platform::read_file(path).bytes, "new");
    std::thread holder = hold_for_a_moment(0);
    EXPECT_NO_THROW(platform::write_and_replace(path + ".tmp", path, "newer"));
    holder.join();
    EXPECT_EQ(platform::read_file(path).bytes, "newer");
    platform::write_and_replace(path + ".tmp", path, R"({"token": "t0ken"})");
    holder = hold_for_a_moment(0);
    EXPECT_EQ(tavrino::records::jload(path, boost::json::object()), (boost::json::object{{"token", "t0ken"}}));
    holder.join();

    // A holder that does not let go fails the replace: the target keeps its content, the change stays in
    // .tmp. A read fails too, rather than taking the file for an empty one.
    HANDLE keeper =
        ::CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(keeper, INVALID_HANDLE_VALUE);
    EXPECT_THROW(platform::write_and_replace(path + ".tmp", path, "lost"), tavrino::FileError);
    FileContent held = platform::read_file(path);
    EXPECT_EQ(held.outcome, FileContent::Outcome::Unreadable);
    EXPECT_TRUE(held.reason.starts_with("[WinError 32] ")) << held.reason;
    EXPECT_THROW(tavrino::records::jload(path, boost::json::object()), tavrino::FileError);
    ::CloseHandle(keeper);
    EXPECT_EQ(platform::read_file(path).bytes, R"({"token": "t0ken"})");
    EXPECT_EQ(platform::read_file(path + ".tmp").bytes, "lost");
}

TEST_F(WindowsFiles, RecordFilesAreWrittenWithCrLfAndReadInEitherForm) {
    platform::create_private_directories(folder_);
    std::string path = folder_ + "\\state.json";
    tavrino::records::jsave(path, boost::json::object{{"prefs", boost::json::object{{"days", 7}}}, {"a", "직접 입력"}});
    EXPECT_EQ(platform::read_file(path).bytes,
              "{\r\n \"prefs\": {\r\n  \"days\": 7\r\n },\r\n \"a\": \"직접 입력\"\r\n}");
    for (const char* bytes : {"{\r\n \"a\": 1\r\n}", "{\n \"a\": 1\n}"}) {
        platform::write_file(path, bytes);
        EXPECT_EQ(tavrino::records::jload(path, nullptr), (boost::json::object{{"a", 1}})) << bytes;
    }
}

TEST(WindowsEnvironment, Utf16ValuesAndEmptyCountsAsUnset) {
    test_system::set_environment("TAVRINO_TEST_VALUE", "김철수의 PC");
    EXPECT_EQ(platform::environment_variable("TAVRINO_TEST_VALUE"), "김철수의 PC");
    ::SetEnvironmentVariableW(L"TAVRINO_TEST_VALUE", L"");
    EXPECT_EQ(platform::environment_variable("TAVRINO_TEST_VALUE"), std::nullopt);
    test_system::set_environment("TAVRINO_TEST_VALUE", std::nullopt);
    EXPECT_EQ(platform::environment_variable("TAVRINO_TEST_VALUE"), std::nullopt);
    // Longer than the first buffer.
    std::string long_value(1000, 'x');
    test_system::set_environment("TAVRINO_TEST_VALUE", long_value);
    EXPECT_EQ(platform::environment_variable("TAVRINO_TEST_VALUE"), long_value);
    test_system::set_environment("TAVRINO_TEST_VALUE", std::nullopt);
    EXPECT_TRUE(platform::executable_path().ends_with("unit_tests.exe")) << platform::executable_path();
}

// The loopback goes around any proxy; it is known by its address, never by how a name begins.
TEST(WinHttpClient, LoopbackIsKnownByAddress) {
    struct Case {
        const wchar_t* host;
        bool loopback;
    } cases[] = {{L"127.0.0.1", true},    {L"127.20.30.40", true},       {L"::1", true},
                 {L"[::1]", true},        {L"localhost", true},          {L"LocalHost", true},
                 {L"127.example", false}, {L"127.0.0.1.example", false}, {L"128.0.0.1", false},
                 {L"[::2]", false},       {L"service.example", false},   {L"", false}};
    for (const auto& c : cases) EXPECT_EQ(platform::is_loopback_host(c.host), c.loopback) << platform::narrow(c.host);
}

// A listener on the loopback that takes one connection, records the request and plays back an answer.
class OneShotListener {
public:
    // `close_at_once`: end the connection right after the answer, as a proxy may; otherwise the client does.
    explicit OneShotListener(std::string answer, bool keep_silent = false, bool close_at_once = false) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        int size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        received_ = std::async(std::launch::async, [this, answer = std::move(answer), keep_silent, close_at_once] {
            SOCKET connection = ::accept(listener_, nullptr, nullptr);
            std::string request;
            char buffer[4096];
            // The head, then as much body as it declares.
            while (request.find("\r\n\r\n") == std::string::npos) {
                int count = ::recv(connection, buffer, sizeof buffer, 0);
                if (count <= 0) break;
                request.append(buffer, static_cast<std::size_t>(count));
            }
            auto length_at = request.find("Content-Length: ");
            if (length_at != std::string::npos) {
                std::size_t length = std::stoul(request.substr(length_at + 16));
                while (request.size() - request.find("\r\n\r\n") - 4 < length) {
                    int count = ::recv(connection, buffer, sizeof buffer, 0);
                    if (count <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(count));
                }
            }
            if (keep_silent) {
                // Wait for the client to give up.
                while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
                }
            } else {
                ::send(connection, answer.data(), static_cast<int>(answer.size()), 0);
                ::shutdown(connection, SD_SEND);
                while (!close_at_once && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
                }
            }
            ::closesocket(connection);
            return request;
        });
    }
    ~OneShotListener() { ::closesocket(listener_); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::wstring address() const { return L"127.0.0.1:" + std::to_wstring(port_); }
    std::string request() { return received_.get(); }

private:
    SOCKET listener_;
    int port_ = 0;
    std::future<std::string> received_;
};

TEST(WinHttpClient, SendsTheGivenHeadersInOrderAndReadsTheAnswerAsSent) {
    OneShotListener listener(
        "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nX-Two: a\r\nX-Two: b\r\n"
        "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n" +
        std::string("\x1f\x8b\x08\x00", 4));
    platform::HttpRequest request;
    request.method = "POST";
    request.url = listener.url("/v1/mark?x=%ED%95%9C&y=1");
    request.headers = {{"Accept", "application/json"},
                       {"Accept-Encoding", "gzip"},
                       {"User-Agent", "Tavrino/1.0"},
                       {"Content-Type", "application/json"},
                       {"Authorization", "Bearer t0ken"}};
    request.body = R"({"a": "한"})";
    platform::HttpResponse response = platform::http_exchange(request);
    std::string sent = listener.request();
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, std::string("\x1f\x8b\x08\x00", 4));  // not decoded
    EXPECT_EQ(response.header("x-two"), "a");
    EXPECT_EQ(response.header("Content-Encoding"), "gzip");

    EXPECT_TRUE(sent.starts_with("POST /v1/mark?x=%ED%95%9C&y=1 HTTP/1.1\r\n")) << sent;
    EXPECT_TRUE(sent.ends_with("\r\n\r\n{\"a\": \"한\"}")) << sent;
    // The given headers, in the given order, each once; whatever else WinHTTP adds is listed below.
    std::size_t at = 0;
    for (const auto& [name, value] : request.headers) {
        auto found = sent.find("\r\n" + name + ": " + value + "\r\n");
        ASSERT_NE(found, std::string::npos) << name << "\n" << sent;
        EXPECT_GT(found, at) << name << " out of order\n" << sent;
        EXPECT_EQ(sent.find("\r\n" + name + ":", found + 1), std::string::npos) << name << " twice\n" << sent;
        at = found;
    }
    EXPECT_NE(sent.find("\r\nContent-Length: " + std::to_string(request.body->size()) + "\r\n"), std::string::npos);
    for (const char* unwanted : {"\r\nCookie", "\r\nExpect", "\r\nCache-Control", "\r\nPragma", "\r\nReferer"})
        EXPECT_EQ(sent.find(unwanted), std::string::npos) << unwanted << "\n" << sent;
    std::printf("What WinHTTP sent:\n%s\n", sent.c_str());
}

TEST(WinHttpClient, AGivenHostReplacesWinHttpsOwn) {
    OneShotListener listener("HTTP/1.1 204 No Content\r\n\r\n");
    platform::HttpRequest request;
    request.method = "GET";
    request.url = listener.url("/api/ping");
    request.headers = {{"Host", "127.0.0.1:8781"}};
    EXPECT_EQ(platform::http_exchange(request).status, 204);
    std::string sent = listener.request();
    EXPECT_NE(sent.find("\r\nHost: 127.0.0.1:8781\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Host:"), sent.rfind("Host:")) << sent;
}

TEST(WinHttpClient, RedirectsAreNotFollowedAndShortAnswersFail) {
    {
        OneShotListener listener(
            "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n");
        platform::HttpRequest request;
        request.method = "GET";
        request.url = listener.url("/");
        EXPECT_EQ(platform::http_exchange(request).status, 302);
    }
    {
        OneShotListener listener("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"cut\":");
        platform::HttpRequest request;
        request.method = "GET";
        request.url = listener.url("/");
        try {
            platform::http_exchange(request);
            ADD_FAILURE() << "a cut-short answer was taken";
        } catch (const platform::HttpFailure& failure) {
            EXPECT_EQ(failure.kind, platform::FailureKind::IncompleteRead) << failure.what();
        }
    }
}

TEST(WinHttpClient, FailuresHaveTheSharedKindNames) {
    auto kind_of = [](const platform::HttpRequest& request) {
        try {
            platform::http_exchange(request);
        } catch (const platform::HttpFailure& failure) {
            return std::string(platform::failure_name(failure.kind));
        }
        return std::string("answered");
    };
    platform::HttpRequest request;
    request.method = "GET";
    request.url = "ftp://127.0.0.1/";
    EXPECT_EQ(kind_of(request), "URLError");
    {
        OneShotListener silent("", true);
        request.url = silent.url("/slow");
        request.timeout_seconds = 0.5;
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(kind_of(request), "TimeoutError");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    {
        OneShotListener closing("");
        request.url = closing.url("/");
        // WinHTTP gives one error for a connection closed before any answer and for an answer it cannot
        // read (Wine always; Windows mostly), so either name may come.
        EXPECT_THAT(kind_of(request), ::testing::AnyOf("RemoteDisconnected", "ProtocolError"));
    }
    {
        OneShotListener garbage("SSH-2.0-OpenSSH\r\n\r\n");
        request.url = garbage.url("/");
        std::string kind = kind_of(request);
        // Wine reads a head without a status line as an HTTP/0.9 answer; Windows refuses it.
        if (kind == "answered") GTEST_SKIP() << "this WinHTTP takes a head without a status line as an answer";
        EXPECT_EQ(kind, "ProtocolError");
    }
}

}  // namespace

namespace {

// Requests through a proxy, the route kept as the user's settings would have decided it. The stand-in
// plays both the proxy and, under Wine, whose WinHTTP leaves a request's own proxy unused, the service;
// it answers as a proxy would either way.
class ThroughAProxy : public ::testing::Test {
protected:
    void TearDown() override {
        if (!origin.empty()) platform::forget_proxy_route(origin);
    }
    std::string route_through(const OneShotListener& proxy) {
        std::string url = proxy.url("/v1/data");
        origin = L"http://" + proxy.address();
        platform::keep_proxy_route(origin, {proxy.address(), L""});
        return url;
    }
    std::wstring origin;
};

// A proxy that wants a sign-in other than the user's Windows one fails the exchange naming the proxy; a
// 407 or a 502 makes the next request decide its route again, as a failed send does; an answer the proxy
// passed on keeps the route.
TEST_F(ThroughAProxy, ARefusalForgetsTheRouteAndA407NamesTheProxy) {
    struct Case {
        const char* name;
        std::string answer;
        int status;
        bool route_kept;
    } cases[] = {
        {"407 asking for a password",
         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
         "Content-Length: 0\r\n\r\n",
         407, false},
        {"502 from the proxy", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", 502, false},
        {"200 passed on", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Through a proxy WinHTTP keeps the connection for a sign-in's next step.
        OneShotListener proxy(c.answer, false, true);
        platform::HttpRequest request{"GET", route_through(proxy), {}, std::nullopt, 20};
        if (c.status == 407) {
            try {
                platform::http_exchange(request);
                ADD_FAILURE() << "no failure";
            } catch (const platform::HttpFailure& failure) {
                EXPECT_EQ(failure.kind, platform::FailureKind::ProxyAuthenticationRequired);
                EXPECT_EQ(failure.proxy, platform::narrow(proxy.address()));
            }
        } else {
            EXPECT_EQ(platform::http_exchange(request).status, c.status);
        }
        EXPECT_THAT(proxy.request(), ::testing::HasSubstr("/v1/data HTTP/1.1\r\n"));
        EXPECT_EQ(platform::kept_proxy_route(origin).has_value(), c.route_kept);
    }
}

// What the user reads then: who refused, and whom to ask.
TEST_F(ThroughAProxy, TheServiceCallSaysWhichProxyRefusedAndWhomToAsk) {
    OneShotListener proxy(
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
        "Content-Length: 0\r\n\r\n");
    std::string url = route_through(proxy);
    std::string saved_url = tavrino::SERVER_URL;
    tavrino::SERVER_URL = url.substr(0, url.find("/v1/data"));
    std::string message;
    try {
        tavrino::service::_http("GET", "/v1/data", std::nullopt, "", 20);
    } catch (const tavrino::ServerDown& down) {
        message = down.what();
    }
    tavrino::SERVER_URL = saved_url;
    EXPECT_EQ(message, "회사 프록시 서버(" + platform::narrow(proxy.address()) +
                           ")가 로그인을 요구해서 서버에 연결하지 못했어요. 회사 네트워크 관리자에게 이 프록시에서 "
                           "타브리노가 Windows 로그인으로 인터넷에 나갈 수 있게 해 달라고 요청하세요.");
}

}  // namespace
