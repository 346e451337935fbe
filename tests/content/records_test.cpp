// The definition records of the content files: their strict reading (no
// decoding defaults) and the defaults and formulas of their accessors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "content/art.h"
#include "content/biome_definition.h"
#include "content/card_definition.h"
#include "content/effects.h"
#include "content/loot_tables.h"
#include "content/recipe.h"
#include "content/spell_definition.h"
#include "content/status_definition.h"
#include "content/story_definition.h"
#include "content/vendor_definition.h"
#include "content/world_definition.h"

namespace tolvex {
namespace {

// Hides the record type T behind one function signature, so a single table can hold rows that
// decode cards, recipes, worlds and spells. The decoded record is thrown away, because those rows
// ask just whether decoding throws.
template <class T>
std::function<void(const std::string&)> reader() {
  return [](const std::string& text) { (void)json::decodeText<T>(text); };
}

// A complete loot document that several tests share. Its numbers are load-bearing: the boss weight
// 10 gives the legend pity of 25 checked below, and cost_base 50 with cost_per_level 10 gives the
// bounty cost of 90 at level 4.
constexpr const char* lootTables = R"({
  "tiers": [{"tier": 1, "name": "Rare", "level_min": 1, "level_max": 9, "drop_chance": 0.01,
             "pity": 100, "uniques": ["ember_blade"]}],
  "champion_mult": 3.0, "boss_chance": 0.25,
  "pity_weight": {"normal": 1, "champion": 3, "boss": 10},
  "reforge": {"cost": [100, 250], "shatter_chance": 0.1},
  "bounty": {"cost_base": 50, "cost_per_level": 10, "kills_min": 5, "kills_max": 12, "level_below": 2,
             "level_above": 3, "reward_mult": 1.5, "reward_per_kill_level": 4, "duration_minutes": 45,
             "pity_bonus": 20, "cache_chance": 0.1, "max_active": 2},
  "ascendant_cloth": {"level_min": 20, "chance": 0.001, "champion_mult": 2.0, "boss_chance": 0.05,
                      "legend_chance": 0.2, "pity": 500, "items": ["ascendant_hood"]}
})";

// Goes through parsed JSON rather than cutting text, so the result stays well formed whichever key
// is dropped. It reaches top-level keys only, not those inside "bounty" or "reforge".
std::string lootWithout(const std::string& key) {
  auto value = json::parse(lootTables);
  value.erase(key);
  return json::dump(value);
}

// The two marks between percent signs are filled in by quest(). The template has no "chapter" key,
// and the tests rely on that.
constexpr const char* questTemplate = R"({"id": "q1", "scope": "%SCOPE%", "title": "T", "giver": "elda", "summary": "S",
  "group": "main", "requires": [], "min_level": 1,
  "objectives": [{"id": "o1", "kind": "%KIND%", "text": "Slay it", "count": 1}],
  "offer": [], "reminder": {"id": "r", "speaker": "elda", "text": "Go"}, "complete": [],
  "reward": {"gold": 10, "items": [{"card_id": "apple", "count": 2}], "standing": 1}})";

// Swaps the marks for the given words without checking them, so a caller can pass a scope or kind
// that the decoder must refuse. The lengths 7 and 6 are those of the marks themselves, and the
// second position is searched for after the first replacement has shifted the text.
std::string quest(const std::string& scope, const std::string& kind) {
  std::string text = questTemplate;
  text.replace(text.find("%SCOPE%"), 7, scope);
  text.replace(text.find("%KIND%"), 6, kind);
  return text;
}

// Puts the quest text unquoted into the quests array of an otherwise empty story, so a decoding
// failure in such a story comes from the quest.
std::string story(const std::string& questJson) {
  return R"({"title": "The Tale", "speakers": [], "buildings": {}, "landmarks": {}, "prologue": [],
    "zones": {}, "bosses": {}, "barks": {}, "quests": [)" +
         questJson + "]}";
}

// Starts from a quest that decodes, so the dropped key is the one difference from the accepted
// case. The key may be absent already, as "chapter" is, and the erase then changes nothing.
std::string questWithout(const std::string& key) {
  auto value = json::parse(quest("world", "slay"));
  value.erase(key);
  return json::dump(value);
}

// A zone with the keys the decoder demands. It leaves out "safe_radius" on purpose of the tests,
// which expect the zone to decode without it.
constexpr const char* zoneJsonText = R"({"id": "meadow", "glyph": "m", "name": "Meadow", "emoji": "M", "biome": "plains",
  "level_min": 1, "level_max": 5, "entry": [0, 0], "resource_density": 1.0, "spawners_per_chunk": 0.5,
  "resources": [], "creatures": [{"card_id": "wolf", "weight": 3}], "encounters": []})";

// The extra text lands behind the last key, so it must bring its own leading comma, as in ',
// "legends": null'. With an empty extra and the default zone this is the smallest world that the
// tests decode.
std::string world(const std::string& extra, const std::string& zoneJson = zoneJsonText) {
  return R"({"seed": 42, "chunk_rows": ["m"], "zones": [)" + zoneJson +
         R"(], "landmarks": [], "dungeons": [], "roads": [])" + extra + "}";
}

std::string zoneWithout(const std::string& key) {
  auto value = json::parse(zoneJsonText);
  value.erase(key);
  return json::dump(value);
}

// The count mark stands without quotes, so "2" becomes a JSON number and "2.5" a fractional one.
// The extra mark follows the last key, so text put there needs a leading comma. There is no
// "cast_time" here, which the cast duration test depends on.
constexpr const char* spellJson = R"({"id": "spark", "name": "Spark", "emoji": "S", "circle": 1, "mana": 4,
  "target": "enemy", "radius": 0, "reagents": [{"id": "ash", "count": %COUNT%}],
  "effects": [{"type": "deal_damage", "min": 2, "max": 5}], "description": "Zap.",
  "min_skill": 0, "max_skill": 40 %EXTRA%})";

// Both marks are 7 characters long, hence the same length twice. Leaving out the extra replaces
// its mark with nothing, which is needed to make the text valid JSON.
std::string spell(const std::string& count, const std::string& extra = "") {
  std::string text = spellJson;
  text.replace(text.find("%COUNT%"), 7, count);
  text.replace(text.find("%EXTRA%"), 7, extra);
  return text;
}

// Each row pairs a reader with a text and says whether it must decode. Together the rows fix the
// rules: unknown keys are ignored, an optional key may be missing or null, a required key may be
// neither, fractions are refused where whole numbers are expected, and lists of words such as
// CardType are closed while effects and requirements take other words.
TEST(ContentRecordReading, IsStrictWithoutDefaults) {
  struct Case {
    const char* name;
    // Built by reader<T>(), so the row itself carries the record type and the loop below needs no
    // knowledge of it.
    std::function<void(const std::string&)> read;
    std::string json;
    bool decodes;
  };
  // These fragments have no braces, so a row can append keys before closing the object. Each
  // leaves out something the record requires: the card its type, the recipe its inputs, the status
  // its duration and the vendor its greeting. Closing a fragment at once therefore gives a text
  // that must fail.
  const std::string card = R"("id": "iron_ore", "name": "Iron Ore", "description": "Ore.", "tags": [], "emoji": "I")";
  const std::string recipe = R"("id": "smelt", "duration": 2, "outputs": [{"card_id": "iron_bar"}])";
  const std::string status = R"("id": "poisoned", "name": "Poisoned", "description": "Ill.")";
  const std::string vendor = R"("id": "smith", "name": "Smith", "emoji": "S", "items": ["iron_sword"])";
  const Case cases[] = {
      {"card, minimal", reader<CardDefinition>(), "{" + card + R"(, "type": "resource"})", true},
      {"card, unknown key ignored", reader<CardDefinition>(), "{" + card + R"(, "type": "resource", "flavour": 1})",
       true},
      {"card, optional keys null", reader<CardDefinition>(),
       "{" + card + R"(, "type": "resource", "art": null, "value": null, "on_harvest": null})", true},
      {"card, type outside CardType", reader<CardDefinition>(), "{" + card + R"(, "type": "weapon"})", false},
      {"card, type null", reader<CardDefinition>(), "{" + card + R"(, "type": null})", false},
      {"card, no type", reader<CardDefinition>(), "{" + card + "}", false},
      {"card, fractional value", reader<CardDefinition>(), "{" + card + R"(, "type": "resource", "value": 2.5})",
       false},
      {"card, on_harvest without outputs", reader<CardDefinition>(),
       "{" + card + R"(, "type": "resource", "on_harvest": {"consumed": true}})", false},
      {"card, on_play of any words", reader<CardDefinition>(),
       "{" + card + R"(, "type": "spell", "on_play": {"costs": [{"type": "mana", "n": 1}]}})", true},
      {"card, components of any JSON", reader<CardDefinition>(),
       "{" + card + R"(, "type": "creature", "components": {"health": {"current": 5}, "odd": [1, null]}})", true},
      {"card, tags not an array", reader<CardDefinition>(), R"({"id": "a", "name": "A", "description": "",
        "type": "event", "tags": "rare", "emoji": "?"})",
       false},
      {"biome, empty spawn table", reader<BiomeDefinition>(),
       R"({"id": "plains", "name": "Plains", "base_color": "#00FF00", "difficulty_range": [1, 3],
         "spawn_table": []})",
       true},
      {"biome, no spawn table", reader<BiomeDefinition>(),
       R"({"id": "plains", "name": "Plains", "base_color": "#00FF00", "difficulty_range": [1, 3]})", false},
      {"biome, fractional spawn weight", reader<BiomeDefinition>(),
       R"({"id": "plains", "name": "Plains", "base_color": "#00FF00", "difficulty_range": [],
         "spawn_table": [{"card_id": "wolf", "weight": 2.5}]})",
       false},
      {"effect, type alone", reader<EffectDefinition>(), R"({"type": "heal"})", true},
      {"effect, no type", reader<EffectDefinition>(), R"({"amount": 3})", false},
      {"effect, type not text", reader<EffectDefinition>(), R"({"type": 3})", false},
      {"effect, not an object", reader<EffectDefinition>(), R"(["heal"])", false},
      {"condition, no type", reader<ConditionDefinition>(), R"({"level": 3})", false},
      {"recipe, minimal", reader<InteractionRule>(), "{" + recipe + R"(, "inputs": [{"id": "iron_ore"}]})", true},
      {"recipe, input with only tag and count", reader<InteractionRule>(),
       "{" + recipe + R"(, "inputs": [{"tag": "ore", "count": 2}]})", true},
      {"recipe, input type outside CardType", reader<InteractionRule>(),
       "{" + recipe + R"(, "inputs": [{"type": "weapon"}]})", false},
      {"recipe, requirements of any words", reader<InteractionRule>(),
       "{" + recipe + R"(, "inputs": [], "requirements": [{"type": "near", "what": "forge"}]})", true},
      {"recipe, no duration", reader<InteractionRule>(), R"({"id": "smelt", "inputs": [], "outputs": []})", false},
      {"recipe, output without card_id", reader<InteractionRule>(),
       R"({"id": "smelt", "inputs": [], "duration": 1, "outputs": [{"count": 1}]})", false},
      {"loot tables, complete", reader<LootTablesDefinition>(), lootTables, true},
      {"loot tables, no ascendant cloth", reader<LootTablesDefinition>(), lootWithout("ascendant_cloth"), true},
      {"loot tables, no bounty", reader<LootTablesDefinition>(), lootWithout("bounty"), false},
      {"status, minimal", reader<StatusDefinition>(), "{" + status + R"(, "duration": 3})", true},
      {"status, emoji null", reader<StatusDefinition>(), "{" + status + R"(, "duration": 3, "emoji": null})", true},
      {"status, duration null", reader<StatusDefinition>(), "{" + status + R"(, "duration": null})", false},
      {"status, on_apply and on_remove of any words", reader<StatusDefinition>(),
       "{" + status + R"(, "duration": 3, "on_apply": [{"type": "glow"}], "on_remove": [{"type": "x"}]})", true},
      {"story, complete", reader<StoryDefinition>(), story(quest("world", "slay")), true},
      {"story, quest without chapter", reader<StoryDefinition>(), story(questWithout("chapter")), true},
      {"story, quest without min_level", reader<StoryDefinition>(), story(questWithout("min_level")), false},
      {"story, objective kind outside list", reader<StoryDefinition>(), story(quest("world", "explore")), false},
      {"story, scope outside list", reader<StoryDefinition>(), story(quest("guild", "talk")), false},
      {"story, no quests", reader<StoryDefinition>(),
       R"({"title": "", "speakers": [], "buildings": {}, "landmarks": {}, "prologue": [], "zones": {},
         "bosses": {}, "barks": {}})",
       false},
      {"world, minimal", reader<WorldDefinition>(), world(""), true},
      {"world, legends null", reader<WorldDefinition>(), world(R"(, "legends": null)"), true},
      {"world, zone without safe_radius", reader<WorldDefinition>(), world("", zoneWithout("safe_radius")), true},
      {"world, zone without spawners_per_chunk", reader<WorldDefinition>(),
       world("", zoneWithout("spawners_per_chunk")), false},
      {"world, negative seed", reader<WorldDefinition>(),
       R"({"seed": -1, "chunk_rows": [], "zones": [], "landmarks": [], "dungeons": [], "roads": []})", false},
      {"world, legend without respawn_minutes", reader<WorldDefinition>(),
       world(R"(, "legends": [{"id": "l", "creature": "drake", "x": 1, "y": 2}])"), false},
      {"world, road point of three numbers", reader<WorldDefinition>(),
       R"({"seed": 1, "chunk_rows": [], "zones": [], "landmarks": [], "dungeons": [],
         "roads": [[[0, 0, 7], [1, 1]]]})",
       true},
      {"spell, without cast_time", reader<SpellDefinition>(), spell("2"), true},
      {"spell, without max_skill", reader<SpellDefinition>(),
       [] {
         // Erasing needs a named value to work on, so the row calls a lambda on the spot and
         // stores the text it returns.
         auto v = json::parse(spell("2"));
         v.erase("max_skill");
         return json::dump(v);
       }(),
       false},
      {"spell, fractional reagent count", reader<SpellDefinition>(), spell("2.5"), false},
      {"spell, effect without type", reader<SpellDefinition>(),
       [] {
         auto v = json::parse(spell("2"));
         // Replaces the whole effects list by one effect that has just a minimum. The spell around
         // it is valid, so the row shows that a failure in a nested effect fails the spell too.
         v["effects"] = json::parse(R"([{"min": 2}])");
         return json::dump(v);
       }(),
       false},
      {"vendor, without rates", reader<VendorDefinition>(), "{" + vendor + R"(, "greeting": "Hail."})", true},
      {"vendor, without greeting", reader<VendorDefinition>(), "{" + vendor + "}", false},
      {"art ref, without tint", reader<ArtRef>(), R"({"icon": "sword"})", false},
      {"theme, without credits", reader<ArtThemeDefinition>(),
       R"({"ui": {"ui.arrow": {"icon": "arrow", "tint": "#FFFFFF"}}, "terrain": {}})", false},
  };
  for (const auto& c : cases) {
    // All rows share the two assertions below, so without this trace a failure would not tell
    // which row it belongs to.
    SCOPED_TRACE(c.name);
    if (c.decodes) {
      EXPECT_NO_THROW(c.read(c.json));
    } else {
      // The exception type matters: a text that fails with something other than a DecodeError
      // fails the test as well.
      EXPECT_THROW(c.read(c.json), json::DecodeError);
    }
  }
}

// Checks both sides of each default. The loop decodes cards that write no item keys, so the
// answers come from the type; the card after it writes every one of those keys, and the written
// values must win.
TEST(CardDefinition, ResolvesItemPropertiesByType) {
  struct Case {
    const char* type;
    double weight;
    bool stackable;
    bool pickable;
  };
  // Resources are the one type that stacks and can be picked up by default, and equipment the one
  // type with a weight other than 0.5.
  const Case cases[] = {
      {"resource", 0.5, true, true},    {"creature", 0.5, false, false}, {"structure", 0.5, false, false},
      {"equipment", 2.0, false, false}, {"spell", 0.5, false, false},    {"event", 0.5, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto card = json::decodeText<CardDefinition>(std::string(R"({"id": "x", "name": "X", "description": "",
      "tags": [], "emoji": "?", "type": ")") + c.type + "\"}");
    // The fallback value is 1 for all six types, so it has no column in the table.
    EXPECT_EQ(card.resolvedValue(), 1);
    EXPECT_DOUBLE_EQ(card.resolvedWeight(), c.weight);
    EXPECT_EQ(card.isStackable(), c.stackable);
    EXPECT_EQ(card.isPickable(), c.pickable);
    EXPECT_FALSE(card.isHarvestable());
  }

  // A structure is a telling choice here: by default it weighs 0.5 and neither stacks nor can be
  // picked up, so 7.5 and the two true answers can come only from the written keys.
  const auto written = json::decodeText<CardDefinition>(R"({"id": "x", "name": "X", "description": "", "tags": [],
    "emoji": "?", "type": "structure", "value": 40, "weight": 7.5, "stackable": true, "pickable": true,
    "on_harvest": {"outputs": [{"card_id": "log", "chance": 0.25}]},
    "components": {"stackable": {"maxStackSize": 50}}})");
  EXPECT_EQ(written.resolvedValue(), 40);
  EXPECT_DOUBLE_EQ(written.resolvedWeight(), 7.5);
  EXPECT_TRUE(written.isStackable());
  EXPECT_TRUE(written.isPickable());
  // Must stop the test on failure, since the next lines reach into the optional block.
  ASSERT_TRUE(written.isHarvestable());
  const auto& output = written.onHarvest->outputs.at(0);
  // The output writes a chance but no count, so the count falls back to 1 while 0.25 is kept as
  // written.
  EXPECT_EQ(output.resolvedCount(), 1);
  EXPECT_DOUBLE_EQ(output.resolvedChance(), 0.25);
  // The block has no "consumed" key, and a harvest then counts as consuming its card.
  EXPECT_TRUE(written.onHarvest->isConsumed());
  ASSERT_TRUE(written.components.has_value());
  // Components stay raw JSON, so their values are reached step by step. This "stackable" is an
  // object inside the components and is separate from the card's own true or false key of the same
  // name.
  EXPECT_EQ(written.components->at("stackable").asObject()->at("maxStackSize").intValue(), 50);
}

// An effect has one fixed field, its type, and a map for the rest. The test covers what enters
// that map, how the typed getters treat a value of another type, and that encoding puts both parts
// back together.
TEST(EffectDefinition, KeepsEveryOtherKeyAsAParameter) {
  const auto bare = json::decodeText<EffectDefinition>(R"({"type": "heal"})");
  EXPECT_EQ(bare.type, "heal");
  EXPECT_TRUE(bare.params.empty());

  const auto full = json::decodeText<EffectDefinition>(
      R"({"type": "summon", "creatures": ["wolf", 7], "wild": "true", "seconds": 30, "note": null})");
  // The text has five keys. The type goes to its own field and the other four become parameters,
  // the null note among them.
  EXPECT_EQ(full.params.size(), 4u);
  EXPECT_EQ(full.params.count("type"), 0u);
  EXPECT_FALSE(full.boolParam("wild").has_value());  // a string is no boolean
  // Written as the whole number 30, and still readable as a double.
  EXPECT_DOUBLE_EQ(full.doubleParam("seconds").value(), 30.0);
  EXPECT_EQ(full.arrayParam("creatures")->size(), 2u);
  // A key written as null is present and gives a pointer to a null value, whereas a key that was
  // never written gives no pointer. Callers can tell the two apart.
  EXPECT_TRUE(full.param("note")->isNull());
  EXPECT_EQ(full.param("missing"), nullptr);
  // The round trip holds only if encoding writes the type beside the parameters and keeps the null
  // one.
  EXPECT_EQ(json::decode<EffectDefinition>(json::encode(full)), full);
}

// Three readings of the same keys. A tick multiplies "amount" by the stacks and counts fewer than
// one stack as one. A spell takes the range from "min" and "max" and falls back to "amount" for
// both ends. An area effect uses the range alone and gets {0, 0} without it.
TEST(EffectDefinition, ReadsAmountsAsTheRulesDo) {
  struct Case {
    const char* json;
    std::int64_t stacks;
    std::int64_t tick;
    std::pair<std::int64_t, std::int64_t> spell;
    std::pair<std::int64_t, std::int64_t> area;
  };
  // Amount 2 at 3 stacks ticks for 6, and at 0 stacks still for 2. A 2.0 counts as whole, while
  // 2.5 and the text "2" count as absent and give 0. A maximum of 1 under a minimum of 3 is lifted
  // to 3. The heal ticks for its amount 9 but is cast for 2 to 6. The largest amount at 2 stacks
  // stays at INT64_MAX instead of overflowing.
  const Case cases[] = {
      {R"({"type": "deal_damage", "amount": 2})", 3, 6, {2, 2}, {0, 0}},
      {R"({"type": "deal_damage", "amount": 2})", 0, 2, {2, 2}, {0, 0}},
      {R"({"type": "deal_damage", "amount": 2})", 1, 2, {2, 2}, {0, 0}},
      {R"({"type": "deal_damage", "amount": 2.0})", 3, 6, {2, 2}, {0, 0}},
      {R"({"type": "deal_damage", "amount": 2.5})", 3, 0, {0, 0}, {0, 0}},
      {R"({"type": "deal_damage", "amount": "2"})", 3, 0, {0, 0}, {0, 0}},
      {R"({"type": "deal_damage", "amount": 5})", 1, 5, {5, 5}, {0, 0}},
      {R"({"type": "deal_damage", "min": 3, "max": 1})", 1, 0, {3, 3}, {3, 3}},
      {R"({"type": "deal_damage", "min": "3", "amount": 4})", 1, 4, {4, 4}, {0, 0}},
      {R"({"type": "heal", "min": 2, "max": 6, "amount": 9})", 1, 9, {2, 6}, {2, 6}},
      {R"({"type": "deal_damage", "amount": 9223372036854775807})", 2, INT64_MAX, {INT64_MAX, INT64_MAX}, {0, 0}},
  };
  for (const auto& c : cases) {
    // The stacks belong in the trace because the first three rows have the same JSON.
    SCOPED_TRACE(std::string(c.json) + " stacks " + std::to_string(c.stacks));
    const auto effect = json::decodeText<EffectDefinition>(c.json);
    EXPECT_EQ(effect.tickAmount(c.stacks), c.tick);
    EXPECT_EQ(effect.spellAmountRange(), c.spell);
    EXPECT_EQ(effect.areaAmountRange(), c.area);
  }
}

// The first rule leaves out every optional key and shows the defaults. The rows after it vary the
// skill keys, while their inputs and outputs write explicit zeros and false.
TEST(InteractionRule, ResolvesItsSkillBandAndCounts) {
  const auto minimal = json::decodeText<InteractionRule>(
      R"({"id": "smelt", "inputs": [{"id": "iron_ore"}], "duration": 2, "outputs": [{"card_id": "iron_bar"}]})");
  EXPECT_FALSE(minimal.skillID().has_value());
  EXPECT_DOUBLE_EQ(minimal.resolvedMinSkill(), 0);
  // Without a written maximum the band ends 40 above the minimum, here 0 + 40.
  EXPECT_DOUBLE_EQ(minimal.resolvedMaxSkill(), 40);
  EXPECT_EQ(minimal.resolvedPriority(), 0);
  EXPECT_EQ(minimal.inputs[0].resolvedCount(), 1);
  EXPECT_TRUE(minimal.inputs[0].isConsumed());
  EXPECT_EQ(minimal.outputs[0].resolvedCount(), 1);
  EXPECT_DOUBLE_EQ(minimal.outputs[0].resolvedChance(), 1.0);
  EXPECT_FALSE(minimal.effects.has_value());

  struct Case {
    const char* extra;
    std::optional<SkillID> skill;
    double min;
    double max;
  };
  // A minimum of 50 gives 90, and -5 gives 35, by the same step of 40. A written maximum of 30 is
  // kept even though it lies below the minimum. Skill names match by exact spelling, so the
  // capital letter in the third row yields no skill, just like an unknown word.
  const Case cases[] = {
      {R"("skill": "blacksmithing", "min_skill": 50)", SkillID::blacksmithing, 50, 90},
      {R"("skill": "blacksmithing", "min_skill": 50, "max_skill": 30)", SkillID::blacksmithing, 50, 30},
      {R"("skill": "Blacksmithing")", std::nullopt, 0, 40},
      {R"("skill": "juggling", "min_skill": -5)", std::nullopt, -5, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const auto rule = json::decodeText<InteractionRule>(
        std::string(R"({"id": "r", "inputs": [{"id": "a", "count": 0, "consumed": false}], "duration": 1,
          "outputs": [{"card_id": "b", "count": 0}], )") +
        c.extra + "}");
    EXPECT_EQ(rule.skillID(), c.skill);
    EXPECT_DOUBLE_EQ(rule.resolvedMinSkill(), c.min);
    EXPECT_DOUBLE_EQ(rule.resolvedMaxSkill(), c.max);
    // A written zero must survive. Treating zero as missing would turn it into the default of 1.
    EXPECT_EQ(rule.inputs[0].resolvedCount(), 0);
    EXPECT_FALSE(rule.inputs[0].isConsumed());
    EXPECT_EQ(rule.outputs[0].resolvedCount(), 0);
  }
}

// A status that does not stack holds one stack whatever is asked. A stackable one takes the
// requested stacks up to its maximum, both on the first application and when more are added.
TEST(StatusDefinition, ResolvesStacks) {
  struct Case {
    const char* extra;
    bool stackable;
    std::int64_t maxStacks;
    std::int64_t firstOfThree;       // a first application asking for 3 stacks
    std::int64_t againFromTwoByTwo;  // applied again with 2 stacks to a bearer of 2
  };
  // With a maximum of 5, asking for 3 gives 3, and 2 more on top of 2 gives 4. Stackable without a
  // maximum means a maximum of 1. A maximum of 5 changes nothing while stacking is off, and a
  // maximum of 0 leaves no stacks at all.
  const Case cases[] = {
      {"", false, 1, 1, 1},
      {R"(, "stackable": true)", true, 1, 1, 1},
      {R"(, "stackable": false, "max_stacks": 5)", false, 5, 1, 1},
      {R"(, "stackable": true, "max_stacks": 5)", true, 5, 3, 4},
      {R"(, "stackable": true, "max_stacks": 0)", true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const auto status = json::decodeText<StatusDefinition>(
        std::string(R"({"id": "poisoned", "name": "Poisoned", "description": "", "duration": 4)") + c.extra + "}");
    EXPECT_EQ(status.isStackable(), c.stackable);
    EXPECT_EQ(status.resolvedMaxStacks(), c.maxStacks);
    EXPECT_EQ(status.initialStacks(3), c.firstOfThree);
    EXPECT_EQ(status.stacksAfterReapplying(2, 2), c.againFromTwoByTwo);
  }
}

// Decodes valid tables once, then overwrites the tiers and costs in place to reach shapes such as
// gaps and repeated numbers.
TEST(LootTables, FindsTiersAndReforgeCosts) {
  auto tables = json::decodeText<LootTablesDefinition>(lootTables);
  // Sets just the number and the level band, which is all that these lookups are judged by.
  auto band = [](std::int64_t number, std::int64_t low, std::int64_t high) {
    LootTablesDefinition::Tier tier;
    tier.tier = number;
    tier.levelMin = low;
    tier.levelMax = high;
    return tier;
  };
  tables.tiers = {band(1, 1, 9), band(2, 10, 19), band(3, 20, 99)};
  // Levels outside the bands still find a tier: 0 lies below the first band and gets the first
  // tier, 150 lies above the last and gets the last.
  EXPECT_EQ(tables.tierForLevel(0)->tier, 1);
  EXPECT_EQ(tables.tierForLevel(15)->tier, 2);
  EXPECT_EQ(tables.tierForLevel(150)->tier, 3);
  tables.tiers = {band(1, 1, 9), band(2, 20, 29)};
  // Level 12 falls into the gap between 9 and 20 and goes to the next band up, not back to the one
  // below.
  EXPECT_EQ(tables.tierForLevel(12)->tier, 2);
  tables.tiers = {band(2, 1, 9), band(2, 10, 19)};
  // Two tiers share the number 2, and the first in the list wins, as its lowest level of 1 shows.
  EXPECT_EQ(tables.tier(2)->levelMin, 1);
  EXPECT_FALSE(tables.tier(5).has_value());
  EXPECT_FALSE(LootTablesDefinition::empty().tierForLevel(5).has_value());

  tables.reforge.cost = {100, 250, 600};
  // The tier serves as an index from zero that is held within the list: -1 reads the first cost
  // and 7 the last. With no costs at all the answer is 0.
  const std::pair<std::int64_t, std::int64_t> costs[] = {{0, 100}, {1, 250}, {2, 600}, {7, 600}, {-1, 100}};
  for (const auto& [tier, cost] : costs) EXPECT_EQ(tables.reforgeCost(tier), cost) << "tier " << tier;
  EXPECT_EQ(LootTablesDefinition::empty().reforgeCost(3), 0);
}

TEST(LootTables, NamesTiersAndCountsPity) {
  // Numerals exist for 1 to 8. Zero and negative numbers give an empty text, and larger numbers
  // stay at VIII.
  const std::pair<std::int64_t, const char*> numerals[] = {{0, ""}, {3, "III"}, {8, "VIII"}, {9, "VIII"}, {-2, ""}};
  for (const auto& [number, numeral] : numerals) {
    LootTablesDefinition::Tier tier;
    tier.tier = number;
    EXPECT_EQ(tier.numeral(), numeral) << "tier " << number;
  }
  LootTablesDefinition::Tier tier;
  tier.levelMin = 10;
  tier.levelMax = 98;
  // The escape is the en dash, so this compares with the exact character and not with a hyphen.
  EXPECT_EQ(tier.levelText(), "Lv 10\u201398");
  // A highest level of 99 is shown as open-ended, while 98 just above still prints as a range.
  tier.levelMax = 99;
  EXPECT_EQ(tier.levelText(), "Lv 10+");

  const auto tables = json::decodeText<LootTablesDefinition>(lootTables);
  // The legend weight is two and a half times the boss weight, 10 * 2.5 = 25. The odd boss weight
  // of 3 below is there to reach a half and pin down the rounding.
  EXPECT_EQ(tables.pityWeight.legend(), 25);
  LootTablesDefinition::PityWeight odd{1, 1, 3};
  EXPECT_EQ(odd.legend(), 8);  // 7.5 rounds away from zero
  // The base of 50 plus 10 for each of 4 levels.
  EXPECT_EQ(tables.bounty.cost(4), 90);
  ASSERT_TRUE(tables.ascendantCloth.has_value());
  EXPECT_EQ(tables.ascendantCloth->items.front(), "ascendant_hood");
}

// The empty tables are what the rules work with when nothing was read, so each value must be
// harmless: multipliers are 1 and leave amounts unchanged, chances are 0, and lists are empty.
TEST(LootTables, EmptyValueDropsNothing) {
  const auto& empty = LootTablesDefinition::empty();
  EXPECT_TRUE(empty.tiers.empty());
  EXPECT_DOUBLE_EQ(empty.championMult, 1.0);
  EXPECT_DOUBLE_EQ(empty.bossChance, 0.0);
  EXPECT_EQ(empty.pityWeight, (LootTablesDefinition::PityWeight{1, 1, 1}));
  EXPECT_TRUE(empty.reforge.cost.empty());
  EXPECT_EQ(empty.bounty.killsMin, 1);
  EXPECT_EQ(empty.bounty.killsMax, 1);
  EXPECT_DOUBLE_EQ(empty.bounty.rewardMult, 1.0);
  EXPECT_EQ(empty.bounty.durationMinutes, 60);
  // No contract may be active at once, which turns bounties off although the kill counts and
  // duration above are not zero.
  EXPECT_EQ(empty.bounty.maxActive, 0);
  EXPECT_FALSE(empty.ascendantCloth.has_value());
}

// Reads a story through to its rewards, then checks how an objective picks its card, the written
// form of a line, and the empty story.
TEST(StoryDefinition, ReadsQuestsAndWritesLinesWhole) {
  const auto tale = json::decodeText<StoryDefinition>(story(quest("world", "deliver")));
  const auto& q = tale.quests.at(0);
  EXPECT_EQ(q.scope, StoryQuest::Scope::world);
  // The quest's group is "main", but it has no chapter, and the group alone does not make it a
  // main chapter.
  EXPECT_FALSE(q.isMainChapter());
  EXPECT_EQ(q.minLevel, 1);
  EXPECT_EQ(q.objectives.at(0).kind, StoryObjective::Kind::deliver);
  EXPECT_FALSE(q.objectives.at(0).card().has_value());
  EXPECT_EQ(q.reward.items.at(0).cardId, "apple");

  // A missing card list and an empty one both give no card. With several cards the first is
  // returned, so their order in the content matters.
  StoryObjective objective;
  objective.cards = std::vector<std::string>{};
  EXPECT_FALSE(objective.card().has_value());
  objective.cards = std::vector<std::string>{"drake", "wyrm"};
  EXPECT_EQ(objective.card(), "drake");

  // Compares the exact text: blank fields are written out rather than left off, and the keys come
  // in this order.
  EXPECT_EQ(json::encodeText(StoryLine{"l1", "", ""}), R"({"id":"l1","speaker":"","text":""})");

  const auto& empty = StoryDefinition::empty();
  EXPECT_EQ(empty.title, "");
  EXPECT_TRUE(empty.quests.empty() && empty.speakers.empty() && empty.zones.empty() && empty.bosses.empty());
}

// The vendor part moves from an absent specialty list to a filled one. The spell part raises the
// skill argument to shorten the cast, then lowers the base time until the cast counts as instant.
TEST(VendorAndSpell, ResolveRatesAndCastTimes) {
  auto vendor = json::decodeText<VendorDefinition>(
      R"({"id": "smith", "name": "Smith", "emoji": "S", "greeting": "Hail.", "items": ["iron_sword"]})");
  EXPECT_DOUBLE_EQ(vendor.resolvedBaseRate(), 0.8);
  EXPECT_DOUBLE_EQ(vendor.resolvedSpecialtyRate(), 1.0);
  // Without a specialty list no tag matches. Once there is one, a single shared tag is enough, so
  // "tool" matches although "ore" does not.
  EXPECT_FALSE(vendor.isSpecialty({"metal"}));
  vendor.specialty = std::vector<std::string>{"metal", "tool"};
  EXPECT_TRUE(vendor.isSpecialty({"ore", "tool"}));
  EXPECT_FALSE(vendor.isSpecialty({"ore"}));

  auto mend = json::decodeText<SpellDefinition>(spell("2"));
  mend.id = "mend";
  // The scroll's id is derived from the spell's, so renaming a spell also requires renaming its
  // scroll card.
  EXPECT_EQ(mend.scrollCardID(), "scroll_mend");
  EXPECT_FALSE(mend.castTime.has_value());
  // With no written cast time the base is 1.0 second. An argument of 30 shortens it to 0.8.
  EXPECT_DOUBLE_EQ(mend.castDuration(0), 1.0);
  EXPECT_DOUBLE_EQ(mend.castDuration(30), 0.8);
  EXPECT_DOUBLE_EQ(mend.castDuration(500), 0.5);  // never below half
  // A base just above the limit for instant casts: 0.08 still takes time, but shortened at 100, to
  // no less than half of that, it completes at once.
  mend.castTime = 0.08;
  EXPECT_FALSE(SpellDefinition::completesAtOnce(mend.castDuration(0)));
  EXPECT_TRUE(SpellDefinition::completesAtOnce(mend.castDuration(100)));
}

TEST(ArtRef, ComparesBothFieldsAndWritesThePlaceholder) {
  // The icons are equal, so the inequality can come only from the tint.
  EXPECT_NE(ArtRef("sword", "#FFFFFF"), ArtRef("sword", "#000000"));
  EXPECT_EQ(ArtRef("sword", "#FFFFFF"), ArtRef("sword", "#FFFFFF"));
  // Equal references must hash alike, or hashed containers would fail to find them. Different
  // references may collide, so no inequality of hashes is asserted.
  EXPECT_EQ(std::hash<ArtRef>{}(ArtRef("sword", "#FFFFFF")), std::hash<ArtRef>{}(ArtRef("sword", "#FFFFFF")));
  EXPECT_EQ(json::encodeText(ArtRef::unknown()), R"({"icon":"perspective-dice-six-faces-random","tint":"#9A9AA6"})");
}

}  // namespace
}  // namespace tolvex
