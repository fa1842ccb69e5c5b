// The test support's own promises: processes that end with their owner, the loopback web server,
// and a player whose programs see nothing of the machine's session.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_client.h"
#include "tls_server.h"

namespace {

using namespace timbok::support;
using namespace std::chrono_literals;

// A process's environment as it started, sorted.
std::vector<std::string> EnvironmentOf(pid_t pid) {
  std::vector<std::string> out;
  // The kernel keeps this as one block of NAME=value entries, each closed by a NUL, fixed at exec
  // time: a later setenv in that process need not show here.
  std::string all = ReadFile("/proc/" + std::to_string(pid) + "/environ");
  // "A=1\0B=2\0" gives "A=1" and "B=2". A tail without its NUL is dropped, and empty text gives an
  // empty list.
  for (std::size_t at = 0, nul; (nul = all.find('\0', at)) != std::string::npos; at = nul + 1) out.push_back(all.substr(at, nul - at));
  std::sort(out.begin(), out.end());
  return out;
}

// Brings an Env into the same NAME=value, sorted form that EnvironmentOf returns, so the two can
// be compared with == whatever order the variables were passed in.
std::vector<std::string> Sorted(const Env& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Support, AProcessReportsHowItEnded) {
  struct Case {
    std::vector<std::string> argv;
    bool exited;
    int code;  // exit status or signal
  } cases[] = {
      {{"true"}, true, 0},
      {{"sh", "-c", "exit 3"}, true, 3},
      {{"sh", "-c", "kill -KILL $$"}, false, SIGKILL},
  };
  for (const auto& c : cases) {
    Process p(c.argv);
    // The result is empty when the ten seconds run out, so it has to be tested before the wait
    // macros read it.
    auto st = p.wait_exit(10s);
    ASSERT_TRUE(st) << c.argv.back();
    EXPECT_FALSE(p.alive());
    EXPECT_EQ(WIFEXITED(*st), c.exited) << c.argv.back();
    // WEXITSTATUS means something only after a normal exit and WTERMSIG only after a signal, so
    // the case's own flag picks which one is read.
    EXPECT_EQ(c.exited ? WEXITSTATUS(*st) : WTERMSIG(*st), c.code) << c.argv.back();
  }
  // A program that cannot be started is reported by the constructor itself, not as an exit status
  // to be waited for.
  EXPECT_THROW(Process({"/nonexistent/program"}), SetupError);
}

TEST(Support, StoppingAProcessEndsItsGroupAndTheChildrenThatLeftIt) {
  std::vector<pid_t> tree;
  {
    // One child stays in the group, one starts a session of its own; the shell becomes the third.
    Process p({"sh", "-c", "sleep 300 & setsid sleep 300 & exec sleep 300"});
    // A forked child is still called sh or setsid until its exec, so waiting for the name also
    // waits until setsid has left the group. The count is two because the third sleep is p itself,
    // not a descendant.
    ASSERT_TRUE(WaitFor([&] { return p.descendants_named("sleep").size() == 2; }));
    // The pids must be noted while p lives; after the block there is no process left to ask for
    // its descendants.
    tree = p.descendants();
    EXPECT_TRUE(p.alive());
  }
  ASSERT_EQ(tree.size(), 2u);
  // A pid may already belong to an unrelated process, so one with a different name counts as ended
  // too.
  for (pid_t d : tree) EXPECT_TRUE(ProcessName(d).empty() || ProcessName(d) != "sleep") << d << " is left";
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

TEST(Support, TheWebServerAnswersEachRouteOnItsListeners) {
  TlsServer server;
  // These are 11 bytes, which is the content-length the plain http case below expects.
  server.put("index.html", "<p>home</p>");
  server.put("a/b.css", "p{}");
  ASSERT_TRUE(server.alive());
  ASSERT_NE(server.https_port(), server.http_port());
  // An empty path gives bare origins, to which the cases add paths of their own; the default "/"
  // would double the slash.
  const std::string https = server.https_url(""), other = server.https_url("", "127.0.0.2"), http = server.http_url("");
  struct Case {
    std::string url, status, header;  // header: a line the answer must hold (lower case)
  } cases[] = {
      {https + "/", "200", "content-type: text/html; charset=utf-8"},
      {other + "/a/b.css", "200", "content-type: text/css; charset=utf-8"},
      {http + "/", "200", "content-length: 11"},
      {https + "/missing.html", "404", ""},
      {https + "/../cert.pem", "404", ""},
      {https + "/redirect-to-http", "302", "location: " + http + "/redirected"},
      {https + "/attachment/notes.txt", "200", "content-disposition: attachment; filename=\"notes.txt\""},
      {https + "/set-cookie", "200", "strict-transport-security: max-age=86400"},
      {http + "/set-cookie", "200", "set-cookie: timbok_test=1; max-age=86400; path=/"},
      {https + "/report?x=1", "204", ""},
  };
  for (const auto& c : cases) {
    // --path-as-is keeps "/../" for the server to refuse; the certificate must hold for both addresses.
    std::string head = Output({"curl", "-s", "--path-as-is", "--cacert", server.cert_path().string(), "-o", "/dev/null",
                            "-D", "-", c.url});
    // Header names may come in either case, so the whole answer is lowered; the expected lines
    // must then be written in lower case, values included.
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    // The spaces tie the number to the status line: a header value such as a length of 200 ends in
    // a line break, not a space.
    EXPECT_NE(head.find(" " + c.status + " "), std::string::npos) << c.url << "\n" << head;
    // An empty header is found at position 0, so those cases check the status alone.
    EXPECT_NE(head.find(c.header), std::string::npos) << c.url << "\n" << head;
  }
  EXPECT_EQ(Output({"curl", "-s", "--cacert", server.cert_path().string(), server.https_url("/attachment/x")}), "timbok attachment");
  EXPECT_EQ(Shell("curl -s -D - " + http + "/set-cookie | grep -ic strict-transport"), "0") << "HSTS only over https";

  auto got = server.requests();
  // Ten cases and the two single calls above make twelve. curl runs without -L, so the redirect
  // adds no request, and as the calls run one after another, got[i] belongs to cases[i].
  ASSERT_EQ(got.size(), std::size(cases) + 2);
  EXPECT_EQ(got[0].listener, "https-127.0.0.1");
  EXPECT_EQ(got[1].listener, "https-127.0.0.2");
  EXPECT_EQ(got[1].path, "/a/b.css");
  EXPECT_EQ(got[1].host, "127.0.0.2:" + std::to_string(server.https_port()));
  EXPECT_EQ(got[2].listener, "http");
  // With no time to wait the log is still read once, which is enough for a request already made.
  EXPECT_TRUE(server.wait_for_request([](const Request& r) { return r.path == "/report?x=1" && r.method == "GET"; }, 0ms));
  EXPECT_FALSE(server.wait_for_request([](const Request& r) { return r.path == "/never"; }, 100ms));
}

TEST(Support, TheWebServerAndItsFolderGoWithIt) {
  std::filesystem::path dir;
  pid_t pid = -1;
  {
    TlsServer server;
    // Path and pid are copied out because both are checked after the server object is gone.
    dir = server.dir();
    pid = server.process().pid();
    EXPECT_TRUE(std::filesystem::exists(server.cert_path()));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(ProcessName(pid).empty());
  // Left alone, it ends by itself after its lifetime.
  TlsServer::Options short_lived;
  short_lived.lifetime = 1s;
  TlsServer brief(short_lived);
  // Only the lifetime can end the server here, as wait_exit runs before the destructor; ten
  // seconds leave ample room for the one second it was given.
  EXPECT_TRUE(brief.process().wait_exit(10s)) << "still running after its lifetime";
}


TEST(Support, TheWindowGetsThePlayersEnvironmentAndNothingOfOurs) {
  // What a machine's session would hand down: a bus, a stray setting, a home.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  setenv("TIMBOK_STRAY_SETTING", "1", 1);
  setenv("GSK_RENDERER", "gl", 1);
  // Made after the variables above are set, so that anything copied from this process by the
  // player or the game would show up in the comparison.
  Player player;
  Game game({}, &player, {{"GDK_SCALE", "1"}});
  std::vector<std::string> want = Sorted(player.env());
  want.push_back("GDK_SCALE=1");
  std::sort(want.begin(), want.end());
  // The whole lists are compared, so a variable too many fails the test just as a missing or
  // changed one does.
  EXPECT_EQ(EnvironmentOf(game.pid()), want);
  ASSERT_NE(player.bus(), nullptr);
  EXPECT_NE(std::find(want.begin(), want.end(), "DBUS_SESSION_BUS_ADDRESS=" + player.bus()->address()), want.end());
  EXPECT_EQ(player.NewFiles(), std::set<std::string>{}) << "the window wrote into the player's home";
  EXPECT_EQ(player.autolaunches(), "");
  // The environment belongs to the whole test process, and tests run later in it would otherwise
  // inherit these.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("TIMBOK_STRAY_SETTING");
  unsetenv("GSK_RENDERER");
}

// gdbus asks GLib for the session bus, as the game does.
std::string AskTheBus(const Player& player, int* status) {
  ProcessOptions o;
  o.only_env = true;
  o.env = player.env();
  // Holds the log only for this call; the text is read into the return value before the folder is
  // destroyed.
  TempDir out("timbok-gdbus-");
  o.log = out.path() / "log";
  Process p({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.GetId"},
            o);
  // A timeout or a death by signal is turned into -1, which no real exit status can be.
  const auto st = p.wait_exit(20s);
  *status = st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
  return ReadFile(o.log);
}

TEST(Support, APlayersOwnBusAnswersAndAPlayerWithoutOneCannotStartOne) {
  {
    Player player;
    int status = -1;
    const std::string said = AskTheBus(player, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(player.autolaunches(), "");
  }
  Player player(Player::Bus::none);
  EXPECT_EQ(player.bus(), nullptr);
  int status = -1;
  const std::string said = AskTheBus(player, &status);
  EXPECT_NE(status, 0) << said;
  // GLib's last resort reached the stand-in, which refused; nothing was started or written.
  EXPECT_NE(player.autolaunches().find("--autolaunch="), std::string::npos) << said;
  EXPECT_EQ(player.NewFiles(), std::set<std::string>{});
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

TEST(Support, ControlsAreWhereTheWindowSaysAndAfterWaitsForTheWindowsOwnClock) {
  Game game;
  const Rect b = game.Control("B"), stop = game.Control("Bstop"), field = game.Control("PB");
  EXPECT_GT(b.w, 0);
  EXPECT_GT(stop.x, b.x);
  // The button must start below the field's last row: a field at y 10 with height 20 ends at row
  // 29, so 30 is the first y that passes.
  EXPECT_GT(b.y, field.y + field.h - 1);
  EXPECT_EQ(game.Scale(), 1);
  EXPECT_TRUE(game.ClickStart([&] { return game.Dump()["T1"]["enabled"] == true; }));
  // This first answer is dropped; only the one fetched after the wait is counted.
  game.Command("ticks");
  const auto from = std::chrono::steady_clock::now();
  game.After(300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - from, 300ms);
  // The hero ticks every 50 ms: in 300 ms of the window's loop, several times.
  const auto ticks = nlohmann::json::parse(game.Command("ticks"));
  // At full rate 300 ms hold six ticks of 50 ms. Asking for three leaves room for a busy machine
  // on which some come late.
  EXPECT_GE(std::count_if(ticks.begin(), ticks.end(), [](const auto& t) { return t[0] == "T1"; }), 3) << ticks.dump();
}

}  // namespace
