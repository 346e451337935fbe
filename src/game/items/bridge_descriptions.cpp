// How items, spells and inspected cards are described to players: the stat
// lines of an item with what its quality adds over the card, the strength of
// a cast, and the card view's record of any entity.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

namespace {

// A literal plus before printf's "%.0f": a fractional skill bonus rounds the
// way printf rounds (halves to even), as the players' devices show it.
std::string plusWhole(double amount) {
  const int length = std::snprintf(nullptr, 0, "+%.0f", amount);
  if (length <= 0) return "+";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "+%.0f", amount);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string plus(std::int64_t value) {
  std::string text = "+";
  text += std::to_string(value);
  return text;
}

// "+3–5". The plus stands before the first number whatever its sign.
std::string plusRange(std::int64_t min, std::int64_t max) {
  std::string text = plus(min);
  text += "\u2013";
  text += std::to_string(max);
  return text;
}

// An equipment value against its base: a gain with its plus, a loss with its
// minus sign; nothing without a base or when nothing changed.
std::optional<std::string> equipBonus(std::int64_t value, std::optional<std::int64_t> base) {
  if (!base || value == *base) return std::nullopt;
  const std::int64_t difference = saturating::subtract(value, *base);
  return difference > 0 ? plus(difference) : std::to_string(difference);
}

// Consumables only ever grow with quality, so their bonus always reads as a
// gain.
std::optional<std::string> consumableBonus(std::int64_t value, std::optional<std::int64_t> base) {
  if (!base || value == *base) return std::nullopt;
  return plus(saturating::subtract(value, *base));
}

template <class Map>
auto entryOr0(const Map& map, const std::string& key) -> typename Map::mapped_type {
  const auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

StatLine line(std::string_view iconKey, std::string label, std::string value,
              std::optional<std::string> bonus = std::nullopt) {
  return StatLine{ArtRef::ui(iconKey), std::move(label), std::move(value), std::move(bonus)};
}

// Tags that every creature, piece of gear or plant carries say nothing on a
// card.
bool isShownTag(const std::string& tag) { return tag != "hostile" && tag != "equipment" && tag != "nature"; }

}  // namespace

// ---- Stat lines ----

std::vector<StatLine> GameBridge::equipStatLines(const Equippable& item, const Equippable* base) const {
  const auto baseOf = [&](auto field) -> std::optional<std::int64_t> {
    if (!base) return std::nullopt;
    return (*base).*field;
  };
  std::vector<StatLine> lines;

  if (item.attackMinBonus > 0 || item.attackMaxBonus > 0) {
    std::optional<std::string> bonus;
    if (base && (item.attackMinBonus != base->attackMinBonus || item.attackMaxBonus != base->attackMaxBonus)) {
      bonus = plusRange(saturating::subtract(item.attackMinBonus, base->attackMinBonus),
                        saturating::subtract(item.attackMaxBonus, base->attackMaxBonus));
    }
    lines.push_back(line("ui.attack", "Attack", plusRange(item.attackMinBonus, item.attackMaxBonus), bonus));
  }
  if (item.defenseBonus > 0) {
    lines.push_back(line("ui.armor", "Armor", plus(item.defenseBonus),
                         equipBonus(item.defenseBonus, baseOf(&Equippable::defenseBonus))));
  }
  if (item.weaponSkill) {
    if (const auto skill = json::enumFromText<SkillID>(*item.weaponSkill)) {
      std::string value(displayName(*skill));
      if (item.range >= 2) value += " \u00b7 range " + std::to_string(item.range);
      lines.push_back(line("skill." + *item.weaponSkill, "Skill", std::move(value)));
    }
  }
  if (item.toolTier > 0) lines.push_back(line("ui.tier", "Tool tier", std::to_string(item.toolTier)));
  if (item.inventoryBonus > 0) {
    lines.push_back(line("ui.bag", "Carry", plus(item.inventoryBonus) + " stones",
                         equipBonus(item.inventoryBonus, baseOf(&Equippable::inventoryBonus))));
  }
  for (auto& cloth : clothStatLines(item)) lines.push_back(std::move(cloth));
  for (const auto& [key, amount] : item.skillBonus) {
    const auto skill = json::enumFromText<SkillID>(key);
    std::optional<std::string> bonus;
    if (base) {
      const double was = entryOr0(base->skillBonus, key);
      if (amount != was) bonus = plusWhole(amount - was);
    }
    lines.push_back(line("skill." + key, skill ? std::string(displayName(*skill)) : key, plusWhole(amount), bonus));
  }
  for (const auto& [key, amount] : item.statBonus) {
    const auto stat = json::enumFromText<StatID>(key);
    std::optional<std::int64_t> was;
    if (base) was = entryOr0(base->statBonus, key);
    lines.push_back(line("status.strengthened", stat ? std::string(displayName(*stat)) : key, plus(amount),
                         equipBonus(amount, was)));
  }
  if (item.wearMax > 0) {
    std::string value = item.wearCurrent == item.wearMax
                            ? std::to_string(item.wearMax)
                            : std::to_string(item.wearCurrent) + "/" + std::to_string(item.wearMax);
    lines.push_back(
        line("ui.wear", "Durability", std::move(value), equipBonus(item.wearMax, baseOf(&Equippable::wearMax))));
  }
  return lines;
}

std::vector<StatLine> GameBridge::consumableStatLines(const Consumable& item, const Consumable* base) const {
  const auto baseOf = [&](auto field) -> std::optional<std::int64_t> {
    if (!base) return std::nullopt;
    return (*base).*field;
  };
  const auto statusName = [&](const std::string& id) {
    const StatusDefinition* status = content.status(id);
    return status ? status->name : id;
  };
  std::vector<StatLine> lines;
  if (item.healAmount > 0) {
    lines.push_back(line("ui.health", "Heals", std::to_string(item.healAmount) + " HP",
                         consumableBonus(item.healAmount, baseOf(&Consumable::healAmount))));
  }
  if (item.restoreMana > 0) {
    lines.push_back(line("ui.mana", "Restores", std::to_string(item.restoreMana) + " mana",
                         consumableBonus(item.restoreMana, baseOf(&Consumable::restoreMana))));
  }
  if (item.damageNearest > 0) {
    lines.push_back(line("ui.bomb", "Thrown damage", std::to_string(item.damageNearest),
                         consumableBonus(item.damageNearest, baseOf(&Consumable::damageNearest))));
  }
  if (item.applyStatus) lines.push_back(line("status." + *item.applyStatus, "Grants", statusName(*item.applyStatus)));
  if (item.applyStatusTarget) {
    lines.push_back(line("status." + *item.applyStatusTarget, "Inflicts", statusName(*item.applyStatusTarget)));
  }
  if (item.removeStatus) lines.push_back(line("status." + *item.removeStatus, "Cures", statusName(*item.removeStatus)));
  return lines;
}

// ---- Spell power ----

double GameBridge::SpellPower::multiplier(std::int64_t tier) const {
  return (1 + skill + intellect) * ItemQuality::multiplier(tier);
}

double GameBridge::SpellPower::durationMultiplier(std::int64_t tier) const {
  return (1 + skill) * ItemQuality::multiplier(tier);
}

GameBridge::SpellPower GameBridge::spellPower(const SpellDefinition& spell) const {
  SpellPower power;
  power.margin = skillValue(SkillID::magery) - spell.minSkill;
  // Written so that a margin that is not a number adds nothing.
  power.skill = power.margin > 0 ? power.margin / 150 : 0;
  power.intellect = static_cast<double>(playerStats().int_) / 250;
  return power;
}

std::vector<QualityOdds> GameBridge::spellQualityOdds(const SpellDefinition& spell) const {
  return qualityOdds(craftTuning(), skillValue(SkillID::magery) - spell.minSkill);
}

// ---- Card inspection ----

CardInfo GameBridge::cardInfo(Entity entity) const {
  CardInfo info;
  const auto* name = world.findComponent<Name>(entity);
  const auto* description = world.findComponent<Description>(entity);
  const auto* identity = world.findComponent<CardIdentity>(entity);
  const auto* tags = world.findComponent<Tags>(entity);
  const auto* quality = world.findComponent<ItemQuality>(entity);

  info.name = name ? name->value : "???";
  info.description = description ? description->value : "";
  info.cardType = identity ? identity->cardType : CardType::resource;
  if (hero->entity == entity) {
    info.art = content.art("template." + std::string(json::toText(hero->characterTemplate)));
  } else if (identity) {
    info.art = content.cardArt(identity->definitionID);
  } else {
    info.art = ArtRef::unknown();
  }
  if (tags) {
    // A std::set walks in ascending order already.
    for (const auto& tag : tags->values) {
      if (isShownTag(tag)) info.tags.push_back(tag);
    }
  }
  info.durability = world.getComponent<Durability>(entity);
  info.resourceNode = world.getComponent<ResourceNode>(entity);

  // A hidden vein gives away neither what it holds nor what it is worth.
  if (info.resourceNode && info.resourceNode->hidden) {
    info.art = content.art("ui.vein");
    info.tags = {"mineable"};
    return info;
  }

  info.health = world.getComponent<Health>(entity);
  info.attack = world.getComponent<Attack>(entity);
  info.defense = world.getComponent<Defense>(entity);
  info.equippable = world.getComponent<Equippable>(entity);
  info.creatureInfo = world.getComponent<CreatureInfo>(entity);
  if (identity) {
    if (const CardDefinition* card = content.card(identity->definitionID)) info.value = card->resolvedValue();
  }
  info.count = stackCount(entity);
  if (quality) {
    info.qualityTier = quality->tier;
    if (quality->crafter) {
      info.crafter = *quality->crafter;
      if (quality->crafterTitle) *info.crafter += ", " + *quality->crafterTitle;
    }
  }
  info.unique = world.getComponent<UniqueItem>(entity);
  if (info.unique) {
    if (const auto tier = content.loot.tier(info.unique->tier)) {
      info.uniqueTierLabel = "Tier " + tier->numeral() + " \u00b7 " + tier->name;
      info.uniqueRollQuality = uniqueRollQuality(entity);
    }
  }

  if (!identity) return info;
  // A unique item's strength is its own rolls, not the card's values raised
  // by a tier, so it is shown without a base.
  const bool scaled = info.qualityTier > 0 && !info.unique;
  const std::string& cardID = identity->definitionID;
  if (info.equippable) {
    const auto base = scaled ? definitionComponent<Equippable>(cardID) : std::nullopt;
    for (auto& l : equipStatLines(*info.equippable, base ? &*base : nullptr)) info.statLines.push_back(std::move(l));
  }
  if (const auto* consumable = world.findComponent<Consumable>(entity)) {
    const auto base = scaled ? definitionComponent<Consumable>(cardID) : std::nullopt;
    for (auto& l : consumableStatLines(*consumable, base ? &*base : nullptr)) info.statLines.push_back(std::move(l));
  }
  if (scaled) {
    if (auto label = ItemQuality::bonusLabel(info.qualityTier)) {
      info.statLines.push_back(
          line("ui.sparkle", "Quality", std::string(ItemQuality::displayName(info.qualityTier)), std::move(label)));
    }
  }
  return info;
}

CardInfo GameBridge::cardInfo(const InventorySlot& slot) const { return cardInfo(slot.entity); }

std::optional<double> GameBridge::uniqueRollQuality(Entity) const { return std::nullopt; }

}  // namespace tolvex
