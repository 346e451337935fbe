#include "hosting/host_model.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <utility>

#include "game/core/game_bridge.h"
#include "hosting/limits.h"
#include "hosting/network_setup.h"

namespace tolvex::hosting {

namespace {

// The folder of the file opened in whatever handles folders; the file URL
// goes to the program as one argument, so no shell ever reads it.
void openContainingFolder(const std::filesystem::path& file) {
  const QString folder = QString::fromStdString(file.parent_path().string());
  QProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString()});
}

void showInFileManager(const std::filesystem::path& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openContainingFolder(file);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, file] {
    if (watcher->isError()) openContainingFolder(file);
    watcher->deleteLater();
  });
}

bool startFirewallTool() {
  for (const char* tool : {"gufw", "firewall-config"}) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (!program.isEmpty()) return QProcess::startDetached(program, {});
  }
  return false;
}

}  // namespace

HostModel::NetworkChecks HostModel::NetworkChecks::system() {
  NetworkChecks checks;
  checks.localAddress = [] { return NetworkSetup::localAddress(); };
  checks.gateway = [] { return NetworkSetup::gateway(); };
  checks.firewallOn = [](std::function<void(std::optional<bool>)> done) { NetworkSetup::firewallOn(std::move(done)); };
  checks.firewallBlocksAll = [](std::function<void(bool)> done) { NetworkSetup::firewallBlocksAll(std::move(done)); };
  checks.relayReachable = [](std::function<void(bool)> done) { NetworkSetup::relayReachable(std::move(done)); };
  return checks;
}

void HostModel::runNetworkChecks(const NetworkChecks& checks, std::function<void(NetworkReport)> done) {
  auto report = std::make_shared<NetworkReport>();
  report->localAddress = checks.localAddress();
  report->gateway = checks.gateway();
  checks.firewallOn([checks, report, done = std::move(done)](std::optional<bool> on) {
    report->firewallOn = on;
    auto reachRelay = [checks, report, done](bool blocksAll) {
      report->firewallBlocksAll = blocksAll;
      checks.relayReachable([report, done](bool reachable) {
        report->relayReachable = reachable;
        report->checked = true;
        done(*report);
      });
    };
    if (on == true) {
      checks.firewallBlocksAll(std::move(reachRelay));
    } else {
      reachRelay(false);
    }
  });
}

HostModel::Desktop HostModel::defaultDesktop() {
  Desktop desktop;
  desktop.reveal = showInFileManager;
  desktop.copy = [](const std::string&) {};
  desktop.openFirewallSettings = startFirewallTool;
  desktop.checkNetwork = [](std::function<void(NetworkReport)> done) {
    runNetworkChecks(NetworkChecks::system(), std::move(done));
  };
  return desktop;
}

HostModel& HostModel::shared() {
  static HostModel* model = [] {
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    return new HostModel(std::move(arguments));
  }();
  return *model;
}

HostModel::HostModel(std::vector<std::string> arguments, Desktop desktop)
    : desktop_(std::move(desktop)),
      host_(WorldHost::make()),
      context_(std::make_unique<QObject>()),
      alive_(std::make_shared<bool>(true)) {
  const LaunchOptions options = LaunchOptions::parse(arguments);
  if (options.port) WorldHost::port = *options.port;

  // The hosted world's summary follows the world while it runs, so that the
  // window does not show the heroes and dates from before it was hosted. It
  // is taken from what the host holds, never read back from the file: each
  // write gives the summary of what it wrote, and the heroes are listed as
  // they join.
  host_->onSaved = [this, alive = std::weak_ptr<bool>(alive_)](const std::filesystem::path& url,
                                                               const std::optional<WorldLibrary::Entry>& summary) {
    if (!alive.expired()) library_.written(url, summary);
  };
  host_->observe([this, alive = std::weak_ptr<bool>(alive_)](std::string_view property) {
    if (!alive.expired() && property == "players") listHostedHeroes();
  });

  select(library_.entries().empty() ? std::nullopt : std::optional(library_.entries().front().id()));
  refreshNetwork();

  if (options.host) {
    const auto& entries = library_.entries();
    const auto named = std::find_if(entries.begin(), entries.end(),
                                    [&](const WorldLibrary::Entry& entry) { return entry.name == *options.host; });
    if (named != entries.end()) {
      select(named->id());
      hostSelected();
    }
  }

  if (options.sheet) {
    // Half a second lets the window come up before the sheet or the wait
    // that it shows.
    QTimer::singleShot(500, context_.get(), [this, sheet = *options.sheet] {
      if (sheet == "new") {
        setShowingNewWorld(true);
      } else {
        startReceiving();
      }
    });
  }

  if (options.tab) publish(startTab_, *options.tab, "startTab");
}

HostModel::~HostModel() {
  // The wait for a world stores into this model's library, which goes now.
  if (host_->receiving()) host_->stopReceiving();
}

void HostModel::setShowingNewWorld(bool showing) { publish(showingNewWorld_, showing, "showingNewWorld"); }
void HostModel::setSettings(const WorldLibrary::Settings& settings) { publish(settings_, settings, "settings"); }
void HostModel::clearProblem() { setProblem(std::nullopt); }
void HostModel::setProblem(std::optional<std::string> problem) { publish(problem_, std::move(problem), "problem"); }

std::optional<WorldLibrary::Entry> HostModel::selected() const {
  if (!selection_) return std::nullopt;
  for (const auto& entry : library_.entries()) {
    if (entry.id() == *selection_) return entry;
  }
  return std::nullopt;
}

std::optional<WorldLibrary::Entry> HostModel::hostedEntry() const {
  const auto& url = host_->worldURL();
  if (!url) return std::nullopt;
  for (const auto& entry : library_.entries()) {
    if (entry.url == *url) return entry;
  }
  return std::nullopt;
}

void HostModel::select(const std::optional<std::string>& id) {
  publish(selection_, id, "selection");
  loadSettings();
}

void HostModel::loadSettings() {
  const auto entry = selected();
  setSettings(entry ? WorldLibrary::settings(entry->url) : WorldLibrary::Settings());
}

void HostModel::saveSettings() {
  if (const auto entry = selected()) WorldLibrary::save(settings_, entry->url);
}

void HostModel::hostSelected() {
  const auto entry = selected();
  if (!entry) return;
  WorldLibrary::save(settings_, entry->url);
  try {
    host_->start(entry->url, settings_);
    setProblem(std::nullopt);
  } catch (const std::exception& error) {
    setProblem(error.what());
  }
  refreshNetwork();
}

std::optional<std::string> HostModel::stopHost() {
  const bool hosting = host_->worldURL().has_value();
  host_->stop();
  // Without this the world would seem saved while its progress since the
  // last write is gone.
  if (hosting && host_->lastSaveError()) return "Couldn't save the world: " + *host_->lastSaveError();
  return std::nullopt;
}

void HostModel::listHostedHeroes() {
  const GameBridge* bridge = host_->bridge();
  auto hosted = hostedEntry();
  if (!bridge || !hosted) return;
  // A hero made on joining is in the file only from the next write; listed
  // now, it is listed while its player plays. Returning heroes are listed
  // already and change nothing.
  hosted->heroes = WorldLibrary::heroes(*bridge);
  library_.update(std::move(*hosted));
}

void HostModel::stopHosting() {
  const auto hosted = host_->worldURL();
  const auto unsaved = stopHost();
  // What the host listed of a world that it could not write is not in the
  // file: the world is listed as the file has it.
  if (hosted && unsaved) library_.refresh(*hosted);
  library_.reload();
  if (unsaved) setProblem(unsaved);
}

void HostModel::restartHosting() {
  const auto hosted = host_->worldURL();
  if (!hosted) return;
  const auto unsaved = stopHost();
  // The settings being edited stay: they are the ones to write and use.
  std::optional<std::string> id;
  for (const auto& entry : library_.entries()) {
    if (entry.url == *hosted) {
      id = entry.id();
      break;
    }
  }
  publish(selection_, id, "selection");
  hostSelected();
  // Hosting again succeeding does not make up for the lost save; when both
  // failed, both are told.
  if (unsaved) setProblem(problem_ ? *unsaved + " " + *problem_ : *unsaved);
}

void HostModel::createWorld(const std::string& name, WorldPace pace, GameMode mode, DeathRule deathRule,
                            std::optional<std::uint64_t> seed) {
  try {
    selectURL(library_.create(name, pace, mode, deathRule, seed));
  } catch (const std::exception& error) {
    setProblem("Couldn't make the world: " + std::string(error.what()));
  }
}

void HostModel::importWorld(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  try {
    selectURL(library_.importWorld(*file));
  } catch (const std::exception& error) {
    setProblem("That file isn't a Tolvex world: " + std::string(error.what()));
  }
}

void HostModel::startReceiving() {
  try {
    host_->startReceiving(library_, [this, alive = std::weak_ptr<bool>(alive_)](const std::filesystem::path& url) {
      if (alive.lock()) selectURL(url);
    });
  } catch (const std::exception& error) {
    setProblem("Couldn't wait for a world: " + std::string(error.what()));
  }
}

void HostModel::trash(const WorldLibrary::Entry& entry) {
  if (host_->worldURL() == entry.url) {
    if (const auto unsaved = stopHost()) setProblem(unsaved);
  }
  try {
    library_.trash(entry);
  } catch (const std::exception& error) {
    setProblem("Couldn't move it to the Trash: " + std::string(error.what()));
    return;
  }
  const auto& left = library_.entries();
  select(left.empty() ? std::nullopt : std::optional(left.front().id()));
}

void HostModel::revealInFileManager(const WorldLibrary::Entry& entry) {
  if (desktop_.reveal) desktop_.reveal(entry.url);
}

void HostModel::copy(const std::string& text) {
  if (desktop_.copy) desktop_.copy(text);
}

void HostModel::openFirewallSettings() {
  if (desktop_.openFirewallSettings) desktop_.openFirewallSettings();
}

void HostModel::refreshNetwork(std::function<void()> done) {
  if (!desktop_.checkNetwork) {
    if (done) done();
    return;
  }
  desktop_.checkNetwork([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](NetworkReport report) {
    if (!alive.lock()) return;
    report.checked = true;
    network_ = std::move(report);
    notify("network");
    if (done) done();
  });
}

void HostModel::selectURL(const std::optional<std::filesystem::path>& url) {
  std::optional<std::string> id;
  if (url) {
    for (const auto& entry : library_.entries()) {
      if (entry.url == *url) {
        id = entry.id();
        break;
      }
    }
  }
  select(id);
}

}  // namespace tolvex::hosting
