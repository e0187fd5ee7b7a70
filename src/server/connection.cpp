#include "server/connection.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>

namespace tavrino::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A client that does not take its answer does not hold its thread longer than this.
constexpr auto WRITE_TIME = std::chrono::seconds(30);
// After the answer, what the client still sends is read and dropped for at most this long.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);

// The pending operations of a connection keep their state where the connection keeps its own.
template <typename Handler>
auto in_connection_memory(Handler handler) {
    return asio::bind_allocator(ConnectionAllocator<void>(), std::move(handler));
}

}  // namespace

Connection::Connection(IoThread& io, tcp::socket socket, const tcp::endpoint& peer, int bound_port,
                       const ServerOptions& options, BodyLength body_length, std::shared_ptr<ConnectionOwner> owner)
    : owner_(std::move(owner)),
      body_length_of_(std::move(body_length)),
      socket_(std::move(socket)),
      deadline_(io.context),
      peer_(peer),
      bound_port_(bound_port),
      head_time_(options.head_time),
      body_time_(options.body_time) {}

// By then the socket and the timer are gone, destroyed on the I/O thread by finish(): the last owner of
// a connection may be its request thread.
Connection::~Connection() = default;

std::string Connection::peer() const {
    return "('" + peer_.address().to_string() + "', " + std::to_string(peer_.port()) + ")";
}

void Connection::start() {
    set_deadline(head_time_);
    read_more();
}

void Connection::close_now() {
    auto keep_alive = shared_from_this();
    finish();
}

void Connection::enter(Stage next) {
    if (stage_ == Stage::Head && next != Stage::Head) owner_->head_ended(*this);
    stage_ = next;
}

void Connection::read_more() {
    std::size_t most = READ_PIECE;
    if (stage_ == Stage::Body) most = std::min(most, body_length_ - body_.size());
    socket_->async_read_some(asio::buffer(piece_.data(), most),
                             in_connection_memory([self = shared_from_this()](error_code error, std::size_t count) {
                                 self->bytes_read(error, count);
                             }));
}

void Connection::bytes_read(error_code error, std::size_t count) {
    // Closed meanwhile: timed out, evicted or answered.
    if (!socket_ || !socket_->is_open()) return;
    std::string_view bytes(piece_.data(), count);
    switch (stage_) {
        case Stage::Head:
            return head_bytes(bytes, error);
        case Stage::Body:
            return body_bytes(bytes, error);
        case Stage::Closing:
            return drain_bytes(error);
        case Stage::Arrived:
        case Stage::Closed:
            return;
    }
}

void Connection::head_bytes(std::string_view bytes, error_code error) {
    std::size_t searched = received_.size();
    received_.append(bytes);
    if (auto end = wire::header_block_end(received_, searched)) {
        if (*end > wire::HEADER_LIMIT) return answer_itself(400, "Bad request syntax.", true);
        return head_complete(*end);
    }
    if (received_.size() > wire::HEADER_LIMIT) return answer_itself(400, "Bad request syntax.", true);
    if (error) {
        // A client that sent part of a request and then ended its side still learns why it got nothing;
        // one that sent nothing, or broke the connection, is simply dropped.
        if (error == asio::error::eof && !received_.empty()) return answer_itself(400, "Bad request syntax.", true);
        return finish();
    }
    read_more();
}

void Connection::head_complete(std::size_t end) {
    auto head = wire::parse_request_head(std::string_view(received_).substr(0, end));
    if (!head) return answer_itself(400, "Bad request syntax.", true);
    head_ = std::move(*head);
    std::string rest = received_.substr(end);
    received_ = std::string();
    enter(Stage::Body);
    // Which Host or Origin counts would be a guess, and the guard must not judge one while another names
    // someone else.
    if (head_.count("Host") > 1 || head_.count("Origin") > 1)
        return answer_itself(400, "More than one Host or Origin header.", true);
    if (head_.method != "GET" && head_.method != "POST")
        // A HEAD answer carries the headers of the page it would have sent, but not the page.
        return answer_itself(501, "Unsupported method ('" + head_.method + "').", head_.method != "HEAD");
    ArrivedRequest so_far = request();
    body_length_ = body_length_of_(so_far);
    // Bytes beyond the body are left for the drain after the answer.
    body_ = rest.substr(0, std::min(body_length_, rest.size()));
    if (body_.size() == body_length_) return arrived();
    set_deadline(body_time_);
    read_more();
}

void Connection::body_bytes(std::string_view bytes, error_code error) {
    body_.append(bytes);
    if (body_.size() == body_length_) return arrived();
    // Only a peer that ends its side early gives a short body. A broken connection ends the request
    // here, unanswered: acting on a cut body could store half of a change.
    if (error == asio::error::eof) return arrived();
    if (error) return finish();
    read_more();
}

void Connection::arrived() {
    enter(Stage::Arrived);
    clear_deadline();
    owner_->request_arrived(shared_from_this());
}

void Connection::answer_itself(int code, const std::string& message, bool with_body) {
    enter(Stage::Arrived);
    clear_deadline();
    std::string page = wire::error_page(code, message);
    own_answer_ = wire::answer_head(code, wire::HTML_TYPE, page.size());
    if (with_body) own_answer_ += page;
    write(own_answer_, {}, [self = shared_from_this()](error_code, std::size_t) { self->close_gracefully(); });
}

void Connection::write(std::string_view head, std::string_view body, WriteDone done) {
    if (!socket_ || !socket_->is_open()) return done(asio::error::bad_descriptor, 0);
    set_deadline(WRITE_TIME);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(body)};
    asio::async_write(
        *socket_, buffers,
        in_connection_memory([self = shared_from_this(), done = std::move(done)](error_code error, std::size_t bytes) {
            self->clear_deadline();
            if (error && self->timed_out_) error = beast::error::timeout;
            done(error, bytes);
        }));
}

void Connection::close_gracefully() {
    if (!socket_) return;
    if (!socket_->is_open()) return finish();
    enter(Stage::Closing);
    error_code ignored;
    socket_->shutdown(tcp::socket::shutdown_send, ignored);
    set_deadline(DRAIN_TIME);
    read_more();
}

void Connection::drain_bytes(error_code error) {
    if (error) return finish();
    read_more();
}

void Connection::set_deadline(std::chrono::steady_clock::duration time) {
    unsigned generation = ++deadline_generation_;
    deadline_->expires_after(time);
    deadline_->async_wait(in_connection_memory([self = shared_from_this(), generation](error_code error) {
        // A deadline that was moved or cleared may still come due; only the current one counts.
        if (error || generation != self->deadline_generation_ || !self->socket_) return;
        self->time_out();
    }));
}

void Connection::clear_deadline() {
    ++deadline_generation_;
    if (deadline_) deadline_->cancel();
}

void Connection::time_out() {
    timed_out_ = true;
    // A write that is cut short reports it to the request thread, which then hands the connection back
    // to be closed; everything else simply ends here, unanswered.
    if (stage_ != Stage::Arrived) return finish();
    error_code ignored;
    socket_->close(ignored);
}

void Connection::finish() {
    if (stage_ == Stage::Closed) return;
    enter(Stage::Closed);
    socket_.reset();
    deadline_.reset();
    owner_->closed(*this);
}

}  // namespace tavrino::server
