// Traffic through the local-network transport on loopback with 64 peers:
// every peer sends the host a burst of framed messages and the host sends
// every peer as many, beside the floor of the same bytes through plain Qt
// sockets that neither cut frames nor keep per-peer state. What the
// transport adds (cutting, copying each message out, the callbacks, the
// queued-bytes check) is the difference.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../game/side_by_side.h"
#include "net/transport/socket_transport.h"
#include "qt_bench.h"

namespace tolvex {
namespace {

using bench::sideBySide;
using net::SocketTransport;

constexpr int peerCount = 64;
constexpr int messagesPerPeer = 50;

using bench::ensureApplication;
using bench::runUntil;

QByteArray framed(std::size_t size, int count) {
  QByteArray one(static_cast<qsizetype>(size + 4), 'm');
  one[0] = static_cast<char>(size >> 24);
  one[1] = static_cast<char>(size >> 16);
  one[2] = static_cast<char>(size >> 8);
  one[3] = static_cast<char>(size);
  QByteArray all;
  for (int i = 0; i < count; ++i) all += one;
  return all;
}

// Raw device sockets connected to `port`, each counting what it reads.
struct Devices {
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  qint64 received = 0;

  explicit Devices(std::uint16_t port) {
    for (int i = 0; i < peerCount; ++i) {
      sockets.push_back(std::make_unique<QTcpSocket>());
      sockets.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    runUntil([&] {
      for (const auto& s : sockets) {
        if (s->state() != QAbstractSocket::ConnectedState) return false;
      }
      return true;
    });
  }
  void drain() {
    for (const auto& s : sockets) received += s->skip(s->bytesAvailable());
  }
};

void BM_SocketTransport64Peers(benchmark::State& state) {
  ensureApplication();
  const auto size = static_cast<std::size_t>(state.range(0));
  const QByteArray burst = framed(size, messagesPerPeer);
  const net::NetTransport::Message message(size, 'm');
  const qint64 burstBytes = burst.size();

  auto host = SocketTransport::listen(0, std::nullopt, SocketTransport::serviceType, QHostAddress::LocalHost);
  // All 64 connect before any sends its first message.
  host->limits.unfinishedConnections = peerCount;
  std::vector<std::string> peers;
  host->onPeerJoined = [&](const std::string& peer) { peers.push_back(peer); };
  std::int64_t messagesIn = 0;
  host->setOnReceive([&](const net::NetTransport::Message& m, const std::string&) {
    messagesIn += 1;
    benchmark::DoNotOptimize(m.data());
  });
  Devices ourDevices(host->listeningPort());
  runUntil([&] { return peers.size() == peerCount; });

  QTcpServer plain;
  plain.listen(QHostAddress::LocalHost, 0);
  std::vector<QTcpSocket*> plainPeers;
  qint64 plainIn = 0;
  QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&] {
    while (QTcpSocket* s = plain.nextPendingConnection()) {
      plainPeers.push_back(s);
      QObject::connect(s, &QTcpSocket::readyRead, s, [&plainIn, s] { plainIn += s->skip(s->bytesAvailable()); });
    }
  });
  Devices plainDevices(plain.serverPort());
  runUntil([&] { return plainPeers.size() == peerCount; });

  const std::int64_t perPass = std::int64_t{peerCount} * messagesPerPeer;
  const auto ours = [&] {
    messagesIn = 0;
    ourDevices.received = 0;
    for (const auto& s : ourDevices.sockets) s->write(burst);
    for (const auto& peer : peers) {
      for (int i = 0; i < messagesPerPeer; ++i) host->send(message, peer, true);
    }
    runUntil([&] {
      ourDevices.drain();
      return messagesIn == perPass && ourDevices.received == burstBytes * peerCount;
    });
  };
  const auto floor = [&] {
    plainIn = 0;
    plainDevices.received = 0;
    for (const auto& s : plainDevices.sockets) s->write(burst);
    for (QTcpSocket* s : plainPeers) s->write(burst);
    runUntil([&] {
      plainDevices.drain();
      return plainIn == burstBytes * peerCount && plainDevices.received == burstBytes * peerCount;
    });
  };
  sideBySide(state, ours, floor, "plainQtMs");

  const double seconds = state.counters["oursMs"] / 1000.0;
  // Both directions: what the host took in plus what it sent out.
  state.counters["messagesPerSecond"] = static_cast<double>(2 * perPass) / seconds;
  state.counters["megabytesPerSecond"] = static_cast<double>(2 * burstBytes * peerCount) / seconds / 1e6;
  host->close();
  for (QTcpSocket* s : plainPeers) s->deleteLater();
}
BENCHMARK(BM_SocketTransport64Peers)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tolvex
