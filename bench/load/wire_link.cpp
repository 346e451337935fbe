/*
 * Runs one non-blocking connection from dial to end and turns the bytes it reads into Heard
 * messages. handle() settles a pending connect, then drain() reads, take() cuts the stream into
 * length-prefixed frames and hear() names each finished one from its first inflated characters.
 * Writing goes through out_, which queue() fills and flush() empties as far as the socket allows.
 * Once endBy() or close() has run, the fd is -1 and the link stays idle until open() is called
 * again.
 */
#include "wire_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/transport/limits.h"

namespace tolvex::bench::load {

namespace {

// A refusal is a sentence; a frame up to this size is kept whole so that it
// can be read, while of a larger one (a welcome) only its start is kept.
constexpr std::size_t wholeFrameBytes = 64 * 1024;
// Enough of a compressed message that its case name inflates from it: the
// dynamic Huffman tables of a block come first and take up to a few hundred.
constexpr std::size_t headBytes = 4096;
// The most one turn reads from one connection, so that a welcome pouring in
// cannot hold up the others of the loop.
constexpr std::size_t maxReadPerTurn = 1024 * 1024;

// Inflates just far enough to read the case name at the start of the JSON. The longest prefix
// tested, worldTaken's, is 14 characters, so 16 are enough. The input may be cut short, so
// inflate's result is not looked at: whatever text came out is compared, and too little of it
// gives other.
Heard::Case caseOf(std::span<const std::uint8_t> head) {
  z_stream stream{};
  if (::inflateInit2(&stream, -15) != Z_OK) return Heard::Case::other;
  char text[16];
  stream.next_in = const_cast<Bytef*>(head.data());
  stream.avail_in = static_cast<uInt>(head.size());
  stream.next_out = reinterpret_cast<Bytef*>(text);
  stream.avail_out = sizeof text;
  ::inflate(&stream, Z_SYNC_FLUSH);
  const std::string_view start(text, sizeof text - stream.avail_out);
  ::inflateEnd(&stream);
  if (start.starts_with(R"({"welcome":)")) return Heard::Case::welcome;
  if (start.starts_with(R"({"refused":)")) return Heard::Case::refused;
  if (start.starts_with(R"({"sentHome":)")) return Heard::Case::sentHome;
  if (start.starts_with(R"({"worldTaken":)")) return Heard::Case::worldTaken;
  if (start.starts_with(R"({"hosting":)")) return Heard::Case::hosting;
  return Heard::Case::other;
}

std::string sentenceOf(std::span<const std::uint8_t> frame) {
  try {
    const net::NetMessage message = net::NetCodec::decode(frame, wholeFrameBytes);
    if (const auto* refused = std::get_if<net::NetMessage::Refused>(&message.value)) return refused->reason;
    if (const auto* home = std::get_if<net::NetMessage::SentHome>(&message.value)) return home->reason;
  } catch (const std::exception&) {
  }
  // Reached when decoding throws or yields another kind of message, so a bad reply costs only its
  // sentence.
  return "(unreadable)";
}

}  // namespace

Heard hear(std::span<const std::uint8_t> message) {
  Heard said;
  said.kind = caseOf(message.first(std::min(message.size(), headBytes)));
  if ((said.kind == Heard::Case::refused || said.kind == Heard::Case::sentHome) && message.size() <= wholeFrameBytes) {
    said.text = sentenceOf(message);
  }
  return said;
}

std::shared_ptr<const Bytes> framedJoin(const std::string& playerID, const std::string& name,
                                        std::int64_t protocolVersion) {
  const net::NetMessage message =
      net::NetMessage::Join{net::JoinRequest{protocolVersion == 0 ? net::NetMessage::protocolVersion : protocolVersion,
                                             playerID, name, CharacterTemplate::warrior}};
  return std::make_shared<const Bytes>(framed(net::NetCodec::encode(message)));
}

std::uint32_t AddressRing::next() {
  const std::uint32_t address = next_;
  std::uint32_t following = next_ + 1;
  if ((following & 0xff) == 255) following = (following & ~0xffu) + 0x101;
  next_ = following > last_ ? first_ : following;
  return address;
}

WireLink::~WireLink() { close(); }

WireLink::WireLink(WireLink&& other) noexcept { *this = std::move(other); }

WireLink& WireLink::operator=(WireLink&& other) noexcept {
  if (this == &other) return *this;
  close();
  // The other link is left closed and without an fd, so its destructor cannot close the descriptor
  // taken over here.
  fd_ = std::exchange(other.fd_, -1);
  state_ = std::exchange(other.state_, State::closed);
  openedAt_ = other.openedAt_;
  out_ = std::move(other.out_);
  sent_ = other.sent_;
  std::copy(std::begin(other.header_), std::end(other.header_), header_);
  headerBytes_ = other.headerBytes_;
  frameLeft_ = other.frameLeft_;
  head_ = std::move(other.head_);
  keep_ = other.keep_;
  return *this;
}

void WireLink::open(std::uint32_t source, std::uint16_t port, double now) {
  close();
  openedAt_ = now;
  out_.clear();
  sent_ = 0;
  // Without this, half a frame from the previous connection would be joined to the first bytes of
  // the new one.
  headerBytes_ = frameLeft_ = keep_ = 0;
  head_.clear();
  const Dial dial = dialFrom(source, port);
  fd_ = dial.fd;
  if (fd_ < 0) {
    endBy(State::failed);
    return;
  }
  state_ = dial.connected ? State::open : State::connecting;
}

void WireLink::queue(std::shared_ptr<const Bytes> bytes) {
  if (!live() || !bytes || bytes->empty()) return;
  out_.push_back(std::move(bytes));
  if (state_ == State::open) flush();
}

bool WireLink::sendingDone() const { return out_.empty(); }

pollfd WireLink::pollEntry() const {
  short events = POLLIN;
  if (state_ == State::connecting || !out_.empty()) events |= POLLOUT;
  return pollfd{live() ? fd_ : -1, events, 0};
}

void WireLink::handle(short revents, std::vector<Heard>& heard) {
  if (!live() || revents == 0) return;
  if (state_ == State::connecting) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      endBy(State::failed);
      return;
    }
    if (!(revents & (POLLOUT | POLLIN))) return;
    state_ = State::open;
  }
  // Reading goes first so that a refusal already received is heard before a failing send closes
  // the fd. The state is checked again below because drain() may have ended the link.
  if (revents & (POLLIN | POLLHUP | POLLERR)) drain(heard);
  if (state_ == State::open && (revents & POLLOUT)) flush();
}

void WireLink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // A link that failed or was ended by the host keeps that state, so callers can still tell the
  // ends apart.
  if (live()) state_ = State::closed;
}

void WireLink::flush() {
  while (!out_.empty()) {
    const Bytes& bytes = *out_.front();
    while (sent_ < bytes.size()) {
      const ssize_t wrote = ::send(fd_, bytes.data() + sent_, bytes.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (wrote > 0) {
        sent_ += static_cast<std::size_t>(wrote);
        continue;
      }
      if (wrote < 0 && errno == EINTR) continue;
      // The rest waits, with sent_ marking the place, and pollEntry() asks for POLLOUT while out_
      // is not empty.
      if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      endBy(State::closedByHost);
      return;
    }
    out_.erase(out_.begin());
    sent_ = 0;
  }
}

void WireLink::drain(std::vector<Heard>& heard) {
  static thread_local std::uint8_t scratch[64 * 1024];
  std::size_t taken = 0;
  // What is left at the cap stays in the socket, and poll() reports it again next turn. live() is
  // checked because take() may end the link.
  while (taken < maxReadPerTurn && live()) {
    const ssize_t got = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) {
      taken += static_cast<std::size_t>(got);
      take(scratch, static_cast<std::size_t>(got), heard);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    endBy(State::closedByHost);
    return;
  }
}

void WireLink::take(const std::uint8_t* bytes, std::size_t count, std::vector<Heard>& heard) {
  while (count > 0) {
    // Zero left means a header is being read, which may arrive split over several reads. Header
    // bytes 0, 0, 1, 2 give a frame of 258 bytes.
    if (frameLeft_ == 0) {
      const std::size_t part = std::min(count, sizeof header_ - headerBytes_);
      std::copy(bytes, bytes + part, header_ + headerBytes_);
      headerBytes_ += part;
      bytes += part;
      count -= part;
      if (headerBytes_ < sizeof header_) return;
      headerBytes_ = 0;
      frameLeft_ = (std::size_t{header_[0]} << 24) | (std::size_t{header_[1]} << 16) | (std::size_t{header_[2]} << 8) |
                   std::size_t{header_[3]};
      if (frameLeft_ > net::maxSocketFrameBytes) {
        endBy(State::closedByHost);
        return;
      }
      // Of a 1 MB frame 4096 bytes are kept, and the rest is only counted off through frameLeft_.
      keep_ = frameLeft_ <= wholeFrameBytes ? frameLeft_ : headBytes;
      head_.clear();
      if (frameLeft_ == 0) continue;
    }
    const std::size_t part = std::min(count, frameLeft_);
    if (head_.size() < keep_) {
      const std::size_t kept = std::min(part, keep_ - head_.size());
      head_.insert(head_.end(), bytes, bytes + kept);
    }
    frameLeft_ -= part;
    bytes += part;
    count -= part;
    if (frameLeft_ > 0) continue;
    // Reported only when the frame's last byte is in, so a welcome's timing covers its whole
    // arrival.
    heard.push_back(hear(head_));
  }
}

void WireLink::endBy(State state) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = state;
}

}  // namespace tolvex::bench::load
