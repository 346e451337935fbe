#include "device_link.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "net/transport/limits.h"

namespace tolvex::bench::load {

namespace {

const std::string hostPeer = "host";
constexpr std::size_t headerBytes = 4;

}  // namespace

std::shared_ptr<DeviceLink> DeviceLink::connect(const std::string& from, const std::string& to, std::uint16_t port) {
  auto link = std::make_shared<DeviceLink>(Private{});
  auto* socket = new QTcpSocket(link->context_.get());
  link->socket_ = socket;
  // Updates are small and wanted at once, as on the host's side.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  const std::weak_ptr<DeviceLink> weak = link;
  QObject::connect(socket, &QTcpSocket::connected, link->context_.get(), [weak] {
    const auto self = weak.lock();
    if (!self || self->ended_) return;
    self->connected_ = true;
    if (const PeerCallback joined = self->onPeerJoined) joined(hostPeer);
  });
  QObject::connect(socket, &QTcpSocket::readyRead, link->context_.get(), [weak] {
    if (const auto self = weak.lock()) self->readAll();
  });
  const auto ended = [weak] {
    if (const auto self = weak.lock()) self->end();
  };
  QObject::connect(socket, &QTcpSocket::disconnected, link->context_.get(), ended);
  QObject::connect(socket, &QTcpSocket::errorOccurred, link->context_.get(), ended);
  if (!socket->bind(QHostAddress(QString::fromStdString(from)), 0)) {
    // Reported on the next turn, as a failed connection would be.
    QTimer::singleShot(0, link->context_.get(), ended);
    return link;
  }
  socket->connectToHost(QHostAddress(QString::fromStdString(to)), port);
  return link;
}

DeviceLink::DeviceLink(Private) : context_(std::make_unique<QObject>()) {}

DeviceLink::~DeviceLink() {
  if (socket_) {
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
  }
}

std::vector<std::string> DeviceLink::connectedPeers() const {
  if (connected_ && !ended_) return {hostPeer};
  return {};
}

void DeviceLink::send(const Message& message, const std::string& peer, bool) {
  if (peer != hostPeer || ended_ || message.size() > UINT32_MAX) return;
  const auto size = static_cast<std::uint32_t>(message.size());
  const char header[headerBytes] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                    static_cast<char>(size >> 8), static_cast<char>(size)};
  socket_->write(header, headerBytes);
  socket_->write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size()));
}

void DeviceLink::disconnect(const std::string& peer) {
  if (peer == hostPeer) end();
}

std::string DeviceLink::source(const std::string& peer) const { return peer == hostPeer ? hostPeer : std::string(); }

void DeviceLink::readAll() {
  const QByteArray bytes = socket_->readAll();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  // Held weakly across the callback, which may let the link go.
  const std::weak_ptr<DeviceLink> weak = weak_from_this();
  while (buffer_.size() - at >= headerBytes) {
    const std::size_t size = (std::size_t{buffer_[at]} << 24) | (std::size_t{buffer_[at + 1]} << 16) |
                             (std::size_t{buffer_[at + 2]} << 8) | std::size_t{buffer_[at + 3]};
    if (size > net::maxSocketFrameBytes) {
      end();
      return;
    }
    if (buffer_.size() - at - headerBytes < size) break;
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(at + headerBytes);
    const Message message(first, first + static_cast<std::ptrdiff_t>(size));
    at += headerBytes + size;
    if (const ReceiveCallback receive = onReceive) receive(message, hostPeer);
    if (weak.expired() || ended_) return;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
}

void DeviceLink::end() {
  if (ended_) return;
  ended_ = true;
  connected_ = false;
  if (socket_) socket_->abort();
  if (const PeerCallback left = onPeerLeft) left(hostPeer);
}

}  // namespace tolvex::bench::load
