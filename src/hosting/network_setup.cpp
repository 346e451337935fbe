#include "hosting/network_setup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cstring>
#include <memory>

#include "hosting/http_exchange.h"
#include "net/transport/relay_config.h"

namespace tolvex::hosting::NetworkSetup {

namespace {

// Reads a small system file whole; absent when it is missing, unreadable or
// larger than `cap` (files under /proc report no size, so the cap is checked
// on what was read).
std::optional<QByteArray> readSmallFile(const QString& path, std::size_t cap) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.read(static_cast<qint64>(cap) + 1);
  if (bytes.size() > static_cast<qsizetype>(cap)) return std::nullopt;
  return bytes;
}

// ---- HTTP ----

// GETs `url` and gives the body, or absent on a failed connection, a time-out
// or an answer past maxRelayAnswerBytes. The status is not looked at: the
// callers judge the body.
void fetch(const QUrl& url, int timeoutMs, std::function<void(std::optional<QByteArray>)> done) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
  httpExchange(request, std::nullopt, timeoutMs, maxRelayAnswerBytes,
               [done = std::move(done)](std::optional<HttpAnswer> answer) {
                 done(answer ? std::optional(answer->body) : std::nullopt);
               });
}

// ---- Programs ----

// Runs `program` with `arguments` and gives its standard output and error
// together, decoded as UTF-8; empty when it cannot start, outlives
// `timeoutMs` or prints more than maxCommandOutputBytes. The exit status is
// not looked at.
void run(const QString& program, const QStringList& arguments, int timeoutMs, std::function<void(QString)> done) {
  // Owned by the application until it ends, so that a program ending before
  // the command does still releases it; the command is stopped first, as a
  // QProcess destroyed while running complains on standard error.
  auto* process = new QProcess(QCoreApplication::instance());
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QObject::connect(app, &QObject::destroyed, process, [process] {
      process->kill();
      process->waitForFinished(commandTimeoutMs);
    });
  }
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  auto* timer = new QTimer(process);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);

  struct State {
    QByteArray output;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  auto finish = [process, state, done = std::move(done)](QString result) {
    if (state->finished) return;
    state->finished = true;
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
      process->deleteLater();
    } else {
      // Deleting a running QProcess waits for it; let the event loop reap it.
      QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
      process->kill();
    }
    deliver(done, std::move(result));
  };

  QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, state, finish]() {
    if (state->finished) return;
    state->output += process->read(static_cast<qint64>(maxCommandOutputBytes) - state->output.size() + 1);
    if (state->output.size() > static_cast<qsizetype>(maxCommandOutputBytes)) finish(QString());
  });
  QObject::connect(process, &QProcess::finished, process, [process, state, finish]() {
    if (state->finished) return;
    state->output += process->read(static_cast<qint64>(maxCommandOutputBytes) - state->output.size() + 1);
    if (state->output.size() > static_cast<qsizetype>(maxCommandOutputBytes)) return finish(QString());
    finish(QString::fromUtf8(state->output));
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) finish(QString());
  });
  QObject::connect(timer, &QTimer::timeout, process, [finish]() { finish(QString()); });
  timer->start(timeoutMs);
  process->start(program, arguments);
}

// ---- Route table ----

struct Route {
  QString interface;
  quint32 destination = 0;
  quint32 gateway = 0;  // as the kernel stores it: network byte order in memory
  quint32 mask = 0;
  quint32 flags = 0;
  quint32 metric = 0;
};

constexpr quint32 routeUp = 0x1;

std::optional<quint32> hexField(const QByteArray& text) {
  if (text.isEmpty() || text.size() > 8) return std::nullopt;
  bool ok = false;
  const quint32 value = text.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return value;
}

// The usable default routes of the table, lowest metric first. Malformed
// lines are passed over.
std::vector<Route> defaultRoutes(const QString& path) {
  std::vector<Route> routes;
  const auto bytes = readSmallFile(path, maxRouteTableBytes);
  if (!bytes) return routes;
  const QList<QByteArray> lines = bytes->split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line names the columns
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    if (fields.size() < 8) continue;
    const auto destination = hexField(fields[1]);
    const auto gateway = hexField(fields[2]);
    const auto flags = hexField(fields[3]);
    const auto mask = hexField(fields[7]);
    bool metricOk = false;
    const quint32 metric = fields[6].toUInt(&metricOk);
    if (!destination || !gateway || !flags || !mask || !metricOk) continue;
    if (*destination != 0 || *mask != 0 || (*flags & routeUp) == 0) continue;
    const QString name = QString::fromUtf8(fields[0]);
    if (name.isEmpty() || name.size() >= IFNAMSIZ || name == QLatin1String("lo")) continue;
    routes.push_back(Route{name, *destination, *gateway, *mask, *flags, metric});
  }
  std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.metric < b.metric; });
  return routes;
}

bool usable(const InterfaceAddress& entry) {
  return entry.up && !entry.loopback && !entry.address.isEmpty() &&
         !entry.address.startsWith(QLatin1String("169.254."));
}

// ---- Firewall settings ----

// KEY=value settings as ufw writes them; the last line for a key counts, as
// for the shell that reads these files. Quotes around the value are dropped.
std::optional<QString> setting(const QByteArray& text, const QByteArray& key) {
  std::optional<QString> value;
  for (const QByteArray& raw : text.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('#') || !line.startsWith(key + '=')) continue;
    QByteArray v = line.mid(key.size() + 1).trimmed();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.mid(1, v.size() - 2);
    value = QString::fromUtf8(v);
  }
  return value;
}

struct UfwState {
  bool enabled = false;
  bool dropsIncoming = false;
};

// What ufw's own settings say; absent when ufw is not installed or its file
// does not say whether it is enabled. The files are world-readable, unlike
// `ufw status`, which needs root.
std::optional<UfwState> readUfw(const Sources& sources) {
  const auto config = readSmallFile(sources.ufwConfig, maxSystemConfigBytes);
  if (!config) return std::nullopt;
  const auto enabled = setting(*config, "ENABLED");
  if (!enabled) return std::nullopt;
  UfwState state;
  state.enabled = enabled->compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
  if (const auto defaults = readSmallFile(sources.ufwDefaults, maxSystemConfigBytes)) {
    const QString policy = setting(*defaults, "DEFAULT_INPUT_POLICY").value_or(QString()).toUpper();
    state.dropsIncoming = policy == QLatin1String("DROP") || policy == QLatin1String("REJECT");
  }
  return state;
}

}  // namespace

// ---- Relay ----

QUrl builtInRelayRoot() { return QUrl(QStringLiteral("https://relay.tolvexhost.net")); }

QUrl relayHTTP(const QUrl& endpoint) {
  if (endpoint.isEmpty() || !endpoint.isValid() || endpoint.host().isEmpty()) return builtInRelayRoot();
  QUrl root = endpoint;
  root.setScheme(endpoint.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0 ? QStringLiteral("http")
                                                                                          : QStringLiteral("https"));
  root.setPath(QString());
  // Credentials of the relay endpoint are the host's own; a request URL ends
  // up in logs and redirects.
  root.setUserInfo(QString());
  root.setFragment(QString());
  if (!root.isValid()) return builtInRelayRoot();
  return root;
}

QUrl relayHTTP() { return relayHTTP(net::RelayConfig::defaultURL()); }

QUrl probeURL(const QUrl& root, std::uint16_t port) {
  if (root.isEmpty() || !root.isValid()) return QUrl();
  QUrl url = root;
  url.setUserInfo(QString());
  url.setPath(QStringLiteral("/probe"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("port"), QString::number(port));
  url.setQuery(query);
  if (!url.isValid()) return QUrl();
  return url;
}

void relayReachable(std::function<void(bool)> done, const QUrl& root) {
  fetch(root, relayReachableTimeoutMs, [done = std::move(done)](std::optional<QByteArray> body) {
    done(body && QString::fromUtf8(*body).contains(QLatin1String("relay"), Qt::CaseSensitive));
  });
}

void probe(std::uint16_t port, std::function<void(std::optional<Probe>)> done, const QUrl& root) {
  fetch(probeURL(root, port), probeTimeoutMs, [done = std::move(done)](std::optional<QByteArray> body) {
    if (!body) return done(std::nullopt);
    std::optional<Probe> answer;
    try {
      answer = json::decodeText<Probe>(std::string_view(body->constData(), static_cast<std::size_t>(body->size())));
    } catch (const std::exception&) {
      answer.reset();
    }
    done(answer);
  });
}

// ---- Addresses ----

std::optional<QString> defaultRouteInterface(const QString& routeTable) {
  const auto routes = defaultRoutes(routeTable);
  if (routes.empty()) return std::nullopt;
  return routes.front().interface;
}

std::optional<QString> chooseLocalAddress(const std::vector<InterfaceAddress>& addresses,
                                          const std::optional<QString>& preferred) {
  std::optional<QString> first;
  for (const InterfaceAddress& entry : addresses) {
    if (!usable(entry)) continue;
    if (preferred && entry.interface == *preferred) return entry.address;
    if (!first) first = entry.address;
  }
  return first;
}

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET || item->ifa_name == nullptr) continue;
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(item->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    result.push_back(InterfaceAddress{QString::fromUtf8(item->ifa_name), QString::fromLatin1(host),
                                      (item->ifa_flags & IFF_UP) != 0, (item->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return result;
}

std::optional<QString> localAddress(const QString& routeTable) {
  return chooseLocalAddress(interfaceAddresses(), defaultRouteInterface(routeTable));
}

std::optional<QString> gateway(const QString& routeTable) {
  for (const Route& route : defaultRoutes(routeTable)) {
    if (route.gateway == 0) continue;  // a point-to-point default has no gateway
    in_addr address{};
    std::memcpy(&address, &route.gateway, sizeof address);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) continue;
    return QString::fromLatin1(text);
  }
  return std::nullopt;
}

// ---- Firewall ----

void firewallOn(std::function<void(std::optional<bool>)> done, const Sources& sources) {
  if (const auto ufw = readUfw(sources)) {
    deliver<std::optional<bool>>(std::move(done), ufw->enabled);
    return;
  }
  run(sources.firewallCmd, {QStringLiteral("--state")}, sources.commandTimeoutMs,
      [done = std::move(done)](QString output) {
        const QString text = output.trimmed();
        if (text.contains(QLatin1String("not running"), Qt::CaseInsensitive)) return done(false);
        if (text.compare(QLatin1String("running"), Qt::CaseInsensitive) == 0) return done(true);
        done(std::nullopt);
      });
}

void firewallBlocksAll(std::function<void(bool)> done, const Sources& sources) {
  if (const auto ufw = readUfw(sources)) {
    deliver(std::move(done), ufw->enabled && ufw->dropsIncoming);
    return;
  }
  run(sources.firewallCmd, {QStringLiteral("--query-panic")}, sources.commandTimeoutMs,
      [done = std::move(done)](QString output) {
        done(output.trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0);
      });
}

}  // namespace tolvex::hosting::NetworkSetup
