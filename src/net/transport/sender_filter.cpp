#include "net/transport/sender_filter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tolvex::net {

namespace {

constexpr std::uint32_t keepAll = 0xFFFFFFFFu;
constexpr std::uint32_t discard = 0;
// The kernel compares a classic program's constants as signed eBPF
// immediates and spends an extra instruction on every one with this bit set.
// Words with it set are compared with the bit flipped on both sides, which
// costs one flip per loaded word instead of one instruction per key.
constexpr std::uint32_t signBit = 0x80000000u;
// A conditional jump reaches at most this many instructions ahead.
constexpr std::size_t longestJump = 255;

// Offsets into the IP header, which the filter reaches through the
// network-header base: the kernel runs it on a TCP segment whose data
// already starts past the IP header.
constexpr std::uint32_t net(std::uint32_t offset) { return static_cast<std::uint32_t>(SKF_NET_OFF) + offset; }
constexpr std::uint32_t ipv4Source = 12;
constexpr std::uint32_t ipv6Source = 8;
// IPv6 source words go to scratch memory as loaded, and flipped above them.
constexpr std::uint32_t flippedSlot = 4;

// The classic program's instructions per key are its cost: one comparison,
// or a load from scratch memory and a comparison per word. Its fixed part
// (the family test, the loads, a shared discard every 255 instructions)
// stays far below the rest of the kernel's limit.
static_assert(SenderFilter::capacity + 64 < BPF_MAXINSNS);

sock_filter statement(int code, std::uint32_t k) { return sock_filter{static_cast<std::uint16_t>(code), 0, 0, k}; }
sock_filter jumpIfEqual(std::uint32_t k, std::uint8_t ifEqual, std::uint8_t otherwise) {
  return sock_filter{static_cast<std::uint16_t>(BPF_JMP | BPF_JEQ | BPF_K), ifEqual, otherwise, k};
}

bool negative(std::uint32_t word) { return (word & signBit) != 0; }

// The program, with the jumps of matching keys collected until a shared
// discard is placed within their reach.
class Program {
 public:
  std::vector<sock_filter> code;

  std::size_t size() const { return code.size(); }
  void add(sock_filter instruction) { code.push_back(instruction); }

  // Before `length` instructions whose last may jump to the discard: when
  // the first jump still waiting would no longer reach a discard after them,
  // one goes here first, with a jump over it for the packets that matched
  // nothing.
  void roomFor(std::size_t length) {
    if (!waiting_.empty() && size() + length - waiting_.front() > longestJump) {
      add(statement(BPF_JMP | BPF_JA, 1));
      placeDiscard();
    }
  }
  void discardIfEqual(std::uint32_t k) {
    waiting_.push_back(size());
    add(jumpIfEqual(k, 0, 0));
  }
  // The end of a family's part: whoever matched no key is kept.
  void endPart() {
    add(statement(BPF_RET | BPF_K, keepAll));
    if (!waiting_.empty()) placeDiscard();
  }

 private:
  void placeDiscard() {
    for (const std::size_t from : waiting_) code[from].jt = static_cast<std::uint8_t>(size() - from - 1);
    waiting_.clear();
    add(statement(BPF_RET | BPF_K, discard));
  }

  std::vector<std::size_t> waiting_;
};

void addIPv4(Program& program, const std::vector<std::uint32_t>& keys) {
  program.add(statement(BPF_LD | BPF_W | BPF_ABS, net(ipv4Source)));
  bool flipped = false;
  // Keys in order, so those with the sign bit come last, after one flip.
  for (const std::uint32_t key : keys) {
    if (negative(key) && !flipped) {
      program.roomFor(1);
      program.add(statement(BPF_ALU | BPF_XOR | BPF_K, signBit));
      flipped = true;
    }
    program.roomFor(1);
    program.discardIfEqual(flipped ? key ^ signBit : key);
  }
  program.endPart();
}

void addIPv6(Program& program, const std::vector<Sender>& keys) {
  std::size_t words = 0;
  std::array<bool, 4> anyNegative{};
  for (const Sender& key : keys) {
    words = std::max<std::size_t>(words, key.words);
    for (std::size_t i = 0; i < key.words; ++i) anyNegative[i] = anyNegative[i] || negative(key.value[i]);
  }
  // Each source word is read from the packet once.
  for (std::size_t i = 0; i < words; ++i) {
    const auto slot = static_cast<std::uint32_t>(i);
    program.add(statement(BPF_LD | BPF_W | BPF_ABS, net(ipv6Source + 4 * slot)));
    program.add(statement(BPF_ST, slot));
    if (anyNegative[i]) {
      program.add(statement(BPF_ALU | BPF_XOR | BPF_K, signBit));
      program.add(statement(BPF_ST, flippedSlot + slot));
    }
  }
  for (const Sender& key : keys) {
    program.roomFor(2 * std::size_t{key.words});
    for (std::size_t i = 0; i < key.words; ++i) {
      const std::uint32_t word = key.value[i];
      const auto slot = static_cast<std::uint32_t>(i) + (negative(word) ? flippedSlot : 0);
      const std::uint32_t k = negative(word) ? word ^ signBit : word;
      program.add(statement(BPF_LD | BPF_MEM, slot));
      if (i + 1 == key.words) {
        program.discardIfEqual(k);
      } else {
        // A word that differs skips the rest of this key.
        program.add(jumpIfEqual(k, 0, static_cast<std::uint8_t>(2 * (key.words - i - 1))));
      }
    }
  }
  program.endPart();
}

std::vector<sock_filter> programFor(const std::map<Sender, double>& blocked) {
  std::vector<std::uint32_t> ipv4;
  std::vector<Sender> ipv6;
  for (const auto& [sender, until] : blocked) {
    if (sender.words == 1) {
      ipv4.push_back(sender.value[0]);
    } else {
      ipv6.push_back(sender);
    }
  }
  // A dual-stack listener sees IPv4 senders as IPv4 packets: the version
  // nibble picks the part. The jumps to the parts are unconditional, which
  // reach any distance.
  Program program;
  program.add(statement(BPF_LD | BPF_B | BPF_ABS, net(0)));
  program.add(statement(BPF_ALU | BPF_RSH | BPF_K, 4));
  program.add(jumpIfEqual(4, 0, 1));
  const std::size_t toIPv4 = program.size();
  program.add(statement(BPF_JMP | BPF_JA, 0));
  program.add(jumpIfEqual(6, 0, 1));
  const std::size_t toIPv6 = program.size();
  program.add(statement(BPF_JMP | BPF_JA, 0));
  const std::size_t keep = program.size();
  program.add(statement(BPF_RET | BPF_K, keepAll));
  const auto jumpTo = [&program](std::size_t from, std::size_t to) {
    program.code[from].k = static_cast<std::uint32_t>(to - from - 1);
  };
  jumpTo(toIPv4, keep);
  jumpTo(toIPv6, keep);
  std::sort(ipv4.begin(), ipv4.end());
  if (!ipv4.empty()) {
    jumpTo(toIPv4, program.size());
    addIPv4(program, ipv4);
  }
  if (!ipv6.empty()) {
    jumpTo(toIPv6, program.size());
    addIPv6(program, ipv6);
  }
  return std::move(program.code);
}

enum class Attached { yes, refused, unsupported };

Attached attach(int descriptor, const std::vector<sock_filter>& program) {
  // The kernel's own limit on a classic program; the capacity keeps far below.
  if (program.empty() || program.size() > BPF_MAXINSNS) return Attached::refused;
  const sock_fprog filter{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
  if (::setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0) return Attached::yes;
  // Only these say the system has no socket filters; anything else (mostly
  // ENOMEM, the socket's option memory) is about this program.
  constexpr std::array unsupported = {ENOPROTOOPT, EOPNOTSUPP, ENOTSUP, ENOSYS};
  return std::find(unsupported.begin(), unsupported.end(), errno) != unsupported.end() ? Attached::unsupported
                                                                                       : Attached::refused;
}

// The system takes no value for a detach but still wants an int's length.
void detach(int descriptor) {
  const int unused = 0;
  ::setsockopt(descriptor, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
}

}  // namespace

std::size_t SenderFilter::costOf(const Sender& sender) {
  switch (sender.words) {
    case 1:
      return 1;
    case 2:
      return 4;
    case 4:
      return 8;
    default:
      return 0;
  }
}

bool SenderFilter::available() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool attached = attach(probe, {statement(BPF_RET | BPF_K, keepAll)}) == Attached::yes;
  ::close(probe);
  return attached;
}

std::size_t SenderFilter::heldCost() const {
  std::size_t cost = 0;
  for (const auto& [sender, until] : blocked_) cost += costOf(sender);
  return cost;
}

bool SenderFilter::block(const Sender& sender, double until) {
  if (!working_) return false;
  const std::size_t cost = costOf(sender);
  if (cost == 0) return false;
  const auto found = blocked_.find(sender);
  if (found != blocked_.end()) {
    // The program already holds it; only the end moves.
    found->second = std::max(found->second, until);
    return true;
  }
  if (heldCost() + cost > capacity) return false;
  blocked_.emplace(sender, until);
  switch (install()) {
    case Installed::yes:
      return true;
    case Installed::refused:
      blocked_.erase(sender);
      restore();
      return false;
    case Installed::off:
      return false;
  }
  return false;
}

void SenderFilter::lift(const Sender& sender) {
  if (!working_ || blocked_.erase(sender) == 0) return;
  if (install() == Installed::refused) dropAll();
}

void SenderFilter::expire(double now) {
  if (!working_) return;
  if (std::erase_if(blocked_, [now](const auto& entry) { return entry.second <= now; }) == 0) return;
  if (install() == Installed::refused) dropAll();
}

std::optional<double> SenderFilter::nextEnd() const {
  std::optional<double> next;
  for (const auto& [sender, until] : blocked_) {
    if (!next || until < *next) next = until;
  }
  return next;
}

SenderFilter::Installed SenderFilter::install() {
  if (blocked_.empty()) {
    if (attached_) detach(descriptor_);
    attached_ = false;
    accepted_.clear();
    return Installed::yes;
  }
  std::vector<sock_filter> program = programFor(blocked_);
  Attached attached = attach(descriptor_, program);
  if (attached == Attached::refused && attached_) {
    // The kernel charges the new program while the old one is still
    // charged; alone it may well fit. Meanwhile handshakes pass unfiltered
    // for a moment, and are closed at accept.
    detach(descriptor_);
    attached_ = false;
    attached = attach(descriptor_, program);
  }
  switch (attached) {
    case Attached::yes:
      attached_ = true;
      accepted_ = std::move(program);
      return Installed::yes;
    case Attached::unsupported:
      turnOff();
      return Installed::off;
    case Attached::refused:
      break;
  }
  return Installed::refused;
}

void SenderFilter::restore() {
  if (attached_ || accepted_.empty()) return;
  switch (attach(descriptor_, accepted_)) {
    case Attached::yes:
      attached_ = true;
      return;
    case Attached::unsupported:
      turnOff();
      return;
    case Attached::refused:
      // The blocks held are no longer in force: none is left claimed.
      dropAll();
      return;
  }
}

void SenderFilter::dropAll() {
  if (attached_) detach(descriptor_);
  attached_ = false;
  accepted_.clear();
  blocked_.clear();
}

void SenderFilter::turnOff() {
  dropAll();
  working_ = false;
}

}  // namespace tolvex::net
