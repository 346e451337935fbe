/*
 * Drives a relay transport against a relay run by the test itself, and checks what each end
 * reports and which bytes cross between them. The fixture holds the fake relay and the host's
 * event log; a test starts a host, adds players either as real links or as bare "joined" texts
 * written by the relay side, then waits in runUntil for the outcome. Order is the main tool:
 * messages on one link arrive in the order sent, so a later message that is heard shows an earlier
 * one was dealt with. Where something must not happen, runFor lets time pass before the check. The
 * plain tests at the end cover the info request, the shown form of a code and the relay address
 * settings without the fixture.
 */
#include "net/transport/relay_transport.h"

#include <gtest/gtest.h>

#include <QUrlQuery>
#include <QWebSocket>
#include <QtGlobal>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/session/host_session.h"
#include "net/transport/event_loop.h"
#include "net/transport/limits.h"
#include "net/transport/relay_config.h"
#include "net/transport/test_relay.h"

namespace tolvex::net {
namespace {

using testing::runFor;
using testing::runUntil;
using testing::TestRelay;
using Bytes = NetTransport::Message;

// The i / 997 term keeps the pattern from repeating every 256 bytes, so pieces joined in the wrong
// order cannot compare equal. With seed 0, byte 0 is 0 while byte 60000, the first of a second
// piece, is 60000 * 13 + 60 = 780060, which is 28 after the cast to a byte. Different seeds keep
// messages in one test apart.
Bytes seededPattern(std::size_t size, std::uint8_t seed = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 997);
  return bytes;
}

// Passes the size explicitly, since framed bytes contain zeros that would otherwise end the string
// early.
QByteArray qbytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// What one transport reported, in order, as short lines.
struct RelayEvents {
  // Connection events go here and payloads into `received`, so the order between an event and a
  // message is not recorded.
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, Bytes>> received;

  // The callbacks hold `this`, so the object must stay at its address and outlast the transport's
  // reports. Call it before the event loop next runs, or early events go unrecorded.
  void watch(RelayTransport& transport) {
    transport.onPeerJoined = [this](const std::string& p) { lines.push_back("joined " + p); };
    transport.onPeerLeft = [this](const std::string& p) { lines.push_back("left " + p); };
    transport.onReceive = [this](const Bytes& m, const std::string& p) { received.emplace_back(p, m); };
    transport.onReady = [this](const std::string& c, const std::string& s) { lines.push_back("ready " + c + " " + s); };
    transport.onLost = [this] { lines.push_back("lost"); };
    transport.onReplaced = [this] { lines.push_back("replaced"); };
  }
  // Looks through the whole log for an exact line and consumes nothing. A line left from an
  // earlier step satisfies a later wait at once, which is why tests clear `lines` before waiting
  // for the same event again.
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

class RelayTransportTest : public ::testing::Test {
 protected:
  // Returns once the host has a code, which does not promise that a secret came with it. The first
  // wait accepts a mere link because ReadyWithoutSecretKeepsOnlyTheCode never gets a secret; tests
  // that need the secret or the ready line wait for it themselves.
  std::shared_ptr<RelayTransport> startHost(std::optional<std::string> code = std::nullopt,
                                            std::optional<std::string> secret = std::nullopt) {
    auto host = RelayTransport::host(relay.url(), std::move(code), std::move(secret));
    // Short, so that a test sees a reopened link quickly. The waits of 300 in tests that expect no
    // new link are twice this delay.
    host->setReopenDelay(150);
    hostEvents.watch(*host);
    EXPECT_TRUE(runUntil([&] { return host->secret().has_value() || !relay.hostLinks.empty(); }));
    EXPECT_TRUE(runUntil([&] { return host->code().has_value(); }));
    return host;
  }

  // Needs a host that already has its code, as the optional is dereferenced unchecked. It waits
  // for both ends, because the player and the host learn of the join from separate messages. The
  // host's side is recognised by a growing peer count, so no other peer may leave meanwhile.
  std::shared_ptr<RelayTransport> joinPlayer(const std::shared_ptr<RelayTransport>& host, RelayEvents& events) {
    auto player = RelayTransport::join(relay.url(), *host->code());
    events.watch(*player);
    const std::size_t before = host->connectedPeers().size();
    EXPECT_TRUE(runUntil([&] { return events.has("joined host") && host->connectedPeers().size() > before; }));
    return player;
  }

  // The log lives in the fixture so that it outlasts the transports, which test bodies hold as
  // locals while their callbacks point into it.
  TestRelay relay;
  RelayEvents hostEvents;
};

// The query must survive characters that have a meaning in it: in the secret "s e&c" the space
// becomes %20 and the ampersand %26, otherwise the secret would be cut off at the ampersand.
TEST_F(RelayTransportTest, LinksWithTheRolesPathAndQuery) {
  struct Case {
    const char* name;
    std::optional<std::string> code;
    std::optional<std::string> secret;
    QString expected;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, QStringLiteral("/host")},
      {"code only", "ABC123", std::nullopt, QStringLiteral("/host?code=ABC123")},
      {"both, code first", "ABC123", "s e&c", QStringLiteral("/host?code=ABC123&secret=s%20e%26c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes index 0 below the link of this case and not of the one before.
    relay.hostLinks.clear();
    auto host = RelayTransport::host(relay.url(), c.code, c.secret);
    ASSERT_TRUE(runUntil([&] { return !relay.hostLinks.empty(); }));
    // Without scheme and authority only path and query remain, so the relay's changing port does
    // not matter.
    EXPECT_EQ(relay.hostLinks[0].toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority), c.expected);
    host->close();
  }
}

// The rows share one link and build on each other, so their order matters. The first row joins
// "a", which makes the identical second row a duplicate without an event, and lets the later
// "left" for "a" be reported. A single value that is not a string, such as the 7 or the extra 1,
// discards the whole message.
TEST_F(RelayTransportTest, ReadsTextMessagesOnlyWhenAllValuesAreStrings) {
  auto host = startHost();
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("ready KQX100 secret-KQX100"); }));
  hostEvents.lines.clear();
  struct Case {
    std::string text;
    std::vector<std::string> events;
  };
  // An id's length travels in one byte in front of a binary message, so 255 is the longest that
  // fits. One more character makes 256, and that row expects no event.
  const std::string longest(255, 'i');
  const Case cases[] = {
      {R"({"type":"joined","peer":"a"})", {"joined a"}},
      {R"({"type":"joined","peer":"a"})", {}},
      {R"({"type":"joined","peer":7})", {}},
      {R"({"type":"joined","peer":"b","extra":1})", {}},
      {R"({"type":"joined"})", {}},
      {R"({"peer":"b"})", {}},
      {R"(["joined","b"])", {}},
      {R"(not json)", {}},
      {R"({"type":"hello","peer":"b"})", {}},
      {R"({"type":"left","peer":"zz"})", {}},
      {R"({"type":"joined","peer":")" + longest + "i\"}", {}},
      {R"({"type":"joined","peer":")" + longest + "\"}", {"joined " + longest}},
      {R"({"type":"left","peer":"a"})", {"left a"}},
      {R"({"type":"ready","code":"NEW111","secret":"s2"})", {"ready NEW111 s2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    relay.host()->sendTextMessage(QString::fromStdString(c.text));
    // Most rows expect silence, which cannot be waited for. The marker follows on the same link,
    // so once it has joined, the row's text has been handled.
    relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"marker"})"));
    ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined marker"); }));
    // Takes off the marker's own line, the last one in the log, and leaves just what the row
    // caused.
    hostEvents.lines.pop_back();
    EXPECT_EQ(hostEvents.lines, c.events);
    hostEvents.lines.clear();
    // The marker has to leave again, or its next join would be a duplicate and the following row
    // would wait in vain.
    relay.host()->sendTextMessage(QStringLiteral(R"({"type":"left","peer":"marker"})"));
    ASSERT_TRUE(runUntil([&] { return hostEvents.has("left marker"); }));
    hostEvents.lines.clear();
  }
  // The last row's ready message replaces the code the host got when it linked.
  EXPECT_EQ(host->code(), "NEW111");
  host->close();
}

// Pieces carry at most 60000 bytes behind a header of 9. The 60001 bytes going up therefore make
// two relay messages, of 60009 and 10 bytes.
TEST_F(RelayTransportTest, LargeMessagesCrossAsPiecesBothWays) {
  auto host = startHost();
  // A host takes only devices' messages unless told otherwise; the pieces
  // are the same in both directions.
  host->setMaxMessageBytes(maxReassembledBytes);
  RelayEvents playerEvents;
  auto player = joinPlayer(host, playerEvents);
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"p1"}));

  const Bytes up = seededPattern(60001, 1);
  player->send(up, "host", true);
  ASSERT_TRUE(runUntil([&] { return !hostEvents.received.empty(); }));
  EXPECT_EQ(hostEvents.received[0], std::make_pair(std::string("p1"), up));
  ASSERT_EQ(relay.playerBinaries.size(), 2u);
  EXPECT_EQ(relay.playerBinaries[0].size(), 9 + 60000);
  EXPECT_EQ(relay.playerBinaries[1].size(), 9 + 1);

  // Two full pieces and a rest to a two-byte id: three relay messages with
  // the envelope in front of each piece.
  relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"p9"})"));
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined p9"); }));
  const Bytes down = seededPattern(130000, 2);
  // The message for p9 goes first, so its three pieces are the first three binaries the relay
  // records and the three for p1 follow. An id that is not connected adds none, which leaves six.
  // p9 exists only as an announced id, so its pieces are read from the relay's record.
  host->send(down, "p9", true);
  host->send(down, "p1", true);
  host->send(down, "nobody", true);
  ASSERT_TRUE(runUntil([&] { return playerEvents.received.size() == 1; }));
  EXPECT_EQ(playerEvents.received[0], std::make_pair(std::string("host"), down));
  ASSERT_EQ(relay.hostBinaries.size(), 6u);
  const std::size_t shares[] = {60000, 60000, 10000};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QByteArray& sent = relay.hostBinaries[i];
    // The envelope is one length byte and then the id, here 2 and "p9". The framed piece starts at
    // offset 3, so the messages have 60012, 60012 and 10012 bytes.
    EXPECT_EQ(sent.left(3), QByteArray("\x02p9"));
    EXPECT_EQ(static_cast<std::size_t>(sent.size()), 3 + 9 + shares[i]);
    // The first framed byte tells a piece, 1, from a message sent whole, 0.
    EXPECT_EQ(sent.at(3), 1);
  }
  host->close();
  player->close();
}

// The 150000 bytes from "aa" make three pieces and the 70000 from "b" make two. They are sent in
// turns, so the host has to collect pieces per peer. "zz" never joined, and its copies of b's
// pieces must neither be reported nor disturb what "b" has sent so far.
TEST_F(RelayTransportTest, PiecesFromTwoPeersInterleaveAndStrangersAreDropped) {
  auto host = startHost();
  relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"aa"})"));
  relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"b"})"));
  ASSERT_TRUE(runUntil([&] { return host->connectedPeers().size() == 2; }));
  host->setMaxMessageBytes(maxReassembledBytes);

  // Each sender has its own framer, as real players would, so nothing in the numbering of the
  // pieces keeps the two senders apart.
  MessageFramer framerA;
  MessageFramer framerB;
  const Bytes fromA = seededPattern(150000, 3);
  const Bytes fromB = seededPattern(70000, 4);
  const auto piecesA = framerA.frame(fromA);
  const auto piecesB = framerB.frame(fromB);
  const auto envelope = [](const std::string& peer, const Bytes& framed) {
    return static_cast<char>(peer.size()) + QByteArray::fromStdString(peer) + qbytes(framed);
  };
  QWebSocket* relaySide = relay.host();
  relaySide->sendBinaryMessage(envelope("aa", piecesA[0]));
  relaySide->sendBinaryMessage(envelope("b", piecesB[0]));
  relaySide->sendBinaryMessage(envelope("zz", piecesB[0]));
  relaySide->sendBinaryMessage(envelope("aa", piecesA[1]));
  relaySide->sendBinaryMessage(envelope("zz", piecesB[1]));
  // An id and no framed message, and an envelope longer than the message.
  relaySide->sendBinaryMessage(
      QByteArray("\x01"
                 "b",
                 2));
  // The length byte claims nine bytes of id where one follows. The literal is split because "b" is
  // a hex digit and would otherwise be read as part of the escape.
  relaySide->sendBinaryMessage(
      QByteArray("\x09"
                 "b",
                 2));
  // Completes b's message before aa's last piece is sent, hence the expected order b, aa, b
  // although "aa" began first.
  relaySide->sendBinaryMessage(envelope("b", piecesB[1]));
  relaySide->sendBinaryMessage(envelope("aa", piecesA[2]));
  // A leading 0 marks a message that needs no joining, so "k" is reported at once.
  relaySide->sendBinaryMessage(envelope("b", {0, 'k'}));
  ASSERT_TRUE(runUntil([&] { return hostEvents.received.size() == 3; }));
  // Gives a wrongly accepted message time to show up before the count is checked again.
  runFor(50);
  ASSERT_EQ(hostEvents.received.size(), 3u);
  EXPECT_EQ(hostEvents.received[0], std::make_pair(std::string("b"), fromB));
  EXPECT_EQ(hostEvents.received[1], std::make_pair(std::string("aa"), fromA));
  EXPECT_EQ(hostEvents.received[2], std::make_pair(std::string("b"), Bytes{'k'}));
  host->close();
}

// A host reads devices' messages only: a player sending more is not heard,
// and a player dropped for misbehaving is gone while the link and the other
// players stay.
TEST_F(RelayTransportTest, AHostTakesDevicesMessagesAndDropsOnePlayerAlone) {
  auto host = startHost();
  RelayEvents oneEvents;
  RelayEvents twoEvents;
  auto one = joinPlayer(host, oneEvents);
  auto two = joinPlayer(host, twoEvents);
  ASSERT_EQ(host->connectedPeers(), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(host->source("p1"), "p1");

  // Both go over the same link, the one a byte too long first. When the one of exactly the limit
  // has arrived, the longer one has already been passed over.
  one->send(seededPattern(maxRelayedDeviceMessageBytes + 1), "host", true);
  one->send(seededPattern(maxRelayedDeviceMessageBytes), "host", true);
  ASSERT_TRUE(runUntil([&] { return !hostEvents.received.empty(); }));
  runFor(50);
  ASSERT_EQ(hostEvents.received.size(), 1u);
  EXPECT_EQ(hostEvents.received[0].second.size(), maxRelayedDeviceMessageBytes);

  host->disconnect("p1");
  // Checked without running the event loop in between: disconnect reports the player as left
  // before it returns.
  EXPECT_TRUE(hostEvents.has("left p1"));
  EXPECT_EQ(host->connectedPeers(), std::vector<std::string>{"p2"});
  EXPECT_EQ(host->source("p1"), "");
  // The dropped player's own end can still send. Its 10 bytes must not be reported, while the 20
  // from p2 are; the two use separate links, so the extra wait below covers a late arrival.
  one->send(seededPattern(10), "host", true);
  two->send(seededPattern(20), "host", true);
  ASSERT_TRUE(runUntil([&] { return hostEvents.received.size() == 2; }));
  runFor(50);
  ASSERT_EQ(hostEvents.received.size(), 2u);
  EXPECT_EQ(hostEvents.received[1], std::make_pair(std::string("p2"), seededPattern(20)));
  EXPECT_TRUE(host->isLinked());
  EXPECT_FALSE(hostEvents.has("lost"));
  host->close();
  one->close();
  two->close();
}

// A secret belongs to the code it came with. When the relay answers with a new code and no secret,
// the old secret is forgotten, no ready event is reported, and the next link presents the new code
// alone.
TEST_F(RelayTransportTest, ReadyWithoutSecretKeepsOnlyTheCode) {
  relay.sendSecret = false;
  auto host = startHost("OLD000", "old-secret");
  // There is no ready event to wait for here, so the test lets some time pass instead.
  runFor(50);
  EXPECT_EQ(host->code(), "KQX100");
  EXPECT_EQ(host->secret(), std::nullopt);
  EXPECT_FALSE(hostEvents.has("ready KQX100 old-secret"));
  EXPECT_TRUE(std::none_of(hostEvents.lines.begin(), hostEvents.lines.end(),
                           [](const std::string& l) { return l.starts_with("ready"); }));
  relay.dropHost();
  ASSERT_TRUE(runUntil([&] { return relay.hostLinks.size() == 2; }));
  EXPECT_EQ(relay.hostLinks[1].query(QUrl::FullyEncoded), QStringLiteral("code=KQX100"));
  host->close();
}

// Covers a whole loss: what is reported and in which order, how long the host waits, what it
// presents on the new link, and that the secret stays out of the log throughout.
TEST_F(RelayTransportTest, ALostLinkReportsEveryPeerLeftAndReopensWithTheOffer) {
  std::vector<QString> logLines;
  // Qt takes a plain function pointer as handler, so the lambda can capture nothing and reaches
  // the vector through this static pointer.
  static std::vector<QString>* captured = nullptr;
  captured = &logLines;
  const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (captured != nullptr) captured->push_back(text);
  });

  auto host = RelayTransport::host(relay.url(), std::nullopt, std::nullopt);
  host->setReopenDelay(200);
  hostEvents.watch(*host);
  // Offered before the link is up, so the host must keep the offer and send it once linked. The
  // same stored offer is what goes out again after the reopening.
  host->offerDirect(7777);
  ASSERT_TRUE(runUntil([&] { return host->secret().has_value(); }));
  ASSERT_TRUE(runUntil([&] { return relay.hostTexts.size() == 1; }));
  EXPECT_EQ(relay.hostTexts[0], QStringLiteral(R"({"type":"direct","port":7777})"));
  RelayEvents first;
  RelayEvents second;
  auto playerOne = joinPlayer(host, first);
  auto playerTwo = joinPlayer(host, second);
  relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"p10"})"));
  ASSERT_TRUE(runUntil([&] { return host->connectedPeers().size() == 3; }));
  hostEvents.lines.clear();

  relay.dropHost();
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("lost"); }));
  // Peers leave in string order, in which "p10" comes before "p2", and "lost" follows when the
  // peer list has been emptied.
  EXPECT_EQ(hostEvents.lines, (std::vector<std::string>{"left p1", "left p10", "left p2", "lost"}));
  EXPECT_TRUE(host->connectedPeers().empty());
  EXPECT_FALSE(host->isLinked());
  // Half of the reopen delay of 200 set above: a second link at this point would mean the host did
  // not wait.
  runFor(100);
  EXPECT_EQ(relay.hostLinks.size(), 1u);

  ASSERT_TRUE(runUntil([&] { return relay.hostLinks.size() == 2 && relay.hostTexts.size() == 2; }));
  EXPECT_EQ(relay.hostLinks[1].query(QUrl::FullyEncoded), QStringLiteral("code=KQX100&secret=secret-KQX100"));
  EXPECT_EQ(relay.hostTexts[1], relay.hostTexts[0]);
  // The log was cleared before the drop, so this line can only come from the second link.
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("ready KQX100 secret-KQX100"); }));

  // A withdrawn offer goes out once and is not repeated on the next link.
  host->offerDirect(0);
  ASSERT_TRUE(runUntil([&] { return relay.hostTexts.size() == 3; }));
  EXPECT_EQ(relay.hostTexts[2], QStringLiteral(R"({"type":"direct","port":0})"));
  relay.dropHost();
  ASSERT_TRUE(runUntil([&] { return relay.hostLinks.size() == 3; }));
  runFor(100);
  EXPECT_EQ(relay.hostTexts.size(), 3u);

  host->close();
  playerOne->close();
  playerTwo->close();
  runFor(50);
  // The earlier handler goes back before the captured lines are read, so nothing is added to them
  // during the loop.
  qInstallMessageHandler(previous);
  captured = nullptr;
  // Without this an empty log would pass the loop below and prove nothing.
  EXPECT_FALSE(logLines.empty());
  for (const auto& line : logLines) EXPECT_FALSE(line.contains(QStringLiteral("secret-KQX100"))) << line.toStdString();
}

// Only the takeover code or reason means another host has the join code;
// every other close is a loss, and the link comes back with the same code.
// Qt itself cannot read the codes from 1012 to 2999.
TEST_F(RelayTransportTest, OnlyATakeoverStopsReconnecting) {
  struct Case {
    const char* name;
    int closeCode;  // 0: another host presents the code and secret
    QString reason;
    bool takeover;
  };
  const Case cases[] = {
      {"service restart code", 1012, QString(), true},
      {"takeover reason", 1000, QStringLiteral("Host reconnected elsewhere"), true},
      {"takeover reason with a code Qt cannot read", 1013, QStringLiteral("Host reconnected"), true},
      {"another host with the code", 0, QString(), true},
      {"try again later", 1013, QString(), false},
      {"bad gateway", 1014, QStringLiteral("upstream gone"), false},
      {"last registered code", 2999, QString(), false},
      {"the relay's own code", 4000, QStringLiteral("maintenance"), false},
      {"normal close", 1000, QString(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigns in place, so the address that watch hands to callbacks stays the same from case to
    // case.
    hostEvents = {};
    relay.hostLinks.clear();
    auto host = startHost();
    ASSERT_TRUE(runUntil([&] { return host->secret().has_value(); }));
    // Copied before the link is closed, to compare with what the host presents and reports
    // afterwards.
    const std::string code = *host->code();
    const std::string secret = *host->secret();
    relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"p1"})"));
    ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined p1"); }));
    std::shared_ptr<RelayTransport> other;
    if (c.closeCode == 0) {
      // Presents the same code and secret over a second link, so the relay itself closes the first
      // one.
      other = RelayTransport::host(relay.url(), host->code(), host->secret());
    } else {
      relay.closeHost(static_cast<QWebSocketProtocol::CloseCode>(c.closeCode), c.reason);
    }
    if (c.takeover) {
      ASSERT_TRUE(runUntil([&] { return hostEvents.has("replaced"); }));
      // Twice the reopen delay, so a host that still tried to reconnect would have linked again by
      // now.
      runFor(300);
      EXPECT_EQ(hostEvents.lines.back(), "replaced");
      EXPECT_FALSE(hostEvents.has("lost"));
      EXPECT_TRUE(host->isClosed());
      // In the case with another host, that host's own link is the second one; otherwise the first
      // must remain alone.
      EXPECT_EQ(relay.hostLinks.size(), other ? 2u : 1u);
    } else {
      ASSERT_TRUE(runUntil([&] { return hostEvents.has("lost"); }));
      ASSERT_TRUE(runUntil([&] { return relay.hostLinks.size() == 2 && host->isLinked(); }));
      ASSERT_TRUE(runUntil([&] {
        // The log is kept across the loss here, so the ready line must be there twice: once from
        // the first link and once, with the same code and secret, from the reopened one.
        return std::count(hostEvents.lines.begin(), hostEvents.lines.end(), "ready " + code + " " + secret) == 2;
      }));
      EXPECT_FALSE(hostEvents.has("replaced"));
      EXPECT_FALSE(host->isClosed());
      const QUrlQuery presented(relay.hostLinks[1]);
      EXPECT_EQ(presented.queryItemValue(QStringLiteral("code")).toStdString(), code);
    }
    // Holds for both outcomes: the players of a link are reported as left whether it was lost or
    // taken over.
    EXPECT_TRUE(hostEvents.has("left p1"));
    host->close();
    if (other) other->close();
    runFor(50);
  }
}

// Closing on purpose is neither a loss nor a takeover. The log holds the player's leaving and
// nothing else, the close code is 1001, the WebSocket code for going away, and no new link
// follows.
TEST_F(RelayTransportTest, CloseReportsEveryPlayerOnceAndSaysGoingAway) {
  auto host = startHost();
  RelayEvents playerEvents;
  auto player = joinPlayer(host, playerEvents);
  hostEvents.lines.clear();
  host->close();
  ASSERT_TRUE(runUntil([&] { return !relay.hostCloseCodes.empty(); }));
  runFor(300);
  EXPECT_EQ(hostEvents.lines, (std::vector<std::string>{"left p1"}));
  EXPECT_EQ(relay.hostCloseCodes[0], 1001);
  EXPECT_EQ(relay.hostLinks.size(), 1u);
  player->close();
}

// The relay answers an unknown code with HTTP status 404. The player then reports "left host" once
// without ever having reported a join, keeps the status for the caller, and does not try again as
// a host would.
TEST_F(RelayTransportTest, ARefusedPlayerKeepsTheStatusAndNeverRelinks) {
  auto player = RelayTransport::join(relay.url(), "NOSUCH");
  RelayEvents events;
  events.watch(*player);
  ASSERT_TRUE(runUntil([&] { return events.has("left host"); }));
  runFor(300);
  EXPECT_EQ(player->refusedStatus(), 404);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"left host"}));
  EXPECT_FALSE(player->isLinked());
}

// A relay message over a mebibyte costs the player it names, at whichever
// frame it passes the limit; the link and every other player stay.
TEST_F(RelayTransportTest, OverAMebibyteFromOnePlayerDropsThatPlayerAlone) {
  auto host = startHost();
  host->setMaxMessageBytes(maxReassembledBytes);
  const auto envelope = [](const std::string& peer, const QByteArray& framed) {
    return static_cast<char>(peer.size()) + QByteArray::fromStdString(peer) + framed;
  };
  relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"keep"})"));
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined keep"); }));
  // The largest a relay may send: one piece filling a mebibyte with a
  // two-byte id.
  MessageFramer framer;
  framer.setNextID(41);
  // The framer cuts this long input at 60000 bytes, so the front piece is only a start. Resizing
  // stretches it with zeros to the limit less 3, the room for the length byte and the two-byte id.
  // Setting the last two header bytes to 0 and 1 makes it the only piece of its message; otherwise
  // the host would wait for more.
  Bytes largest = framer.frame(seededPattern(maxRelayMessageBytes + 1 - 3 - MessageFramer::pieceHeaderBytes)).front();
  largest.resize(maxRelayMessageBytes - 3);
  largest[7] = 0;
  largest[8] = 1;
  struct Case {
    const char* peer;
    qint64 frameBytes;
  };
  // The frame size decides when the limit is passed. With one byte over a mebibyte, the first case
  // sends a single frame, the second passes the limit in its third frame, which holds one byte,
  // and the third only in its 1049th frame.
  const Case cases[] = {{"a1", 4 * 1024 * 1024}, {"a2", 512 * 1024}, {"a3", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameBytes);
    relay.host()->setOutgoingFrameSize(static_cast<quint64>(c.frameBytes));
    relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"%1"})").arg(QLatin1String(c.peer)));
    ASSERT_TRUE(runUntil([&] { return hostEvents.has(std::string("joined ") + c.peer); }));
    hostEvents.received.clear();
    // Exactly at the limit with its envelope, so it has to be accepted. The same bytes plus one
    // are sent next.
    relay.host()->sendBinaryMessage(envelope(c.peer, qbytes(largest)));
    ASSERT_TRUE(runUntil([&] { return hostEvents.received.size() == 1; }));
    EXPECT_EQ(hostEvents.received[0].first, c.peer);

    relay.host()->sendBinaryMessage(envelope(c.peer, qbytes(largest) + 'x'));
    // From the player just dropped, so it must not be heard. The message from "keep" follows on
    // the same link and shows that the link outlived the oversized one.
    relay.host()->sendBinaryMessage(envelope(c.peer, QByteArray("\0a", 2)));
    relay.host()->sendBinaryMessage(envelope("keep", QByteArray("\0k", 2)));
    ASSERT_TRUE(runUntil([&] { return hostEvents.received.size() == 2; }));
    runFor(50);
    EXPECT_TRUE(hostEvents.has(std::string("left ") + c.peer));
    ASSERT_EQ(hostEvents.received.size(), 2u);
    EXPECT_EQ(hostEvents.received[1], std::make_pair(std::string("keep"), Bytes{'k'}));
    EXPECT_EQ(host->connectedPeers(), std::vector<std::string>{"keep"});
  }
  EXPECT_TRUE(host->isLinked());
  EXPECT_FALSE(hostEvents.has("lost"));
  EXPECT_EQ(relay.hostLinks.size(), 1u);
  host->close();
}

// The same through the relay: one player's link sends a message of one and
// a half mebibytes, which costs that player while another keeps playing.
TEST_F(RelayTransportTest, AnOversizedMessageThroughTheRelayCostsOnlyItsPlayer) {
  auto host = startHost();
  RelayEvents honestEvents;
  auto honest = joinPlayer(host, honestEvents);
  // A bare socket instead of a transport, because a transport would cut the message into pieces
  // well below the limit.
  QWebSocket attacker;
  QUrl url = relay.url();
  url.setPath(QStringLiteral("/join"));
  url.setQuery(QStringLiteral("code=") + QString::fromStdString(*host->code()));
  attacker.open(url);
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined p2"); }));
  // 1572864 bytes in one message. The relay passes it on under the name p2, so the host can tell
  // whom it costs.
  attacker.sendBinaryMessage(QByteArray(1536 * 1024, '\0'));
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("left p2"); }));
  honest->send(seededPattern(30), "host", true);
  ASSERT_TRUE(runUntil([&] { return !hostEvents.received.empty(); }));
  EXPECT_EQ(hostEvents.received[0], std::make_pair(std::string("p1"), seededPattern(30)));
  EXPECT_EQ(host->connectedPeers(), std::vector<std::string>{"p1"});
  EXPECT_FALSE(hostEvents.has("lost"));
  EXPECT_FALSE(honestEvents.has("left host"));
  attacker.abort();
  host->close();
  honest->close();
}

// Past what Qt is let gather of one message, the bytes could not be kept
// from memory but by closing the link.
TEST_F(RelayTransportTest, PastWhatTheLinkTakesTheRelayIsALoss) {
  auto host = startHost();
  relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"p1"})"));
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined p1"); }));
  QByteArray tooLong(static_cast<qsizetype>(maxRelayLinkMessageBytes + 1), '\0');
  // A proper envelope naming p1, so the host could know the sender. Past the link's own limit that
  // does not help: the whole link is lost and then opened anew.
  tooLong[0] = 2;
  tooLong[1] = 'p';
  tooLong[2] = '1';
  relay.host()->sendBinaryMessage(tooLong);
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("lost"); }));
  EXPECT_TRUE(hostEvents.has("left p1"));
  EXPECT_TRUE(hostEvents.received.empty());
  ASSERT_TRUE(runUntil([&] { return relay.hostLinks.size() == 2; }));
  host->close();
}

// A player announced but silent holds a place in the table for nothing: it
// is forgotten once the first-message time has passed, and what it sends
// afterwards is not heard.
TEST_F(RelayTransportTest, APlayerThatNeverSpeaksIsForgottenAfterTheFirstMessageTime) {
  auto host = startHost();
  RelayEvents talkerEvents;
  RelayEvents silentEvents;
  auto talker = joinPlayer(host, talkerEvents);
  talker->send(seededPattern(10), "host", true);
  ASSERT_TRUE(runUntil([&] { return hostEvents.received.size() == 1; }));
  // Lowered only after the talker has been heard, so that p1 no longer counts as silent and only
  // the next player falls under the short time.
  host->limits.firstMessageWithin = std::chrono::milliseconds(200);
  auto silent = joinPlayer(host, silentEvents);
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("left p2"); }));
  EXPECT_EQ(host->connectedPeers(), std::vector<std::string>{"p1"});

  // The forgotten player's link to the relay may still carry messages. The host no longer knows
  // the id, so these 5 bytes are dropped.
  silent->send(seededPattern(5), "host", true);
  talker->send(seededPattern(20), "host", true);
  ASSERT_TRUE(runUntil([&] { return hostEvents.received.size() == 2; }));
  runFor(50);
  ASSERT_EQ(hostEvents.received.size(), 2u);
  EXPECT_EQ(hostEvents.received[1], std::make_pair(std::string("p1"), seededPattern(20)));
  EXPECT_TRUE(host->isLinked());
  EXPECT_FALSE(hostEvents.has("lost"));
  host->close();
  talker->close();
  silent->close();
}

// Once half the table has said nothing, silent players have only the pressed
// time; a full table makes the oldest silent player give way to a new one.
// A player that has spoken stays throughout.
TEST_F(RelayTransportTest, SilentPlayersPastHalfTheTableGoWithinThePressedTime) {
  auto host = startHost();
  host->limits.peers = 6;
  host->limits.pressedSilentPeers = 3;
  host->limits.pressedFirstMessageWithin = std::chrono::milliseconds(200);
  // Waiting for the last name is enough, since the texts arrive in order on one link and the
  // earlier ones have been handled by then.
  const auto announce = [&](const std::vector<std::string>& peers) {
    for (const auto& peer : peers) {
      relay.host()->sendTextMessage(
          QStringLiteral(R"({"type":"joined","peer":"%1"})").arg(QString::fromStdString(peer)));
    }
    ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined " + peers.back()); }));
  };
  announce({"talker"});
  // Nine bytes: the length 6, "talker", the 0 of a whole message, and "h". Having spoken, this
  // player is exempt from both rules below.
  relay.host()->sendBinaryMessage(QByteArray("\x06talker\0h", 9));
  ASSERT_TRUE(runUntil([&] { return hostEvents.received.size() == 1; }));

  // Two silent players are fewer than the three that count as pressed, so both outlast the pressed
  // time of 200.
  announce({"s1", "s2"});
  runFor(300);
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"s1", "s2", "talker"}));
  // Past half the table, the oldest go until fewer than half are silent.
  announce({"s3", "s4", "s5"});
  ASSERT_TRUE(
      runUntil([&] { return hostEvents.has("left s1") && hostEvents.has("left s2") && hostEvents.has("left s3"); }));
  const auto stayed = host->connectedPeers();
  EXPECT_LE(stayed.size(), 3u);
  // Connected peers come sorted by name, and "talker" sorts after the ids that begin with "s".
  EXPECT_EQ(stayed.back(), "talker");

  // Out of reach for a table of six, so from here on only the rule for a full table can remove
  // anyone.
  host->limits.pressedSilentPeers = 100;
  for (const char* peer : {"s4", "s5"}) {
    relay.host()->sendTextMessage(QStringLiteral(R"({"type":"left","peer":"%1"})").arg(QLatin1String(peer)));
  }
  ASSERT_TRUE(runUntil([&] { return host->connectedPeers().size() == 1; }));
  // Five silent players and the talker fill the six places.
  announce({"s6", "s7", "s8", "s9", "s10"});
  hostEvents.lines.clear();
  announce({"new"});
  // The oldest silent player leaves before the new one is reported, so the table does not exceed
  // its limit. In the sorted list "s10" comes before "s7", as names compare character by
  // character.
  EXPECT_EQ(hostEvents.lines, (std::vector<std::string>{"left s6", "joined new"}));
  EXPECT_EQ(host->connectedPeers(), (std::vector<std::string>{"new", "s10", "s7", "s8", "s9", "talker"}));
  EXPECT_TRUE(host->isLinked());
  host->close();
}

// A relay that no longer reads must not make the host's memory grow without bound, so a queue over
// its limit counts as a lost link: the players leave and the host reopens it.
TEST_F(RelayTransportTest, ARelayThatStopsTakingWhatIsQueuedIsALoss) {
  auto host = startHost();
  relay.host()->sendTextMessage(QStringLiteral(R"({"type":"joined","peer":"p1"})"));
  ASSERT_TRUE(runUntil([&] { return hostEvents.has("joined p1"); }));
  host->setQueuedLimit(400000);
  // Nothing is written out while this runs, so the queue only grows.
  const Bytes message = seededPattern(150000);
  // Five messages make 750000 bytes against a limit of 400000, and the third already takes the
  // total past it. "lost" is checked right after the loop, so send itself reports it.
  for (int i = 0; i < 5; ++i) host->send(message, "p1", true);
  EXPECT_EQ(hostEvents.lines.back(), "lost");
  EXPECT_TRUE(hostEvents.has("left p1"));
  EXPECT_FALSE(host->isLinked());
  ASSERT_TRUE(runUntil([&] { return relay.hostLinks.size() == 2; }));
  host->close();
}

// Runs the real host and client sessions over the transport, to show that the join handshake and
// the world's content pass through the relay's envelopes and pieces.
TEST_F(RelayTransportTest, ADeviceJoinsAHostSessionThroughTheRelay) {
  auto world = tolvex::testing::newWorld(CharacterTemplate::warrior, 11, "Havenfold");
  auto hostTransport = RelayTransport::host(relay.url(), std::nullopt, std::nullopt);
  auto session = HostSession::start(*world, hostTransport);
  std::vector<std::string> hostLog;
  session->onLog = [&hostLog](const std::string& line) { hostLog.push_back(line); };
  ASSERT_TRUE(runUntil([&] { return hostTransport->code().has_value(); }));

  auto deviceTransport = RelayTransport::join(relay.url(), *hostTransport->code());
  auto device = ClientSession::make(deviceTransport);
  device->contentFolder = tolvex::test_folders::shippedContent();
  bool joined = false;
  device->onJoined = [&joined](GameBridge&) { joined = true; };
  device->join(JoinRequest{wireProtocolVersion, "player-a", "Aria", CharacterTemplate::ranger});
  double now = 100;
  // The condition also does the work: each check advances the world and the session clock by a
  // thirtieth of a second, without which the host would never answer the join. The longer time
  // allows for that.
  ASSERT_TRUE(runUntil(
      [&] {
        world->update(1.0 / 30);
        now += 1.0 / 30;
        session->pump(now);
        return joined;
      },
      8000));
  // Two heroes: the host's own and the one that joined.
  EXPECT_EQ(hostLog, (std::vector<std::string>{"Aria joined (2 heroes in this world)"}));
  EXPECT_EQ(device->bridge->heroes.size(), 2u);

  deviceTransport->close();
  ASSERT_TRUE(runUntil([&] { return hostTransport->connectedPeers().empty(); }));
  device.reset();
  session->stop();
  hostTransport->close();
}

// The callback is called for a bad answer too, with nothing in it. A faulty "direct" spoils the
// whole answer instead of being left out: port 70000 exceeds 65535, 1.5 is not a whole number, and
// a missing host is refused. A null "direct" counts as absent.
TEST(RelayTransportInfoTest, AnswersAreDecodedOrNothing) {
  TestRelay relay;
  struct Case {
    const char* body;
    std::optional<RelayTransport::Info> expected;
  };
  using Info = RelayTransport::Info;
  const Case cases[] = {
      {R"({"hosted":true})", Info{true, std::nullopt}},
      {R"({"hosted":false,"direct":null})", Info{false, std::nullopt}},
      {R"({"hosted":true,"direct":{"host":"192.168.1.9","port":5123}})", Info{true, Info::Direct{"192.168.1.9", 5123}}},
      {R"({"hosted":1})", std::nullopt},
      {R"({"direct":{"host":"a","port":1}})", std::nullopt},
      {R"({"hosted":true,"direct":{"host":"a","port":70000}})", std::nullopt},
      {R"({"hosted":true,"direct":{"host":"a","port":1.5}})", std::nullopt},
      {R"({"hosted":true,"direct":{"port":1}})", std::nullopt},
      {R"(<html>)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    relay.infoBody = c.body;
    bool done = false;
    std::optional<Info> answer;
    RelayTransport::info(relay.url(), "KQX100", [&](std::optional<Info> info) {
      answer = std::move(info);
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_EQ(answer.has_value(), c.expected.has_value());
    if (!answer) continue;
    EXPECT_EQ(answer->hosted, c.expected->hosted);
    ASSERT_EQ(answer->direct.has_value(), c.expected->direct.has_value());
    if (answer->direct) {
      EXPECT_EQ(answer->direct->host, c.expected->direct->host);
      EXPECT_EQ(answer->direct->port, c.expected->direct->port);
    }
  }

  // Leading spaces are valid JSON, so only the size can be the reason to refuse this answer.
  relay.infoBody = QByteArray(maxRelayInfoBytes + 10, ' ') + R"({"hosted":true})";
  bool done = false;
  // Starts with a value, so that an empty result can only have come from the callback.
  std::optional<Info> answer{Info{}};
  RelayTransport::info(relay.url(), "KQX100", [&](std::optional<Info> info) {
    answer = std::move(info);
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_FALSE(answer.has_value());
}

// Host and port are kept, while the relay address's own path and query are replaced. Only ws turns
// into http; the other schemes here, even ftp, are asked over https. The ampersand in the code is
// escaped so that it does not start a second parameter.
TEST(RelayTransportInfoTest, AsksOverTheMatchingHttpScheme) {
  struct Case {
    const char* relay;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:9000/x?y=1", QStringLiteral("http://127.0.0.1:9000/info?code=AB%26C")},
      {"wss://relay.example.net", QStringLiteral("https://relay.example.net/info?code=AB%26C")},
      {"ftp://relay.example.net", QStringLiteral("https://relay.example.net/info?code=AB%26C")},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relay);
    const auto url = RelayTransport::infoURL(QUrl(QString::fromUtf8(c.relay)), "AB&C");
    ASSERT_EQ(url.has_value(), c.expected.has_value());
    if (url) {
      EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.expected);
    }
  }
}

// Counts characters and not UTF-8 bytes, and splits three and three. Codes of other lengths, empty
// ones included, are shown unchanged.
TEST(RelayTransportDisplayTest, SplitsSixCharactersWithANonBreakingHyphen) {
  struct Case {
    std::string code;
    std::string shown;
  };
  const Case cases[] = {
      {"ABC123", "ABC\u2011123"}, {"ÄÖÜäöü", "ÄÖÜ\u2011äöü"},  // six characters, twelve bytes
      {"AB123", "AB123"},         {"ABCD1234", "ABCD1234"},   {"ABC1234", "ABC1234"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(RelayTransport::display(c.code), c.shown);
  }
}

TEST(RelayConfigTest, OverrideWinsOverTheDeployedRelay) {
  EXPECT_EQ(RelayConfig::deployedURL().scheme(), QStringLiteral("wss"));
  // The override outlives this test, so the value found is put back below. The checks in between
  // are EXPECT and not ASSERT, so a failing one still reaches that line.
  const auto saved = RelayConfig::hostOverride();
  RelayConfig::setHostOverride(std::nullopt);
  EXPECT_EQ(RelayConfig::defaultURL(), RelayConfig::deployedURL());
  RelayConfig::setHostOverride(QUrl(QStringLiteral("ws://127.0.0.1:8080")));
  EXPECT_EQ(RelayConfig::defaultURL(), QUrl(QStringLiteral("ws://127.0.0.1:8080")));
  RelayConfig::setHostOverride(saved);

  struct Case {
    const char* text;
    bool valid;
  };
  // Spaces around the text are ignored. A text without a scheme, a scheme without a host and an
  // unclosed IPv6 bracket are refused.
  const Case cases[] = {{"ws://127.0.0.1:8080", true},
                        {" wss://relay.example.net ", true},
                        {"", false},
                        {"relay", false},
                        {"ws://", false},
                        {"http://[::1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RelayConfig::urlFromText(QString::fromUtf8(c.text)).has_value(), c.valid);
  }
}

}  // namespace
}  // namespace tolvex::net
