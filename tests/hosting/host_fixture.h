// A world host of the test's own in a fresh data folder: worlds read the
// shipped content, the player port is one the system picks, nothing goes
// online unless the test names a relay, and the router the host would ask
// for direct connections is a socket on loopback that never answers, so
// nothing reaches the machine's real gateway or its network.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QUdpSocket>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosting/data_folder.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/transport/socket_transport.h"
#include "test_folders.h"

namespace tolvex::hosting::testing {

// The ways a world is offered to players.
inline WorldLibrary::Settings ways(bool localNetwork, bool online, bool direct) {
  WorldLibrary::Settings settings;
  settings.localNetwork = localNetwork;
  settings.online = online;
  settings.direct = direct;
  return settings;
}

class HostFixture : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    WorldLibrary::contentFolder = tolvex::test_folders::shippedContent();
    WorldHost::port = 0;
    host = WorldHost::make();
    host->relayURL = "";
    quietRouter.bind(QHostAddress(QHostAddress::LocalHost), 0);
    host->router.routeTable = QString::fromStdString((root_ / "no-route-table").string());
    host->router.gateway = QHostAddress(QHostAddress::LocalHost);
    host->router.natPMPPort = quietRouter.localPort();
    host->router.ssdpGroup = QHostAddress(QHostAddress::LocalHost);
    host->router.ssdpPort = quietRouter.localPort();
    host->router.localAddress = QStringLiteral("127.0.0.1");
  }

  void TearDown() override {
    host.reset();
    WorldHost::port = net::SocketTransport::port;
    DataFolderTest::TearDown();
  }

  std::filesystem::path makeWorld(const std::string& name = "Isle") {
    return WorldLibrary().create(name, WorldPace::standard, GameMode::standard, DeathRule::keep, 7);
  }

  // The activity lines the host wrote itself; the service announcement's
  // own lines depend on the machine's Avahi and come whenever they come.
  std::vector<std::string> lines() const {
    std::vector<std::string> texts;
    for (const auto& line : host->log()) {
      if (line.text.starts_with("The Avahi daemon") || line.text.starts_with("Announcing '")) continue;
      texts.push_back(line.text);
    }
    return texts;
  }

  long count(const std::string& text) const {
    const auto all = lines();
    return std::count(all.begin(), all.end(), text);
  }

  std::shared_ptr<WorldHost> host;
  QUdpSocket quietRouter;
};

}  // namespace tolvex::hosting::testing
