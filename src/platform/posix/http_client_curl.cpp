#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http_client.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"

namespace tavrino::platform {

namespace {

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

bool has_header(const Headers& headers, std::string_view name) {
    return std::ranges::any_of(headers,
                               [&](const auto& header) { return text::equal_ignoring_ascii_case(header.first, name); });
}

bool is_web_url(std::string_view url) {
    auto starts_with = [&](std::string_view prefix) {
        return url.size() > prefix.size() && text::equal_ignoring_ascii_case(url.substr(0, prefix.size()), prefix);
    };
    return starts_with("http://") || starts_with("https://");
}

void append_header(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();
    list.reset(grown);
}

// curl adds headers of its own unless a header of that name is given; "Name:" switches one off.
HeaderList request_headers(const HttpRequest& request) {
    HeaderList list;
    for (const auto& [name, value] : request.headers)
        append_header(list, value.empty() ? name + ";" : name + ": " + value);
    if (!has_header(request.headers, "Accept")) append_header(list, "Accept:");
    // A 100-continue round trip would add a header and a wait the service never asked for.
    append_header(list, "Expect:");
    // Without this curl labels every POST body as a form.
    if (request.body && !has_header(request.headers, "Content-Type")) append_header(list, "Content-Type:");
    return list;
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The time-out bounds connecting and each wait for data, never the whole exchange. curl's low-speed
// limit cannot say this: it averages over several seconds, so a request body that went out just before
// the wait kept a 1-second limit from firing for 7 seconds. So the wait is watched here instead: every
// byte that moves either way restarts it.
class WaitWatch {
public:
    explicit WaitWatch(double seconds)
        : limit_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))) {}

    void saw_data() { last_data_ = Clock::now(); }
    bool expired() const { return expired_; }

    // curl's progress callback: called at least once a second while the transfer lasts.
    static int check(void* watch, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto& self = *static_cast<WaitWatch*>(watch);
        if (uploaded != self.uploaded_) {
            self.uploaded_ = uploaded;
            self.saw_data();
        }
        self.expired_ = Clock::now() - self.last_data_ > self.limit_;
        return self.expired_ ? 1 : 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::duration limit_;
    Clock::time_point last_data_ = Clock::now();
    curl_off_t uploaded_ = 0;
    bool expired_ = false;
};

// What the callbacks share. The sink hears of the answer at its first body byte, or after the exchange
// when it has no body: only then are the final status and headers known (interim answers come first).
struct Received {
    CURL* handle = nullptr;
    HttpAnswerSink* sink = nullptr;
    WaitWatch* watch = nullptr;
    Headers headers;
    bool head_given = false;
    // What the sink threw; it cannot cross curl's C frames, so it is thrown again after them.
    std::exception_ptr sink_failure;

    void give_head() {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head_given = true;
        sink->head(static_cast<int>(status), headers);
    }
};

// curl hands over every header line of every answer it reads, interim ones (100 Continue) included:
// a status line starts the headers afresh, so only the final answer's headers remain.
size_t collect_header(char* data, size_t size, size_t count, void* target) {
    auto& received = *static_cast<Received*>(target);
    received.watch->saw_data();
    auto& headers = received.headers;
    std::string_view line(data, size * count);
    if (line.empty()) return 0;
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
        headers.back().second += " ";
        headers.back().second += trim_spaces(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_spaces(line.substr(colon + 1))));
    }
    return size * count;
}

size_t pass_body(char* data, size_t size, size_t count, void* target) {
    auto& received = *static_cast<Received*>(target);
    received.watch->saw_data();
    try {
        if (!received.head_given) received.give_head();
        received.sink->piece(std::string_view(data, size * count));
    } catch (...) {
        received.sink_failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

FailureKind connect_failure_kind(long os_error) {
    switch (os_error) {
        case ECONNREFUSED:
            return FailureKind::ConnectionRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return FailureKind::NetworkUnreachable;
        default:
            return FailureKind::ConnectionError;
    }
}

FailureKind transfer_failure_kind(long os_error) {
    switch (os_error) {
        case ECONNRESET:
        case EPIPE:
            return FailureKind::ConnectionReset;
        default:
            return FailureKind::OSError;
    }
}

// Our own names, one per kind of failure: curl's sentences are the same for different causes.
FailureKind failure_kind(CURLcode code, long os_error) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return FailureKind::URLError;
        // The scheme was checked before sending, so this is an answer in no HTTP version we accept.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_TOO_MANY_REDIRECTS:
            return FailureKind::ProtocolError;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return FailureKind::NameResolutionError;
        case CURLE_COULDNT_CONNECT:
            return connect_failure_kind(os_error);
        case CURLE_OPERATION_TIMEDOUT:
            return FailureKind::TimeoutError;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return FailureKind::SSLError;
        case CURLE_GOT_NOTHING:
            return FailureKind::RemoteDisconnected;
        case CURLE_PARTIAL_FILE:
            return FailureKind::IncompleteRead;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return transfer_failure_kind(os_error);
        default:
            return FailureKind::OSError;
    }
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    if (CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK)
        throw HttpFailure(FailureKind::OSError, std::string("curl option refused: ") + curl_easy_strerror(code));
}

void set_method_and_body(CURL* handle, const HttpRequest& request) {
    if (request.body) {
        // Given with its size, so an empty body is still sent (as zero bytes with Content-Length: 0).
        set_option(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        set_option(handle, CURLOPT_POSTFIELDS, request.body->data());
        if (request.method != "POST") set_option(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "HEAD") {
        set_option(handle, CURLOPT_NOBODY, 1L);
    } else {
        set_option(handle, CURLOPT_HTTPGET, 1L);
        if (request.method != "GET") set_option(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

void set_time_out(CURL* handle, double seconds, WaitWatch& watch) {
    set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, std::lround(seconds * 1000)));
    set_option(handle, CURLOPT_XFERINFOFUNCTION, &WaitWatch::check);
    set_option(handle, CURLOPT_XFERINFODATA, &watch);
    set_option(handle, CURLOPT_NOPROGRESS, 0L);
}

void set_transport_rules(CURL* handle) {
    set_option(handle, CURLOPT_NOSIGNAL, 1L);
    set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // One exchange per connection: nothing is shared between calls.
    set_option(handle, CURLOPT_FRESH_CONNECT, 1L);
    set_option(handle, CURLOPT_FORBID_REUSE, 1L);
    // HTTP/1.1 keeps the headers on the wire exactly as given (names, order, Host).
    set_option(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set_option(handle, CURLOPT_FOLLOWLOCATION, 0L);
    set_option(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The loopback never goes through a proxy: the running-copy probe and a local service must reach
    // this machine. Hosts the environment already exempts stay exempt.
    static const std::string no_proxy = [] {
        std::string hosts = "localhost,127.0.0.1,::1";
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            if (auto listed = environment_variable(name)) return hosts + "," + *listed;
        }
        return hosts;
    }();
    set_option(handle, CURLOPT_NOPROXY, no_proxy.c_str());
    // OpenSSL's own convention for a CA bundle other than the system's.
    if (auto bundle = environment_variable("SSL_CERT_FILE")) set_option(handle, CURLOPT_CAINFO, bundle->c_str());
}

}  // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw HttpFailure(FailureKind::OSError, "curl did not start");
    });
}

void http_exchange(const HttpRequest& request, HttpAnswerSink& sink) {
    http_global_init();
    if (!is_web_url(request.url)) throw HttpFailure(FailureKind::URLError, "not an http or https URL: " + request.url);
    EasyHandle handle(curl_easy_init());
    if (!handle) throw HttpFailure(FailureKind::OSError, "curl handle not created");
    CURL* easy = handle.get();

    WaitWatch watch(request.timeout_seconds);
    Received received;
    received.handle = easy;
    received.sink = &sink;
    received.watch = &watch;
    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers = request_headers(request);
    set_option(easy, CURLOPT_URL, request.url.c_str());
    set_option(easy, CURLOPT_HTTPHEADER, headers.get());
    set_method_and_body(easy, request);
    set_time_out(easy, request.timeout_seconds, watch);
    set_transport_rules(easy);
    set_option(easy, CURLOPT_ERRORBUFFER, error_text);
    set_option(easy, CURLOPT_HEADERFUNCTION, collect_header);
    set_option(easy, CURLOPT_HEADERDATA, &received);
    set_option(easy, CURLOPT_WRITEFUNCTION, pass_body);
    set_option(easy, CURLOPT_WRITEDATA, &received);

    CURLcode code = curl_easy_perform(easy);
    if (received.sink_failure) std::rethrow_exception(received.sink_failure);
    if (code != CURLE_OK) {
        long os_error = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
        if (watch.expired()) throw HttpFailure(FailureKind::TimeoutError, "no data within the time-out");
        throw HttpFailure(failure_kind(code, os_error), *error_text ? error_text : curl_easy_strerror(code));
    }
    if (!received.head_given) received.give_head();
}

}  // namespace tavrino::platform
