// UPnP Internet Gateway Device control: finds the router with an SSDP
// search, reads its device description for the WAN connection service, and
// sends that service SOAP actions (AddPortMapping, GetExternalIPAddress,
// DeletePortMapping).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/port_mapping.h"

namespace tolvex::hosting::NetworkSetup::UPnP {

inline constexpr int searchWindowMs = 2500;
inline constexpr int descriptionTimeoutMs = 3000;
inline constexpr int soapTimeoutMs = 4000;
// The most of one search answer that is read; a larger datagram is not an
// answer to our search and is dropped whole rather than read cut short.
inline constexpr std::size_t searchReadBytes = 2048;

// The 137-byte search message.
QByteArray searchMessage();

// The description URLs of one search answer that may be fetched: "location:"
// lines in any letter case, http only, on the address that answered.
std::vector<QUrl> locationsIn(const QByteArray& datagram, const QHostAddress& from);

// Sends the search twice to `group`:`port` and gathers the answers' usable
// locations for the search window, each URL once, in arrival order, at most
// maxSearchLocations of them.
void ssdpSearch(const QHostAddress& group, std::uint16_t port, std::function<void(std::vector<QUrl>)> done);

// The text of the first element <name>…</name> in `text`, trimmed.
std::optional<std::string> tag(std::string_view name, std::string_view text);

struct Service {
  std::string type;
  QUrl controlURL;
  friend bool operator==(const Service&, const Service&) = default;
};
// The first WAN IP or PPP connection service of a description fetched from
// `at`, with its control URL made absolute; a control URL or URLBase on
// another host or port than `at` is not used.
std::optional<Service> serviceIn(const std::string& description, const QUrl& at);
// Fetches the description at `at` and reads its service.
void wanService(const QUrl& at, std::function<void(std::optional<Service>)> done);

// The SOAP request body for `action` of `serviceType` with its arguments.
QByteArray envelope(std::string_view serviceType, std::string_view action, std::string_view arguments);
// Posts the action; the answer's body when the status is 200, else absent.
void soap(const QUrl& controlURL, const std::string& serviceType, const std::string& action,
          const std::string& arguments, std::function<void(std::optional<std::string>)> done);

std::string addPortMappingArguments(std::uint16_t port, const QString& internalClient, std::uint32_t lease);
std::string deletePortMappingArguments(std::uint16_t port);

// The whole UPnP mapping of `port` for `lifetime` seconds: the address to
// forward to is router.localAddress, else this computer's address on the
// default route's interface; without one nothing is searched. The mapping's
// lifetime is the lease granted, 0 when only a lease without expiry was.
void map(std::uint16_t port, std::uint32_t lifetime, const Router& router, MappingCallback done);
// Asks the mapping's service again for the same port and lease (`lifetime`,
// or 0 again for a mapping without expiry).
void renew(const Mapping& mapping, std::uint16_t port, std::uint32_t lifetime, const Router& router,
           MappingCallback done);
// DeletePortMapping for the mapping's external port; `done` when answered or
// given up.
void unmap(const Mapping& mapping, std::function<void()> done);

}  // namespace tolvex::hosting::NetworkSetup::UPnP
