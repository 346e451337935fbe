/*
 * Builds the fixed messages that the protocol tests send through the JSON coding and the codec.
 * sampleWorld reads a saved game from disk, sampleDelta and sampleHeroUpdate fill their records by
 * hand, and sampleMessages puts these into labelled messages. documentOf turns a message into JSON
 * text, which the tests compare in place of the messages themselves. Tests elsewhere spell out
 * some of these values, so a change here has to be made there too.
 */
#include "net/protocol/message_samples.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "json/json.h"
#include "test_folders.h"

namespace tolvex::net::testing {

GameSave sampleWorld() {
  std::ifstream in(tolvex::test_folders::fixtures() / "saves" / "goldenvale.json", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The fixture is a world file, so its dates are ISO-8601 text; message dates are numbers and
  // need the other style, set in documentOf.
  GameSave save = decodeGameSave(text, json::DateStyle::iso8601);
  // A fraction of a second survives only in message form.
  save.metadata.createdAt = json::Date{1700000000.75};
  return save;
}

WorldDelta sampleDelta() {
  WorldDelta delta;
  delta.gameTime = 512.25;
  // Past 2^53: a double would round it.
  delta.nextEntityID = (std::uint64_t{1} << 53) + 1;
  // The second id is 2^64 - 1, the largest an unsigned 64-bit id can hold.
  delta.created = {41, 18446744073709551615u};
  delta.destroyed = {7};
  // One patch carries data as JSON bytes, the other has none and so stands for a removal. Both
  // forms are needed, since they are written differently.
  delta.patches = {{41, "position", json::toBytes(R"({"tile":{"x":3,"y":-2}})")}, {7, "health", std::nullopt}};
  delta.events = {SceneEvent(HealEvent{12, EntityID{41}}),
                  SceneEvent(FloatingTextEvent{"+5 gold", TileCoord{3, -2}, FloatingTextStyle::gold})};
  delta.chronicle = {ChronicleEntry{3, {"Aria"}, "Aria slew a wolf.", ChronicleEntry::Kind::slay, 500.5}};
  delta.newChunks = {ChunkCoord{-1, 2}};
  delta.cityGenerated = true;
  delta.roster = std::vector<RosterEntry>{{41, "Aria", CharacterTemplate::mage, MapID::Map::cave}};
  WorldStoryState story;
  story.slain = {"ancient_wyrm"};
  delta.storyWorld = story;
  return delta;
}

HeroUpdate sampleHeroUpdate() {
  HeroUpdate update;
  HeroSave save;
  save.entityID = 41;
  save.name = "Aria";
  save.characterTemplate = "mage";
  update.save = save;
  update.journal = {JournalEntry{9, "You feel stronger.", JournalKind::skill, 510}};
  update.banner = ZoneBanner{2, "Gloomwood", "Level 5-8", ArtRef("tree", "#224422"), true};
  HeroScreens screens;
  screens.shop = true;
  screens.vendorID = "smith_1";
  screens.vendorKey = "smith";
  screens.casting = ActiveCast{"recall", std::nullopt, 500, 503.5};
  update.screens = screens;
  update.caption = Caption{4, "Elder", "Welcome.", ArtRef("elder", "#ffffff"), 5, std::string("elder_1")};
  return update;
}

// Update appears three times because a missing hero update and an empty one are different
// documents.
std::vector<std::pair<std::string, NetMessage>> sampleMessages() {
  const GameSave world = sampleWorld();
  return {
      {"join", NetMessage::Join{{4, "player-1", "Aria", CharacterTemplate::ranger}}},
      {"action", NetMessage::Action{PlayerAction::castSpellAt("recall", TravelTarget{TravelTarget::Waystone{"mill"}})}},
      {"stepAway", NetMessage::StepAway{true}},
      {"offerWorld", NetMessage::OfferWorld{{4, "owner-7", world}}},
      {"hosting", NetMessage::Hosting{"Goldenvale", "Study Mac"}},
      {"welcome", NetMessage::Welcome{{41, world}}},
      {"refused", NetMessage::Refused{"This world is full."}},
      {"update with a hero update", NetMessage::Update{sampleDelta(), sampleHeroUpdate()}},
      {"update without a hero update", NetMessage::Update{WorldDelta{}, std::nullopt}},
      {"update with an empty hero update", NetMessage::Update{WorldDelta{}, HeroUpdate{}}},
      {"hostAway", NetMessage::HostAway{false}},
      {"idleWarning", NetMessage::IdleWarning{}},
      {"sentHome", NetMessage::SentHome{"You were idle too long."}},
      {"worldTaken", NetMessage::WorldTaken{"Goldenvale"}},
  };
}

std::string documentOf(const NetMessage& message) {
  // The scope is a local, so it outlives the return expression and its style holds while encode
  // writes the dates.
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  return json::dump(json::encode(message));
}

}  // namespace tolvex::net::testing
