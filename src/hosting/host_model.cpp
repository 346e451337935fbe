#include "hosting/host_model.h"

#include <QObject>

namespace tolvex::hosting {

HostModel::Desktop HostModel::defaultDesktop() { return {}; }

HostModel& HostModel::shared() {
  static HostModel* model = new HostModel();
  return *model;
}

HostModel::HostModel(std::vector<std::string>, Desktop desktop)
    : desktop_(std::move(desktop)),
      host_(WorldHost::make()),
      context_(std::make_unique<QObject>()),
      alive_(std::make_shared<bool>(true)) {}

HostModel::~HostModel() = default;

void HostModel::setShowingNewWorld(bool showing) { publish(showingNewWorld_, showing, "showingNewWorld"); }
void HostModel::setSettings(const WorldLibrary::Settings& settings) { publish(settings_, settings, "settings"); }
void HostModel::clearProblem() { setProblem(std::nullopt); }
void HostModel::setProblem(std::optional<std::string> problem) { publish(problem_, std::move(problem), "problem"); }

std::optional<WorldLibrary::Entry> HostModel::selected() const { return std::nullopt; }
std::optional<WorldLibrary::Entry> HostModel::hostedEntry() const { return std::nullopt; }

void HostModel::select(const std::optional<std::string>&) {}
void HostModel::loadSettings() {}
void HostModel::saveSettings() {}
void HostModel::hostSelected() {}
void HostModel::stopHosting() {}
void HostModel::restartHosting() {}
void HostModel::createWorld(const std::string&, WorldPace, GameMode, DeathRule, std::optional<std::uint64_t>) {}
void HostModel::importWorld(const std::optional<std::filesystem::path>&) {}
void HostModel::startReceiving() {}
void HostModel::trash(const WorldLibrary::Entry&) {}
void HostModel::revealInFileManager(const WorldLibrary::Entry&) {}
void HostModel::copy(const std::string&) {}
void HostModel::openFirewallSettings() {}
void HostModel::refreshNetwork() {}
void HostModel::selectURL(const std::optional<std::filesystem::path>&) {}

}  // namespace tolvex::hosting
