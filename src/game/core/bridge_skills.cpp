// Skills and stats of the current hero: effective values, level and title,
// the chance formulas the other rules roll against, use-based skill and stat
// gains with their reports, maximum health and mana, regeneration and the
// swing cooldown.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/core/skill_tuning.h"
#include "json/text.h"

namespace tolvex {

const TradesDefinition::Skills& GameBridge::skillRules() const { return content.trades.skills; }

namespace {

// Skill points in hundredths: every gain (0.5 down to 0.05) is a whole number
// of them, so sums and the milestone tests are exact.
std::int64_t hundredths(double points) { return truncatedInt(std::round(points * 100)); }

// The cast to unsigned char matters: std::toupper is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string uppercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Looks the noun up by the skill's numeric value, so the table must follow the order of SkillID
// and the value must lie between 0 and 15. A skill added to the enum needs its noun here at the
// same position.
std::string_view titleNoun(SkillID skill) {
  static constexpr std::array<std::string_view, 16> nouns{
      "Swordsman",  "Archer",  "Tactician", "Shieldbearer", "Healer",    "Mage",   "Stoic",     "Miner",
      "Lumberjack", "Forager", "Angler",    "Blacksmith",   "Carpenter", "Tailor", "Alchemist", "Chef"};
  return nouns[static_cast<std::size_t>(skill)];
}

// The trained value alone, without what worn pieces or cloth add; skillValue builds on it. The
// method is const yet refreshes a cache that lives on the hero. Without a body the answer is 0 and
// the cache is left untouched.
double GameBridge::baseSkill(SkillID skill) const {
  if (!hero->entity) return 0;
  const Entity body = *hero->entity;
  KnownSkills& kept = hero->knownSkills;
  static_assert(json::allCases<SkillID>().size() == std::tuple_size_v<decltype(KnownSkills::trained)>);
  const auto index = static_cast<std::size_t>(skill);
  // A value beyond the kept array has no slot, so it is read straight from the component.
  if (index >= kept.trained.size()) {
    const Skills* skills = world.findComponent<Skills>(body);
    return skills ? skills->value(skill) : 0;
  }
  // Read again only when the body or its skills changed.
  const std::uint64_t stamp = world.stampOf<Skills>(body);
  // A refill reads every skill at once, so later calls for other skills at the same stamp need no
  // component lookup. A body without Skills is kept as all zeros.
  if (!kept.known || kept.entity != body || kept.skillsStamp != stamp) {
    const Skills* skills = world.findComponent<Skills>(body);
    for (std::size_t i = 0; i < kept.trained.size(); ++i) {
      kept.trained[i] = skills ? skills->value(static_cast<SkillID>(i)) : 0;
    }
    kept.known = true;
    kept.entity = body;
    kept.skillsStamp = stamp;
  }
  return kept.trained[index];
}

// Trained value plus the bonuses of dusted cloth and unbroken worn pieces, cut off at the skill's
// ceiling. Only bonus and ceiling are kept; baseSkill is added on each call, so a fresh skill gain
// shows without the worn bonuses being gathered again.
double GameBridge::skillValue(SkillID skill) const {
  static_assert(json::allCases<SkillID>().size() == std::tuple_size_v<decltype(WornBonuses::skills)>);
  const auto worn = [&] {
    double bonus = dustedBonus(skill);
    const std::string raw(json::toText(skill));
    for (const auto& [slot, item] : hero->equipped) {
      const Equippable* piece = world.findComponent<Equippable>(item.entity);
      if (!piece || piece->isBroken()) continue;
      if (const auto it = piece->skillBonus.find(raw); it != piece->skillBonus.end()) bonus += it->second;
    }
    return WornBonuses::Skill{bonus, skillCeiling(skill)};
  };
  const auto index = static_cast<std::size_t>(skill);
  if (index >= std::tuple_size_v<decltype(WornBonuses::skills)>) {
    const WornBonuses::Skill unkept = worn();
    return std::min(unkept.ceiling, unkept.bonus + baseSkill(skill));
  }
  // This refers to a slot inside hero->wornBonuses, so the assignment below fills the very
  // optional that the return line reads. wornBonuses() has to run first, because it empties the
  // slots when the equipment has changed; a slot filled before that call could be wiped.
  const auto& known = wornBonuses().skills[index];
  if (!known) hero->wornBonuses.skills[index] = worn();
  return std::min(known->ceiling, known->bonus + baseSkill(skill));
}

std::int64_t GameBridge::characterLevel() const {
  // Worked out again only when the body or its skills changed.
  KnownLevel& kept = hero->knownLevel;
  // With no body the stamp is 0 and every skill counts as 0, which ends in level 1.
  const std::uint64_t stamp = hero->entity ? world.stampOf<Skills>(*hero->entity) : 0;
  if (kept.known && kept.entity == hero->entity && kept.skillsStamp == stamp) return kept.level;
  const Skills* skills = hero->entity ? world.findComponent<Skills>(*hero->entity) : nullptr;
  std::vector<double> values;
  for (const SkillID skill : json::allCases<SkillID>()) {
    const SkillCategory kind = category(skill);
    if (kind == SkillCategory::combat || kind == SkillCategory::magic)
      values.push_back(skills ? skills->value(skill) : 0);
  }
  std::stable_sort(values.begin(), values.end(), std::greater<>());
  double sum = 0;
  for (std::size_t i = 0; i < values.size() && i < 3; ++i) sum += values[i];
  // Skills keep one decimal, so the sum is counted in tenths: in doubles
  // 30 + 30 + 18.8 − 75 comes out a hair below 3.8 and would give level 1
  // where the sum of 78.8 means level 2.
  const std::int64_t tenths = truncatedInt(std::round(sum * 10));
  // The difference is raised to zero before the division, so sums below 75 give no negative steps.
  const std::int64_t steps = std::max<std::int64_t>(0, saturating::subtract(tenths, 750)) / 38;
  kept = KnownLevel{true, hero->entity, stamp, std::max<std::int64_t>(1, saturating::add(1, steps))};
  return kept.level;
}

// Chosen by effective values, so equipment can change the title. The strict comparison lets the
// earlier skill in enum order win a tie. A best value below 10 earns no trade title.
std::string GameBridge::playerTitle() const {
  std::optional<SkillID> best;
  double bestValue = 0;
  for (const SkillID skill : json::allCases<SkillID>()) {
    const double value = skillValue(skill);
    if (!best || value > bestValue) {
      best = skill;
      bestValue = value;
    }
  }
  if (!best || !(bestValue >= 10)) return "Wanderer";
  return std::string(SkillTuning::title(bestValue)) + " " + std::string(titleNoun(*best));
}

double GameBridge::gatherSuccessChance(double skill, double min, double max) const {
  return skillRules().chance(skill, min, max, 0.95);
}

double GameBridge::craftSuccessChance(double skill, double min, double max) const {
  return skillRules().chance(skill, min, max, 1.0);
}

// The skill a target demands: its combat rating, or 5 when it has no CreatureInfo. Outside
// training content the result is never below realFloor, so a weakly rated creature still counts as
// a real opponent.
double GameBridge::combatRequirement(Entity target) const {
  const CreatureInfo* info = world.findComponent<CreatureInfo>(target);
  double difficulty = info ? info->combatRating() : 5.0;
  if (!isTrainingContent(target)) difficulty = std::max(difficulty, skillRules().realFloor);
  return difficulty;
}

// The range handed to the chance rule starts at the target's requirement and ends 30 points above
// it.
double GameBridge::hitChance(double skill, Entity target) const {
  const double difficulty = combatRequirement(target);
  return skillRules().chance(skill, difficulty, difficulty + 30, 0.95);
}

// The likelier the success, the less there is to learn: a success chance of 0.6 gives 0.4 * 0.5 +
// 0.08 = 0.28, and a certain success still gives 0.08. From max upward nothing is gained.
double GameBridge::practiceGainChance(double skill, double max, double success) {
  return skill < max ? (1 - success) * 0.5 + 0.08 : 0;
}

// Stays at the full 0.3 until the skill is 10 above the difficulty, then falls in a straight line
// to 0 at 35 above. For difficulty 20 and skill 42.5, t is 12.5 / 25 = 0.5 and the chance 0.15.
double GameBridge::combatGainChance(double skill, double difficulty) {
  const double t = (difficulty + 10 + 25 - skill) / 25;
  return t < 0 ? 0 : 0.3 * std::min(t, 1.0);
}

// Returns true only when the skill really rose. The tests run in a fixed order: cap, cloth,
// training limit, then the random roll, so a blocked attempt draws nothing from world.rng for its
// gain. Either the practice flag or standing in the training grounds brings in the training limit.
bool GameBridge::attemptSkillGain(SkillID skill, double chance, bool practice) {
  if (!hero->entity) return false;
  const Entity entity = *hero->entity;
  if (!world.hasComponent<Skills>(entity)) return false;

  // Every use may wear dusted cloth, whatever follows.
  wearDustedCloth(skill);

  // Read only after the cloth has worn, so the tests and the later write work from the record as
  // it stands then.
  auto skills = world.getComponent<Skills>(entity);
  if (!skills) return false;
  const double trained = skills->value(skill);
  // Written as negated comparisons so that a NaN skill or chance is turned away too.
  if (!(trained < SkillTuning::cap) || !(chance > 0)) return false;

  if (clothHoldsBack(skill, trained)) {
    noteClothHoldsBack(skill);
    return false;
  }
  hero->clothHeldBack.erase(skill);

  const bool training = practice || inTrainingGrounds();
  const double trainingCap = skillRules().trainingCap;
  if (training && trained >= trainingCap) {
    noteTrainingOutgrown(skill);
    return false;
  }

  double p = chance * gainRate(pace) * skillRules().gainFactor(trained);
  if (const StatusEffects* statuses = world.findComponent<StatusEffects>(entity);
      statuses && statuses->has("blessed")) {
    p *= 1.5;
  }
  // Capped after all factors, so no attempt is certain: 0.7 with the blessing makes 1.05 and is
  // cut to 0.95.
  p = std::min(p, 0.95);
  if (!world.rng.nextBool(p)) return false;

  // The stored value keeps one decimal, so a gain of 0.05 would round away
  // and leave a skill from 80 on stuck for good. Gains are counted in
  // hundredths instead, with what does not yet make a whole tenth carried
  // on the hero until the next gain completes it.
  std::int64_t& carry = hero->skillGainCarry[skill];
  // The carry is less than one tenth, so only 0 to 9 hundredths make sense; a larger number would
  // add whole tenths to the skill.
  carry = std::clamp<std::int64_t>(carry, 0, 9);
  const std::int64_t before = hundredths(trained) + carry;
  std::int64_t limit = hundredths(SkillTuning::cap);
  if (training) limit = std::min(limit, hundredths(std::clamp(trainingCap, 0.0, SkillTuning::cap)));
  // The last gain shrinks to the room left below the limit. With no room, the method leaves before
  // the carry or the skill is changed.
  const std::int64_t gain = std::min(hundredths(SkillTuning::gainAmount(trained)), limit - before);
  if (gain <= 0) return false;
  const std::int64_t after = before + gain;
  // Splits the total into stored tenths and carried hundredths. At 80.0 with no carry, a gain of
  // 0.05 gives 8005: the carry becomes 5 and the skill stays 80.0. The next one gives 8010: the
  // carry returns to 0 and the skill becomes 80.1.
  carry = after % 10;
  skills->set(skill, static_cast<double>(after / 10) / 10);
  world.setComponent(*skills, entity);

  const double shownGain = static_cast<double>(gain) / 100;
  const std::string name(displayName(skill));
  log("Your " + name + " skill has increased by " + text::formatFixed(shownGain, 1) + ". It is now " +
          text::formatFixed(skills->value(skill), 1) + ".",
      JournalKind::skill);
  floatText("+" + text::formatFixed(shownGain, 1) + " " + name, std::nullopt, FloatingTextStyle::skill);

  for (const double milestone : SkillTuning::milestones) {
    const std::int64_t mark = hundredths(milestone);
    // Only a mark passed or reached by this very gain counts. Going from 4995 to 5000 announces a
    // mark at 5000; the next gain starts on the mark and stays silent.
    if (!(before < mark && mark <= after)) continue;
    const std::string title(SkillTuning::title(milestone));
    const std::string noun(titleNoun(skill));
    const std::string article(text::article(title));
    log("You are now " + article + " " + title + " " + noun + "!", JournalKind::skill);
    if (milestone >= chronicledMilestone) {
      chronicle(hero->name + " became " + article + " " + title + " " + noun + ".", ChronicleEntry::Kind::mastery);
    }
    showBanner(title + " " + noun, name + " " + std::to_string(truncatedInt(milestone)),
               content.art("skill." + std::string(json::toText(skill))));
  }

  // A stat can rise only in the wake of a skill gain. One of the stats the skill trains is drawn
  // at random; a skill that trains none skips this.
  if (world.rng.nextBool(SkillTuning::statGainChance)) {
    const auto trains = stats(skill);
    if (!trains.empty()) {
      const auto index = world.rng.nextInt(0, static_cast<std::int64_t>(trains.size()) - 1);
      raiseStat(trains[static_cast<std::size_t>(index)]);
    }
  }
  return true;
}

void GameBridge::raiseStat(StatID stat) {
  if (!hero->entity) return;
  auto stats = world.getComponent<Stats>(*hero->entity);
  if (!stats || !stats->raise(stat)) return;
  // Must be stored before recomputeDerivedStats, which reads the stats back from the world to find
  // the new maximums.
  world.setComponent(*stats, *hero->entity);
  log("Your " + text::lowercased(displayName(stat)) + " has increased by 1.", JournalKind::skill);
  floatText("+1 " + uppercased(json::toText(stat)), std::nullopt, FloatingTextStyle::stat);
  recomputeDerivedStats();
}

// 40 plus one and a half per point of str: 50 gives 115. The bonus is compared with the remaining
// room before the addition, so a huge str ends at the largest value instead of overflowing.
std::int64_t GameBridge::maxHP(const Stats& stats) {
  const std::int64_t bonus = truncatedInt(1.5 * static_cast<double>(stats.str));
  return bonus > std::numeric_limits<std::int64_t>::max() - 40 ? std::numeric_limits<std::int64_t>::max() : 40 + bonus;
}

// 10 plus two per point of int_, so 15 gives 40. Working in double keeps the doubling from
// overflowing an integer.
std::int64_t GameBridge::maxMana(const Stats& stats) { return truncatedInt(10 + 2 * static_cast<double>(stats.int_)); }

// Brings the stored maximums of health and mana in line with the stats, equipment included. A
// component is written only when its maximum differs, so calling this again without a change does
// nothing.
void GameBridge::recomputeDerivedStats() {
  if (!hero->entity) return;
  const Entity entity = *hero->entity;
  if (!world.hasComponent<Stats>(entity)) return;
  const Stats stats = playerStats();

  // A rise of a maximum heals by as much; a fall only clips.
  const auto refit = [](std::int64_t current, std::int64_t oldMax, std::int64_t newMax) {
    // At 60 of 100, a new maximum of 115 gives 75. At 95 of 100, a new maximum of 90 leaves 90.
    // The sum is made in double because the integer difference could overflow.
    if (newMax > oldMax) {
      const double raised = static_cast<double>(current) + (static_cast<double>(newMax) - static_cast<double>(oldMax));
      current = truncatedInt(raised);
    }
    return std::min(current, newMax);
  };

  // A body without Health starts as 1 of 1, so the rise to the new maximum leaves it full. Mana
  // below works the same way.
  const Health health = world.getComponent<Health>(entity).value_or(Health{1, 1});
  const std::int64_t newMaxHP = maxHP(stats);
  if (newMaxHP != health.max) {
    world.setComponent(Health{refit(health.current, health.max, newMaxHP), newMaxHP}, entity);
  }

  const Mana mana = world.getComponent<Mana>(entity).value_or(Mana(1, 1));
  const std::int64_t newMaxMana = maxMana(stats);
  if (newMaxMana != mana.max) {
    Mana updated;
    updated.max = newMaxMana;
    updated.current = refit(mana.current, mana.max, newMaxMana);
    world.setComponent(updated, entity);
  }
}

// Dexterity of 50 gives 0.78 - 0.16 = 0.62. The floor of 0.42 is reached at 112.5, so from 113 on
// more dexterity changes nothing.
double GameBridge::swingCooldown() const {
  return std::max(0.42, 0.78 - 0.0032 * static_cast<double>(playerStats().dex));
}

// Each timer is set back to zero when it fires, so one call restores at most one point of health
// and one of mana, and time beyond the interval is dropped.
void GameBridge::tickRegeneration(double dt) {
  if (!hero->entity) return;
  const Entity entity = *hero->entity;
  const Stats stats = playerStats();

  hero->hpRegenAccumulator += dt;
  // Strength of 40 gives 8 - 2 = 6 seconds per point, or 2 once more than 8 seconds have passed
  // without damage. The lower bound of 2 applies before the division by three.
  double hpInterval = std::max(2.0, 8.0 - static_cast<double>(stats.str) / 20);
  if (gameTime - hero->lastDamageTakenTime > 8) hpInterval /= 3;
  if (hero->hpRegenAccumulator >= hpInterval) {
    hero->hpRegenAccumulator = 0;
    // The timer also runs at full health, so the first point after a wound may come before a whole
    // interval has passed. The dead do not regenerate.
    if (auto health = world.getComponent<Health>(entity);
        health && health->current < health->max && !health->isDead()) {
      health->heal(1);
      world.setComponent(*health, entity);
    }
  }

  hero->manaRegenAccumulator += dt;
  const double meditation = skillValue(SkillID::meditation);
  // Meditation of 50 and int_ of 30 give 3 - 1 - 0.2 = 1.8 seconds per point. Overmastery lowers
  // only the floor, not the formula itself.
  const double manaInterval =
      std::max(3.0 - meditation / 50 - static_cast<double>(stats.int_) / 150, 0.4 / (1 + overmasteryOf(meditation)));
  if (hero->manaRegenAccumulator >= manaInterval) {
    hero->manaRegenAccumulator = 0;
    if (auto mana = world.getComponent<Mana>(entity); mana && mana->current < mana->max) {
      mana->restore(1);
      // Stored before the skill attempt: a gain there can raise a stat and make
      // recomputeDerivedStats write Mana, which a later write of this value would undo.
      world.setComponent(*mana, entity);
      const double trained = baseSkill(SkillID::meditation);
      // Meditation is practised only when a point was really restored. The chance uses the trained
      // value without bonuses: 55 gives 0.06, and from about 92 on the floor of 0.02 holds.
      attemptSkillGain(SkillID::meditation, std::max(0.02, 0.12 * (1 - trained / 110)), false);
    }
  }
}

}  // namespace tolvex
