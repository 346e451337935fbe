#include "hostile_crowd.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <random>

#include "bomb.h"

namespace tolvex::bench::load {

namespace {

// The noise peers cut their random bytes from; their slices start anywhere.
constexpr std::size_t noisePoolBytes = 1024 * 1024;

}  // namespace

HostileCrowd::HostileCrowd(int peers, std::uint32_t selected, std::uint16_t port, std::uint32_t seed,
                           double untilSeconds)
    : loop_(std::make_unique<AgentLoop>([=, this] { return make(peers, selected, port, seed); }, untilSeconds)) {}

HostileCrowd::~HostileCrowd() { stop(); }

void HostileCrowd::stop() {
  loop_->stop();
  counts_ = {};
  for (const auto& agent : loop_->agents()) {
    const auto* peer = dynamic_cast<const HostilePeer*>(agent.get());
    if (peer) counts_[static_cast<std::size_t>(peer->attack())] += peer->counts();
  }
}

AgentLoop::Agents HostileCrowd::make(int peers, std::uint32_t selected, std::uint16_t port, std::uint32_t seed) {
  std::mt19937 random(seed);
  payloads_.noise.resize(noisePoolBytes);
  for (auto& byte : payloads_.noise) byte = static_cast<std::uint8_t>(random());
  bool bombs = false;
  for (int i = 0; i < peers; ++i) bombs = bombs || attackOf(i, selected) == Attack::bomb;
  if (bombs) {
    try {
      payloads_.bomb = std::make_shared<const Bytes>(framed(makeBomb()));
      bombBytes_ = static_cast<std::int64_t>(payloads_.bomb->size());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tolvex-load: %s The bomb peers send nothing.\n", error.what());
    }
  }
  AgentLoop::Agents crowd;
  for (int i = 0; i < peers; ++i) {
    crowd.push_back(std::make_unique<HostilePeer>(attackOf(i, selected), i + 1, port, payloads_, seed));
  }
  return crowd;
}

}  // namespace tolvex::bench::load
