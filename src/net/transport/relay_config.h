// Where the relay is. The host uses defaultURL; the one way to point it at
// another relay (a local one for ./run and the tests) is the environment
// variable TOLVEX_RELAY_URL, read once.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace tolvex::net::RelayConfig {

// The relay the shipped program talks to.
QUrl deployedURL();

// Initially the URL in TOLVEX_RELAY_URL, when that is set to a valid URL.
std::optional<QUrl> hostOverride();
void setHostOverride(std::optional<QUrl> url);

// hostOverride when present, otherwise deployedURL.
QUrl defaultURL();

// A relay endpoint from text: absent for empty text or anything that is not
// an absolute URL with a host.
std::optional<QUrl> urlFromText(const QString& text);

}  // namespace tolvex::net::RelayConfig
