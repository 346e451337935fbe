// The command line as the window shows it: the sheet asked for opens half a
// second after launch, the world named is hosted on the port named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTcpServer>
#include <memory>
#include <string>
#include <vector>

#include "ui/views/host_app.h"
#include "ui/views/new_world_sheet.h"
#include "ui/views/receive_sheet.h"
#include "view_fixture.h"

namespace tolvex::ui {
namespace {

class LaunchTest : public testing::ViewFixture {
 protected:
  void TearDown() override {
    app.reset();
    ViewFixture::TearDown();
  }

  void open(std::vector<std::string> arguments) {
    launch(std::move(arguments));
    app = std::make_unique<HostApp>(*model);
    app->quit = [] {};
    app->show();
  }

  template <class Sheet>
  static bool sheetShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible() && dynamic_cast<Sheet*>(widget) != nullptr) return true;
    }
    return false;
  }

  std::unique_ptr<HostApp> app;
};

TEST_F(LaunchTest, SheetNewOpensTheNewWorldSheetHalfASecondLater) {
  QElapsedTimer clock;
  clock.start();
  open({"--sheet", "new"});
  settle(100);
  if (clock.elapsed() < 450) {
    EXPECT_FALSE(sheetShown<NewWorldSheet>());
  }
  ASSERT_TRUE(waitFor([] { return sheetShown<NewWorldSheet>(); }));
  EXPECT_GE(clock.elapsed(), 500);
  EXPECT_FALSE(sheetShown<ReceiveSheet>());
  EXPECT_FALSE(model->host().receiving());
}

TEST_F(LaunchTest, AnyOtherSheetWaitsForAWorldFromADevice) {
  open({"--sheet", "x"});
  ASSERT_TRUE(waitFor([] { return sheetShown<ReceiveSheet>(); }));
  EXPECT_TRUE(model->host().receiving());
  EXPECT_FALSE(sheetShown<NewWorldSheet>());
}

TEST_F(LaunchTest, HostNamesTheWorldHostedOnThePortGiven) {
  makeWorld("Isle");
  makeWorld("Fen");
  // A port below the system's range for outgoing connections: one the
  // system picked would be free to hand to another test's client before the
  // host takes it.
  QTcpServer probe;
  quint16 port = 0;
  for (quint16 candidate = 20000 + static_cast<quint16>(::getpid() % 8000); port == 0 && candidate < 32000;
       ++candidate) {
    if (probe.listen(QHostAddress::Any, candidate)) port = candidate;
  }
  ASSERT_NE(port, 0);
  probe.close();
  // Hosted with the world's stored settings: local network only, so that
  // nothing goes online.
  WorldLibrary::save(localOnly, worlds() / "Isle.json");
  open({"--host", "Isle", "--port", std::to_string(port)});
  ASSERT_TRUE(model->host().isHosting()) << model->problem().value_or("");
  EXPECT_EQ(model->host().worldName(), std::optional<std::string>("Isle"));
  EXPECT_EQ(model->host().boundPort(), port);
  // The window shows the hosted world with its stop button.
  ASSERT_TRUE(waitFor([this] {
    auto* button = app->window()->findChild<QAbstractButton*>(QStringLiteral("hostButton"));
    return button != nullptr && button->isVisible() && button->text() == QStringLiteral("Stop Hosting");
  }));
}

}  // namespace
}  // namespace tolvex::ui
