#include "hosting/nat_pmp.h"

#include <arpa/inet.h>

#include <QTimer>
#include <QUdpSocket>
#include <memory>

#include "hosting/http_exchange.h"

namespace tolvex::hosting::NetworkSetup::NatPMP {

namespace {

constexpr char version = 0;
constexpr char opcodeAddress = 0;
constexpr char opcodeMapTCP = 2;
// A reply's opcode is the request's plus 128.
constexpr unsigned char replyBit = 128;

constexpr std::size_t mappingReplyBytes = 16;
constexpr std::size_t addressReplyBytes = 12;

unsigned byteAt(const QByteArray& bytes, qsizetype offset) { return static_cast<unsigned char>(bytes[offset]); }

std::uint16_t read16(const QByteArray& bytes, qsizetype offset) {
  return static_cast<std::uint16_t>(byteAt(bytes, offset) << 8 | byteAt(bytes, offset + 1));
}

std::uint32_t read32(const QByteArray& bytes, qsizetype offset) {
  return std::uint32_t{read16(bytes, offset)} << 16 | read16(bytes, offset + 2);
}

void append16(QByteArray& bytes, std::uint16_t value) {
  bytes.append(static_cast<char>(value >> 8));
  bytes.append(static_cast<char>(value & 0xff));
}

void append32(QByteArray& bytes, std::uint32_t value) {
  append16(bytes, static_cast<std::uint16_t>(value >> 16));
  append16(bytes, static_cast<std::uint16_t>(value & 0xffff));
}

// Whether a datagram answers the request it is read for: a router sends
// nothing else from its NAT-PMP port, but a late answer to an earlier
// request (another port, or the address question) must not be taken for
// this one. The result code is judged afterwards, so that a refusal ends
// the mapping at once instead of being waited out.
bool answersMapping(const QByteArray& reply, std::uint16_t port) {
  return static_cast<std::size_t>(reply.size()) >= mappingReplyBytes && byteAt(reply, 0) == 0 &&
         byteAt(reply, 1) == (replyBit | opcodeMapTCP) && read16(reply, 8) == port;
}

// Routers differ in what they put in the version byte and the result code's
// high byte of this reply, and the address is the same whatever they put
// there: only the opcode and the result code's low byte are judged.
bool answersAddress(const QByteArray& reply) {
  return static_cast<std::size_t>(reply.size()) >= addressReplyBytes && byteAt(reply, 1) == (replyBit | opcodeAddress);
}

void giveUp(std::function<void(std::optional<QByteArray>)> done) {
  deliver<std::optional<QByteArray>>(std::move(done), std::nullopt);
}

}  // namespace

QByteArray mappingRequest(std::uint16_t port, std::uint32_t lifetime) {
  QByteArray bytes;
  bytes.append(version);
  bytes.append(opcodeMapTCP);
  append16(bytes, 0);
  append16(bytes, port);
  append16(bytes, port);
  append32(bytes, lifetime);
  return bytes;
}

QByteArray addressRequest() {
  QByteArray bytes;
  bytes.append(version);
  bytes.append(opcodeAddress);
  return bytes;
}

std::optional<Granted> readMappingReply(const QByteArray& reply, std::uint16_t port) {
  if (!answersMapping(reply, port) || read16(reply, 2) != 0) return std::nullopt;
  return Granted{read16(reply, 10), read32(reply, 12)};
}

std::optional<std::string> readAddressReply(const QByteArray& reply) {
  if (!answersAddress(reply) || byteAt(reply, 3) != 0) return std::nullopt;
  return std::to_string(byteAt(reply, 8)) + '.' + std::to_string(byteAt(reply, 9)) + '.' +
         std::to_string(byteAt(reply, 10)) + '.' + std::to_string(byteAt(reply, 11));
}

std::optional<QHostAddress> gatewayAddress(const QString& text) {
  // The system's parser stops at a NUL, which would let trailing text pass.
  if (text.size() >= INET_ADDRSTRLEN || text.contains(QChar(u'\0'))) return std::nullopt;
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.toLatin1().constData(), &parsed) != 1) return std::nullopt;
  const QHostAddress address(ntohl(parsed.s_addr));
  if (!usableGateway(address)) return std::nullopt;
  return address;
}

bool usableGateway(const QHostAddress& gateway) {
  // The all-zero address would reach this computer itself, and the
  // broadcast address every machine on the link.
  return gateway.protocol() == QAbstractSocket::IPv4Protocol && gateway != QHostAddress(QHostAddress::AnyIPv4) &&
         gateway != QHostAddress(QHostAddress::Broadcast) && !gateway.isMulticast();
}

void udpExchange(const QHostAddress& gateway, std::uint16_t port, const QByteArray& request, std::size_t expect,
                 std::function<bool(const QByteArray&)> accept, std::function<void(std::optional<QByteArray>)> done) {
  if (!usableGateway(gateway) || port == 0 || request.isEmpty()) return giveUp(std::move(done));
  auto* socket = new QUdpSocket(QCoreApplication::instance());
  if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
    delete socket;
    return giveUp(std::move(done));
  }
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may cut an attempt short

  struct State {
    int attemptsMade = 0;
    bool finished = false;
    std::function<void(std::optional<QByteArray>)> done;
    std::function<bool(const QByteArray&)> accept;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  state->accept = std::move(accept);

  // Runs from the socket's or the timer's signals, so the caller is never
  // re-entered from the call that started the exchange.
  auto finish = [socket, timer, state](std::optional<QByteArray> reply) {
    if (state->finished) return;
    state->finished = true;
    timer->stop();
    socket->disconnect();
    socket->close();
    socket->deleteLater();
    state->done(std::move(reply));
  };
  auto attempt = [socket, timer, state, finish, gateway, port, request]() {
    if (state->finished) return;
    if (state->attemptsMade == attempts) return finish(std::nullopt);
    ++state->attemptsMade;
    if (socket->writeDatagram(request, gateway, port) != request.size()) return finish(std::nullopt);
    timer->start(attemptMs);
  };

  auto read = [socket, timer, state, finish, attempt, gateway, port, expect]() {
    while (!state->finished && socket->hasPendingDatagrams()) {
      char buffer[replyBufferBytes];
      QHostAddress sender;
      quint16 senderPort = 0;
      // A longer datagram is cut to the buffer; the system drops the rest.
      const qint64 length = socket->readDatagram(buffer, sizeof buffer, &sender, &senderPort);
      if (length < 0) return;
      // Anyone on the local network can send to the socket; only the
      // gateway's own NAT-PMP port speaks for the router.
      if (senderPort != port || !sender.isEqual(gateway, QHostAddress::ConvertV4MappedToIPv4)) continue;
      const QByteArray reply(buffer, static_cast<qsizetype>(length));
      if (static_cast<std::size_t>(reply.size()) < expect) {
        // A truncated answer ends the attempt: the request goes out again
        // rather than waiting for a second answer to the same one.
        timer->stop();
        attempt();
        continue;
      }
      if (state->accept && !state->accept(reply)) continue;
      finish(reply);
    }
  };
  QObject::connect(timer, &QTimer::timeout, socket, attempt);
  QObject::connect(socket, &QUdpSocket::readyRead, socket, read);
  // The first request goes out from the event loop like the later ones, so
  // that a failing send, too, reports after the call has returned.
  QMetaObject::invokeMethod(socket, attempt, Qt::QueuedConnection);
}

void map(const QHostAddress& gateway, std::uint16_t natPMPPort, std::uint16_t port, std::uint32_t lifetime,
         MappingCallback done) {
  if (!usableGateway(gateway) || port == 0) {
    deliver<std::optional<Mapping>>(std::move(done), std::nullopt);
    return;
  }
  udpExchange(
      gateway, natPMPPort, mappingRequest(port, lifetime), mappingReplyBytes,
      [port](const QByteArray& reply) { return answersMapping(reply, port); },
      [gateway, natPMPPort, port, done = std::move(done)](std::optional<QByteArray> reply) {
        const auto granted = reply ? readMappingReply(*reply, port) : std::nullopt;
        if (!granted) return done(std::nullopt);
        udpExchange(gateway, natPMPPort, addressRequest(), addressReplyBytes, answersAddress,
                    [granted, done](std::optional<QByteArray> reply) {
                      Mapping mapping(Mapping::Method::natPMP, granted->externalPort,
                                      reply ? readAddressReply(*reply) : std::nullopt, std::nullopt, std::nullopt);
                      mapping.lifetime = granted->lifetime;
                      done(std::move(mapping));
                    });
      });
}

}  // namespace tolvex::hosting::NetworkSetup::NatPMP
