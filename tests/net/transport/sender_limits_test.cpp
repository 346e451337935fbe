// Connection pacing per sender, on a clock of the test's own.
#include "net/transport/sender_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex::net {
namespace {

Sender ipv4(std::uint32_t address) { return Sender{1, {address, 0, 0, 0}}; }

// Strangers whose joins were refused share one allowance to come back for a
// while; a stranger never refused, a known player's address, and a refused
// stranger once that while has passed each keep their own pace alone.
TEST(SenderLimits, StrangersTurnedAwayShareOneAllowanceForAWhile) {
  struct Case {
    std::string name;
    bool refused;
    bool known;
    double after;  // seconds from the refusals to the connections
    int admitted;  // of ten connections at once
  };
  const Case table[] = {
      {"refused just now", true, false, 1, 4},
      {"refused, then a player welcomed from it", true, true, 1, 10},
      {"refused long enough ago", true, false, socketTurnedAwaySeconds, 10},
      {"never refused", false, false, 1, 10},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    SenderLimits limits;
    limits.settings.turnedAwayConnectBurst = 4;
    limits.settings.turnedAwayConnectsPerSecond = 0;
    const Sender one = ipv4(0x7f000007);
    const Sender other = ipv4(0x7f000008);
    if (c.refused) {
      limits.turnedAway(one, 0);
      limits.turnedAway(other, 0);
    }
    if (c.known) limits.vouch(one, 0.5);
    // The other refused stranger spends nothing of the allowance before the
    // test's sender does, and after it finds what is left.
    int admitted = 0;
    for (int i = 0; i < 10; ++i) admitted += limits.pace(one, c.after).admitted ? 1 : 0;
    EXPECT_EQ(admitted, c.admitted);
    const bool otherAdmitted = limits.pace(other, c.after).admitted;
    EXPECT_EQ(otherAdmitted, !c.refused || c.after >= socketTurnedAwaySeconds || c.known);
  }
}

}  // namespace
}  // namespace tolvex::net
