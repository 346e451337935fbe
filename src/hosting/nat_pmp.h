// NAT-PMP (RFC 6886): the mapping and public-address requests to the default
// gateway, the checks of their replies, and the UDP exchange that carries
// them, on a non-blocking socket: up to three attempts of 0.6 s each.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hosting/port_mapping.h"

namespace tolvex::hosting::NetworkSetup::NatPMP {

inline constexpr int attempts = 3;
inline constexpr int attemptMs = 600;
// The largest reply read; longer datagrams are cut to this.
inline constexpr std::size_t replyBufferBytes = 64;

// The 12-byte request to map TCP `port` (suggesting the same external port)
// for `lifetime` seconds.
QByteArray mappingRequest(std::uint16_t port, std::uint32_t lifetime);
// The 2-byte public address request.
QByteArray addressRequest();

// The mapping a reply grants for `port`: version 0, opcode 130, result 0
// and the requested internal port; absent otherwise. Gives the external
// port and the granted lifetime.
struct Granted {
  std::uint16_t externalPort = 0;
  std::uint32_t lifetime = 0;
};
std::optional<Granted> readMappingReply(const QByteArray& reply, std::uint16_t port);
// The public address in a reply of at least 12 bytes with opcode 128 and a
// result code whose low byte is 0; absent otherwise. The version byte and
// the result code's high byte may hold anything.
std::optional<std::string> readAddressReply(const QByteArray& reply);

// The gateway address a dotted IPv4 text names; absent for any other text,
// and for addresses no request may go to (see usableGateway).
std::optional<QHostAddress> gatewayAddress(const QString& text);
// Whether requests may go to `gateway`: an IPv4 address that is neither the
// all-zero, the broadcast nor a multicast address.
bool usableGateway(const QHostAddress& gateway);

// Sends `request` to `gateway`:`port` and gives the first reply from that
// very address and port that is at least `expect` bytes long and that
// `accept` takes; up to `attempts` tries of `attemptMs`. Datagrams from
// anywhere else, and replies `accept` declines, are passed over; a shorter
// reply from the gateway ends its attempt early. Absent at once for a
// gateway that is not usable.
void udpExchange(const QHostAddress& gateway, std::uint16_t port, const QByteArray& request, std::size_t expect,
                 std::function<bool(const QByteArray&)> accept, std::function<void(std::optional<QByteArray>)> done);

// Maps `port` at `gateway` (lifetime 0 removes it), then asks for the public
// address; absent when the mapping request gets no reply or a refusal. The
// mapping carries the external port and the lifetime the router granted,
// and no address when the address request goes unanswered.
void map(const QHostAddress& gateway, std::uint16_t natPMPPort, std::uint16_t port, std::uint32_t lifetime,
         MappingCallback done);

}  // namespace tolvex::hosting::NetworkSetup::NatPMP
