// Feeds the bytes a device could send to every part of the host that reads
// them. The first byte of an input picks the road, the rest is the payload:
//   0  the codec, as the bytes arrive from a transport;
//   1  the host session: the bytes are sent by a player who has joined, then
//      the session ticks once;
//   2  message JSON without the DEFLATE layer: mutating compressed bytes
//      almost never gets past the inflater, so this is how mutations reach
//      the record decoders;
//   3  message JSON, deflated and sent by the joined player, so that actions
//      with mutated fields reach the rules.
// Whatever the codec accepts must encode again and that encoding must decode:
// a message the host can read is one it can also pass on.
//
// With TOLVEX_FUZZ_SEEDS=<folder> in the environment the target writes a seed
// corpus of real messages for every road into that folder and exits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "content/art.h"
#include "content/content_manager.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "json/json.h"
#include "json/reader.h"
#include "net/limits.h"
#include "net/protocol/deflate.h"
#include "net/protocol/message_samples.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/session/host_session.h"
#include "net/session/loopback_transport.h"
#include "test_folders.h"

namespace tolvex::net {
namespace {

enum Road : std::uint8_t { codec = 0, session = 1, messageJson = 2, sessionJson = 3, roadCount = 4 };

constexpr const char* playerID = "fuzz-player";
constexpr const char* heroName = "Fuzzer";

// Past 1/15 s, so that every tick sends the player an update.
constexpr double tickSeconds = 0.07;

std::string jsonOf(const NetMessage& message) {
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  return json::dump(json::encode(message));
}

// One hosted world for the whole process, with one player joined from the
// "device" end of a loopback pair. Built once and never torn down: the
// fuzzer exits without unwinding, and a world kept reachable is no leak.
struct HostedWorld {
  std::unique_ptr<GameBridge> bridge;
  std::shared_ptr<LoopbackTransport> host = std::make_shared<LoopbackTransport>("host");
  std::shared_ptr<LoopbackTransport> device = std::make_shared<LoopbackTransport>("device");
  std::shared_ptr<HostSession> session;
  double now = 0;

  HostedWorld() {
    ArtThemeDefinition::useContentFolder(tolvex::test_folders::shippedContent());
    bridge = std::make_unique<GameBridge>(7, "Fuzzland");
    bridge->contentFolder = tolvex::test_folders::shippedContent();
    bridge->bootstrap();
    LoopbackTransport::connect(host, device);
    session = HostSession::start(*bridge, host);
    join();
    // Without a joined player the session road would quietly test only the
    // refusals of strangers.
    if (session->playerCount() != 1 || !player()) {
      std::fprintf(stderr, "The fuzz player could not join the hosted world.\n");
      std::abort();
    }
  }

  // Also after the player was sent home for idling, or cut off for sending
  // what no device sends, so that the session road keeps reaching a joined
  // player's receive path. The clock moves on past the pause between two
  // welcomes and the player's own spacing, so the host serves the join at
  // once.
  void join() {
    if (!host->peers().contains("device")) LoopbackTransport::connect(host, device);
    now += std::max(1 / worldWelcomesPerSecond, playerWelcomeSpacingSeconds);
    deliver(NetCodec::encode(NetMessage::Join{{wireProtocolVersion, playerID, heroName, CharacterTemplate::mage}}));
  }

  void send(const NetTransport::Message& bytes) {
    deliver(bytes);
    if (session->playerCount() == 0) join();
  }

  void deliver(const NetTransport::Message& bytes) {
    device->send(bytes, "host", true);
    host->deliver();
    now += tickSeconds;
    session->pump(now);
    // The device has no onReceive: what the host sent it is dropped here.
    device->deliver();
  }

  std::shared_ptr<Hero> player() const {
    for (const auto& hero : bridge->heroes) {
      if (hero->name == heroName) return hero;
    }
    return nullptr;
  }
};

HostedWorld& hostedWorld() {
  static HostedWorld* world = new HostedWorld();
  return *world;
}

void checkSendsAgain(const NetMessage& message) {
  std::vector<std::uint8_t> again;
  try {
    again = NetCodec::encode(message);
  } catch (const DeflateError&) {
    return;  // longer than any receiver reads: refusing to send it is right
  }
  // Anything thrown here escapes and is reported as a finding.
  (void)NetCodec::decode(again);
}

void fuzzCodec(std::span<const std::uint8_t> bytes) {
  std::optional<NetMessage> message;
  try {
    message = NetCodec::decode(bytes);
  } catch (const DeflateError&) {
  } catch (const json::DecodeError&) {
  }
  if (message) checkSendsAgain(*message);
}

void fuzzMessageJson(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<NetMessage> message;
  try {
    const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
    message = json::decodeDocument<NetMessage>(text);
  } catch (const json::DecodeError&) {
  }
  if (message) checkSendsAgain(*message);
}

// ---- Seeds ----

// One action of every case, naming items the joined hero really carries and
// ids the content really has, so that the seeds reach the rules' work rather
// than their first refusal.
std::vector<PlayerAction> sampleActions(HostedWorld& hosted) {
  const GameBridge& bridge = *hosted.bridge;
  const auto hero = hosted.player();
  EntityID first = 1, second = 2;
  if (hero && !hero->inventory.empty()) {
    first = hero->inventory.front().id;
    second = hero->inventory.back().id;
  }
  auto firstKey = [](const auto& index, std::string fallback) {
    return index.empty() ? fallback : index.begin()->first;
  };
  const std::string spell = firstKey(bridge.content.spells, "recall");
  const std::string quest = firstKey(bridge.content.storyQuests, "quest");
  return {
      PlayerAction::step(TileCoord{1, 0}),
      PlayerAction::shoot(first),
      PlayerAction::target(first),
      PlayerAction::target(std::nullopt),
      PlayerAction::bandage(),
      PlayerAction::closeScreens(),
      PlayerAction::equip(first),
      PlayerAction::unequip(EquipSlot::weapon),
      PlayerAction::eat(second),
      PlayerAction::learn(second),
      PlayerAction::drop(second),
      PlayerAction::dropSome(first, 2),
      PlayerAction::sortPack("category"),
      PlayerAction::castSpell(spell),
      PlayerAction::castSpellAt("recall", TravelTarget::waystone("mill")),
      PlayerAction::castSpellAt("recall", TravelTarget{TravelTarget::Rune{second}}),
      PlayerAction::craft(bridge.content.interactions.empty() ? "plank" : bridge.content.interactions.front().id, 1),
      PlayerAction::repair(first, "iron_ingot"),
      PlayerAction::salvage(first),
      PlayerAction::reforge(first),
      PlayerAction::buy("o1", 3),
      PlayerAction::sell(first, true),
      PlayerAction::deposit(first),
      PlayerAction::withdraw(first),
      PlayerAction::depositGold(10),
      PlayerAction::withdrawGold(10),
      PlayerAction::expandBank(),
      PlayerAction::warp("mill"),
      PlayerAction::acceptQuest(quest),
      PlayerAction::handInQuest(quest),
      PlayerAction::buyContract(),
      PlayerAction::finishDialogue(true),
  };
}

void writeSeed(const std::filesystem::path& folder, Road road, const std::string& name,
               std::span<const std::uint8_t> payload) {
  std::ofstream out(folder / (std::to_string(road) + "-" + name), std::ios::binary);
  const char selector = static_cast<char>(road);
  out.write(&selector, 1);
  out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
}

void writeSeed(const std::filesystem::path& folder, Road road, const std::string& name, std::string_view text) {
  writeSeed(folder, road, name,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void writeSeeds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::pair<std::string, NetMessage>> fromDevice = {
      {"join", NetMessage::Join{{wireProtocolVersion, "seed-player", "Seed", CharacterTemplate::ranger}}},
      {"join-returning", NetMessage::Join{{wireProtocolVersion, playerID, heroName, CharacterTemplate::mage}}},
      {"stepAway", NetMessage::StepAway{true}},
      {"stepBack", NetMessage::StepAway{false}},
  };
  for (const auto& action : sampleActions(hostedWorld())) {
    fromDevice.emplace_back("action-" + std::string(json::caseName(action)) + "-" + std::to_string(fromDevice.size()),
                            NetMessage::Action{action});
  }
  for (const auto& [name, message] : fromDevice) {
    writeSeed(folder, session, name, NetCodec::encode(message));
    writeSeed(folder, sessionJson, name, jsonOf(message));
  }
  int index = 0;
  for (const auto& [caseName, message] : testing::sampleMessages()) {
    const std::string name = std::to_string(index++);
    writeSeed(folder, codec, name, NetCodec::encode(message));
    // A whole saved world is far longer than anything a mutation should
    // work on; the codec road still gets one of each.
    const auto kind = message.caseName();
    if (kind != "welcome" && kind != "offerWorld") writeSeed(folder, messageJson, name, jsonOf(message));
  }
  for (const auto& [name, message] : fromDevice) writeSeed(folder, messageJson, name, jsonOf(message));
}

}  // namespace
}  // namespace tolvex::net

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace tolvex::net;
  if (const char* folder = std::getenv("TOLVEX_FUZZ_SEEDS")) {
    writeSeeds(folder);
    std::exit(0);
  }
  hostedWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvex::net;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  switch (data[0] % roadCount) {
    case codec:
      fuzzCodec(payload);
      break;
    case session:
      hostedWorld().send(NetTransport::Message(payload.begin(), payload.end()));
      break;
    case messageJson:
      fuzzMessageJson(payload);
      break;
    case sessionJson:
      // The player's own device compresses what it sends; only a message
      // the codec's inflater accepts gets to the session's decoder.
      try {
        hostedWorld().send(deflateRaw(payload));
      } catch (const DeflateError&) {
      }
      break;
  }
  return 0;
}
