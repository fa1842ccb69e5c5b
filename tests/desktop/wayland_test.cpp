// The window on Wayland, under a headless weston of the test's own and with no X server in its
// environment: it starts, its field shows the driver's pixels for the same input, it says
// nothing on stderr and quit ends it with status 0. Its title bar, which GTK draws itself there,
// has minimise wherever the desktop's button layout asks for it, and never maximise: the window
// sizes itself to its controls. There is no input device on weston's headless output, so the
// buttons are pressed the way a screen reader presses them, over AT-SPI on the player's bus.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop_run.h"
#include "game_client.h"

namespace {

using namespace timbok::support;
using nlohmann::json;
namespace fs = std::filesystem;

// No X server at all: the window gets weston's socket and nothing else to show itself on.
const DesktopRun kRun({.x_server = false, .xvfb_args = {}, .window_manager = false});

constexpr int kField = 320;

// Where the 320 × 320 picture `field` shows, pixel for pixel, in `screen`; none if nowhere.
std::optional<std::pair<int, int>> Find(const Shot& screen, const Shot& field) {
  if (!screen.ok() || !field.ok()) return std::nullopt;
  for (int oy = 0; oy + kField <= screen.height(); ++oy)
    for (int ox = 0; ox + kField <= screen.width(); ++ox) {
      bool same = true;
      for (int y = 0; same && y < kField; ++y)
        for (int x = 0; same && x < kField; ++x) same = screen.at(ox + x, oy + y) == field.at(x, y);
      if (same) return std::pair{ox, oy};
    }
  return std::nullopt;
}

// The driver's field after `script`, as a picture, and its dump.
std::pair<Shot, json> Driver(const std::string& name, const std::string& script) {
  TempDir dir("timbok-wayland-driver-");
  const fs::path png = fs::path(TIMBOK_SCREENSHOT_DIR) / (name + ".png");
  WriteFile(dir.path() / "script", script + "dump\npng " + png.string() + "\n");
  const std::string out = Shell(std::string("'") + TIMBOK_REPLAY + "' < '" + (dir.path() / "script").string() + "'");
  json dump = json::parse(out, nullptr, false);
  if (dump.is_discarded()) throw SetupError("timbok-replay gave no dump: " + out);
  return {Shot(png.string()), dump};
}

// A fresh player's window on a weston of its own. `keyfile`: the player's desktop settings
// (GSettings, read from a key file), which is where GTK takes the title bar's layout on Wayland.
class WaylandWindow {
public:
  explicit WaylandWindow(const std::string& keyfile = "") {
    if (!keyfile.empty()) m_player.Put(".config/glib-2.0/settings/keyfile", keyfile);
    Game::Options o;
    o.player = &m_player;
    o.on_x = false;
    o.env = {{"GDK_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", m_weston.socket()}, {"GSETTINGS_BACKEND", "keyfile"}};
    m_game.emplace(std::move(o));
  }
  Game& game() { return *m_game; }
  Weston& weston() { return m_weston; }

  Shot Screenshot(const std::string& name) {
    const fs::path path = fs::path(TIMBOK_SCREENSHOT_DIR) / (name + ".png");
    m_weston.Screenshot(path);
    return Shot(path.string());
  }
  // The names of the window's buttons, title bar included; empty until the window is known on
  // the accessibility bus.
  std::vector<std::string> Buttons() {
    const json j = json::parse(A11y({"list"}), nullptr, false);
    return j.is_array() ? j.get<std::vector<std::string>>() : std::vector<std::string>{};
  }
  // Presses the named buttons in turn; "ok", or what went wrong.
  std::string Press(const std::vector<std::string>& names) {
    std::vector<std::string> args{"press"};
    args.insert(args.end(), names.begin(), names.end());
    return A11y(args);
  }

private:
  std::string A11y(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"env", "-i", "DBUS_SESSION_BUS_ADDRESS=" + m_player.bus()->address(), "HOME=" + m_player.home().string(),
                                  "/usr/bin/python3", TIMBOK_A11Y_BUTTONS, args[0], std::to_string(m_game->pid())};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return Output(argv, 20s);
  }

  Weston m_weston;
  Player m_player;
  std::optional<Game> m_game;  // last: the window goes before its compositor and its bus
};

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(Wayland, TheWindowShowsTheDriversFieldSaysNothingAndQuitsWithZero) {
  WaylandWindow w;
  Game& game = w.game();
  const auto driver_start = Driver("wayland-driver-start", "");
  const Shot& start = driver_start.first;
  ASSERT_TRUE(start.ok());
  std::optional<std::pair<int, int>> at;
  ASSERT_TRUE(game.WaitFor([&] { return (at = Find(w.Screenshot("wayland-start"), start)).has_value(); }, 10s))
      << "see wayland-start.png and wayland-driver-start.png: the window's field is not the driver's";
  // The field is the window's: the strip of the window's own picture lies right beside it.
  Shot s = w.Screenshot("wayland-start");
  EXPECT_GT(s.count(at->first + kField, at->second, 41, kField, [](Colour c) { return c != kWhite; }), 41 * kField / 2);

  // Started, played until the wandering faces have taken a step, and paused. The driver is given
  // the same timer firings in the same order, as the window logged them.
  ASSERT_TRUE(game.WaitFor([&] { return Has(w.Buttons(), "старт"); }, 10s)) << "the start button is not on the accessibility bus";
  game.Command("ticks");  // none yet: no timer runs before the start
  std::string script = "click B\n";
  bool faces_moved = false;
  auto collect = [&] {
    const json log = json::parse(game.Command("ticks"), nullptr, false);
    if (!log.is_array()) throw SetupError("the window gave no tick log");
    for (const auto& t : log) {
      script += "next " + t[0].get<std::string>() + "\n";
      faces_moved = faces_moved || t[0] == "T3";
    }
  };
  ASSERT_EQ(w.Press({"старт"}), "ok");
  ASSERT_TRUE(game.WaitFor([&] { return collect(), faces_moved; }, 10s)) << script;
  ASSERT_EQ(w.Press({"стоп"}), "ok");
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["T1"]["enabled"] == false; }));
  collect();
  script += "click Bstop\n";
  const auto driver_paused = Driver("wayland-driver-paused", script);
  const Shot& paused = driver_paused.first;
  const json& paused_dump = driver_paused.second;
  const json d = game.Dump();
  for (const char* key : {"hero", "foe1", "foe2", "crystal", "randSeed", "gold", "focus"})
    ASSERT_EQ(d[key], paused_dump[key]) << key << " after\n" << script;
  ASSERT_TRUE(game.WaitFor([&] { return (at = Find(w.Screenshot("wayland-paused"), paused)).has_value(); }, 10s))
      << "see wayland-paused.png and wayland-driver-paused.png";

  EXPECT_EQ(game.Stderr(), "");
  EXPECT_TRUE(ExitedZero(game.Quit())) << StatusText(game.exit_status());
  EXPECT_TRUE(w.weston().alive()) << w.weston().log();
}

TEST(Wayland, TheTitleBarHasMinimiseWhereTheDesktopsLayoutHasItAndNoMaximise) {
  {
    // No layout of the desktop's: the toolkit's own, which differs between GTK releases (4.8
    // shows close alone, 4.24 minimise too). Minimise shows as that layout says.
    WaylandWindow w;
    std::vector<std::string> buttons;
    ASSERT_TRUE(w.game().WaitFor([&] { return Has(buttons = w.Buttons(), "Close"); }, 10s)) << json(buttons).dump();
    const std::string layout = w.game().Command("decoration");
    EXPECT_EQ(Has(buttons, "Minimize"), layout.find("minimize") != std::string::npos) << "layout '" << layout << "': " << json(buttons).dump();
    EXPECT_FALSE(Has(buttons, "Maximize")) << json(buttons).dump();
    EXPECT_EQ(w.game().Stderr(), "");
  }
  WaylandWindow w("[org/gnome/desktop/wm/preferences]\nbutton-layout='menu:minimize,maximize,close'\n");
  std::vector<std::string> buttons;
  ASSERT_TRUE(w.game().WaitFor([&] { return Has(buttons = w.Buttons(), "Close"); }, 10s)) << json(buttons).dump();
  EXPECT_TRUE(Has(buttons, "Minimize")) << json(buttons).dump();
  EXPECT_FALSE(Has(buttons, "Maximize")) << "the window follows its controls' size, a maximised one could not: " << json(buttons).dump();
  const auto driver_start = Driver("wayland-driver-start", "");
  const Shot& start = driver_start.first;
  ASSERT_TRUE(w.game().WaitFor([&] { return Find(w.Screenshot("wayland-layout"), start).has_value(); }, 10s))
      << "see wayland-layout.png";
  // And it minimises: the window leaves the screen.
  ASSERT_EQ(w.Press({"Minimize"}), "ok");
  EXPECT_TRUE(w.game().WaitFor([&] { return !Find(w.Screenshot("wayland-minimised"), start).has_value(); }, 10s))
      << "see wayland-minimised.png";
  EXPECT_EQ(w.game().Stderr(), "");
}

}  // namespace
