// The refusal lines of connections from other users: one a second at most, the ones in between counted.
#include <gtest/gtest.h>

#include "server/peer_check.hpp"

namespace {

using tavrino::platform::PeerOwner;
using tavrino::server::RefusalLog;
using namespace std::chrono_literals;

TEST(RefusalLog, OneLineASecondAtMostTheRestCountedInTheNext) {
    RefusalLog log;
    RefusalLog::Clock::time_point start{};
    const std::string other = "이 컴퓨터의 다른 사용자에게서 온 연결을 거절했어요.";
    const std::string unknown = "어느 사용자에게서 왔는지 알 수 없는 연결을 거절했어요.";
    EXPECT_EQ(log.refused(PeerOwner::OtherUser, start), other + "\n");
    EXPECT_EQ(log.refused(PeerOwner::OtherUser, start + 10ms), std::nullopt);
    EXPECT_EQ(log.refused(PeerOwner::Unknown, start + 999ms), std::nullopt);
    EXPECT_EQ(log.refused(PeerOwner::Unknown, start + 1s), unknown + " (그 사이 거절한 연결 2개 더)\n");
    // A second counts from the last line written, not from the last refusal.
    EXPECT_EQ(log.refused(PeerOwner::OtherUser, start + 1500ms), std::nullopt);
    EXPECT_EQ(log.refused(PeerOwner::OtherUser, start + 2s), other + " (그 사이 거절한 연결 1개 더)\n");
    EXPECT_EQ(log.refused(PeerOwner::OtherUser, start + 60s), other + "\n");
}

}  // namespace
