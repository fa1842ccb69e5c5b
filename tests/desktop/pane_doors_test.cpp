// What a page can ask of the pane besides navigating: dialogs (print, file and colour choosers, a
// dialog of its own while the window closes), hand-overs to the desktop's browser, memory, pings.
// Each case looks at what reached the player's home and working folder, the process list, the
// desktop's browser and the window's stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pane_support.h"
#include "app/words.h"
#include "toolkit/browser/pane_texts.h"
#include "toolkit/browser/pane_words.h"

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

// Whether the process has ended: gone from the table, or a zombie waiting to be reaped.
bool Ended(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// Every one of `pids` ends within a second.
::testing::AssertionResult AllEndWithinASecond(const std::vector<pid_t>& pids) {
  const auto end = std::chrono::steady_clock::now() + 1s;
  for (pid_t p : pids)
    while (!Ended(p))
      if (std::chrono::steady_clock::now() > end)
        return ::testing::AssertionFailure() << "process " << p << " (" << ProcessName(p) << ") outlived the game by a second";
      else
        std::this_thread::sleep_for(10ms);
  return ::testing::AssertionSuccess();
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
    const std::vector<pid_t> started = game.process().descendants();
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
    EXPECT_FALSE(started.empty()) << "no web process ran";
    EXPECT_TRUE(AllEndWithinASecond(started));
  }
}

// What the page reported as the result of `step`, once it has.
std::string ResultOf(const TlsServer& server, const std::string& step) {
  const auto r = server.wait_for_request([&](const Request& q) { return q.path.rfind("/report?step=" + step + "&", 0) == 0; }, 20s);
  return r ? Decode(r->path.substr(r->path.find("result=") + 7)) : "(no report)";
}

// The page's last "tick" report (0 before the first).
int LastTick(const TlsServer& server) {
  int last = 0;
  for (const auto& [step, result] : Reports(server))
    if (step == "tick") last = std::max(last, std::atoi(result.c_str()));
  return last;
}

// What the page reported for `step`, waiting as long as the page is still busy with the
// player's action: "(no report)" once it has ticked ten times (two seconds of its own time)
// since tick `since` without reporting, or after two minutes of no answer at all.
std::string ResultWhileThePageTicks(const TlsServer& server, const std::string& step, int since) {
  const auto give_up = std::chrono::steady_clock::now() + 2min;
  while (std::chrono::steady_clock::now() < give_up) {
    const auto reports = Reports(server);
    if (const auto it = reports.find(step); it != reports.end()) return it->second;
    if (LastTick(server) >= since + 10) break;
    std::this_thread::sleep_for(50ms);
  }
  const auto reports = Reports(server);
  const auto it = reports.find(step);
  return it != reports.end() ? it->second : "(no report)";
}

// A page's dialogs with texts of megabytes show at once, cut short, while the window keeps its
// rhythm and the game's memory stays its own; each is answered by a real click.
TEST(PaneDoors, APagesDialogsOfMegabytesShowCutAndTheWindowKeepsAnswering) {
  Site site("bigdialogs.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "alerting"));
  const std::string shown = timbok::pane_words()[TIMBOK_WORD_PAGE_SAYS] + std::string(toolkit::browser::kPageTextLimit, 'A') + "…";
  ASSERT_TRUE(game.WaitFor([&] { return game.Command("message").find(shown) != std::string::npos; }, 10s)) << game.Command("message");
  // The engine's own dialog froze the window for about 25 s on this page.
  for (int i = 0; i < 10; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    game.Dump();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << "the window was slow to answer";
    game.After(100ms);
  }
  EXPECT_LT(ResidentKiB(game.process().pid()), kGameMemoryKiB + 200L * 1024) << "the game's memory followed the page's";
  game.Screenshot("doors-bigdialog");
  // OK, once the bar is laid out: the same place twice in a row.
  const auto press_ok = [&] {
    nlohmann::json b, before;
    ASSERT_TRUE(game.WaitFor([&] {
      before = b;
      b = nlohmann::json::parse(game.Command("button"), nullptr, false);
      game.After(150ms);
      return b.is_array() && b == before && b[2].get<int>() > 0;
    }, 10s)) << "no button in the pane: " << b.dump();
    const auto [wx, wy] = game.Position();
    Output({"xdotool", "mousemove", "--sync", std::to_string(wx + b[0].get<int>() + b[2].get<int>() / 2),
            std::to_string(wy + b[1].get<int>() + b[3].get<int>() / 2), "click", "1"});
  };
  press_ok();
  EXPECT_EQ(ResultOf(site.server, "alerted"), "1");
  ASSERT_TRUE(game.WaitFor([&] { return game.Command("message").find("BBBB") != std::string::npos; }, 10s)) << game.Command("message");
  press_ok();
  EXPECT_EQ(ResultOf(site.server, "confirmed"), "true");
  ASSERT_TRUE(game.WaitFor([&] { return game.Command("message").find("CCCC") != std::string::npos; }, 10s)) << game.Command("message");
  press_ok();
  EXPECT_EQ(ResultOf(site.server, "prompted"), std::to_string(toolkit::browser::kPageTextLimit + 1));
  EXPECT_EQ(game.Command("message"), "") << "the dialog's bar stayed";
  CloseCleanly(game);
}

// A title of megabytes under the pointer shows as a small tooltip, at once, and the window
// keeps answering.
TEST(PaneDoors, ATitleOfMegabytesShowsAsASmallTooltip) {
  Site site("tooltip.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "ready"));
  ASSERT_TRUE(PageShows(game, "doors-tooltip-before"));
  const auto [wx, wy] = game.Position();
  const auto [px, py] = OnPage(game, 300, 200);
  for (int d = 0; d < 3; ++d)
    Output({"xdotool", "mousemove", "--sync", std::to_string(wx + px + d * 7), std::to_string(wy + py + d * 5)});
  // Ours, over the page inside the pane, cut short: no window of its own.
  const std::string shown = std::string(toolkit::browser::kPageTextLimit, 'T') + "…";
  EXPECT_TRUE(game.WaitFor([&] { return game.Command("message").find(shown) != std::string::npos; }, 10s))
      << "no tooltip showed: " << game.Command("message").substr(0, 200);
  for (int i = 0; i < 5; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    game.Dump();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "the window was slow to answer";
  }
  EXPECT_TRUE(game.Popups().empty()) << "the tooltip is a window of its own";
  // Drawn near the pointer, and no taller than a few lines. The bar's text is there before the
  // frame that shows it: a busy machine draws it a little later.
  std::optional<Shot> s;
  int drawn = 0;
  const int at_x = px, at_y = py;  // a lambda may not capture a structured binding (clang 14)
  game.WaitFor([&] {
    s.emplace(game.Screenshot("doors-tooltip"));
    drawn = s->ok() ? s->count(at_x - 20, at_y, 420, 300, [](Colour c) { return !Blue(c); }) : 0;
    return drawn > 2000;
  }, 5s);
  ASSERT_TRUE(s && s->ok());
  EXPECT_GT(drawn, 2000) << "see doors-tooltip.png";
  EXPECT_EQ(s->count(0, py + 300, 800, 600 - (py + 300), [](Colour c) { return !Blue(c); }), 0) << "a tall tooltip; see doors-tooltip.png";
  EXPECT_LT(ResidentKiB(game.process().pid()), kGameMemoryKiB) << "the game's memory followed the page's";
  CloseCleanly(game);
}

// A select of 100,000 long options opens at once in a short list of ours, the window keeps
// answering, the player's pick reaches the page, and quitting stays at once.
TEST(PaneDoors, ASelectOfAHundredThousandOptionsOpensAtOnce) {
  Site site("select.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "ready", 60s));
  ASSERT_TRUE(PageShows(game, "doors-select-before"));
  const auto [x, y] = OnPage(game, 250, 120);
  // The web process may still be laying out its 100,000 options when the click comes.
  game.Click(x, y, [] { return true; });
  ASSERT_TRUE(game.WaitFor([&] { return game.Command("message").find("option 0 xxx") != std::string::npos; }, 30s))
      << "no list of the options showed: " << game.Command("message").substr(0, 200);
  for (int i = 0; i < 5; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    game.Dump();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "the window was slow to answer";
  }
  EXPECT_LT(ResidentKiB(game.process().pid()), kGameMemoryKiB) << "the game's memory followed the page's";
  // The third row: the list hangs under the select (100, 100, 300 x 40), rows 20 pixels apart.
  // Named values, not a structured binding: the lambda below captures them (clang refuses that).
  const auto row = OnPage(game, 200, 141 + 2 * 20 + 10);
  const int rx = row.first, ry = row.second;
  // The list exists before it is drawn: a click that comes first lands on the page and closes it.
  ASSERT_TRUE(game.WaitFor([&] {
    Shot s = game.Screenshot("doors-select");
    return s.ok() && !Blue(s.at(rx, ry));
  })) << "the list never showed over the page; see doors-select.png";
  const auto [wx, wy] = game.Position();
  const int ticks_before = LastTick(site.server);
  Output({"xdotool", "mousemove", "--sync", std::to_string(wx + rx), std::to_string(wy + ry), "click", "1"});
  // A busy engine may deliver the pick seconds late; it is lost only if the page goes on
  // ticking without it.
  EXPECT_EQ(ResultWhileThePageTicks(site.server, "chosen", ticks_before), "2");
  EXPECT_EQ(game.Command("message").find("option 0"), std::string::npos) << "the list stayed";
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(game.Quit(5s).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
}

// Gigabytes taken in one burst, faster than the engine looks, are stopped a small margin past
// the limit, with the same message.
TEST(PaneDoors, ABurstOfGigabytesIsStoppedNearTheLimit) {
  Site site("burst.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  const std::string want = timbok::pane_words()[TIMBOK_WORD_OUT_OF_MEMORY];
  long most_kib = 0;
  game.WaitFor(
      [&] {
        for (pid_t p : game.process().descendants_named("WebKitWebProcess")) most_kib = std::max(most_kib, ResidentKiB(p));
        return most_kib > 3072L * 1024 || game.Command("message").find(want) != std::string::npos;
      },
      60s);
  EXPECT_NE(game.Command("message").find(want), std::string::npos) << "the pane shows: " << game.Command("message");
  std::printf("the web process's largest resident size: %ld MiB\n", most_kib / 1024);
  // The engine's limit is 1 GiB; without the watchdog the burst reached 4 GB.
  EXPECT_LT(most_kib, 1536L * 1024) << "the burst went well past the limit";
  CloseCleanly(game);
}

// A web process that is busy when the game ends, and so would not end when asked, ends with it.
TEST(PaneDoors, ABusyWebProcessEndsWithTheGame) {
  Site site("busy.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "spinning"));
  game.After(300ms);
  const std::vector<pid_t> started = game.process().descendants();
  ASSERT_FALSE(game.process().descendants_named("WebKitWebProcess").empty());
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(game.Quit(5s).has_value()) << "quit left the program running";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_TRUE(AllEndWithinASecond(started));
  EXPECT_FALSE(Complains(game.Stderr())) << game.Stderr();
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
  const std::string want = timbok::pane_words()[TIMBOK_WORD_OUT_OF_MEMORY];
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
  // The page grows by 640 MiB a second; the engine checks twice a second, the pane's watchdog
  // twenty times, and the page ends a small margin past 1 GiB.
  EXPECT_LT(most_kib, 1536L * 1024) << "the page grew well past the engine's 1 GiB";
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

// However a page asks (subresources, scripts and workers, sockets, beacons, preloads, links
// clicked by script), nothing of it reaches another origin or plain http: no request, not even a
// connection.
TEST(PaneDoors, NothingAPageAsksForLeavesTheSite) {
  Site site("elsewhere.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(Reported(site.server, "done")) << "the page never finished";
  game.After(1s);
  const std::vector<std::string> connections = site.server.connections();
  EXPECT_FALSE(connections.empty()) << "the site itself was never reached";
  for (const std::string& listener : connections) EXPECT_EQ(listener, "https-127.0.0.1") << "a connection reached " << listener;
  for (const Request& r : site.server.requests()) EXPECT_EQ(r.listener, "https-127.0.0.1") << r;
  EXPECT_TRUE(PageShows(game, "doors-elsewhere")) << "the pane left the site";
  EXPECT_EQ(site.home.opened(), "") << "a link clicked by a script reached the desktop's browser";
  CloseCleanly(game);
}

// No desktop service is within a page's reach: wake locks and inhibits, speech, notifications,
// the player's location, media devices, gamepads, the clipboard, sharing.
TEST(PaneDoors, APageReachesNoServiceOfTheDesktop) {
  Site site("desktop.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  const auto said = site.server.wait_for_request([](const Request& r) { return r.path.rfind("/report?step=services&", 0) == 0; }, 20s);
  ASSERT_TRUE(said) << "the page did not report";
  EXPECT_EQ(Decode(said->path.substr(said->path.find("result=") + 7)), "none");
  CloseCleanly(game);
}

// Every file under `dir`, relative to it.
std::set<std::string> FilesUnder(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory()) out.insert(std::filesystem::relative(it->path(), dir).string());
  return out;
}

std::string Listed(const std::set<std::string>& files) {
  std::string out;
  for (const std::string& f : files) out += f + " ";
  return out;
}

// A pane session leaves nothing behind, however quickly it ends and whether or not the session
// has a runtime folder: not in the temporary folder, the runtime folder or the home.
TEST(PaneDoors, APaneSessionLeavesNoFileAnywhere) {
  for (const bool quick : {true, false}) {
    for (const bool runtime : {true, false}) {
      SCOPED_TRACE(std::string(quick ? "quit at once" : "quit after the page") + (runtime ? "" : ", no runtime folder"));
      Site site("index.html");
      const std::filesystem::path tmp = site.home.work() / "tmp";
      std::filesystem::create_directories(tmp);
      Env env = site.home.extra_env();
      env.emplace_back("TMPDIR", tmp.string());
      if (!runtime) env.emplace_back("XDG_RUNTIME_DIR", "");
      const std::set<std::string> runtime_before = FilesUnder(site.home.runtime());
      Game game(SiteArgs(site.server), &site.home, env);
      OpenPane(game);
      if (!quick) {
        ASSERT_TRUE(PageShows(game, "doors-files"));
      }
      EXPECT_TRUE(game.Quit(5s).has_value());
      EXPECT_EQ(Listed(FilesUnder(tmp)), "");
      std::set<std::string> runtime_after = FilesUnder(site.home.runtime());
      for (const std::string& f : runtime_before) runtime_after.erase(f);
      EXPECT_EQ(Listed(runtime_after), "");
      std::set<std::string> home = site.home.NewFiles();
      home.erase("work/tmp");
      EXPECT_EQ(Listed(home), "");
    }
  }
}

}  // namespace
}  // namespace timbok::support

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  timbok::support::XEnvironment::Install();
  return RUN_ALL_TESTS();
}

namespace timbok::support {
namespace {

// A signal to end, with the page shown, closes the game as its window's close does: at once, with
// the shell's status for the signal, and nothing of the engine's left running or in the runtime
// folder.
TEST(PaneDoors, ASignalToEndClosesTheGameCleanly) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Site site("index.html");
    const std::set<std::string> runtime_before = FilesUnder(site.home.runtime());
    Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
    OpenPane(game);
    ASSERT_TRUE(PageShows(game, "doors-signal"));
    const std::vector<pid_t> started = game.process().descendants();
    ASSERT_FALSE(game.process().descendants_named("WebKitWebProcess").empty());
    game.ExpectExitStatus(128 + sig);
    kill(game.pid(), sig);
    ASSERT_TRUE(game.WaitFor([&] { return game.exit_status().has_value(); }, 5s)) << "the game did not end";
    const std::optional<int> st = game.exit_status();
    EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 128 + sig) << StatusText(st);
    EXPECT_TRUE(AllEndWithinASecond(started));
    std::set<std::string> runtime_after = FilesUnder(site.home.runtime());
    for (const std::string& f : runtime_before) runtime_after.erase(f);
    EXPECT_EQ(Listed(runtime_after), "");
    EXPECT_FALSE(Complains(game.Stderr())) << game.Stderr();
  }
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// Blobs without end grow the engine's network process: it is stopped near the same limit as a
// web process, the pane says so in the game's words, and nothing is said on stderr.
TEST(PaneDoors, ANetworkProcessThatGrowsIsStoppedNearTheLimit) {
  Site site("blobs.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  const std::string want = timbok::pane_words()[TIMBOK_WORD_OUT_OF_MEMORY];
  long most_kib = 0;
  game.WaitFor(
      [&] {
        for (pid_t p : game.process().descendants_named("WebKitNetworkProcess")) most_kib = std::max(most_kib, ResidentKiB(p));
        return most_kib > 3072L * 1024 || game.Command("message").find(want) != std::string::npos;
      },
      90s);
  std::printf("the network process's largest resident size: %ld MiB\n", most_kib / 1024);
  EXPECT_NE(game.Command("message").find(want), std::string::npos) << "the pane shows: " << game.Command("message");
  EXPECT_LT(most_kib, 1536L * 1024);
  game.After(500ms);
  EXPECT_FALSE(Complains(game.Stderr())) << game.Stderr();
  EXPECT_TRUE(game.Dump().is_object()) << "the game stopped answering";
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// The engine loads no page of its after its network process is gone: the pane says so, and
// the game plays on.
TEST(PaneDoors, ALostNetworkProcessIsSaid) {
  Site site("index.html");
  Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(PageShows(game, "doors-network-before"));
  const std::vector<pid_t> network = game.process().descendants_named("WebKitNetworkProcess");
  ASSERT_FALSE(network.empty());
  for (pid_t p : network) kill(p, SIGKILL);
  const std::string want = timbok::pane_words()[TIMBOK_WORD_CRASHED];
  EXPECT_TRUE(game.WaitFor([&] { return game.Command("message").find(want) != std::string::npos; }, 10s))
      << "the pane shows: " << game.Command("message");
  EXPECT_TRUE(game.Dump()["T3"]["enabled"]) << "the game behind the pane runs on";
  // (The web process may say on stderr that its network process went: that is the engine's
  // own line, written before the pane can know.)
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// A game killed outright leaves the engine's files in the runtime folder; the next game removes
// them, and nothing that is not a dead game's of ours.
TEST(PaneDoors, TheNextGameRemovesWhatAKilledOneLeft) {
  Site site("index.html");
  // Another program's sandbox information, which must stay.
  const std::filesystem::path others = site.home.runtime() / ".flatpak" / "webkit-1-7";
  std::filesystem::create_directories(others);
  {
    Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
    OpenPane(game);
    ASSERT_TRUE(PageShows(game, "doors-killed"));
    game.ExpectKilled();
    for (pid_t p : game.process().descendants()) kill(p, SIGKILL);
    kill(game.pid(), SIGKILL);
    game.WaitFor([&] { return game.exit_status().has_value(); }, 5s);
  }
  std::set<std::string> left = FilesUnder(site.home.runtime());
  ASSERT_NE(Listed(left).find("webkit-"), std::string::npos) << "the killed game left nothing to remove: " << Listed(left);
  {
    Game game(SiteArgs(site.server), &site.home, site.home.extra_env());
    OpenPane(game);
    ASSERT_TRUE(PageShows(game, "doors-after-killed"));
    EXPECT_TRUE(game.Quit(5s).has_value());
  }
  std::set<std::string> after = FilesUnder(site.home.runtime());
  for (const std::string& f : after)
    EXPECT_TRUE(f.find(".timbok-engine-") == std::string::npos && (f.find("webkit-") == std::string::npos || f.find("webkit-1-7") != std::string::npos))
        << "left: " << f;
  EXPECT_TRUE(std::filesystem::exists(others)) << "another program's folder went";
}

}  // namespace
}  // namespace timbok::support
