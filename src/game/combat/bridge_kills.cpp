// Kill credit and kill rewards: who hurt a creature, who shares its kill, and
// what the kill gives them (the slaying line, gold, drops with their quality,
// unique rolls, quest and story progress, the big fights' announcements and
// the spawner's restart).
//
// Bosses, champions and legends reward every hero who did a real part of the
// fighting with rolls of their own, so that joining a big fight never costs
// anyone their loot; ordinary creatures give one reward that the heroes
// nearby share, raised a little for every ally so that grouping still pays.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "json/text.h"

namespace tolvex {
namespace {

// Multiplies a champion's gold roll before pace, fellowship bonus and split are applied: a roll of
// 10 becomes 30.
constexpr std::int64_t championGoldFactor = 3;
// A champion's whole drop list is rolled this many times, so a sure drop of 2 comes to 4.
constexpr int championDropRounds = 2;
// Bounds, in seconds of game time, for the random part of a spawner's wait; the dead creature's
// level is added on top.
constexpr std::int64_t spawnerRestartMin = 45;
constexpr std::int64_t spawnerRestartMax = 90;

// Drop counts come from content: one loot call never makes more items than a
// stack may hold, however large a count a card names.
constexpr std::int64_t maxLootCount = GameBridge::maxStack;

// Chance that an equipment drop is magic at all: level 20 gives 0.22 + 0.1 = 0.32, and the ceiling
// of 0.6 is reached at level 76. Boss drops skip this formula.
constexpr double magicChanceBase = 0.22;
constexpr double magicChancePerLevel = 0.005;
constexpr double magicChanceMax = 0.6;
// Added to the quality draw of boss and legend drops, then capped; the level's share is added
// after the cap.
constexpr double bossQualityLift = 0.35;
constexpr double bossQualityCap = 0.999;
constexpr double qualityPerLevel = 0.002;

std::string nameOf(const World& world, Entity entity) {
  const Name* name = world.findComponent<Name>(entity);
  return name ? name->value : std::string("creature");
}

}  // namespace

// ---- Kill credit ----

void GameBridge::noteDamage(std::int64_t amount, Entity creature) {
  // Credit is stored under the body's entity id, so a hero without a body earns none.
  if (!hero->entity) return;
  const auto info = world.getComponent<CreatureInfo>(creature);
  if (!info) return;
  Contributors contributors = world.getComponent<Contributors>(creature).value_or(Contributors{});
  const EntityID self = hero->entity->id;

  // This has to run before the damage map is touched below, because indexing the map creates the
  // hero's entry. The missing entry is what marks this as the hero's first hit on the boss, so the
  // engagement is reported once per hero until the contributors are forgotten.
  if (info->boss && !contributors.damage.contains(self)) {
    if (const CardIdentity* identity = world.findComponent<CardIdentity>(creature)) {
      const std::string cardID = identity->definitionID;
      bossEngaged(cardID);
    }
  }
  // Each hit on a boss or legend pushes the end of the fight music further out for the acting
  // hero, and the deadline is set before the music is refreshed.
  if (info->boss || info->legend) {
    hero->bossFightUntil = gameTime + bossMusicHold;
    refreshMusic();
  }

  // A status applied for 0 still makes the hero a contributor.
  auto& dealt = contributors.damage[self];
  dealt = saturating::add(dealt, std::max<std::int64_t>(1, amount));
  contributors.lastHitAt = gameTime;
  // The contributors were edited as a local copy, so the new total counts only once it is written
  // back here.
  world.setComponent(contributors, creature);
}

// Wipes all credit for the creature. A kill right after this falls back to the acting hero in
// killParticipants, and the next hit on a boss counts as a first hit again.
void GameBridge::forgetContributors(Entity creature) { world.removeComponent<Contributors>(creature); }

// Picks who is rewarded, in the order of the heroes list. Creatures with personal loot ask for a
// share of the total damage; the others ask that a contributor be alive, on the same map and near
// the kill. The result is never empty.
std::vector<GameBridge::Participant> GameBridge::killParticipants(Entity creature, TileCoord at) const {
  const MapID* mapID = world.findComponent<MapID>(creature);
  const MapID::Map map = mapID ? mapID->map : MapID::Map::overworld;
  const Contributors* contributors = world.findComponent<Contributors>(creature);
  const CreatureInfo* info = world.findComponent<CreatureInfo>(creature);
  const bool personal = info != nullptr && info->givesPersonalLoot();

  // The sum covers every recorded contributor, including those whose hero is not in the list now,
  // so their damage still lowers everyone else's share. The floor of 1 keeps the division below
  // defined.
  std::int64_t sum = 0;
  if (contributors) {
    for (const auto& [id, amount] : contributors->damage) sum = saturating::add(sum, amount);
  }
  const double total = static_cast<double>(std::max<std::int64_t>(1, sum));

  std::vector<Participant> out;
  for (const auto& member : heroes) {
    if (!member->entity || !contributors) continue;
    // A creature underground belongs to one hero's level; no one else is
    // there to share it.
    if (map == MapID::Map::cave && !onLevelOf(*member, creature)) continue;
    const auto entry = contributors->damage.find(member->entity->id);
    // This comes before both kinds of test, so even the acting hero needs recorded damage to enter
    // through the loop.
    if (entry == contributors->damage.end() || entry->second <= 0) continue;
    const std::int64_t dealt = entry->second;
    bool takesPart = false;
    if (personal) {
      // A hero who dealt 20 of 200 has a share of 0.1 to hold against bigFightShare. The acting
      // hero passes whatever the share, and neither distance nor being alive is asked here.
      takesPart = static_cast<double>(dealt) / total >= bigFightShare || member == hero;
    } else if (member->currentMap == map) {
      const auto tile = position(*member);
      const Health* health = world.findComponent<Health>(*member->entity);
      takesPart = tile && tile->distance(at) <= fellowshipRange && health != nullptr && !health->isDead();
    }
    if (takesPart) out.push_back(Participant{member, dealt});
  }
  // With no one qualifying, for example when no damage was recorded, the kill goes to the acting
  // hero. killCreature relies on this when it takes the first member.
  if (out.empty()) out.push_back(Participant{hero, 1});
  return out;
}

// Chooses one hero with damage dealt as the weight. An empty list means the acting hero, and a
// single participant is returned without using a random draw.
std::shared_ptr<Hero> GameBridge::lootRecipient(const std::vector<Participant>& participants) {
  if (participants.empty()) return hero;
  if (participants.size() == 1) return participants.front().hero;
  std::vector<std::int64_t> weights;
  weights.reserve(participants.size());
  for (const auto& participant : participants) weights.push_back(participant.damage);
  const std::size_t index = world.rng.weightedPick(weights);
  return participants[std::min(index, participants.size() - 1)].hero;
}

// A lone hero, or a count of zero, gives exactly 1.0; three heroes give 1.0 plus twice the bonus
// per ally.
double GameBridge::fellowshipBonus(std::int64_t members) {
  const std::int64_t allies = members > 1 ? members - 1 : 0;
  return 1.0 + fellowshipBonusPerAlly * static_cast<double>(allies);
}

// ---- Kill rewards ----

void GameBridge::killCreature(Entity creature, TileCoord at) {
  // The creature is destroyed at the end of this method, so a second call for the same kill stops
  // here and pays nothing twice.
  if (!world.isAlive(creature)) return;
  // A hero's body is never a kill: its fall belongs to the death rules, and
  // destroying it here would leave the hero without a body.
  if (isHero(creature)) return;
  // Summoned creatures leave through dismissSummon and give no rewards or kill credit.
  if (world.hasComponent<Summoned>(creature)) {
    dismissSummon(creature, true);
    return;
  }

  // The card id, the creature info and the name are taken as copies, because the reward steps
  // below create items and change components. infoPtr points at the local copy, not into the
  // world.
  const CardIdentity* identity = world.findComponent<CardIdentity>(creature);
  const std::optional<std::string> cardID =
      identity ? std::optional<std::string>(identity->definitionID) : std::nullopt;
  const std::optional<CreatureInfo> info = world.getComponent<CreatureInfo>(creature);
  const CreatureInfo* infoPtr = info ? &*info : nullptr;
  const std::string name = nameOf(world, creature);
  const bool big = info && (info->boss || info->legend);
  const std::int64_t levelOr1 = info ? info->level : 1;

  // Shared by the training exit and the normal end. The handle is noted in recentPickups before
  // the entity goes, and the alive check covers a creature that is already gone by then.
  const auto removeCreature = [&] {
    if (!world.isAlive(creature)) return;
    recentPickups.push_back(creature);
    world.destroyEntity(creature);
  };

  // Training creatures leave before any credit is worked out: no gold, drops, quest progress or
  // spawner restart.
  if (isTrainingContent(creature)) {
    log("You knock the " + name + " down. It will be back on its feet shortly.", JournalKind::combat);
    if (hero->currentTarget == creature) hero->currentTarget.reset();
    removeCreature();
    return;
  }

  // Settled once, before any reward, so that gold, drops, quests and the chronicle all agree on
  // who took part.
  const std::vector<Participant> participants = killParticipants(creature, at);
  std::vector<std::shared_ptr<Hero>> members;
  std::vector<std::string> names;
  for (const auto& participant : participants) {
    members.push_back(participant.hero);
    names.push_back(participant.hero->name);
  }

  // Inside acting, the hero field stands for the given member, which is why the same log, gold and
  // quest calls can serve each participant in turn.
  for (const auto& member : members) {
    acting(member, [&] { log("You have slain " + std::string(big ? "" : "the ") + name + ".", JournalKind::combat); });
  }

  const CardDefinition* card = cardID ? content.card(*cardID) : nullptr;
  // Points into the content card, not the creature. A creature without a card or without a death
  // entry yields null, which awardKillDrops takes as no drops.
  const HarvestDefinition* drops = card && card->onDeath ? &*card->onDeath : nullptr;

  // Each member gets separate gold, drop and unique rolls at full scale with no split. The
  // one-entry participant list makes lootRecipient return that member without a draw.
  if (info && info->givesPersonalLoot()) {
    for (const auto& member : members) {
      acting(member, [&] {
        awardKillGold(infoPtr, 1.0, 1, at, {member});
        awardKillDrops(drops, infoPtr, 1.0, {Participant{member, 1}}, at);
        rollUniqueDrop(levelOr1, info->champion, info->boss, info->legend, at, 1.0);
      });
    }
  } else {
    const auto count = static_cast<std::int64_t>(participants.size());
    const double bonus = fellowshipBonus(count);
    // Gold is rolled once for the whole group, raised by the bonus and then divided. Calling it
    // under the first member alone keeps it to one roll and one floating text.
    acting(members.front(), [&] { awardKillGold(infoPtr, bonus, count, at, members); });
    awardKillDrops(drops, infoPtr, bonus, participants, at);
    for (const auto& member : members) {
      // Each hero rolls with the bonus divided by the head count, so the scales of all the rolls
      // add up to the bonus: two heroes roll at half the bonus each.
      acting(member, [&] { rollUniqueDrop(levelOr1, false, false, false, at, bonus / static_cast<double>(count)); });
    }
  }

  if (info && info->spawnerID) {
    const Entity spawnerEntity{*info->spawnerID};
    if (auto spawner = world.getComponent<Spawner>(spawnerEntity)) {
      const std::int64_t wait = world.rng.nextInt(spawnerRestartMin, spawnerRestartMax);
      // A level 10 creature whose wait is drawn as 60 returns the spawner 70 seconds from now.
      // Clearing the current entity frees the spawner from the dead creature, and the edited copy
      // must be written back.
      spawner->respawnAt = gameTime + static_cast<double>(wait) + static_cast<double>(levelOr1);
      spawner->currentEntityID.reset();
      world.setComponent(*spawner, spawnerEntity);
    }
  }

  // One announcement per kill: boss outranks legend, and legend outranks champion, even if several
  // flags are set. Ordinary kills are not chronicled.
  if (info) {
    if (info->boss) {
      for (const auto& member : members) {
        acting(member, [&] {
          // The cooldown is filed under each member's own active dungeon; a member outside a
          // dungeon sets none.
          if (hero->activeDungeonID) combat.bossCooldowns[*hero->activeDungeonID] = gameTime + dungeonBossCooldown;
          showBanner("Victory!", name + " has fallen", content.art("ui.trophy"), false);
        });
      }
      chronicle(listNames(names) + " slew " + name + ".", ChronicleEntry::Kind::slay, members);
      if (cardID) bossFell(*cardID, members);
    } else if (info->legend) {
      legendSlain(infoPtr, name, members);
    } else if (info->champion) {
      chronicle(listNames(names) + " slew " + text::withArticle(name) + ".", ChronicleEntry::Kind::slay, members);
    }
  }

  for (const auto& member : members) {
    acting(member, [&] {
      if (hero->currentTarget == creature) hero->currentTarget.reset();
      if (cardID) recordQuestKill(*cardID);
    });
  }
  // Quest progress is recorded per member above, while story progress is recorded once for the
  // whole group.
  if (cardID) recordStoryKill(*cardID, members, big);

  // Removal comes last because the steps above still read the creature's components and compare
  // its handle with each member's target.
  removeCreature();
}

// Rolls one amount, scales it, and pays every receiver the same share. The split is passed apart
// from the receivers, so callers must keep it equal to their number.
void GameBridge::awardKillGold(const CreatureInfo* info, double scale, std::int64_t split, TileCoord at,
                               const std::vector<std::shared_ptr<Hero>>& to) {
  if (info == nullptr || info->goldMax <= 0) return;
  // Raising the upper bound to at least goldMin keeps the range in order when a card's minimum
  // exceeds its maximum.
  std::int64_t base = world.rng.nextInt(info->goldMin, std::max(info->goldMin, info->goldMax));
  if (info->champion) {
    std::int64_t tripled = 0;
    // The builtin reports overflow instead of wrapping, and the result is then pinned to the limit
    // on the side of the base's sign.
    if (__builtin_mul_overflow(base, championGoldFactor, &tripled)) {
      tripled = base > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    base = tripled;
  }
  const std::int64_t amount = roundedInt(scale * (lootMultiplier(pace) * static_cast<double>(base)));
  if (amount <= 0) return;
  // Shares round up, so 25 gold between two heroes pays 13 each, 26 in all, and a small amount
  // never leaves anyone with zero.
  const std::int64_t share =
      split < 2 ? amount : truncatedInt(std::ceil(static_cast<double>(amount) / static_cast<double>(split)));

  const std::vector<std::shared_ptr<Hero>> receivers = to.empty() ? std::vector<std::shared_ptr<Hero>>{hero} : to;
  for (const auto& receiver : receivers) {
    acting(receiver, [&] {
      grantGold(share);
      if (split >= 2) log("Your share of the spoils: " + std::to_string(share) + " gold.", JournalKind::loot);
    });
  }
  // Shown once at the kill, with one hero's share rather than the group's total.
  floatText(text::plusCount(share) + " gold", at, FloatingTextStyle::gold);
}

void GameBridge::awardKillDrops(const HarvestDefinition* drops, const CreatureInfo* info, double chanceScale,
                                const std::vector<Participant>& to, TileCoord at) {
  // Rounds are summed per card first, so a card that drops twice becomes one award. The map's
  // sorted keys also fix the order in which recipients are drawn.
  std::map<std::string, std::int64_t> tally;
  if (drops) {
    const int rounds = info && info->champion ? championDropRounds : 1;
    const double multiplier = lootMultiplier(pace);
    for (int round = 0; round < rounds; ++round) {
      for (const auto& output : drops->outputs) {
        const double chance = multiplier * output.resolvedChance() * chanceScale;
        // A sure drop takes no draw, so the draws that follow stay where
        // they were.
        if (chance < 1 && !world.rng.nextBool(chance)) continue;
        auto& count = tally[output.cardId];
        count = saturating::add(count, output.resolvedCount());
      }
    }
  }

  const std::int64_t level = info ? info->level : 1;
  // Legends count as bosses for item quality.
  const bool boss = info && (info->boss || info->legend);
  for (const auto& [cardID, count] : tally) {
    // The recipient is drawn anew for each card and takes that card's whole count, so one kill's
    // drops can spread over several heroes.
    const auto recipient = lootRecipient(to);
    acting(recipient, [&] { awardLoot(cardID, count, level, boss, at); });
  }
}

void GameBridge::awardLoot(const std::string& cardID, std::int64_t count, std::int64_t level, bool boss, TileCoord at) {
  const CardDefinition* card = content.card(cardID);
  if (!card || count <= 0) return;
  count = std::min(count, maxLootCount);
  const std::string cardName = card->name;

  // Anything but equipment is handed over as one counted stack with no quality roll.
  if (card->type != CardType::equipment) {
    const bool rare =
        std::find(card->tags.begin(), card->tags.end(), "rare") != card->tags.end() || card->type == CardType::spell;
    giveOrDrop(cardID, count, 0);
    const std::string amount = std::to_string(count);
    log("You loot " + amount + " " + cardName + ".", rare ? JournalKind::quest : JournalKind::loot);
    floatText(text::plusCount(count) + " " + cardName, at, rare ? FloatingTextStyle::gold : FloatingTextStyle::loot);
    return;
  }

  // Equipment is made piece by piece, because each one rolls its own quality and carries its own
  // name.
  for (std::int64_t i = 0; i < count; ++i) {
    const auto item = spawnItemEntity(cardID);
    if (!item) continue;
    const std::int64_t tier = rollMagicQuality(level, boss);
    if (tier > 0) applyQuality(tier, *item, std::nullopt);
    // Read after applyQuality, so the log and floating text include the quality word.
    const Name* itemName = world.findComponent<Name>(*item);
    const std::string name = itemName ? itemName->value : cardName;
    stowOrDrop(*item, at);

    const bool notable = tier >= 3;
    log("You loot " + text::withArticle(name) + (notable ? "!" : "."),
        notable ? JournalKind::quest : JournalKind::loot);
    // A boss always drops magic items, so only a great find elsewhere is
    // worth the chronicle.
    if (tier >= 4 && !boss) {
      chronicle(hero->name + " looted " + text::withArticle(name) + "!", ChronicleEntry::Kind::find);
    }
    floatText(name, at, notable ? FloatingTextStyle::gold : FloatingTextStyle::loot);
  }
}

// Returns 0 for a plain item or a tier from 2 to 5; 1 is never rolled. The first draw decides
// whether the item is magic, the second how good it is.
std::int64_t GameBridge::rollMagicQuality(std::int64_t level, bool boss) {
  const double lvl = static_cast<double>(level);
  const double chance = boss ? 1.0 : std::min(magicChanceBase + magicChancePerLevel * lvl, magicChanceMax);
  if (!world.rng.nextBool(chance)) return 0;
  double u = world.rng.nextDouble();
  if (boss) u = std::min(u + bossQualityLift, bossQualityCap);
  // At level 20 the level adds 0.04, so an ordinary drop needs a draw of 0.56 for tier 3, 0.84 for
  // tier 4 and 0.945 for tier 5. With the boss lift the same tiers need 0.21, 0.49 and 0.595.
  const double r = u + qualityPerLevel * lvl;
  if (r >= 0.985) return 5;
  if (r >= 0.88) return 4;
  if (r >= 0.6) return 3;
  return 2;
}

// Meant to be applied once per item, since each call puts another quality word in front of the
// name. An item that is neither equippable nor consumable is left unchanged.
void GameBridge::applyQuality(std::int64_t tier, Entity item, std::optional<std::string> crafter) {
  if (tier < 1 || !world.isAlive(item)) return;

  bool takesQuality = false;
  if (const auto equippable = world.getComponent<Equippable>(item)) {
    Equippable scaled = ItemQuality::scaled(*equippable, tier);
    const std::int64_t bonus = ItemQuality::skillBonus(tier);
    // A dusted-cloth piece draws its skills from its set, not from quality.
    if (bonus > 0 && !scaled.clothSet) {
      const auto pool = ItemQuality::skillPool(scaled);
      const auto index = world.rng.nextInt(0, static_cast<std::int64_t>(pool.size()) - 1);
      const SkillID skill = pool[static_cast<std::size_t>(index)];
      // Adds to whatever bonus the piece already has in that skill.
      scaled.skillBonus[std::string(json::toText(skill))] += static_cast<double>(bonus);
    }
    world.setComponent(scaled, item);
    takesQuality = true;
  }
  if (const auto consumable = world.getComponent<Consumable>(item)) {
    world.setComponent(ItemQuality::scaled(*consumable, tier), item);
    takesQuality = true;
  }
  if (!takesQuality) return;

  world.setComponent(ItemQuality{tier, std::move(crafter), std::nullopt}, item);
  if (auto name = world.getComponent<Name>(item)) {
    // The tier is clamped before it indexes the name table, so a tier above the table's range
    // still finds a word.
    name->value = std::string(ItemQuality::names[ItemQuality::clampedTier(tier)]) + " " + name->value;
    world.setComponent(*name, item);
  }
  // Comes after the stats, quality and name are stored, so the refresh works from the finished
  // item.
  refreshSlot(item);
}

}  // namespace tolvex
