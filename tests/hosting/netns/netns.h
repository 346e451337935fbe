// A home network of the test's own, for talking to a real router: three
// network namespaces, LAN (where the test process itself goes), GW (the
// router, running Debian's miniupnpd over nftables) and WAN (the internet
// side), joined by veth pairs. The pairs are made inside GW and moved into
// LAN and WAN, so no interface ever appears on the machine's own network,
// and multicast never leaves the three namespaces.
//
//   LAN eth0 192.168.77.2/24 ── lan0 192.168.77.1 [GW] wan0 11.22.33.1/24 ── WAN eth0 11.22.33.2/24
//
// The WAN side uses public addresses because miniupnpd refuses to serve a
// private or reserved external address; WAN has no route beyond its own
// subnet, so nothing sent there can reach the real internet.
//
// The namespaces have no names: the test process makes them with unshare()
// and holds them by descriptor, and commands reach one through nsenter, which
// switches only the network namespace (`ip netns` and `ip -n` also remount
// /sys on every call). A process that dies takes its namespaces with it, so
// none is ever left behind.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tolvex::hosting::testing {

struct CommandResult {
  int exitCode = -1;   // -1 when the program did not start or ran past its time
  std::string output;  // standard output and error together
};

// How long one step of building the lab may take: a command in a namespace,
// the router coming up. `ip` and `nft` answer in milliseconds and miniupnpd
// listens within a second on an idle machine, but on a loaded one with two
// cores (a parallel build, sanitizers) each can take many seconds; the waits
// poll, and a check that gave up early would fail the test for the machine's
// sake.
inline constexpr int labStepTimeoutMs = 120000;

// Runs a program to its end, without a shell.
inline CommandResult runCommand(const QString& program, const QStringList& arguments,
                                int timeoutMs = labStepTimeoutMs) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(timeoutMs)) return {-1, "could not start " + program.toStdString()};
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    return {-1, process.readAll().toStdString()};
  }
  const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return {code, process.readAll().trimmed().toStdString()};
}

class RouterLab {
 public:
  enum class Network { lan, gateway, wan };

  static constexpr const char* hostAddress = "192.168.77.2";
  static constexpr const char* gatewayAddress = "192.168.77.1";
  static constexpr const char* publicAddress = "11.22.33.1";
  static constexpr const char* wanAddress = "11.22.33.2";
  static constexpr const char* miniupnpd = "/usr/sbin/miniupnpd";
  static constexpr const char* nft = "/usr/sbin/nft";
  static constexpr const char* ip = "/usr/sbin/ip";
  static constexpr const char* nsenter = "/usr/bin/nsenter";

  // What the router's configuration varies.
  struct RouterOptions {
    bool natPMP = true;
    // Whether the router lets the LAN map ports at all; a router that
    // refuses answers NAT-PMP with a non-zero result and UPnP with a fault.
    bool allowMapping = true;
  };

  RouterLab() = default;
  RouterLab(const RouterLab&) = delete;
  RouterLab& operator=(const RouterLab&) = delete;
  ~RouterLab() { tearDown(); }

  // Builds the three namespaces and the gateway's nftables. Gives why the
  // lab cannot exist on this machine (the test is then skipped), and sets
  // `error` instead when building it failed for another reason.
  std::optional<std::string> build(std::string& error) {
    for (const char* tool : {ip, nft, miniupnpd, nsenter}) {
      if (::access(tool, X_OK) != 0) {
        return std::string(tool) + " is missing (install iproute2, nftables, miniupnpd-nftables and util-linux)";
      }
    }
    static int made = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("tolvex-router-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    std::filesystem::create_directories(folder_);

    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0) return "the thread's network namespace cannot be opened here";
    for (int& held : namespaces_) {
      // unshare() moves only the calling thread; it goes home at once, and
      // the descriptor keeps the new namespace alive.
      if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("network namespaces are not allowed here (unshare: ") + std::strerror(errno) + ")";
      }
      held = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      if (::setns(home_, CLONE_NEWNET) != 0) {
        error = "could not come back from a new network namespace";
        return std::nullopt;
      }
      if (held < 0) {
        error = "could not hold a new network namespace";
        return std::nullopt;
      }
    }

    const QString lan = path(Network::lan);
    const QString wan = path(Network::wan);
    const std::vector<std::pair<Network, QStringList>> steps = {
        {Network::gateway, {ip, "link", "add", "lan0", "type", "veth", "peer", "name", "eth0", "netns", lan}},
        {Network::gateway, {ip, "link", "add", "wan0", "type", "veth", "peer", "name", "eth0", "netns", wan}},
        {Network::gateway, {ip, "addr", "add", QString(gatewayAddress) + "/24", "dev", "lan0"}},
        {Network::gateway, {ip, "addr", "add", QString(publicAddress) + "/24", "dev", "wan0"}},
        {Network::lan, {ip, "addr", "add", QString(hostAddress) + "/24", "dev", "eth0"}},
        {Network::wan, {ip, "addr", "add", QString(wanAddress) + "/24", "dev", "eth0"}},
        {Network::gateway, {ip, "link", "set", "lo", "up"}},
        {Network::gateway, {ip, "link", "set", "lan0", "up"}},
        {Network::gateway, {ip, "link", "set", "wan0", "up"}},
        {Network::lan, {ip, "link", "set", "lo", "up"}},
        {Network::lan, {ip, "link", "set", "eth0", "up"}},
        {Network::wan, {ip, "link", "set", "lo", "up"}},
        {Network::wan, {ip, "link", "set", "eth0", "up"}},
        {Network::lan, {ip, "route", "add", "default", "via", gatewayAddress}},
        // Written from inside: /proc/sys/net shows the opener's namespace.
        {Network::gateway, {"/usr/sbin/sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}},
    };
    for (const auto& [network, step] : steps) {
      if (!command(network, step, error)) return std::nullopt;
    }

    // The tables and chains miniupnpd fills, made as Debian's nft_init.sh
    // makes them, plus what a home router does besides: let the LAN out,
    // masquerade it, and let answers back in.
    const auto rules = folder_ / "gateway.nft";
    std::ofstream(rules) << R"(table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "lan0" oifname "wan0" accept
    jump miniupnpd
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "wan0" masquerade
    jump postrouting_miniupnpd
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
)";
    const CommandResult tables = runWithin(Network::gateway, {nft, "-f", QString::fromStdString(rules)});
    if (tables.exitCode != 0) return "nftables is not usable here (nft -f: " + tables.output + ")";
    return std::nullopt;
  }

  // Starts miniupnpd in GW, in the foreground, and waits until it listens.
  bool startRouter(const RouterOptions& options, std::string& error) {
    const auto config = folder_ / "miniupnpd.conf";
    {
      std::ofstream out(config);
      out << "ext_ifname=wan0\n"
          << "listening_ip=lan0\n"
          << "http_port=0\n"
          << "enable_natpmp=" << (options.natPMP ? "yes" : "no") << "\n"
          << "enable_upnp=yes\n"
          << "secure_mode=yes\n"
          << "upnp_table_name=filter\n"
          << "upnp_nat_table_name=filter\n"
          << "upnp_forward_chain=miniupnpd\n"
          << "upnp_nat_chain=prerouting_miniupnpd\n"
          << "upnp_nat_postrouting_chain=postrouting_miniupnpd\n";
      if (options.allowMapping) out << "allow 1024-65535 192.168.77.0/24 1024-65535\n";
      out << "deny 0-65535 0.0.0.0/0 0-65535\n";
    }
    router_ = std::make_unique<QProcess>();
    router_->setProcessChannelMode(QProcess::MergedChannels);
    router_->setStandardOutputFile(QString::fromStdString(logFile()));
    // Set up in the child between fork and exec: the router lives in GW and
    // dies with the test process. Its own mount namespace turns /dev/console
    // into /dev/null: with no syslog daemon, miniupnpd's log falls back to
    // the console (a refused mapping alone logs thousands of lines), and on a
    // virtual machine's serial console that stalls a whole CPU. The lines
    // still reach the log file through standard error.
    const int gatewayNamespace = namespaces_[static_cast<int>(Network::gateway)];
    router_->setChildProcessModifier([gatewayNamespace] {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        ::mount("/dev/null", "/dev/console", nullptr, MS_BIND, nullptr);
      }
      if (::setns(gatewayNamespace, CLONE_NEWNET) != 0) ::_exit(126);
    });
    router_->start(miniupnpd, {"-d", "-f", QString::fromStdString(config), "-P",
                               QString::fromStdString(folder_ / "miniupnpd.pid")});
    if (!router_->waitForStarted(labStepTimeoutMs)) {
      error = "miniupnpd did not start";
      return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < labStepTimeoutMs) {
      const std::string log = routerLog();
      const bool http = log.find("HTTP listening on port") != std::string::npos;
      const bool natPMP = log.find("Listening for NAT-PMP") != std::string::npos;
      if (http && (natPMP || !options.natPMP)) return true;
      if (router_->state() == QProcess::NotRunning || router_->waitForFinished(20)) break;
    }
    error = "miniupnpd did not come up: " + routerLog();
    return false;
  }

  // Stops and resumes the router process, as a router that hangs for a while.
  void pauseRouter() {
    if (routerPid() > 0) ::kill(routerPid(), SIGSTOP);
  }
  void resumeRouter() {
    if (routerPid() > 0) ::kill(routerPid(), SIGCONT);
  }

  std::string routerLog() const {
    std::ifstream in(logFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string ruleset() const { return runWithin(Network::gateway, {nft, "list", "ruleset"}).output; }

  // Runs nft in GW, as the user's own firewall rules on the router.
  bool gatewayNft(const QStringList& arguments, std::string& error) const {
    return command(Network::gateway, QStringList{nft} + arguments, error);
  }

  // Whether GW's nftables send TCP arriving on the WAN side at
  // `externalPort` to the host's `internalPort`.
  bool forwards(std::uint16_t externalPort, std::uint16_t internalPort) const {
    const std::string dport = "dport " + std::to_string(externalPort) + " ";
    const std::string target = "dnat ip to " + std::string(hostAddress) + ":" + std::to_string(internalPort);
    const std::string rules = ruleset();
    std::size_t start = 0;
    while (start < rules.size()) {
      std::size_t end = rules.find('\n', start);
      if (end == std::string::npos) end = rules.size();
      const std::string_view line(rules.data() + start, end - start);
      if (line.find(dport) != std::string_view::npos && line.ends_with(target)) return true;
      start = end + 1;
    }
    return false;
  }
  bool forwards(std::uint16_t port) const { return forwards(port, port); }

  // Moves the calling thread, the single Qt thread, into `network`; its
  // sockets, /proc/net and Qt's HTTP (whose threads start from it) then
  // live there. Until leave(), when called first.
  bool enter(Network network, std::string& error) {
    const int target = namespaces_[static_cast<int>(network)];
    if (home_ < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
      error = "could not enter the lab's " + std::string(names[static_cast<int>(network)]) + " network";
      return false;
    }
    current_ = network;
    return true;
  }

  // Back to the namespace the thread started in.
  void leave() {
    if (home_ < 0 || !current_) return;
    ::setns(home_, CLONE_NEWNET);
    current_.reset();
  }

  // Runs `work` inside `network` and comes back to where the thread was,
  // for making a socket that belongs there (a listener on the WAN side).
  template <typename Work>
  auto inside(Network network, Work&& work) {
    const std::optional<Network> was = current_;
    std::string ignored;
    const bool entered = enter(network, ignored);
    struct Back {
      RouterLab& lab;
      std::optional<Network> was;
      bool entered;
      ~Back() {
        if (!entered) return;
        std::string unused;
        if (was) {
          lab.enter(*was, unused);
        } else {
          lab.leave();
        }
      }
    } back{*this, was, entered};
    return work();
  }

  // Leaves the lab: the thread goes home, the router stops, and the
  // namespaces (with their veths and rules, once nothing uses them any
  // more) and the folder go.
  void tearDown() {
    leave();
    if (router_) {
      resumeRouter();
      router_->terminate();
      if (!router_->waitForFinished(3000)) {
        router_->kill();
        router_->waitForFinished(teardownTimeoutMs);
      }
      router_.reset();
    }
    for (int& held : namespaces_) {
      if (held >= 0) ::close(std::exchange(held, -1));
    }
    if (home_ >= 0) ::close(std::exchange(home_, -1));
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
      folder_.clear();
    }
  }

 private:
  static constexpr const char* names[] = {"LAN", "gateway", "WAN"};
  // A machine under heavy load can take many seconds to stop the router;
  // waiting that long beats leaving it running.
  static constexpr int teardownTimeoutMs = 30000;

  // A path that opens `network`'s namespace for another process while this
  // one holds it.
  QString path(Network network) const {
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(namespaces_[static_cast<int>(network)]);
  }

  // `command` (a program and its arguments) run inside `network`.
  CommandResult runWithin(Network network, const QStringList& command) const {
    return runCommand(nsenter, QStringList{"--net=" + path(network)} + command);
  }

  bool command(Network network, const QStringList& command, std::string& error) const {
    const CommandResult result = runWithin(network, command);
    if (result.exitCode == 0) return true;
    error = command.join(' ').toStdString() + " failed: " + result.output;
    return false;
  }

  qint64 routerPid() const { return router_ ? router_->processId() : 0; }
  std::string logFile() const { return (folder_ / "miniupnpd.log").string(); }

  std::filesystem::path folder_;
  int home_ = -1;                              // the thread's own namespace
  std::array<int, 3> namespaces_{-1, -1, -1};  // by Network
  std::optional<Network> current_;
  std::unique_ptr<QProcess> router_;
};

}  // namespace tolvex::hosting::testing
