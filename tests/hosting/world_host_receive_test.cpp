// Receiving a world from a device, over real sockets on 127.0.0.1: the
// devices are the transport's own device side sending encoded messages, or
// raw sockets where a test needs bytes no device would send.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "game/core/game_save.h"
#include "game/limits.h"
#include "hosting/data_folder.h"
#include "hosting/host_fixture.h"
#include "hosting/limits.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/protocol/deflate.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/transport/event_loop.h"
#include "net/transport/socket_transport.h"

namespace tolvex::hosting {
namespace {

namespace fs = std::filesystem;
using net::NetMessage;
using net::testing::runFor;
using net::testing::runUntil;

constexpr std::string_view versionSentence =
    "This computer runs a different version of Tolvex Host. Update both and try again.";
constexpr std::string_view waitingLine = "Waiting for a device to send a world…";

using WorldHostReceiveTest = testing::DataFolderTest;

// A saved game as a device would hold it: made by the library, read back,
// and its file removed so that only received worlds are listed.
GameSave madeWorld(const std::string& name) {
  WorldLibrary maker;
  const fs::path url = maker.create(name, WorldPace::standard, GameMode::standard, DeathRule::keep, 11);
  const SaveFileRead read = readSaveFile(url, maxSavedGameBytes);
  EXPECT_EQ(read.outcome, SaveFileRead::Outcome::read);
  fs::remove(url);
  return decodeGameSave(read.text, json::DateStyle::iso8601);
}

NetMessage offer(const GameSave& world, std::int64_t version, const std::string& owner = "device-1") {
  return NetMessage(NetMessage::OfferWorld{net::WorldOffer{version, owner, world}});
}

// A device connected to the receive listener, keeping what the host answers.
struct Device {
  std::shared_ptr<net::SocketTransport> link;
  std::vector<std::string> answers;  // "refused: <reason>", "worldTaken: <name>" or the case name

  explicit Device(std::uint16_t port) : link(net::SocketTransport::connect("127.0.0.1", port)) {
    link->setOnReceive([this](const net::NetTransport::Message& bytes, const std::string&) {
      const NetMessage message = net::NetCodec::decode(bytes);
      if (const auto* refused = std::get_if<NetMessage::Refused>(&message.value)) {
        answers.push_back("refused: " + refused->reason);
      } else if (const auto* taken = std::get_if<NetMessage::WorldTaken>(&message.value)) {
        answers.push_back("worldTaken: " + taken->worldName);
      } else {
        answers.emplace_back(message.caseName());
      }
    });
  }
  void send(const NetMessage& message) { link->send(net::NetCodec::encode(message), "host", true); }
  void sendBytes(const std::vector<std::uint8_t>& bytes) { link->send(bytes, "host", true); }
  bool answered(std::size_t count) {
    return runUntil([&] { return answers.size() >= count; }, 5000);
  }
};

std::vector<std::string> logTexts(const WorldHost& host) {
  std::vector<std::string> texts;
  for (const auto& line : host.log()) texts.push_back(line.text);
  return texts;
}

// What the host reported, in order: "receiving", "not receiving" and each
// callback's file name.
struct Trail {
  std::vector<std::string> events;
  void watch(WorldHost& host) {
    host.observe([this, &host](std::string_view property) {
      if (property == "receiving") events.push_back(host.receiving() ? "receiving" : "not receiving");
    });
  }
  std::function<void(const fs::path&)> callback() {
    return [this](const fs::path& url) { events.push_back("done " + url.filename().string()); };
  }
};

// Bytes framed as the local network carries them.
std::vector<std::uint8_t> framedBytes(const std::vector<std::uint8_t>& body) {
  const auto size = static_cast<std::uint32_t>(body.size());
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                     static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

std::vector<std::uint8_t> framed(const NetMessage& message) { return framedBytes(net::NetCodec::encode(message)); }

// A device on a slow link, on a thread of its own with a plain socket, so
// that it keeps its pace whatever the host's event loop does: it sends the
// first `upTo` bytes in pieces of `piece` with `pause` after each, and
// meanwhile and afterwards keeps what the host sends until the host closes.
class SlowDevice {
 public:
  SlowDevice(std::uint16_t port, std::vector<std::uint8_t> bytes, std::size_t upTo, std::size_t piece,
             std::chrono::milliseconds pause)
      : thread_([this, port, bytes = std::move(bytes), upTo, piece, pause] {
          run(port, bytes, upTo, piece, pause);
          done_ = true;
        }) {}
  ~SlowDevice() { thread_.join(); }

  bool finished() {
    return runUntil([&] { return done_.load(); }, 30000);
  }
  // What the host answered, as in Device; "undecodable" for bytes that do not
  // frame or decode.
  std::vector<std::string> answers() const {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < received_.size();) {
      if (received_.size() - at < 4) {
        out.emplace_back("undecodable");
        break;
      }
      const std::size_t length = (std::size_t{received_[at]} << 24) | (std::size_t{received_[at + 1]} << 16) |
                                 (std::size_t{received_[at + 2]} << 8) | received_[at + 3];
      at += 4;
      if (received_.size() - at < length) {
        out.emplace_back("undecodable");
        break;
      }
      const NetMessage message = net::NetCodec::decode(
          std::vector<std::uint8_t>(received_.begin() + static_cast<std::ptrdiff_t>(at),
                                    received_.begin() + static_cast<std::ptrdiff_t>(at + length)));
      at += length;
      if (const auto* refused = std::get_if<NetMessage::Refused>(&message.value)) {
        out.push_back("refused: " + refused->reason);
      } else if (const auto* taken = std::get_if<NetMessage::WorldTaken>(&message.value)) {
        out.push_back("worldTaken: " + taken->worldName);
      } else {
        out.emplace_back(message.caseName());
      }
    }
    return out;
  }
  // Whether the host ended the connection in order (its answer then whole),
  // not with a reset.
  bool closedInOrder() const { return closedInOrder_; }

 private:
  void run(std::uint16_t port, const std::vector<std::uint8_t>& bytes, std::size_t upTo, std::size_t piece,
           std::chrono::milliseconds pause) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return;
    }
    std::size_t sent = 0;
    upTo = std::min(upTo, bytes.size());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (std::chrono::steady_clock::now() < giveUp) {
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, sent < upTo ? static_cast<int>(pause.count()) : 200) > 0) {
        std::uint8_t buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          received_.insert(received_.end(), buffer, buffer + got);
          continue;
        }
        closedInOrder_ = got == 0;
        break;
      }
      if (sent < upTo) {
        const ssize_t put = ::send(fd, bytes.data() + sent, std::min(piece, upTo - sent), MSG_NOSIGNAL);
        if (put <= 0) break;
        sent += static_cast<std::size_t>(put);
      }
    }
    ::close(fd);
  }

  std::vector<std::uint8_t> received_;
  bool closedInOrder_ = false;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(WorldHostReceiveTest, RefusesAnotherVersionThenStoresTheWorldAndEndsTheWaitASecondLater) {
  const GameSave world = madeWorld("Isle");
  WorldLibrary library;
  const auto host = WorldHost::make();
  Trail trail;
  trail.watch(*host);

  host->startReceiving(library, trail.callback());
  const std::uint16_t port = host->receivingPort();
  ASSERT_NE(port, 0);
  // A second start while waiting changes nothing, and its callback is never used.
  host->startReceiving(library, [](const fs::path&) { ADD_FAILURE() << "the second callback ran"; });
  EXPECT_EQ(host->receivingPort(), port);
  EXPECT_EQ(logTexts(*host), (std::vector<std::string>{std::string(waitingLine)}));

  Device sender(port);
  Device bystander(port);
  sender.send(offer(world, 3));
  ASSERT_TRUE(sender.answered(1));
  EXPECT_EQ(sender.answers[0], "refused: " + std::string(versionSentence));
  EXPECT_TRUE(runUntil([&] { return sender.link->connectedPeers().empty(); }, 5000)) << "closed once refused";
  EXPECT_TRUE(library.entries().empty());
  EXPECT_TRUE(host->receiving());

  Device again(port);
  again.send(offer(world, net::wireProtocolVersion));
  ASSERT_TRUE(again.answered(1));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(again.answers[0], "worldTaken: Isle");
  ASSERT_EQ(library.entries().size(), 1u);
  EXPECT_EQ(library.entries()[0].url, worlds() / "Isle.json");
  EXPECT_EQ(library.entries()[0].name, "Isle");
  ASSERT_FALSE(library.entries()[0].heroes.empty());
  EXPECT_TRUE(library.entries()[0].heroes[0].hasPlayer) << "given to the sender";
  EXPECT_EQ(logTexts(*host), (std::vector<std::string>{std::string(waitingLine), "Received Isle from a device."}));
  EXPECT_EQ(trail.events, (std::vector<std::string>{"receiving"}));
  EXPECT_TRUE(host->receiving());

  ASSERT_TRUE(runUntil([&] { return trail.events.size() >= 3; }, 3000));
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_EQ(trail.events, (std::vector<std::string>{"receiving", "not receiving", "done Isle.json"}));
  EXPECT_EQ(host->receivingPort(), 0);

  runFor(100);
  EXPECT_TRUE(bystander.answers.empty()) << "answers go to the sending device only";
  EXPECT_EQ(sender.answers.size(), 1u);
  EXPECT_EQ(again.answers.size(), 1u);
}

TEST_F(WorldHostReceiveTest, TwoWorldsStoredWithinTheSecondAreBothKept) {
  const GameSave first = madeWorld("Isle");
  const GameSave second = madeWorld("Fen");
  WorldLibrary library;
  const auto host = WorldHost::make();
  Trail trail;
  trail.watch(*host);
  host->startReceiving(library, trail.callback());

  Device one(host->receivingPort());
  Device two(host->receivingPort());
  one.send(offer(first, net::wireProtocolVersion));
  ASSERT_TRUE(one.answered(1));
  two.send(offer(second, net::wireProtocolVersion, "device-2"));
  ASSERT_TRUE(two.answered(1));
  EXPECT_EQ(one.answers, (std::vector<std::string>{"worldTaken: Isle"}));
  EXPECT_EQ(two.answers, (std::vector<std::string>{"worldTaken: Fen"}));
  EXPECT_EQ(library.entries().size(), 2u);

  ASSERT_TRUE(runUntil([&] { return trail.events.size() >= 4; }, 3000));
  runFor(50);
  EXPECT_EQ(trail.events, (std::vector<std::string>{"receiving", "not receiving", "done Isle.json", "done Fen.json"}));
}

// A device sends its world here and nothing else: any other message gets
// no answer and ends its connection, while the wait goes on for others.
TEST_F(WorldHostReceiveTest, MessagesOtherThanAnOfferGetNoAnswerAndEndTheConnection) {
  WorldLibrary library;
  const auto host = WorldHost::make();
  bool called = false;
  host->startReceiving(library, [&](const fs::path&) { called = true; });

  const std::string notJSON = "a device's garbage";
  struct Case {
    std::string label;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"join", net::NetCodec::encode(NetMessage(NetMessage::Join{net::JoinRequest{}}))},
      {"a message of the host's own", net::NetCodec::encode(NetMessage(NetMessage::WorldTaken{"Isle"}))},
      {"not DEFLATE", std::vector<std::uint8_t>(notJSON.begin(), notJSON.end())},
      {"empty", {}},
      {"a truncated message",
       [] {
         auto bytes = net::NetCodec::encode(NetMessage(NetMessage::Refused{"x"}));
         bytes.pop_back();
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Device device(host->receivingPort());
    ASSERT_TRUE(runUntil([&] { return !device.link->connectedPeers().empty(); }, 5000));
    device.sendBytes(c.bytes);
    EXPECT_TRUE(runUntil([&] { return device.link->connectedPeers().empty(); }, 5000));
    EXPECT_TRUE(device.answers.empty());
    EXPECT_TRUE(host->receiving());
    EXPECT_FALSE(called);
  }
  EXPECT_EQ(logTexts(*host).size(), 1u);
  EXPECT_TRUE(library.entries().empty());

  // Another connection is still heard.
  Device device(host->receivingPort());
  device.send(offer(madeWorld("Isle"), 2));
  ASSERT_TRUE(device.answered(1));
  EXPECT_EQ(device.answers[0], "refused: " + std::string(versionSentence));
}

TEST_F(WorldHostReceiveTest, AWorldTheLibraryCannotStoreIsRefusedAndTheWaitGoesOn) {
  const GameSave world = madeWorld("Isle");
  WorldLibrary library;
  const auto host = WorldHost::make();
  host->startReceiving(library, [](const fs::path&) {});
  Device device(host->receivingPort());

  // A file where the worlds folder should be: nothing can be written there.
  fs::remove_all(worlds());
  std::ofstream(worlds()) << "not a folder";
  device.send(offer(world, net::wireProtocolVersion));
  ASSERT_TRUE(device.answered(1));
  const std::string prefix = "refused: This computer couldn't open that world: ";
  EXPECT_EQ(device.answers[0].rfind(prefix, 0), 0u) << device.answers[0];
  EXPECT_GT(device.answers[0].size(), prefix.size()) << "the library's reason follows";
  EXPECT_EQ(logTexts(*host).size(), 1u);
  EXPECT_TRUE(host->receiving());

  fs::remove(worlds());
  Device again(host->receivingPort());
  again.send(offer(world, net::wireProtocolVersion));
  ASSERT_TRUE(again.answered(1));
  EXPECT_EQ(again.answers[0], "worldTaken: Isle");
  EXPECT_EQ(library.entries().size(), 1u);
}

// The listener reads one offer at a time: one that arrives while another is
// stored waits unread, and is taken once the first device has its answer.
TEST_F(WorldHostReceiveTest, AnOfferArrivingWhileAWorldIsStoredWaitsItsTurn) {
  const GameSave first = madeWorld("Isle");
  const GameSave second = madeWorld("Fen");
  WorldLibrary library;
  const auto host = WorldHost::make();
  host->startReceiving(library, [](const fs::path&) {});
  Device one(host->receivingPort());
  Device two(host->receivingPort());

  // An observer of the library that turns the event loop while the first
  // world is being listed: the second device's offer arrives mid-store.
  bool turned = false;
  library.onEntriesChanged = [&] {
    if (turned) return;
    turned = true;
    two.send(offer(second, net::wireProtocolVersion, "device-2"));
    runFor(300);
    EXPECT_TRUE(two.answers.empty());
  };
  one.send(offer(first, net::wireProtocolVersion));
  ASSERT_TRUE(one.answered(1));
  ASSERT_TRUE(turned);
  EXPECT_EQ(one.answers, (std::vector<std::string>{"worldTaken: Isle"}));

  ASSERT_TRUE(two.answered(1));
  EXPECT_EQ(two.answers, (std::vector<std::string>{"worldTaken: Fen"}));
  ASSERT_EQ(library.entries().size(), 2u);
}

// A raw DEFLATE stream of `head`, then `mebibyte` (a mebibyte of text)
// `mebibytes` times, then `tail`, built without holding the whole text.
std::vector<std::uint8_t> bombOf(std::string_view head, const std::string& mebibyte, std::size_t mebibytes,
                                 std::string_view tail, int level = 9) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> out;
  auto feed = [&](std::string_view text, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    do {
      std::uint8_t chunk[64 * 1024];
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      deflate(&z, flush);
      out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (std::size_t i = 0; i < mebibytes; ++i) feed(mebibyte, Z_NO_FLUSH);
  feed(tail, Z_FINISH);
  deflateEnd(&z);
  return out;
}

using WorldHostReceiveWhileHostingTest = testing::HostFixture;

// Offers are inflated a slice per turn of the event loop and looked at as
// they come, so a bomb that shows itself early (zeros, or an offer of
// another version) costs one slice and one that shows itself late the slices
// up to there, never the whole inflated text; the hosted world goes on.
TEST_F(WorldHostReceiveWhileHostingTest, ABombOfferIsRefusedASliceAtATimeWhileAWorldIsHosted) {
  host->start(makeWorld(), ways(true, false, false));
  WorldLibrary library;
  const std::size_t listed = library.entries().size();
  host->startReceiving(library, [](const fs::path&) { ADD_FAILURE() << "a bomb was stored"; });

  const std::string offerHead =
      R"({"offerWorld":{"_0":{"protocolVersion":)" + std::to_string(net::wireProtocolVersion) + R"(,"ownerID":")";
  const auto run = [](char c) { return std::string(std::size_t{1} << 20, c); };
  // Letters that do not repeat within DEFLATE's window: text that deflates
  // no better than a world's Base64.
  std::string letters(std::size_t{1} << 20, 'a');
  std::mt19937 random(5);
  for (char& letter : letters) letter = static_cast<char>('a' + random() % 26);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      // The writer sorts keys: an owner id comes before the version.
      {"another version's offer whose owner id runs on for 48 MiB",
       bombOf(R"({"offerWorld":{"_0":{"ownerID":")", letters, 48, R"(","protocolVersion":2,"world":{}}}})", 1)},
      {"a quarter gibibyte of zeros", bombOf("", run('\0'), 256, "")},
      {"another version's offer, running on",
       bombOf(R"({"offerWorld":{"_0":{"protocolVersion":2,"ownerID":")", run('a'), 256, "")},
      {"an owner id that runs on and then breaks off", bombOf(offerHead, run('a'), 32, "\x01")},
      // Well-formed all the way: only how far it inflates gives it away.
      {"an owner id of spaces running on for a quarter gibibyte", bombOf(offerHead, run(' '), 256, R"("}}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::resetInflatedPeak();
    SlowDevice device(host->receivingPort(), framedBytes(c.bytes), c.bytes.size() + 4, c.bytes.size() + 4,
                      std::chrono::milliseconds(0));
    ASSERT_TRUE(device.finished());
    EXPECT_TRUE(device.answers().empty() ||
                device.answers() == std::vector<std::string>{"refused: " + std::string(versionSentence)});
    // A slice of the text at a time, with room to spare; never the text
    // itself, which is 32 MiB and more in every case.
    const std::size_t bound = 2 * receivedWorldSliceBytes;
    std::printf("inflated text held for %s: %zu bytes, bound %zu\n", c.name, net::inflatedPeakBytes(), bound);
    EXPECT_GT(net::inflatedPeakBytes(), 0u);
    EXPECT_LE(net::inflatedPeakBytes(), bound) << "more was inflated than the slices that show the text";
  }
  EXPECT_EQ(library.entries().size(), listed);
  EXPECT_TRUE(host->isHosting());
}

TEST_F(WorldHostReceiveTest, AFrameLongerThanAWorldIsDroppedBeforeItsBytesArrive) {
  WorldLibrary library;
  const auto host = WorldHost::make();
  host->startReceiving(library, [](const fs::path&) {});

  struct Case {
    std::string label;
    std::uint64_t declared;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"one byte past the cap", maxReceivedWorldBytes + 1, true},
      {"the length field's largest", 0xffffffffu, true},
      {"exactly the cap: a whole world may take it", maxReceivedWorldBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, host->receivingPort());
    ASSERT_TRUE(raw.waitForConnected(2000));
    QByteArray header(4, '\0');
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(c.declared >> (8 * (3 - i)));
    raw.write(header + QByteArray(64, 'x'));
    raw.flush();
    const bool closed = runUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 500);
    EXPECT_EQ(closed, c.dropped);
    EXPECT_EQ(raw.bytesAvailable(), 0) << "no answer";
    EXPECT_TRUE(host->receiving());
  }
}

// A large world on a slow link takes far longer than a first message may:
// it keeps its connection for as long as enough of it keeps arriving, and is
// stored whole. The limits are shortened to let the test see them act.
TEST_F(WorldHostReceiveTest, AWorldThatKeepsArrivingOnASlowLinkIsStored) {
  const std::vector<std::uint8_t> bytes = framed(offer(madeWorld("Slowland"), net::wireProtocolVersion));
  WorldLibrary library;
  const auto host = WorldHost::make();
  host->startReceiving(library, [](const fs::path&) {});
  // The whole offer takes about a hundred pauses, twice the first-message
  // limit and more; each piece buys the time for many more.
  const std::size_t piece = std::max<std::size_t>(bytes.size() / 100, 1);
  host->receiver()->limits.firstMessageWithin = std::chrono::milliseconds(1500);
  host->receiver()->limits.firstMessageProgressBytes = piece;

  SlowDevice device(host->receivingPort(), bytes, bytes.size(), piece, std::chrono::milliseconds(25));
  ASSERT_TRUE(device.finished());
  EXPECT_EQ(device.answers(), (std::vector<std::string>{"worldTaken: Slowland"}));
  ASSERT_EQ(library.entries().size(), 1u);
  EXPECT_EQ(library.entries()[0].name, "Slowland");
}

// An offer that stops half way, or that trickles too little to be any link's
// pace, is cut, and told why before its connection ends in order; a
// connection that sent nothing is only closed. Nothing is stored and the
// wait goes on.
TEST_F(WorldHostReceiveTest, AnOfferThatStopsArrivingIsCutWithARefusal) {
  const std::vector<std::uint8_t> bytes = framed(offer(madeWorld("Isle"), net::wireProtocolVersion));
  WorldLibrary library;
  const auto host = WorldHost::make();
  host->startReceiving(library, [](const fs::path&) {});
  host->receiver()->limits.firstMessageWithin = std::chrono::milliseconds(400);
  host->receiver()->limits.firstMessageProgressBytes = 4096;

  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& sent;
    std::size_t upTo;
    std::size_t piece;
    std::chrono::milliseconds pause;
    bool told = true;
  };
  // A frame declared as large as a world may be, far less of which than
  // the pace asks for comes within the limit, at full speed: still sending
  // when it is cut.
  std::vector<std::uint8_t> flood(std::size_t{24} * 1024 * 1024);
  for (int i = 0; i < 4; ++i) flood[i] = static_cast<std::uint8_t>(maxReceivedWorldBytes >> (8 * (3 - i)));
  const Case cases[] = {
      {"nothing sent", bytes, 0, 1, std::chrono::milliseconds(10), false},
      {"half the offer, then nothing", bytes, bytes.size() / 2, bytes.size(), std::chrono::milliseconds(10)},
      {"a byte now and then", bytes, bytes.size(), 1, std::chrono::milliseconds(20)},
      {"too slow for the pace asked, and still sending", flood, flood.size(), 16 * 1024, std::chrono::milliseconds(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c.sent == &flood) host->receiver()->limits.firstMessageProgressBytes = flood.size();
    SlowDevice device(host->receivingPort(), c.sent, c.upTo, c.piece, c.pause);
    ASSERT_TRUE(device.finished());
    const std::vector<std::string> told = {
        "refused: This computer couldn't open that world: it stopped arriving before all of it was here. Send it "
        "again."};
    EXPECT_EQ(device.answers(), c.told ? told : std::vector<std::string>{});
    EXPECT_TRUE(device.closedInOrder());
    EXPECT_TRUE(library.entries().empty());
    EXPECT_TRUE(host->receiving());
  }
  EXPECT_EQ(logTexts(*host), (std::vector<std::string>{std::string(waitingLine)}));
}

TEST_F(WorldHostReceiveTest, StoppingClosesTheListenerAndStoppingWhenNotWaitingOnlyClearsTheFlag) {
  WorldLibrary library;
  const auto host = WorldHost::make();
  std::vector<std::string> changes;
  host->observe([&](std::string_view property) {
    if (property == "receiving") changes.emplace_back(host->receiving() ? "true" : "false");
  });

  host->stopReceiving();
  EXPECT_FALSE(host->receiving());
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(host->log().empty());

  host->startReceiving(library, [](const fs::path&) {});
  const std::uint16_t port = host->receivingPort();
  Device device(port);
  ASSERT_TRUE(runUntil([&] { return !device.link->connectedPeers().empty(); }, 2000));
  host->stopReceiving();
  EXPECT_FALSE(host->receiving());
  EXPECT_EQ(host->receivingPort(), 0);
  EXPECT_TRUE(runUntil([&] { return device.link->connectedPeers().empty(); }, 2000)) << "its connections end";
  QTcpSocket late;
  late.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_FALSE(late.waitForConnected(500)) << "nothing listens any more";
  EXPECT_EQ(changes, (std::vector<std::string>{"true", "false"}));

  // A new wait is a new listener with its own line.
  host->startReceiving(library, [](const fs::path&) {});
  EXPECT_TRUE(host->receiving());
  EXPECT_NE(host->receivingPort(), 0);
  EXPECT_EQ(logTexts(*host), (std::vector<std::string>{std::string(waitingLine), std::string(waitingLine)}));
  host->stopReceiving();
}

TEST_F(WorldHostReceiveTest, TheEndOfTheWaitDiesWithTheHost) {
  const GameSave world = madeWorld("Isle");
  WorldLibrary library;
  auto host = WorldHost::make();
  bool called = false;
  host->startReceiving(library, [&](const fs::path&) { called = true; });
  Device device(host->receivingPort());
  device.send(offer(world, net::wireProtocolVersion));
  ASSERT_TRUE(device.answered(1));
  host.reset();
  runFor(1200);
  EXPECT_FALSE(called);
  EXPECT_EQ(library.entries().size(), 1u) << "the world stays stored";
}

}  // namespace
}  // namespace tolvex::hosting
