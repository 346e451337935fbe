// The kinds of hostile peer the load tool sets on a host, and what each kind
// counts. Every hostile peer repeats one attack for the whole run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvex::bench::load {

enum class Attack {
  // Opens connections and sends nothing.
  silent,
  // A frame header announcing 2^31 bytes, then a trickle.
  hugeLength,
  // Random bytes without framing.
  randomUnframed,
  // Well-framed frames of random bytes.
  randomFramed,
  // A valid join whose name is 100 kB long.
  longName,
  // A small raw DEFLATE stream that inflates to 1 GiB.
  bomb,
  // Connects and disconnects at once.
  churn,
  // Valid joins, a new player id each time.
  joiner,
};

inline constexpr std::array attacks = {Attack::silent,       Attack::hugeLength, Attack::randomUnframed,
                                       Attack::randomFramed, Attack::longName,   Attack::bomb,
                                       Attack::churn,        Attack::joiner};
inline constexpr std::size_t attackCount = attacks.size();

// Names without spaces: they travel in the report between the processes.
inline constexpr std::array<std::string_view, attackCount> attackNames = {
    "silent", "huge-length", "random-unframed", "random-framed", "long-name", "bomb", "churn", "joiner"};

inline std::string_view nameOf(Attack attack) { return attackNames[static_cast<std::size_t>(attack)]; }

// Peers are dealt kinds in turn, so any number of them spreads evenly: all
// eight, or those whose bit is set in `selected` (bit k for attacks[k]; none
// set counts as all).
inline Attack attackOf(int peer, std::uint32_t selected = (1u << attackCount) - 1) {
  std::array<Attack, attackCount> chosen{};
  std::size_t count = 0;
  for (std::size_t k = 0; k < attackCount; ++k) {
    if ((selected >> k) & 1u) chosen[count++] = attacks[k];
  }
  if (count == 0) return attacks[static_cast<std::size_t>(peer) % attackCount];
  return chosen[static_cast<std::size_t>(peer) % count];
}

struct AttackCounts {
  std::int64_t attempts = 0;
  // Refused, failed or not made within the connect timeout.
  std::int64_t failed = 0;
  // Ended by the host (end of stream or reset) before the peer closed it.
  std::int64_t closedByHost = 0;

  AttackCounts& operator+=(const AttackCounts& other) {
    attempts += other.attempts;
    failed += other.failed;
    closedByHost += other.closedByHost;
    return *this;
  }
};

}  // namespace tolvex::bench::load
