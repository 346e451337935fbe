#include "ui/host_console.h"

#include <cstdint>
#include <memory>

#include "hosting/host_model.h"
#include "hosting/world_host.h"
#include "hosting/world_library.h"

namespace tolvex::ui {

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      shown += ' ';
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      shown += ' ';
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
  auto printNew = [&host, &out, lastPrinted] {
    for (const auto& line : host.log()) {
      if (line.id <= *lastPrinted) continue;
      out << printable(line.text) << '\n';
      *lastPrinted = line.id;
    }
    out.flush();
  };
  printNew();
  host.observe([printNew](std::string_view property) {
    if (property == "log") printNew();
  });
}

void printProblems(hosting::HostModel& model, std::ostream& err) {
  auto print = [&model, &err] {
    if (const auto& problem = model.problem()) err << printable(*problem) << '\n' << std::flush;
  };
  print();
  model.observe([print](std::string_view property) {
    if (property == "problem") print();
  });
}

std::optional<std::string> hostingFailure(hosting::HostModel& model, const std::optional<std::string>& hostName) {
  if (!hostName) return std::nullopt;
  bool known = false;
  for (const auto& entry : model.library().entries()) known = known || entry.name == *hostName;
  if (!known) {
    return "Tolvex Host can't host " + printable(*hostName) + ": no world of that name is in " +
           hosting::WorldLibrary::folder().string() + ".";
  }
  if (model.host().isHosting()) return std::nullopt;
  if (const auto& problem = model.problem()) return printable(*problem);
  return "Tolvex Host couldn't start hosting " + printable(*hostName) + ".";
}

}  // namespace tolvex::ui
