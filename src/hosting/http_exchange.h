// One HTTP request with a time limit and a cap on the answer's body, for the
// host's small conversations with the relay and the router. The answer
// arrives on the event loop, never from inside the call that started it.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkRequest>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace tolvex::hosting {

// Hands a result to `done` from the event loop, so no caller is re-entered
// from inside the call that started the work.
template <typename T>
void deliver(std::function<void(T)> done, T value) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [done = std::move(done), value = std::move(value)]() { done(value); },
      Qt::QueuedConnection);
}

struct HttpAnswer {
  int status = 0;  // the HTTP status code
  QByteArray body;
};

// Sends the request (a GET, or a POST of `postBody` when one is given) and
// gives the answer, whatever its status; absent on a failed connection, a
// time-out or a body longer than `maxBodyBytes`.
void httpExchange(const QNetworkRequest& request, const std::optional<QByteArray>& postBody, int timeoutMs,
                  std::size_t maxBodyBytes, std::function<void(std::optional<HttpAnswer>)> done);

}  // namespace tolvex::hosting
