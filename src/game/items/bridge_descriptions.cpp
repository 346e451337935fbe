// How items, spells and inspected cards are described to players: the stat
// lines of an item with what its quality adds over the card, the strength of
// a cast, and the card view's record of any entity.
#include <algorithm>
#include <cctype>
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
#include "game/core/rounding.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"

namespace tolvex {

namespace {

// One number through a printf format, as the players' devices format it.
std::string printed(const char* format, double value) {
  // With a null buffer and size 0, snprintf writes nothing and returns the length the text needs,
  // without the terminator. The same format and value must then be given to the second call, or
  // the length no longer fits.
  const int length = std::snprintf(nullptr, 0, format, value);
  // A negative length means the format failed and zero means empty text; both end as an empty
  // string.
  if (length <= 0) return "";
  // The extra character makes room for the terminating zero that snprintf writes; the resize below
  // takes it off again so it doesn't become part of the string.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A literal plus before printf's "%.0f": a fractional skill bonus rounds the
// way printf rounds (halves to even).
std::string plusWhole(double amount) { return printed("+%.0f", amount); }

// The sign of the value isn't looked at, so -2 would read "+-2". That is why equipBonus sends only
// positive differences here and prints losses itself.
std::string plus(std::int64_t value) {
  std::string text = "+";
  text += std::to_string(value);
  return text;
}

// "3–5", with an en dash.
std::string range(std::int64_t min, std::int64_t max) { return std::to_string(min) + "\u2013" + std::to_string(max); }

// "+3–5". The plus stands before the first number whatever its sign.
std::string plusRange(std::int64_t min, std::int64_t max) {
  std::string text = "+";
  text += range(min, max);
  return text;
}

// An equipment value against its base: a gain with its plus, a loss with its
// minus sign; nothing without a base or when nothing changed.
std::optional<std::string> equipBonus(std::int64_t value, std::optional<std::int64_t> base) {
  if (!base || value == *base) return std::nullopt;
  // A value of 12 over a base of 10 gives "+2", and 8 over 10 gives "-2", where to_string supplies
  // the minus sign. Zero can't reach this point from equal values, since those returned above.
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
  // Uses find because the map is const and operator[] would have to insert. A missing key yields a
  // value-initialised entry, which is zero for the numeric bonuses, so a bonus the base lacks
  // counts as gained in full.
  const auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

// The icon key is only a view, and callers often pass a temporary such as "skill." + key, which
// dies at the end of the calling statement. The other strings are taken by value so they can be
// moved into the line.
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
  // Takes a pointer to a member and reads that field from the base. Without a base it returns
  // nothing, which makes equipBonus leave the bonus out, so the lines below need no check of their
  // own.
  const auto baseOf = [&](auto field) -> std::optional<std::int64_t> {
    if (!base) return std::nullopt;
    return (*base).*field;
  };
  std::vector<StatLine> lines;

  // One end above zero is enough to show the line, and then both ends are printed, even if the
  // other is zero.
  if (item.attackMinBonus > 0 || item.attackMaxBonus > 0) {
    std::optional<std::string> bonus;
    // The bonus compares the two ends separately: 4–7 over a base of 3–5 reads "+1–2". It appears
    // as soon as either end differs.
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
  // Text that names no known skill drops the whole line, unlike the skill bonuses further down,
  // which fall back to showing the raw key.
  if (item.weaponSkill) {
    if (const auto skill = json::enumFromText<SkillID>(*item.weaponSkill)) {
      std::string value(displayName(*skill));
      // The range is mentioned only from 2 upwards, so a reach of 1 or less adds nothing to the
      // skill's name.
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
  // Walks the item's own bonuses only, so a skill found on the base but not on the item gets no
  // line. With a base, 5 against 3 reads "+5" with a bonus of "+2"; a key the base lacks counts as
  // 0 there.
  for (const auto& [key, amount] : item.skillBonus) {
    const auto skill = json::enumFromText<SkillID>(key);
    std::optional<std::string> bonus;
    if (base) {
      const double was = entryOr0(base->skillBonus, key);
      if (amount != was) bonus = plusWhole(amount - was);
    }
    lines.push_back(line("skill." + key, skill ? std::string(displayName(*skill)) : key, plusWhole(amount), bonus));
  }
  // Without a base, "was" stays empty and equipBonus returns nothing. With one, a stat missing
  // from the base becomes 0, not empty, so the full amount shows as a gain.
  for (const auto& [key, amount] : item.statBonus) {
    const auto stat = json::enumFromText<StatID>(key);
    std::optional<std::int64_t> was;
    if (base) was = entryOr0(base->statBonus, key);
    lines.push_back(line("status.strengthened", stat ? std::string(displayName(*stat)) : key, plus(amount),
                         equipBonus(amount, was)));
  }
  if (item.wearMax > 0) {
    // An unworn item shows one number, such as "40", and a worn one shows both, such as "25/40".
    // The bonus compares the maximums, so wear from use never reads as a loss of quality.
    std::string value = item.wearCurrent == item.wearMax
                            ? std::to_string(item.wearMax)
                            : std::to_string(item.wearCurrent) + "/" + std::to_string(item.wearMax);
    lines.push_back(
        line("ui.wear", "Durability", std::move(value), equipBonus(item.wearMax, baseOf(&Equippable::wearMax))));
  }
  return lines;
}

// Amounts are compared with the base, while the statuses granted, inflicted or cured are listed by
// name alone. Passing no base gives the same lines without bonuses.
std::vector<StatLine> GameBridge::consumableStatLines(const Consumable& item, const Consumable* base) const {
  const auto baseOf = [&](auto field) -> std::optional<std::int64_t> {
    if (!base) return std::nullopt;
    return (*base).*field;
  };
  // An id with no status definition is shown as it stands, so the line still appears.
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

double SpellPower::multiplier(std::int64_t tier) const {
  // Skill and intellect are added together first and the quality factor then multiplies the sum.
  // With 0.2 from skill, 0.1 from intellect and a quality factor of 1, the result is 1.3.
  return (1 + skill + intellect) * ItemQuality::multiplier(tier);
}

double SpellPower::durationMultiplier(std::int64_t tier) const {
  // Intellect is left out on purpose of the formula: it raises amounts through multiplier but
  // doesn't make effects last longer.
  return (1 + skill) * ItemQuality::multiplier(tier);
}

GameBridge::SpellPower GameBridge::spellPower(const SpellDefinition& spell) const {
  SpellPower power;
  // The margin is kept even when negative, while the skill share stops at zero. A margin of 30
  // gives a share of 30 / 150 = 0.2.
  power.margin = skillValue(SkillID::magery) - spell.minSkill;
  // Written so that a margin that is not a number adds nothing.
  power.skill = power.margin > 0 ? power.margin / 150 : 0;
  // The cast to double comes before the division so the fraction survives: 50 gives 0.2.
  power.intellect = static_cast<double>(playerStats().int_) / 250;
  return power;
}

// Uses the same margin as spellPower and the same odds and tuning as craftPreviews, so a change to
// the craft tuning also moves the odds of spells.
std::vector<QualityOdds> GameBridge::spellQualityOdds(const SpellDefinition& spell) const {
  return qualityOdds(craftTuning(), skillValue(SkillID::magery) - spell.minSkill);
}

// ---- Previews ----

std::vector<CraftPreview> GameBridge::craftPreviews(const CraftableRecipe& recipe) const {
  // Only the first output is previewed. A recipe without outputs, or whose first output has no
  // card definition, gives an empty list.
  if (recipe.rule.outputs.empty()) return {};
  const std::string& cardID = recipe.rule.outputs.front().cardId;
  const CardDefinition* card = content.card(cardID);
  if (card == nullptr) return {};

  // A product without quality tiers always comes out plain, however well it
  // is made.
  const bool tiered = takesQuality(cardID);
  // A recipe that names no skill is judged as if the value were 100.
  const double value = recipe.skill ? skillValue(*recipe.skill) : 100;
  // When the product has no tiers or the skill requirement isn't met, the odds are tier 0 with
  // certainty. Tiered products still list their other tiers then, each with a chance of 0 from
  // chanceOf.
  const std::vector<QualityOdds> odds = tiered && recipe.meetsSkill
                                            ? qualityOdds(craftTuning(), value - recipe.minSkill)
                                            : std::vector<QualityOdds>{{0, 1.0}};
  const auto chanceOf = [&](std::int64_t tier) {
    for (const QualityOdds& entry : odds) {
      if (entry.tier == tier) return entry.chance;
    }
    return 0.0;
  };
  std::vector<std::int64_t> tiers{0};
  if (tiered) tiers.assign(craftTiers.begin(), craftTiers.end());
  const auto declaredGear = definitionComponent<Equippable>(cardID);
  const auto declaredUse = definitionComponent<Consumable>(cardID);
  const std::int64_t worthBase = card->resolvedValue();

  std::vector<CraftPreview> previews;
  for (const std::int64_t tier : tiers) {
    CraftPreview preview;
    preview.tier = tier;
    preview.name =
        tier >= 1 ? std::string(ItemQuality::names[ItemQuality::clampedTier(tier)]) + " " + card->name : card->name;
    preview.chance = chanceOf(tier);
    auto& lines = preview.lines;

    if (declaredGear) {
      std::string slot(json::toText(declaredGear->slot));
      // The cast to unsigned char is needed because toupper is undefined for negative char values;
      // the emptiness check guards the access to the first character.
      if (!slot.empty()) slot[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(slot[0])));
      lines.push_back(line("ui.gear", "Equips to", std::move(slot)));
      const Equippable made = ItemQuality::scaled(*declaredGear, tier);
      // The base is passed only from tier 1 up, so the plain product shows its numbers without
      // bonuses and better ones show what they gain over the declared values.
      for (auto& l : equipStatLines(made, tier >= 1 ? &*declaredGear : nullptr)) lines.push_back(std::move(l));
      if (tier > 3 && !made.clothSet) {
        const std::vector<SkillID> pool = ItemQuality::skillPool(made);
        std::string names;
        // One or two candidates are spelled out, joined by "or"; from three on only the number is
        // given, as in "3 possible".
        if (pool.size() < 3) {
          for (const SkillID skill : pool) {
            if (!names.empty()) names += " or ";
            names += displayName(skill);
          }
        } else {
          names = std::to_string(pool.size()) + " possible";
        }
        lines.push_back(line("ui.sparkle", "Random skill", std::move(names),
                             plusWhole(static_cast<double>(ItemQuality::skillBonus(tier)))));
      }
      const auto joined = [](const std::vector<std::string>& words) {
        std::string text;
        for (const auto& word : words) text += (text.empty() ? "" : ", ") + word;
        return text;
      };
      if (!made.strongVs.empty()) lines.push_back(line("ui.attack", "Strong vs", joined(made.strongVs)));
      if (!made.weakVs.empty()) lines.push_back(line("ui.armor", "Weak vs", joined(made.weakVs)));
    }
    if (declaredUse) {
      const Consumable made = ItemQuality::scaled(*declaredUse, tier);
      for (auto& l : consumableStatLines(made, tier >= 1 ? &*declaredUse : nullptr)) lines.push_back(std::move(l));
    }
    if (recipe.outputCount > 1 || card->isStackable()) {
      std::optional<std::string> bonus;
      // A chance below one percent is hidden, as it would be printed as 0%.
      if (recipe.bonusChance >= 0.01) {
        // The extra is a quarter of the output in whole numbers, and 1 for outputs below 4. An
        // output of 8 with a chance of 0.125 reads "+2 at 12%", since the percentage is truncated.
        const std::int64_t extra = recipe.outputCount >= 4 ? recipe.outputCount / 4 : 1;
        bonus = plus(extra) + " at " + std::to_string(truncatedInt(recipe.bonusChance * 100)) + "%";
      }
      lines.push_back(line("ui.craft", "Makes", "\u00d7" + std::to_string(recipe.outputCount), std::move(bonus)));
    }
    // The worth is for one piece, not for the whole output, and is rounded before the base is
    // subtracted, so the bonus matches the printed numbers.
    const std::int64_t worth = roundedInt(static_cast<double>(worthBase) * priceTuning().qualityMultiplier(tier));
    std::optional<std::string> worthBonus;
    if (tier > 0) worthBonus = plus(saturating::subtract(worth, worthBase));
    lines.push_back(line("ui.gold", "Worth", std::to_string(worth) + " each", std::move(worthBonus)));
    // "%g" drops trailing zeros, giving "2 stones" or "0.5 stones". The weight comes from the card
    // and is the same at every tier.
    lines.push_back(line("ui.scale", "Weight", printed("%g stones", card->resolvedWeight())));
    // The reference "lines" points into this preview, so nothing may be added through it after the
    // move.
    previews.push_back(std::move(preview));
  }
  return previews;
}

std::vector<StatLine> GameBridge::spellPreviewLines(const SpellDefinition& spell, std::int64_t tier) const {
  const SpellPower power = spellPower(spell);
  const double scale = power.multiplier(tier);
  const double lasting = power.durationMultiplier(tier);
  std::vector<StatLine> lines;
  // Effects become lines in the order the spell lists them; a type that matches no branch is
  // passed over without a line.
  for (const EffectDefinition& effect : spell.effects) {
    if (effect.type == "deal_damage" || effect.type == "heal") {
      // A fixed "amount" stands in for a missing "min", and a missing "max" repeats the low end,
      // so an effect with only an amount gives equal ends.
      const std::int64_t lo = effect.intParam("min").value_or(effect.intParam("amount").value_or(0));
      const std::int64_t hi = effect.intParam("max").value_or(lo);
      const std::int64_t top = std::max(lo, hi);
      const std::int64_t low = roundedInt(static_cast<double>(lo) * scale);
      const std::int64_t high = roundedInt(static_cast<double>(top) * scale);
      std::optional<std::string> bonus;
      // Compares after rounding, so a scale too small to change a whole number shows no bonus.
      // With 4–8 and a scale of 1.3, the line reads "5–10" with "+1–2".
      if (low != lo || high != top) {
        bonus = plusRange(saturating::subtract(low, lo), saturating::subtract(high, top));
      }
      if (effect.type == "heal") {
        lines.push_back(line("ui.health", "Healing", range(low, high), std::move(bonus)));
      } else {
        lines.push_back(
            line("ui.attack", spell.target == "area" ? "Damage each" : "Damage", range(low, high), std::move(bonus)));
      }
      lines.push_back(line("ui.level", "Base", range(lo, hi)));
    } else if (effect.type == "apply_status") {
      const std::string id = effect.stringParam("status").value_or("");
      const StatusDefinition* status = content.status(id);
      // The effect's own turns win over the status's default duration; with neither, the duration
      // is 0.
      const std::int64_t turns = effect.intParam("turns").value_or(status ? status->duration : 0);
      const std::int64_t lasts = roundedInt(static_cast<double>(turns) * lasting);
      std::optional<std::string> bonus;
      if (lasts > turns) bonus = plus(saturating::subtract(lasts, turns)) + "s";
      lines.push_back(line("status." + id, status ? status->name : id, std::to_string(lasts) + "s", std::move(bonus)));
    } else if (effect.type == "remove_status") {
      const std::string id = effect.stringParam("status").value_or("");
      const StatusDefinition* status = content.status(id);
      lines.push_back(line("status." + id, "Cures", status ? status->name : id));
    } else if (effect.type == "warp") {
      lines.push_back(line("ui.warp", "Effect", "Recall to a waystone or rune"));
    } else if (effect.type == "mark_rune") {
      lines.push_back(line("ui.waystone", "Effect", "Marks a blank rune"));
    } else if (effect.type == "open_gate") {
      // The gate's time is a constant here: neither skill nor tier changes it, unlike the
      // durations of statuses and summons.
      lines.push_back(line("ui.warp", "Gate", std::to_string(truncatedInt(gateSeconds)) + "s, both ways"));
    } else if (effect.type == "summon") {
      const bool wild = effect.boolParam("wild").value_or(false);
      // A summon without a stated time counts as 60 seconds, and the duration factor then applies:
      // at 1.2 it shows "72s".
      const double seconds = effect.doubleParam("seconds").value_or(60);
      lines.push_back(line(wild ? "ui.encounter" : "ui.hero", wild ? "Wild summon" : "Summon",
                           std::to_string(roundedInt(seconds * lasting)) + "s"));
    } else if (effect.type == "resurrect") {
      lines.push_back(line("ui.resurrect", "Effect", "Raises a ghost beside you"));
    }
  }
  if (spell.target == "area") {
    lines.push_back(line("ui.encounter", "Radius", std::to_string(spell.radius) + " tiles \u00b7 hits friends too"));
  }
  lines.push_back(line("ui.mana", "Cast time", printed("%.1fs", castDuration(spell))));
  // Up to half a percent the bonus would round to nothing, so the line is left out. A margin of 30
  // reads "30 over" with "+20%".
  if (power.skill > 0.005) {
    lines.push_back(line("skill.magery", "Skill", std::to_string(truncatedInt(power.margin)) + " over",
                         plus(roundedInt(power.skill * 100)) + "%"));
  }
  if (power.intellect > 0.005) {
    lines.push_back(line("status.strengthened", "Intelligence", std::to_string(playerStats().int_),
                         plus(roundedInt(power.intellect * 100)) + "%"));
  }
  if (tier >= 1) {
    lines.push_back(
        line("ui.sparkle", "Quality", std::string(ItemQuality::displayName(tier)), ItemQuality::bonusLabel(tier)));
  }
  return lines;
}

// ---- Card inspection ----

CardInfo GameBridge::cardInfo(Entity entity) const {
  CardInfo info;
  // These lookups give null for a component the entity lacks, so each one is tested before use and
  // any entity can be described.
  const auto* name = world.findComponent<Name>(entity);
  const auto* description = world.findComponent<Description>(entity);
  const auto* identity = world.findComponent<CardIdentity>(entity);
  const auto* tags = world.findComponent<Tags>(entity);
  const auto* quality = world.findComponent<ItemQuality>(entity);

  info.name = name ? name->value : "???";
  info.description = description ? description->value : "";
  info.cardType = identity ? identity->cardType : CardType::resource;
  // The hero is tested first, so the picture follows the chosen character template even if the
  // entity also has a card identity.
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
    // Replaces the art and tags set above, while name, description, durability and the node itself
    // stay filled in. Anything that could betray the vein must be set after this return.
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
    // The value is the card's own, not raised by the quality tier as the worth in craftPreviews
    // is.
    if (const CardDefinition* card = content.card(identity->definitionID)) info.value = card->resolvedValue();
  }
  info.count = stackCount(entity);
  if (quality) {
    info.qualityTier = quality->tier;
    if (quality->crafter) {
      info.crafter = *quality->crafter;
      // The title is appended after a comma and only when a crafter is recorded; a title alone is
      // never shown.
      if (quality->crafterTitle) *info.crafter += ", " + *quality->crafterTitle;
    }
  }
  info.unique = world.getComponent<UniqueItem>(entity);
  if (info.unique) {
    // If the loot tables don't know the tier, both the label and the roll quality stay unset,
    // though the item still counts as unique below.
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
    // The base is a local copy that must outlive the call, as equipStatLines gets a pointer to it.
    // A definition without this component leaves the pointer null, and the lines come without
    // bonuses.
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

}  // namespace tolvex
