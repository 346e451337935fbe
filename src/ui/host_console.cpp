/*
 * Turns the state of the host and its worlds into plain text for a terminal. Two of the functions
 * write to a stream: they print what is already there, then subscribe to the host or model and
 * print again when it reports a change, so the stream they were given must live as long as those
 * notifications can come. The others only build strings and leave the printing to the caller.
 * World names, log lines and problems pass through one filter for control characters before they
 * are shown.
 */
#include "ui/host_console.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "hosting/host_model.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"
#include "net/transport/socket_transport.h"

namespace tolvex::ui {

namespace {

// A world file's date as local time to the minute; years kept to 1 to 9999
// so that a stray number cannot overflow the conversion.
std::string shortDate(const json::Date& date) {
  // NaN has to go first, since std::clamp would pass it through and rounding it gives no defined
  // number; such a date shows as the start of 1970.
  const double seconds = std::isnan(date.secondsSince1970) ? 0.0 : date.secondsSince1970;
  const double kept = std::clamp(seconds, -62135596800.0, 253402300799.0);
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(std::llround(kept * 1000)).toLocalTime();
  return when.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

// The order of the tests matters: a world that can't be opened says so even when another program
// hosts it. Only heroes with a player are counted, so a world whose heroes all lack one reads "no
// heroes yet". One such hero gives "ready to host (1 hero, last saved 2024-05-01 18:30)".
std::string stateOf(const hosting::WorldLibrary::Entry& world) {
  if (!world.loadable) return "can't be hosted: this version of Tolvex Host can't open it";
  if (hosting::WorldLibrary::isHostedElsewhere(world.url)) return "being hosted by another program";
  const auto heroes =
      std::count_if(world.heroes.begin(), world.heroes.end(), [](const auto& hero) { return hero.hasPlayer; });
  std::string state = "ready to host (";
  state += heroes == 0 ? "no heroes yet" : std::to_string(heroes) + (heroes == 1 ? " hero" : " heroes");
  state += ", last saved " + shortDate(world.lastSaved) + ")";
  return state;
}

}  // namespace

// Keeps text from steering the terminal or breaking its line: each control character, newline and
// tab included, becomes one space. An escape byte followed by "[2J" is shown as " [2J", harmless
// letters.
std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then bytes of UTF-8 letters would be negative and pass for
    // control characters below.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      shown += ' ';
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      shown += ' ';
      // The two bytes c2 80 to c2 9f encode a single control character, so the second is skipped
      // too; left in, it would be a stray byte of broken UTF-8. Other pairs, such as c2 a9 (©),
      // are copied whole.
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

void printActivity(hosting::WorldHost& host, std::ostream& out) {
  // The log drops its oldest lines, so lines are told apart by id, not by
  // position.
  auto lastPrinted = std::make_shared<std::int64_t>(0);
  // The observer keeps a copy of this lambda, and the shared counter lets both copies agree on
  // what was printed. It relies on ids rising from 1: a line whose id is not above the last one
  // printed is skipped.
  auto printNew = [&host, &out, lastPrinted] {
    for (const auto& line : host.log()) {
      if (line.id <= *lastPrinted) continue;
      out << printable(line.text) << '\n';
      *lastPrinted = line.id;
    }
    // Flushed once per batch, so that lines appear promptly even when the output is a pipe or a
    // file.
    out.flush();
  };
  printNew();
  host.observe([printNew](std::string_view property) {
    if (property == "log") printNew();
  });
}

void printProblems(hosting::HostModel& model, std::ostream& err) {
  auto print = [&model, &err] {
    // A notification that the problem was cleared finds none here and prints nothing.
    if (const auto& problem = model.problem()) err << printable(*problem) << '\n' << std::flush;
  };
  print();
  model.observe([print](std::string_view property) {
    if (property == "problem") print();
  });
}

// Meant to be asked after hosting was attempted. An absent result means either that no world was
// requested or that the host is running. An unknown name is reported before the host's state is
// looked at.
std::optional<std::string> hostingFailure(hosting::HostModel& model, const std::optional<std::string>& hostName) {
  if (!hostName) return std::nullopt;
  bool known = false;
  for (const auto& entry : model.library().entries()) known = known || entry.name == *hostName;
  if (!known) {
    return "Tolvex Host can't host " + printable(*hostName) + ": no world of that name is in " +
           hosting::WorldLibrary::folder().string() + ".";
  }
  if (model.host().isHosting()) return std::nullopt;
  // The model's own explanation is preferred; the general sentence below serves only when it has
  // none.
  if (const auto& problem = model.problem()) return printable(*problem);
  return "Tolvex Host couldn't start hosting " + printable(*hostName) + ".";
}

std::string usage(const std::filesystem::path& worldsFolder) {
  const std::string port = std::to_string(net::SocketTransport::port);
  return "Usage: tolvex-host [--host NAME] [--port P] [--sheet new|WORD] [--tab NAME]\n"
         "\n"
         "Keeps a Tolvex world running for its players. With a display it opens the\n"
         "window; without one it hosts the world named by --host until SIGTERM or\n"
         "Ctrl-C, which save it.\n"
         "\n"
         "  --host NAME   host the world named NAME from the worlds folder at start\n"
         "  --port P      the port players on this network join on (" +
         port +
         " by default;\n"
         "                0 lets the system choose)\n"
         "  --sheet new   open the New World sheet at start; any other word waits\n"
         "                for a world sent from a device\n"
         "  --tab NAME    the tab shown first: overview, settings or connection\n"
         "  --help        print this and end\n"
         "\n"
         "Worlds folder: " +
         worldsFolder.string() +
         "\n"
         "TOLVEX_RELAY_URL names another relay for online play.\n";
}

std::string headlessGuide(const std::filesystem::path& worldsFolder,
                          const std::vector<hosting::WorldLibrary::Entry>& worlds) {
  std::string guide = "Without a display Tolvex Host has no window, so it needs a world to host.\n";
  guide += "Worlds folder: " + worldsFolder.string() + "\n";
  if (worlds.empty()) {
    guide +=
        "  No worlds in it yet: copy a world file there, or make one in the window on a computer with a display.\n";
  }
  // Worlds that can't be hosted are listed too, each with its reason.
  for (const auto& world : worlds) guide += "  " + printable(world.name) + ": " + stateOf(world) + "\n";
  guide += "Host one with: tolvex-host --host NAME (a name with spaces in quotes)\n";
  guide += "  --port P sets the port players on this network join on (" + std::to_string(net::SocketTransport::port) +
           " by default; 0 lets the system choose).\n";
  guide += "To wait for a world sent from a device instead: tolvex-host --sheet receive\n";
  guide += "All options: tolvex-host --help\n";
  return guide;
}

}  // namespace tolvex::ui
