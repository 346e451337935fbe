/*
 * Finds a router on the local network by multicast search and has it forward a TCP port to this
 * computer, renew that forwarding or drop it. A mapping runs through a chain of callbacks: the
 * search gives description URLs, each description is fetched until one names a usable WAN
 * connection service, then that service is asked for the forwarding and for the public address.
 * Renewal and removal skip the search and go straight to the service stored in the mapping. What
 * the network sends is untrusted text, so addresses, URLs and service types are checked before
 * they are used in a request or a result. Failures before a request starts go through deliver, so
 * that the callback still comes later from the event loop.
 */
#include "hosting/upnp.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <memory>
#include <utility>

#include "hosting/http_exchange.h"
#include "hosting/limits.h"
#include "hosting/network_setup.h"

namespace tolvex::hosting::NetworkSetup::UPnP {

namespace {

// The action names have to stay letters only, because soap refuses any other action before sending
// it.
constexpr std::string_view addPortMapping = "AddPortMapping";
constexpr std::string_view getExternalIPAddress = "GetExternalIPAddress";
constexpr std::string_view deletePortMapping = "DeletePortMapping";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Bytes that are not valid UTF-8 become replacement characters, so callers get well-formed text
// whatever the router sent.
std::string utf8Text(const QByteArray& bytes) { return QString::fromUtf8(bytes).toStdString(); }

// The router's own answers and requests only ever go back to the device that
// answered the search: a description or control URL pointing elsewhere would
// turn this host into a client of whatever the network names.
bool sameOrigin(const QUrl& url, const QUrl& origin) {
  return url.scheme() == QLatin1String("http") && origin.scheme() == QLatin1String("http") && !url.host().isEmpty() &&
         url.host() == origin.host() && url.port(80) == origin.port(80) && url.userInfo().isEmpty();
}

// Service types travel back in a header and in the envelope, so only the
// characters of a URN pass; a line break would forge headers.
bool plausibleServiceType(std::string_view type) {
  // The length limit bounds what one device can add to the header and the envelope. For example,
  // urn:schemas-upnp-org:service:WANIPConnection:1 consists of permitted characters, while a
  // quote, space or angle bracket fails. That lets envelope insert the type without escaping.
  if (type.empty() || type.size() > maxServiceTypeBytes) return false;
  return std::all_of(type.begin(), type.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
           c == '.' || c == '_';
  });
}

// The action becomes an element name as well as part of a header, hence letters alone and never an
// empty name.
bool plausibleAction(std::string_view action) {
  return !action.empty() && std::all_of(action.begin(), action.end(),
                                        [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Only a plain dotted IPv4 address is taken as the public address, so a
// router's free text never reaches the activity log or the players.
std::optional<std::string> ipv4Text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const QString given = QString::fromStdString(*text);
  QHostAddress address;
  if (!address.setAddress(given) || address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
  // The text has to survive the round trip unchanged: a spelling that parses but that Qt would
  // write differently is refused, so equal addresses also compare equal as text in a Mapping.
  if (address.toString() != given) return std::nullopt;
  return *text;
}

// The address the router is to forward to: the one on the gateway's subnet,
// which is the default route's interface; an address on another interface
// would name a client the router cannot reach.
std::optional<QString> forwardTarget(const Router& router) {
  // A given address takes the place of the routing table entirely; when it is not IPv4 the result
  // is absent, with no fall back to the interface's address.
  if (router.localAddress) {
    QHostAddress address;
    if (!address.setAddress(*router.localAddress) || address.protocol() != QAbstractSocket::IPv4Protocol) {
      return std::nullopt;
    }
    // Writing the address out again gives its normal numeric form, which can go into the request
    // arguments without escaping.
    return address.toString();
  }
  const auto interface = defaultRouteInterface(router.routeTable);
  if (!interface) return std::nullopt;
  // chooseLocalAddress falls back to any interface when the preferred one has no usable address.
  // Handing it the default route's entries alone takes that fallback away, so the result is absent
  // instead of an address on another network.
  std::vector<InterfaceAddress> own;
  for (const InterfaceAddress& entry : interfaceAddresses()) {
    if (entry.interface == *interface) own.push_back(entry);
  }
  return chooseLocalAddress(own, interface);
}

// With redirects off, a 3xx answer arrives as it is: soap counts it as a failure by its status,
// and wanService looks for a service in its body.
QNetworkRequest routerRequest(const QUrl& url) {
  QNetworkRequest request(url);
  // A redirect would lead away from the device that answered the search.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  return request;
}

// AddPortMapping with `lease`; when unanswered and `orWithoutExpiry`, once
// more with lease 0. Gives the lease the router took.
void addWithLease(const Service& service, std::uint16_t port, const QString& client, std::uint32_t lease,
                  bool orWithoutExpiry, std::function<void(std::optional<std::uint32_t>)> done) {
  // An absent answer may be a timeout, a refusal or any status but 200; they are not told apart.
  // With a lease of 3600 and the retry permitted, the requests carry 3600 and then 0.
  soap(service.controlURL, service.type, std::string(addPortMapping), addPortMappingArguments(port, client, lease),
       [service, port, client, lease, orWithoutExpiry, done](std::optional<std::string> answer) {
         if (answer) return done(lease);
         // When the first request already had lease 0, a second one would be identical, so it is
         // not sent.
         if (!orWithoutExpiry || lease == 0) return done(std::nullopt);
         soap(service.controlURL, service.type, std::string(addPortMapping), addPortMappingArguments(port, client, 0),
              [done](std::optional<std::string> second) {
                // A granted 0 is a present value meaning no expiry; callers must test whether the
                // optional is set, not whether the number is zero.
                done(second ? std::optional<std::uint32_t>(0) : std::nullopt);
              });
       });
}

// Asks for the public address and gives the mapping the router holds; the
// mapping stands without an address when none comes.
void withAddress(const Service& service, std::uint16_t port, std::uint32_t lease,
                 std::optional<std::string> fallbackAddress, MappingCallback done) {
  // The forwarding already exists at this point, so a failed address request must not turn the
  // result into a failure, or the caller would lose track of an open port.
  soap(service.controlURL, service.type, std::string(getExternalIPAddress), std::string(),
       [service, port, lease, fallbackAddress, done](std::optional<std::string> answer) {
         std::optional<std::string> address = answer ? ipv4Text(tag("NewExternalIPAddress", *answer)) : std::nullopt;
         // A renewal passes the address it held before, so one missed answer does not make the
         // mapping look changed; a first mapping has nothing to fall back on.
         if (!address) address = fallbackAddress;
         Mapping mapping(Mapping::Method::upnp, port, address, service.controlURL, service.type);
         // The constructor does not take the lifetime. Leaving it at 0 would make renew treat a
         // limited mapping as one without expiry.
         mapping.lifetime = lease;
         done(mapping);
       });
}

// State of one map call, kept alive by the callbacks that share it. The client address is settled
// before the search and stays the same for each device tried.
struct MapRun {
  std::uint16_t port = 0;
  std::uint32_t lifetime = 0;
  QString client;
  std::vector<QUrl> locations;
  std::size_t next = 0;
  MappingCallback done;
};

// Tries the devices one after another and stops at the first that grants the mapping. The index
// moves on before the request starts, so each location is used at most once and the chain ends
// with an absent result when the list is empty or used up. A description without a usable service
// and a refused mapping both lead to the next location.
void tryNextLocation(const std::shared_ptr<MapRun>& run) {
  if (run->next >= run->locations.size()) return run->done(std::nullopt);
  const QUrl location = run->locations[run->next++];
  wanService(location, [run](std::optional<Service> service) {
    if (!service) return tryNextLocation(run);
    addWithLease(*service, run->port, run->client, run->lifetime, true,
                 [run, service = *service](std::optional<std::uint32_t> granted) {
                   if (!granted) return tryNextLocation(run);
                   withAddress(service, run->port, *granted, std::nullopt, run->done);
                 });
  });
}

}  // namespace

// MX lets devices spread their answers over up to two seconds, so the listening time in ssdpSearch
// has to allow for late ones. The blank line at the end closes the request and must stay.
QByteArray searchMessage() {
  return QByteArrayLiteral(
      "M-SEARCH * HTTP/1.1\r\n"
      "HOST: 239.255.255.250:1900\r\n"
      "MAN: \"ssdp:discover\"\r\n"
      "MX: 2\r\n"
      "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
      "\r\n");
}

// Reads the description URLs out of one search answer, keeping those that point back at the device
// that sent it. The sender is first reduced to plain IPv4, so that an address in IPv4-mapped IPv6
// form still compares equal to the literal in the URL.
std::vector<QUrl> locationsIn(const QByteArray& datagram, const QHostAddress& from) {
  std::vector<QUrl> found;
  bool isIPv4 = false;
  const QHostAddress sender(from.toIPv4Address(&isIPv4));
  if (!isIPv4) return found;
  const QStringList lines = QString::fromUtf8(datagram).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    if (!line.toLower().startsWith(QLatin1String("location:"))) continue;
    QStringView rest = QStringView(line).mid(9);
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t')) rest = rest.mid(1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t')) rest.chop(1);
    const QUrl url(rest.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("http")) continue;
    // Only a literal address can be compared with the sender; a name could
    // resolve anywhere.
    QHostAddress host;
    if (!host.setAddress(url.host()) || host != sender || !url.userInfo().isEmpty()) continue;
    if (std::find(found.begin(), found.end(), url) == found.end()) found.push_back(url);
  }
  return found;
}

// Listens for the whole search window even when an answer comes early, then calls done once with
// what was found, possibly nothing.
void ssdpSearch(const QHostAddress& group, std::uint16_t port, std::function<void(std::vector<QUrl>)> done) {
  // The application owns the socket, so it is also cleaned up if the program ends before the
  // window closes.
  auto* socket = new QUdpSocket(QCoreApplication::instance());
  if (!socket->bind(QHostAddress::AnyIPv4, 0)) {
    socket->deleteLater();
    deliver<std::vector<QUrl>>(std::move(done), {});
    return;
  }
  // Two in a row, as a lost datagram is the common failure of multicast.
  const QByteArray message = searchMessage();
  socket->writeDatagram(message, group, port);
  socket->writeDatagram(message, group, port);

  // Shared by the reading handler, which fills it, and the timer's handler, which hands it on.
  auto found = std::make_shared<std::vector<QUrl>>();
  QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket, found]() {
    while (socket->hasPendingDatagrams()) {
      const qint64 size = socket->pendingDatagramSize();
      if (size < 0 || static_cast<std::size_t>(size) > searchReadBytes) {
        // Reading zero bytes takes the oversized datagram off the queue without storing it.
        // Without that the loop would meet the same one again; a failed read leaves the loop for
        // the same reason.
        if (socket->readDatagram(nullptr, 0) < 0) return;
        continue;
      }
      QByteArray datagram(static_cast<qsizetype>(size), '\0');
      QHostAddress from;
      const qint64 read = socket->readDatagram(datagram.data(), size, &from);
      if (read < 0) return;
      datagram.truncate(static_cast<qsizetype>(read));
      // Later answers are still read, only not kept, so the socket's queue
      // drains.
      for (const QUrl& url : locationsIn(datagram, from)) {
        // Two copies of the search bring two answers from one device, so duplicates across
        // datagrams are dropped; locationsIn only removes those within one.
        if (found->size() >= maxSearchLocations) break;
        if (std::find(found->begin(), found->end(), url) == found->end()) found->push_back(url);
      }
    }
  });
  // As a child of the socket, the timer is deleted along with it.
  auto* window = new QTimer(socket);
  window->setSingleShot(true);
  window->setTimerType(Qt::PreciseTimer);
  QObject::connect(window, &QTimer::timeout, socket, [socket, found, done = std::move(done)]() {
    // Signals are cut before closing so that no further datagram is handled. Deletion has to wait
    // for the event loop, because this handler belongs to a timer that the socket owns, and the
    // list is still read on the next line.
    socket->disconnect();
    socket->close();
    socket->deleteLater();
    done(*found);
  });
  window->start(searchWindowMs);
}

// A plain text search, not an XML parser: the name must match in case and the opening tag may
// carry no attributes. The first match wins, surrounding blanks go and entities stay undecoded. An
// empty element gives empty text, which differs from an absent one.
std::optional<std::string> tag(std::string_view name, std::string_view text) {
  std::string open(1, '<');
  open.append(name).push_back('>');
  std::string close("</");
  close.append(name).push_back('>');
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  // Searching from behind the opening tag skips a stray closing tag earlier in the text.
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(trimmed(text.substr(from, end - from)));
}

// Gives the first WAN connection service whose control URL lies on the device the description came
// from.
std::optional<Service> serviceIn(const std::string& description, const QUrl& at) {
  QUrl base = at;
  if (const auto urlBase = tag("URLBase", description)) {
    const QUrl parsed(QString::fromStdString(*urlBase), QUrl::StrictMode);
    if (parsed.isValid() && !parsed.isEmpty()) {
      // An empty or unparsable base is ignored in favour of the description's own URL, but a valid
      // one that points elsewhere rejects the whole description.
      if (!sameOrigin(parsed, at)) return std::nullopt;
      base = parsed;
    }
  }
  constexpr std::string_view marker = "<service>";
  const std::string_view text(description);
  std::size_t start = text.find(marker);
  while (start != std::string_view::npos) {
    start += marker.size();
    const std::size_t end = text.find(marker, start);
    // Each piece ends where the next service begins, so a type can never be paired with the
    // control URL of a later service.
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    // Moving on before the checks lets each continue below go to the next service; after the last
    // one this is npos and the loop ends.
    start = end;

    const auto type = tag("serviceType", piece);
    if (!type) continue;
    if (type->find("WANIPConnection") == std::string::npos && type->find("WANPPPConnection") == std::string::npos) {
      continue;
    }
    if (!plausibleServiceType(*type)) continue;
    const auto control = tag("controlURL", piece);
    if (!control || control->empty()) continue;
    const QUrl relative(QString::fromStdString(*control), QUrl::StrictMode);
    if (!relative.isValid()) continue;
    const QUrl resolved = base.resolved(relative);
    if (!resolved.isValid() || resolved.isRelative() || !sameOrigin(resolved, at)) continue;
    return Service{*type, resolved};
  }
  return std::nullopt;
}

void wanService(const QUrl& at, std::function<void(std::optional<Service>)> done) {
  if (at.scheme() != QLatin1String("http")) {
    deliver<std::optional<Service>>(std::move(done), std::nullopt);
    return;
  }
  // The status is not looked at: some routers serve their description with
  // odd ones, and the body alone says whether it names a service.
  httpExchange(routerRequest(at), std::nullopt, descriptionTimeoutMs, maxDeviceDescriptionBytes,
               [at, done = std::move(done)](std::optional<HttpAnswer> answer) {
                 if (!answer) return done(std::nullopt);
                 done(serviceIn(utf8Text(answer->body), at));
               });
}

// Nothing is escaped here: soap checks the type and the action first, and the arguments must
// already be well-formed XML.
QByteArray envelope(std::string_view serviceType, std::string_view action, std::string_view arguments) {
  std::string body;
  body += R"(<?xml version="1.0"?>)";
  body += R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" )";
  body += R"(s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:)";
  body += action;
  body += R"( xmlns:u=")";
  body += serviceType;
  body += R"(">)";
  body += arguments;
  body += "</u:";
  body += action;
  body += "></s:Body></s:Envelope>";
  return QByteArray::fromStdString(body);
}

void soap(const QUrl& controlURL, const std::string& serviceType, const std::string& action,
          const std::string& arguments, std::function<void(std::optional<std::string>)> done) {
  // Checked before the header and the envelope are built, since both carry these texts.
  if (!plausibleServiceType(serviceType) || !plausibleAction(action)) {
    deliver<std::optional<std::string>>(std::move(done), std::nullopt);
    return;
  }
  QNetworkRequest request = routerRequest(controlURL);
  request.setRawHeader("Content-Type", R"(text/xml; charset="utf-8")");
  // The header value includes its quotes and joins type and action with "#"; both must match the
  // namespace and element in the envelope.
  request.setRawHeader("SOAPAction", QByteArray::fromStdString("\"" + serviceType + "#" + action + "\""));
  httpExchange(request, envelope(serviceType, action, arguments), soapTimeoutMs, maxSoapAnswerBytes,
               [done = std::move(done)](std::optional<HttpAnswer> answer) {
                 // A SOAP fault comes with status 500 and counts as no answer.
                 if (!answer || answer->status != 200) return done(std::nullopt);
                 // A 200 answer with an empty body is still a present text, which is enough for
                 // adding and deleting.
                 done(utf8Text(answer->body));
               });
}

// The same port is used outside and inside, which is why withAddress can report the requested port
// as the external one.
std::string addPortMappingArguments(std::uint16_t port, const QString& internalClient, std::uint32_t lease) {
  const std::string p = std::to_string(port);
  return "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + p + "</NewExternalPort><NewProtocol>TCP</NewProtocol>" +
         "<NewInternalPort>" + p + "</NewInternalPort><NewInternalClient>" + internalClient.toStdString() +
         "</NewInternalClient><NewEnabled>1</NewEnabled>" +
         "<NewPortMappingDescription>Tolvex Host</NewPortMappingDescription><NewLeaseDuration>" +
         std::to_string(lease) + "</NewLeaseDuration>";
}

// Remote host, external port and protocol together identify a mapping to the router, so these
// three must stay the same as in addPortMappingArguments.
std::string deletePortMappingArguments(std::uint16_t port) {
  return "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + std::to_string(port) +
         "</NewExternalPort><NewProtocol>TCP</NewProtocol>";
}

void map(std::uint16_t port, std::uint32_t lifetime, const Router& router, MappingCallback done) {
  // A lease of 0 would be a forwarding without end; only a router that
  // refuses a limited one gets asked for that.
  const auto client = lifetime == 0 ? std::nullopt : forwardTarget(router);
  // Reached both for a lifetime of 0 and when no address to forward to is known; in either case no
  // search is sent.
  if (!client) {
    deliver<std::optional<Mapping>>(std::move(done), std::nullopt);
    return;
  }
  auto run = std::make_shared<MapRun>();
  run->port = port;
  run->lifetime = lifetime;
  run->client = *client;
  run->done = std::move(done);
  ssdpSearch(router.ssdpGroup, router.ssdpPort, [run](std::vector<QUrl> locations) {
    run->locations = std::move(locations);
    tryNextLocation(run);
  });
}

void renew(const Mapping& mapping, std::uint16_t port, std::uint32_t lifetime, const Router& router,
           MappingCallback done) {
  // A mapping without expiry is asked for without expiry again; a limited
  // one never turns into one without expiry here.
  const std::uint32_t lease = mapping.lifetime == 0 ? 0 : lifetime;
  // A mapping without expiry may be renewed whatever lifetime is given: held 0 and asked 3600
  // sends lease 0. A limited one asked for 0 is refused, as that would remove its end.
  const bool usable = mapping.method == Mapping::Method::upnp && mapping.controlURL && mapping.serviceType &&
                      (mapping.lifetime == 0 || lifetime != 0);
  // Worked out anew at each renewal, so the request names this computer's present address even if
  // it changed since the mapping was made.
  const auto client = usable ? forwardTarget(router) : std::nullopt;
  if (!client) {
    deliver<std::optional<Mapping>>(std::move(done), std::nullopt);
    return;
  }
  const Service service{*mapping.serviceType, *mapping.controlURL};
  const std::optional<std::string> heldAddress = mapping.externalAddress;
  // With the retry off, a refused lease ends the renewal instead of falling back to a forwarding
  // without end.
  addWithLease(service, port, *client, lease, false,
               [service, port, heldAddress, done = std::move(done)](std::optional<std::uint32_t> granted) {
                 if (!granted) return done(std::nullopt);
                 withAddress(service, port, *granted, heldAddress, done);
               });
}

// Completion means the attempt is over, not that the router agreed: a refusal, a timeout and a
// success all lead to the same call of done, and an empty done is allowed.
void unmap(const Mapping& mapping, std::function<void()> done) {
  auto finish = [done = std::move(done)]() {
    if (done) done();
  };
  if (!mapping.controlURL || !mapping.serviceType) {
    deliver<bool>([finish](bool) { finish(); }, true);
    return;
  }
  soap(*mapping.controlURL, *mapping.serviceType, std::string(deletePortMapping),
       deletePortMappingArguments(mapping.externalPort), [finish](std::optional<std::string>) { finish(); });
}

}  // namespace tolvex::hosting::NetworkSetup::UPnP
