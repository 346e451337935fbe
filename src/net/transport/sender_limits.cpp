#include "net/transport/sender_limits.h"

#include <algorithm>
#include <cmath>

namespace tolvex::net {

SenderLimits::Pace SenderLimits::pace(const Sender& sender, double now) {
  const bool isKnown = known(sender, now);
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
  // The sender's own allowance is charged first, whatever comes of the
  // connection: a sender past its own pace spends nothing of what the
  // strangers turned away share.
  Allowance& allowance = found->second.allowance;
  Pace result;
  result.admitted = allowance.take(1, now);
  // A known player's address is never blocked: the household behind it
  // would be held off with the device that keeps reconnecting.
  if (isKnown) return result;
  std::optional<double> wait;
  if (!allowance.has(1, now)) {
    wait = allowance.secondsUntil(std::min(settings.blockedUntilConnects, settings.connectBurst), now);
  }
  const auto away = turnedAway_.find(sender);
  if (result.admitted && away != turnedAway_.end() && now - away->second.at < settings.turnedAwaySeconds) {
    const Pace drawn = drawTurnedAway(away->second, now);
    result.admitted = drawn.admitted;
    if (drawn.blockUntil) wait = std::max(wait.value_or(0), *drawn.blockUntil - now);
  }
  if (wait) {
    // Ends fall on quarter seconds, so that the blocks of many senders are
    // lifted together, each change of a kernel filter being a new program.
    result.blockUntil = std::ceil((now + std::min(*wait, settings.maxBlockSeconds)) * 4) / 4;
  }
  return result;
}

SenderLimits::Pace SenderLimits::drawTurnedAway(TurnedAway& sender, double now) {
  const double burst = settings.turnedAwayConnectBurst;
  const double perSecond = settings.turnedAwayConnectsPerSecond;
  if (!turnedAwayConnects_) turnedAwayConnects_.emplace(perSecond, burst, now);
  if (!sender.share) {
    sender.share.emplace(perSecond * settings.turnedAwaySenderShare,
                         std::max(1.0, burst * settings.turnedAwaySenderShare), now);
  }
  // A sender that drew lately leaves the reserved part to the others: two
  // addresses reconnecting without pause would otherwise take every token
  // as it refilled, and a household coming back once would find none. The
  // sender's part is charged first, whatever comes of the connection, so
  // that one refused now has drawn lately when it comes again at once.
  const double reserved = std::floor(burst * settings.turnedAwayReservedShare);
  const bool drewLately = !sender.share->isFull(now);
  const bool ownPart = sender.share->take(1, now);
  if (ownPart && turnedAwayConnects_->has((drewLately ? reserved : 0) + 1, now)) {
    turnedAwayConnects_->take(1, now);
    return {};
  }
  Pace refused{false, std::nullopt};
  if (drewLately) {
    refused.blockUntil =
        now + std::max(sender.share->secondsUntil(1, now), turnedAwayConnects_->secondsUntil(reserved + 1, now));
  }
  return refused;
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
    std::erase_if(turnedAway_, [&](const auto& entry) { return now - entry.second.at >= settings.turnedAwaySeconds; });
    while (turnedAway_.size() >= settings.rememberedSenders) turnedAway_.erase(turnedAway_.begin());
  }
  // Its part of the shared allowance stays: refused again and again, it
  // does not start afresh.
  turnedAway_[sender].at = now;
}

bool SenderLimits::known(const Sender& sender, double now) const {
  const auto found = known_.find(sender);
  if (found == known_.end()) return false;
  return found->second.open > 0 || now - found->second.lastSeen < settings.knownSeconds;
}

}  // namespace tolvex::net
