/*
 * Answers whether the world has finished a quest, and works out how long a spoken line stays on
 * screen. For the latter, UTF-8 text is decoded one code point at a time, the code points are
 * grouped into visible characters by fixed ranges and a little state carried along the loop, and
 * the count is turned into seconds.
 */
#include "game/quests/story_records.h"

#include <algorithm>

namespace tolvex {

bool WorldStoryState::isComplete(std::string_view questID) const {
  return std::any_of(completed.begin(), completed.end(), [&](const WorldQuestRecord& r) { return r.id == questID; });
}

namespace {

// Code points that never start a character of their own.
bool extendsPrevious(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) ||    // combining marks
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||  // variation selectors
         (c >= 0x1F3FB && c <= 0x1F3FF) ||                                  // skin-tone modifiers
         (c >= 0xE0020 && c <= 0xE007F) ||                                  // emoji tag sequences
         (c >= 0x1160 && c <= 0x11FF) ||                                    // Hangul vowel and final jamo
         c == 0x200D;                                                       // zero-width joiner
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Decodes the code point at `i` and advances past it; an invalid byte reads
// as itself and advances by one.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // The lead byte's high bits give the length, its low bits the start of the value: C3 A9 gives 3,
  // then 3 * 64 + 41 = 233, "é".
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    ++i;
    return lead;
  }
  // A sequence cut short by the end of the text must be caught before the loop reads its bytes.
  if (i + length > text.size()) {
    ++i;
    return lead;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return lead;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

}  // namespace

std::size_t perceivedCharacterCount(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  bool joinNext = false;
  bool openFlag = false;
  char32_t previous = 0;
  while (i < text.size()) {
    const char32_t c = nextCodePoint(text, i);
    // The first code point counts even if it is a combining mark, having nothing to attach to.
    const bool starts = count == 0 || !(joinNext || extendsPrevious(c) || (openFlag && isRegionalIndicator(c)) ||
                                        (previous == U'\r' && c == U'\n'));
    if (starts) ++count;
    if (isRegionalIndicator(c)) {
      // An indicator that starts a character opens a flag and the next one closes it, so four in a
      // row count as two.
      openFlag = starts;
    } else if (!extendsPrevious(c)) {
      openFlag = false;
    }
    joinNext = c == 0x200D;
    previous = c;
  }
  return count;
}

double captionDuration(std::string_view text) {
  // The minimum applies up to 60 characters; 90 give 7.5 seconds.
  return std::max(static_cast<double>(perceivedCharacterCount(text)) / 12.0, 5.0);
}

}  // namespace tolvex
