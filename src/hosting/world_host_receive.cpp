// Receiving a world from a device: a short-lived listener, apart from
// hosting, that takes one whole saved game per offer and stores it in the
// library.
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "hosting/limits.h"
#include "hosting/offer_reading.h"
#include "hosting/world_host.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"
#include "net/transport/socket_transport.h"

namespace tolvex::hosting {

namespace {

// How long the wait stays open after a stored world, so that the device
// hears its answer before the listener and its connections close.
constexpr std::chrono::milliseconds endAfterStored{1000};

constexpr std::string_view otherVersion =
    "This computer runs a different version of Tolvex Host. Update both and try again.";

constexpr std::string_view stillStoring =
    "This computer is still storing another world. Send this one again in a moment.";

constexpr std::string_view stalledOffer =
    "This computer couldn't open that world: it stopped arriving before all of it was here. Send it again.";

// An answer that cannot be encoded is not sent: the device gives up on its
// own, which is all it could do with a garbled one.
void answer(net::SocketTransport& listener, const std::string& peer, const net::NetMessage& message) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = net::NetCodec::encode(message);
  } catch (const std::exception&) {
    return;
  }
  listener.send(bytes, peer, true);
}

// The connection closes once the refusal has gone out, so that the next
// offer is read.
void refuse(net::SocketTransport& listener, const std::string& peer, std::string reason) {
  answer(listener, peer, net::NetMessage(net::NetMessage::Refused{std::move(reason)}));
  listener.disconnectAfterSending(peer);
}

}  // namespace

void WorldHost::startReceiving(WorldLibrary& library, std::function<void(const std::filesystem::path&)> done) {
  if (receiver_) return;
  const auto listener = net::SocketTransport::listen(0, macName(), net::SocketTransport::receiveServiceType);
  listener->limits.frameBytes = maxReceivedWorldBytes;
  listener->limits.firstMessageProgressBytes = minReceivedWorldProgressBytes;
  // However many devices send at once, one world is held at a time.
  listener->limits.oneReaderAtATime = true;
  // A device whose world stopped arriving is told so rather than left to
  // wonder; the transport's own limit stays for connections that send
  // nothing.
  const std::weak_ptr<net::SocketTransport> weakListener = listener;
  listener->onFirstMessageLate = [weakListener](const std::string& peer) {
    if (const auto late = weakListener.lock()) {
      answer(*late, peer, net::NetMessage(net::NetMessage::Refused{std::string(stalledOffer)}));
    }
  };
  receiver_ = listener;
  publish(receiving_, true, "receiving");
  note("Waiting for a device to send a world…");

  // The library belongs to the caller, which keeps it for as long as it
  // keeps the host; the host itself is held weakly so the listener never
  // keeps it alive.
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  WorldLibrary* const into = &library;
  listener->onTake = [weak, into, done = std::move(done)](net::NetTransport::Message&& bytes, const std::string& peer) {
    if (const auto host = weak.lock()) host->handleOffer(std::move(bytes), peer, *into, done);
  };
}

void WorldHost::stopReceiving() {
  if (receiver_) {
    // The transport runs a copy of its handler, so this is safe from within
    // the handler too (a library observer may end the wait while a world is
    // stored).
    receiver_->onTake = nullptr;
    receiver_->close();
    receiver_.reset();
  }
  reading_.reset();
  publish(receiving_, false, "receiving");
}

std::uint16_t WorldHost::receivingPort() const { return receiver_ ? receiver_->listeningPort() : 0; }

void WorldHost::handleOffer(std::vector<std::uint8_t> bytes, const std::string& peer, WorldLibrary& library,
                            const std::function<void(const std::filesystem::path&)>& done) {
  const std::shared_ptr<net::SocketTransport> listener = receiver_;
  if (!listener) return;
  // The listener's frame cap already stops longer messages before they are
  // held; this keeps the bound when the handler is reached another way.
  if (bytes.size() > maxReceivedWorldBytes) {
    listener->disconnect(peer);
    return;
  }
  // The listener reads one connection at a time, until it closes: a second
  // message while an offer is read comes from the same device, which sends
  // its world and nothing else, and one from another connection means that
  // the device being read has gone.
  if (reading_) {
    const bool again = reading_->peer == peer;
    reading_.reset();
    if (again) {
      listener->disconnect(peer);
      return;
    }
  }
  // Storing runs to its end before the next event on the main thread, so
  // the only offer that can find it busy is one delivered from inside it: an
  // observer of the library that turns the event loop while the new world is
  // listed. Storing that offer then would nest two writes and two rescans.
  if (storing_) {
    refuse(*listener, peer, std::string(stillStoring));
    return;
  }
  try {
    reading_ = std::make_unique<OfferReading>(std::move(bytes), peer, library, done);
  } catch (const std::exception&) {
    listener->disconnect(peer);
    return;
  }
  if (readOfferSlice()) readOfferLater();
}

void WorldHost::readOfferLater() {
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  QTimer::singleShot(0, context_.get(), [weak] {
    const auto host = weak.lock();
    if (host && host->readOfferSlice()) host->readOfferLater();
  });
}

bool WorldHost::readOfferSlice() {
  const std::shared_ptr<net::SocketTransport> listener = receiver_;
  if (!reading_) return false;
  const std::string peer = reading_->peer;
  // A device that has gone hears no answer, and its world is not stored.
  const auto connected = listener ? listener->connectedPeers() : std::vector<std::string>{};
  if (std::find(connected.begin(), connected.end(), peer) == connected.end()) {
    reading_.reset();
    return false;
  }
  OfferReading& reading = *reading_;
  bool whole = false;
  try {
    if (reading.text) {
      whole = reading.text->step(receivedWorldSliceBytes);
    } else {
      whole = reading.pass.step(receivedWorldSliceBytes);
    }
  } catch (const std::exception&) {
    reading_.reset();
    listener->disconnect(peer);
    return false;
  }
  if (!reading.text) {
    reading.prefix.look(reading.pass.lastSlice());
    // A world's text deflates to a sixth of its size or so, never to a
    // hundredth: what inflates further is a bomb, dropped long before the
    // cap.
    const std::size_t made = reading.pass.produced();
    const bool bomb =
        made > receivedWorldInflationFloorBytes && made / receivedWorldInflation > reading.pass.consumed();
    if (reading.prefix.refused() || bomb) {
      reading_.reset();
      listener->disconnect(peer);
      return false;
    }
    if (const auto version = reading.prefix.version(); version && *version != net::wireProtocolVersion) {
      reading_.reset();
      refuse(*listener, peer, std::string(otherVersion));
      return false;
    }
    // Through and passed: the text again, kept whole this time.
    if (whole) reading.text.emplace(reading.bytes, net::SlicedInflater::Keep::all, net::maxInflatedBytes, made);
    return true;
  }
  if (!whole) return true;
  auto finished = std::move(reading_);
  storeOffer(finished->text->take(), peer, *finished->library, finished->done);
  return false;
}

void WorldHost::storeOffer(std::vector<std::uint8_t> text, const std::string& peer, WorldLibrary& library,
                           const std::function<void(const std::filesystem::path&)>& done) {
  // Held for the whole call: storing may run the event loop (a library
  // observer), and the wait may be ended meanwhile.
  const std::shared_ptr<net::SocketTransport> listener = receiver_;
  if (!listener) return;
  std::optional<net::NetMessage> message;
  try {
    message.emplace(net::NetCodec::decodeText(text));
  } catch (const std::exception&) {
  }
  std::vector<std::uint8_t>().swap(text);
  const auto* offered = message ? std::get_if<net::NetMessage::OfferWorld>(&message->value) : nullptr;
  // A device sends its world and nothing else here.
  if (!offered) {
    listener->disconnect(peer);
    return;
  }
  const net::WorldOffer& offer = offered->offer;

  if (offer.protocolVersion != net::wireProtocolVersion) {
    refuse(*listener, peer, std::string(otherVersion));
    return;
  }
  if (storing_) {
    refuse(*listener, peer, std::string(stillStoring));
    return;
  }

  std::filesystem::path url;
  storing_ = true;
  try {
    url = library.add(offer.world, offer.ownerID);
  } catch (const std::exception& error) {
    storing_ = false;
    refuse(*listener, peer, std::string("This computer couldn't open that world: ") + error.what());
    return;
  }
  storing_ = false;

  const std::string name = offer.world.metadata.name;
  answer(*listener, peer, net::NetMessage(net::NetMessage::WorldTaken{name}));
  // Closed once the answer is out, so that another device's offer is read in
  // the second left; a device whose world was taken is no stranger.
  listener->vouchFor(peer);
  listener->disconnectAfterSending(peer);
  note("Received " + name + " from a device.");

  // On the host's own context, so the end of the wait dies with the host;
  // a second world stored within the second ends the wait again, harmlessly,
  // and still gets its own callback.
  const std::weak_ptr<WorldHost> weak = weak_from_this();
  QTimer::singleShot(endAfterStored, Qt::PreciseTimer, context_.get(), [weak, done, url] {
    const auto host = weak.lock();
    if (!host) return;
    host->stopReceiving();
    if (done) done(url);
  });
}

}  // namespace tolvex::hosting
