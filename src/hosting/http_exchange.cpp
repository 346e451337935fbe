#include "hosting/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace tolvex::hosting {

void httpExchange(const QNetworkRequest& request, const std::optional<QByteArray>& postBody, int timeoutMs,
                  std::size_t maxBodyBytes, std::function<void(std::optional<HttpAnswer>)> done) {
  const QUrl url = request.url();
  if (url.isEmpty() || !url.isValid()) {
    deliver<std::optional<HttpAnswer>>(std::move(done), std::nullopt);
    return;
  }
  // Owned by the application until the answer comes, so that a program
  // ending before then still releases it.
  auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
  QNetworkReply* reply = postBody ? manager->post(request, *postBody) : manager->get(request);
  auto* timer = new QTimer(manager);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait early

  struct State {
    QByteArray body;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  auto finish = [manager, reply, state, done = std::move(done)](std::optional<HttpAnswer> result) {
    if (state->finished) return;
    state->finished = true;
    reply->disconnect();
    reply->abort();
    manager->deleteLater();
    deliver(done, std::move(result));
  };
  const auto cap = static_cast<qsizetype>(maxBodyBytes);
  // Reads at most one byte past the cap, enough to tell that it was passed.
  const auto take = [reply, state, cap] {
    state->body += reply->read(static_cast<qint64>(cap - state->body.size() + 1));
    return state->body.size() <= cap;
  };

  QObject::connect(reply, &QIODevice::readyRead, manager, [state, finish, take]() {
    if (state->finished) return;
    if (!take()) finish(std::nullopt);
  });
  QObject::connect(reply, &QNetworkReply::finished, manager, [reply, state, finish, take]() {
    if (state->finished) return;
    if (!take()) return finish(std::nullopt);
    // An HTTP error status still carries a body the caller may judge; only
    // a transport failure (no connection, TLS, cut short) has none.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && status.isNull()) return finish(std::nullopt);
    finish(HttpAnswer{status.toInt(), state->body});
  });
  QObject::connect(timer, &QTimer::timeout, manager, [finish]() { finish(std::nullopt); });
  timer->start(timeoutMs);
}

}  // namespace tolvex::hosting
