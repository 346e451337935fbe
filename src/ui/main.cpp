// tolvex-host: the host program. With a display it shows the window and the
// tray icon; without one (a server, a service) it runs on Qt's offscreen
// platform, so that `tolvex-host --host NAME` serves a world until it is told
// to stop; asked for nothing to do there, it says what it could do and ends.
// Either way the activity log goes to standard output and problems to
// standard error.
//
// TOLVEX_HOST_WINDOW=1 builds the window even on the offscreen platform, so
// that the windowed program can be run where there is no display (tests).
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <csignal>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "content/art.h"
#include "hosting/host_model.h"
#include "hosting/limits.h"
#include "hosting/world_library.h"
#include "net/transport/descriptor_limit.h"
#include "net/transport/epoll_event_dispatcher.h"
#include "ui/content_check.h"
#include "ui/host_console.h"
#include "ui/shutdown_signals.h"
#include "ui/views/host_app.h"

namespace {

// Qt would otherwise abort at start-up on a machine with no display server.
void useOffscreenWithoutDisplay() {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

// Whether Qt draws on a real display here, or the window is asked for.
bool showsWindow() {
  if (qEnvironmentVariable("TOLVEX_HOST_WINDOW") == QLatin1String("1")) return true;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

std::vector<std::string> arguments() {
  std::vector<std::string> all;
  for (const auto& argument : QCoreApplication::arguments()) all.push_back(argument.toStdString());
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvex;
  // Before Qt, which would want a display or take options of its own.
  if (hosting::LaunchOptions::parse(std::vector<std::string>(argv, argv + argc)).help) {
    std::cout << ui::usage(hosting::WorldLibrary::folder()) << std::flush;
    return 0;
  }
  useOffscreenWithoutDisplay();
  // A closed terminal or log pipe must not kill the host before it saves.
  std::signal(SIGPIPE, SIG_IGN);
  if (const auto limited = net::raiseDescriptorLimit()) std::cerr << *limited << '\n';
  // Without a window no windowing system needs Qt's own loop; epoll's wait
  // costs the host per ready device rather than per connected one.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if ((platform == "offscreen" || platform == "minimal") && qgetenv("TOLVEX_HOST_WINDOW") != "1") {
    try {
      QCoreApplication::setEventDispatcher(new net::EpollEventDispatcher);
    } catch (const std::exception& error) {
      // Qt's own loop serves as well, at a higher cost per wait.
      std::cerr << error.what() << " Tolvex Host uses Qt's event loop instead.\n";
    }
  }
  QApplication app(argc, argv);

  hosting::HostModel* model = nullptr;
  bool stopped = false;
  // Quitting, SIGTERM and SIGINT all end the same way: no more waiting for
  // a device, the world saved, the router's forwarding removed (a UPnP one
  // may never expire by itself), then the event loop ends.
  const auto stop = [&model, &stopped] {
    if (stopped || model == nullptr) return;
    stopped = true;
    model->host().stopReceiving();
    model->host().stop();
    model->host().finishRemovals(hosting::quitRemovalWaitMs);
  };
  // Before the model, so that a signal arriving while it starts hosting
  // waits for the event loop instead of ending the process unsaved.
  std::optional<ui::ShutdownSignals> signals;
  try {
    signals.emplace([&stop](int) {
      stop();
      QCoreApplication::quit();
    });
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, stop);

  const auto content = ui::installedContentFolder();
  if (!content) {
    std::cerr << ui::unknownProgramFolderProblem() << '\n';
    return 1;
  }
  if (const auto problem = ui::contentProblem(*content)) {
    std::cerr << *problem << '\n';
    return 1;
  }
  hosting::WorldLibrary::contentFolder = *content;
  ArtThemeDefinition::useContentFolder(*content);

  const auto options = hosting::LaunchOptions::parse(arguments());
  const bool windowed = showsWindow();
  // Without a window only a world to host, or a wait for one sent from a
  // device, gives the run something to do; silence would leave the user
  // guessing.
  if (!windowed && !options.host && (!options.sheet || *options.sheet == "new")) {
    std::cerr << ui::headlessGuide(hosting::WorldLibrary::folder(), hosting::WorldLibrary().entries()) << std::flush;
    return 2;
  }

  model = &hosting::HostModel::shared();
  ui::printActivity(model->host(), std::cout);
  // With a window, a world that can't be hosted is told in its alert and
  // the program stays; without one, nobody would see it, so the run ends.
  std::optional<ui::HostApp> window;
  if (windowed) {
    window.emplace(*model);
    window->show();
  } else if (const auto failure = ui::hostingFailure(*model, options.host)) {
    std::cerr << *failure << '\n';
    return 1;
  }
  ui::printProblems(*model, std::cerr);
  return QApplication::exec();
}
