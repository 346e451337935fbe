#include "offer_agents.h"

#include <algorithm>
#include <string>

namespace tolvex::bench::load {

namespace {

// Each connection of a flood comes back at most this often, so that a
// listener that refuses at once (or is closed) is not dialled in a loop.
constexpr double offerAttemptsPerSecondEach = 2;
// While the client knows of no listener, a flood looks again this often.
constexpr double noListenerRetrySeconds = 0.2;
constexpr double trickleByteSeconds = 3;
// The honest device's own address, shared with nothing else the tool plays.
constexpr std::uint32_t offerProbeAddress = loopback(0, 251);
// A probe still waiting when the run ends counts as unanswered once it has
// waited this long.
constexpr double lateOfferSeconds = 10;

int offersAtOnce(Scenario kind) {
  switch (kind) {
    case Scenario::offerBomb:
      return offerBombsAtOnce;
    case Scenario::offerVersion:
      return offerVersionsAtOnce;
    default:
      return offerTricklesAtOnce;
  }
}

}  // namespace

OfferFlood::OfferFlood(Scenario kind, OfferPayload payload, std::shared_ptr<const ListenerPort> port,
                       std::uint32_t first, std::uint32_t last)
    : kind_(kind),
      payload_(std::move(payload.frame)),
      inflatedBytes_(payload.inflatedBytes),
      port_(std::move(port)),
      addresses_(first, last) {
  if (kind_ == Scenario::offerTrickle && payload_) {
    const std::size_t quick = std::min(payload_->size(), 4 + trickleQuickBytes);
    quick_ = std::make_shared<const Bytes>(payload_->begin(), payload_->begin() + static_cast<std::ptrdiff_t>(quick));
  } else {
    quick_ = payload_;
  }
  for (int i = 0; i < offersAtOnce(kind_); ++i) offers_.push_back(std::make_unique<Offer>());
}

void OfferFlood::begin(double now) {
  begun_ = true;
  for (auto& offer : offers_) offer->againAt = now;
}

void OfferFlood::end(Offer& offer, double) {
  offer.active = false;
  offer.link.close();
}

void OfferFlood::settle(Offer& offer, double now) {
  if (!offer.active) return;
  const WireLink::State state = offer.link.state();
  if (state == WireLink::State::failed) {
    ++tally_.failed;
    end(offer, now);
    return;
  }
  if (state == WireLink::State::closedByHost) {
    ++tally_.closedByHost;
    tally_.sample(now - offer.link.openedAt());
    end(offer, now);
    return;
  }
  if (state == WireLink::State::connecting) {
    if (now - offer.link.openedAt() > connectWithinSeconds) {
      ++tally_.failed;
      end(offer, now);
    }
    return;
  }
  if (state != WireLink::State::open) return;
  if (offer.sentAt < 0 && offer.link.sendingDone()) {
    offer.sentAt = now;
    offer.nextTrickleAt = now + trickleByteSeconds;
    ++tally_.sent;
  }
  if (offer.sentAt < 0) return;
  if (kind_ == Scenario::offerTrickle) {
    const std::size_t next = quick_->size() + offer.trickled;
    if (now >= offer.nextTrickleAt && offer.link.sendingDone() && next < payload_->size()) {
      offer.nextTrickleAt = now + trickleByteSeconds;
      ++offer.trickled;
      offer.link.queue(std::make_shared<const Bytes>(1, (*payload_)[next]));
    }
    return;
  }
  if (now - offer.sentAt > offerAnswerWithinSeconds) {
    ++tally_.unanswered;
    end(offer, now);
  }
}

void OfferFlood::prepare(double now, std::vector<pollfd>& fds) {
  polled_.clear();
  if (!begun_ || !quick_) return;
  for (auto& entry : offers_) {
    Offer& offer = *entry;
    settle(offer, now);
    if (!offer.active && now >= offer.againAt) {
      const std::uint16_t port = port_->load();
      if (port == 0) {
        offer.againAt = now + noListenerRetrySeconds;
        continue;
      }
      offer.againAt = now + 1 / offerAttemptsPerSecondEach;
      ++tally_.attempts;
      offer.sentAt = -1;
      offer.trickled = 0;
      offer.link.open(addresses_.next(), port, now);
      if (offer.link.state() == WireLink::State::failed) {
        ++tally_.failed;
        continue;
      }
      offer.active = true;
      offer.link.queue(quick_);
      settle(offer, now);
    }
    if (!offer.active || !offer.link.live()) continue;
    fds.push_back(offer.link.pollEntry());
    polled_.push_back(&offer);
  }
  std::int64_t held = 0;
  for (const auto& offer : offers_) held += offer->active ? 1 : 0;
  tally_.maxHeld = std::max(tally_.maxHeld, held);
}

void OfferFlood::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), polled_.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    Offer& offer = *polled_[i];
    heard_.clear();
    offer.link.handle(fds[i].revents, heard_);
    for (const Heard& said : heard_) {
      if (said.kind == Heard::Case::worldTaken) {
        ++tally_.welcomed;
      } else if (said.kind == Heard::Case::refused || said.kind == Heard::Case::sentHome) {
        tally_.refuse(said.text);
      } else {
        continue;
      }
      tally_.sample(now - offer.link.openedAt());
      end(offer, now);
      break;
    }
    settle(offer, now);
  }
}

void OfferFlood::closeAll() {
  for (auto& offer : offers_) {
    offer->active = false;
    offer->link.close();
  }
  polled_.clear();
}

OfferProbe::OfferProbe(std::shared_ptr<const Bytes> offer, std::shared_ptr<const ListenerPort> port)
    : offer_(std::move(offer)), port_(std::move(port)) {}

void OfferProbe::begin(double now) {
  begun_ = true;
  begunAt_ = now;
  nextAt_ = now + firstAfterSeconds;
}

void OfferProbe::record(bool taken, const std::string& sentence, double now) {
  ++tally_.attempts;
  if (taken) {
    ++tally_.welcomed;
    tally_.sample(now - startedAt_);
  }
  offers_.push_back({startedAt_ - begunAt_, now - startedAt_, taken, sentence});
  active_ = false;
  link_.close();
}

void OfferProbe::settle(double now) {
  if (!active_) return;
  const WireLink::State state = link_.state();
  if (state == WireLink::State::failed ||
      (state == WireLink::State::connecting && now - startedAt_ > connectWithinSeconds)) {
    ++tally_.failed;
    record(false, "(no connection)", now);
  } else if (state == WireLink::State::closedByHost) {
    ++tally_.closedByHost;
    record(false, "(closed by the host without an answer)", now);
  } else if (now - startedAt_ > everySeconds) {
    ++tally_.unanswered;
    record(false, "(no answer)", now);
  }
}

void OfferProbe::prepare(double now, std::vector<pollfd>& fds) {
  if (!begun_ || !offer_) return;
  settle(now);
  if (!active_ && now >= nextAt_) {
    nextAt_ = now + everySeconds;
    startedAt_ = now;
    active_ = true;
    const std::uint16_t port = port_->load();
    if (port == 0) {
      ++tally_.failed;
      record(false, "(no receive listener)", now);
    } else {
      link_.open(offerProbeAddress, port, now);
      link_.queue(offer_);
      settle(now);
    }
  }
  if (active_ && link_.live()) fds.push_back(link_.pollEntry());
}

void OfferProbe::handle(std::span<const pollfd> fds, double now) {
  if (fds.empty() || !active_) return;
  heard_.clear();
  link_.handle(fds[0].revents, heard_);
  for (const Heard& said : heard_) {
    if (said.kind == Heard::Case::worldTaken) {
      record(true, {}, now);
      return;
    }
    if (said.kind == Heard::Case::refused || said.kind == Heard::Case::sentHome) {
      tally_.refuse(said.text);
      record(false, said.text, now);
      return;
    }
  }
  settle(now);
}

void OfferProbe::closeAll() {
  const double now = steadySeconds();
  if (active_ && now - startedAt_ > lateOfferSeconds) {
    ++tally_.unanswered;
    tally_.sample(now - startedAt_);
    record(false, "(no answer by the end)", now);
  }
  active_ = false;
  link_.close();
}

}  // namespace tolvex::bench::load
