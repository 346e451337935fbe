// The hosting engine: runs one world at a time for the players. It locks the
// world file against other processes, opens the world, lets players in over
// the local network, the relay or both, advances the world 30 times a
// second, writes it every two minutes while it changes, keeps the
// computer from sleeping and keeps an activity log for the window. It also
// waits, independently of hosting, for a world sent from a device.
//
// Everything runs on the Qt event loop of the main thread; timers and
// transport callbacks hold the host weakly.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hosting/limits.h"
#include "hosting/network_setup.h"
#include "hosting/observable.h"
#include "hosting/port_mapping.h"
#include "hosting/world_library.h"

class QObject;
class QTimer;
class QUrl;

namespace tolvex {
class GameBridge;
}
namespace tolvex::net {
class HostSession;
class RelayTransport;
class SocketTransport;
}  // namespace tolvex::net

namespace tolvex::hosting {

class KeepAwake;
struct OfferReading;

// A failure of hosting that the user must see; the message is a complete
// sentence.
class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

class WorldHost : public Observable, public std::enable_shared_from_this<WorldHost> {
 public:
  // The relay link's state; two states are equal when the case and, for
  // online, the code are.
  struct RelayState {
    enum class Case { online, off, connecting, lost, replaced };
    Case kind = Case::off;
    std::string code;  // online only

    static RelayState online(std::string code) { return {Case::online, std::move(code)}; }
    static RelayState off() { return {Case::off, {}}; }
    static RelayState connecting() { return {Case::connecting, {}}; }
    static RelayState lost() { return {Case::lost, {}}; }
    static RelayState replaced() { return {Case::replaced, {}}; }
    friend bool operator==(const RelayState&, const RelayState&) = default;
  };

  // The state of direct connections.
  struct DirectState {
    enum class Case { open, closed, off, checking };
    Case kind = Case::off;
    std::string address;                // open: the public address the relay's probe saw
    std::optional<std::string> method;  // open: "NAT-PMP" or "UPnP", absent without a mapping
    std::string reason;                 // closed: a sentence for the user

    static DirectState open(std::string address, std::optional<std::string> method) {
      return {Case::open, std::move(address), std::move(method), {}};
    }
    static DirectState closed(std::string reason) { return {Case::closed, {}, std::nullopt, std::move(reason)}; }
    static DirectState off() { return {}; }
    static DirectState checking() { return {Case::checking, {}, std::nullopt, {}}; }
    friend bool operator==(const DirectState&, const DirectState&) = default;
  };

  struct LogLine {
    std::int64_t id = 0;
    std::chrono::system_clock::time_point time;
    std::string text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
  };

  // The most lines the activity log keeps.
  static constexpr std::size_t maxLogLines = 300;
  static constexpr double tickInterval = 1.0 / 30.0;
  // AppState's autosave interval.
  static constexpr double autosaveInterval = 120;

  // The TCP port of the local-network listener: 45670 unless the command
  // line says otherwise. 0 lets the system choose; boundPort() then names
  // the port in use.
  static std::uint16_t port;
  // The name players and devices see for this computer: the pretty host
  // name, else the host name, else "this computer". Read once.
  static const std::string& macName();

  static std::shared_ptr<WorldHost> make();
  ~WorldHost();
  WorldHost(const WorldHost&) = delete;
  WorldHost& operator=(const WorldHost&) = delete;

  // ---- Observable state ----
  const std::optional<std::filesystem::path>& worldURL() const { return worldURL_; }
  const std::optional<std::string>& worldName() const { return worldName_; }
  const std::vector<std::string>& players() const { return players_; }
  const RelayState& relay() const { return relay_; }
  const DirectState& direct() const { return direct_; }
  bool onLocalNetwork() const { return onLocalNetwork_; }
  const std::vector<LogLine>& log() const { return log_; }
  bool receiving() const { return receiving_; }
  // The port the local-network listener is bound to while hosting with one;
  // 0 otherwise. Differs from `port` only when that is 0.
  std::uint16_t boundPort() const { return boundPort_; }
  bool isHosting() const { return session_ != nullptr; }
  // Why the last write of the hosted world (at start, autosave or stop)
  // failed; absent when it succeeded. Read after stop() to tell the user
  // that the world was not saved.
  const std::optional<std::string>& lastSaveError() const { return lastSaveError_; }

  // Besides the properties above, observers hear "saved" after every write
  // of the hosted world's file (at start, autosave and stop).

  // Receives the text of every activity line after it is stored.
  std::function<void(const std::string& text)> onLog;
  // Receives, after every write of the hosted world's file and before
  // "saved" is heard, the file and its summary as read from what was written.
  std::function<void(const std::filesystem::path& url, const std::optional<WorldLibrary::Entry>& summary)> onSaved;

  // ---- Hosting ----
  // Hosts the world file with its settings, stopping any world hosted
  // before. Throws HostError, or the world library's error when the world
  // does not open; nothing is hosted then.
  void start(const std::filesystem::path& url, const WorldLibrary::Settings& settings);
  // Stops hosting and saves the world; nothing when idle.
  void stop();
  void note(const std::string& text);
  // Writes the world when it changed since the last write.
  void autosave();
  // One step of the hosted world: update, session, scene events, players.
  void tick();

  // Takes the world's lock file (the world file with the extension "lock").
  // Throws HostError when another process holds it, or when the lock file
  // cannot be opened at all.
  static int lock(const std::filesystem::path& url);

  // ---- Direct connections ----
  // Asks the router to forward the player port unless a mapping is held,
  // tests the port from the internet through the relay, and offers it to
  // players or withdraws the offer. Nothing while idle. Runs that overlap
  // share one router request and each publishes its own outcome.
  void openDirect();
  // Withdraws the direct offer; the mapping stays until stop().
  void closeDirect();
  // The router mapping held for this hosting.
  const std::optional<NetworkSetup::Mapping>& mapping() const { return directSetup_.mapping; }
  // Where the router is asked; the system's own gateway unless set.
  NetworkSetup::Router router;
  // Runs the event loop until every router request still under way has
  // ended (removals started by stop(), and late answers that turn into
  // removals), or until `timeoutMs` have passed. The program calls it when
  // it quits, so that a forwarding without expiry does not outlive it.
  void finishRemovals(int timeoutMs);

  // ---- Receiving a world from a device ----
  // Opens the receive listener and waits; throws net::SocketListenError when
  // it cannot be opened. Nothing when already waiting.
  void startReceiving(WorldLibrary& library, std::function<void(const std::filesystem::path& url)> done);
  void stopReceiving();
  // The receive listener's port while waiting; 0 otherwise.
  std::uint16_t receivingPort() const;

  // ---- For tests and benchmarks ----
  GameBridge* bridge() const { return bridge_.get(); }
  net::HostSession* session() const { return session_.get(); }
  net::RelayTransport* relayLink() const { return relayLink_.get(); }
  net::SocketTransport* receiver() const { return receiver_.get(); }
  // Shows a direct-connection state as if a run had ended with it, so that
  // the window's states can be drawn without a router or the internet.
  void showDirect(DirectState state) { publish(direct_, std::move(state), "direct"); }
  // Seconds of a monotonic clock; replaceable so that tests can step time.
  std::function<double()> uptime;
  // Where the relay link goes; RelayConfig::defaultURL() unless set. Set to
  // an empty text, there is no relay.
  std::optional<std::string> relayURL;
  // The shortest wait before a mapping is renewed, in seconds; tests lower
  // it to see a renewal in time.
  double mappingRenewalFloor = minMappingRenewalSeconds;

 private:
  WorldHost();
  // Whether the world file was written; lastSaveError_ says why not.
  bool writeWorld();
  void releaseLock();
  void startTimers();
  void stopTimers();
  void installListenerCallbacks();
  void installRelayCallbacks();
  // Receiving a world: an offer is inflated and looked at a slice per turn
  // of the event loop, one offer at a time, then stored.
  void handleOffer(std::vector<std::uint8_t> bytes, const std::string& peer, WorldLibrary& library,
                   const std::function<void(const std::filesystem::path&)>& done);
  // One slice of the offer being read; true while more is to come.
  bool readOfferSlice();
  void readOfferLater();
  void storeOffer(std::vector<std::uint8_t> text, const std::string& peer, WorldLibrary& library,
                  const std::function<void(const std::filesystem::path&)>& done);
  // Direct connections.
  std::uint16_t directPort() const;
  QUrl probeRoot() const;
  void requestMapping();
  void takeMapping(std::optional<NetworkSetup::Mapping> mapping, std::uint16_t mappedPort);
  void probeDirect(std::uint64_t offer);
  void publishProbe(std::uint64_t offer, std::uint16_t probed, const std::optional<NetworkSetup::Probe>& result);
  void scheduleRenewal();
  void cancelRenewal();
  void renewMapping();
  void removeMapping(const NetworkSetup::Mapping& mapping, std::uint16_t mappedPort);
  // Ends direct connections with hosting: withdraws every run under way and
  // removes the mapping.
  void endDirect();

  std::optional<std::filesystem::path> worldURL_;
  std::optional<std::string> worldName_;
  std::vector<std::string> players_;
  RelayState relay_;
  DirectState direct_;
  bool onLocalNetwork_ = false;
  std::vector<LogLine> log_;
  bool receiving_ = false;
  std::uint16_t boundPort_ = 0;

  std::unique_ptr<GameBridge> bridge_;
  std::shared_ptr<net::HostSession> session_;
  std::shared_ptr<net::SocketTransport> lan_;
  std::shared_ptr<net::RelayTransport> relayLink_;
  std::shared_ptr<net::SocketTransport> receiver_;
  // Owns the timers, so that none fires after the host is gone.
  std::unique_ptr<QObject> context_;
  QTimer* ticker_ = nullptr;
  QTimer* saver_ = nullptr;
  std::unique_ptr<KeepAwake> awake_;
  int worldLock_ = -1;
  std::int64_t lineCount_ = 0;
  double lastTick_ = 0;
  // The world's save revision at its last write (see autosave()).
  std::uint64_t savedRevision_ = 0;
  std::optional<std::string> lastSaveError_;
  // Whether a received world is being stored; further offers wait.
  bool storing_ = false;
  // The offer being read, if any.
  std::unique_ptr<OfferReading> reading_;

  // Direct connections: the router mapping and the runs of openDirect().
  struct DirectSetup {
    std::optional<NetworkSetup::Mapping> mapping;
    // The port of this computer that the mapping forwards to.
    std::uint16_t mappedPort = 0;
    QTimer* renewal = nullptr;
    // A mapping request of this hosting is under way; runs wait for it
    // instead of asking the router again.
    bool requesting = false;
    // The offer generation of each run waiting for that request.
    std::vector<std::uint64_t> waiting;
    // Counts hostings: a router answer for an earlier one is stale.
    std::uint64_t hosting = 0;
    // Counts withdrawals of the offer (stop, closeDirect): a probe outcome
    // from before one is not published.
    std::uint64_t offer = 0;
    // Router requests (map, renew, unmap) whose answer is still due.
    int routerWork = 0;
  };
  DirectSetup directSetup_;
};

}  // namespace tolvex::hosting
