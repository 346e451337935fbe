// The hosting benchmarks need Qt's application object, and one of them
// re-executes this program as its players' device process; so this main
// replaces Google Benchmark's own.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench_devices.h"

int main(int argc, char** argv) {
  // A listener that announces itself talks to Avahi over the system bus; the
  // machine's own daemon would announce the benchmark's world on the real
  // network.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-bench-has-no-system-bus", 1);
  QCoreApplication app(argc, argv);

  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (!argument.starts_with(tolvex::bench::devicesArgument)) continue;
    const std::string_view digits = argument.substr(tolvex::bench::devicesArgument.size());
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port == 0) {
      std::fprintf(stderr, "The device process needs the host's port (1 to 65535) after %s.\n",
                   tolvex::bench::devicesArgument.data());
      return 2;
    }
    return tolvex::bench::runDevices(port);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
