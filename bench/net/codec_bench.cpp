// The message codec on the largest message it carries, a welcome holding a
// whole world (about 1 MB of JSON), beside zlib alone doing the same raw
// DEFLATE work on the same bytes at the same level: what the codec costs above
// the compression it cannot avoid is its JSON writing and reading.
//
// The comparisons run both sides in turn in one process, 7 rounds, and give
// the medians: on a shared machine the load changes from second to second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "../game/bench_worlds.h"
#include "../game/side_by_side.h"
#include "game/core/game_save.h"
#include "json/json.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"

namespace tolvex::net {
namespace {

using bench::sideBySide;

constexpr std::size_t welcomeJsonBytes = 1024 * 1024;

// The codec's own settings, so that the floor does the same work.
constexpr int rawWindowBits = -15;
constexpr int memoryLevel = 8;

json::Bytes jsonOf(const NetMessage& message) {
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  return json::dumpBytes(json::encode(message));
}

struct Welcomed {
  std::unique_ptr<GameBridge> bridge;
  std::unique_ptr<NetMessage> message;
  json::Bytes json;
  std::vector<std::uint8_t> encoded;
};

// A started world of four heroes, its overworld generated chunk by chunk
// outward until the welcome's JSON passes welcomeJsonBytes, as a world that
// has been explored a while is sent to a joining player.
const Welcomed& welcomed() {
  static const Welcomed made = [] {
    Welcomed w;
    w.bridge = bench::startedWorld(11, 4);
    const EntityID hero = w.bridge->heroes.front()->entity->id;
    auto build = [&] { return std::make_unique<NetMessage>(NetMessage::Welcome{{hero, w.bridge->createSave()}}); };
    w.message = build();
    w.json = jsonOf(*w.message);
    for (std::int64_t ring = 1; w.json.size() < welcomeJsonBytes && ring < 64; ++ring) {
      for (std::int64_t x = -ring; x <= ring; ++x) {
        for (std::int64_t y = -ring; y <= ring; ++y) w.bridge->generateChunkIfNeeded(ChunkCoord{x, y});
      }
      w.message = build();
      w.json = jsonOf(*w.message);
    }
    w.encoded = NetCodec::encode(*w.message);
    return w;
  }();
  return made;
}

std::vector<std::uint8_t> zlibDeflate(const json::Bytes& in) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, rawWindowBits, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

json::Bytes zlibInflate(const std::vector<std::uint8_t>& in, std::size_t size) {
  z_stream z{};
  if (inflateInit2(&z, rawWindowBits) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  json::Bytes out(size);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("inflate did not finish");
  return out;
}

void sizes(benchmark::State& state, const Welcomed& w) {
  state.counters["jsonBytes"] = static_cast<double>(w.json.size());
  state.counters["wireBytes"] = static_cast<double>(w.encoded.size());
}

// NetCodec::encode of the welcome (JSON writing and deflate) beside deflate
// alone of the JSON it writes.
void BM_EncodeWelcomeVsDeflate(benchmark::State& state) {
  const Welcomed& w = welcomed();
  sideBySide(
      state, [&] { benchmark::DoNotOptimize(NetCodec::encode(*w.message)); },
      [&] { benchmark::DoNotOptimize(zlibDeflate(w.json)); }, "zlibMs");
  sizes(state, w);
}
BENCHMARK(BM_EncodeWelcomeVsDeflate)->Unit(benchmark::kMillisecond)->Iterations(1);

// NetCodec::decode of the welcome's bytes (inflate and JSON reading into a
// message) beside inflate alone of the same bytes.
void BM_DecodeWelcomeVsInflate(benchmark::State& state) {
  const Welcomed& w = welcomed();
  sideBySide(
      state, [&] { benchmark::DoNotOptimize(NetCodec::decode(w.encoded)); },
      [&] { benchmark::DoNotOptimize(zlibInflate(w.encoded, w.json.size())); }, "zlibMs");
  sizes(state, w);
}
BENCHMARK(BM_DecodeWelcomeVsInflate)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tolvex::net
