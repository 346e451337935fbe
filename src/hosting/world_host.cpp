#include "hosting/world_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "hosting/keep_awake.h"
#include "hosting/limits.h"
#include "hosting/machine_name.h"
#include "hosting/offer_reading.h"
#include "json/json.h"
#include "net/limits.h"
#include "net/session/combined_transport.h"
#include "net/session/host_session.h"
#include "net/transport/relay_config.h"
#include "net/transport/relay_transport.h"
#include "net/transport/socket_transport.h"

namespace tolvex::hosting {

namespace fs = std::filesystem;

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

void unlockAndClose(int fd) {
  if (fd < 0) return;
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

// What a world remembers of its join code between two hostings.
struct RememberedCode {
  std::optional<std::string> code;
  std::optional<std::string> secret;
};

// The code file is whatever is on disk: anything but a small object of texts
// counts as no code at all, and the relay then hands out a new one.
RememberedCode readCodeFile(const fs::path& file) {
  const SaveFileRead read = readSaveFile(file, maxCodeFileBytes);
  if (read.outcome != SaveFileRead::Outcome::read) return {};
  try {
    const json::Value document = json::parse(read.text);
    if (!document.is_object()) return {};
    for (const auto& [key, value] : document.items()) {
      if (!value.is_string()) return {};
    }
    RememberedCode remembered;
    if (const auto code = document.find("code"); code != document.end()) remembered.code = code->get<std::string>();
    if (const auto secret = document.find("secret"); secret != document.end()) {
      remembered.secret = secret->get<std::string>();
    }
    return remembered;
  } catch (const std::exception&) {
    return {};
  }
}

// The secret proves to the relay that the code is this host's, so the file
// is its owner's alone. A failed write is ignored: the next ready writes it
// again.
void writeCodeFile(const fs::path& file, const std::string& code, const std::string& secret) {
  try {
    json::Value document = json::Value::object();
    document["code"] = code;
    document["secret"] = secret;
    writeSaveFile(file, json::dumpBytes(document), maxCodeFileBytes, 0600);
  } catch (const std::exception&) {
  }
}

// The host's own relay when one is set (an empty text: none), otherwise the
// configured one.
std::optional<QUrl> relayEndpoint(const std::optional<std::string>& chosen) {
  if (chosen) return net::RelayConfig::urlFromText(QString::fromStdString(*chosen));
  const QUrl url = net::RelayConfig::defaultURL();
  if (!url.isValid() || url.isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

std::uint16_t WorldHost::port = net::SocketTransport::port;

const std::string& WorldHost::macName() {
  static const std::string name = machineName().toStdString();
  return name;
}

std::shared_ptr<WorldHost> WorldHost::make() { return std::shared_ptr<WorldHost>(new WorldHost()); }

WorldHost::WorldHost() : uptime(steadySeconds), context_(std::make_unique<QObject>()) {}

// The application never lets its host go while hosting; a host that goes
// anyway (a test, an early exit) gives its world and its port back without
// writing or logging anything.
WorldHost::~WorldHost() {
  if (session_) session_->stop();
  if (lan_) lan_->close();
  if (relayLink_) relayLink_->close();
  releaseLock();
  // Nobody waits for the router's answer any more, but the forwarding must
  // not outlive the host. Without the application's event loop there is no
  // way left to ask.
  if (directSetup_.mapping && QCoreApplication::instance() != nullptr) {
    NetworkSetup::unmap(*directSetup_.mapping, directSetup_.mappedPort, {}, router);
  }
}

void WorldHost::start(const fs::path& url, const WorldLibrary::Settings& settings) {
  if (isHosting()) stop();

  // Released on every way out of here but the last.
  struct HeldLock {
    int fd;
    ~HeldLock() { unlockAndClose(fd); }
  } held{lock(url)};
  // Saves killed half way in an earlier run left their new files; with the
  // lock held, no other program writes this world.
  WorldLibrary::removeLeftovers(url);

  std::unique_ptr<GameBridge> bridge = WorldLibrary::open(url);

  // A hero comes back when its player joins; until then nobody stands in the
  // world for it.
  const std::vector<std::shared_ptr<Hero>> heroes = bridge->heroes;
  for (const auto& hero : heroes) {
    if (hero && !hero->isAway()) bridge->heroLeft(hero, true);
  }

  if (settings.clothWear && *settings.clothWear != bridge->clothWear) {
    bridge->clothWear = *settings.clothWear;
    note("Dusted cloth rule set by the host: " + lowerCased(displayName(*settings.clothWear)) + ".");
  }

  std::vector<std::shared_ptr<net::NetTransport>> parts;
  std::shared_ptr<net::SocketTransport> lan;
  if (settings.localNetwork || settings.direct) {
    try {
      // Direct connections alone open the port without announcing it: the
      // world is then not for the local network.
      lan = net::SocketTransport::listen(port, settings.localNetwork ? std::optional(bridge->gameName) : std::nullopt,
                                         net::SocketTransport::serviceType);
      // Players send joins and actions on this port, never a world.
      lan->limits.frameBytes = net::maxDeviceMessageBytes;
    } catch (const std::exception& error) {
      throw HostError("Couldn't open port " + std::to_string(port) + ": is another copy of Tolvex Host running? (" +
                      error.what() + ")");
    }
    parts.push_back(lan);
  }
  std::shared_ptr<net::RelayTransport> relayLink;
  if (settings.online) {
    if (const std::optional<QUrl> endpoint = relayEndpoint(relayURL)) {
      const RememberedCode remembered = readCodeFile(WorldLibrary::companion(url, "code"));
      relayLink = net::RelayTransport::host(*endpoint, remembered.code, remembered.secret);
      parts.push_back(relayLink);
    }
  }
  if (parts.empty()) throw HostError("Turn on at least one way for players to join.");

  const std::shared_ptr<net::NetTransport> transport =
      parts.size() == 1 ? parts.front() : std::make_shared<net::CombinedTransport>(parts);
  const std::shared_ptr<net::HostSession> session = net::HostSession::start(*bridge, transport);
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  session->hostName = macName();
  session->idleLimit = settings.idleMinutes * 60;
  session->maxPlayers = settings.maxPlayers;
  session->onLog = [weak](const std::string& line) {
    if (const auto host = weak.lock()) host->note(line);
  };

  // Nothing below fails: from here on the world is hosted.
  bridge_ = std::move(bridge);
  session_ = session;
  lan_ = std::move(lan);
  relayLink_ = std::move(relayLink);
  if (lan_) installListenerCallbacks();
  publish(boundPort_, lan_ ? lan_->listeningPort() : std::uint16_t{0}, "boundPort");
  if (relayLink_) publish(relay_, RelayState::connecting(), "relay");
  // isHosting() turned true with the session.
  notify("isHosting");

  publish(worldURL_, std::optional(url), "worldURL");
  publish(worldName_, std::optional(bridge_->gameName), "worldName");
  publish(onLocalNetwork_, settings.localNetwork, "onLocalNetwork");
  if (relayLink_) installRelayCallbacks();

  writeWorld();
  savedRevision_ = bridge_->revision;

  std::string hosting = "Hosting " + bridge_->gameName;
  if (settings.localNetwork) hosting += " on this network";
  if (settings.online) hosting += " and online";
  note(hosting);

  lastTick_ = uptime();
  startTimers();

  if (settings.keepAwake) awake_ = std::make_unique<KeepAwake>();

  if (settings.direct) {
    // Set up in the background, and only for this very hosting: a stop, or
    // another start, before it runs leaves it nothing to do.
    const std::weak_ptr<net::HostSession> forSession = session_;
    QTimer::singleShot(0, context_.get(), [weak, forSession] {
      const auto host = weak.lock();
      if (host && host->session_ && host->session_ == forSession.lock()) host->openDirect();
    });
  }

  worldLock_ = std::exchange(held.fd, -1);
}

void WorldHost::stop() {
  if (!session_ || !bridge_ || !worldURL_) return;

  stopTimers();
  session_->stop();
  const bool saved = writeWorld();
  if (lan_) {
    lan_->close();
    lan_.reset();
  }
  if (relayLink_) {
    relayLink_->close();
    relayLink_.reset();
  }
  releaseLock();
  endDirect();
  awake_.reset();

  if (saved) {
    note("Stopped hosting " + bridge_->gameName + ". Saved.");
  } else {
    note("Stopped hosting " + bridge_->gameName + ", but it couldn't be saved: " + lastSaveError_.value_or(""));
  }

  // The session refers to the bridge, so it goes first.
  session_.reset();
  bridge_.reset();
  notify("isHosting");

  publish(worldURL_, std::nullopt, "worldURL");
  publish(worldName_, std::nullopt, "worldName");
  publish(players_, std::vector<std::string>{}, "players");
  publish(relay_, RelayState::off(), "relay");
  publish(direct_, DirectState::off(), "direct");
  publish(onLocalNetwork_, false, "onLocalNetwork");
  publish(boundPort_, std::uint16_t{0}, "boundPort");
}

void WorldHost::note(const std::string& text) {
  ++lineCount_;
  log_.push_back({lineCount_, std::chrono::system_clock::now(), text});
  if (log_.size() > maxLogLines) log_.erase(log_.begin(), log_.end() - static_cast<std::ptrdiff_t>(maxLogLines));
  notify("log");
  if (onLog) onLog(text);
}

void WorldHost::autosave() {
  if (!bridge_ || !worldURL_ || bridge_->revision == savedRevision_) return;
  // Taken before the write, so that a failed write is tried again only once
  // the world has changed once more, not every two minutes in vain.
  savedRevision_ = bridge_->revision;
  writeWorld();
}

void WorldHost::tick() {
  if (!bridge_ || !session_) return;
  const double now = uptime();
  bridge_->update(now - lastTick_);
  lastTick_ = now;
  // Held here: a line the session logs may reach an owner that stops
  // hosting from its log callback.
  const std::shared_ptr<net::HostSession> session = session_;
  session->pump(now);
  if (!bridge_ || session_ != session) return;
  bridge_->discardSceneEvents();
  publish(players_, session->playerNames(), "players");
}

int WorldHost::lock(const fs::path& url) {
  const fs::path lockFile = WorldLibrary::lockFile(url);
  const std::string world = url.stem().string();
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Hosting without the lock would let a second program host the same
    // world and each overwrite the other's saves.
    throw HostError("Couldn't open the lock file '" + lockFile.string() + "' (" + errorText(errno) + "), so " + world +
                    " was not hosted.");
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) throw HostError(WorldLibrary::hostedElsewhere(url));
    throw HostError("Couldn't lock the file '" + lockFile.string() + "' (" + errorText(error) + "), so " + world +
                    " was not hosted.");
  }
  return fd;
}

bool WorldHost::writeWorld() {
  try {
    const std::optional<WorldLibrary::Entry> summary = WorldLibrary::write(*bridge_, *worldURL_);
    lastSaveError_.reset();
    // The file now holds the world as it runs: its heroes, play time and
    // date, which the library's summary of it shows.
    if (onSaved) onSaved(*worldURL_, summary);
    notify("saved");
    return true;
  } catch (const std::exception& error) {
    lastSaveError_ = error.what();
    return false;
  }
}

void WorldHost::releaseLock() {
  unlockAndClose(worldLock_);
  worldLock_ = -1;
}

void WorldHost::startTimers() {
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  const auto tick = [weak] {
    if (const auto host = weak.lock()) host->tick();
  };
  ticker_ = new QTimer(context_.get());
  ticker_->setTimerType(Qt::PreciseTimer);
  ticker_->setInterval(std::chrono::milliseconds(static_cast<int>(tickInterval * 1000)));
  QObject::connect(ticker_, &QTimer::timeout, context_.get(), tick);
  ticker_->start();
  QTimer::singleShot(0, ticker_, tick);

  saver_ = new QTimer(context_.get());
  saver_->setTimerType(Qt::PreciseTimer);
  saver_->setInterval(std::chrono::milliseconds(static_cast<int>(autosaveInterval * 1000)));
  QObject::connect(saver_, &QTimer::timeout, context_.get(), [weak] {
    if (const auto host = weak.lock()) host->autosave();
  });
  saver_->start();
}

void WorldHost::stopTimers() {
  // Deleted later: stop() may run inside one of their own handlers.
  for (QTimer** timer : {&ticker_, &saver_}) {
    if (*timer == nullptr) continue;
    (*timer)->stop();
    (*timer)->deleteLater();
    *timer = nullptr;
  }
}

void WorldHost::installListenerCallbacks() {
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  const std::weak_ptr<net::SocketTransport> listener = lan_;
  const std::uint16_t listening = lan_->listeningPort() != 0 ? lan_->listeningPort() : port;
  lan_->onListenFailed = [weak, listener, listening](const std::string& error) {
    const auto host = weak.lock();
    if (!host || !host->lan_ || host->lan_ != listener.lock()) return;
    host->publish(host->onLocalNetwork_, false, "onLocalNetwork");
    host->note("Couldn't open port " + std::to_string(listening) +
               ", so players can't reach this computer on the network: another program is using it. Quit any other "
               "copy of Tolvex Host or tolvex-host, then host again. (" +
               error + ")");
  };
  lan_->onLog = [weak](const std::string& line) {
    if (const auto host = weak.lock()) host->note(line);
  };
}

void WorldHost::installRelayCallbacks() {
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  const std::weak_ptr<net::RelayTransport> link = relayLink_;
  // The link of an earlier hosting is closed and reports nothing more; these
  // checks keep one that still did from changing the current hosting.
  const auto current = [weak, link]() -> std::shared_ptr<WorldHost> {
    auto host = weak.lock();
    if (!host || !host->relayLink_ || host->relayLink_ != link.lock()) return nullptr;
    return host;
  };
  const fs::path codeFile = WorldLibrary::companion(*worldURL_, "code");
  relayLink_->onReady = [current, codeFile](const std::string& code, const std::string& secret) {
    writeCodeFile(codeFile, code, secret);
    const auto host = current();
    if (!host) return;
    const RelayState online = RelayState::online(code);
    if (host->relay_ != online) host->note("Online. Join code: " + net::RelayTransport::display(code));
    host->publish(host->relay_, online, "relay");
  };
  relayLink_->onLost = [current] {
    const auto host = current();
    if (!host) return;
    // Only a link that was up is news. While the relay stays out of reach
    // every attempt fails in turn, and a line for each would soon leave the
    // log holding nothing else.
    const bool wasOnline = host->relay_.kind == RelayState::Case::online;
    host->publish(host->relay_, RelayState::lost(), "relay");
    if (wasOnline) host->note("Lost the relay; trying again\u2026");
  };
  relayLink_->onReplaced = [current] {
    const auto host = current();
    if (!host) return;
    host->publish(host->relay_, RelayState::replaced(), "relay");
    host->note(
        "This world is being hosted somewhere else too, and that host took its join code. Stop it there, then stop "
        "and start hosting here.");
  };
}

}  // namespace tolvex::hosting
