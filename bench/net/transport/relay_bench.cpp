// Traffic through the relay path on loopback: a host RelayTransport sends
// bursts to a player RelayTransport through the tests' relay (two WebSocket
// hops), for small messages sent whole and large ones cut into pieces. Two
// floors beside it: the same bytes through one plain QWebSocket hop with no
// framing, and the MessageFramer alone (cutting and putting together).
// Arguments: message bytes, messages per burst; each burst is sent at once
// and the clock stops when its last message has arrived.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdint>
#include <memory>
#include <vector>

#include "../../../tests/net/transport/test_relay.h"
#include "net/transport/message_framer.h"
#include "net/transport/relay_transport.h"
#include "qt_bench.h"

namespace tolvex {
namespace {

using net::MessageFramer;
using net::RelayTransport;

using bench::ensureApplication;
using bench::runUntil;

std::vector<std::uint8_t> payload(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  return bytes;
}

void count(benchmark::State& state, std::size_t size, int burst) {
  state.SetItemsProcessed(state.iterations() * burst);
  state.SetBytesProcessed(state.iterations() * burst * static_cast<std::int64_t>(size));
}

// Bursts through the relay one way: host to player, or player to host.
void relayPath(benchmark::State& state, bool hostToPlayer) {
  ensureApplication();
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto burst = static_cast<int>(state.range(1));
  net::testing::TestRelay relay;
  auto host = RelayTransport::host(relay.url(), std::nullopt, std::nullopt);
  runUntil([&] { return host->code().has_value(); });
  auto player = RelayTransport::join(relay.url(), *host->code());
  std::int64_t received = 0;
  const auto receiving = [&received](const net::NetTransport::Message&, const std::string&) { ++received; };
  (hostToPlayer ? player->onReceive : host->onReceive) = receiving;
  runUntil([&] { return !host->connectedPeers().empty() && !player->connectedPeers().empty(); });
  RelayTransport& sender = hostToPlayer ? *host : *player;
  const std::string peer = hostToPlayer ? host->connectedPeers().front() : std::string("host");
  const auto message = payload(size);
  for (auto _ : state) {
    received = 0;
    for (int i = 0; i < burst; ++i) sender.send(message, peer, true);
    runUntil([&] { return received == burst; });
  }
  count(state, size, burst);
  player->close();
  host->close();
}

void BM_RelayPathHostToPlayer(benchmark::State& state) { relayPath(state, true); }

void BM_RelayPathPlayerToHost(benchmark::State& state) { relayPath(state, false); }

// Floor: one plain WebSocket hop, the bytes unframed.
void BM_PlainWebSocketFloor(benchmark::State& state) {
  ensureApplication();
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto burst = static_cast<int>(state.range(1));
  QWebSocketServer server(QStringLiteral("floor"), QWebSocketServer::NonSecureMode);
  server.listen(QHostAddress::LocalHost, 0);
  std::int64_t received = 0;
  std::unique_ptr<QWebSocket> accepted;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
    accepted.reset(server.nextPendingConnection());
    QObject::connect(accepted.get(), &QWebSocket::binaryMessageReceived,
                     [&received](const QByteArray&) { ++received; });
  });
  QWebSocket client;
  client.setMaxAllowedIncomingMessageSize(1024 * 1024);
  client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
  runUntil([&] { return accepted != nullptr && client.state() == QAbstractSocket::ConnectedState; });
  const auto bytes = payload(size);
  const QByteArray message(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  for (auto _ : state) {
    received = 0;
    for (int i = 0; i < burst; ++i) client.sendBinaryMessage(message);
    runUntil([&] { return received == burst; });
  }
  count(state, size, burst);
}

// Floor: the framing alone, both ends.
void BM_FramerOnlyFloor(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto burst = static_cast<int>(state.range(1));
  const auto message = payload(size);
  MessageFramer sender;
  MessageFramer receiver;
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) {
      for (const auto& framed : sender.frame(message)) benchmark::DoNotOptimize(receiver.receive(framed, "p1"));
    }
  }
  count(state, size, burst);
}

BENCHMARK(BM_RelayPathHostToPlayer)
    ->Args({1024, 100})
    ->Args({1024, 2000})
    ->Args({150000, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayPathPlayerToHost)
    ->Args({1024, 100})
    ->Args({1024, 2000})
    ->Args({150000, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWebSocketFloor)
    ->Args({1024, 100})
    ->Args({1024, 2000})
    ->Args({150000, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramerOnlyFloor)
    ->Args({1024, 100})
    ->Args({1024, 2000})
    ->Args({150000, 100})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex
