#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "client_version.hpp"
#include "platform/desktop.hpp"
#include "platform/local_time.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#include "records/file_store.hpp"
#include "server/http_server.hpp"
#include "server/other_users.hpp"
#include "settings/settings.hpp"

namespace tavrino::app {

namespace {

constexpr auto BROWSER_DELAY = std::chrono::milliseconds(500);

// Walks the ports in order. On each one a running copy is asked first, so that a second start hands
// over to it; a port with something foreign on it simply fails to bind.
struct PortChoice {
    std::unique_ptr<server::HttpServer> server;
    int running_copy_port = 0;
};

PortChoice choose_port(const server::ServerOptions& options) {
    for (int port : PORTS) {
        if (already_running(port)) return {nullptr, port};
        if (auto server = server::bind_server(std::string(HOST), port, options)) return {std::move(server), 0};
    }
    return {};
}

std::string no_port_message() {
    return "빈 포트를 찾지 못했어요 (" + std::to_string(PORTS.front()) + "~" + std::to_string(PORTS.back()) + ").\n";
}

void open_page(const std::string& address) {
    if (platform::open_browser(address)) return;
    std::fputs(browser_failure_message(address).c_str(), stderr);
    std::fflush(stderr);
}

void open_page_soon(const std::string& address, std::chrono::milliseconds delay) {
    std::thread([address, delay] {
        std::this_thread::sleep_for(delay);
        try {
            open_page(address);
        } catch (...) {
        }
    }).detach();
}

platform::DesktopTexts desktop_texts(int port) {
    return {"타브리노 · " + std::string(HOST) + ":" + std::to_string(port), "타브리노 열기", "종료"};
}

EndHow how_of(platform::EndRequest request) {
    switch (request) {
        case platform::EndRequest::Menu:
            return EndHow::Menu;
        case platform::EndRequest::WindowClosed:
            return EndHow::WindowClosed;
        case platform::EndRequest::SessionEnd:
            break;
    }
    return EndHow::SessionEnd;
}

// How the serve loop was asked to end: the desktop's first request, else (none came) an interrupt. Shared
// with the window's thread, which may still run a command when the program has ended.
class EndRecord {
public:
    void desktop_asked(platform::EndRequest request) {
        std::lock_guard guard(lock_);
        if (!how_) how_ = how_of(request);
    }
    EndHow how() {
        std::lock_guard guard(lock_);
        return how_.value_or(EndHow::Interrupt);
    }

private:
    std::mutex lock_;
    std::optional<EndHow> how_;
};

// Ends the serving program: the serve loop has returned, so no request is accepted any more. No record
// write may start from here on and one in progress finishes first, since the process ends holding the
// file-store lock; then the log says how it ended, and the icon goes.
void end_serving(platform::DesktopPresence& desktop, EndHow how) {
    records::_io.lock();
    write_end_line(how);
    desktop.remove_icon();
}

// The program never keeps the program folder as its current folder: Windows will not rename a folder that
// is some process's current folder, so an update could not replace it (the Start menu's shortcut starts
// the program there). Every path the program uses is absolute.
void enter_data_folder() {
    if (platform::set_current_folder(DATA)) return;
    std::fputs(("기록 폴더로 옮기지 못했어요: " + platform::last_error_text(DATA) + "\n").c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string end_line(EndHow how, std::chrono::system_clock::time_point when) {
    const char* said = "";
    switch (how) {
        case EndHow::Menu:
            said = "알림 영역 메뉴의 종료";
            break;
        case EndHow::WindowClosed:
            said = "창 닫기 요청";
            break;
        case EndHow::SessionEnd:
            said = "Windows 로그아웃이나 끄기";
            break;
        case EndHow::Idle:
            said = "화면을 오래 쓰지 않음";
            break;
        case EndHow::Interrupt:
            said = "Ctrl+C나 종료 신호";
            break;
    }
    return platform::format_local(when, "%Y-%m-%d %H:%M:%S") + " 타브리노를 마쳤어요 (" + said + ")\n";
}

void write_end_line(EndHow how) {
    std::fputs(end_line(how, std::chrono::system_clock::now()).c_str(), stdout);
    std::fflush(stdout);
}

std::string page_address(int port) {
    return "http://" + std::string(HOST) + ":" + std::to_string(port);
}

std::string browser_failure_message(const std::string& address) {
    return "브라우저를 열지 못했어요. 주소창에 직접 입력하세요: " + address + "\n";
}

std::string banner(const std::string& address) {
    const std::string rule(52, '=');
    return rule + "\n" + " 타브리노 (버전 " + std::string(CLIENT_VERSION) + ")\n" + " 화면 주소: " + address + "\n" +
           " 이 창을 닫으면 프로그램이 끝나요.\n" + rule + "\n";
}

void _quiet_output() {
    if (!FROZEN) return;
    // When the log cannot be opened, output goes to the null device: the program runs on silently.
    platform::redirect_output(platform::path_text(platform::to_path(DATA) / "client.log"));
}

server::ServerOptions server_options(std::size_t descriptor_limit) {
    server::ServerOptions options;
    options.max_connections = server::connections_for(descriptor_limit);
    options.max_requests = server::requests_for(descriptor_limit);
    if (FROZEN) return options;
    std::istringstream shortened(environment("TAVRINO_READ_TIMES"));
    double head = 0;
    double body = 0;
    if (shortened >> head >> body && head > 0 && body > 0) {
        options.head_time = std::chrono::milliseconds(static_cast<long long>(head * 1000));
        options.body_time = std::chrono::milliseconds(static_cast<long long>(body * 1000));
    }
    return options;
}

int main(Browser browser, IdleExit idle_exit) {
    if (FROZEN) _quiet_output();
    enter_data_folder();
    // Every connection holds a descriptor; the common soft limit of 1,024 would let a few hundred silent
    // local clients make the page unreachable.
    server::ServerOptions options = server_options(platform::raise_descriptor_limit());
    PortChoice choice = choose_port(options);
    if (choice.running_copy_port != 0) {
        if (browser == Browser::Open) open_page(page_address(choice.running_copy_port));
        return 0;
    }
    if (!choice.server) {
        std::fputs(no_port_message().c_str(), stderr);
        std::fflush(stderr);
        return 1;
    }
    std::shared_ptr<server::HttpServer> server = std::move(choice.server);
    int port = server->port();
    std::string address = page_address(port);
    // The window comes before the banner, so that whoever sees the program started can also end it. Its
    // commands hold the server, which outlives every request to stop it.
    auto ending = std::make_shared<EndRecord>();
    auto end_program = [server, ending](platform::EndRequest request) {
        ending->desktop_asked(request);
        server->stop();
    };
    platform::DesktopPresence desktop(
        desktop_texts(port), FROZEN ? platform::TrayIcon::Show : platform::TrayIcon::None,
        {[address] { open_page_soon(address, std::chrono::milliseconds(0)); }, end_program});
    // Before the banner: whoever counts the program's threads once it has started counts this one too.
    std::thread(_memory_watch).detach();
    std::fputs((server::other_users_notice() + banner(address)).c_str(), stdout);
    std::fflush(stdout);
    if (browser == Browser::Open) open_page_soon(address, BROWSER_DELAY);
    if (FROZEN || idle_exit == IdleExit::Always) std::thread([times = idle_times()] { _idle_watch(times); }).detach();
    server->serve_forever();
    end_serving(desktop, ending->how());
    return 0;
}

}  // namespace tavrino::app
