// Dusted cloth on the current hero: the family bonus and the raised ceiling
// of worn pieces, the hold on training that the bonus brings, the wear of the
// world's ClothWear rule, the set messages, the crafter's signature on made
// work, the description rows of a piece and the ascendant-cloth drop with its
// pity counter.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/core/skill_tuning.h"
#include "game/items/dusted_set.h"
#include "game/items/dusted_set_status.h"
#include "game/quests/loot_records.h"
#include "json/text.h"

namespace tolvex {

namespace {

// Holds copies, not references, so a piece can still be read after its slot is emptied or its
// entity destroyed; `wearDustedCloth` relies on this when a piece crumbles.
struct WornPiece {
  EquipSlot slot;
  InventorySlot item;
  Equippable piece;
  DustedSet family;
};

// The unbroken dusted pieces the hero wears, in slot order. A broken piece
// counts for nothing until it is mended.
std::vector<WornPiece> wornCloth(const World& world, const Hero& hero) {
  std::vector<WornPiece> worn;
  // Walking the fixed slot list gives at most one entry per slot, which is why a full count of one
  // family means a complete set.
  for (const EquipSlot slot : DustedCloth::slots) {
    const auto it = hero.equipped.find(slot);
    if (it == hero.equipped.end()) continue;
    const Equippable* piece = world.findComponent<Equippable>(it->second.entity);
    if (!piece || piece->isBroken()) continue;
    const auto family = dustedSetOf(*piece);
    if (!family) continue;
    worn.push_back({slot, it->second, *piece, *family});
  }
  return worn;
}

// Content may hold any number; one that is not finite must not turn every
// skill of the family into NaN.
double powerOf(const Equippable& piece) { return std::isfinite(piece.clothPower) ? piece.clothPower : 0.0; }

std::string printfOneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// "+3 each". Built by appending: GCC 12 warns wrongly on "+" + a returned
// string here.
std::string perSkill(double bonus) {
  std::string text("+");
  text += GameBridge::formatBonus(bonus);
  text += " each";
  return text;
}

}  // namespace

std::string GameBridge::formatBonus(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", text::roundHalfAwayFromZero(value, 2));
  return buffer;
}

// Each unbroken piece of the family adds its power times `pieceShare`. A complete set adds
// `setShare` times its weakest power, so one strong piece can't lift the set part. Powers of 6, 9
// and 12 give 27 × `pieceShare` + 6 × `setShare`.
double GameBridge::dustedBonus(DustedSet set) const {
  std::vector<double> powers;
  for (const WornPiece& worn : wornCloth(world, *hero)) {
    if (worn.family == set) powers.push_back(powerOf(worn.piece));
  }
  // Leaving early also keeps `min_element` below from ever seeing an empty list.
  if (powers.empty()) return 0;
  double sum = 0;
  for (const double power : powers) sum += power;
  double bonus = DustedCloth::pieceShare * sum;
  if (powers.size() == DustedCloth::slots.size()) {
    bonus += DustedCloth::setShare * *std::min_element(powers.begin(), powers.end());
  }
  return bonus;
}

double GameBridge::dustedBonus(SkillID skill) const { return dustedBonus(dustedSetOf(skill)); }

double GameBridge::skillCeiling(SkillID skill) const {
  const DustedSet family = dustedSetOf(skill);
  std::int64_t ascendant = 0;
  for (const WornPiece& worn : wornCloth(world, *hero)) {
    if (worn.family == family && DustedCloth::isAscendant(worn.item.cardID)) ++ascendant;
  }
  const double base = DustedCloth::craftedCeiling;
  return base + static_cast<double>(std::min<std::int64_t>(ascendant, 3)) * (SkillTuning::hardCap - base) / 3;
}

double GameBridge::overmastery(SkillID skill) const { return overmasteryOf(skillValue(skill)); }

// The share of the way from 100 to 200, so 150 gives 0.5. The clamp makes everything up to 100
// count as 0, and anything past 200 as 1.
double GameBridge::overmasteryOf(double value) {
  const double share = (value - SkillTuning::cap) / (SkillTuning::hardCap - SkillTuning::cap);
  return std::clamp(share, 0.0, 1.0);
}

// Training stops when the cloth alone carries an unfinished skill to 100: trained 92 with a bonus
// of 8 is held back, with 7.5 it is not. A skill trained to 100 by itself is never held back.
bool GameBridge::clothHoldsBack(SkillID skill, double trained) const {
  if (trained >= SkillTuning::cap) return false;
  return trained + dustedBonus(skill) >= SkillTuning::cap;
}

void GameBridge::noteClothHoldsBack(SkillID skill) {
  // The insert is also the test: a skill already in the set returns here, so the message isn't
  // repeated at each later use.
  if (!hero->clothHeldBack.insert(skill).second) return;
  const std::string name(displayName(skill));
  log("Your dusted cloth carries your " + name +
          " to 100, so you learn nothing more of it while you wear it. Take it off to keep training.",
      JournalKind::skill);
  floatText(name + ": cloth holds you back", std::nullopt, FloatingTextStyle::skill);
}

void GameBridge::wearDustedCloth(SkillID skill) {
  if (clothWear == ClothWear::never) return;
  const DustedSet family = dustedSetOf(skill);
  std::vector<WornPiece> candidates;
  for (WornPiece& worn : wornCloth(world, *hero)) {
    // A piece with no wear maximum is left out and can't wear down under either wearing rule.
    if (worn.family == family && worn.piece.wearMax > 0) candidates.push_back(std::move(worn));
  }
  // The random draws come after this test, so a hero without wearable cloth of the family doesn't
  // advance the world's random sequence. At most one piece wears per call, each candidate being
  // equally likely.
  if (candidates.empty()) return;
  if (!world.rng.nextBool(DustedCloth::wearChance)) return;
  const auto index = world.rng.nextInt(0, static_cast<std::int64_t>(candidates.size()) - 1);
  const WornPiece& picked = candidates[static_cast<std::size_t>(index)];

  // The last point of wear is caught here, before `wearItem`, because under this rule the piece
  // leaves the world instead of staying on as a broken one.
  if (clothWear == ClothWear::crumble && picked.piece.wearCurrent <= 1) {
    // The slot is emptied before the entity goes, so the equipment never points at a destroyed
    // entity.
    hero->equipped.erase(picked.slot);
    if (world.isAlive(picked.item.entity)) world.destroyEntity(picked.item.entity);
    const std::string& name = picked.item.name;
    log("Your " + name + " is worn through. It crumbles to glittering dust.", JournalKind::warning);
    hero->pendingItemBrokenMessages.push_back(name + " crumbled away!");
    return;
  }
  wearItem(picked.slot);
}

// Gives one status for each family, those with no worn piece included, in the order of the
// enumerators. `noteDustedEquipped` picks its entry by enumerator value, so skipping or sorting
// families here would make it report the wrong set.
std::vector<GameBridge::DustedSetStatus> GameBridge::dustedSets() const {
  const std::vector<WornPiece> worn = wornCloth(world, *hero);
  std::vector<DustedSetStatus> statuses;
  for (const DustedSet family : json::allCases<DustedSet>()) {
    DustedSetStatus status;
    status.role = family;
    for (const WornPiece& piece : worn) {
      if (piece.family == family) status.pieces.emplace(piece.slot, piece.item);
    }
    status.bonus = dustedBonus(family);
    statuses.push_back(std::move(status));
  }
  return statuses;
}

void GameBridge::noteDustedEquipped(const Equippable& piece) {
  const auto family = dustedSetOf(piece);
  if (!family) return;
  // The status is built from what is worn now, so the new piece must already be in its slot for
  // its bonus to be counted.
  const DustedSetStatus status = dustedSets()[static_cast<std::size_t>(*family)];
  const std::string name(displayName(*family));
  const std::string shown = formatBonus(status.bonus);
  const auto members = skills(*family);

  if (status.isComplete()) {
    std::string line = "The " + name + " set is complete: +" + shown + " to " + text::lowercased(blurb(*family)) + ".";
    if (!members.empty()) {
      SkillID best = members.front();
      double bestValue = skillValue(best);
      for (const SkillID skill : members) {
        const double value = skillValue(skill);
        // Only a strictly higher value replaces the choice, so among equal skills the first of the
        // family is named.
        if (value > bestValue) {
          best = skill;
          bestValue = value;
        }
      }
      line += " Your " + std::string(displayName(best)) + " is now " + printfOneDecimal(bestValue) + ".";
    }
    log(line, JournalKind::quest);
    showBanner(name + " Set", "+" + shown + " to " + std::to_string(members.size()) + " skills",
               content.art("set." + status.id()), false);
  } else {
    log(name + " set " + std::to_string(status.pieces.size()) + "/" + std::to_string(DustedCloth::slots.size()) +
            ": +" + shown + " to its skills. Wear all three for the full bonus.",
        JournalKind::info);
  }

  std::vector<std::string> held;
  for (const SkillID skill : members) {
    // The same test as `clothHoldsBack`, made with the bonus already at hand. It starts from the
    // trained value; the worn value has the cloth in it already and would count the bonus twice.
    const double trained = baseSkill(skill);
    if (trained < SkillTuning::cap && trained + status.bonus >= SkillTuning::cap) {
      held.emplace_back(displayName(skill));
    }
  }
  if (held.empty()) return;
  std::string joined;
  for (std::size_t i = 0; i < held.size(); ++i) joined += (i == 0 ? "" : ", ") + held[i];
  log("While you wear it, " + joined + " won't improve: the cloth carries " + (held.size() == 1 ? "it" : "them") +
          " to 100 before you've earned it.",
      JournalKind::warning);
}

// Only dusted cloth in a crumbling world is refused; other gear can be mended under each rule.
bool GameBridge::canMend(const Equippable& piece) const {
  return !dustedSetOf(piece) || clothWear != ClothWear::crumble;
}

void GameBridge::signWork(Entity item, std::optional<SkillID> skill) {
  if (!world.isAlive(item)) return;
  // Starts from the quality already on the item, so a tier set earlier by `applyQuality` survives
  // the signing.
  ItemQuality quality = world.getComponent<ItemQuality>(item).value_or(ItemQuality{});
  quality.crafter = hero->name;
  if (skill) {
    const double value = skillValue(*skill);
    // 10 is the lowest threshold in `SkillTuning::title`, so nobody signs as "Untrained". A skill
    // of 75 signs as "Expert" and the skill's noun. With no skill given, an existing title stays
    // as it is.
    if (value >= 10) {
      quality.crafterTitle = std::string(SkillTuning::title(value)) + " " + std::string(titleNoun(*skill));
    } else {
      quality.crafterTitle.reset();
    }
  }
  world.setComponent(quality, item);
  refreshSlot(item);
}

std::vector<StatLine> GameBridge::clothStatLines(const Equippable& piece) const {
  const auto family = dustedSetOf(piece);
  if (!family) return {};
  const std::string raw(json::toText(*family));
  const double power = powerOf(piece);
  std::vector<StatLine> lines;
  lines.push_back({ArtRef::ui("set." + raw), std::string(displayName(*family)) + " set",
                   std::to_string(skills(*family).size()) + " skills"});
  lines.push_back({ArtRef::ui("ui.dusted"), "This piece", perSkill(DustedCloth::pieceShare * power)});
  // Prints the power itself, which matches `dustedBonus` for a set of equal pieces only while the
  // shares of all slots plus `setShare` add up to 1.
  lines.push_back({ArtRef::ui("ui.sparkle"), "Full set", perSkill(power)});
  if (power >= DustedCloth::ascendantPower) {
    lines.push_back({ArtRef::ui("ui.unique"), "Ceiling", "Lifts its skills past 180, toward 200"});
  }
  return lines;
}

void GameBridge::rollAscendantCloth(std::int64_t level, bool champion, bool boss, bool legend, TileCoord at,
                                    double chanceScale) {
  const auto& loot = content.loot;
  if (!loot.ascendantCloth) return;
  const auto& cloth = *loot.ascendantCloth;
  // Kills below the minimum level leave before the counter is touched, so they bring no pity.
  if (level < cloth.levelMin || cloth.items.empty()) return;

  // The tests run from rarest to commonest, so a kill that is both boss and champion weighs as a
  // boss.
  const std::int64_t weight = legend     ? loot.pityWeight.legend()
                              : boss     ? loot.pityWeight.boss
                              : champion ? loot.pityWeight.champion
                                         : loot.pityWeight.normal;
  LootProgress& progress = hero->lootProgress;
  const std::string key(ascendantPityKey);
  const auto found = progress.pityKills.find(key);
  const std::int64_t counter = saturating::add(found == progress.pityKills.end() ? 0 : found->second, weight);
  // Stored before the roll, so a kill that drops nothing still brings the certain drop closer.
  // With a pity of 100, a counter of 97 and a weight of 3 make this kill certain.
  progress.pityKills[key] = counter;

  const bool certain = counter >= cloth.pity;
  if (!certain) {
    // Skipped for a certain drop, so `chanceScale` can slow lucky drops but never cancels the
    // pity. The champion factor applies to the ordinary chance alone.
    const double chance = chanceScale * (legend ? cloth.legendChance
                                         : boss ? cloth.bossChance
                                                : cloth.chance * (champion ? cloth.championMult : 1.0));
    if (!world.rng.nextBool(chance)) return;
  }

  const auto alreadyFound = [&](const std::string& id) {
    return std::find(progress.uniquesFound.begin(), progress.uniquesFound.end(), id) != progress.uniquesFound.end();
  };
  std::vector<std::int64_t> weights;
  weights.reserve(cloth.items.size());
  // Pieces not yet found are twice as likely. With one of three found, the weights 1, 2 and 2 give
  // it one chance in five and the others two in five each.
  for (const std::string& id : cloth.items) weights.push_back(alreadyFound(id) ? 1 : 2);
  const std::string cardID = cloth.items[world.rng.weightedPick(weights)];

  const auto item = spawnItemEntity(cardID);
  // Leaving before the reset keeps the counter, so a failed spawn doesn't cost the hero the pity
  // already gathered.
  if (!item) return;

  progress.pityKills[key] = 0;
  progress.uniquesLooted = saturating::add(progress.uniquesLooted, 1);
  // Each id is listed once, while `uniquesLooted` also counts repeats.
  if (!alreadyFound(cardID)) progress.uniquesFound.push_back(cardID);
  stowOrDrop(*item, at);

  const std::string name = content.name(cardID);
  log("Ascendant cloth drops: " + name + "!" + (certain ? " Your persistence is rewarded." : ""), JournalKind::quest);
  chronicle(hero->name + " found " + name + ", Ascendant cloth.", ChronicleEntry::Kind::find);
  floatText(name, at, FloatingTextStyle::gold);
  showBanner("Ascendant Cloth!", name, content.cardArt(cardID), false);
}

std::pair<std::int64_t, std::int64_t> GameBridge::ascendantFound() const {
  const auto& cloth = content.loot.ascendantCloth;
  if (!cloth) return {0, 0};
  const auto& found = hero->lootProgress.uniquesFound;
  std::int64_t count = 0;
  // Counts along the cloth list and not the found list, so other ids among the finds can't push
  // the count past the total.
  for (const std::string& id : cloth->items) {
    if (std::find(found.begin(), found.end(), id) != found.end()) ++count;
  }
  return {count, static_cast<std::int64_t>(cloth->items.size())};
}

}  // namespace tolvex
