// Test support: the game under test started, driven through its command channel and xdotool, and
// its screenshots read.
#include "game_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace timbok::support {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

json At(const json& j, const char* pointer) {
  const json::json_pointer p(pointer);
  return j.is_object() && j.contains(p) ? j.at(p) : json();
}

}  // namespace

// ---- Shot ----

std::ostream& operator<<(std::ostream& o, const Colour& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

Shot::Shot(const std::string& path) : m_s(cairo_image_surface_create_from_png(path.c_str())) {}
Shot::~Shot() {
  if (m_s) cairo_surface_destroy(m_s);
}
bool Shot::ok() const { return m_s && cairo_surface_status(m_s) == CAIRO_STATUS_SUCCESS; }
int Shot::width() const { return ok() ? cairo_image_surface_get_width(m_s) : 0; }
int Shot::height() const { return ok() ? cairo_image_surface_get_height(m_s) : 0; }
Colour Shot::at(int x, int y) const {
  if (!ok() || x < 0 || y < 0 || x >= width() || y >= height()) return {-1, -1, -1};
  auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(m_s) + y * cairo_image_surface_get_stride(m_s));
  const std::uint32_t p = row[x];
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}
int Shot::count(int x0, int y0, int w, int h, const std::function<bool(Colour)>& pred) const {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += pred(at(x, y));
  return n;
}


Env WithoutLeakCheck() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  if (!asan) return {};
  return {{"ASAN_OPTIONS", std::string(asan) + ":detect_leaks=0"}};  // the last setting holds
}

Game::Game(std::vector<std::string> args, const Player* player, Env env)
    : Game(Options{std::move(args), player, std::move(env), {}}) {}

Game::Game(Options options) {
  RequireXServer();
  m_player = options.player;
  if (!m_player) m_player = (m_own_player = std::make_unique<Player>()).get();
  const Player* player = m_player;
  Pipe in, out;
  std::vector<std::string> argv = std::move(options.wrapper);
  argv.push_back(TIMBOK_HARNESS);
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  const OwnedFd log(::open((m_log.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ProcessOptions o;
  o.stdin_fd = in.r;
  o.stdout_fd = out.w;
  o.stderr_fd = log.fd;
  o.cwd = player->work();
  // The player's environment and nothing of ours, but for the entries the test sets itself.
  o.only_env = true;
  o.env = std::move(options.env);
  for (auto& kv : player->env())
    if (std::none_of(o.env.begin(), o.env.end(), [&](const auto& set) { return set.first == kv.first; })) o.env.push_back(kv);
  m_process = Process(argv, o);
  in.close_read();
  out.close_write();
  m_in = in.release_write();
  m_out = out.release_read();
  try {
    if (!options.on_x) {
      // One dump, answered once the window is up: a second one would leave its reply behind.
      Command("dump", false);
      const json d = json::parse(ReadLine(20s), nullptr, false);
      if (!d.is_object() || d.value("focus", "") == "") Fail("the window does not answer on its command channel");
      return;
    }
    // Our own window, by the program's pid (or, under a wrapper, a descendant's): another
    // test's window may be on the display too.
    auto search = [](pid_t p) {
      return Shell("xdotool search --onlyvisible --all --pid " + std::to_string(p) + " --name '^тимбок$' | head -n 1", 5s);
    };
    if (!support::WaitFor([&] {
          if (!m_process.alive()) Fail("the window program ended before its window showed (" + StatusText(m_process.status()) + ")");
          m_wid = search(pid());
          for (pid_t p : m_process.descendants())
            if (m_wid.empty()) m_wid = search(p);
          return !m_wid.empty();
        }, 20s))
      Fail("no window appeared");
    Focus();
    if (!WaitFor([&] { return Dump().value("focus", "") != ""; })) Fail("the window does not answer on its command channel");
  } catch (...) {
    close(m_in);
    close(m_out);
    throw;
  }
}

Game::~Game() {
  if (m_process.alive()) {
    Command("quit", false);
    if (!m_process.wait_exit(10s)) ADD_FAILURE() << "the window did not end within 10 s of quit";
  }
  close(m_in);
  close(m_out);
  // A window that ended badly fails the test: this is where the sanitizers' reports at exit
  // (leaks among them) show, also in a test that does not look at the exit status.
  const std::optional<int> st = m_process.status();
  if (st && !(WIFEXITED(*st) && WEXITSTATUS(*st) == m_expected_status) && !(m_killed_expected && WIFSIGNALED(*st))) {
    const std::string said = Stderr();
    ADD_FAILURE() << "the window ended with " << StatusText(st) << "; its stderr:\n"
                  << (said.size() > 6000 ? "…" + said.substr(said.size() - 6000) : said);
  }
  // m_process's destructor ends whatever is left: the program, and its web processes.
}

void Game::Fail(const std::string& what) {
  throw SetupError(what);
}

void Game::Focus() { Output({"xdotool", "windowfocus", "--sync", m_wid}, 10s); }

std::string Game::Command(const std::string& line, bool reply) {
  const std::string l = line + "\n";
  if (write(m_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
    if (reply) RequireXServer();
    return {};
  }
  return reply ? ReadLine(5s) : std::string();
}

std::string Game::ReadLine(std::chrono::milliseconds timeout) {
  std::string got = std::exchange(m_pending, {});
  ReadUntil(m_out, got, Clock::now() + timeout, [](const std::string& s) { return s.find('\n') != std::string::npos; });
  const std::size_t nl = got.find('\n');
  if (nl == std::string::npos) {
    RequireXServer();
    if (!m_process.alive()) Fail("the window program has ended (" + StatusText(m_process.status()) + ")");
    return {};
  }
  m_pending = got.substr(nl + 1);
  return got.substr(0, nl);
}

json Game::Dump() {
  const std::string line = Command("dump");
  json j = line.empty() ? json::object() : json::parse(line, nullptr, false);
  return j.is_discarded() ? json::object() : j;
}

namespace {
std::pair<int, int> GeometryOf(const std::string& wid, const char* first, const char* second) {
  const std::string geo = "\n" + Output({"xdotool", "getwindowgeometry", "--shell", wid});
  auto field = [&](const std::string& key) {
    const std::size_t at = geo.find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::atoi(geo.c_str() + at + key.size() + 2);
  };
  return {field(first), field(second)};
}
}  // namespace

std::pair<int, int> Game::Size() { return GeometryOf(m_wid, "WIDTH", "HEIGHT"); }
std::pair<int, int> Game::Position() { return GeometryOf(m_wid, "X", "Y"); }

// xdotool returns once the X server has taken the input, but the program may not have handled
// it yet: its X events and our "dump" arrive on two channels, and GTK queues input for the next
// frame. So nothing is slept; we wait for a state instead. With `until` that is the caller's
// expectation. Without it, the input is taken as handled when the part of the state that input
// can change (focus, the hero's step, the timers, what is shown or enabled, the pane's size)
// differs from before; input meant to change none of that must say what to wait for.
bool Game::AfterInput(const json& before, const std::function<bool()>& until) {
  if (until) return WaitFor(until);
  auto reachable = [](const json& d) {
    return json::array({At(d, "/focus"), At(d, "/hero/step"), At(d, "/T1/enabled"), At(d, "/T2/enabled"),
                        At(d, "/T3/enabled"), At(d, "/visible"), At(d, "/enabled"), At(d, "/W")});
  };
  const json was = reachable(before);
  return WaitFor([&] { return reachable(Dump()) != was; });
}

bool Game::Click(int x, int y, const std::function<bool()>& until) {
  const json before = until ? json() : Dump();
  auto [wx, wy] = Position();
  const std::string tx = std::to_string(wx + x), ty = std::to_string(wy + y);
  // --sync waits for the pointer to get there, and forever if it is there already. A window
  // that appeared under a resting pointer has had no motion from it and may drop the click, so
  // the pointer always arrives by a real move: one pixel off first where it is there already.
  const std::string at = Output({"xdotool", "getmouselocation", "--shell"});
  const bool there = at.find("X=" + tx + "\n") != std::string::npos && (at + "\n").find("Y=" + ty + "\n") != std::string::npos;
  if (there) Output({"xdotool", "mousemove", "--sync", std::to_string(wx + x + 1), ty});
  Output({"xdotool", "mousemove", "--sync", tx, ty, "click", "1"});
  return AfterInput(before, until);
}

bool Game::Key(const std::string& name, const std::function<bool()>& until) {
  const json before = until ? json() : Dump();
  Output({"xdotool", "key", name});
  return AfterInput(before, until);
}

Shot Game::Screenshot(const std::string& name) {
  auto [x, y] = Position();
  auto [w, h] = Size();
  std::filesystem::create_directories(TIMBOK_SCREENSHOT_DIR);
  const std::string path = std::string(TIMBOK_SCREENSHOT_DIR) + "/" + name + ".png";
  Output({"import", "-window", "root", "-crop",
       std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y), "+repage", path});
  return Shot(path);
}

bool Game::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  return support::WaitFor(pred, limit);
}

namespace {

// The windows of `pid` on screen, each with its geometry and whether it is a pop-up.
struct ShownWindow {
  std::string id;
  Rect at;
  bool popup;
};
std::vector<ShownWindow> ShownWindows(pid_t pid) {
  std::vector<ShownWindow> out;
  for (const std::string& id : Lines(Shell("xdotool search --onlyvisible --all --pid " + std::to_string(pid) + " 2>/dev/null", 5s))) {
    const std::string info = "\n" + Output({"xwininfo", "-id", id});
    auto field = [&](const std::string& key) {
      const std::size_t at = info.find("\n  " + key + ": ");
      return at == std::string::npos ? std::string() : info.substr(at + key.size() + 5, info.find('\n', at + 1) - at - key.size() - 5);
    };
    if (field("Map State") != "IsViewable") continue;
    out.push_back({id,
                   {std::atoi(field("Absolute upper-left X").c_str()), std::atoi(field("Absolute upper-left Y").c_str()),
                    std::atoi(field("Width").c_str()), std::atoi(field("Height").c_str())},
                   field("Override Redirect State") == "yes"});
  }
  return out;
}

}  // namespace

std::vector<std::string> Game::Windows() {
  std::vector<std::string> out;
  for (const ShownWindow& w : ShownWindows(pid()))
    if (!w.popup) out.push_back(w.id);
  return out;
}

std::vector<Rect> Game::Popups() {
  std::vector<Rect> out;
  for (const ShownWindow& w : ShownWindows(pid()))
    if (w.popup) out.push_back(w.at);
  return out;
}

bool Game::Maps(const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid()) + "/maps");
  for (std::string line; std::getline(in, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

const json& Game::Rects() {
  if (!m_rects.is_object()) {
    m_rects = json::parse(Command("rects"), nullptr, false);
    if (!m_rects.is_object()) Fail("the window does not report its controls' rectangles");
  }
  return m_rects;
}

Rect Game::Control(const std::string& name) {
  const json r = At(Rects(), ("/" + name).c_str());
  if (!r.is_array() || r.size() != 4) Fail("the window has no control " + name);
  return {r[0], r[1], r[2], r[3]};
}

std::pair<int, int> Game::LayoutSize() {
  int w = 0, h = 0;
  for (const auto& [name, r] : Rects().items()) {
    if (name == "scale") continue;
    const support::Rect c = Control(name);
    w = std::max(w, c.x + c.w), h = std::max(h, c.y + c.h);
  }
  return {w, h};
}

int Game::Scale() { return Rects().value("scale", 1); }

bool Game::ClickControl(const std::string& name, const std::function<bool()>& until) {
  const Rect r = Control(name);
  const int scale = Scale();
  return Click((r.x + r.w / 2) * scale, (r.y + r.h / 2) * scale, until);
}

void Game::After(std::chrono::milliseconds span) {
  Command("after " + std::to_string(span.count()), false);
  const std::string reply = ReadLine(span + 5s);
  if (reply != "ok") Fail("the window did not answer after " + std::to_string(span.count()) + " ms: '" + reply + "'");
}

std::optional<int> Game::Quit(std::chrono::milliseconds timeout) {
  if (m_process.alive()) Command("quit", false);
  return m_process.wait_exit(timeout);
}

}  // namespace timbok::support
