// Cost of each handler with the real field canvas and repaints, and of a whole minute of play.
// Absolute times are noisy on shared machines: compare the rows of one run with each other.
#include <benchmark/benchmark.h>

#include "app/form1.h"

namespace {

using timbok::TForm1;

// A started attempt with the hero standing mid-field, so no tick ever ends it.
void Prepare(TForm1& w) {
  w.form.click(w.B);
  auto& s = w.rules.state();
  s.hero.body = {140, 200, 160, 220, 150, 210};
  s.hero.step = {0, 0};
}

void BM_T1Timer(benchmark::State& st) {
  TForm1 w("timbok.example");
  Prepare(w);
  auto& s = w.rules.state();
  int i = 0;
  for (auto _ : st) {
    s.hero.step = (++i & 64) ? timbok::TFigure::Step{3, 0} : timbok::TFigure::Step{-3, 0};
    w.form.dispatch([&] { w.rules.T1Timer(); });
  }
}
BENCHMARK(BM_T1Timer);

void BM_T3Timer(benchmark::State& st) {
  TForm1 w("timbok.example");
  Prepare(w);
  w.rules.state().crystals = 6;  // both pursuers walk
  for (auto _ : st) {
    auto& s = w.rules.state();
    if (s.foe1.body.cx < 0 || s.foe1.body.cx > 320) s.foe1.body = {100, 100, 120, 120, 110, 110};
    if (s.foe2.body.cx < 0 || s.foe2.body.cy > 320) s.foe2.body = {200, 200, 220, 220, 210, 210};
    w.form.dispatch([&] { w.rules.T3Timer(); });
  }
}
BENCHMARK(BM_T3Timer);

void BM_T2Timer(benchmark::State& st) {
  TForm1 w("timbok.example");
  Prepare(w);
  for (auto _ : st) {
    // Keep the clock away from the time-out so every tick is an ordinary one with a repaint.
    w.rules.state().mins = 0;
    w.form.dispatch([&] { w.rules.T2Timer(); });
  }
}
BENCHMARK(BM_T2Timer);

void BM_BClick(benchmark::State& st) {
  TForm1 w("timbok.example");
  for (auto _ : st) {
    w.B.set_enabled(true);
    w.form.click(w.B);
  }
}
BENCHMARK(BM_BClick);

void BM_FormKeyDown(benchmark::State& st) {
  TForm1 w("timbok.example");
  w.form.click(w.B);
  int key = 37;
  for (auto _ : st) {
    w.form.key(key);
    key = key == 40 ? 37 : key + 1;
  }
}
BENCHMARK(BM_FormKeyDown);

// One minute of play at level 5 speed: the hero swings through the middle of the field.
void BM_MinuteOfPlay(benchmark::State& st) {
  for (auto _ : st) {
    TForm1 w("timbok.example");
    w.rules.state().level = 5;
    w.form.click(w.B);
    w.form.clock().advance_to(2000);
    for (int second = 2; second < 60; ++second) {
      w.form.key(second % 2 ? 37 : 39);
      w.form.clock().advance_to(static_cast<std::uint64_t>(second + 1) * 1000);
    }
    benchmark::DoNotOptimize(w.rules.state().gold);
  }
}
BENCHMARK(BM_MinuteOfPlay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
