// How long the host's one thread is kept from its event loop when the hosted
// world is written, on a world of 100,000 entities hosted through the
// application model (library, host and their observers, as the window has
// them):
//
// - around an autosave, the longest stretch between two event-loop passes,
//   beside the floor: the same world's save document serialised and written
//   to a file of its own with the same fsync and rename, once through the
//   saver's writer and once as json::dump of the document's tree;
// - around eight new heroes joining from a device process over TCP on
//   127.0.0.1, the longest stretch with a write of the world in it and the
//   longest without one (a welcome of a world this large is long by itself),
//   and how many writes the joins cost;
// - the summary the library lists after a write, read back from the file and
//   read from the text just written.
//
// The stretches are read off a 1 ms heartbeat timer: the gap between two of
// its beats is the work of the pass in between (to within a millisecond).
// "read_mb" is what the process read from files meanwhile (/proc/self/io), so
// a save that reads its world back shows it.
//
// Run alone and pinned, e.g.
//   taskset -c 6,7 build/h/bench/bench_hosting --benchmark_filter='Autosave|JoinOf8|SummaryOf'
#include <benchmark/benchmark.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_devices.h"
#include "bench_folders.h"
#include "bench_world.h"
#include "child_process.h"
#include "content/art.h"
#include "content/content_manager.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/limits.h"
#include "hosting/host_model.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "json/json.h"

namespace tolvex::bench::saving {
namespace {

using hosting::HostModel;
using hosting::WorldLibrary;
namespace fs = std::filesystem;

constexpr std::size_t worldEntities = 100'000;
// Before and after the autosave: enough passes either side to see the
// ordinary ones.
constexpr double settleSeconds = 0.3;
constexpr int autosaveAfterMs = 200;
constexpr double autosaveWindowSeconds = 1.2;
constexpr int autosaveRounds = 7;
// The device process builds eight worlds of this size from their welcomes.
constexpr double joinWithinSeconds = 100;
constexpr double afterJoinSeconds = 2;
constexpr double devicesEndWithinSeconds = 10;

// The shipped world grown to `worldEntities` with every card that is not a
// creature (resource nodes, structures, loose items, spells), far from where
// heroes join, so that the frames around a save are the save's and not the
// creatures'. Made once per run.
const json::Bytes& largeWorldText() {
  static const json::Bytes text = [] {
    DataFolder scratch;
    const fs::path url = makeWorld();
    const std::unique_ptr<GameBridge> bridge = WorldLibrary::open(url);
    std::vector<std::string> cards;
    for (const auto& [id, card] : bridge->content.cards) {
      if (card.type != CardType::creature && id != "villager") cards.push_back(id);
    }
    std::size_t next = 0;
    for (std::int64_t i = 0; bridge->world.entityCount() < worldEntities && !cards.empty(); ++i) {
      bridge->content.spawnCard(cards[next++ % cards.size()], TileCoord{4000 + i % 400, 4000 + i / 400}, bridge->world,
                                bridge->registry);
    }
    return bridge->writeSave(json::DateStyle::iso8601, maxSavedGameBytes);
  }();
  return text;
}

// Bytes this process has read through read() and the like.
double megabytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return static_cast<double>(value) / (1024.0 * 1024.0);
  }
  return 0;
}

// The gaps between the beats of a 1 ms timer, each with the time it ended.
class Heartbeat {
 public:
  struct Gap {
    double end = 0;
    double ms = 0;
  };

  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { beat(); });
  }
  void start() {
    gaps_.clear();
    last_ = steadySeconds();
    timer_.start();
  }
  void stop() {
    beat();
    timer_.stop();
  }
  const std::vector<Gap>& gaps() const { return gaps_; }
  double longestMs() const {
    double longest = 0;
    for (const Gap& gap : gaps_) longest = std::max(longest, gap.ms);
    return longest;
  }
  // The longest gap holding one of `times`, and the longest holding none.
  std::pair<double, double> longestWithAndWithout(const std::vector<double>& times) const {
    double with = 0;
    double without = 0;
    for (const Gap& gap : gaps_) {
      const double begin = gap.end - gap.ms / 1000;
      const bool holds = std::any_of(times.begin(), times.end(), [&](double t) { return t >= begin && t <= gap.end; });
      (holds ? with : without) = std::max(holds ? with : without, gap.ms);
    }
    return {with, without};
  }

 private:
  void beat() {
    const double now = steadySeconds();
    gaps_.push_back({now, (now - last_) * 1000});
    last_ = now;
  }

  QObject context_;
  QTimer timer_;
  double last_ = 0;
  std::vector<Gap> gaps_;
};

// The large world in the run's data folder, hosted by an application model
// on the local network alone, on a port the system picks. Counts the writes
// of the hosted world and when each ended.
class Hosted {
 public:
  Hosted() {
    const json::Bytes& world = largeWorldText();
    WorldLibrary::contentFolder = shippedContent();
    ArtThemeDefinition::useContentFolder(shippedContent());
    const fs::path url = WorldLibrary::folder() / "Isle.json";
    fs::create_directories(url.parent_path());
    writeSaveFile(url, world);
    WorldLibrary::Settings settings;
    settings.online = false;
    settings.keepAwake = false;
    settings.maxPlayers = deviceCount;
    WorldLibrary::save(settings, url);

    HostModel::Desktop desktop;
    desktop.checkNetwork = [](const std::function<void(HostModel::NetworkReport)>&) {};
    model = std::make_unique<HostModel>(std::vector<std::string>{"bench", "--port", "0", "--host", "Isle"},
                                        std::move(desktop));
    model->host().observe([this](std::string_view property) {
      if (property == "saved") writeTimes.push_back(steadySeconds());
    });
  }
  ~Hosted() {
    if (model) model->stopHosting();
  }
  Hosted(const Hosted&) = delete;
  Hosted& operator=(const Hosted&) = delete;

  bool hosting() const { return model->host().isHosting() && model->host().boundPort() != 0; }

  std::unique_ptr<HostModel> model;
  std::vector<double> writeTimes;
};

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_AutosaveOf100kEntityWorld(benchmark::State& state) {
  DataFolder folder;
  Hosted hosted;
  if (!hosted.hosting()) {
    state.SkipWithError(("The world was not hosted: " + hosted.model->problem().value_or("")).c_str());
    return;
  }
  GameBridge& bridge = *hosted.model->host().bridge();
  const fs::path floorFile = WorldLibrary::folder() / "floor.json";

  std::vector<double> frames;
  std::vector<double> calls;
  std::vector<double> floors;
  std::vector<double> dumpFloors;
  // Each round's longest stretch over that round's floor: the machine's
  // load changes from one round to the next.
  std::vector<double> ratios;
  double readMB = 0;
  std::size_t writes = 0;
  std::size_t listedHeroes = 0;
  for (auto _ : state) {
    // The floor: the same document of the same world, written the same way
    // to a file of its own.
    double before = steadySeconds();
    writeSaveFile(floorFile, bridge.writeSave(json::DateStyle::iso8601, maxSavedGameBytes));
    floors.push_back((steadySeconds() - before) * 1000);
    before = steadySeconds();
    writeSaveFile(floorFile, json::dumpBytes(encodeGameSaveValue(bridge.createSave(), json::DateStyle::iso8601)));
    dumpFloors.push_back((steadySeconds() - before) * 1000);

    runFor(settleSeconds);
    // Nobody plays, so the world stands still: a changed world is what an
    // autosave writes.
    ++bridge.revision;
    hosted.writeTimes.clear();
    Heartbeat heartbeat;
    const double readBefore = megabytesRead();
    heartbeat.start();
    QObject context;
    QTimer::singleShot(autosaveAfterMs, Qt::PreciseTimer, &context, [&] {
      const double start = steadySeconds();
      hosted.model->host().autosave();
      calls.push_back((steadySeconds() - start) * 1000);
    });
    runFor(autosaveWindowSeconds);
    heartbeat.stop();
    readMB = megabytesRead() - readBefore;
    writes = hosted.writeTimes.size();
    frames.push_back(heartbeat.longestMs());
    ratios.push_back(heartbeat.longestMs() / floors.back());
    state.SetIterationTime(heartbeat.longestMs() / 1000);
  }
  if (const auto entry = hosted.model->hostedEntry()) listedHeroes = entry->heroes.size();

  state.counters["entities"] = static_cast<double>(bridge.world.entityCount());
  state.counters["file_mb"] = static_cast<double>(fs::file_size(floorFile)) / (1024.0 * 1024.0);
  state.counters["frame_longest_ms"] = *std::max_element(frames.begin(), frames.end());
  state.counters["frame_median_ms"] = medianOf(frames);
  state.counters["autosave_call_median_ms"] = medianOf(calls);
  state.counters["floor_write_median_ms"] = medianOf(floors);
  state.counters["floor_write_min_ms"] = *std::min_element(floors.begin(), floors.end());
  state.counters["floor_write_max_ms"] = *std::max_element(floors.begin(), floors.end());
  state.counters["floor_dump_write_median_ms"] = medianOf(dumpFloors);
  state.counters["frame_over_floor_median"] = medianOf(ratios);
  state.counters["frame_over_floor_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["writes_per_autosave"] = static_cast<double>(writes);
  state.counters["read_mb_per_autosave"] = readMB;
  state.counters["listed_heroes"] = static_cast<double>(listedHeroes);
}
BENCHMARK(BM_AutosaveOf100kEntityWorld)->Iterations(autosaveRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JoinOf8NewHeroesTo100kEntityWorld(benchmark::State& state) {
  DataFolder folder;
  Hosted hosted;
  if (!hosted.hosting()) {
    state.SkipWithError(("The world was not hosted: " + hosted.model->problem().value_or("")).c_str());
    return;
  }
  const auto allJoined = [&] { return hosted.model->host().players().size() == static_cast<std::size_t>(deviceCount); };
  const auto listed = [&] {
    const auto entry = hosted.model->hostedEntry();
    if (!entry) return std::size_t{0};
    return static_cast<std::size_t>(std::count_if(entry->heroes.begin(), entry->heroes.end(), [](const auto& hero) {
      return hero.hasPlayer && hero.name.starts_with("Walker ");
    }));
  };

  for (auto _ : state) {
    runFor(settleSeconds);
    hosted.writeTimes.clear();
    Heartbeat heartbeat;
    const double readBefore = megabytesRead();
    heartbeat.start();
    ChildProcess devices({std::string(devicesArgument) + std::to_string(hosted.model->host().boundPort())});
    const double joinStart = steadySeconds();
    runUntil([&] { return allJoined() || !devices.running(); }, joinWithinSeconds);
    const double joinSeconds = steadySeconds() - joinStart;
    runFor(afterJoinSeconds);
    heartbeat.stop();
    const double readMB = megabytesRead() - readBefore;
    if (!allJoined()) {
      state.SkipWithError(
          ("Only " + std::to_string(hosted.model->host().players().size()) + " of the devices joined.").c_str());
      hosted.model->stopHosting();
      devices.finish(devicesEndWithinSeconds);
      return;
    }
    const auto [withWrite, withoutWrite] = heartbeat.longestWithAndWithout(hosted.writeTimes);
    state.SetIterationTime(heartbeat.longestMs() / 1000);
    state.counters["frame_longest_ms"] = heartbeat.longestMs();
    state.counters["frame_longest_with_write_ms"] = withWrite;
    state.counters["frame_longest_without_write_ms"] = withoutWrite;
    state.counters["writes"] = static_cast<double>(hosted.writeTimes.size());
    state.counters["read_mb"] = readMB;
    state.counters["join_s"] = joinSeconds;
    state.counters["listed_new_heroes"] = static_cast<double>(listed());
    hosted.model->stopHosting();
    devices.finish(devicesEndWithinSeconds);
  }
}
BENCHMARK(BM_JoinOf8NewHeroesTo100kEntityWorld)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The summary a write lists, side by side: read back from the file, as every
// save used to, and from the text just written, as a save does now.
void BM_SummaryOf100kEntityWorldReadFromTheFile(benchmark::State& state) {
  DataFolder folder;
  const fs::path url = WorldLibrary::folder() / "Isle.json";
  fs::create_directories(url.parent_path());
  writeSaveFile(url, largeWorldText());
  for (auto _ : state) benchmark::DoNotOptimize(WorldLibrary::peek(url));
}
BENCHMARK(BM_SummaryOf100kEntityWorldReadFromTheFile)->Unit(benchmark::kMillisecond);

void BM_SummaryOf100kEntityWorldFromTheWrittenText(benchmark::State& state) {
  const json::Bytes& text = largeWorldText();
  const fs::path url = "Isle.json";
  for (auto _ : state) benchmark::DoNotOptimize(WorldLibrary::summary(url, json::asText(text)));
}
BENCHMARK(BM_SummaryOf100kEntityWorldFromTheWrittenText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvex::bench::saving
