// libFuzzer target of the replay driver. An input is a replay script, one command a line, and
// is mutated as such: commands inserted, dropped, replaced, repeated, their numbers changed, or
// now and then a line mutated byte by byte for the parser. Every line goes through the driver's
// own run_line; after each one the window's state must keep the shape the rules give it.
//
// So that no input runs for long, a script stops (as if it ended there) at the first `wait`
// that would take virtual time past kMaxVirtualMs. `png` lines write to /dev/null. Mutations
// fall mostly near the end of a script, where they keep what its start has reached.
// A crash file is a script: `timbok-replay < crash-…` replays it (with a writable png path).
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "tools/replay/replay.h"

namespace {

using timbok::TForm1;

// The whole game played straight through takes about three minutes (the seeds win at 171 s);
// a little more lets a mutated game finish, and an input never costs more than a game.
constexpr std::uint64_t kMaxVirtualMs = std::uint64_t{4} * 60 * 1000;

[[noreturn]] void broken(const std::string& what, std::string_view line) {
  std::cerr << "invariant broken after '" << line.substr(0, 100) << "': " << what << '\n';
  std::abort();
}

// What a state must look like whatever came before; `before` is the state after the previous
// command.
struct Snapshot {
  std::uint64_t t = 0;
  std::int32_t level = 0;
};

void check(const TForm1& w, const Snapshot& before, std::string_view line) {
  const auto& s = w.rules.state();
  const auto fail = [&](const char* what) { broken(what, line); };
  if (w.form.clock().now() < before.t) fail("time ran backwards");
  if (s.level < before.level) fail("the level went down");
  if (s.level < 0 || s.level > 6) fail("level out of 0..6");
  static constexpr std::int32_t kGoal[] = {5, 8, 12, 15, 17, 20, 1000};
  if (s.goal != kGoal[s.level]) fail("the goal does not belong to the level");
  if (w.Lev1.caption() != "ур." + std::to_string(s.level)) fail("the level label shows another level");
  if (w.T1.enabled() != w.T2.enabled()) fail("the hero and the referee run apart");
  if (w.T1.interval() > 50 || w.T2.interval() != 1000 || w.T3.interval() != 500) fail("a timer interval out of its rules");
  if (s.crystals < 0 || s.strays < 0) fail("a count below 0");
  // The pause button restarts the clock even after the minute, so minutes may pass 1.
  if (s.secs < 0 || s.secs >= 60 || s.mins < 0) fail("the clock out of range");
  if (!(s.secsPad.empty() || s.secsPad == "0") || !(s.minsPad.empty() || s.minsPad == "0")) fail("the clock's padding");
  if (s.secsPad.empty() != (s.secs > 9) || s.minsPad.empty() != (s.mins > 9)) fail("a padding does not match its count");
  if (s.crystal.x < 0 || s.crystal.x > 309 || s.crystal.y < 0 || s.crystal.y > 309) fail("the crystal off the field");
  // Before the first start the hero is not on the field yet.
  const auto& step = s.hero.step;
  const auto& b = s.hero.body;
  if (b != timbok::TFigure::Body{}) {
    if (std::abs(step.dx) + std::abs(step.dy) != 3 || (step.dx != 0 && step.dy != 0)) fail("the hero's step");
    if (b.x2 - b.x1 != 20 || b.y2 - b.y1 != 20 || b.cx - b.x1 != 10 || b.cy - b.y1 != 10) fail("the hero lost its shape");
  }
  const auto size = w.W.bounds();
  const bool site = size.w == 800 && size.h == 600;
  if (!site && !(size.w == 25 && size.h == 1)) fail("the browser pane's size");
  if (site != (!w.B.visible() && !w.Bstop.visible())) fail("the pane takes the field exactly when the buttons go");
  if (site && s.level != 6) fail("the site opened before the final win");
  if (const toolkit::Control* f = w.form.focus()) {
    if (!f->visible()) fail("a hidden control holds the focus");
    if (f == &w.B && !w.B.enabled()) fail("a disabled button holds the focus");
  }
  if (w.B.caption() == "на сайт" && s.level != 6) fail("the site offered before the final win");
}

// The dump says what the state holds.
void check_dump(const TForm1& w, const std::string& text, std::string_view line) {
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) broken("a dump is not one line", line);
  const auto d = nlohmann::json::parse(text, nullptr, false);
  if (d.is_discarded()) broken("a dump is not JSON", line);
  const auto& s = w.rules.state();
  if (d["t"] != w.form.clock().now() || d["level"] != s.level || d["gold"] != s.gold || d["crystals"] != s.crystals ||
      d["hero"]["body"][4] != s.hero.body.cx || d["T1"]["enabled"] != w.T1.enabled() ||
      d["randSeed"] != w.rules.random().randSeed)
    broken("the dump differs from the state", line);
}

// A message the driver gives: one line, named, with nothing raw from the input.
void check_message(const std::string& m, std::string_view line) {
  if (m.empty() || m.size() > 400) broken("a message empty or too long", line);
  for (unsigned char c : m)
    if (c < 0x20 || c == 0x7F) broken("a raw control byte in a message", line);
}

std::uint64_t waited(std::string_view line) {
  if (!line.starts_with("wait ") && !line.starts_with("wake ")) return 0;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(line.data() + 5, line.data() + line.size(), v);
  return ec == std::errc() ? v : 0;  // a bad number stops the script anyway
}

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t n = text.find('\n');
    lines.push_back(text.substr(0, n));
    if (n == std::string_view::npos) break;
    text.remove_prefix(n + 1);
  }
  return lines;
}

// ---- Mutations at the level of commands

std::string random_command(std::mt19937& rng) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(20)) {
    case 0: case 1: return "click B";
    case 2: return "click Bstop";
    case 3: return "click W";
    case 4: case 5: case 6: case 7: return "key " + std::to_string(37 + pick(4));
    case 8: return "key " + std::to_string(pick(256));
    case 9: return pick(2) ? "key 13" : "key 32";
    case 10: return pick(2) ? "tab" : "backtab";
    case 11:
      if (pick(4) == 0)  // a part of the window, as recordings write it
        return "uncover " + std::to_string(pick(400)) + " " + std::to_string(pick(400)) + " " + std::to_string(pick(400)) +
               " " + std::to_string(pick(400));
      return pick(2) ? "activate" : "uncover";
    case 12: return "wait " + std::to_string(pick(8) == 0 ? pick(61000) : pick(2000));
    case 13: return (pick(2) ? "wait " : "wake ") + std::to_string(pick(8) == 0 ? pick(61000) : pick(2000));
    case 14: case 15: return "next T" + std::to_string(1 + pick(3));
    case 16: return "dump";
    case 17: return pick(8) ? "next T1" : "png /dev/null";
    default: return "wait " + std::to_string(10 * pick(100));
  }
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + '\n';
  return s;
}

// A number in the line, changed: near its value mostly, anything now and then.
bool tweak_number(std::string& line, std::mt19937& rng) {
  const std::size_t at = line.find_last_of(' ');
  if (at == std::string::npos || at + 1 >= line.size() || line[at + 1] < '0' || line[at + 1] > '9') return false;
  std::uint64_t v = 0;
  std::from_chars(line.data() + at + 1, line.data() + line.size(), v);
  switch (rng() % 4) {
    case 0: v = v / 2; break;
    case 1: v = v * 2 + 1; break;
    case 2: v = v + rng() % 100 - std::min<std::uint64_t>(v, rng() % 100); break;
    default: v = rng() % 1100; break;
  }
  line = line.substr(0, at + 1) + std::to_string(v);
  return true;
}

}  // namespace

// Each input builds a window whose canvases and pictures are a few large blocks; malloc would map
// and unmap them afresh every time, so every input paid for its pages again. Kept in the heap,
// they are reused.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TForm1 w("timbok.example");
  check(w, {}, "(start)");
  Snapshot before;
  std::ostringstream out;
  for (std::string_view raw : split(text)) {
    std::string_view line = raw;
    if (line.starts_with("png")) line = "png /dev/null";
    if (w.form.clock().now() > kMaxVirtualMs || waited(line) > kMaxVirtualMs - w.form.clock().now()) break;
    out.str({});
    const auto bad = timbok::run_line(w, line, out);
    if (bad) {
      check_message(*bad, line);
      // Commands without a number or a timer are always carried out.
      for (const char* always : {"click B", "click Bstop", "click W", "tab", "backtab", "activate", "uncover", "dump"})
        if (line == always) broken("refused: " + *bad, line);
      break;
    }
    check(w, before, line);
    if (line == "dump") check_dump(w, out.str(), line);
    before = {w.form.clock().now(), w.rules.state().level};
  }
  // Where each input ends, for tools/fuzz/spread.sh: one line per input on stderr.
  static const bool spread = std::getenv("TIMBOK_FUZZ_SPREAD") != nullptr;
  if (spread)
    std::cerr << "timbok-spread level=" << w.rules.state().level << " win=" << (w.B.caption() == "на сайт" ? 1 : 0)
              << " pane=" << (w.W.bounds().w == 800 ? 1 : 0) << " t=" << w.form.clock().now() << '\n';
  return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> lines;
  for (auto l : split(std::string_view(reinterpret_cast<const char*>(data), size))) lines.emplace_back(l);
  // Places near the end of a script are picked more often: a change late in a session keeps the
  // levels its start has reached, so the corpus goes on into the deep game.
  const auto at = [&](std::size_t extra) {
    const auto n = static_cast<unsigned>(lines.size() + extra);
    return static_cast<std::size_t>(rng() % 4 == 0 ? rng() % n : std::max({rng() % n, rng() % n, rng() % n}));
  };
  const int rounds = 1 + static_cast<int>(rng() % 3);
  for (int r = 0; r < rounds; ++r) {
    const unsigned op = lines.empty() ? 0 : rng() % 16;
    if (op <= 4) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(1)), random_command(rng));
    } else if (op <= 6) {
      const std::size_t i = at(0), n = std::min<std::size_t>(1 + rng() % 4, lines.size() - i);
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(i + n));
    } else if (op <= 8) {
      lines[at(0)] = random_command(rng);
    } else if (op <= 11) {
      // A wait or a key changed; else a command in its place.
      std::string& l = lines[at(0)];
      if (!tweak_number(l, rng)) l = random_command(rng);
    } else if (op == 12) {
      // A stretch repeated: a move played again, a burst of clicks.
      const std::size_t i = at(0), n = std::min<std::size_t>(1 + rng() % 6, lines.size() - i);
      std::vector<std::string> copy(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                    lines.begin() + static_cast<std::ptrdiff_t>(i + n));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(1)), copy.begin(), copy.end());
    } else if (op == 13) {
      std::swap(lines[at(0)], lines[at(0)]);
    } else if (op == 14) {
      // The tail dropped: shorter scripts run faster.
      lines.resize(at(0));
    } else {
      // One line mutated byte by byte, for the parser's sake.
      std::string& l = lines[at(0)];
      std::string buf = l;
      buf.resize(std::max<std::size_t>(l.size() * 2, 16));
      buf.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(buf.data()), l.size(), buf.size()));
      l = buf;
    }
  }
  std::string s = join(lines);
  if (s.size() > max_size) {
    const std::size_t cut = s.rfind('\n', max_size - 1);
    s.resize(cut == std::string::npos ? 0 : cut + 1);
  }
  std::copy(s.begin(), s.end(), data);
  return s.size();
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1, const std::uint8_t* data2,
                                                 std::size_t size2, std::uint8_t* out, std::size_t max_out_size,
                                                 unsigned int seed) {
  // The start of one script with the end of another, cut at line boundaries.
  std::mt19937 rng(seed);
  const auto a = split(std::string_view(reinterpret_cast<const char*>(data1), size1));
  const auto b = split(std::string_view(reinterpret_cast<const char*>(data2), size2));
  const std::size_t i = a.empty() ? 0 : rng() % (a.size() + 1), j = b.empty() ? 0 : rng() % (b.size() + 1);
  std::string s;
  for (std::size_t k = 0; k < i; ++k) s.append(a[k]).push_back('\n');
  for (std::size_t k = j; k < b.size(); ++k) s.append(b[k]).push_back('\n');
  if (s.size() > max_out_size) {
    const std::size_t cut = max_out_size == 0 ? std::string::npos : s.rfind('\n', max_out_size - 1);
    s.resize(cut == std::string::npos ? 0 : cut + 1);
  }
  std::copy(s.begin(), s.end(), out);
  return s.size();
}
