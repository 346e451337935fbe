/*
 * Chooses the relay address: a process-wide override if there is one, otherwise the fixed deployed
 * address.
 */
#include "net/transport/relay_config.h"

#include <QByteArray>
#include <QtGlobal>
#include <utility>

namespace tolvex::net::RelayConfig {

namespace {

// The static is filled on the first call, so later changes to the variable go unnoticed;
// setHostOverride assigns through the returned reference.
std::optional<QUrl>& overrideSlot() {
  static std::optional<QUrl> slot = urlFromText(QString::fromUtf8(qgetenv("TOLVEX_RELAY_URL")));
  return slot;
}

}  // namespace

QUrl deployedURL() { return QUrl(QStringLiteral("wss://relay.tolvexhost.net")); }

std::optional<QUrl> hostOverride() { return overrideSlot(); }

void setHostOverride(std::optional<QUrl> url) { overrideSlot() = std::move(url); }

QUrl defaultURL() { return hostOverride().value_or(deployedURL()); }

std::optional<QUrl> urlFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QUrl url(trimmed, QUrl::StrictMode);
  // A relative text such as relay/path can parse as valid, hence the scheme and host tests.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace tolvex::net::RelayConfig
