#pragma once
// The only place that speaks HTTP to the remote service. Every answer the service sent comes back,
// successful or not; no answer at all raises ServerDown. Deciding that an answer is a failure is
// the caller's job (see call.hpp).
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gzip.hpp"

namespace tavrino::service {

struct ServiceAnswer {
    int status = 0;
    // Any JSON value; an empty body is an empty object.
    boost::json::value j;
    // The X-Vantel-Token header of a successful answer; an error answer never renews the token.
    std::optional<std::string> new_tok;
};

// `path` begins with "/" and carries its query already percent-encoded. A present body is sent even
// when it is an empty object; an empty token sends no Authorization. `timeout` (seconds) bounds
// connecting and each wait for data, not the whole exchange.
// Throws ServerDown when no answer was obtained, and also when a successful status carries a body that
// is not JSON or does not decompress (most often a proxy's or captive portal's page, not the service).
ServiceAnswer _http(std::string_view method, std::string_view path,
                    const std::optional<boost::json::value>& body = std::nullopt, std::string_view token = {},
                    double timeout = 90);

// Takes an answer's JSON text piece by piece as it is decompressed, so that the text never needs to exist
// whole. An empty body reaches it as "{}".
class AnswerReader {
public:
    virtual ~AnswerReader() = default;
    // False once the text so far cannot be JSON; no more pieces come then.
    virtual bool write(std::string_view piece) = 0;
    // False when the whole text is not one JSON value.
    virtual bool finish() = 0;
};

// Hands a body to a reader as its bytes arrive, as the service meant it: decompressed only when it is
// labelled gzip (Content-Encoding exactly "gzip"), and then piece by piece, so that neither the
// compressed nor the decompressed text exists whole. An empty text reaches the reader as "{}".
class AnswerFeed {
public:
    AnswerFeed(AnswerReader& reader, bool gzip);
    ~AnswerFeed();
    AnswerFeed(const AnswerFeed&) = delete;
    AnswerFeed& operator=(const AnswerFeed&) = delete;

    // Once the body proved bad, the rest is taken and dropped: the exchange still reads to its end, so that
    // a connection lost later is reported as lost, as it would be for a body read whole.
    void write(std::string_view bytes);
    // Once the body is over: why it gave no JSON value ("NotJSONAnswer", "GzipDecodeError"), or nothing
    // when it gave one. A gzip body that stops inside a member is damaged.
    std::optional<std::string_view> finish();

private:
    AnswerReader& reader_;
    std::optional<platform::GzipInflater> inflater_;
    std::size_t text_bytes_ = 0;
    std::optional<std::string_view> fault_;
};

// The same exchange, for an answer too large to be held as a document: the text of a 200 answer goes to
// `reader` as it arrives (through an AnswerFeed) and `j` stays an empty object. Every other status is
// decoded into `j` as _http does, since error answers are small and the caller reads their `error` member.
// An answer cut off after part of its text went to `reader` raises ServerDown like any lost connection;
// the caller then drops what `reader` took.
ServiceAnswer _http_into(std::string_view method, std::string_view path, const std::optional<boost::json::value>& body,
                         std::string_view token, double timeout, AnswerReader& reader);

}  // namespace tavrino::service
