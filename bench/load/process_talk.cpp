/*
 * Carries a run's figures between processes as lines of text, each starting with a word that names
 * its kind. reportLines() turns a RunFigures into lines and readReportLine() puts one line back
 * into another RunFigures, so the two must agree on words, field order and placeholders.
 * writeLine() and LineReader move the lines over a file descriptor, whatever pieces the reads
 * return. The reading side checks names, indexes and list sizes before it stores anything under
 * them, so a garbled line cannot make the figures grow without bound.
 */
#include "process_talk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace tolvex::bench::load {

namespace {

constexpr std::string_view deviceWord = "device";
constexpr std::string_view attackWord = "attack-counts";
constexpr std::string_view bombWord = "bomb-bytes";
constexpr std::string_view tallyWord = "tally";
constexpr std::string_view samplesWord = "samples";
constexpr std::string_view refusalWord = "refusal";
constexpr std::string_view householdWord = "household";
constexpr std::string_view probeWord = "probe-new";
constexpr std::string_view offerProbeWord = "probe-offer-each";
constexpr std::string_view relayWord = "relay-links";
constexpr std::string_view offerFrameWord = "offer-frame";
constexpr std::string_view offerSizeWord = "offer-size";
constexpr std::string_view loopRoundWord = "loop-round";
// Longer sentences are cut: a refusal is one short sentence.
constexpr std::size_t maxSentenceBytes = 400;
// These lists grow by one entry for each line read, so they need a cap of their own.
constexpr std::size_t maxProbeJoins = 100000;
constexpr std::size_t maxLoopRounds = 100000;
// More than the tool ever plays: a line naming a device past it is no report.
constexpr std::size_t maxReportedDevices = 1000;
// A device still playing; `lost` is never empty on the wire.
constexpr std::string_view playing = "-";

// Tally names become map keys on the reading side; accepting just the names the tool uses keeps
// those maps small. A new tally has to be added here, or its lines are turned down.
bool knownTally(const std::string& name) {
  if (name == probeKnownTally || name == probeNewTally || name == probeRelayTally || name == probeOfferTally ||
      name == refusedLoopHouseholdTally) {
    return true;
  }
  for (const auto scenario : scenarioNames) {
    if (scenario == name) return true;
  }
  return false;
}

// A sentence as one line's tail: no line breaks, bounded.
std::string oneLine(std::string text) {
  if (text.size() > maxSentenceBytes) text.resize(maxSentenceBytes);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text.empty() ? "-" : text;
}

// Takes everything left on the line, spaces included, so it suits only the last field. A lone "-"
// turns back into the empty sentence that oneLine() replaced.
std::string restOf(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest == "-" ? std::string() : oneLine(rest);
}

}  // namespace

// Reading must not block, since read() goes on until the descriptor has nothing more to give. The
// flag belongs to the open file description, so duplicates of this descriptor become non-blocking
// too.
LineReader::LineReader(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

// Appends the complete lines that have arrived and returns false once the other end has closed or
// a read has failed. Lines can still be added by the call that returns false, so handle them
// before stopping.
bool LineReader::read(std::vector<std::string>& lines) {
  char buffer[4096];
  while (!ended_) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ended_ = true;
  }
  // Text after the last line break waits for the next call: from "a\nb\nc" the lines a and b are
  // handed over and c is kept.
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(pending_.substr(start, end - start));
  }
  pending_.erase(0, start);
  return !ended_;
}

// A write may take only part of the line, so it goes on from where the last one stopped. On false,
// the start of the line may already have been sent.
bool writeLine(int fd, std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t wrote = ::write(fd, whole.data() + done, whole.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Fields are separated by spaces and read back with >>, so names and `lost` must each be a single
// word; only a sentence may hold spaces, and it stands last.
std::vector<std::string> reportLines(const RunFigures& figures) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < figures.devices.size(); ++i) {
    const DeviceFigures& device = figures.devices[i];
    std::ostringstream line;
    // Seventeen significant digits bring a double back exactly.
    line.precision(17);
    line << deviceWord << ' ' << i << ' ' << device.updatesPerSecond << ' ' << device.longestGapSeconds << ' '
         << (device.lost.empty() ? playing : std::string_view(device.lost));
    lines.push_back(line.str());
  }
  for (std::size_t k = 0; k < attackCount; ++k) {
    const AttackCounts& counts = figures.attacks[k];
    std::ostringstream line;
    line << attackWord << ' ' << attackNames[k] << ' ' << counts.attempts << ' ' << counts.failed << ' '
         << counts.closedByHost;
    lines.push_back(line.str());
  }
  lines.push_back(std::string(bombWord) + ' ' + std::to_string(figures.bombBytes));
  lines.push_back(std::string(relayWord) + ' ' + std::to_string(figures.relayRelinks) + ' ' +
                  (figures.relayHostLinked ? "1" : "0"));
  lines.push_back(std::string(offerFrameWord) + ' ' + std::to_string(figures.offerFrameBytes));
  for (const auto& [name, sizes] : figures.offerSizes) {
    lines.push_back(std::string(offerSizeWord) + ' ' + name + ' ' + std::to_string(sizes.first) + ' ' +
                    std::to_string(sizes.second));
  }
  for (const auto& [name, tally] : figures.tallies) {
    std::ostringstream line;
    line << tallyWord << ' ' << name << ' ' << tally.attempts << ' ' << tally.welcomed << ' ' << tally.refused << ' '
         << tally.failed << ' ' << tally.closedByHost << ' ' << tally.unanswered << ' ' << tally.maxHeld << ' '
         << tally.sent << ' ' << tally.ungreeted;
    lines.push_back(line.str());
    // Samples go on a line of their own because their number varies; six digits keep it short.
    std::ostringstream samples;
    samples.precision(6);
    samples << samplesWord << ' ' << name;
    for (const double value : tally.seconds) samples << ' ' << value;
    lines.push_back(samples.str());
    for (const auto& [sentence, count] : tally.refusals) {
      lines.push_back(std::string(refusalWord) + ' ' + name + ' ' + std::to_string(count) + ' ' + oneLine(sentence));
    }
  }
  for (std::size_t i = 0; i < figures.household.size(); ++i) {
    const HouseholdFigures& member = figures.household[i];
    std::ostringstream line;
    line.precision(17);
    line << householdWord << ' ' << i << ' ' << member.play.updatesPerSecond << ' ' << member.play.longestGapSeconds
         << ' ' << (member.play.lost.empty() ? playing : std::string_view(member.play.lost)) << ' '
         << member.welcomedAfter << ' ' << member.refusals;
    lines.push_back(line.str());
  }
  // Both probe lists hold the same fields and differ only in the leading word, which the reader
  // uses to pick the list again.
  for (const auto* probes : {&figures.newHeroProbes, &figures.offerProbes}) {
    for (const ProbeJoin& join : *probes) {
      std::ostringstream line;
      line.precision(6);
      line << (probes == &figures.newHeroProbes ? probeWord : offerProbeWord) << ' ' << join.at << ' ' << join.seconds
           << ' ' << (join.welcomed ? 1 : 0) << ' ' << oneLine(join.sentence);
      lines.push_back(line.str());
    }
  }
  for (const LoopRound& round : figures.loopRounds) {
    std::ostringstream line;
    line.precision(6);
    line << loopRoundWord << ' ' << round.at << ' ' << (round.oldRefused ? 1 : 0) << ' ' << round.welcomedAfter << ' '
         << round.tries << ' ' << round.ungreeted << ' ' << round.refused << ' ' << round.unanswered << ' '
         << round.failed;
    lines.push_back(line.str());
  }
  return lines;
}

// Returns false for an unknown word, a missing or malformed field, or a value past its limit.
// Lines with an index or a name replace what was stored under it, while probe and loop-round lines
// are appended, so reading one of those twice counts it twice.
bool readReportLine(const std::string& line, RunFigures& figures) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word == deviceWord) {
    std::size_t index = 0;
    DeviceFigures device;
    if (!(in >> index >> device.updatesPerSecond >> device.longestGapSeconds >> device.lost)) return false;
    // Checked before the resize below, which would otherwise allocate whatever the line asks for.
    // A negative index wraps to a huge number and is turned down here too.
    if (index >= maxReportedDevices) return false;
    if (device.lost == playing) device.lost.clear();
    // Lines may come in any order: index 3 arriving first makes four entries, the earlier three
    // with default values until their own lines come.
    if (figures.devices.size() <= index) figures.devices.resize(index + 1);
    figures.devices[index] = std::move(device);
    return true;
  }
  if (word == attackWord) {
    std::string name;
    AttackCounts counts;
    if (!(in >> name >> counts.attempts >> counts.failed >> counts.closedByHost)) return false;
    // Attacks travel by name and not by position, so the order of the lines does not matter.
    for (std::size_t k = 0; k < attackCount; ++k) {
      if (attackNames[k] != name) continue;
      figures.attacks[k] = counts;
      return true;
    }
    return false;
  }
  if (word == bombWord) return static_cast<bool>(in >> figures.bombBytes);
  if (word == relayWord) {
    int linked = 0;
    if (!(in >> figures.relayRelinks >> linked)) return false;
    figures.relayHostLinked = linked != 0;
    return true;
  }
  if (word == offerFrameWord) return static_cast<bool>(in >> figures.offerFrameBytes);
  if (word == offerSizeWord) {
    std::string name;
    std::pair<std::int64_t, std::int64_t> sizes;
    if (!(in >> name >> sizes.first >> sizes.second) || !knownTally(name)) return false;
    figures.offerSizes[name] = sizes;
    return true;
  }
  if (word == tallyWord || word == samplesWord || word == refusalWord) {
    std::string name;
    if (!(in >> name) || !knownTally(name)) return false;
    // The tally, samples and refusal lines of one name all fill the same entry, and whichever
    // comes first creates it.
    Tally& tally = figures.tallies[name];
    if (word == tallyWord) {
      return static_cast<bool>(in >> tally.attempts >> tally.welcomed >> tally.refused >> tally.failed >>
                               tally.closedByHost >> tally.unanswered >> tally.maxHeld >> tally.sent >>
                               tally.ungreeted);
    }
    if (word == samplesWord) {
      tally.seconds.clear();
      // Stops at the cap or at the first thing that is not a number; a line without samples is
      // valid and leaves the list empty.
      for (double value = 0; tally.seconds.size() < Tally::maxSamples && in >> value;) tally.seconds.push_back(value);
      return true;
    }
    std::int64_t count = 0;
    // Once the map is full, each further refusal line is turned down, even for a sentence it
    // already holds.
    if (!(in >> count) || tally.refusals.size() >= Tally::maxSentences) return false;
    tally.refusals[restOf(in)] = count;
    return true;
  }
  if (word == householdWord) {
    std::size_t index = 0;
    HouseholdFigures member;
    if (!(in >> index >> member.play.updatesPerSecond >> member.play.longestGapSeconds >> member.play.lost >>
          member.welcomedAfter >> member.refusals)) {
      return false;
    }
    if (index >= maxReportedDevices) return false;
    if (member.play.lost == playing) member.play.lost.clear();
    if (figures.household.size() <= index) figures.household.resize(index + 1);
    figures.household[index] = std::move(member);
    return true;
  }
  if (word == probeWord || word == offerProbeWord) {
    auto& probes = word == probeWord ? figures.newHeroProbes : figures.offerProbes;
    ProbeJoin join;
    int welcomed = 0;
    // The fields are read before the size is checked, but nothing is stored until both have
    // passed.
    if (!(in >> join.at >> join.seconds >> welcomed) || probes.size() >= maxProbeJoins) return false;
    join.welcomed = welcomed != 0;
    join.sentence = restOf(in);
    probes.push_back(std::move(join));
    return true;
  }
  if (word == loopRoundWord) {
    LoopRound round;
    int oldRefused = 0;
    // The flag travels as 0 or 1 and is read as an int, so any other nonzero number also counts as
    // true.
    if (!(in >> round.at >> oldRefused >> round.welcomedAfter >> round.tries >> round.ungreeted >> round.refused >>
          round.unanswered >> round.failed) ||
        figures.loopRounds.size() >= maxLoopRounds) {
      return false;
    }
    round.oldRefused = oldRefused != 0;
    figures.loopRounds.push_back(round);
    return true;
  }
  return false;
}

}  // namespace tolvex::bench::load
