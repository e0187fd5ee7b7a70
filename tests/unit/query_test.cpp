// The request target taken apart: the request path and the query map.
#include "server/query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using tavrino::server::QueryMap;

TEST(QueryMap, FollowsTheQueryRules) {
    struct Case {
        const char* target;
        QueryMap expected;
    } cases[] = {
        {"/api/find", {}},
        {"/api/find?", {}},
        {"/api/find?q=a+b", {{"q", "a b"}}},
        {"/api/find?q=%ED%8F%AC%EC%9E%A5", {{"q", "포장"}}},
        // "+" turns into a space before escapes are decoded, so an escaped plus stays a plus.
        {"/api/find?q=%2B1+%2B", {{"q", "+1 +"}}},
        // Malformed escapes stay as they are.
        {"/api/find?q=a%2", {{"q", "a%2"}}},
        {"/api/find?q=%zz%", {{"q", "%zz%"}}},
        // Bytes that are not UTF-8 become U+FFFD.
        {"/api/find?q=%FFx", {{"q", "\uFFFDx"}}},
        {"/api/find?q=%ED%8F%AC%EC", {{"q", "포\uFFFD"}}},
        // Names are decoded as values are.
        {"/api/find?%71=1", {{"q", "1"}}},
        // The first value of a name counts.
        {"/api/find?k=1&k=2", {{"k", "1"}}},
        // A piece without "=" or with an empty value is dropped; an empty name is kept.
        {"/api/find?a&b=&c=3&&=4", {{"c", "3"}, {"", "4"}}},
        {"/api/find?b=&b=2", {{"b", "2"}}},
        // Only the first "=" splits; ";" separates nothing.
        {"/api/find?q=a=b;c=d", {{"q", "a=b;c=d"}}},
        // No trimming here: white space is the route's to judge.
        {"/api/find?q=%20x%20", {{"q", " x "}}},
        // The fragment is not part of the query.
        {"/api/find?q=1#r=2", {{"q", "1"}}},
        {"/api/find#?q=1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(tavrino::server::query_map(c.target), c.expected);
    }
}

TEST(RequestPath, IsThePathWithoutQueryFragmentOrLastSegmentParameters) {
    struct Case {
        const char* target;
        const char* path;
    } cases[] = {
        {"/api/notice?no=1", "/api/notice"},
        {"/?x=1", "/"},
        {"/api/notice#x?y", "/api/notice"},
        {"/a;b/c;d?x", "/a;b/c"},
        {"/api/ping;v=1", "/api/ping"},
        // Not decoded: an escaped path is another path.
        {"/api/%70ing", "/api/%70ing"},
        {"/api/ping/", "/api/ping/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(tavrino::server::request_path(c.target), c.path);
    }
}

TEST(QueryValue, FallsBackOnlyWhenAbsent) {
    QueryMap query = tavrino::server::query_map("/api/recommend?k=3");
    EXPECT_EQ(tavrino::server::query_value(query, "k", "5"), "3");
    EXPECT_EQ(tavrino::server::query_value(query, "no", "5"), "5");
}

}  // namespace
