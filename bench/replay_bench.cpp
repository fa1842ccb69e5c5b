// The replay driver on a bot-played hour: every level, time-outs, runs off the field and the
// final win, replayed with the field's shape cache and with every shape worked out from
// scratch (the reference painters), in one run. The script is built here, by a bot that plays
// the game through the driver itself; nothing is read from a file.
//
// The bot wanders for most of each level's share of the hour (turning at random inside the
// field, so attempts end at the time-out, now and then off the field) and then plays the level
// properly: to the crystals, then into the burrow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <string>

#include "app/form1.h"
#include "tools/replay/replay.h"

namespace {

using timbok::TForm1;

struct Hour {
  std::string script;
  std::uint64_t virtual_ms = 0;
  int attempts = 0, levels_finished = 0;
  bool final_win = false;
};

Hour PlayAnHour() {
  Hour h;
  TForm1 w("timbok.example");
  std::ostringstream sink;
  auto run = [&](const std::string& line) {
    h.script += line + "\n";
    timbok::run_line(w, line, sink);
    sink.str("");
  };
  std::uint32_t rnd = 12345;
  auto random = [&](std::uint32_t n) {
    rnd = rnd * 1103515245u + 12345u;
    return (rnd >> 16) % n;
  };
  constexpr std::uint64_t kHour = 3600 * 1000, kShare = 560 * 1000;  // each level's share
  int last_key = 0, level_before = 0;
  while (w.form.clock().now() < kHour) {
    auto& s = w.rules.state();
    if (!w.T1.enabled()) {
      if (w.B.caption() == "на сайт") {  // the final win: the site is next
        h.final_win = true;
        break;
      }
      if (s.level > level_before) h.levels_finished += s.level - level_before, level_before = s.level;
      if (w.B.enabled() && w.B.visible()) {
        run("click B");
        ++h.attempts;
        last_key = 0;
      } else {
        run("wait 50");
      }
      continue;
    }
    const bool serious = w.form.clock().now() >= static_cast<std::uint64_t>(s.level + 1) * kShare;
    int key = last_key;
    const int cx = s.hero.body.cx, cy = s.hero.body.cy;
    if (!serious) {
      // Turning at random, but away from the edges: most of these attempts run out of time.
      if (random(5) == 0) key = 37 + static_cast<int>(random(4));
      if (cx < 40) key = 39;
      if (cx > 280) key = 37;
      if (cy < 40) key = 40;
      if (cy > 280) key = 38;
    } else {
      // To the crystal until enough are taken, then level with the burrow and into it.
      int tx = s.crystal.x, ty = s.crystal.y + 6;
      if (s.crystals >= s.goal) tx = 330, ty = 215;
      tx = std::max(15, std::min(tx, 330)), ty = std::max(15, std::min(ty, 300));
      const int ex = tx - cx, ey = ty - cy;
      const bool level_first = s.crystals >= s.goal && (cy < 205 || cy > 225);
      if (!level_first && std::abs(ex) >= std::abs(ey) && ex != 0) key = ex > 0 ? 39 : 37;
      else if (ey != 0) key = ey > 0 ? 40 : 38;
      // Screen y grows downwards; Down is 40.
    }
    if (key != last_key && key != 0) {
      run("key " + std::to_string(key));
      last_key = key;
    }
    run("wait 50");
  }
  if (w.rules.state().level > level_before) h.levels_finished += w.rules.state().level - level_before;
  h.virtual_ms = w.form.clock().now();
  return h;
}

const Hour& TheHour() {
  static const Hour hour = [] {
    Hour h = PlayAnHour();
    std::fprintf(stderr, "bot hour: %zu lines, %d attempts, %d levels finished, final win %s, %.0f s of play\n",
                 static_cast<std::size_t>(std::count(h.script.begin(), h.script.end(), '\n')), h.attempts,
                 h.levels_finished, h.final_win ? "yes" : "no", static_cast<double>(h.virtual_ms) / 1000);
    return h;
  }();
  return hour;
}

void Replay(benchmark::State& st, bool shape_cache) {
  const Hour& hour = TheHour();
  for (auto _ : st) {
    TForm1 w("timbok.example");
    w.PB.canvas().set_shape_cache(shape_cache);
    std::ostringstream sink;
    std::istringstream in(hour.script);
    for (std::string line; std::getline(in, line);) timbok::run_line(w, line, sink);
    benchmark::DoNotOptimize(w.rules.state().gold);
  }
  // Seconds of play per second of replay.
  st.counters["x_real_time"] = benchmark::Counter(static_cast<double>(hour.virtual_ms) / 1000 * static_cast<double>(st.iterations()),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Replay, shape_cache, true)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK_CAPTURE(Replay, reference_painters, false)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

// --script=PATH writes the bot's hour as a driver script and ends, for timing whole drivers
// against each other (farm-bench).
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--script=")) {
      std::ofstream(std::string(argv[i] + 9)) << TheHour().script;
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
