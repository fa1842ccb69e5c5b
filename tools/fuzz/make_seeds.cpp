// Writes the fuzzer's seeds: sessions played by a simple planner on a headless window, through
// the driver's own commands, so every seed replays exactly with timbok-replay. One session plays
// through all six levels to the final win and opens the site; its prefixes end at each level,
// and a few short sessions end otherwise (time-out, leaving the field) or pause.
//
//   timbok_fuzz_seeds DIR
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "tools/replay/replay.h"

namespace {

using timbok::TForm1;

constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

// Crystals each level needs before the burrow counts (the last level needs no burrow).
constexpr int kNeeded[] = {5, 8, 12, 15, 17, 20};

class Player {
public:
  Player() : m_window("timbok.example") {}

  // Carries out a line and keeps it; a line the driver refuses is the planner's own fault.
  void play(const std::string& line) {
    std::ostringstream sink;
    if (auto bad = timbok::run_line(m_window, line, sink)) {
      std::cerr << "seed line " << m_lines.size() + 1 << " '" << line << "': " << *bad << '\n';
      std::exit(1);
    }
    m_lines.push_back(line);
  }

  const TForm1& window() const { return m_window; }
  const timbok::TGameState& state() const { return m_window.rules.state(); }
  bool hero_runs() const { return m_window.T1.running(); }
  std::string script() const {
    std::string s;
    for (const auto& l : m_lines) s += l + '\n';
    return s;
  }

  // Steers towards (tx, ty) for at most `ticks` hero moves, horizontally first.
  void steer(int tx, int ty, int ticks) {
    const auto& b = state().hero.body;
    int dx = tx - b.cx, dy = ty - b.cy;
    if (std::abs(dx) < 3 && std::abs(dy) < 3) {
      play("wait " + std::to_string(m_window.T1.period()));  // there: a tick for the crystal to be taken
      return;
    }
    int key, distance;
    if (std::abs(dx) >= 3) key = dx > 0 ? kRight : kLeft, distance = std::abs(dx);
    else key = dy > 0 ? kDown : kUp, distance = std::abs(dy);
    if (key != m_key) play("key " + std::to_string(key)), m_key = key;
    const int n = std::clamp(distance / 3, 1, ticks);
    play("wait " + std::to_string(n * m_window.T1.period()));
  }

  void start_attempt() {
    play("click B");
    m_key = kLeft;  // the start's own step
  }

  // One attempt at the current level: collect what it needs, then into the burrow. Returns
  // when the referee stops (level won, time up, or off the field).
  void play_level() {
    const int level = state().level;
    while (m_window.T2.running() && state().level == level) {
      const auto& s = state();
      // The hero stops at the last level's twentieth crystal, and at home the referee's next
      // tick decides: in both cases the next move is the referee's.
      const bool home = s.crystals >= kNeeded[std::min(level, 5)] && s.hero.body.cy >= 206 && s.hero.body.cy <= 224 &&
                        s.hero.body.cx > 300;
      if (!hero_runs() || home) {
        play("next T2");
      } else if (s.crystals < kNeeded[std::min(level, 5)]) {
        // Into the crystal's catch area, kept off the field's edges.
        steer(std::clamp(s.crystal.x, 16, 290), std::clamp(s.crystal.y + 2, 16, 300), 12);
      } else if (s.hero.body.cy < 206 || s.hero.body.cy > 224) {
        // Line up with the burrow's opening away from the right edge, then run in.
        if (s.hero.body.cx > 280) steer(270, s.hero.body.cy, 12);
        else steer(s.hero.body.cx, 215, 12);
      } else {
        steer(304, s.hero.body.cy, 40);
      }
    }
  }

private:
  TForm1 m_window;
  std::vector<std::string> m_lines;
  int m_key = kLeft;
};

void write(const std::filesystem::path& dir, const std::string& name, const std::string& script) {
  std::ofstream(dir / name, std::ios::binary) << script;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: timbok_fuzz_seeds DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  // The whole game, with a prefix written as each level is reached.
  Player p;
  int attempts = 0;
  while (p.state().level < 6) {
    if (++attempts > 40) {
      std::cerr << "the planner did not win within 40 attempts\n";
      return 1;
    }
    const int before = p.state().level;
    p.start_attempt();
    p.play_level();
    if (p.state().level > before) write(dir, "level" + std::to_string(p.state().level) + ".replay", p.script());
  }
  p.play("dump");
  p.play("click B");  // to the site: the browser pane takes the field
  p.play("dump");
  write(dir, "site.replay", p.script());

  // The other endings of an attempt.
  {
    Player q;
    q.start_attempt();
    q.play("key 38");
    q.play("wait 8000");  // up and off the field
    q.play("dump");
    write(dir, "off-field.replay", q.script());
  }
  {
    Player q;
    q.start_attempt();
    // Up and down the middle of the field until the minute is up.
    for (int down = 0; q.window().T2.running(); down ^= 1)
      while (q.window().T2.running() && std::abs(q.state().hero.body.cy - (down ? 250 : 80)) >= 3)
        q.steer(160, down ? 250 : 80, 12);
    if (!q.window().S2.visible()) {
      std::cerr << "the time-out session ended otherwise\n";
      return 1;
    }
    q.play("dump");
    q.play("uncover");
    q.play("tab");
    q.play("key 13");
    q.play("dump");
    write(dir, "time-out.replay", q.script());
  }
  {
    Player q;
    q.start_attempt();
    q.play("wait 500");
    q.play("click Bstop");  // a pause: the hero and the clock stop, the pursuer too
    q.play("wait 2000");
    q.play("click Bstop");
    q.play("key 40");  // Bstop holds the focus now: the arrow moves it
    q.play("wait 500");
    q.play("dump");
    write(dir, "pause.replay", q.script());
  }
  {
    Player q;
    q.play("tab");
    q.play("backtab");
    q.play("key 40");
    q.play("key 32");
    q.play("activate");
    q.play("click W");
    q.play("click Bstop");
    q.play("dump");
    write(dir, "focus.replay", q.script());
  }
  std::cout << "seeds in " << dir.string() << ": the win after " << attempts << " attempts, t = " << p.window().form.clock().now()
            << " ms\n";
  return 0;
}
