// The content shipped in resources/: every file is there and loads whole,
// every id the rules ask for by name resolves, and every id one content
// record names in another exists. A missing id never fails at run time (the
// rules quietly make nothing), so these checks are the only place a typo in
// the content shows up.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content/art.h"
#include "content/content_manager.h"
#include "test_folders.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;

// Resolved once when the program starts and then used both for the shared load and for the direct
// reads of the theme file.
const fs::path shippedFolder{tolvex::test_folders::shippedContent()};

// Loads the whole content once for all tests of the suite and keeps what the loader printed. The
// tests share this one object and see it as const, so none can change what another one checks.
class ShippedResources : public testing::Test {
 protected:
  // Standard output is captured around the load alone, so the log holds the loader's lines and
  // nothing from the tests. The capture has to end here, since it would otherwise swallow later
  // output.
  static void SetUpTestSuite() {
    content_ = std::make_unique<ContentManager>();
    testing::internal::CaptureStdout();
    content_->loadAll(shippedFolder);
    log_ = testing::internal::GetCapturedStdout();
  }
  // Frees the content when the suite ends instead of keeping it until the program's static objects
  // are destroyed.
  static void TearDownTestSuite() { content_.reset(); }

  // Valid only between the suite's set-up and tear-down, because it dereferences the pointer
  // without a check.
  static const ContentManager& content() { return *content_; }

  // Inline, so these static members need no separate definition outside the class.
  static inline std::unique_ptr<ContentManager> content_;
  static inline std::string log_;
};

// Splits at line breaks. A final line break adds no empty entry, so "a" followed by a break gives
// one line and an empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// An absent file is skipped in silence, so presence is checked by name.
TEST_F(ShippedResources, EveryFileIsThereAndLoadsWithOneCountLine) {
  // Copies the manager's own lists, so a card or biome file added there is checked here without an
  // edit. Both calls must refer to the same container for the iterators to form a range.
  std::vector<std::string> files(ContentManager::cardFiles().begin(), ContentManager::cardFiles().end());
  files.insert(files.end(), ContentManager::biomeFiles().begin(), ContentManager::biomeFiles().end());
  // The remaining files are named by hand, so a new one has to be added here to have its presence
  // checked.
  for (const char* name :
       {"crafting", "status_effects", "spellbook", "vendors", "loot_tables", "trades", "story", "world", "theme"}) {
    files.emplace_back(name);
  }
  // Expects rather than asserts, so one run reports all missing files.
  for (const auto& name : files) EXPECT_TRUE(fs::is_regular_file(contentFilePath(shippedFolder, name))) << name;

  const auto& c = content();
  // The counts come from the loaded content itself, so adding a card or zone does not break the
  // test. What is fixed is the wording and the order of the numbers.
  const std::string expected =
      "[Content] Loaded " + std::to_string(c.cards.size()) + " cards, " + std::to_string(c.interactions.size()) +
      " recipes, " + std::to_string(c.biomes.size()) + " biomes, " + std::to_string(c.statuses.size()) + " statuses, " +
      std::to_string(c.spells.size()) + " spells, " + std::to_string(c.world.zones.size()) + " zones";
  // Compares the whole log, not just a part of it. One further printed line, such as a message
  // about a record that failed, makes the vectors differ.
  EXPECT_EQ(lines(log_), std::vector<std::string>{expected}) << log_;
  // A file that failed leaves its built-in (empty) value, which the count
  // line alone would not reveal for the single-record files.
  for (std::size_t count : {c.cards.size(), c.interactions.size(), c.statuses.size(), c.spells.size(), c.vendors.size(),
                            c.world.zones.size(), c.world.landmarks.size(), c.world.dungeons.size(),
                            c.loot.tiers.size(), c.story.quests.size(), c.trades.fishing.waters.size()}) {
    EXPECT_GT(count, 0u);
  }
  // The built-in empty tables allow 0 active contracts, so a positive number also shows that the
  // bounty values came from the file.
  EXPECT_GT(c.loot.bounty.maxActive, 0) << "no bounty contract could ever be bought";
  // The theme is read directly here rather than taken from the manager, so trouble with it shows
  // as an exception.
  ASSERT_NO_THROW(ArtThemeDefinition::readFile(contentFilePath(shippedFolder, "theme")));
}

// Ids written into the rules themselves: cards they spawn or hand out,
// statuses and vendors they look up, the waystone every hero starts attuned
// to, the biomes of generated tiles, the waters and grades they ask for, and
// the art keys they draw with.
TEST_F(ShippedResources, EveryIdTheRulesNameResolves) {
  // Ids of one kind, separated by blanks.
  struct Case {
    // Picks the lookup in resolves() below. A kind it does not know is reported as a failure
    // instead of being skipped.
    const char* kind;
    const char* ids;
  };
  // Neighbouring string literals join without a separator, so each piece that is followed by
  // another must end with a blank. Otherwise the last id of one and the first of the next would
  // fuse. A kind may have several rows, and an id may appear in more than one.
  const Case cases[] = {
      // The hero body, the four class kits, the starting spells and their scrolls.
      {"card",
       "villager stone_axe stone_pickaxe fishing_pole training_sword wooden_shield leather_cap leather_armor "
       "bandage cooked_meat dagger ashroot moonpetal grave_dust silkweed lesser_heal_potion shortbow arrow "
       "iron_ingot coal scroll_mend scroll_spark scroll_weaken scroll_frost_bolt"},
      {"spell", "mend spark weaken frost_bolt"},
      // Places, the things placed at them, and the training grounds.
      {"card",
       "waystone healer_shrine wandering_healer trader forge anvil campfire alchemy_table dungeon_entrance "
       "treasure_chest hero_corpse rune_blank rune_marked campfire_kit alchemy_kit training_dummy sparring_rat "
       "practice_post practice_rock practice_shrub practice_pool"},
      // Fishing, treasure hoards and quest-board rewards.
      {"card",
       "glimmer_pearl message_in_a_bottle lesser_heal_potion heal_potion greater_heal_potion amber ruby sapphire "
       "emerald diamond ashroot moonpetal silkweed bloodcap grave_dust frost_lotus brimstone"},
      {"card",
       "iron_ingot iron_sword iron_helmet iron_shield iron_armor iron_ring iron_amulet "
       "copper_ingot copper_sword copper_helmet copper_shield copper_armor copper_ring copper_amulet "
       "silver_ingot silver_sword silver_helmet silver_shield silver_armor silver_ring silver_amulet "
       "gold_ingot gold_sword gold_helmet gold_shield gold_armor gold_ring gold_amulet "
       "mithril_ingot mithril_sword mithril_helmet mithril_shield mithril_armor mithril_ring mithril_amulet"},
      {"status", "poisoned burning frozen weakened strengthened blessed regenerating"},
      {"vendor", "general smith mage inn outpost"},
      {"waystone", "ws_havenbrook"},
      // Biomes of terrain, the town, caves and the training grounds.
      {"biome", "plains road water mountain lava city_floor cave_floor"},
      {"water", "ocean lava"},
      {"richness", "normal sparse rich bountiful"},
      {"art",
       "ui.arrow ui.bomb ui.bounty ui.encounter ui.quest ui.resurrect ui.shrine ui.smoke ui.standing ui.story "
       "ui.trader ui.treasure ui.trophy ui.waystone ui.world ui.wreck ui.armor ui.attack ui.bag ui.craft "
       "ui.dusted ui.gear ui.gold ui.health ui.hero ui.level ui.magic ui.mana ui.map ui.order ui.scale "
       "ui.sparkle ui.tier ui.unique ui.vein ui.warp ui.wear place.cave place.city place.descend place.lair "
       "building.training"},
      {"art",
       "skill.swordsmanship skill.archery skill.tactics skill.parrying skill.healing skill.magery "
       "skill.meditation skill.mining skill.lumberjacking skill.foraging skill.fishing skill.blacksmithing "
       "skill.carpentry skill.tailoring skill.alchemy skill.cooking set.warden set.arcanist set.prospector "
       "set.artisan"},
      {"art",
       "status.poisoned status.burning status.frozen status.weakened status.strengthened status.blessed "
       "status.regenerating"},
  };
  const auto& c = content();
  const auto theme = ArtThemeDefinition::readFile(contentFilePath(shippedFolder, "theme"));
  // Maps each kind to the place where its ids are defined. Some lookups return a pointer, others
  // are maps asked for a count, and grades and landmarks are lists that have to be searched.
  auto resolves = [&](const std::string& kind, const std::string& id) {
    if (kind == "card") return c.card(id) != nullptr;
    if (kind == "spell") return c.spell(id) != nullptr;
    if (kind == "status") return c.status(id) != nullptr;
    if (kind == "vendor") return c.vendor(id) != nullptr;
    if (kind == "biome") return c.biomes.count(id) == 1;
    if (kind == "water") return c.trades.fishing.water(id) != nullptr;
    if (kind == "art") return theme.ui.count(id) == 1;
    if (kind == "richness") {
      for (const auto& grade : c.trades.gathering.richness) {
        if (grade.id == id) return true;
      }
      return false;
    }
    if (kind == "waystone") {
      for (const auto& landmark : c.world.landmarks) {
        // The id alone is not enough: a landmark that has it but is of another kind does not
        // resolve.
        if (landmark.id == id) return landmark.kind == "waystone";
      }
      return false;
    }
    // Records the misspelt kind itself. The false that follows then fails the id's own check as
    // well, so the trace names it.
    ADD_FAILURE() << "unknown kind " << kind;
    return false;
  };
  for (const auto& test : cases) {
    std::istringstream ids(test.ids);
    // Extraction skips runs of whitespace, so the trailing blanks in the table yield no empty ids.
    for (std::string id; ids >> id;) {
      SCOPED_TRACE(std::string(test.kind) + " " + id);
      EXPECT_TRUE(resolves(test.kind, id));
    }
  }
  // The welcome banner of a new world names the first zone.
  ASSERT_FALSE(c.world.zones.empty());
  // Ties the order of the zones to the banner: placing another zone first in the world file fails
  // here.
  EXPECT_EQ(c.world.zones.front().name, "Havenbrook Meadows");
}

// Ids that one content record names in another. Each is checked where it is
// written, so a failure names the place to fix.
TEST_F(ShippedResources, EveryIdNamedByOtherContentExists) {
  // The helpers below report through expectations, so one run lists the broken references
  // together. The sets of waystones and zones are filled on the way and used by later checks, so
  // the order of the sections matters.
  const auto& c = content();
  const auto theme = ArtThemeDefinition::readFile(contentFilePath(shippedFolder, "theme"));
  // The first argument is the text that opens the failure message and names the record holding the
  // reference.
  auto card = [&](const std::string& where, const std::string& id) {
    EXPECT_NE(c.card(id), nullptr) << where << " names the unknown card '" << id << "'";
  };
  auto cards = [&](const std::string& where, const std::vector<WeightedCard>& list) {
    for (const auto& entry : list) card(where, entry.cardId);
  };
  // A speaker is either one of the story's speakers or a card, so a creature can be given lines
  // without a speaker entry.
  auto speaker = [&](const std::string& where, const std::string& id) {
    EXPECT_TRUE(c.speakers.count(id) == 1 || c.card(id) != nullptr)
        << where << " names the unknown speaker '" << id << "'";
  };
  // Effects keep their keys as free parameters, so decoding cannot notice an unknown status.
  // Effects that name none are passed over.
  auto status = [&](const std::string& where, const std::vector<EffectDefinition>& effects) {
    for (const auto& effect : effects) {
      if (const auto id = effect.stringParam("status")) {
        EXPECT_NE(c.status(*id), nullptr) << where << " names the unknown status '" << *id << "'";
      }
    }
  };
  // Gathered first because the quest objectives at the end look ids up in it. Landmarks of other
  // kinds stay out, so a quest cannot attune to one of them.
  std::set<std::string> waystones;
  for (const auto& landmark : c.world.landmarks) {
    if (landmark.kind == "waystone") waystones.insert(landmark.id);
    if (landmark.vendor) {
      EXPECT_NE(c.vendor(*landmark.vendor), nullptr) << "landmark " << landmark.id;
    }
  }

  for (const auto& [id, definition] : c.cards) {
    // Loops over the addresses of the two optional blocks to avoid copying them. One star reaches
    // the optional, and an absent block is skipped.
    for (const auto* block : {&definition.onHarvest, &definition.onDeath}) {
      if (!*block) continue;
      for (const auto& output : (*block)->outputs) card("card " + id, output.cardId);
    }
  }
  for (const auto& [id, biome] : c.biomes) {
    for (const auto& entry : biome.spawnTable) card("biome " + id, entry.cardId);
  }
  for (const auto& rule : c.interactions) {
    for (const auto& input : rule.inputs) {
      // A recipe input with just a tag decodes, but it is refused here. The assertion ends the
      // whole test, because the next line reads the id.
      ASSERT_TRUE(input.id.has_value()) << "recipe " << rule.id << " has an input the crafting rules never match";
      card("recipe " + rule.id, *input.id);
    }
    for (const auto& output : rule.outputs) card("recipe " + rule.id, output.cardId);
    // A skill name that is unknown or written in other letters reads as no skill, so this catches
    // a typo as well as a missing key.
    EXPECT_TRUE(rule.skillID().has_value()) << "recipe " << rule.id;
  }
  for (const auto& spell : c.spellOrder) {
    // The scroll's card id is built from the spell's id: the spell spark needs the card
    // scroll_spark.
    EXPECT_NE(c.card(spell.scrollCardID()), nullptr) << "spell " << spell.id << " has no scroll";
    for (const auto& reagent : spell.reagents) card("spell " + spell.id, reagent.id);
    status("spell " + spell.id, spell.effects);
    for (const auto& effect : spell.effects) {
      if (const auto creature = effect.stringParam("creature")) card("spell " + spell.id, *creature);
      // An effect may name one creature or a list of them. A missing list becomes an empty vector
      // that lives as long as the loop, and entries that are not text are passed over.
      for (const auto& value : effect.arrayParam("creatures").value_or(std::vector<AnyCodableValue>{})) {
        if (const auto creature = value.stringValue()) card("spell " + spell.id, *creature);
      }
    }
  }
  for (const auto& [id, vendor] : c.vendors) {
    for (const auto& item : vendor.items) card("vendor " + id, item);
    // The list of wanted items is optional, and a vendor without one adds no checks.
    for (const auto& item : vendor.wants.value_or(std::vector<std::string>{})) card("vendor " + id, item);
  }
  for (const auto& tier : c.loot.tiers) {
    for (const auto& item : tier.uniques) card("loot tier " + tier.name, item);
  }
  // Loot tables may leave this section out, so its items are checked only when it is there.
  if (c.loot.ascendantCloth) {
    for (const auto& item : c.loot.ascendantCloth->items) card("ascendant cloth", item);
  }

  const auto& gathering = c.trades.gathering;
  for (const auto& [skill, finds] : gathering.rareFinds) {
    for (const auto& find : finds) card("rare finds of " + skill, find.cardId);
  }
  // A guardian joins two cards, the node and the creature, and both must exist.
  for (const auto& guardian : gathering.guardians) {
    card("guardians", guardian.node);
    card("guardians", guardian.creature);
  }
  const auto& fishing = c.trades.fishing;
  for (const auto& water : fishing.waters) {
    for (const auto& fish : water.fish) card("water " + water.id, fish.cardId);
    // The prize and the serpent are single card ids that stand beside the list of fish.
    card("water " + water.id, water.prize);
    card("water " + water.id, water.serpent);
  }
  for (const auto& junk : fishing.junk) card("fishing junk", junk.cardId);
  card("fishing", fishing.pearl);
  card("fishing", fishing.bottle);

  // Filled while the zones are checked, and needed complete by the checks of waters and story
  // lines below.
  std::set<std::string> zoneIDs;
  for (const auto& zone : c.world.zones) {
    zoneIDs.insert(zone.id);
    EXPECT_EQ(c.biomes.count(zone.biome), 1u) << "zone " << zone.id << " has no biome " << zone.biome;
    cards("zone " + zone.id, zone.resources);
    cards("zone " + zone.id, zone.creatures);
    for (const auto& id : zone.safeCreatures.value_or(std::vector<std::string>{})) card("zone " + zone.id, id);
  }
  for (const auto& dungeon : c.world.dungeons) {
    card("dungeon " + dungeon.id, dungeon.boss);
    for (const auto& floor : dungeon.floors) {
      cards("dungeon " + dungeon.id, floor.creatures);
      cards("dungeon " + dungeon.id, floor.nodes);
    }
  }
  // Legends are an optional part of the world, so a world without them passes with nothing to
  // check.
  for (const auto& legend : c.world.legends.value_or(std::vector<LegendDefinition>{})) {
    card("legend " + legend.id, legend.creature);
  }
  for (const auto& water : fishing.waters) {
    // These two waters belong to no zone. Every other water takes the id of a zone, so renaming a
    // zone means renaming its water too.
    if (water.id != "ocean" && water.id != "lava") {
      EXPECT_EQ(zoneIDs.count(water.id), 1u) << "water " << water.id;
    }
  }

  for (const auto& [id, definition] : c.statuses) {
    // The three effect lists are optional. The first star follows the pointer and the second opens
    // the optional, which is done only after the test that it holds a list.
    for (const auto* list : {&definition.onApply, &definition.onTick, &definition.onRemove}) {
      if (*list) status("status " + id, **list);
    }
  }

  const auto& story = c.story;
  for (const auto& s : story.speakers) {
    // A speaker may go without art, but a key that is given must be among the theme's interface
    // art.
    EXPECT_TRUE(s.art.empty() || theme.ui.count(s.art) == 1) << "speaker " << s.id << " art " << s.art;
  }
  // In these two maps the key is a place and the value is who speaks there. The key serves just to
  // name the entry in a failure message.
  for (const auto& [building, id] : story.buildings) speaker("building " + building, id);
  for (const auto& [landmark, id] : story.landmarks) speaker("landmark " + landmark, id);
  for (const auto& [zone, line] : story.zones) {
    EXPECT_EQ(zoneIDs.count(zone), 1u) << "story line for the unknown zone " << zone;
    speaker("zone line " + zone, line.speaker);
  }
  for (const auto& [boss, lines] : story.bosses) {
    // Boss lines are keyed by the boss's card id, while the taunt and the death line each name a
    // speaker of their own.
    card("boss lines", boss);
    speaker("boss lines", lines.taunt.speaker);
    speaker("boss lines", lines.death.speaker);
  }
  for (const auto& line : story.prologue) speaker("prologue", line.speaker);
  // Barks are keyed by the speaker, so here the key itself is checked.
  for (const auto& [id, barks] : story.barks) speaker("barks", id);
  for (const auto& quest : story.quests) {
    const std::string where = "quest " + quest.id;
    speaker(where, quest.giver);
    // A required quest must be one of the story's own, or the quest that asks for it would name a
    // condition nothing can meet.
    for (const auto& required : quest.requiresQuests) EXPECT_EQ(c.storyQuests.count(required), 1u) << where;
    for (const auto& item : quest.reward.items) card(where, item.cardId);
    for (const auto& objective : quest.objectives) {
      for (const auto& id : objective.cards.value_or(std::vector<std::string>{})) card(where, id);
      // What an objective has to name depends on its kind: a waystone from the set gathered above
      // for attuning, and a speaker or card for talking. The card list is checked for all kinds.
      if (objective.kind == StoryObjectiveKind::attune) {
        EXPECT_EQ(waystones.count(objective.waystone.value_or("")), 1u) << where << " attunes no waystone";
      }
      if (objective.kind == StoryObjectiveKind::talk) speaker(where, objective.npc.value_or(""));
    }
  }
}

}  // namespace
}  // namespace tolvex
