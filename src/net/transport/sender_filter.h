// Turns connection attempts from blocked senders away in the kernel, before
// the listener sees them: a socket filter on the listening socket discards a
// blocked sender's handshake on arrival. A sender that reconnects without
// pause then costs the host no accept, no close and no wake-up, where closing
// each connection at accept still costs all three. The sender's system
// retries its handshake on its own, so a device behind a briefly blocked
// address connects once the block ends.
//
// The kernel charges a socket's filter to the socket's option memory
// (net.core.optmem_max), and while a new program replaces the old one both
// are charged. A program the kernel refuses for memory is no reason to stop
// filtering: the new block is refused alone, the blocks held before stay, and
// the caller closes that sender's connections at accept instead.
#pragma once

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "net/transport/sender.h"

namespace tolvex::net {

class SenderFilter {
 public:
  // What the blocks held at once may cost together, in the eBPF
  // instructions the kernel turns their comparisons into (costOf), so that
  // the kernel takes a full list at its stock limits whatever the mix. It
  // charges a filter at 8 bytes per eBPF instruction plus a header, and
  // Linux before 6.9 (Debian 12 boots 6.1) allows 20480 bytes of option
  // memory per socket, one value for the whole machine. Replacing a full
  // program charges two at once, so each must stay under 10 KiB. Measured on
  // Linux 6.18 in a namespace at 20480 bytes, a replacement is taken with up
  // to 1221 IPv4 keys, 302 IPv6 /64s or 149 whole IPv6 addresses, and 1171 of
  // this cost in the costliest mix (all three, with the words' top bits set).
  // At 960 the costliest full program is charged 8512 bytes, twice 17024:
  // the 3.4 KiB left cover an older kernel's larger header or conversion and
  // other option memory on the socket, so a full list never depends on
  // detaching to replace.
  static constexpr std::size_t capacity = 960;

  // Filters the listening socket `descriptor`, which stays the caller's.
  // The program goes with the socket (this object's end leaves it on), and
  // this object must not outlive the socket.
  explicit SenderFilter(int descriptor) : descriptor_(descriptor) {}
  SenderFilter(const SenderFilter&) = delete;
  SenderFilter& operator=(const SenderFilter&) = delete;

  // Blocks `sender` until `until`; blocking a sender already blocked only
  // moves its end later. False when nothing was blocked: not a sender, the
  // list full (capacity), the kernel refusing the longer program, or the
  // filter off. The blocks held before stay, unless the kernel then refuses
  // even the program it held, which leaves none held.
  bool block(const Sender& sender, double until);
  // Lifts the block of `sender` now, if it has one. Should the kernel refuse
  // even the shorter program, no program is left and no block held: a
  // lifted sender is never left blocked.
  void lift(const Sender& sender);
  // Lifts the blocks that have ended by `now`, as lift() does.
  void expire(double now);
  // When the next block ends, if any is held.
  std::optional<double> nextEnd() const;
  std::size_t blockedCount() const { return blocked_.size(); }
  // False once the system said it has no socket filters; connections are
  // then turned away at accept only.
  bool working() const { return working_; }

  // What blocking `sender` adds to a program, in eBPF instructions: 1 for
  // an IPv4 address, 4 for an IPv6 /64, 8 for a whole IPv6 address; 0 for
  // anything that is not a sender.
  static std::size_t costOf(const Sender& sender);
  // Whether this system lets a program filter its own sockets.
  static bool available();

 private:
  enum class Installed { yes, refused, off };
  // Puts the program for the blocks held now on the socket, or detaches
  // when none is held. When the kernel refuses it, the socket is left with
  // no program at all.
  Installed install();
  // After a block the kernel refused: the last accepted program goes back
  // on, or, if even that is refused, the socket goes without and no block
  // is held.
  void restore();
  // After a lifting that the kernel refused: no program rather than one that
  // still holds ended blocks.
  void dropAll();
  void turnOff();
  std::size_t heldCost() const;

  int descriptor_;
  bool working_ = true;
  bool attached_ = false;
  std::map<Sender, double> blocked_;
  // The program on the socket, for the blocks in blocked_.
  std::vector<sock_filter> accepted_;
};

}  // namespace tolvex::net
