// What a page can ask of the pane besides navigating: dialogs (print, file and colour choosers, a
// dialog of its own while the window closes), hand-overs to the desktop's browser, memory, pings.
// Each case looks at what reached the player's home and working folder, the process list, the
// desktop's browser and the window's stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "pane_support.h"
#include "toolkit/browser/pane_texts.h"

namespace timbok::support {
namespace {

// What GLib and GTK print when something is wrong: none of it may reach stderr.
bool Complains(const std::string& log) {
  return log.find("CRITICAL") != std::string::npos || log.find("WARNING") != std::string::npos ||
         log.find("ERROR") != std::string::npos;
}

// A window on the site of `server` whose front page is `page`, as the fresh player `home`.
struct Site {
  explicit Site(const std::string& page) { PutSite(server, page); }
  TlsServer server;
  Home home;
};

// The titles of the windows the program shows, for failure messages.
std::string Titles(Game& game) {
  std::string out;
  for (const std::string& id : game.Windows()) out += "'" + Shell("xdotool getwindowname " + id) + "' ";
  return out;
}

bool Reported(const TlsServer& server, const std::string& step, std::chrono::milliseconds limit = 20s) {
  return server
      .wait_for_request([&](const Request& r) { return r.path.rfind("/report?step=" + step + "&", 0) == 0; }, limit)
      .has_value();
}

// The window ends at once on Ctrl+Q: status 0, no dialog left, nothing said on stderr.
void CloseCleanly(Game& game) {
  game.Focus();
  ASSERT_TRUE(game.Key("ctrl+q", [&] { return game.exit_status().has_value(); })) << "Ctrl+Q left the window open";
  EXPECT_TRUE(ExitedZero(game.exit_status())) << StatusText(game.exit_status());
  EXPECT_FALSE(Complains(game.Stderr())) << game.Stderr();
}

TEST(PaneDoors, APageThatPrintsByItselfPrintsNothingAndOpensNoDialog) {
  Site site("print.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(PageShows(game, "doors-print"));
  ASSERT_TRUE(Reported(site.server, "printed")) << "the page's print() calls did not return";
  game.After(300ms);
  EXPECT_EQ(game.Windows().size(), 1u) << "a dialog opened beside the window: " << Titles(game);
  EXPECT_TRUE(PageShows(game, "doors-print-after"));
  CloseCleanly(game);
  EXPECT_EQ(site.home.NewFiles(), std::set<std::string>{}) << "printed, or a list of recent files kept";
}

TEST(PaneDoors, FileAndColourChoosersDoNotOpenAndNothingIsChosen) {
  Site site("choosers.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(PageShows(game, "doors-choosers"));
  const struct {
    const char* input;
    int x, y;  // a point of it on the page
  } inputs[] = {{"file", 150, 40}, {"colour", 190, 375}, {"date", 600, 375}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.input);
    const auto [x, y] = OnPage(game, in.x, in.y);
    // The page sees the player's click; what it would open does not.
    ASSERT_TRUE(game.Click(x, y, [&] { return Reported(site.server, std::string("clicked-") + in.input, 0ms); }));
    game.After(500ms);
    const std::string shot = std::string(TIMBOK_SCREENSHOT_DIR) + "/doors-chooser-" + in.input + "-screen.png";
    Output({"import", "-window", "root", shot});
    EXPECT_EQ(game.Windows().size(), 1u) << "a chooser opened beside the window: " << Titles(game) << "; see " << shot;
    // A pop-up of the page's (a tooltip, a picker) stays inside the window.
    const auto [wx, wy] = game.Position();
    const auto [ww, wh] = game.Size();
    for (const Rect& r : game.Popups())
      EXPECT_TRUE(r.x >= wx && r.y >= wy && r.x + r.w <= wx + ww && r.y + r.h <= wy + wh)
          << "a pop-up at " << r.x << "," << r.y << " " << r.w << "x" << r.h << " outside the window; see " << shot;
    game.Key("Escape", [] { return true; });
  }
  game.After(300ms);
  for (const Request& r : site.server.requests())
    EXPECT_EQ(r.path.find("/report?step=changed-"), std::string::npos) << "an input got a value: " << r;
  CloseCleanly(game);
  EXPECT_EQ(site.home.NewFiles(), std::set<std::string>{}) << "a chooser kept its recent files";
}

TEST(PaneDoors, AFileDroppedOntoThePaneIsRefused) {
  Site site("drop.html");
  site.home.Put("secret.txt", "my secret\n");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(game.WaitFor([&] { return game.Command("title") == "drop"; }, 30s));
  // A window beside the game's that the player drags the file from.
  const auto [wx, wy] = game.Position();
  const auto [ww, wh] = game.Size();
  Pipe said;
  ProcessOptions o;
  o.only_env = true;
  o.env = site.home.env();
  o.stdout_fd = said.w;
  Process source({TIMBOK_DRAG_SOURCE, (site.home.home() / "secret.txt").string(), std::to_string(wx + ww + 20), std::to_string(wy)}, o);
  said.close_write();
  std::string src;
  ASSERT_TRUE(WaitFor([&] { return !(src = Shell("xdotool search --onlyvisible --name '^drag source$' | head -n 1")).empty(); }, 20s));
  const std::string geo = Shell("xdotool getwindowgeometry --shell " + src);
  auto field = [&](const char* key) { return std::atoi(geo.c_str() + geo.find(std::string(key) + "=") + std::strlen(key) + 1); };
  const int sx = field("X") + 80, sy = field("Y") + 80;
  const auto [tx, ty] = OnPage(game, 400, 300);
  Output({"xdotool", "mousemove", "--sync", std::to_string(sx), std::to_string(sy), "mousedown", "1"});
  // Through the drag threshold, across to the pane, and a few moves over it.
  for (int step = 1; step <= 10; ++step)
    Output({"xdotool", "mousemove", "--sync", std::to_string(sx + (wx + tx - sx) * step / 10),
            std::to_string(sy + (wy + ty - sy) * step / 10)});
  // Over the pane, each move answered by the window before the next: the drop is offered.
  for (int d = 1; d <= 3; ++d) {
    Output({"xdotool", "mousemove", "--sync", std::to_string(wx + tx + d * 5), std::to_string(wy + ty)});
    game.After(200ms);
  }
  Output({"xdotool", "mouseup", "1"});
  // The source says how the drag ended: the drop has been decided by then.
  std::string lines;
  EXPECT_TRUE(ReadUntil(said.r, lines, std::chrono::steady_clock::now() + 10s,
                        [](const std::string& s) { return s.find("end\n") != std::string::npos || s.find("cancel\n") != std::string::npos; }))
      << "the drag never ended: " << lines;
  EXPECT_NE(lines.find("begin"), std::string::npos) << "no drag began: " << lines;
  game.After(500ms);
  for (const Request& r : site.server.requests()) {
    EXPECT_EQ(r.path.find("/report?step=dropped"), std::string::npos) << "the page got the drop: " << r;
    EXPECT_EQ(r.path.find("/report?step=read"), std::string::npos) << "the page read the file: " << r;
  }
  EXPECT_TRUE(PageShows(game, "doors-drop")) << "the pane left the site";
  CloseCleanly(game);
}

TEST(PaneDoors, ClosingWhileThePageHoldsADialogOpenEndsTheProgramAtOnce) {
  for (const std::string how : {"ctrl+q", "quit", "window manager"}) {
    SCOPED_TRACE(how);
    Site site("alert.html");
    Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
    OpenPane(game);
    ASSERT_TRUE(Reported(site.server, "alerting"));
    game.After(500ms);
    game.Screenshot("doors-alert");
    const auto asked = std::chrono::steady_clock::now();
    if (how == "quit") {
      EXPECT_TRUE(game.Quit(5s).has_value()) << "quit left the program running";
    } else if (how == "window manager") {
      RequestClose(game.window_id());
      EXPECT_TRUE(game.process().wait_exit(5s).has_value()) << "the close button left the program running";
    } else {
      EXPECT_TRUE(game.Key("ctrl+q", [&] { return game.exit_status().has_value(); })) << "Ctrl+Q left the program running";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    EXPECT_TRUE(ExitedZero(game.exit_status())) << StatusText(game.exit_status());
    EXPECT_FALSE(Complains(game.Stderr())) << game.Stderr();
    EXPECT_TRUE(game.process().descendants().empty()) << "web processes outlived the window";
  }
}

TEST(PaneDoors, OnePlayerActionHandsOneLinkToTheDesktopsBrowser) {
  Site site("storm.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(game.WaitFor([&] { return game.Command("title") == "storm"; }, 30s));
  const std::string away = site.server.https_url("/clicked-away", "127.0.0.2");
  const std::string keyed = site.server.https_url("/keyed-away", "127.0.0.2");

  // A click on the link, behind which the page clicks forty more.
  const auto [x, y] = OnPage(game, 190, 100);
  ASSERT_TRUE(game.Click(x, y, [&] { return Reported(site.server, "click-storm", 0ms); }));
  game.After(1000ms);
  EXPECT_EQ(site.home.opened(), away + "\n");

  // Enter on the focused link, behind which the page clicks forty more.
  ASSERT_TRUE(game.Key("Return", [&] { return Reported(site.server, "key-storm", 0ms); }));
  game.After(1000ms);
  EXPECT_EQ(site.home.opened(), away + "\n" + keyed + "\n");
  CloseCleanly(game);
  for (const Request& r : site.server.requests()) EXPECT_EQ(r.listener, "https-127.0.0.1") << r;
}

TEST(PaneDoors, APageThatTakesMemoryWithoutEndIsEndedAndThePaneSaysSo) {
  Site site("memory.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  const std::string want = toolkit::browser::reason_text(toolkit::browser::EngineFailure::out_of_memory);
  long most_kib = 0;  // the web process's largest resident size seen
  auto resident_kib = [](pid_t p) {
    std::ifstream in("/proc/" + std::to_string(p) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0L;
  };
  // Waits for the message; stops early where the page is let grow past 3 GiB, to spare the machine.
  game.WaitFor(
      [&] {
        for (pid_t p : game.process().descendants_named("WebKitWebProcess")) most_kib = std::max(most_kib, resident_kib(p));
        return most_kib > 3072L * 1024 || game.Command("message").find(want) != std::string::npos;
      },
      60s);
  EXPECT_NE(game.Command("message").find(want), std::string::npos) << "the pane shows: " << game.Command("message");
  std::printf("the web process's largest resident size: %ld MiB\n", most_kib / 1024);
  // The page grows by 640 MiB a second; the engine checks twice a second and then ends it.
  EXPECT_LT(most_kib, 2048L * 1024) << "the page grew well past the engine's 1 GiB";
  game.Screenshot("doors-memory");
  EXPECT_TRUE(game.Dump()["T3"]["enabled"]) << "the game behind the pane runs on";

  // Its button hands the site's address to the desktop's browser.
  const std::string front = site.server.https_url("/");
  EXPECT_TRUE(ClickMessageButton(game, [&] { return site.home.opened().find(front) != std::string::npos; }));
  EXPECT_EQ(site.home.opened(), front + "\n");
  CloseCleanly(game);
}

TEST(PaneDoors, FollowingALinkPingsNobody) {
  Site site("ping.html");
  site.server.put("second.html", "<!doctype html><title>second</title><body style='background:#1e90ff'>");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(game.WaitFor([&] { return game.Command("title") == "ping"; }, 30s));
  const auto [x, y] = OnPage(game, 400, 150);
  ASSERT_TRUE(game.Click(x, y, [&] { return game.Command("title") == "second"; })) << "the link was not followed";
  game.After(500ms);
  for (const Request& r : site.server.requests()) {
    EXPECT_EQ(r.path.find("/pinged"), std::string::npos) << "a ping went out: " << r;
    EXPECT_EQ(r.method, "GET") << r;
  }
  CloseCleanly(game);
}

}  // namespace
}  // namespace timbok::support

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  timbok::support::XEnvironment::Install();
  return RUN_ALL_TESTS();
}
