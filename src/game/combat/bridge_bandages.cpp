// A hero binding its own wounds with a bandage from the pack, away from the
// temple: the healing skill decides whether it works and how well, and
// dexterity paces the bandages.
#include <algorithm>
#include <charconv>
#include <cstdint>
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

namespace tolvex {
namespace {

constexpr std::string_view bandageCard = "bandage";
// From this healing skill on, a bandage also draws the poison out.
constexpr double poisonCureSkill = 50;

// Seconds with one decimal as printf's "%.1f" writes them in the C locale.
// Written without printf: a host process may run under a locale whose
// decimal mark is a comma, while the players' texts always use a point.
std::string oneDecimal(double seconds) {
  // The longest finite double in fixed notation, with its sign and decimal.
  char buffer[330];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
  if (error != std::errc{}) return "0.0";
  return std::string(buffer, end);
}

}  // namespace

double GameBridge::bandageCooldown() const { return std::max(2.5, 6 - static_cast<double>(playerStats().dex) / 40); }

void GameBridge::applyBandage() {
  // A player's device never runs the rule; the host does.
  if (forwardedToHost([] { return std::optional<PlayerAction>(PlayerAction::bandage()); })) return;
  if (isGhost() || !hero->entity) return;
  const Entity body = *hero->entity;
  const auto health = world.getComponent<Health>(body);
  if (!health) return;

  const double remaining = hero->lastBandageTime + bandageCooldown() - gameTime;
  if (remaining > 0) {
    log("You must wait " + oneDecimal(remaining) + "s before applying another bandage.", JournalKind::warning);
    return;
  }

  const auto poisoned = [&] {
    const StatusEffects* statuses = world.findComponent<StatusEffects>(body);
    return statuses != nullptr && statuses->has("poisoned");
  };
  if (health->current >= health->max && !poisoned()) {
    log("You are already at full health.", JournalKind::info);
    return;
  }

  if (!removeFromInventory(std::string(bandageCard), 1)) return;
  hero->lastBandageTime = gameTime;

  const double healing = skillValue(SkillID::healing);
  const std::int64_t dex = playerStats().dex;
  const double chance = std::min(0.98, 0.6 + healing / 250 + static_cast<double>(dex) / 500);
  attemptSkillGain(SkillID::healing, std::max(0.05, 0.45 * (1 - baseSkill(SkillID::healing) / 110)), false);

  if (!world.rng.nextBool(chance)) {
    log("You fumble with the bandage and fail to heal yourself.", JournalKind::warning);
    floatText("Fumbled", std::nullopt, FloatingTextStyle::warning);
    return;
  }

  if (healing >= poisonCureSkill && poisoned()) {
    auto statuses = *world.getComponent<StatusEffects>(body);
    statuses.remove("poisoned");
    world.setComponent(std::move(statuses), body);
    log("You cure the poison.", JournalKind::info);
  }

  const std::int64_t amount =
      saturating::add(saturating::add(world.rng.nextInt(4, 9), truncatedInt(healing * 0.4)), dex / 20);
  // Read again: a stat gained along with the skill may have raised the
  // maximum health.
  auto healed = world.getComponent<Health>(body).value_or(*health);
  const std::int64_t before = healed.current;
  healed.heal(amount);
  world.setComponent(healed, body);
  if (healed.current > before) {
    const std::int64_t rise = saturating::subtract(healed.current, before);
    pendingHealEvents.push_back(HealEvent{rise, body.id});
    log("You bandage your wounds, healing " + std::to_string(rise) + " HP.", JournalKind::info);
  }
}

}  // namespace tolvex
