// A budget that refills with time: up to `burst` units at once, and
// `perSecond` more for every second that passes, never above the burst. What a
// peer may make the host do is held to a few of these.
#pragma once

#include <algorithm>
#include <limits>

namespace tolvex::net {

class Allowance {
 public:
  // Starts full at `now`.
  Allowance(double perSecond, double burst, double now)
      : perSecond_(perSecond), burst_(burst), left_(burst), at_(now) {}

  // Takes `amount` when that much is left at `now`; otherwise takes nothing.
  bool take(double amount, double now) {
    left_ = leftAt(now);
    at_ = std::max(at_, now);
    if (left_ < amount) return false;
    left_ -= amount;
    return true;
  }

  // Whether `amount` is left at `now`, taking nothing.
  bool has(double amount, double now) const { return leftAt(now) >= amount; }

  // Seconds from `now` until `amount` is left: 0 when it is already, and
  // never when nothing refills.
  double secondsUntil(double amount, double now) const {
    const double missing = amount - leftAt(now);
    if (missing <= 0) return 0;
    return perSecond_ > 0 ? missing / perSecond_ : std::numeric_limits<double>::infinity();
  }

  // Whether nothing has been taken that has not refilled by `now`.
  bool isFull(double now) const { return leftAt(now) >= burst_; }

  // Raises the burst to `burst` at `now`, with what it adds left to take;
  // a lower one changes nothing.
  void raiseBurst(double burst, double now) {
    if (burst <= burst_) return;
    left_ = leftAt(now) + (burst - burst_);
    at_ = std::max(at_, now);
    burst_ = burst;
  }

 private:
  // A clock that goes back (a later session's uptime, a test) refills
  // nothing.
  double leftAt(double now) const { return now > at_ ? std::min(burst_, left_ + (now - at_) * perSecond_) : left_; }

  double perSecond_;
  double burst_;
  double left_;
  double at_;
};

}  // namespace tolvex::net
