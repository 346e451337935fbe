// The one application model, shared by the window and the tray: it owns the
// world library and the world host, remembers the selected world and its
// editable host settings, turns every failed command into one problem
// sentence, reads the command line at launch and keeps the report of the
// network checks. Main thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosting/observable.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"

class QObject;

namespace tolvex::hosting {

// The command line as the host reads it: each option takes the very next
// argument as its value, whatever it is; only the first of each counts.
struct LaunchOptions {
  // "--port": a decimal number up to 65535, with an optional "+"; "-" and
  // zeros alone read as 0. Absent when missing or unreadable.
  std::optional<std::uint16_t> port;
  std::optional<std::string> host;   // "--host": a world's name
  std::optional<std::string> sheet;  // "--sheet": "new", or anything to start receiving
  std::optional<std::string> tab;    // "--tab": the tab shown first
  bool help = false;                 // "--help" or "-h" anywhere

  // `arguments` includes the program's own path, which may itself be read
  // as an option.
  static LaunchOptions parse(const std::vector<std::string>& arguments);
  friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

class HostModel : public Observable {
 public:
  struct NetworkReport {
    bool checked = false;
    std::optional<QString> localAddress;
    std::optional<QString> gateway;
    std::optional<bool> firewallOn;
    bool firewallBlocksAll = false;
    std::optional<bool> relayReachable;

    NetworkReport() = default;
    NetworkReport(bool checked, std::optional<QString> localAddress, std::optional<QString> gateway,
                  std::optional<bool> firewallOn, bool firewallBlocksAll, std::optional<bool> relayReachable)
        : checked(checked),
          localAddress(std::move(localAddress)),
          gateway(std::move(gateway)),
          firewallOn(firewallOn),
          firewallBlocksAll(firewallBlocksAll),
          relayReachable(relayReachable) {}
    friend bool operator==(const NetworkReport&, const NetworkReport&) = default;
  };

  // What the model asks of the desktop. The defaults use the freedesktop
  // conventions; the window installs the clipboard, tests record calls.
  struct Desktop {
    // Shows the file selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    std::function<void(const std::string&)> copy;
    // Opens the firewall's settings tool; false when none is installed.
    std::function<bool()> openFirewallSettings;
    // Where the network checks look.
    std::function<void(std::function<void(NetworkReport)>)> checkNetwork;
  };
  static Desktop defaultDesktop();

  // The steps of one network check, each as NetworkSetup answers it; tests
  // put their own answers in.
  struct NetworkChecks {
    std::function<std::optional<QString>()> localAddress;
    std::function<std::optional<QString>()> gateway;
    std::function<void(std::function<void(std::optional<bool>)>)> firewallOn;
    std::function<void(std::function<void(bool)>)> firewallBlocksAll;
    std::function<void(std::function<void(bool)>)> relayReachable;

    static NetworkChecks system();
  };
  // Runs the checks in turn and hands over one complete report, checked.
  // Whether the firewall blocks everything is asked only when it is known to
  // be on.
  static void runNetworkChecks(const NetworkChecks& checks, std::function<void(NetworkReport)> done);

  // The model of the running program, made on first use from the
  // application's arguments.
  static HostModel& shared();

  // Runs the launch steps with `arguments` (the program's path first).
  explicit HostModel(std::vector<std::string> arguments = {}, Desktop desktop = defaultDesktop());
  ~HostModel();
  HostModel(const HostModel&) = delete;
  HostModel& operator=(const HostModel&) = delete;

  // ---- Observable state ----
  WorldLibrary& library() { return library_; }
  WorldHost& host() { return *host_; }
  const std::shared_ptr<WorldHost>& hostPointer() const { return host_; }
  bool showingNewWorld() const { return showingNewWorld_; }
  void setShowingNewWorld(bool showing);
  const std::optional<std::string>& selection() const { return selection_; }
  const WorldLibrary::Settings& settings() const { return settings_; }
  // The window binds the settings: it sets them, then calls saveSettings().
  void setSettings(const WorldLibrary::Settings& settings);
  const std::optional<std::string>& problem() const { return problem_; }
  void clearProblem();
  const NetworkReport& network() const { return network_; }
  const std::string& startTab() const { return startTab_; }
  // The desktop hooks; the window installs the clipboard here.
  Desktop& desktop() { return desktop_; }

  std::optional<WorldLibrary::Entry> selected() const;
  std::optional<WorldLibrary::Entry> hostedEntry() const;

  // ---- Commands ----
  void select(const std::optional<std::string>& id);
  void loadSettings();
  void saveSettings();
  void hostSelected();
  void stopHosting();
  void restartHosting();
  void createWorld(const std::string& name, WorldPace pace, GameMode mode, DeathRule deathRule,
                   std::optional<std::uint64_t> seed);
  // The caller asks for the file ("Choose a Tolvex saved game (.json)");
  // nothing happens when it gives none.
  void importWorld(const std::optional<std::filesystem::path>& file);
  void startReceiving();
  void trash(const WorldLibrary::Entry& entry);
  void revealInFileManager(const WorldLibrary::Entry& entry);
  void copy(const std::string& text);
  void openFirewallSettings();
  // Runs the network checks and publishes one complete report; `done`, when
  // given, runs after this run's report is published (so the window can show
  // that a check is under way until its own run ends).
  void refreshNetwork(std::function<void()> done = {});

 private:
  void setProblem(std::optional<std::string> problem);
  // Stops the hosted world; the sentence for the user when its last save
  // failed.
  std::optional<std::string> stopHost();
  // Lists the hosted world's heroes as the host holds them, without a write.
  void listHostedHeroes();
  void selectURL(const std::optional<std::filesystem::path>& url);

  Desktop desktop_;
  WorldLibrary library_;
  bool showingNewWorld_ = false;
  std::shared_ptr<WorldHost> host_;
  std::optional<std::string> selection_;
  WorldLibrary::Settings settings_;
  std::optional<std::string> problem_;
  NetworkReport network_;
  std::string startTab_ = "overview";
  // Context of the delayed launch step and of the network checks' answers,
  // so that none arrives after the model is gone.
  std::unique_ptr<QObject> context_;
  std::shared_ptr<bool> alive_;
};

}  // namespace tolvex::hosting
