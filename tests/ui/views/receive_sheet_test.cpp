#include "ui/views/receive_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "ui/views/overview_tab.h"
#include "ui/views/view_fixture.h"

namespace tolvex::ui {
namespace {

class ReceiveSheetTest : public ViewFixture {
 protected:
  // The sheet as the window shows it: while the host waits for a world.
  ReceiveSheet& present() {
    HostModel& host = model ? *model : launch();
    host.startReceiving();
    EXPECT_TRUE(host.host().receiving());
    auto* sheet = keep(new ReceiveSheet(host));
    sheet->show();
    return *sheet;
  }
};

TEST_F(ReceiveSheetTest, GuidesTheUserAndPulsesWhileWaiting) {
  ReceiveSheet& sheet = present();
  const auto guides = widgetsOf<GuideCard>(&sheet, QStringLiteral("guideCard"));
  ASSERT_EQ(guides.size(), 3u);
  EXPECT_EQ(guides[0]->title(), "On your iPhone, iPad or Apple TV");
  // The machine's name is the one the device lists, so it stands only in
  // the step that picks it.
  EXPECT_EQ(guides[0]->text(), "Open Tolvex on the same Wi-Fi as this computer.");
  EXPECT_EQ(guides[1]->title(), "Load Game");
  EXPECT_EQ(guides[2]->title(), QString::fromStdString("Choose " + WorldHost::macName()));
  EXPECT_EQ(guides[2]->text(), "The world appears in this app. You get your hero back when you join it.");
  EXPECT_EQ(sheet.pulse()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(sheet.pulse()->loopCount(), -1);
}

TEST_F(ReceiveSheetTest, EscapeOrCancelEndsTheWait) {
  ReceiveSheet& first = present();
  QTest::keyClick(&first, Qt::Key_Escape);
  EXPECT_FALSE(model->host().receiving());
  EXPECT_EQ(model->host().receivingPort(), 0) << "no longer listening for a world";
  EXPECT_FALSE(first.isVisible());

  ReceiveSheet& second = present();
  QTest::mouseClick(second.findChild<QPushButton*>("cancel"), Qt::LeftButton);
  EXPECT_FALSE(model->host().receiving());
  EXPECT_FALSE(second.isVisible());
}

}  // namespace
}  // namespace tolvex::ui
