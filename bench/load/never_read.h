// never-read: players who join with valid joins and then never read their
// socket, whose receive buffer is kept small so that what the host sends
// them stays with the host. Each asks for a welcome again every 10 s, on the
// same connection, for as long as the host keeps it: the host welcomes a
// known hero's join again, so every one of them costs it a whole world and
// the updates after it. Player K's first join makes its hero, a new one; the
// rest are a known hero's.
//
// A connection the host has let go is seen here only when the next join
// meets its reset (what the host had sent still fills the way back), and
// the player then connects again at once. The host's own account, from its
// log, says when it dropped each (host_watch.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent_loop.h"
#include "run_figures.h"
#include "wire_link.h"

namespace tolvex::bench::load {

// The players' hero names: "Unread 1" and on, which the host's log names.
std::string neverReadHeroName(int index);

class NeverReaders final : public PollAgent {
 public:
  // `count` players, player K (from 0) from address `first` + K.
  NeverReaders(int count, std::uint32_t first, std::uint16_t port);
  ~NeverReaders() override;
  NeverReaders(const NeverReaders&) = delete;
  NeverReaders& operator=(const NeverReaders&) = delete;

  void begin(double now) override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

  // attempts: connections; sent: joins sent whole; closedByHost: the
  // connections found ended (seconds: from connecting to finding it);
  // failed: not made; maxHeld: open at once.
  const Tally& tally() const { return tally_; }

 private:
  struct Reader {
    std::uint32_t address = 0;
    std::shared_ptr<const Bytes> join;
    int fd = -1;
    bool connected = false;
    double openedAt = 0;
    double againAt = 0;
    double nextJoinAt = 0;
    std::size_t sent = 0;
    bool sending = false;
  };
  void open(Reader& reader, double now);
  // Sends what is due of the join; false once the connection is over.
  bool flush(Reader& reader, double now);
  void over(Reader& reader, double now, bool byHost);

  std::vector<Reader> readers_;
  std::vector<Reader*> polled_;
  std::uint16_t port_;
  bool begun_ = false;
  Tally tally_;
};

}  // namespace tolvex::bench::load
