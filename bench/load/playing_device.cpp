/*
 * Plays one player through a real client session and measures how steadily the host's updates
 * arrive. Each message passes through heard() on its way to the session, while a timer drives
 * step() once the session has joined. Every way of losing the host ends in lose(), which keeps the
 * first reason and stops the timer. reconnect() clears that state and builds a new session, but
 * leaves the measurements running.
 */
#include "playing_device.h"

#include <zlib.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <string_view>

#include "bench_clock.h"
#include "bench_devices.h"
#include "bench_folders.h"
#include "device_link.h"
#include "ecs/components/all.h"
#include "game/actions/player_action.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "net/protocol/net_message.h"
#include "net/session/client_session.h"
#include "net/transport/relay_transport.h"
#include "relay_server.h"

namespace tolvex::bench::load {

namespace {

// Every message is a one-key object naming its case, so an update's text
// starts with this.
constexpr std::string_view updateStart = R"({"update":)";
constexpr std::string_view welcomeStart = R"({"welcome":)";

// Inflates only as much of the message as names its case: the session
// decodes it whole right after, and decoding it twice would halve the
// devices' pace.
bool startsWith(const net::NetTransport::Message& message, std::string_view start) {
  z_stream stream{};
  // Negative window bits select a raw DEFLATE stream, one without a zlib header.
  if (::inflateInit2(&stream, -15) != Z_OK) return false;
  // Room for the longer of the two starts, which is 11 characters.
  char text[16];
  stream.next_in = const_cast<Bytef*>(message.data());
  stream.avail_in = static_cast<uInt>(message.size());
  stream.next_out = reinterpret_cast<Bytef*>(text);
  stream.avail_out = sizeof text;
  ::inflate(&stream, Z_SYNC_FLUSH);
  // The result of inflate needs no check: damaged or empty input yields too few matching
  // characters, and the comparison then fails.
  const std::size_t got = sizeof text - stream.avail_out;
  ::inflateEnd(&stream);
  return std::string_view(text, got).starts_with(start);
}

}  // namespace

DeviceIdentity honestIdentity(int index, std::string from, std::string to) {
  return {"load-player-" + std::to_string(index + 1), "Device " + std::to_string(index + 1), std::move(from),
          std::move(to)};
}

PlayingDevice::PlayingDevice(DeviceIdentity identity, std::uint16_t port, double stepSeconds, QObject& context,
                             std::string relay)
    : identity_(std::move(identity)), port_(port), relay_(std::move(relay)) {
  stepper_ = new QTimer(&context);
  stepper_->setTimerType(Qt::PreciseTimer);
  // The interval is in whole milliseconds, with any fraction cut off: 0.25 seconds gives 250.
  stepper_->setInterval(static_cast<int>(stepSeconds * 1000));
  QObject::connect(stepper_, &QTimer::timeout, &context, [this] { step(); });
  // Comes last because the session's callbacks start and stop the timer made above.
  connectSession();
}

void PlayingDevice::connectSession() {
  std::shared_ptr<net::NetTransport> transport;
  if (relay_.empty()) {
    transport = DeviceLink::connect(identity_.from, identity_.to, port_);
  } else {
    transport = net::RelayTransport::join(QUrl(QString::fromStdString(relay_)), std::string(relayJoinCode));
  }
  session_ = net::ClientSession::make(transport);
  session_->contentFolder = tolvex::bench::shippedContent();
  // Seen before the session decodes it; the session holds the transport, and
  // the device outlives the session.
  transport->onReceive = [this, forward = transport->onReceive](const net::NetTransport::Message& message,
                                                                const std::string& peer) {
    heard(message);
    if (forward) forward(message, peer);
  };

  session_->onJoined = [this](GameBridge&) {
    joined_ = true;
    // A device that has already lost its host must not start walking again.
    if (lost_.empty()) stepper_->start();
  };
  session_->onRefused = [this](const std::string& sentence) { lose("refused", sentence); };
  session_->onSentHome = [this](const std::string& sentence) { lose("sent-home", sentence); };
  session_->onDisconnected = [this] { lose("disconnected"); };
  // Joining comes after all the callbacks are set, so no answer can arrive unheard.
  session_->join(net::JoinRequest{net::NetMessage::protocolVersion, identity_.playerID, identity_.heroName,
                                  CharacterTemplate::warrior});
}

void PlayingDevice::dropSession() {
  if (!session_) return;
  // The transport may still call back into this device while it closes.
  session_->onDisconnected = nullptr;
  session_->onRefused = nullptr;
  session_->onSentHome = nullptr;
  session_->onJoined = nullptr;
  session_.reset();
}

PlayingDevice::~PlayingDevice() { dropSession(); }

// The measuring fields are left alone, so the silence between the old connection's last update and
// the new one's first counts towards the longest gap. The home tile is forgotten and taken afresh
// from where the hero next stands.
void PlayingDevice::reconnect() {
  dropSession();
  stepper_->stop();
  joined_ = false;
  lost_.clear();
  home_.reset();
  connectSession();
}

void PlayingDevice::startMeasuring(double now) {
  measuring_ = true;
  measuringSince_ = now;
  // Counting as though an update had just arrived makes the wait for the first one a gap too.
  lastUpdateAt_ = now;
  updates_ = 0;
  longestGap_ = 0;
}

DeviceFigures PlayingDevice::figures(double now) const {
  DeviceFigures figures;
  const double window = now - measuringSince_;
  if (measuring_ && window > 0) figures.updatesPerSecond = static_cast<double>(updates_) / window;
  // The silence still running at `now` counts as well: with a longest gap of 1 s and the last
  // update 4 s ago, the figure is 4. Otherwise a host that went quiet for good would look healthy.
  figures.longestGapSeconds = measuring_ ? std::max(longestGap_, now - lastUpdateAt_) : 0;
  figures.lost = lost_;
  return figures;
}

void PlayingDevice::heard(const net::NetTransport::Message& message) {
  // The tests that cost nothing come first, so a message is inflated only when somebody wants the
  // answer.
  if (onWelcomed && startsWith(message, welcomeStart)) onWelcomed(steadySeconds());
  if (!measuring_ || !startsWith(message, updateStart)) return;
  const double now = steadySeconds();
  longestGap_ = std::max(longestGap_, now - lastUpdateAt_);
  lastUpdateAt_ = now;
  ++updates_;
}

// Screens first: the story opens dialogues by itself, and the world stands
// still while every hero on the board looks at one.
void PlayingDevice::step() {
  const auto& bridge = session_->bridge;
  // The hero may not be in the world yet; the next tick tries again.
  if (!bridge || !bridge->hero || !bridge->hero->entity) return;
  if (bridge->hero->dialogue) {
    bridge->perform(PlayerAction::finishDialogue(true));
  } else if (bridge->hero->isAnyOverlayOpen()) {
    bridge->perform(PlayerAction::closeScreens());
  }
  const auto at = bridge->world.getComponent<Position>(*bridge->hero->entity);
  if (!at) return;
  // The first tile seen becomes the fixed point that nextStep() works from for the rest of this
  // session.
  if (!home_) home_ = at->tile;
  bridge->perform(PlayerAction::step(nextStep(at->tile, *home_)));
}

void PlayingDevice::lose(std::string why, const std::string& sentence) {
  // The first reason wins: a disconnect that follows a refusal leaves "refused" in place and does
  // not call onLost again.
  if (!lost_.empty()) return;
  lost_ = std::move(why);
  stepper_->stop();
  if (onLost) onLost(lost_, sentence);
}

}  // namespace tolvex::bench::load
