/*
 * Turns zones, dungeons and recipes into quest offers that suit a hero's level and skills. Hunts,
 * contracts and dungeon offers are gathered into one pool, which is filtered, shuffled and cut;
 * work orders go through their own filter, shuffle and cut and are appended afterwards. Offers are
 * built without ids and receive them only once they have survived the cut. The steps share one
 * generator, so moving, adding or dropping a draw changes the offers that come after it.
 */
#include "game/quests/quest_generator.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "content/content_manager.h"
#include "ecs/components/saturating.h"
#include "game/core/hero.h"
#include "game/core/rounding.h"
#include "game/world/world_map.h"
#include "json/json.h"
#include "json/text.h"

namespace tolvex {

namespace {

// Drops the fraction, so a minimum skill of 37.9 is shown as 37.
std::string wholeText(double value) { return std::to_string(truncatedInt(value)); }

std::int64_t tierForSkill(double minSkill) { return std::max<std::int64_t>(1, truncatedInt(minSkill * 0.5)); }

// Fresh ids for the quests that are posted: most candidates are shuffled away,
// and an id is not free to make.
std::vector<Quest> posted(std::vector<Quest> quests) {
  for (Quest& quest : quests) {
    // Only empty ids are filled. Work orders pass through here twice, once in workOrders and again
    // with the whole board, and must keep the id from the first pass.
    if (quest.id.empty()) quest.id = makeUUIDText();
  }
  return quests;
}

// The one objective every generated offer carries.
QuestObjective firstObjective(QuestObjectiveKind kind) { return QuestObjective{"o1", std::move(kind), 0, 0}; }

// The template id is what later steps compare with held and completed quests, and its prefix
// decides the kind in kindOf. Offers for the same target must therefore always build the same
// template id.
Quest offer(std::string templateID, std::string title, std::string flavorText, std::int64_t tier,
            QuestObjectiveKind kind, QuestReward reward) {
  // The id is given only to what is posted; see `posted`.
  Quest quest;
  quest.templateID = std::move(templateID);
  quest.title = std::move(title);
  quest.flavorText = std::move(flavorText);
  quest.tier = tier;
  quest.objectives = {firstObjective(std::move(kind))};
  quest.reward = std::move(reward);
  return quest;
}

// Null covers three cases alike: a card without components, one without this component, and a
// component that is not an object.
const AnyCodableValue::Object* componentObject(const CardDefinition& card, std::string_view key) {
  if (!card.components) return nullptr;
  const auto found = card.components->find(std::string(key));
  return found == card.components->end() ? nullptr : found->second.asObject();
}

// The pointer reaches into the object passed in, so it must not be used after that object is gone
// or changed.
const AnyCodableValue* member(const AnyCodableValue::Object& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &found->second;
}

// A missing creature_info, a missing level and a level that does not read as an integer all count
// as level 1, so such a card can still become a hunt for low-level heroes.
std::int64_t creatureLevelOf(const CardDefinition& card) {
  const auto* info = componentObject(card, "creature_info");
  if (info == nullptr) return 1;
  const auto* level = member(*info, "level");
  return level == nullptr ? 1 : level->intValue().value_or(1);
}

double skillOf(const std::map<SkillID, double>& skills, SkillID skill) {
  const auto found = skills.find(skill);
  return found == skills.end() ? 0.0 : found->second;
}

// Offers one hunt per creature between 6 levels below the hero and 4 above: at level 10, creatures
// of level 4 to 14. The zone test only asks for an overlap, so a zone of 12 to 20 passes and each
// creature's own level is then checked.
void addHunts(std::int64_t level, const WorldDefinition& layout, const ContentManager& content, SeededRNG& rng,
              std::vector<Quest>& out) {
  const std::int64_t highest = saturating::add(level, 4);
  const std::int64_t lowest = saturating::subtract(level, 6);
  std::set<std::string, std::less<>> used;
  for (const auto& zone : layout.zones) {
    if (zone.levelMin > highest || zone.levelMax < lowest) continue;
    for (const auto& entry : zone.creatures) {
      if (used.contains(entry.cardId)) continue;
      const CardDefinition* card = content.card(entry.cardId);
      if (card == nullptr) continue;
      const std::int64_t creature = creatureLevelOf(*card);
      // Rare spawns never become hunts.
      if (creature < lowest || creature > highest || entry.weight < 4) continue;
      // Marked only once an entry has passed every test, so a creature that is too rare in one
      // zone can still be offered from a later zone where it is common. The first zone that
      // qualifies lends its name to the text.
      used.insert(entry.cardId);
      // Higher creatures need fewer kills: at level 20 the count is 9 plus 0 to 2, less 2, so 7 to
      // 9. At level 64 the sum is only 1 to 3, and the floor of 3 takes over.
      const std::int64_t kills =
          std::max<std::int64_t>(3, saturating::subtract(saturating::add(9, rng.nextInt(0, 2)), creature / 8));
      QuestReward reward;
      // A level 20 creature and 8 kills pay 15 + 3 * 20 * 8 = 495 gold.
      reward.gold = saturating::add(15, saturating::multiply(saturating::multiply(3, creature), kills));
      reward.itemID = creature < 15 ? "lesser_heal_potion" : "heal_potion";
      reward.itemCount = 2;
      out.push_back(offer(
          "hunt_" + card->id, "Hunt: " + card->name,
          zone.name + " folk are tired of the " + text::lowercased(card->name) + "s. Thin their numbers.", creature,
          QuestObjectiveKind::killCreature(card->id, card->name, card->emoji, kills), std::move(reward)));
    }
  }
}

// Follows each resource node to its skill and to the first card its harvest yields, and skips the
// node when a link is missing or unreadable. Zones have only an upper level bound, since the
// hero's skill, not level, rules out nodes that are too easy.
void addGatheringContracts(std::int64_t level, const std::map<SkillID, double>& skills, const WorldDefinition& layout,
                           const ContentManager& content, SeededRNG& rng, std::vector<Quest>& out) {
  const std::int64_t highest = saturating::add(level, 6);
  std::set<std::string, std::less<>> used;
  for (const auto& zone : layout.zones) {
    if (zone.levelMin > highest) continue;
    for (const auto& entry : zone.resources) {
      const CardDefinition* node = content.card(entry.cardId);
      if (node == nullptr) continue;
      const auto* resource = componentObject(*node, "resource_node");
      if (resource == nullptr) continue;
      const auto* skillText = member(*resource, "skill");
      if (skillText == nullptr || skillText->asString() == nullptr) continue;
      const auto skill = json::enumFromText<SkillID>(*skillText->asString());
      if (!skill || !node->onHarvest || node->onHarvest->outputs.empty()) continue;
      const CardDefinition* item = content.card(node->onHarvest->outputs.front().cardId);
      // Contracts are unique by item, not by node: when several nodes yield the same item, the
      // first one within the hero's skill range sets the zone and the minimum skill.
      if (item == nullptr || used.contains(item->id)) continue;
      const auto* minSkillValue = member(*resource, "min_skill");
      const double minSkill = minSkillValue == nullptr ? 0.0 : minSkillValue->doubleValue().value_or(0.0);
      // A hero with 60 in the skill gets nodes that ask for 15 to 65, so a contract may lie up to
      // 5 points out of reach.
      const double held = skillOf(skills, *skill);
      // Written as two plain comparisons so that a NaN anywhere keeps the node out.
      if (!(held - 45 <= minSkill && minSkill <= held + 5)) continue;
      used.insert(item->id);
      // Drawn after all the filters, so a skipped node takes no number from the generator.
      const std::int64_t count = 10 + rng.nextInt(0, 10);
      QuestReward reward;
      // Pays twice the items' value plus 20: 15 items worth 3 each bring 110 gold.
      reward.gold = saturating::add(saturating::multiply(saturating::multiply(count, item->resolvedValue()), 2), 20);
      out.push_back(offer("gather_" + item->id, "Contract: " + item->name,
                          "The guild needs " + text::lowercased(item->name) + " from " + zone.name + ". Requires " +
                              std::string(displayName(*skill)) + " " + wholeText(minSkill) + ".",
                          tierForSkill(minSkill),
                          QuestObjectiveKind::collectItem(item->id, item->name, item->emoji, count),
                          std::move(reward)));
    }
  }
}

// Gives up to two offers per dungeon and draws no random numbers. At level 20 the dungeon's range
// must overlap 12 to 23.
void addDungeons(std::int64_t level, const WorldDefinition& layout, const ContentManager& content,
                 std::vector<Quest>& out) {
  const std::int64_t highest = saturating::add(level, 3);
  const std::int64_t lowest = saturating::subtract(level, 8);
  for (const auto& dungeon : layout.dungeons) {
    if (dungeon.levelMin > highest || dungeon.levelMax < lowest) continue;
    if (const CardDefinition* boss = content.card(dungeon.boss)) {
      QuestReward reward;
      // The bounty is paid by the dungeon's top level and the delve by its lowest: for levels 10
      // to 18 that is 540 gold against 190.
      reward.gold = saturating::multiply(30, dungeon.levelMax);
      reward.itemID = dungeon.levelMax < 20 ? "amber" : "sapphire";
      reward.itemCount = 1;
      out.push_back(offer(
          "boss_" + dungeon.id, "Bounty: " + boss->name,
          "Descend to the bottom of " + dungeon.name + " and end " + boss->name + ". The guild pays handsomely.",
          dungeon.levelMax, QuestObjectiveKind::killCreature(boss->id, boss->name, boss->emoji, 1), std::move(reward)));
    }
    // Stands outside the boss check, so a dungeon whose boss card is unknown still offers its
    // delve.
    QuestReward reward;
    reward.gold = saturating::add(saturating::multiply(15, dungeon.levelMin), 40);
    // The floor count serves as the depth to reach. It is capped before the cast so that it cannot
    // turn negative.
    const auto depth = static_cast<std::int64_t>(std::min<std::size_t>(
        dungeon.floors.size(), static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())));
    out.push_back(
        offer("delve_" + dungeon.id, "Delve: " + dungeon.name,
              "Scout " + dungeon.name + " (" + dungeon.levelText() + ") and report back from its deepest floor.",
              dungeon.levelMin, QuestObjectiveKind::reachCaveDepth(depth), std::move(reward)));
  }
}

// "hunt", "gather", "boss" or "delve": the template id up to its first
// non-empty piece between underscores.
std::string_view kindOf(std::string_view templateID) {
  std::size_t start = templateID.find_first_not_of('_');
  if (start == std::string_view::npos) return {};
  const std::size_t end = templateID.find('_', start);
  return templateID.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::vector<Quest> selectOffers(std::vector<Quest> candidates, const std::set<std::string>& completedIDs,
                                const std::set<std::string>& activeIDs, SeededRNG& rng) {
  // Held quests go first, so they do not count as fresh in the next step.
  std::erase_if(candidates, [&](const Quest& quest) { return activeIDs.contains(quest.templateID); });
  const auto fresh = std::count_if(candidates.begin(), candidates.end(),
                                   [&](const Quest& quest) { return !completedIDs.contains(quest.templateID); });
  // A thin board brings completed templates back rather than stay nearly empty.
  if (fresh > 3) {
    // With 4 or more fresh offers the completed ones are dropped. With 3 or fewer they stay, and
    // the shuffle gives them the same chance as the fresh ones.
    std::erase_if(candidates, [&](const Quest& quest) { return completedIDs.contains(quest.templateID); });
  }
  rng.shuffle(candidates);
  constexpr std::size_t perKind = 2;
  std::map<std::string, std::size_t, std::less<>> takenOfKind;
  std::vector<Quest> taken;
  // Walks the shuffled pool and takes what the limits allow, so the board can stay short: a pool
  // of hunts alone fills 2 places, not 4.
  for (auto& quest : candidates) {
    if (taken.size() >= static_cast<std::size_t>(QuestGenerator::boardSize)) break;
    // A kind seen for the first time starts at 0. The key is a copy because kindOf returns a view
    // into the quest's template id, and the quest may be moved away below.
    std::size_t& ofKind = takenOfKind[std::string(kindOf(quest.templateID))];
    if (ofKind >= perKind) continue;
    ++ofKind;
    taken.push_back(std::move(quest));
  }
  return taken;
}

}  // namespace

std::int64_t QuestGenerator::tierForLevel(std::int64_t level) { return level / 4; }

bool QuestGenerator::shouldRefreshBoard(const QuestBoardState& state, std::int64_t playerLevel, double gameTime) {
  if (state.availableQuests.empty()) return true;
  // Any change of tier counts, downwards too. Nothing here updates the state, so whoever stores a
  // new board must also record its tier and time, or the answer stays true.
  if (tierForLevel(playerLevel) != state.lastRefreshTier) return true;
  return gameTime - state.lastRefreshAt.value_or(0.0) >= refreshSeconds;
}

std::vector<Quest> QuestGenerator::generateBoard(std::int64_t level, const std::map<SkillID, double>& skills,
                                                 const WorldMap& world, const ContentManager& content,
                                                 const std::set<std::string>& completedIDs,
                                                 const std::set<std::string>& activeIDs, SeededRNG& rng) {
  const WorldDefinition& layout = world.definition();
  std::vector<Quest> candidates;
  addHunts(level, layout, content, rng, candidates);
  addGatheringContracts(level, skills, layout, content, rng, candidates);
  addDungeons(level, layout, content, candidates);
  std::vector<Quest> board = selectOffers(std::move(candidates), completedIDs, activeIDs, rng);
  // Appended after the cut, so work orders count neither towards boardSize nor towards the limit
  // of 2 per kind. Completed ids are not passed on, so a finished order can be offered again.
  for (auto& order : workOrders(skills, content, activeIDs, rng)) board.push_back(std::move(order));
  return posted(std::move(board));
}

// Walks the recipes, keeps those the hero can make and prices one order per product. Only a
// recipe's first output counts as its product.
std::vector<Quest> QuestGenerator::workOrders(const std::map<SkillID, double>& skills, const ContentManager& content,
                                              const std::set<std::string>& activeIDs, SeededRNG& rng) {
  const TradesDefinition::WorkOrders& tuning = content.trades.workOrders;
  std::set<std::string, std::less<>> ordered;
  std::vector<Quest> orders;
  for (const auto& recipe : content.interactions) {
    const auto skill = recipe.skillID();
    if (recipe.alsoRequires || !skill || recipe.outputs.empty()) continue;
    const CardDefinition* product = content.card(recipe.outputs.front().cardId);
    if (product == nullptr) continue;
    // Tools and inputs matched by tag or type alone do not make a product
    // worth ordering.
    const bool usesNamedCard = std::any_of(recipe.inputs.begin(), recipe.inputs.end(), [](const auto& input) {
      return input.id.has_value() && input.isConsumed();
    });
    if (!usesNamedCard) continue;
    // With 50 in the skill and a window of 20, recipes asking for 30 to 50 qualify. Unlike
    // gathering contracts, none may ask for more than the hero has.
    const double held = skillOf(skills, *skill);
    const double minSkill = recipe.resolvedMinSkill();
    // Plain comparisons, so that a NaN skill or minimum keeps the recipe out.
    if (!(minSkill <= held && minSkill >= held - tuning.skillWindow)) continue;
    const std::string templateID = "order_" + product->id;
    // The first recipe that qualifies for a product settles the order's skill, guild and pay;
    // later recipes for it are passed over.
    if (product->resolvedValue() < 2 || ordered.contains(product->id) || activeIDs.contains(templateID)) continue;
    ordered.insert(product->id);

    bool exceptional = false;
    std::int64_t count = 0;
    if (product->type == CardType::equipment) {
      // The chance depends on how far the hero's skill exceeds the recipe's minimum. Below the
      // tuning's threshold the && stops before nextBool, so no number is drawn.
      const double chance = content.trades.crafting.exceptionalChance(held - minSkill);
      if (chance >= tuning.exceptionalMinChance && rng.nextBool(tuning.exceptionalShare)) {
        exceptional = true;
        count = rng.nextInt(1, 2);
      } else {
        // Keeps the range in order when gearMax is below gearMin: 5 and 2 always give 5. The goods
        // count below is guarded the same way.
        count = rng.nextInt(tuning.gearMin, std::max(tuning.gearMin, tuning.gearMax));
      }
    } else {
      count = rng.nextInt(tuning.goodsMin, std::max(tuning.goodsMin, tuning.goodsMax));
    }

    // A minimum skill from a hostile file may lie past the 64-bit range or be
    // infinite; the fraction-dropped values then stop at the range's ends.
    const double pay = exceptional ? tuning.exceptionalPay : tuning.pay;
    QuestReward reward;
    // The pay factor scales the goods' value before the flat 10 is added: 3 pieces worth 20 at a
    // factor of 1.5 give 90 + 10 = 100.
    reward.gold = saturating::add(
        truncatedInt(static_cast<double>(saturating::multiply(count, product->resolvedValue())) * pay), 10);
    // With 0.1 per skill point, a base of 3 and a minimum skill of 50 the standing is 8, or 12 for
    // an exceptional order.
    reward.standing =
        truncatedInt((tuning.standingPerSkill * minSkill + tuning.standingBase) * (exceptional ? 1.5 : 1.0));
    const std::string guild = guildName(*skill);
    orders.push_back(offer(templateID, "Work Order: " + product->name,
                           guild + " needs " + (exceptional ? "exceptional " : "") + text::lowercased(product->name) +
                               ", made by your own hand or not. Bring them here. Requires " +
                               std::string(displayName(*skill)) + " " + wholeText(minSkill) + ".",
                           tierForSkill(minSkill),
                           QuestObjectiveKind::deliverItem(product->id, product->name, count, exceptional),
                           std::move(reward)));
  }
  // Has to come before the cut, or the slots would always go to the first recipes in the file.
  rng.shuffle(orders);
  // A negative slot count from a hostile file posts no orders rather than
  // wrapping into a huge unsigned size.
  const auto slots = static_cast<std::size_t>(std::max<std::int64_t>(0, tuning.boardSlots));
  if (orders.size() > slots) orders.resize(slots);
  return posted(std::move(orders));
}

std::string QuestGenerator::guildName(SkillID skill) {
  switch (skill) {
    case SkillID::mining:
    case SkillID::blacksmithing:
      return "The Smiths' Guild";
    case SkillID::carpentry:
      return "The Bowyers' Hall";
    case SkillID::tailoring:
      return "The Tailors' Guild";
    case SkillID::alchemy:
      return "The Apothecaries";
    case SkillID::cooking:
      return "The Gilded Trout";
    // Skills without a guild of their own get a general name, so the order's text still begins
    // with a subject.
    default:
      return "The guild";
  }
}

}  // namespace tolvex
