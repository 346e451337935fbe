/*
 * Tests the shared look-and-text helpers on their own, with no model or fixture: play time
 * wording, bold markup, small widgets and drawn symbols.
 */
#include "ui/views/theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::ui {
namespace {

// Seconds left over are dropped: 3725 is one hour and 125 seconds, so 2 min. Negative times and
// NaN count as zero. Huge values stop at the largest 64-bit integer, taken as minutes:
// 153722867280912930 times 60 plus 7.
TEST(PlayTimeText, WholeMinutesThenHoursWithoutDays) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0 min"},
      {59, "0 min"},
      {119, "1 min"},
      {3599, "59 min"},
      {3600, "1 h 0 min"},
      {3725, "1 h 2 min"},
      {90000, "25 h 0 min"},
      {-30, "0 min"},
      {std::numeric_limits<double>::quiet_NaN(), "0 min"},
      {std::numeric_limits<double>::infinity(), "153722867280912930 h 7 min"},
      {1e300, "153722867280912930 h 7 min"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(playTimeText(seconds), text) << seconds;
}

// Text is escaped but the bold tags are not, and a mark left open is closed at the end, so the
// result stays well-formed.
TEST(BoldMarkup, MarksBecomeBoldAndTheRestIsEscaped) {
  EXPECT_EQ(boldMarkup("Join from **Join a World**."), "Join from <b>Join a World</b>.");
  EXPECT_EQ(boldMarkup("<i>a</i> & **b"), "&lt;i&gt;a&lt;/i&gt; &amp; <b>b</b>");
  EXPECT_EQ(boldMarkup("plain"), "plain");
}

TEST(SharedPieces, DefaultsAndCapitals) {
  Card card;
  EXPECT_EQ(card.padding(), 18);
  GoldButton button(QStringLiteral("Go"));
  EXPECT_TRUE(button.prominent());
  SectionLabel label(QStringLiteral("Join code"));
  EXPECT_EQ(label.text(), QStringLiteral("JOIN CODE"));
  QLabel* plain = plainLabel(std::string("<b>Bo</b>"));
  EXPECT_EQ(plain->textFormat(), Qt::PlainText);
  // The label was made without a parent, so nothing else would free it.
  delete plain;
}

TEST(Symbols, EveryNameTheViewsUseDrawsSomething) {
  for (const char* name : {"crown.fill", "globe.americas", "globe.americas.fill", "map.fill", "sparkles", "play.fill",
                           "stop.fill", "doc.on.doc", "iphone", "laptopcomputer", "hourglass", "clock", "scope"}) {
    EXPECT_TRUE(knownSymbol(name)) << name;
    // A known name could still paint nothing, so the image is searched until one pixel is not
    // fully transparent.
    const QImage image = symbolPixmap(name, 24, Theme::gold()).toImage();
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y) {
      for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(inked) << name;
  }
  EXPECT_FALSE(knownSymbol("no.such.symbol"));
  for (auto kind :
       {CharacterTemplate::warrior, CharacterTemplate::mage, CharacterTemplate::ranger, CharacterTemplate::artisan}) {
    EXPECT_TRUE(knownSymbol(symbol(kind)));
  }
}

}  // namespace
}  // namespace tolvex::ui
