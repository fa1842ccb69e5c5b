// Cost of finding out whether WebKit's sandbox can start, paid once before the first web view:
// one run of bubblewrap on true with the web process's namespaces. Report the median:
//   timbok_sandbox_bench --benchmark_repetitions=20 --benchmark_report_aggregates_only=true
#include "toolkit/browser/sandbox_probe.h"

#include <benchmark/benchmark.h>

using namespace toolkit::browser;

static void probe(benchmark::State& state, ProbeDisplay display) {
  SandboxProbeOptions options;
  options.display = display;
  for (auto _ : state) {
    SandboxProbe result = probe_web_sandbox(options);
    if (!result.ok()) {
      state.SkipWithError(result.cause.c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(probe, no_display, ProbeDisplay::none)->Unit(benchmark::kMillisecond)->UseRealTime();
// With $DISPLAY (or Wayland) in the environment: the socket check and its bind come along.
BENCHMARK_CAPTURE(probe, display_from_environment, ProbeDisplay::from_environment)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
