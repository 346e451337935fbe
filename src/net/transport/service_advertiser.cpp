#include "net/transport/service_advertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>

#include "net/transport/limits.h"

// Avahi leaves its watch and timeout types to whoever supplies the poll
// functions. Ours sit on Qt's notifiers and timers, so that Avahi runs on the
// event loop of the thread that owns the advertiser and nothing is locked.
//
// Avahi may free a watch or timeout from inside that same one's callback, while
// Qt is still emitting the notifier's or timer's signal; such a one is only
// marked, and deleted once its callback has returned.
struct AvahiWatch {
  int fd = -1;
  AvahiWatchEvent happened{};
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  QObject* context = nullptr;
  QSocketNotifier* read = nullptr;
  QSocketNotifier* write = nullptr;
  bool dispatching = false;
  bool freed = false;
};

struct AvahiTimeout {
  QTimer* timer = nullptr;
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
  bool dispatching = false;
  bool freed = false;
};

namespace tolvex::net {
namespace {

// With no system bus at all Avahi's client cannot even wait for its daemon, so
// the advertiser asks again on its own. A connection attempt to a local socket
// costs next to nothing, and a second is as long as anyone waits for a host to
// show up once the daemon is back.
constexpr std::chrono::milliseconds busRetryInterval{1000};

bool wants(AvahiWatchEvent events, AvahiWatchEvent one) {
  return (static_cast<int>(events) & static_cast<int>(one)) != 0;
}

void dispatchWatch(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->happened = event;
  watch->dispatching = true;
  watch->callback(watch, watch->fd, event, watch->userdata);
  if (watch->freed) {
    // Still inside the notifier's signal: let Qt finish with it first.
    if (watch->read) watch->read->deleteLater();
    if (watch->write) watch->write->deleteLater();
    delete watch;
    return;
  }
  watch->dispatching = false;
  watch->happened = AvahiWatchEvent{};
}

QSocketNotifier* makeNotifier(AvahiWatch* watch, QSocketNotifier::Type type, AvahiWatchEvent event) {
  auto* notifier = new QSocketNotifier(watch->fd, type, watch->context);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [watch, event](QSocketDescriptor, QSocketNotifier::Type) { dispatchWatch(watch, event); });
  return notifier;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
  const bool in = wants(events, AVAHI_WATCH_IN);
  const bool out = wants(events, AVAHI_WATCH_OUT);
  if (in && !watch->read) watch->read = makeNotifier(watch, QSocketNotifier::Read, AVAHI_WATCH_IN);
  if (out && !watch->write) watch->write = makeNotifier(watch, QSocketNotifier::Write, AVAHI_WATCH_OUT);
  if (watch->read) watch->read->setEnabled(in);
  if (watch->write) watch->write->setEnabled(out);
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
  auto* watch = new AvahiWatch;
  watch->fd = fd;
  watch->callback = callback;
  watch->userdata = userdata;
  watch->context = static_cast<QObject*>(api->userdata);
  watchUpdate(watch, events);
  return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->happened; }

void watchFree(AvahiWatch* watch) {
  for (QSocketNotifier* notifier : {watch->read, watch->write}) {
    if (!notifier) continue;
    notifier->setEnabled(false);
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
  }
  if (watch->dispatching) {
    watch->freed = true;
    return;
  }
  delete watch->read;
  delete watch->write;
  delete watch;
}

void dispatchTimeout(AvahiTimeout* timeout) {
  timeout->dispatching = true;
  timeout->callback(timeout, timeout->userdata);
  if (timeout->freed) {
    timeout->timer->deleteLater();
    delete timeout;
    return;
  }
  timeout->dispatching = false;
}

// Avahi names absolute wall-clock times; a time already past fires at once.
void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) {
  timeout->timer->stop();
  if (!when) return;
  const AvahiUsec late = avahi_age(when);
  const AvahiUsec waitUsec = late >= 0 ? 0 : -late;
  timeout->timer->start(static_cast<int>(std::min<AvahiUsec>((waitUsec + 999) / 1000, 24LL * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto* timeout = new AvahiTimeout;
  timeout->callback = callback;
  timeout->userdata = userdata;
  timeout->timer = new QTimer(static_cast<QObject*>(api->userdata));
  timeout->timer->setSingleShot(true);
  timeout->timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer, [timeout] { dispatchTimeout(timeout); });
  timeoutUpdate(timeout, when);
  return timeout;
}

void timeoutFree(AvahiTimeout* timeout) {
  timeout->timer->stop();
  QObject::disconnect(timeout->timer, nullptr, nullptr, nullptr);
  if (timeout->dispatching) {
    timeout->freed = true;
    return;
  }
  delete timeout->timer;
  delete timeout;
}

// Cuts to a DNS label's length without splitting a UTF-8 sequence.
std::string fitServiceName(std::string name) {
  if (name.size() <= maxServiceNameBytes) return name;
  std::size_t end = maxServiceNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

}  // namespace

struct ServiceAdvertiser::Impl {
  std::string name;
  std::string type;
  std::uint16_t port = 0;
  Log log;

  // Parent of every notifier and timer made for Avahi: declared before the
  // retry timer and Avahi's client, so that it outlives them and takes with it
  // any notifier left for deleteLater().
  QObject context;
  AvahiPoll poll{};
  QTimer retry;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  bool toldMissing = false;
  bool gaveUp = false;
  int renames = 0;

  Impl(std::string name, std::string type, std::uint16_t port, Log log)
      : name(fitServiceName(std::move(name))), type(std::move(type)), port(port), log(std::move(log)) {
    poll.userdata = &context;
    poll.watch_new = watchNew;
    poll.watch_update = watchUpdate;
    poll.watch_get_events = watchGetEvents;
    poll.watch_free = watchFree;
    poll.timeout_new = timeoutNew;
    poll.timeout_update = timeoutUpdate;
    poll.timeout_free = timeoutFree;
    retry.setSingleShot(true);
    QObject::connect(&retry, &QTimer::timeout, &context, [this] { reconnect(); });
  }

  ~Impl() {
    retry.stop();
    // Frees the entry group with it, and every watch and timeout.
    if (client) avahi_client_free(client);
  }

  // Lines go out from the event loop, never from inside the constructor or a
  // call of Avahi's: the owner has had its turn to hook up its log by then.
  // A line still waiting when the advertiser goes is dropped with it.
  void say(const std::string& line) {
    QMetaObject::invokeMethod(
        &context,
        [this, line] {
          if (log) {
            log(line);
          } else {
            qInfo().noquote() << QString::fromStdString(line);
          }
        },
        Qt::QueuedConnection);
  }

  void reportMissing() {
    if (toldMissing) return;
    toldMissing = true;
    say("The Avahi daemon isn't running, so '" + name +
        "' is not announced on the local network until it starts; players can still join by address.");
  }

  void reportFailure(int error) {
    say("Announcing '" + name + "' on the local network failed: " + avahi_strerror(error) + ".");
  }

  // In its no-fail mode Avahi's client waits for the daemon by itself, but
  // only while the system bus is there: without one it cannot be made at all.
  void connectClient() {
    int error = 0;
    client = avahi_client_new(&poll, AVAHI_CLIENT_NO_FAIL, &Impl::onClientState, this, &error);
    if (!client) {
      reportMissing();
      retry.start(busRetryInterval);
    }
  }

  void reconnect() {
    if (client) avahi_client_free(client);
    client = nullptr;
    group = nullptr;
    connectClient();
  }

  static void onClientState(AvahiClient* c, AvahiClientState state, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->toldMissing = false;
        self->publish(c);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is renaming the host: our records go until it is done,
        // and are entered again when it runs.
        if (self->group) avahi_entry_group_reset(self->group);
        break;
      case AVAHI_CLIENT_CONNECTING:
        // The daemon went away (or has not come yet); whatever it held for
        // us went with it.
        if (self->group) avahi_entry_group_free(self->group);
        self->group = nullptr;
        self->reportMissing();
        break;
      case AVAHI_CLIENT_FAILURE:
        // The bus itself is gone. A client that fails while being made is
        // freed by Avahi, and connectClient() retries; a running one is
        // freed and made anew once this callback has returned.
        self->group = nullptr;
        if (c == self->client) self->retry.start(0);
        break;
    }
  }

  void publish(AvahiClient* c) {
    if (gaveUp) return;
    if (!group) {
      group = avahi_entry_group_new(c, &Impl::onGroupState, this);
      if (!group) {
        reportFailure(avahi_client_errno(c));
        return;
      }
    }
    if (!avahi_entry_group_is_empty(group)) return;
    for (;;) {
      const int added =
          avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{},
                                               name.c_str(), type.c_str(), nullptr, nullptr, port, nullptr);
      if (added == AVAHI_ERR_COLLISION) {
        // Another program on this machine already announces the name.
        if (!rename()) return;
        continue;
      }
      if (added < 0) {
        reportFailure(added);
        return;
      }
      break;
    }
    const int committed = avahi_entry_group_commit(group);
    if (committed < 0) reportFailure(committed);
  }

  static void onGroupState(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    switch (state) {
      case AVAHI_ENTRY_GROUP_COLLISION:
        avahi_entry_group_reset(g);
        if (self->rename()) self->publish(avahi_entry_group_get_client(g));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->reportFailure(avahi_client_errno(avahi_entry_group_get_client(g)));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        break;
    }
  }

  // Takes Avahi's next name ("Name #2", "Name #3", ...); false once the
  // renames are used up, when the announcement stops.
  bool rename() {
    if (renames >= maxServiceRenames) {
      gaveUp = true;
      say("'" + name + "' is still taken on the local network after " + std::to_string(maxServiceRenames) +
          " renames, so it is no longer announced there; players can still join by address.");
      return false;
    }
    char* alternative = avahi_alternative_service_name(name.c_str());
    if (!alternative) {
      gaveUp = true;
      reportFailure(AVAHI_ERR_NO_MEMORY);
      return false;
    }
    std::string taken = std::exchange(name, alternative);
    avahi_free(alternative);
    ++renames;
    say("Another service on the local network is already called '" + taken + "', so this one was renamed '" + name +
        "'.");
    return true;
  }
};

ServiceAdvertiser::ServiceAdvertiser(std::string name, std::string type, std::uint16_t port, Log log)
    : impl_(std::make_unique<Impl>(std::move(name), std::move(type), port, std::move(log))) {
  impl_->connectClient();
}

ServiceAdvertiser::~ServiceAdvertiser() = default;

std::string ServiceAdvertiser::currentName() const { return impl_->name; }

}  // namespace tolvex::net
