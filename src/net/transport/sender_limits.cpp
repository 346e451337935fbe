#include "net/transport/sender_limits.h"

#include <algorithm>
#include <cmath>

namespace tolvex::net {

SenderLimits::Pace SenderLimits::pace(const Sender& sender, double now) {
  const bool isKnown = known(sender, now);
  if (!isKnown && recentlyTurnedAway(sender, now)) {
    if (!turnedAwayConnects_) {
      turnedAwayConnects_.emplace(settings.turnedAwayConnectsPerSecond, settings.turnedAwayConnectBurst, now);
    }
    // Not blocked in the kernel: past the shared allowance, the sender is
    // one of many, and none of them has done more than come back.
    if (!turnedAwayConnects_->take(1, now)) return Pace{false, std::nullopt};
  }
  auto found = connects_.find(sender);
  if (found != connects_.end() && found->second.known != isKnown) {
    // A stranger that turned out to be a household, or a household gone for
    // long: it starts afresh on the other footing.
    connects_.erase(found);
    found = connects_.end();
  }
  if (found == connects_.end()) {
    if (connects_.size() >= settings.rememberedSenders) {
      std::erase_if(connects_, [&](const auto& entry) { return entry.second.allowance.isFull(now); });
    }
    while (connects_.size() >= settings.rememberedSenders) connects_.erase(connects_.begin());
    const Allowance fresh = isKnown ? Allowance(settings.knownConnectsPerSecond, settings.knownConnectBurst, now)
                                    : Allowance(settings.connectsPerSecond, settings.connectBurst, now);
    found = connects_.emplace(sender, Connects{fresh, isKnown}).first;
  }
  Allowance& allowance = found->second.allowance;
  Pace result;
  result.admitted = allowance.take(1, now);
  // A known player's address is never blocked: the household behind it
  // would be held off with the device that keeps reconnecting.
  if (!isKnown && !allowance.has(1, now)) {
    const double wait = std::min(
        allowance.secondsUntil(std::min(settings.blockedUntilConnects, settings.connectBurst), now),
        settings.maxBlockSeconds);
    // Ends fall on quarter seconds, so that the blocks of many senders are
    // lifted together, each change of a kernel filter being a new program.
    result.blockUntil = std::ceil((now + wait) * 4) / 4;
  }
  return result;
}

void SenderLimits::vouch(const Sender& sender, double now) {
  auto found = known_.find(sender);
  if (found == known_.end()) {
    if (known_.size() >= settings.knownSenders) {
      // The one seen longest ago with nothing open goes first.
      auto oldest = known_.end();
      for (auto it = known_.begin(); it != known_.end(); ++it) {
        if (it->second.open == 0 && (oldest == known_.end() || it->second.lastSeen < oldest->second.lastSeen)) {
          oldest = it;
        }
      }
      if (oldest == known_.end()) return;
      known_.erase(oldest);
    }
    found = known_.emplace(sender, Known{}).first;
  }
  ++found->second.open;
  found->second.lastSeen = now;
}

void SenderLimits::vouchedClosed(const Sender& sender, double now) {
  const auto found = known_.find(sender);
  if (found == known_.end()) return;
  if (found->second.open > 0) --found->second.open;
  found->second.lastSeen = std::max(found->second.lastSeen, now);
}

void SenderLimits::turnedAway(const Sender& sender, double now) {
  if (known(sender, now)) return;
  if (!turnedAway_.contains(sender) && turnedAway_.size() >= settings.rememberedSenders) {
    std::erase_if(turnedAway_, [&](const auto& entry) { return now - entry.second >= settings.turnedAwaySeconds; });
    while (turnedAway_.size() >= settings.rememberedSenders) turnedAway_.erase(turnedAway_.begin());
  }
  turnedAway_.insert_or_assign(sender, now);
}

bool SenderLimits::recentlyTurnedAway(const Sender& sender, double now) const {
  const auto found = turnedAway_.find(sender);
  return found != turnedAway_.end() && now - found->second < settings.turnedAwaySeconds;
}

bool SenderLimits::known(const Sender& sender, double now) const {
  const auto found = known_.find(sender);
  if (found == known_.end()) return false;
  return found->second.open > 0 || now - found->second.lastSeen < settings.knownSeconds;
}

}  // namespace tolvex::net
