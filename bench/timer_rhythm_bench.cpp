// The rhythm of the window's timers on the GLib main loop: the achieved period and the drift
// after many ticks, for our timerfd clock and, for comparison, GLib's plain re-armed timeout.
// Counters: period_ms (mean achieved period), median_ms (median gap between ticks), ideal_ms
// (the period the timer should keep: its interval, but at least 10 ms), off_pct (median against
// ideal, in per cent), drift_ms (lateness of the last tick against the ideal grid), missed (ticks
// skipped after a stall).
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <vector>

#include "toolkit/form.h"
#include "toolkit/real_clock.h"
#include "measure.h"

namespace {

using timbok::bench::now_ms;

constexpr int kTicks = 200;

void BM_TimerfdClock(benchmark::State& state) {
  const auto interval = static_cast<std::uint32_t>(state.range(0));
  double period = 0, drift = 0, missed = 0, median = 0;
  double ideal = 0;
  for (auto _ : state) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    toolkit::Form form;
    toolkit::Timer& t = form.clock().add_timer("T1", interval);
    ideal = t.period();
    toolkit::RealClock clock(form.clock(), nullptr);
    int ticks = 0;
    double first = 0, last = 0;
    std::vector<double> gaps;
    t.on_timer = [&] {
      const double at = now_ms();
      if (ticks > 0) gaps.push_back(at - last);
      last = at;
      if (ticks++ == 0) first = last;
      if (ticks == kTicks) g_main_loop_quit(loop);
    };
    const double start = now_ms();
    t.set_enabled(true);
    clock.rearm();
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    state.SetIterationTime((last - start) / 1e3);
    period = (last - first) / (kTicks - 1);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    median = gaps[gaps.size() / 2];
    drift = last - (start + ideal * kTicks);
    missed = static_cast<double>(clock.ticks_missed());
  }
  state.counters["period_ms"] = period;
  state.counters["median_ms"] = median;
  state.counters["ideal_ms"] = ideal;
  state.counters["off_pct"] = (median - ideal) / ideal * 100;
  state.counters["drift_ms"] = drift;
  state.counters["missed"] = missed;
}
// The hero's intervals: 1 to 9 ms tick every 10 ms; 40 and 50 ms as they are.
BENCHMARK(BM_TimerfdClock)
    ->Arg(1)->Arg(2)->Arg(5)->Arg(8)->Arg(9)->Arg(10)->Arg(40)->Arg(50)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GlibTimeout(benchmark::State& state) {
  const auto interval = static_cast<guint>(state.range(0));
  double period = 0, drift = 0;
  for (auto _ : state) {
    struct Run {
      GMainLoop* loop;
      int ticks = 0;
      double first = 0, last = 0;
    } run{g_main_loop_new(nullptr, FALSE)};
    const double start = now_ms();
    g_timeout_add(interval, [](gpointer p) -> gboolean {
      auto* r = static_cast<Run*>(p);
      r->last = now_ms();
      if (r->ticks++ == 0) r->first = r->last;
      if (r->ticks == kTicks) {
        g_main_loop_quit(r->loop);
        return G_SOURCE_REMOVE;
      }
      return G_SOURCE_CONTINUE;
    }, &run);
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    state.SetIterationTime((run.last - start) / 1e3);
    period = (run.last - run.first) / (kTicks - 1);
    drift = run.last - (start + static_cast<double>(interval) * kTicks);
  }
  state.counters["period_ms"] = period;
  state.counters["drift_ms"] = drift;
}
BENCHMARK(BM_GlibTimeout)->Arg(2)->Arg(8)->Arg(50)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
