// The player port against connections that are no devices: each is closed
// having cost the host no more than a device's message, and a real device
// still joins beside them. The strangers connect from 127.0.0.2 and 127.0.0.3,
// so the host tells them apart from the device on 127.0.0.1.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/core/game_bridge.h"
#include "hosting/host_fixture.h"
#include "hosting/world_host.h"
#include "net/limits.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/transport/event_loop.h"
#include "net/transport/limits.h"
#include "net/transport/socket_transport.h"
#include "test_folders.h"

namespace tolvex::hosting {
namespace {

using net::testing::runUntil;
using WorldHostPeersTest = testing::HostFixture;

// A device's connection gets this long for what a test waits on, so that a
// loaded machine does not fail it.
constexpr int waitMs = 15000;

std::unique_ptr<QTcpSocket> connectFrom(const char* address, quint16 port) {
  auto socket = std::make_unique<QTcpSocket>();
  socket->bind(QHostAddress(QString::fromLatin1(address)), 0);
  socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  return socket;
}

QByteArray lengthOf(std::uint32_t length) {
  QByteArray header(4, '\0');
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(length >> (24 - 8 * i));
  return header;
}

QByteArray framed(const QByteArray& payload) { return lengthOf(static_cast<std::uint32_t>(payload.size())) + payload; }

// One raw DEFLATE stream of `prefix` and `spaces` spaces, made a mebibyte at
// a time so that the test never holds what it claims to inflate to.
QByteArray deflatedSpaces(const std::string& prefix, std::size_t spaces) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  QByteArray out;
  const std::string block(std::size_t{1} << 20, ' ');
  std::vector<unsigned char> chunk(std::size_t{1} << 16);
  const auto feed = [&](const char* data, std::size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
  while (spaces > 0) {
    const std::size_t now = std::min(spaces, block.size());
    spaces -= now;
    feed(block.data(), now, spaces == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  deflateEnd(&z);
  return out;
}

QByteArray encoded(const net::NetMessage& message) {
  const auto bytes = net::NetCodec::encode(message);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

WorldLibrary::Settings onTheNetworkOnly() {
  WorldLibrary::Settings settings;
  settings.localNetwork = true;
  settings.online = false;
  settings.direct = false;
  return settings;
}

// Joins as a real device from 127.0.0.1; whether it was welcomed in time.
bool deviceJoins(quint16 port, const std::string& playerID) {
  auto device = net::ClientSession::make(net::SocketTransport::connect("127.0.0.1", port));
  device->contentFolder = tolvex::test_folders::shippedContent();
  bool joined = false;
  device->onJoined = [&](GameBridge&) { joined = true; };
  device->join(net::JoinRequest{net::wireProtocolVersion, playerID, "Aria", CharacterTemplate::warrior});
  return runUntil([&] { return joined; }, waitMs);
}

TEST_F(WorldHostPeersTest, ClosesWhatNoDeviceSendsHavingReadNoMoreThanADevicesMessage) {
  host->start(makeWorld(), onTheNetworkOnly());
  const quint16 port = host->boundPort();
  ASSERT_NE(port, 0);
  const std::size_t heroes = host->bridge()->heroes.size();

  const std::string joinPrefix = R"({"join":{"_0":{"x":")";
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case table[] = {
      {"a length of 2^31 bytes", lengthOf(0x80000000u) + QByteArray(1000, 'x')},
      // About 130 KB on the wire: refused at its length, never inflated.
      {"a join of 128 MiB of spaces", framed(deflatedSpaces(joinPrefix, std::size_t{128} << 20))},
      // Small enough to pass the frame cap: inflating stops at the device cap.
      {"a join of 8 MiB of spaces", framed(deflatedSpaces(joinPrefix, std::size_t{8} << 20))},
      {"bytes that are no message", framed(QByteArray(1000, '\x5a'))},
      {"an action before any join", framed(encoded(net::NetMessage::Action{PlayerAction::closeScreens()}))},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    auto stranger = connectFrom("127.0.0.2", port);
    ASSERT_TRUE(runUntil([&] { return stranger->state() == QAbstractSocket::ConnectedState; }, waitMs));
    stranger->write(c.bytes);
    EXPECT_TRUE(runUntil([&] { return stranger->state() == QAbstractSocket::UnconnectedState; }, waitMs));
  }
  EXPECT_LT(deflatedSpaces(joinPrefix, std::size_t{8} << 20).size(), net::maxDeviceMessageBytes);
  EXPECT_EQ(host->bridge()->heroes.size(), heroes);
  EXPECT_TRUE(deviceJoins(port, "device"));
}

// Silent connections hold slots for unfinished connections: one address
// gets only its share, so a household's device still gets in.
TEST_F(WorldHostPeersTest, ADeviceJoinsWhileAnotherAddressHoldsFortySilentConnections) {
  host->start(makeWorld(), onTheNetworkOnly());
  const quint16 port = host->boundPort();
  ASSERT_NE(port, 0);

  std::vector<std::unique_ptr<QTcpSocket>> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(connectFrom("127.0.0.3", port));
  const auto openCount = [&] {
    return std::count_if(silent.begin(), silent.end(),
                         [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
  };
  // Every one connects; the host closes what passes the address's share.
  const auto settled = [&] {
    return std::all_of(silent.begin(), silent.end(), [](const auto& s) {
      return s->state() == QAbstractSocket::ConnectedState || s->state() == QAbstractSocket::UnconnectedState;
    });
  };
  ASSERT_TRUE(runUntil([&] { return settled() && openCount() == static_cast<long>(net::maxSocketUnfinishedPerSender); },
                       waitMs));

  EXPECT_TRUE(deviceJoins(port, "device"));
}

}  // namespace
}  // namespace tolvex::hosting
