// The wire form of answers: reason phrases from the registry, the header block's end.
#include "server/http_wire.hpp"

#include <gtest/gtest.h>

namespace {

namespace wire = tavrino::server::wire;

TEST(ReasonPhrase, ComesFromTheRegistryAndIsEmptyWhereItHasNone) {
    struct Case {
        int code;
        const char* phrase;
    } cases[] = {
        {200, "OK"},
        {403, "Forbidden"},
        {502, "Bad Gateway"},
        // The ends of the range and the later additions a short table would miss.
        {100, "Continue"},
        {103, "Early Hints"},
        {308, "Permanent Redirect"},
        {421, "Misdirected Request"},
        {425, "Too Early"},
        {451, "Unavailable For Legal Reasons"},
        {511, "Network Authentication Required"},
        // Where libraries keep older names, the registry's current ones.
        {413, "Content Too Large"},
        {422, "Unprocessable Content"},
        {416, "Range Not Satisfiable"},
        {510, "Not Extended"},
        // Registered as unused.
        {306, ""},
        {418, ""},
        // Not registered, though some libraries name them.
        {420, ""},
        {444, ""},
        {499, ""},
        {509, ""},
        {598, ""},
        {599, ""},
        {600, ""},
        {0, ""},
        {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(wire::reason_phrase(c.code), c.phrase) << c.code;
}

TEST(ReasonPhrase, EveryCodeOf100To599HasOneLineOfPrintableText) {
    for (int code = 100; code <= 599; ++code)
        for (char character : wire::reason_phrase(code)) EXPECT_TRUE(character >= ' ' && character <= '~') << code;
}

TEST(AnswerHead, StatusLineKeepsItsSpaceWhenThePhraseIsEmpty) {
    std::string head = wire::answer_head(599, "application/json; charset=utf-8", 2);
    EXPECT_EQ(head.substr(0, head.find("\r\n") + 2), "HTTP/1.0 599 \r\n");
    EXPECT_NE(head.find("\r\nServer: Tavrino \r\n"), std::string::npos);
}

}  // namespace
