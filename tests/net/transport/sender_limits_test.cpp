// Connection pacing per sender, on a clock of the test's own.
#include "net/transport/sender_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvex::net {
namespace {

Sender ipv4(std::uint32_t address) { return Sender{1, {address, 0, 0, 0}}; }

// Strangers whose joins were refused share one allowance to come back for a
// while, each on its own part of it; a stranger never refused, a known
// player's address, and a refused stranger once that while has passed each
// keep their own pace alone.
TEST(SenderLimits, StrangersTurnedAwayShareOneAllowanceForAWhile) {
  struct Case {
    std::string name;
    bool refused;
    bool known;
    double after;  // seconds from the refusals to the connections
    int admitted;  // of ten connections at once from one of them
    int others;    // of one connection from each of eight others
  };
  const Case table[] = {
      {"refused just now", true, false, 1, 1, 3},
      {"refused, then a player welcomed from it", true, true, 1, 10, 4},
      {"refused long enough ago", true, false, socketTurnedAwaySeconds, 10, 8},
      {"never refused", false, false, 1, 10, 8},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    SenderLimits limits;
    limits.settings.turnedAwayConnectBurst = 4;
    limits.settings.turnedAwayConnectsPerSecond = 0;
    const Sender one = ipv4(0x7f000007);
    if (c.refused) {
      limits.turnedAway(one, 0);
      for (std::uint32_t i = 0; i < 8; ++i) limits.turnedAway(ipv4(0x7f000100 + i), 0);
    }
    if (c.known) limits.vouch(one, 0.5);
    // A refused sender that drew on the allowance just before is blocked in
    // the kernel; one that comes back once is only closed.
    int admitted = 0;
    for (int i = 0; i < 10; ++i) {
      const SenderLimits::Pace pace = limits.pace(one, c.after);
      admitted += pace.admitted ? 1 : 0;
      EXPECT_EQ(pace.blockUntil.has_value(), !pace.admitted);
    }
    EXPECT_EQ(admitted, c.admitted);
    int others = 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
      const SenderLimits::Pace pace = limits.pace(ipv4(0x7f000100 + i), c.after);
      others += pace.admitted ? 1 : 0;
      EXPECT_FALSE(pace.blockUntil);
    }
    EXPECT_EQ(others, c.others);
  }
}

// A connection is charged to the sender's own allowance before the shared
// one: a refused stranger past its own pace leaves the others every token.
TEST(SenderLimits, AStrangerPastItsOwnPaceSpendsNothingOfTheSharedAllowance) {
  SenderLimits limits;
  limits.settings.connectBurst = 1;
  limits.settings.connectsPerSecond = 0;
  limits.settings.turnedAwayConnectsPerSecond = 0;
  const Sender one = ipv4(0x7f000007);
  limits.turnedAway(one, 0);
  int admitted = 0;
  for (int i = 0; i < 10; ++i) admitted += limits.pace(one, 1).admitted ? 1 : 0;
  EXPECT_EQ(admitted, 1);
  int others = 0;
  for (std::uint32_t i = 0; i < 32; ++i) {
    const Sender other = ipv4(0x7f000100 + i);
    limits.turnedAway(other, 0);
    others += limits.pace(other, 1).admitted ? 1 : 0;
  }
  EXPECT_EQ(others, static_cast<int>(socketTurnedAwayConnectBurst) - 1);
}

// Refused addresses reconnecting without pause, each attempt refused again,
// beside a household on a new address each half minute that is refused once
// and comes back six seconds later: the loopers are blocked every time they
// are refused, never for longer than a block may last, and the household
// gets in every time, however many addresses loop. The shipped limits, five
// minutes.
TEST(SenderLimits, AddressesThatLoopAfterARefusalKeepNoOtherStrangerOut) {
  for (const std::uint32_t looperCount : {2u, 8u}) {
    SCOPED_TRACE(looperCount);
    SenderLimits limits;
    std::vector<Sender> loopers;
    std::vector<double> blockedUntil(looperCount, 0);
    for (std::uint32_t k = 0; k < looperCount; ++k) {
      loopers.push_back(ipv4(0x7f000a01 + k));
      limits.turnedAway(loopers.back(), 0);
    }
    int looperAdmitted = 0;
    int householdIn = 0;
    int rounds = 0;
    const double seconds = 300;
    const double step = 0.001;
    for (int tick = 0; tick < static_cast<int>(seconds / step); ++tick) {
      const double now = tick * step;
      for (std::uint32_t k = 0; k < looperCount; ++k) {
        if (now < blockedUntil[k]) continue;
        const SenderLimits::Pace pace = limits.pace(loopers[k], now);
        if (pace.admitted) {
          ++looperAdmitted;
          limits.turnedAway(loopers[k], now);
        } else {
          ASSERT_TRUE(pace.blockUntil) << "a refused looper is blocked, at " << now;
          EXPECT_GT(*pace.blockUntil, now);
          EXPECT_LE(*pace.blockUntil, now + maxSocketBlockSeconds + 0.25);
          blockedUntil[k] = *pace.blockUntil;
        }
      }
      // Every 30 s a household on a new address: refused once, back in 6 s.
      if (tick % 30'000 == 0) {
        const Sender household = ipv4(0x7f000b00 + static_cast<std::uint32_t>(rounds++));
        ASSERT_TRUE(limits.pace(household, now).admitted);
        limits.turnedAway(household, now);
      } else if (tick % 30'000 == 6'000) {
        const Sender household = ipv4(0x7f000b00 + static_cast<std::uint32_t>(rounds - 1));
        householdIn += limits.pace(household, now).admitted ? 1 : 0;
      }
    }
    EXPECT_EQ(householdIn, rounds);
    // Each looper draws at most a quarter of the shared pace and burst, and
    // all of them together no more than the whole.
    const double share = socketTurnedAwaySenderShare;
    const double each = seconds * socketTurnedAwayConnectsPerSecond * share + socketTurnedAwayConnectBurst * share;
    const double all = seconds * socketTurnedAwayConnectsPerSecond + socketTurnedAwayConnectBurst;
    EXPECT_LE(looperAdmitted, static_cast<int>(std::min(looperCount * each, all)) + 1);
  }
}

}  // namespace
}  // namespace tolvex::net
