// What a page could take of the desktop through the pane: the selections and the clipboard, the
// toolkit's inspector, windows of the engine's own over the screen, the sound server, and the
// game's own memory. Each case looks at the X server, the sockets and the processes from outside.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <list>
#include <thread>

#include "pane_support.h"
#include "app/words.h"
#include "toolkit/browser/pane_words.h"

namespace timbok::support {
namespace {

struct Site {
  explicit Site(const std::string& page) { PutSite(server, page); }
  TlsServer server;
  Home home;
};

bool Reported(const TlsServer& server, const std::string& step, std::chrono::milliseconds limit = 20s) {
  return server
      .wait_for_request([&](const Request& r) { return r.path.rfind("/report?step=" + step + "&", 0) == 0; }, limit)
      .has_value();
}

// ---------------------------------------------------------------------------------------------
// The selections and the clipboard

// What an X selection ("primary" or "clipboard") holds as text; empty when nothing does.
std::string Selection(const std::string& which) {
  return Shell("xclip -o -selection " + which + " 2>/dev/null", 5s);
}

// Another program of the player's that holds an X selection with `text`, as xclip does, until
// something else takes the selection.
class SelectionOwner {
public:
  SelectionOwner(const std::string& which, const std::string& text) : m_dir("selection") {
    const auto file = m_dir.path() / "text";
    std::ofstream(file) << text;
    DevNull null;
    ProcessOptions o;
    o.stdin_fd = o.stdout_fd = null.fd;
    o.stderr_fd = null.fd;
    m_xclip = Process({"xclip", "-quiet", "-selection", which, "-i", file.string()}, o);
  }

private:
  TempDir m_dir;
  Process m_xclip;
};

// The selection holds `text`, put there by another program that stays until the test ends.
void Select(std::list<SelectionOwner>& owners, const std::string& which, const std::string& text) {
  owners.emplace_back(which, text);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (Selection(which) != text && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(Selection(which), text) << which << " did not take the player's text";
}

void PointerClick(Game& game, int x, int y, const std::string& button) {
  const auto [wx, wy] = game.Position();
  Output({"xdotool", "mousemove", "--sync", std::to_string(wx + x), std::to_string(wy + y), "click", button});
}

TEST(PaneDesktop, APageNeitherReadsNorWritesTheDesktopsSelectionsButThePlayersCopyWorks) {
  Site site("selection.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  std::list<SelectionOwner> owners;
  Select(owners, "clipboard", "player-clipboard");
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "selected"));
  game.After(500ms);
  // A script's selection, without a gesture, is not the player's.
  EXPECT_EQ(Selection("primary").find("pagesecrettext"), std::string::npos) << "the page's selection reached PRIMARY";

  // A click: the page copies its own text in its handler; it does not reach the CLIPBOARD.
  Select(owners, "clipboard", "player-clipboard");
  game.Focus();
  const auto [fx, fy] = OnPage(game, 400, 350);
  PointerClick(game, fx, fy, "1");
  ASSERT_TRUE(Reported(site.server, "copied"));
  game.After(500ms);
  EXPECT_EQ(Selection("clipboard").find("pagesecrettext"), std::string::npos) << "the page's copy reached the CLIPBOARD";
  EXPECT_EQ(Selection("primary").find("pagesecrettext"), std::string::npos) << "the page's selection reached PRIMARY";

  // A middle click over the invisible field, which has the focus now, pastes nothing of the player's into the page.
  Select(owners, "primary", "player-primary");
  PointerClick(game, fx + 20, fy + 20, "2");  // elsewhere: xdotool's --sync waits for a motion
  game.After(500ms);
  for (const auto& [step, result] : Reports(site.server)) {
    EXPECT_EQ(result.find("player-primary"), std::string::npos) << step << ": the page got PRIMARY";
    EXPECT_EQ(result.find("player-clipboard"), std::string::npos) << step << ": the page got the CLIPBOARD";
  }

  // The player's own: a double click selects the word, Ctrl+C copies it.
  const auto [sx, sy] = OnPage(game, 60, 32);
  const auto [wx, wy] = game.Position();
  Output({"xdotool", "mousemove", "--sync", std::to_string(wx + sx), std::to_string(wy + sy), "click", "--repeat", "2",
          "--delay", "80", "1"});
  game.After(300ms);
  EXPECT_EQ(Selection("primary"), "pagesecrettext") << "the player's own selection did not reach PRIMARY";
  Output({"xdotool", "key", "--clearmodifiers", "ctrl+c"});
  EXPECT_TRUE(game.WaitFor([] { return Selection("clipboard") == "pagesecrettext"; }, 5s))
      << "the player's own copy did not reach the CLIPBOARD: '" << Selection("clipboard") << "'";
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// ---------------------------------------------------------------------------------------------
// The toolkit's inspector

// Where the desktop's settings allow GTK's inspector keys, they still open nothing in the game,
// with the pane focused or the field, and nothing is written to the home folder.
TEST(PaneDesktop, TheInspectorKeysOpenNothing) {
  Site site("index.html");
  // GTK's own schema with the keys on, as a desktop that allows them has it.
  TempDir schemas("schemas");
  const std::string schema = Replace(ReadFile("/usr/share/glib-2.0/schemas/org.gtk.gtk4.Settings.Debug.gschema.xml"),
                                     "<default>false</default>", "<default>true</default>");
  ASSERT_NE(schema.find("<default>true</default>"), std::string::npos);
  std::ofstream(schemas.path() / "org.gtk.gtk4.Settings.Debug.gschema.xml") << schema;
  Output({"glib-compile-schemas", schemas.path().string()});
  ASSERT_TRUE(std::filesystem::exists(schemas.path() / "gschemas.compiled"));
  Env env = site.home.extra_env();
  env.emplace_back("GSETTINGS_SCHEMA_DIR", schemas.path().string());
  Game game(SiteArgs(site.server), &site.home, env);
  for (const bool pane : {false, true}) {
    SCOPED_TRACE(pane ? "the pane" : "the field");
    game.Focus();
    if (pane) {
      OpenPane(game);
      const auto [x, y] = OnPage(game, 600, 400);  // the page takes the keys
      game.Click(x, y, [] { return true; });
    }
    for (const char* keys : {"ctrl+shift+i", "ctrl+shift+d"}) {
      Output({"xdotool", "key", "--clearmodifiers", keys});
      game.After(700ms);
      EXPECT_EQ(game.Windows().size(), 1u) << keys << " opened a window beside the game";
    }
  }
  EXPECT_EQ(site.home.NewFiles(), std::set<std::string>{});
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// ---------------------------------------------------------------------------------------------
// Windows of the engine's own

// Every pop-up the program shows lies inside its window.
::testing::AssertionResult PopupsInside(Game& game) {
  const auto [wx, wy] = game.Position();
  const auto [ww, wh] = game.Size();
  for (const Rect& r : game.Popups())
    if (r.x < wx || r.y < wy || r.x + r.w > wx + ww || r.y + r.h > wy + wh)
      return ::testing::AssertionFailure() << "a pop-up at " << r.x << "," << r.y << " " << r.w << "x" << r.h
                                           << " reaches outside the window";
  return ::testing::AssertionSuccess();
}

// A form's validation bubble of megabytes and a data list's drop-down open no window of the
// engine's over the screen, and the window keeps answering.
TEST(PaneDesktop, ValidationBubblesAndDataListsOpenNoWindowOfTheEngines) {
  Site site("popups.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "valid"));
  // What the bubble says shows in the pane's own bar, cut short.
  EXPECT_TRUE(game.WaitFor([&] { return game.Command("message").find("VVVV…") != std::string::npos; }, 3s))
      << game.Command("message").substr(0, 200);
  for (int i = 0; i < 5; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    game.Dump();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kAnswerWithin) << "the window was slow to answer";
  }
  EXPECT_TRUE(PopupsInside(game));
  EXPECT_EQ(game.Windows().size(), 1u);
  EXPECT_EQ(game.Stderr(), "");
  // Into the listed field, and a key that opens its list.
  const auto [x, y] = OnPage(game, 250, 115);
  game.Click(x, y, [] { return true; });
  game.Key("Down", [] { return true; });
  Output({"xdotool", "type", "--delay", "50", "cho"});
  game.After(700ms);
  game.Screenshot("pane-desktop-datalist");
  EXPECT_TRUE(PopupsInside(game)) << "see pane-desktop-datalist.png";
  EXPECT_EQ(game.Windows().size(), 1u);
  // The engine's text menu from the keyboard.
  for (const char* keys : {"shift+F10", "Menu"}) {
    game.Key(keys, [] { return true; });
    game.After(500ms);
    EXPECT_TRUE(game.Popups().empty()) << keys << " opened a menu";
    game.Key("Escape", [] { return true; });
  }
  EXPECT_LT(ResidentKiB(game.process().pid()), kGameMemoryKiB) << "the game's memory followed the page's";
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// ---------------------------------------------------------------------------------------------
// The game's own memory

// Gigabytes of history states, which the view keeps in the game's own process: the page is
// ended with the memory message before the game's process grows past its cap, and the game
// plays on.
TEST(PaneDesktop, APagesHistoryDoesNotGrowTheGameWithoutBound) {
  Site site("history.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  const std::string want = timbok::pane_words()[TIMBOK_WORD_OUT_OF_MEMORY];
  long most_kib = 0;
  const bool ended = game.WaitFor(
      [&] {
        most_kib = std::max(most_kib, ResidentKiB(game.process().pid()));
        return game.Command("message").find(want) != std::string::npos;
      },
      90s);
  std::printf("the game's largest resident size: %ld MiB, %zu pages\n", most_kib / 1024, Reports(site.server).count("page"));
  EXPECT_TRUE(ended) << "the pane shows: " << game.Command("message") << "; the game reached " << most_kib / 1024 << " MiB";
  // The pane's cap for this process (768 MiB; 1536 under AddressSanitizer), and a margin for
  // what grows between two looks.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kOwnCapKiB = 1536L * 1024;
#else
  constexpr long kOwnCapKiB = 768L * 1024;
#endif
  EXPECT_LT(most_kib, kOwnCapKiB + 256L * 1024);
  // The game plays on.
  for (int i = 0; i < 3; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(game.Dump().is_object());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kAnswerWithin);
  }
  EXPECT_TRUE(game.Quit(5s).has_value());
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// A drag from the page, with a picture of 4000 × 4000 pixels, puts no window over the screen.
TEST(PaneDesktop, ADragFromThePageDrawsNothingOverTheScreen) {
  Site site("drag.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "ready"));
  ASSERT_TRUE(PageShows(game, "pane-desktop-drag-before"));
  const auto [wx, wy] = game.Position();
  const auto [x, y] = OnPage(game, 200, 150);
  Output({"xdotool", "mousemove", "--sync", std::to_string(wx + x), std::to_string(wy + y), "mousedown", "1"});
  bool inside = true;
  for (int step = 1; step <= 10; ++step) {
    Output({"xdotool", "mousemove", "--sync", std::to_string(wx + x + 15 * step), std::to_string(wy + y + 10 * step)});
    game.After(50ms);
    if (!PopupsInside(game)) inside = false;
  }
  Output({"import", "-window", "root", std::string(TIMBOK_SCREENSHOT_DIR) + "/pane-desktop-drag-screen.png"});
  const bool inside_at_end = PopupsInside(game);
  Output({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(inside && inside_at_end) << "a drag picture reached outside the window; see pane-desktop-drag-screen.png";
  game.After(300ms);
  EXPECT_TRUE(game.Popups().empty());
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// ---------------------------------------------------------------------------------------------
// The sound server

// A listening socket where the desktop's sound server has its own; counts who connected.
class SoundServer {
public:
  explicit SoundServer(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    m_ok = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_fd, 64) == 0;
  }
  ~SoundServer() {
    if (m_fd >= 0) close(m_fd);
  }
  bool ok() const { return m_ok; }
  // The connections made so far.
  int connections() {
    for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0;) {
      close(c);
      ++m_count;
    }
    return m_count;
  }

private:
  int m_fd = -1;
  bool m_ok = false;
  int m_count = 0;
};

// Before the player's gesture a page's sound touches no sound server.
TEST(PaneDesktop, NothingTouchesTheSoundServerBeforeThePlayersGesture) {
  Site site("sound.html");
  SoundServer pulse(site.home.runtime() / "pulse" / "native");
  SoundServer pipewire(site.home.runtime() / "pipewire-0");
  ASSERT_TRUE(pulse.ok() && pipewire.ok());
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "ready"));
  ASSERT_TRUE(Reported(site.server, "played"));
  game.After(1500ms);
  EXPECT_EQ(pulse.connections(), 0) << "the page reached the sound server (" << Reports(site.server).find("ready")->second << ")";
  EXPECT_EQ(pipewire.connections(), 0);
  EXPECT_EQ(Reports(site.server).find("played")->second, "0") << "a sound played without the player's gesture";
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// A site's password request opens no dialog of the engine's: the page the site sends with its
// 401 shows, and the window stays alone on screen.
TEST(PaneDesktop, APasswordRequestOpensNoDialog) {
  Site site("auth.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(site.server
                  .wait_for_request([](const Request& r) { return r.path == "/auth"; }, 20s)
                  .has_value());
  EXPECT_TRUE(PageShows(game, "pane-desktop-auth")) << "the site's own 401 page did not show";
  EXPECT_EQ(game.Windows().size(), 1u);
  EXPECT_TRUE(game.Popups().empty());
  EXPECT_EQ(game.Command("title"), "auth");
}

}  // namespace
}  // namespace timbok::support
