/*
 * A loopback HTTP or HTTPS server for tests that answers each connection's single request from a
 * table of scripted answers. One thread accepts connections and starts one thread per connection;
 * each reads one request, looks up its answer, records the request and then writes, delays, holds,
 * closes, resets or cuts the reply as the answer asks. All shared fields sit under one mutex, and
 * one condition variable wakes both waits for new requests and waits that end when the service
 * stops. Destruction calls stop, which ends the accept thread first and then unblocks and joins
 * every connection thread.
 */
#include "fake_service.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "json/json.hpp"
#include "platform/gzip.hpp"
#include "platform/text.hpp"
#include "temporary_folder.hpp"
#include "test_certificates.hpp"

namespace tavrino::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// With no '?', find gives npos and the whole target is kept; "/a?b=1" gives "/a".
std::string path_of(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

FakeAnswer not_found() {
    return FakeAnswer::json(404, boost::json::object{{"error", "not found"}});
}

}  // namespace

FakeAnswer FakeAnswer::json(int status, const boost::json::value& value, Headers headers) {
    // Content-Type goes first, ahead of any headers the caller passed.
    headers.insert(headers.begin(), {"Content-Type", "application/json"});
    return {status, std::move(headers), tavrino::json::compact(value)};
}

FakeAnswer FakeAnswer::with(Behaviour behaviour) {
    FakeAnswer answer;
    answer.behaviour = behaviour;
    return answer;
}

std::string gzip(std::string_view bytes) {
    return tavrino::platform::gzip_compress(bytes);
}

// The first header whose name matches without regard to ASCII case wins; later duplicates are
// never returned.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [header_name, value] : headers)
        if (text::equal_ignoring_ascii_case(header_name, name)) return value;
    return std::nullopt;
}

struct FakeService::State {
    Scheme scheme;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Kept apart so that no other thread touches the acceptor while it waits in accept.
    unsigned short port = 0;
    std::optional<ssl::context> tls;
    std::optional<TemporaryFolder> folder;
    std::string ca_file;
    std::thread accept_thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    // Keyed by (method, route); a route may be a full target with its query or a bare path.
    std::map<std::pair<std::string, std::string>, FakeAnswer> routes;
    std::vector<ReceivedRequest> received;
    std::vector<std::thread> connections;
    // Descriptors of open connections, so that stopping can wake threads blocked on a read.
    std::set<int> open_sockets;

    void start_tls(const TlsOptions& options);
    void listen();
    void accept_loop();
    void serve(tcp::socket socket);
    // True when an answer was written (rather than held, closed or reset).
    template <typename Stream>
    bool exchange(Stream& stream, tcp::socket& socket);
    template <typename Stream>
    std::optional<ReceivedRequest> read_request(Stream& stream);
    FakeAnswer answer_for(const ReceivedRequest& request);
    void record(ReceivedRequest request);
    // Waits for `delay`, or until the service stops; true when it stops.
    bool wait_or_stop(std::optional<std::chrono::milliseconds> delay);
    void stop();
};

void FakeService::State::start_tls(const TlsOptions& options) {
    TestCertificates certificates = make_test_certificates(options.subject_alt_names);
    // The CA file exists only for Https; for Http, ca_file stays empty.
    folder.emplace("tavrino-fake-service");
    ca_file = (folder->path() / "ca.pem").string();
    std::ofstream(ca_file, std::ios::binary) << certificates.ca_pem;
    tls.emplace(ssl::context::tls_server);
    tls->use_certificate_chain(asio::buffer(certificates.server_certificate_pem));
    tls->use_private_key(asio::buffer(certificates.server_key_pem), ssl::context::pem);
}

void FakeService::State::listen() {
    // Opened and bound by hand: the acceptor's constructor would set SO_REUSEADDR.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
}

void FakeService::State::accept_loop() {
    for (;;) {
        tcp::socket socket(io);
        boost::system::error_code error;
        acceptor.accept(socket, error);
        // The lock is taken before checking stopping, so the connection that stop opens to wake
        // accept is never served.
        std::lock_guard guard(mutex);
        if (stopping) return;
        if (error) continue;
        // The descriptor and the thread are added under the mutex, so stop's shutdown pass sees
        // every connection whose thread it will join.
        open_sockets.insert(socket.native_handle());
        connections.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
    }
}

void FakeService::State::serve(tcp::socket socket) {
    try {
        if (tls) {
            ssl::stream<tcp::socket&> stream(socket, *tls);
            stream.handshake(ssl::stream_base::server);
            // One close_notify, without waiting for the client's: it may simply close.
            if (exchange(stream, socket)) SSL_shutdown(stream.native_handle());
        } else {
            exchange(socket, socket);
        }
    } catch (...) {
        // The client went away or failed the handshake: nothing to answer. Nothing may escape a thread.
    }
    // Erasing and closing under the same mutex means stop never shuts down a descriptor that was
    // closed and possibly reused in between.
    std::lock_guard guard(mutex);
    open_sockets.erase(socket.native_handle());
    boost::system::error_code ignored;
    socket.close(ignored);
}

template <typename Stream>
std::optional<ReceivedRequest> FakeService::State::read_request(Stream& stream) {
    std::string bytes;
    // read_until may read past the blank line; head_size counts up to and including "\r\n\r\n".
    std::size_t head_size = asio::read_until(stream, asio::dynamic_buffer(bytes), "\r\n\r\n");

    http::request_parser<http::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    beast::error_code error;
    parser.put(asio::buffer(bytes.data(), head_size), error);
    // A head that is malformed or incomplete yields no request, and the connection closes without
    // an answer.
    if (error || !parser.is_header_done()) return std::nullopt;
    if (!parser.is_done()) {
        // Bytes read past the head belong to the body.
        beast::flat_buffer rest;
        std::size_t extra = bytes.size() - head_size;
        rest.commit(asio::buffer_copy(rest.prepare(extra), asio::buffer(bytes.data() + head_size, extra)));
        // With no body, the parser is already done after the head and this read is skipped.
        http::read(stream, rest, parser);
    }

    const auto& message = parser.get();
    ReceivedRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.head = bytes.substr(0, head_size);
    // Fields keep their order, and repeated fields stay as separate entries.
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.body = message.body();
    return request;
}

template <typename Stream>
bool FakeService::State::exchange(Stream& stream, tcp::socket& socket) {
    std::optional<ReceivedRequest> request = read_request(stream);
    if (!request) return false;
    // The request is recorded before any delay or hold, so a test waiting on requests sees it even
    // when the answer never comes.
    FakeAnswer answer = answer_for(*request);
    record(std::move(*request));

    // A delay cut short by stop ends the exchange without writing anything.
    if (answer.delay.count() > 0 && wait_or_stop(answer.delay)) return false;
    switch (answer.behaviour) {
        case Behaviour::Hold:
            wait_or_stop(std::nullopt);
            return false;
        case Behaviour::Close:
            return false;
        // A zero linger makes the close send a reset instead of an orderly end.
        case Behaviour::Reset:
            socket.set_option(asio::socket_base::linger(true, 0));
            return false;
        case Behaviour::Answer:
            break;
    }

    http::response<http::string_body> response;
    response.version(11);
    response.result(static_cast<unsigned>(answer.status));
    // A status Beast does not know gets an empty reason phrase rather than a made-up one.
    response.reason(http::int_to_status(static_cast<unsigned>(answer.status)) == http::status::unknown
                        ? ""
                        : http::obsolete_reason(static_cast<http::status>(answer.status)));
    for (const auto& [name, value] : answer.headers) response.insert(name, value);
    response.body() = answer.body;
    response.prepare_payload();
    // Every answer closes the connection, so each connection carries exactly one exchange.
    response.keep_alive(false);
    std::ostringstream wire;
    wire << response;
    std::string bytes = std::move(wire).str();
    // The body is unchanged by prepare_payload, so the head is whatever comes before it; with a
    // 40-byte body and cut_after 10, the head plus the first 10 body bytes are sent.
    std::size_t head_size = bytes.size() - answer.body.size();
    // For a 100-byte body this is head_size + 50; a cut that ends before it means no pause can
    // happen.
    std::size_t middle = head_size + answer.body.size() / 2;
    if (answer.cut_after) bytes.resize(std::min(bytes.size(), head_size + *answer.cut_after));
    // A piece size of zero sends everything in one write.
    std::size_t piece_size = answer.piece_size > 0 ? answer.piece_size : bytes.size();
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = std::min(bytes.size(), at + piece_size);
        // The piece that reaches the middle is shortened to end exactly there, so the pause falls
        // between the two halves of the body.
        bool pause_here = answer.pause_mid_body.count() > 0 && at < middle && end >= middle;
        if (pause_here) end = middle;
        asio::write(stream, asio::buffer(bytes.data() + at, end - at));
        at = end;
        // No pause follows the last piece.
        if (at == bytes.size()) break;
        if (pause_here && wait_or_stop(answer.pause_mid_body)) return false;
        if (answer.piece_pause.count() > 0 && wait_or_stop(answer.piece_pause)) return false;
    }
    // A cut answer ends without a TLS close_notify, as a lost connection does.
    return !answer.cut_after;
}

FakeAnswer FakeService::State::answer_for(const ReceivedRequest& request) {
    std::lock_guard guard(mutex);
    // A match on the full target, query included, is tried before the bare path, and anything
    // unmatched gets the JSON 404.
    if (auto exact = routes.find({request.method, request.target}); exact != routes.end()) return exact->second;
    if (auto by_path = routes.find({request.method, path_of(request.target)}); by_path != routes.end())
        return by_path->second;
    return not_found();
}

void FakeService::State::record(ReceivedRequest request) {
    {
        std::lock_guard guard(mutex);
        received.push_back(std::move(request));
    }
    // Notifying after the lock is released wakes wait_for_requests without it having to wait again
    // for the mutex.
    changed.notify_all();
}

// Returns the predicate's value: true only when stopping was set, false when the delay simply ran
// out.
bool FakeService::State::wait_or_stop(std::optional<std::chrono::milliseconds> delay) {
    std::unique_lock lock(mutex);
    if (!delay) {
        changed.wait(lock, [&] { return stopping; });
        return true;
    }
    return changed.wait_for(lock, *delay, [&] { return stopping; });
}

// Order matters: flag stopping, wake waiters, wake and join the accept thread, and only then shut
// down sockets and join connections, since no new connection can appear after the join.
void FakeService::State::stop() {
    {
        std::lock_guard guard(mutex);
        stopping = true;
    }
    changed.notify_all();
    // A connection of our own wakes the accept that is waiting.
    boost::system::error_code ignored;
    tcp::socket waker(io);
    // A failed connect is ignored; accept has then already returned or the join below would block.
    waker.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ignored);
    if (accept_thread.joinable()) accept_thread.join();
    acceptor.close(ignored);
    {
        std::lock_guard guard(mutex);
        // Shutting down wakes threads blocked in a handshake or a read, which then throw, get
        // caught in serve and exit.
        for (int descriptor : open_sockets) ::shutdown(descriptor, SHUT_RDWR);
    }
    // No thread is added once the accept loop ended.
    for (auto& connection : connections) connection.join();
}

// TLS material and the listening port are ready before the accept thread starts, so base_url and
// ca_file are valid as soon as construction returns.
FakeService::FakeService(Scheme scheme, TlsOptions tls) : state_(std::make_unique<State>()) {
    state_->scheme = scheme;
    if (scheme == Scheme::Https) state_->start_tls(tls);
    state_->listen();
    // The thread holds a raw pointer to State, which lives until the destructor has joined it
    // through stop.
    state_->accept_thread = std::thread([state = state_.get()] { state->accept_loop(); });
}

FakeService::~FakeService() {
    state_->stop();
}

void FakeService::answer(const std::string& method, const std::string& route, FakeAnswer answer) {
    std::lock_guard guard(state_->mutex);
    // A later call for the same method and route replaces the earlier answer; an exchange that
    // already looked up its answer keeps its own copy.
    state_->routes.insert_or_assign({method, route}, std::move(answer));
}

std::string FakeService::base_url() const {
    return std::string(state_->scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

unsigned short FakeService::port() const {
    return state_->port;
}

std::string FakeService::ca_file() const {
    return state_->ca_file;
}

std::vector<ReceivedRequest> FakeService::requests() const {
    std::lock_guard guard(state_->mutex);
    return state_->received;
}

std::vector<ReceivedRequest> FakeService::wait_for_requests(std::size_t count, std::chrono::seconds limit) const {
    std::unique_lock lock(state_->mutex);
    // If the limit passes first, fewer than count requests come back, so the caller has to check
    // the size.
    state_->changed.wait_for(lock, limit, [&] { return state_->received.size() >= count; });
    return state_->received;
}

}  // namespace tavrino::testing
