#include "hostile_crowd.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "bench_clock.h"
#include "bomb.h"
#include "hostile_peer.h"

namespace tolvex::bench::load {

namespace {

// The noise peers cut their random bytes from; their slices start anywhere.
constexpr std::size_t noisePoolBytes = 1024 * 1024;
// How long one poll waits at most: the trickles and budgets are paced in
// tenths of a second, and stop() is seen within this.
constexpr int pollMs = 10;

}  // namespace

HostileCrowd::HostileCrowd(int peers, std::uint16_t port, std::uint32_t seed, double untilSeconds)
    : thread_([this, peers, port, seed, untilSeconds] { run(peers, port, seed, untilSeconds); }) {}

HostileCrowd::~HostileCrowd() { stop(); }

void HostileCrowd::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void HostileCrowd::run(int peers, std::uint16_t port, std::uint32_t seed, double untilSeconds) {
  AttackPayloads payloads;
  std::mt19937 random(seed);
  payloads.noise.resize(noisePoolBytes);
  for (auto& byte : payloads.noise) byte = static_cast<std::uint8_t>(random());
  bool bombs = false;
  for (int i = 0; i < peers; ++i) bombs = bombs || attackOf(i) == Attack::bomb;
  if (bombs) {
    try {
      payloads.bomb = std::make_shared<const Bytes>(framed(makeBomb()));
      bombBytes_ = static_cast<std::int64_t>(payloads.bomb->size());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tolvex-load: %s The bomb peers send nothing.\n", error.what());
    }
  }

  std::vector<std::unique_ptr<HostilePeer>> crowd;
  for (int i = 0; i < peers; ++i) {
    crowd.push_back(std::make_unique<HostilePeer>(attackOf(i), i + 1, port, payloads, seed));
  }
  ready_ = true;
  while (!attacking_ && !stopping_ && steadySeconds() < untilSeconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }

  std::vector<pollfd> fds;
  std::vector<std::size_t> firsts(crowd.size() + 1);
  while (!stopping_ && steadySeconds() < untilSeconds) {
    fds.clear();
    double now = steadySeconds();
    for (std::size_t i = 0; i < crowd.size(); ++i) {
      firsts[i] = fds.size();
      crowd[i]->prepare(now, fds);
    }
    firsts[crowd.size()] = fds.size();
    if (::poll(fds.data(), fds.size(), pollMs) < 0 && errno != EINTR) break;
    now = steadySeconds();
    for (std::size_t i = 0; i < crowd.size(); ++i) {
      crowd[i]->handle(std::span<const pollfd>(fds.data() + firsts[i], firsts[i + 1] - firsts[i]), now);
    }
  }

  for (const auto& peer : crowd) {
    peer->closeAll();
    counts_[static_cast<std::size_t>(peer->attack())] += peer->counts();
  }
}

}  // namespace tolvex::bench::load
