// The channels through which the rules report: the current hero's journal,
// floating texts, banners, the frame's scene events and the world chronicle.
#include <algorithm>
#include <limits>
#include <utility>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {

void GameBridge::log(std::string text) { log(std::move(text), JournalKind::info); }

void GameBridge::log(std::string text, JournalKind kind) { hero->log(std::move(text), kind, gameTime); }

void GameBridge::floatText(std::string text, std::optional<TileCoord> at) {
  floatText(std::move(text), at, FloatingTextStyle::info);
}

void GameBridge::floatText(std::string text, std::optional<TileCoord> at, FloatingTextStyle style) {
  if (!at) at = playerPosition();
  if (!at) return;
  pendingFloatingTexts.push_back(FloatingTextEvent{std::move(text), *at, style});
}

void GameBridge::showBanner(std::string title, std::string subtitle, ArtRef art, bool danger) {
  hero->showBanner(std::move(title), std::move(subtitle), std::move(art), danger);
}

void GameBridge::discardSceneEvents() {
  pendingCreatureAttacks.clear();
  creatureMovements.clear();
  pendingHealEvents.clear();
  pendingSpellCasts.clear();
  pendingProjectiles.clear();
  pendingFloatingTexts.clear();
  pendingHeroActions.clear();
  recentPickups.clear();
  dirtyEntities.clear();
  for (const auto& h : heroes) h->pendingItemBrokenMessages.clear();
}

void GameBridge::chronicle(std::string text, ChronicleEntry::Kind kind,
                           const std::optional<std::vector<std::shared_ptr<Hero>>>& by) {
  std::vector<std::string> names;
  if (kind != ChronicleEntry::Kind::world) {
    if (by) {
      for (const auto& h : *by) {
        if (h) names.push_back(h->name);
      }
    } else {
      names.push_back(hero->name);
    }
  }
  const std::int64_t id = nextChronicleID();
  appendChronicle(ChronicleEntry{id, std::move(names), std::move(text), kind, gameTime});
}

std::int64_t GameBridge::nextChronicleID() {
  // The counter is restored from a saved game's highest id, which a damaged
  // or hostile file may set to the very top of the range: it then stays there
  // instead of overflowing.
  if (chronicleCounter < std::numeric_limits<std::int64_t>::max()) ++chronicleCounter;
  return chronicleCounter;
}

void GameBridge::appendChronicle(ChronicleEntry entry) {
  chronicle_.push_back(std::move(entry));
  if (chronicle_.size() > chronicleLength) {
    chronicle_.erase(chronicle_.begin(),
                     chronicle_.begin() + static_cast<std::ptrdiff_t>(chronicle_.size() - chronicleLength));
  }
}

void GameBridge::restoreChronicle(std::vector<ChronicleEntry> entries) {
  std::int64_t highest = 0;
  for (const auto& entry : entries) highest = std::max(highest, entry.id);
  chronicleCounter = highest;
  // A saved chronicle longer than the world keeps (only a damaged or hostile
  // save has one) keeps its newest lines.
  if (entries.size() > chronicleLength) {
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(chronicleLength));
  }
  chronicle_ = std::move(entries);
}

std::string GameBridge::listNames(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  std::string out;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + " and " + names.back();
}

}  // namespace tolvex
