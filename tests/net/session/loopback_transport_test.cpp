/*
 * Exercises an in-process transport: what one side sends waits in the other side's inbox until
 * that other side calls deliver. A test links transports, sends, delivers, and compares the
 * callback lines gathered in one shared log, so the order of events across transports is checked
 * along with their content. Closing comes in two forms: disconnect ends the link on both sides at
 * once, while disconnectAfterSending leaves the far side linked until its next delivery. The sent
 * counters are read from the sender and move at send, not at delivery.
 */
#include "net/session/loopback_transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::net {
namespace {

using Message = NetTransport::Message;

Message bytes(const std::string& text) { return Message(text.begin(), text.end()); }
std::string text(const Message& message) { return std::string(message.begin(), message.end()); }

class Loopback : public ::testing::Test {
 protected:
  // Connected transports hold each other until disconnected; unlinking them
  // here keeps the leak checker of sanitized builds quiet.
  void TearDown() override {
    for (const auto& transport : made) {
      // Only this transport's handler is cleared here. A peer later in the list may still report
      // into log, which is harmless because the fixture's members outlive TearDown. The loop takes
      // the first peer afresh each round, since every disconnect removes the entry it was given.
      transport->onPeerLeft = nullptr;
      while (!transport->peers().empty()) transport->disconnect(transport->peers().begin()->first);
    }
  }

  std::shared_ptr<LoopbackTransport> make(const std::string& id) {
    // The fixture stays an owner, so a test may drop its own pointer without ending the transport.
    // The test about a peer held only by the link bypasses this helper for that reason.
    made.push_back(std::make_shared<LoopbackTransport>(id));
    return made.back();
  }

  // Records every event of `transport` in `log`, named after its localID.
  void record(LoopbackTransport& transport) {
    // Copied into each handler by value, since the handlers run long after this local is gone.
    const std::string name = transport.localID();
    transport.onReceive = [this, name](const Message& message, const std::string& peer) {
      log.push_back(name + " got " + text(message) + " from " + peer);
    };
    transport.onPeerJoined = [this, name](const std::string& peer) { log.push_back(name + " joined by " + peer); };
    transport.onPeerLeft = [this, name](const std::string& peer) { log.push_back(name + " left by " + peer); };
  }

  // Must be declared before host and device: their initializers call make, which pushes into this
  // vector.
  std::vector<std::shared_ptr<LoopbackTransport>> made;
  std::shared_ptr<LoopbackTransport> host = make("host");
  std::shared_ptr<LoopbackTransport> device = make("device");
  std::vector<std::string> log;
};

TEST_F(Loopback, ConnectsBothSidesQuietlyAndListsPeersSorted) {
  record(*host);
  record(*device);
  auto zed = make("zed");
  auto alpha = make("alpha");
  // Connected in the order zed, device, alpha, with host once as the second argument, so the
  // expected list can come neither from connection order nor from argument position.
  LoopbackTransport::connect(host, zed);
  LoopbackTransport::connect(host, device);
  LoopbackTransport::connect(alpha, host);
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"alpha", "device", "zed"}));
  EXPECT_EQ(device->connectedPeers(), (std::vector<std::string>{"host"}));
  EXPECT_EQ(alpha->connectedPeers(), (std::vector<std::string>{"host"}));
  EXPECT_TRUE(log.empty());
}

TEST_F(Loopback, HoldsMessagesUntilTheReceiverDelivers) {
  record(*host);
  record(*device);
  auto other = make("other");
  LoopbackTransport::connect(host, device);
  LoopbackTransport::connect(other, device);

  host->send(bytes("one"), "device", true);
  other->send(bytes("two"), "device", true);
  // The differing last argument does not change the message's place in the queue: it still arrives
  // third.
  host->send(bytes("three"), "device", false);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(device->inbox().size(), 3u);

  host->deliver();  // the sender's deliver moves nothing of the receiver's
  EXPECT_TRUE(log.empty());

  // Messages come out in the order they were sent across all senders, not grouped by sender: host,
  // other, host.
  device->deliver();
  EXPECT_EQ(log, (std::vector<std::string>{"device got one from host", "device got two from other",
                                           "device got three from host"}));
  EXPECT_TRUE(device->inbox().empty());
  log.clear();
  device->deliver();
  EXPECT_TRUE(log.empty());
}

TEST_F(Loopback, MessagesSentDuringDeliveryWaitForTheNextDelivery) {
  LoopbackTransport::connect(host, device);
  std::vector<std::string> got;
  device->onReceive = [&](const Message& message, const std::string&) {
    got.push_back(text(message));
    // Sends into the inbox that is being delivered. If deliver ran until the inbox was empty,
    // "late" would arrive in the same call, and a handler that answers every message this way
    // would never let it return.
    if (text(message) == "first") host->send(bytes("late"), "device", true);
  };
  host->send(bytes("first"), "device", true);
  device->deliver();
  EXPECT_EQ(got, (std::vector<std::string>{"first"}));
  ASSERT_EQ(device->inbox().size(), 1u);
  device->deliver();
  EXPECT_EQ(got, (std::vector<std::string>{"first", "late"}));
}

TEST_F(Loopback, DeliveryWithoutAReceiverDiscardsTheMessages) {
  LoopbackTransport::connect(host, device);
  host->send(bytes("lost"), "device", true);
  device->deliver();
  EXPECT_TRUE(device->inbox().empty());
  // The receiver is attached only after the first delivery, so a silent second one shows that the
  // message was dropped and not kept for a later receiver.
  record(*device);
  device->deliver();
  EXPECT_TRUE(log.empty());
}

TEST_F(Loopback, ReceiverClearedMidDeliveryDiscardsTheRest) {
  LoopbackTransport::connect(host, device);
  std::vector<std::string> got;
  device->onReceive = [&](const Message& message, const std::string&) {
    got.push_back(text(message));
    // Replaces the handler while it is running, so this stays its last statement. "second" is
    // already queued by then and must be dropped, not passed to an empty handler.
    device->onReceive = nullptr;
  };
  host->send(bytes("first"), "device", true);
  host->send(bytes("second"), "device", true);
  device->deliver();
  EXPECT_EQ(got, (std::vector<std::string>{"first"}));
  EXPECT_TRUE(device->inbox().empty());
}

TEST_F(Loopback, CountsOnlyMessagesThatReachAPeer) {
  auto other = make("other");
  LoopbackTransport::connect(host, device);
  LoopbackTransport::connect(host, other);

  // Sending to an unknown peer is quietly ignored: no count moves and no entry appears for it.
  host->send(bytes("nowhere"), "stranger", true);
  EXPECT_EQ(host->bytesSent(), 0);
  EXPECT_EQ(host->messagesSent(), 0);
  EXPECT_TRUE(host->bytesByPeer().empty());

  // Device gets 4 + 3 = 7 bytes and other 2 + 0 = 2, so 9 in total. The empty message adds no
  // bytes but still counts, giving four messages; the one to the stranger counts nowhere.
  host->send(bytes("abcd"), "device", true);
  host->send(bytes("xy"), "other", true);
  host->send(bytes("efg"), "device", true);
  host->send(Message{}, "other", true);
  host->send(bytes("nowhere"), "stranger", true);

  struct Case {
    std::string peer;
    std::int64_t bytes;
  };
  for (const auto& c : {Case{"device", 7}, Case{"other", 2}, Case{"stranger", 0}, Case{"host", 0}}) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(host->bytesSentTo(c.peer), c.bytes);
  }
  EXPECT_EQ(host->bytesSent(), 9);
  EXPECT_EQ(host->messagesSent(), 4);
  EXPECT_EQ(host->bytesByPeer().size(), 2u);  // asking about a peer adds no entry
  EXPECT_EQ(device->bytesSent(), 0);
  EXPECT_EQ(device->messagesSent(), 0);
  EXPECT_EQ(other->inbox().size(), 2u);
}

TEST_F(Loopback, MessageCountMayBeSetAndNeverOverflows) {
  LoopbackTransport::connect(host, device);
  host->setMessagesSent(41);
  host->send(bytes("a"), "device", true);
  EXPECT_EQ(host->messagesSent(), 42);
  // At the largest value the next send leaves the count where it is instead of wrapping to a
  // negative number. The byte count is separate and still grows: one byte from each send makes 2.
  host->setMessagesSent(std::numeric_limits<std::int64_t>::max());
  host->send(bytes("a"), "device", true);
  EXPECT_EQ(host->messagesSent(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(host->bytesSent(), 2);
}

TEST_F(Loopback, DisconnectTellsTheOtherSideFirst) {
  record(*host);
  record(*device);
  auto other = make("other");
  LoopbackTransport::connect(host, device);
  LoopbackTransport::connect(host, other);

  // Both handlers run inside this call, the far side's first, with no deliver needed.
  host->disconnect("device");
  EXPECT_EQ(log, (std::vector<std::string>{"device left by host", "host left by device"}));
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(device->connectedPeers().empty());

  // Neither side reaches the other any more, and nothing more is reported.
  log.clear();
  host->send(bytes("x"), "device", true);
  device->send(bytes("x"), "host", true);
  host->disconnect("device");
  device->disconnect("host");
  host->disconnect("stranger");
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(device->inbox().empty());
  EXPECT_TRUE(host->inbox().empty());
  EXPECT_EQ(host->messagesSent(), 0);
}

// A refusal and then the close: this side lets go at once, the other hears
// the messages sent before it and only then that this side left.
TEST_F(Loopback, DisconnectAfterSendingReachesTheOtherSideAfterWhatWasSent) {
  record(*host);
  record(*device);
  LoopbackTransport::connect(host, device);
  // Still waiting in host's inbox when host lets go. The log afterwards holds only the leaving, so
  // closing does not deliver what this side has queued.
  device->send(bytes("early"), "host", true);
  host->send(bytes("refused"), "device", true);
  host->disconnectAfterSending("device");
  EXPECT_EQ(log, (std::vector<std::string>{"host left by device"}));
  EXPECT_TRUE(host->connectedPeers().empty());
  // The link is one-sided for now: device lists host until its own deliver has handed over
  // "refused".
  EXPECT_EQ(device->connectedPeers(), (std::vector<std::string>{"host"}));

  device->deliver();
  EXPECT_EQ(log, (std::vector<std::string>{"host left by device", "device got refused from host", "device left by host"}));
  EXPECT_TRUE(device->connectedPeers().empty());
  // Nothing is reported twice, and a later message cannot come back.
  log.clear();
  device->send(bytes("late"), "host", true);
  device->deliver();
  host->disconnectAfterSending("device");
  EXPECT_TRUE(log.empty());
}

TEST_F(Loopback, DisconnectReachesAPeerHeldOnlyByTheLink) {
  record(*host);
  // Created without make, so that after the reset below the link to host is the only owner left.
  auto guest = std::make_shared<LoopbackTransport>("guest");
  LoopbackTransport::connect(host, guest);
  record(*guest);
  const std::weak_ptr<LoopbackTransport> watched = guest;
  guest.reset();
  ASSERT_FALSE(watched.expired());
  // Drops the last owner of guest, yet guest must live long enough for its own handler to run. It
  // is gone once the call returns.
  host->disconnect("guest");
  EXPECT_EQ(log, (std::vector<std::string>{"guest left by host", "host left by guest"}));
  EXPECT_TRUE(watched.expired());
}

TEST_F(Loopback, DisconnectMayBeGivenThePeersOwnKey) {
  record(*host);
  LoopbackTransport::connect(host, device);
  // The argument comes from the very entry that disconnect removes. The peer's name is still
  // needed for the handler afterwards, so it has to survive the removal.
  host->disconnect(host->peers().begin()->first);
  EXPECT_EQ(log, (std::vector<std::string>{"host left by device"}));
}

}  // namespace
}  // namespace tolvex::net
