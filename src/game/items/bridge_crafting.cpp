// Crafting: the current hero's craft list, the workstation and materials
// tests it shares with salvage and repair, the craft action and batches, and
// the quality roll of what is made.
//
// The host has no sound service: the sounds a recipe's "play_sound" effects
// and a masterwork ask for are for a player's device, so nothing here
// requests them.
#include <algorithm>
#include <cmath>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/core/world_options.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"
#include "json/text.h"

namespace tolvex {

namespace {

// Looks up without inserting, so the counts stay unchanged and a card the hero lacks reads as 0.
std::int64_t countOf(const GameBridge::CardCounts& counts, const std::string& cardID) {
  const auto it = counts.find(cardID);
  return it == counts.end() ? 0 : it->second;
}

// A tag that names a kind of station ("forge_hot", "anvil_2") counts as
// that kind.
std::string stationKind(const std::string& tag) {
  if (tag.starts_with("forge")) return "forge";
  if (tag.starts_with("anvil")) return "anvil";
  return tag;
}

// Each gear piece is an entity of its own; a recipe's count comes from the
// content, which is not trusted to be sensible.
constexpr std::int64_t maxPiecesPerOutput = 1000;

}  // namespace

const TradesDefinition::Crafting& GameBridge::craftTuning() const { return content.trades.crafting; }

// Half rounded up and never below 1: 5 gives 3, and 1 gives 1. Dividing before adding the
// remainder can't overflow, as adding 1 first could.
std::int64_t GameBridge::halfCost(std::int64_t cost) {
  if (cost < 1) return 1;
  return cost / 2 + cost % 2;
}

// Only the first output decides. `cost` spares such recipes the pace's surcharge, and `craft`
// passes the answer on to the skill gain.
bool GameBridge::isPracticeRecipe(const InteractionRule& rule) const {
  if (rule.outputs.empty()) return false;
  const CardDefinition* card = content.card(rule.outputs.front().cardId);
  return card && std::find(card->tags.begin(), card->tags.end(), "training") != card->tags.end();
}

// The one place where the pace changes a material count; the list, the test and the charge all go
// through it and so agree. At Swift's 1.75, a count of 3 becomes 5.25 and is rounded up to 6.
// Paces at 1 return the count untouched.
std::int64_t GameBridge::cost(std::int64_t count, const InteractionRule& rule) const {
  const double scale = craftingCost(pace);
  if (scale > 1 && !isPracticeRecipe(rule)) return truncatedInt(std::ceil(scale * static_cast<double>(count)));
  return count;
}

// Inputs that aren't used up must be held as well. An input without an id can't be matched to a
// card, so it makes the whole recipe impossible, while a recipe with no inputs passes.
bool GameBridge::hasMaterials(const InteractionRule& rule, const CardCounts& counts) const {
  for (const auto& input : rule.inputs) {
    if (!input.id) return false;
    if (countOf(counts, *input.id) < cost(input.resolvedCount(), rule)) return false;
  }
  return true;
}

bool GameBridge::isNearWorldEntity(const std::string& tag, TileCoord from) const {
  const MapID::Map map = hero->currentMap;
  bool found = false;
  world.each<Position, Tags>([&](Entity entity, const Position& position, const Tags& tags) {
    // Returning true goes on to the next entity; the false below ends the walk at the first match.
    if (!tags.has(tag) || position.tile.distance(from) > 3) return true;
    const MapID* on = world.findComponent<MapID>(entity);
    // An entity without a map component counts as standing on the overworld.
    if ((on ? on->map : MapID::Map::overworld) != map) return true;
    // A campfire on another hero's level is not beside this one.
    if (!onHeroLevel(entity)) return true;
    found = true;
    return false;
  });
  return found;
}

bool GameBridge::isNearStation(const std::string& tag) const {
  const auto at = playerPosition();
  if (!at) return false;
  const std::string kind = stationKind(tag);
  // The city's stations are fixed tiles, not only tagged entities: the blacksmith serves as forge
  // and anvil, the wizard as alchemy station, and a campfire counts as near anywhere in the city.
  // A miss here still falls through to the search for tagged entities.
  if (hero->currentMap == MapID::Map::city) {
    if ((kind == "forge" || kind == "anvil") && isNear(blacksmithTile, *at)) return true;
    if (kind == "alchemy" && isNear(wizardTile, *at)) return true;
    if (kind == "campfire") return true;
  }
  return isNearWorldEntity(kind, *at);
}

bool GameBridge::isRevealed(const InteractionRule& rule) const {
  const auto skill = rule.skillID();
  if (!rule.revealWithin || !skill) return true;
  // With a minimum of 60 and a reveal distance of 10, the recipe shows from skill 50. Recipes
  // without a skill or a distance always show.
  return skillValue(*skill) >= rule.resolvedMinSkill() - *rule.revealWithin;
}

std::optional<UnmetRequirement> GameBridge::unmetRequirement(const InteractionRule& rule) const {
  if (!rule.alsoRequires) return std::nullopt;
  // A std::map already walks its keys in text order.
  for (const auto& [key, need] : *rule.alsoRequires) {
    // A key that names no skill is passed over and blocks nothing. Where several needs are unmet,
    // only the first in key order is reported.
    const auto skill = json::enumFromText<SkillID>(key);
    if (skill && need > skillValue(*skill)) return UnmetRequirement{*skill, need};
  }
  return std::nullopt;
}

std::vector<CraftableRecipe> GameBridge::allRecipes(std::optional<SkillID> skill) const {
  const CardCounts counts = inventoryCardCounts();
  std::map<std::string, std::int64_t> makers;
  for (const auto& rule : content.interactions) {
    // Counts the recipes per first output before any filter, so a recipe keeps the same display
    // name whichever skill the list is asked for.
    ++makers[rule.outputs.empty() ? std::string() : rule.outputs.front().cardId];
  }

  std::vector<CraftableRecipe> rows;
  for (const auto& rule : content.interactions) {
    if (rule.outputs.empty()) continue;
    const auto ruleSkill = rule.skillID();
    if (skill && ruleSkill != skill) continue;
    if (!isRevealed(rule)) continue;

    const auto& output = rule.outputs.front();
    const CardDefinition* card = content.card(output.cardId);
    std::string displayName = card ? card->name : output.cardId;
    // Several recipes can make the same card; naming the first ingredient tells their rows apart.
    if (makers[output.cardId] > 1 && !rule.inputs.empty() && rule.inputs.front().id) {
      displayName += " · " + content.name(*rule.inputs.front().id);
    }

    // A recipe without a skill is judged as if the hero had 100, here and in `craft`.
    const double value = ruleSkill ? skillValue(*ruleSkill) : 100.0;
    const double minSkill = rule.resolvedMinSkill();
    const bool isEquipment = card && card->type == CardType::equipment;
    const bool qualityMade = takesQuality(output.cardId);

    std::optional<std::int64_t> batches;
    for (const auto& input : rule.inputs) {
      const std::int64_t each = cost(input.resolvedCount(), rule);
      // The scarcest input sets the limit: 12 held at 3 each and 7 held at 2 each allow 4 and 3,
      // so 3 batches. An input that costs nothing gives 0, which also avoids dividing by zero.
      const std::int64_t allowed = each < 1 ? 0 : (input.id ? countOf(counts, *input.id) : 0) / each;
      batches = batches ? std::min(*batches, allowed) : allowed;
    }

    CraftableRecipe row{
        .id = rule.id,
        .rule = rule,
        .displayName = std::move(displayName),
        .outputArt = content.cardArt(output.cardId),
        .outputCount = output.resolvedCount(),
        .skill = ruleSkill,
        .minSkill = minSkill,
        .successChance = craftSuccessChance(value, minSkill, rule.resolvedMaxSkill()),
        .hasMaterials = hasMaterials(rule, counts),
        .meetsSkill = value >= minSkill,
        .nearStation = !rule.requiredStation || isNearStation(*rule.requiredStation),
        .exceptionalChance = 0,
        .masterworkChance = 0,
        .bonusChance = 0,
        .maxBatches = 0,
        .missingSkill = std::nullopt,
    };
    const double margin = value - minSkill;
    // Below the minimum skill the margin is negative, so the chances stay at the zeros set above.
    // Gear gets no bonus chance because `craft` rolls extra pieces only for other goods.
    if (row.meetsSkill && qualityMade) {
      row.exceptionalChance = craftTuning().exceptionalChance(margin);
      row.masterworkChance = craftTuning().masterworkChance(margin);
    }
    if (row.meetsSkill && !isEquipment) row.bonusChance = craftTuning().bonusChance(margin);
    row.maxBatches = batches.value_or(0);
    if (const auto unmet = unmetRequirement(rule)) {
      row.missingSkill =
          "Needs " + std::string(tolvex::displayName(unmet->skill)) + " " + std::to_string(truncatedInt(unmet->need));
    }
    rows.push_back(std::move(row));
  }

  // Rows equal in both skill and name keep the order of the content, so the list doesn't shuffle
  // between calls.
  std::stable_sort(rows.begin(), rows.end(), [](const CraftableRecipe& a, const CraftableRecipe& b) {
    if (a.minSkill != b.minSkill) return a.minSkill < b.minSkill;
    return a.displayName < b.displayName;
  });
  return rows;
}

std::vector<CraftableRecipe> GameBridge::availableRecipes() const {
  auto rows = allRecipes(std::nullopt);
  std::erase_if(rows, [](const CraftableRecipe& row) { return !row.canCraft(); });
  return rows;
}

std::vector<RecipeIngredient> GameBridge::recipeIngredients(const CraftableRecipe& recipe) const {
  const CardCounts counts = inventoryCardCounts();
  std::vector<RecipeIngredient> lines;
  for (const auto& input : recipe.rule.inputs) {
    if (!input.id) continue;
    const CardDefinition* card = content.card(*input.id);
    // The needed count includes the pace's surcharge and so matches what `craft` will take.
    lines.push_back({.cardID = *input.id,
                     .art = content.cardArt(*input.id),
                     .name = card ? card->name : *input.id,
                     .needed = cost(input.resolvedCount(), recipe.rule),
                     .have = countOf(counts, *input.id)});
  }
  return lines;
}

std::string GameBridge::outputCardDescription(const CraftableRecipe& recipe) const {
  if (recipe.rule.outputs.empty()) return "";
  const CardDefinition* card = content.card(recipe.rule.outputs.front().cardId);
  return card ? card->description : "";
}

CardType GameBridge::outputCardType(const CraftableRecipe& recipe) const {
  if (recipe.rule.outputs.empty()) return CardType::resource;
  const CardDefinition* card = content.card(recipe.rule.outputs.front().cardId);
  return card ? card->type : CardType::resource;
}

bool GameBridge::craft(const CraftableRecipe& recipe) {
  // For a forwarded craft, true means that the request was handed over, not that anything was
  // made.
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::craft(recipe.id, 1)); })) return true;
  const InteractionRule& rule = recipe.rule;
  // All refusals come before the first random draw and before any material is taken, so a refused
  // craft costs nothing. The recipe's minimum skill isn't among them; it counts through the
  // success chance.
  if (!hasMaterials(rule, inventoryCardCounts())) return false;
  if (rule.requiredStation && !isNearStation(*rule.requiredStation)) return false;
  if (const auto unmet = unmetRequirement(rule)) {
    log("You need " + std::string(displayName(unmet->skill)) + " " + std::to_string(truncatedInt(unmet->need)) +
            " to make the " + recipe.displayName + ".",
        JournalKind::warning);
    return false;
  }

  const auto skill = rule.skillID();
  // Read once, before the skill gain, so a point gained by this attempt can't change its own
  // chance or quality margin.
  const double value = skill ? skillValue(*skill) : 100.0;
  const double chance = craftSuccessChance(value, rule.resolvedMinSkill(), rule.resolvedMaxSkill());
  if (skill) {
    // Runs before the success roll, so failures teach too. The gain is judged by the trained
    // skill, whereas success uses the value that includes worn bonuses.
    attemptSkillGain(*skill, practiceGainChance(baseSkill(*skill), rule.resolvedMaxSkill(), chance),
                     isPracticeRecipe(rule));
  }

  if (!world.rng.nextBool(chance)) {
    for (const auto& input : rule.inputs) {
      // Half of the scaled cost is lost: a count of 3 costs 6 at Swift, so a failure takes 3.
      // Inputs that aren't used up are spared.
      if (input.isConsumed() && input.id) removeFromInventory(*input.id, halfCost(cost(input.resolvedCount(), rule)));
    }
    log("You failed to create the " + recipe.displayName + ", and some materials were lost.", JournalKind::warning);
    floatText("Failed", std::nullopt, FloatingTextStyle::warning);
    return false;
  }

  // Materials leave the pack before anything is made, so the room they free is there for the
  // results.
  for (const auto& input : rule.inputs) {
    if (input.isConsumed() && input.id) removeFromInventory(*input.id, cost(input.resolvedCount(), rule));
  }
  const double margin = value - rule.resolvedMinSkill();
  const std::string& heroName = hero->name;

  for (const auto& output : rule.outputs) {
    // A guaranteed output makes no random draw. One that misses its chance is skipped, though the
    // materials are already spent.
    if (output.resolvedChance() < 1 && !world.rng.nextBool(output.resolvedChance())) continue;
    const CardDefinition* card = content.card(output.cardId);

    if (card && card->type == CardType::equipment) {
      // Each piece rolls its own quality, so one craft can yield both plain and masterwork gear.
      for (std::int64_t piece = 0; piece < std::min(output.resolvedCount(), maxPiecesPerOutput); ++piece) {
        const auto entity = spawnItemEntity(output.cardId);
        if (!entity) continue;
        const std::int64_t tier = rollCraftQuality(margin);
        // Quality must come before the signature, because `signWork` adds the crafter to the
        // quality it finds on the item. Both are done before the piece is stowed or laid down.
        applyQuality(tier, *entity, heroName);
        signWork(*entity, skill);
        if (canFit(*entity)) {
          appendSlot(*entity);
        } else if (const auto at = playerPosition()) {
          placeOnMap(*entity, *at, hero->currentMap);
        }
        const Name* named = world.findComponent<Name>(*entity);
        const std::string name = named ? named->value : recipe.displayName;
        // `rollCraftQuality` yields 0, 1 or 4, so what lies between this test and the one for 4 is
        // exceptional work.
        if (tier < 1) {
          log("You create " + text::withArticle(name) + ".", JournalKind::loot);
          floatText(recipe.displayName, std::nullopt, FloatingTextStyle::loot);
          continue;
        }
        chronicle(heroName + " crafted " + text::withArticle(name) + (tier < 4 ? "." : "!"),
                  ChronicleEntry::Kind::craft);
        if (tier >= 4) {
          log("Everything you know goes into the work. You create a masterwork, and sign it: " + name + "!",
              JournalKind::quest);
          showBanner("Masterwork!", name, content.cardArt(output.cardId));
          floatText("Masterwork!", std::nullopt, FloatingTextStyle::gold);
        } else {
          log("You create an exceptional quality item: " + name + "!", JournalKind::quest);
          floatText(recipe.displayName + " · Exceptional!", std::nullopt, FloatingTextStyle::gold);
        }
      }
      continue;
    }

    const std::int64_t count = output.resolvedCount();
    std::int64_t extra = 0;
    // The bonus is a quarter of the batch rounded down, or 1 for batches below 4: 10 gives 2 extra
    // and 3 gives 1.
    if (world.rng.nextBool(craftTuning().bonusChance(margin))) extra = count >= 4 ? count / 4 : 1;
    const std::int64_t total = saturating::add(count, extra);
    std::int64_t tier = 0;
    std::string prefix;
    if (takesQuality(output.cardId)) {
      // One roll covers the whole batch, so everything handed over below shares a single tier.
      tier = rollCraftQuality(margin);
      if (tier >= 1) prefix = std::string(ItemQuality::names[ItemQuality::clampedTier(tier)]) + " ";
    }
    giveOrDrop(output.cardId, total, tier);
    const std::string qname = prefix + (card ? card->name : output.cardId);

    std::string note = extra >= 1 ? " Your skill stretched the materials further." : "";
    if (tier >= 1) {
      if (const auto declared = definitionComponent<Consumable>(output.cardId)) {
        // Compares the consumable as declared with its raised form to show the gain: 20 raised to
        // 25 reads "20 + 5". Only the first effect that rose is named, in the order healing, mana,
        // damage.
        const Consumable raised = ItemQuality::scaled(*declared, tier);
        const auto rise = [](std::int64_t base, std::int64_t now) {
          return std::to_string(base) + " + " + std::to_string(saturating::subtract(now, base));
        };
        if (raised.healAmount > declared->healAmount) {
          note += " Each heals " + rise(declared->healAmount, raised.healAmount) + ".";
        } else if (raised.restoreMana > declared->restoreMana) {
          note += " Each restores " + rise(declared->restoreMana, raised.restoreMana) + " mana.";
        } else if (raised.damageNearest > declared->damageNearest) {
          note += " Each deals " + rise(declared->damageNearest, raised.damageNearest) + ".";
        }
      }
    }
    log("You create " + std::to_string(total) + " " + qname + "." + note,
        tier >= 1 ? JournalKind::quest : JournalKind::loot);
    // Batches enter the chronicle only as masterworks, while single gear pieces do so from
    // exceptional quality on.
    if (tier >= 4) {
      chronicle(heroName + " crafted " + std::to_string(total) + " " + qname + ".", ChronicleEntry::Kind::craft);
    }
    floatText("+" + std::to_string(total) + " " + (tier >= 1 ? qname : recipe.displayName), std::nullopt,
              tier >= 1 || extra >= 1 ? FloatingTextStyle::gold : FloatingTextStyle::loot);
  }
  // True means that the attempt succeeded, even if each output missed its own chance.
  return true;
}

std::int64_t GameBridge::batchBound(const InteractionRule& rule) const {
  // Every attempt, made or failed, takes at least one of each input it uses
  // up, so the pack held at the start bounds the batch even for a recipe
  // whose outputs hand some inputs back.
  const CardCounts counts = inventoryCardCounts();
  std::optional<std::int64_t> bound;
  for (const auto& input : rule.inputs) {
    if (!input.isConsumed() || !input.id || cost(input.resolvedCount(), rule) < 1) continue;
    // The bound is the number held, not divided by the cost, because a failure takes only about
    // half. With 10 held at a cost of 4, failures take 2 each and five attempts are possible. The
    // bound is therefore loose, and `craftBatch` checks the materials again before each attempt.
    const std::int64_t held = countOf(counts, *input.id);
    bound = bound ? std::min(*bound, held) : held;
  }
  return bound.value_or(maxCraftBatch);
}

std::int64_t GameBridge::craftBatch(const CraftableRecipe& recipe, std::int64_t times) {
  // A forwarded batch answers with the number asked for, since its outcome isn't known here.
  if (forwardedToHost([&] { return std::optional<PlayerAction>(PlayerAction::craft(recipe.id, times)); })) {
    return times;
  }
  const InteractionRule& rule = recipe.rule;
  // Zero and negative requests count as one attempt. The bound can still bring the number down to
  // 0 when a needed input is missing.
  const std::int64_t attempts = std::min(times >= 2 ? times : 1, batchBound(rule));
  std::int64_t made = 0;
  // Attempts that use nothing up (refused at the station or for want of
  // skill, or giving back what they take) would repeat alike for as long as
  // the player asked: they stop at the cap.
  std::int64_t idle = 0;
  CardCounts counts = inventoryCardCounts();
  for (std::int64_t i = 0; i < attempts && idle < maxCraftBatch; ++i) {
    if (!hasMaterials(rule, counts)) break;
    if (craft(recipe)) ++made;
    CardCounts after = inventoryCardCounts();
    // An attempt is idle unless the pack holds less of some used-up input than before it. Idle
    // attempts are counted over the whole batch, not just in a row.
    const bool usedUp = std::any_of(rule.inputs.begin(), rule.inputs.end(), [&](const auto& input) {
      return input.isConsumed() && input.id && countOf(after, *input.id) < countOf(counts, *input.id);
    });
    if (!usedUp) ++idle;
    // Carried over as the next attempt's starting counts, so the pack is counted once per attempt.
    counts = std::move(after);
  }
  return made;
}

// ---- Quality ----

std::int64_t GameBridge::rollCraftQuality(double margin) {
  // Written as a negation so that a margin that is not a number also ends as plain quality.
  if (!(margin >= 0)) return 0;
  // The exceptional roll happens only after a missed masterwork. With chances of 0.1 and 0.5,
  // exceptional work comes up 0.9 × 0.5 = 45% of the time.
  if (world.rng.nextBool(craftTuning().masterworkChance(margin))) return 4;
  if (world.rng.nextBool(craftTuning().exceptionalChance(margin))) return 1;
  return 0;
}

// Gear and consumables take a quality. `allRecipes` and `craft` both ask here, so chances aren't
// shown for goods that never get a roll.
bool GameBridge::takesQuality(const std::string& cardID) const {
  const CardDefinition* card = content.card(cardID);
  if (card && card->type == CardType::equipment) return true;
  return definitionComponent<Consumable>(cardID).has_value();
}

}  // namespace tolvex
