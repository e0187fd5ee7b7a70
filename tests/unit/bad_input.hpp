#pragma once
// Matchers for the two ways work may fail: as bad input with its exact message (answered 400), or as a
// fault that is not bad input (answered by the catch-all). Used on callables:
//   EXPECT_THAT([&] { set_mark(body); }, ThrowsInputError("공고가 없어요."));
#include <gmock/gmock.h>

#include <exception>
#include <string>

#include "errors/errors.hpp"

inline auto ThrowsInputError(const std::string& message) {
    return ::testing::ThrowsMessage<tavrino::InputError>(::testing::StrEq(message));
}

MATCHER(FailsButNotAsBadInput, "fails with an error other than InputError") {
    try {
        arg();
    } catch (const tavrino::InputError& error) {
        *result_listener << "failed as bad input: " << error.what();
        return false;
    } catch (const std::exception&) {
        return true;
    }
    *result_listener << "did not fail";
    return false;
}
