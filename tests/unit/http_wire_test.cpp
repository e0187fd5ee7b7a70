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
    int named = 0;
    for (int code = 100; code <= 599; ++code) {
        std::string phrase = wire::reason_phrase(code);
        if (!phrase.empty()) ++named;
        for (char character : phrase) EXPECT_TRUE(character >= ' ' && character <= '~') << code;
    }
    // The registry names 61 codes in this range.
    EXPECT_EQ(named, 61);
}

TEST(AnswerHead, StatusLineKeepsItsSpaceWhenThePhraseIsEmpty) {
    std::string head = wire::answer_head(599, "application/json; charset=utf-8", 2);
    EXPECT_EQ(head.substr(0, head.find("\r\n") + 2), "HTTP/1.0 599 \r\n");
    EXPECT_NE(head.find("\r\nServer: Tavrino \r\n"), std::string::npos);
}

}  // namespace
