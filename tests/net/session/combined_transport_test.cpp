/*
 * Checks that CombinedTransport presents several transports as one by putting a part's index
 * before its peers' ids: "1:abc" is peer "abc" of part 1. Outgoing calls are routed by that
 * prefix, and ids that name no part are dropped; peer lists and incoming events get the prefix
 * added. Linked loopbacks serve where a message has to travel, and a scripted part where the exact
 * calls or the peer order matter. Parts are shared and may outlive the combination, so the last
 * tests look at the hooks it leaves on them.
 */
#include "net/session/combined_transport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/session/loopback_transport.h"

namespace tolvex::net {
namespace {

using Message = NetTransport::Message;

Message payload(const std::string& text) { return Message(text.begin(), text.end()); }

// A part whose peers come in a fixed, unsorted order and which remembers
// every send with its flag; the loopback transport sorts its peers and
// ignores the flag, so neither could show those.
class ScriptedTransport final : public NetTransport {
 public:
  struct Sent {
    Message message;
    std::string peer;
    bool reliable = false;
  };

  // The parameter has the field's name: outside the braces-like initializer argument it means the
  // field, inside std::move the parameter.
  explicit ScriptedTransport(std::vector<std::string> peers) : peers(std::move(peers)) {}
  // Returns the list as it is now, so a test can change the field between two calls.
  std::vector<std::string> connectedPeers() const override { return peers; }
  void send(const Message& message, const std::string& peer, bool reliable) override {
    sent.push_back({message, peer, reliable});
  }
  void disconnect(const std::string& peer) override { disconnected.push_back(peer); }
  // The added words let a test tell the part's answer from the id merely handed back.
  std::string source(const std::string& peer) const override { return "from " + peer; }

  std::vector<std::string> peers;
  std::vector<Sent> sent;
  std::vector<std::string> disconnected;
};

// Two loopback parts, "p0" and "p1", each linked to remote transports for
// every inner id a routing case can name, so that a message that is dropped
// was dropped by the routing and not for want of a peer.
struct RoutingRig {
  RoutingRig() {
    for (int index = 0; index < 2; ++index) {
      auto part = std::make_shared<LoopbackTransport>("p" + std::to_string(index));
      // Every inner id exists under both parts, and some contain colons or nothing at all. A
      // message sent through the wrong part or split at the wrong colon can so land in an inbox
      // where it is noticed.
      for (const std::string inner : {"abc", "abc:def", "", "1:abc"}) {
        auto remote = std::make_shared<LoopbackTransport>(inner);
        LoopbackTransport::connect(part, remote);
        remotes[index][inner] = remote;
      }
      parts.push_back(part);
    }
    combined = std::make_unique<CombinedTransport>(std::vector<std::shared_ptr<NetTransport>>{parts[0], parts[1]});
  }
  // Linked loopbacks hold each other until disconnected.
  ~RoutingRig() {
    for (const auto& part : parts) {
      while (!part->peers().empty()) part->disconnect(part->peers().begin()->first);
    }
  }

  std::vector<std::shared_ptr<LoopbackTransport>> parts;
  // One map for each part, keyed by inner id: remotes[1]["abc"] is the peer that "1:abc" has to
  // reach.
  std::map<std::string, std::shared_ptr<LoopbackTransport>> remotes[2];
  std::unique_ptr<CombinedTransport> combined;
};

// The text before the first colon must be a whole decimal number that is a valid part index. One
// sign and leading zeros are allowed, so "+1", "01" and "-0" work, while "-1", "+-1", "1x" and "
// 1" are dropped. Everything after that colon belongs to the inner id, later colons included.
TEST(CombinedTransport, SendsThroughThePartNamedBeforeTheFirstColon) {
  struct Case {
    std::string id;
    std::optional<std::size_t> part;  // none: dropped
    std::string inner;
  };
  // The large numbers would pass if parsing wrapped: 4294967297 is 2^32 + 1 and leaves 1 in 32
  // bits, 18446744073709551617 is 2^64 + 1 and leaves 1 in 64. Length alone is no reason to
  // refuse, as the row with 39 leading zeros shows.
  const std::vector<Case> cases = {
      {"0:abc", 0, "abc"},
      {"1:abc", 1, "abc"},
      {"1:abc:def", 1, "abc:def"},
      {"0:1:abc", 0, "1:abc"},
      {"1:", 1, ""},
      {"+1:abc", 1, "abc"},
      {"-0:abc", 0, "abc"},
      {"+0:abc", 0, "abc"},
      {"01:abc", 1, "abc"},
      {"-00:abc", 0, "abc"},
      {"0000000000000000000000000000000000000001:abc", 1, "abc"},
      {"abc", std::nullopt, ""},
      {"", std::nullopt, ""},
      {":abc", std::nullopt, ""},
      {"x:abc", std::nullopt, ""},
      {"1x:abc", std::nullopt, ""},
      {"2:abc", std::nullopt, ""},
      {"-1:abc", std::nullopt, ""},
      {"+:abc", std::nullopt, ""},
      {"-:abc", std::nullopt, ""},
      {"+-1:abc", std::nullopt, ""},
      {"++1:abc", std::nullopt, ""},
      {" 1:abc", std::nullopt, ""},
      {"1 :abc", std::nullopt, ""},
      {"0x1:abc", std::nullopt, ""},
      {"1e0:abc", std::nullopt, ""},
      {"\xd9\xa1:abc", std::nullopt, ""},  // ARABIC-INDIC DIGIT ONE is no decimal digit here
      // Numbers that wrap round to a valid index in 32 or 64 bits.
      {"4294967297:abc", std::nullopt, ""},
      {"18446744073709551617:abc", std::nullopt, ""},
      {"-18446744073709551616:abc", std::nullopt, ""},
      {"99999999999999999999999999999999999999999999:abc", std::nullopt, ""},
  };
  const Message message = payload("hello");
  for (const auto& c : cases) {
    SCOPED_TRACE("id \"" + c.id + "\"");
    // A new rig for each row, so that counters and inboxes start empty.
    RoutingRig rig;
    // The names bind to the rig's fields in the order of their declaration, so reordering those
    // fields breaks this line.
    auto& [parts, remotes, combined] = rig;
    combined->send(message, c.id, true);
    for (std::size_t index = 0; index < 2; ++index) {
      // An empty optional equals no index, so for a dropped id this is false for both parts and
      // every inbox has to be empty.
      const bool chosen = c.part == index;
      EXPECT_EQ(parts[index]->messagesSent(), chosen ? 1 : 0) << "part " << index;
      for (const auto& [inner, remote] : remotes[index]) {
        if (chosen && inner == c.inner) {
          // Nothing delivers the remote's inbox here, so the message still lies in it and can be
          // inspected.
          ASSERT_EQ(remote->inbox().size(), 1u);
          EXPECT_EQ(remote->inbox()[0].message, message);
          // The remote sees the part's own id as the sender; the index prefix stays on this side
          // of the link.
          EXPECT_EQ(remote->inbox()[0].sender, parts[index]->localID());
        } else {
          EXPECT_TRUE(remote->inbox().empty()) << "part " << index << " peer \"" << inner << "\"";
        }
      }
    }
  }
}

TEST(CombinedTransport, PassesTheMessageAndFlagUnchanged) {
  auto part = std::make_shared<ScriptedTransport>(std::vector<std::string>{});
  CombinedTransport combined({part});
  // Zero bytes and a colon inside the payload would show up any handling of it as text or any
  // search in it for the separator.
  const Message binary = {0, 255, ':', 0};
  combined.send(binary, "0:x", true);
  combined.send(binary, "0:y", false);
  ASSERT_EQ(part->sent.size(), 2u);
  EXPECT_EQ(part->sent[0].message, binary);
  EXPECT_EQ(part->sent[0].peer, "x");
  EXPECT_TRUE(part->sent[0].reliable);
  EXPECT_EQ(part->sent[1].peer, "y");
  EXPECT_FALSE(part->sent[1].reliable);
}

// Disconnecting and the sender of a peer go to the part the id names; a
// sender keeps its part's prefix, so two parts never share one.
TEST(CombinedTransport, DisconnectsAndNamesSendersThroughTheNamedPart) {
  auto zero = std::make_shared<ScriptedTransport>(std::vector<std::string>{});
  auto one = std::make_shared<ScriptedTransport>(std::vector<std::string>{});
  CombinedTransport combined({zero, one});
  // Split at the first colon, this reaches part 1 as "a:b". The two ids after it name no part and
  // must leave both untouched.
  combined.disconnect("1:a:b");
  combined.disconnect("2:a");
  combined.disconnect("nocolon");
  EXPECT_TRUE(zero->disconnected.empty());
  EXPECT_EQ(one->disconnected, std::vector<std::string>{"a:b"});
  EXPECT_EQ(combined.source("0:x"), "0:from x");
  EXPECT_EQ(combined.source("1:x"), "1:from x");
  // A peer of no part has an empty source, and asking for it does not throw.
  EXPECT_EQ(combined.source("7:x"), "");
}

TEST(CombinedTransport, WithoutPartsSendsNothingAndHasNoPeers) {
  // Without parts no index is in range, so even "0" is dropped.
  CombinedTransport combined({});
  combined.send(payload("x"), "0:abc", true);
  EXPECT_TRUE(combined.connectedPeers().empty());
}

// The constructor does the checking, and since the null comes second it has to look past a good
// first part.
TEST(CombinedTransport, RefusesAMissingPart) {
  EXPECT_THROW(CombinedTransport({std::make_shared<ScriptedTransport>(std::vector<std::string>{}), nullptr}),
               std::invalid_argument);
}

// Parts come in index order, and within a part nothing is sorted, so zeta stays before alpha. A
// part without peers still uses up its index: the last one's peers begin with 2, not 1.
TEST(CombinedTransport, ListsPeersPartByPartInEachPartsOwnOrder) {
  auto first = std::make_shared<ScriptedTransport>(std::vector<std::string>{"zeta", "alpha", "a:b"});
  auto empty = std::make_shared<ScriptedTransport>(std::vector<std::string>{});
  auto last = std::make_shared<ScriptedTransport>(std::vector<std::string>{"b", "a"});
  CombinedTransport combined({first, empty, last});
  EXPECT_EQ(combined.connectedPeers(), (std::vector<std::string>{"0:zeta", "0:alpha", "0:a:b", "2:b", "2:a"}));
  // Read at each call, not kept from construction.
  empty->peers = {"late"};
  EXPECT_EQ(combined.connectedPeers(),
            (std::vector<std::string>{"0:zeta", "0:alpha", "0:a:b", "1:late", "2:b", "2:a"}));
}

TEST(CombinedTransport, PutsThePartIndexBeforeEveryReportedPeer) {
  auto p0 = std::make_shared<LoopbackTransport>("p0");
  auto p1 = std::make_shared<LoopbackTransport>("p1");
  auto socket3 = std::make_shared<LoopbackTransport>("socket3");
  LoopbackTransport::connect(p1, socket3);
  CombinedTransport combined({p0, p1});

  // Set only now: the combination reads its callbacks at each event.
  std::vector<std::string> log;
  combined.onReceive = [&](const Message& message, const std::string& peer) {
    log.push_back("receive " + std::string(message.begin(), message.end()) + " from " + peer);
  };
  combined.onPeerJoined = [&](const std::string& peer) { log.push_back("joined " + peer); };
  combined.onPeerLeft = [&](const std::string& peer) { log.push_back("left " + peer); };

  // The link was made before the combination existed, so the join is raised by hand through the
  // hook the combination put on the part.
  p1->onPeerJoined("socket3");
  socket3->send(payload("hi"), "p1", true);
  p1->deliver();
  socket3->disconnect("p1");
  // An inner id with its own colon just gets the index in front, which splitting at the first
  // colon undoes.
  p0->onPeerJoined("a:b");
  EXPECT_EQ(log, (std::vector<std::string>{"joined 1:socket3", "receive hi from 1:socket3", "left 1:socket3",
                                           "joined 0:a:b"}));

  // A replaced callback takes effect at the next event; a cleared one drops it.
  log.clear();
  combined.onPeerJoined = [&](const std::string& peer) { log.push_back("again " + peer); };
  combined.onPeerLeft = nullptr;
  p0->onPeerJoined("x");
  // The combination has to look before it calls, because calling an empty std::function throws.
  p0->onPeerLeft("x");
  EXPECT_EQ(log, (std::vector<std::string>{"again 0:x"}));
}

// The combination takes over the parts' hooks when it is built. It overwrites what was there and
// does not chain to it, so oldCalls stays 0.
TEST(CombinedTransport, ReplacesCallbacksSetOnThePartsBefore) {
  auto part = std::make_shared<ScriptedTransport>(std::vector<std::string>{});
  int oldCalls = 0;
  part->onReceive = [&](const Message&, const std::string&) { ++oldCalls; };
  part->onPeerLeft = [&](const std::string&) { ++oldCalls; };
  part->onPeerJoined = [&](const std::string&) { ++oldCalls; };
  CombinedTransport combined({part});
  std::vector<std::string> seen;
  combined.onPeerJoined = [&](const std::string& peer) { seen.push_back(peer); };

  // The combination has no callback for this event or the next, so both vanish and only the join
  // is seen.
  part->onReceive(payload("x"), "a");
  part->onPeerLeft("a");
  part->onPeerJoined("a");
  EXPECT_EQ(oldCalls, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:a"}));
}

TEST(CombinedTransport, PartsEventsGoNowhereOnceItIsGone) {
  auto part = std::make_shared<LoopbackTransport>("p0");
  auto remote = std::make_shared<LoopbackTransport>("socket3");
  LoopbackTransport::connect(part, remote);
  int calls = 0;
  {
    CombinedTransport combined({part});
    combined.onReceive = [&](const Message&, const std::string&) { ++calls; };
    combined.onPeerLeft = [&](const std::string&) { ++calls; };
    combined.onPeerJoined = [&](const std::string&) { ++calls; };
  }
  // The hook must still be callable after the combination is gone, since an empty one would throw
  // here. It stays on the part and does nothing.
  part->onPeerJoined("socket3");
  remote->send(payload("hi"), "p0", true);
  part->deliver();
  remote->disconnect("p0");
  EXPECT_EQ(calls, 0);
}

TEST(CombinedTransport, OwnerMayDropItFromInsideItsCallback) {
  auto part = std::make_shared<ScriptedTransport>(std::vector<std::string>{});
  auto combined = std::make_unique<CombinedTransport>(std::vector<std::shared_ptr<NetTransport>>{part});
  std::string seen;
  combined->onPeerLeft = [&](const std::string& peer) {
    // This destroys the object that holds the running callback. The next line still uses the
    // capture and the peer string, so whoever forwards the event has to keep both alive until the
    // call returns.
    combined.reset();
    seen = peer;
  };
  part->onPeerLeft("a");
  EXPECT_EQ(seen, "0:a");
  EXPECT_EQ(combined, nullptr);
  // The part still has its hook but the combination is gone, so seen keeps "0:a" and does not
  // become "0:b".
  part->onPeerLeft("b");
  EXPECT_EQ(seen, "0:a");
}

}  // namespace
}  // namespace tolvex::net
