#include "game/core/hero.h"

#include <array>
#include <cstdio>
#include <random>
#include <utility>

namespace tolvex {

std::string makeUUIDText() {
  // Identities, not chances: never the world's generator, so making a hero,
  // a world or a board's offers draws nothing from it. The platform's source
  // only seeds a generator of the process: asking it for every id made a
  // board refresh spend most of its time in the hardware source.
  static std::mt19937_64 source = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t word = source();
    for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

Hero::Hero(std::string name, CharacterTemplate characterTemplate)
    : id(makeUUIDText()), name(std::move(name)), characterTemplate(characterTemplate) {}

bool Hero::isAnyOverlayOpen() const {
  return pendingShopOpen || pendingBankOpen || pendingQuestBoardOpen || pendingDeathPopup || pendingWarpMenu ||
         dialogue.has_value() || showingSkills || showingBag || showingMap || playerCardInspected;
}

void Hero::log(std::string text, JournalKind kind, double at) {
  ++journalCounter;
  journal.push_back(JournalEntry{journalCounter, std::move(text), kind, at});
  if (journal.size() > journalLength) {
    journal.erase(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(journal.size() - journalLength));
  }
}

void Hero::showBanner(std::string title, std::string subtitle, ArtRef art, bool danger) {
  ++bannerCounter;
  zoneBanner = ZoneBanner{bannerCounter, std::move(title), std::move(subtitle), std::move(art), danger};
}

void Hero::showCaption(std::string speaker, std::string text, ArtRef art, std::optional<std::string> voiceID) {
  ++captionCounter;
  const double duration = captionDuration(text);
  caption = Caption{captionCounter, std::move(speaker), std::move(text), std::move(art), duration, std::move(voiceID)};
}

}  // namespace tolvex
