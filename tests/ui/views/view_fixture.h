// A model of the test's own for the views: a fresh data folder, worlds on
// the shipped content, a player port the system picks, no relay unless the
// test names one, a router on loopback that never answers, and desktop
// commands recorded instead of carried out.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosting/data_folder.h"
#include "hosting/host_model.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/transport/socket_transport.h"

namespace tolvex::ui::testing {

using hosting::HostModel;
using hosting::WorldHost;
using hosting::WorldLibrary;

class ViewFixture : public hosting::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    WorldHost::port = 0;
    quietRouter.bind(QHostAddress(QHostAddress::LocalHost), 0);
  }

  void TearDown() override {
    // Views first, then the model they show.
    views.clear();
    if (model) {
      model->host().stopReceiving();
      model->host().stop();
    }
    model.reset();
    QCoreApplication::processEvents();
    WorldHost::port = net::SocketTransport::port;
    DataFolderTest::TearDown();
  }

  // A world in the data folder, made before the model reads the folder or
  // picked up by the next rescan.
  std::filesystem::path makeWorld(const std::string& name = "Isle", WorldPace pace = WorldPace::standard,
                                  GameMode mode = GameMode::standard, DeathRule rule = DeathRule::keep) {
    return WorldLibrary().create(name, pace, mode, rule, 7);
  }

  // The model, launched with `arguments` after the program's path.
  HostModel& launch(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), "tolvex-host");
    HostModel::Desktop desktop;
    desktop.reveal = [this](const std::filesystem::path& file) { revealed.push_back(file); };
    desktop.copy = [this](const std::string& text) { copied.push_back(text); };
    desktop.openFirewallSettings = [this] {
      ++firewallSettingsOpened;
      return true;
    };
    desktop.checkNetwork = [this](std::function<void(HostModel::NetworkReport)> done) {
      pendingChecks.push_back(std::move(done));
    };
    model = std::make_unique<HostModel>(std::move(arguments), std::move(desktop));
    WorldHost& host = model->host();
    host.relayURL = "";
    host.router.routeTable = QString::fromStdString((root_ / "no-route-table").string());
    host.router.gateway = QHostAddress(QHostAddress::LocalHost);
    host.router.natPMPPort = quietRouter.localPort();
    host.router.ssdpGroup = QHostAddress(QHostAddress::LocalHost);
    host.router.ssdpPort = quietRouter.localPort();
    host.router.localAddress = QStringLiteral("127.0.0.1");
    return *model;
  }

  // Keeps a view alive until the test ends, before the model goes.
  template <class View>
  View* keep(View* view) {
    views.emplace_back(view);
    return view;
  }

  // Lets posted redraws and timers run.
  static void settle(int ms = 0) {
    QElapsedTimer timer;
    timer.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
  }

  // The widgets of one of this program's classes below `root`, with object
  // name `name` when one is given; they have no meta-object of their own,
  // so findChildren can't tell them apart.
  template <class T>
  static std::vector<T*> widgetsOf(const QWidget* root, const QString& name = QString()) {
    std::vector<T*> found;
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
      if (auto* typed = dynamic_cast<T*>(widget)) found.push_back(typed);
    }
    return found;
  }

  // Settings that host on the local network only.
  static inline const WorldLibrary::Settings localOnly{true, false, false, 10, 8, false, std::nullopt};

  // Runs the event loop until `done` holds or `ms` have passed.
  static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  std::unique_ptr<HostModel> model;
  std::vector<std::unique_ptr<QWidget>> views;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> copied;
  int firewallSettingsOpened = 0;
  std::vector<std::function<void(HostModel::NetworkReport)>> pendingChecks;
  QUdpSocket quietRouter;
};

}  // namespace tolvex::ui::testing

namespace tolvex::ui {

// The names every view test uses.
using hosting::HostModel;
using hosting::WorldHost;
using hosting::WorldLibrary;
using testing::ViewFixture;

}  // namespace tolvex::ui
