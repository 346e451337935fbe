#include "hosting/keep_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace tolvex::hosting {

struct KeepAwake::State {
  // Parent of the pending call's watcher: an answer that comes after the
  // host stopped finds no watcher, and its descriptor is closed with the
  // message instead of being held.
  QObject context;
  // logind keeps the inhibitor while any copy of this descriptor is open.
  QDBusUnixFileDescriptor inhibitor;
};

KeepAwake::KeepAwake() : state_(std::make_unique<State>()) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Tolvex Host") << QStringLiteral("Hosting a Tolvex world")
       << QStringLiteral("block");
  // Never a blocking call: a stalled bus must not hold up the start of
  // hosting or the tick.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &state_->context);
  State* state = state_.get();
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &state_->context,
                   [state](QDBusPendingCallWatcher* finished) {
                     const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                     if (!reply.isError() && reply.value().isValid()) state->inhibitor = reply.value();
                     finished->deleteLater();
                   });
}

KeepAwake::~KeepAwake() = default;

bool KeepAwake::holding() const { return state_->inhibitor.isValid(); }

}  // namespace tolvex::hosting
