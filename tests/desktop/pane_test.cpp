// The browser pane for real: WebKit in the test build of the window, against a loopback HTTPS
// server of the test's own that logs every request, on a fresh home folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "game_client.h"
#include "tls_server.h"
#include "pane_support.h"
#include "app/words.h"
#include "toolkit/browser/pane_texts.h"
#include "toolkit/browser/pane_words.h"

namespace timbok::support {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using toolkit::browser::LoadFailure;
// The reason as the game words it: the pane's module shows the words the window gives it.
std::string GameReason(toolkit::browser::LoadFailure why) {
  return timbok::pane_words()[static_cast<std::size_t>(TIMBOK_WORD_OFFLINE + static_cast<int>(why))];
}

TEST(BrowserPane, KeepsToTheSiteTouchesNoFileAndStoresNothing) {
  Home home;
  TlsServer server;
  PutSite(server);
  {
    Game game(SiteArgs(server), &home, home.extra_env());
    OpenPane(game);
    ASSERT_TRUE(PageShows(game, "pane-site")) << "the site did not show; see pane-site.png";
    ASSERT_TRUE(server.wait_for_request([](const Request& r) { return r.path.rfind("/report?step=done", 0) == 0; }, 60s))
        << "the escape page did not finish";
    const auto reports = Reports(server);

    // Every permission is denied, or the feature is not there at all.
    for (const char* step : {"geolocation", "notifications", "camera", "microphone", "clipboard", "pointer-lock", "fullscreen"}) {
      ASSERT_EQ(reports.count(step), 1u) << step;
      const std::string result = reports.find(step)->second;
      EXPECT_TRUE(result.rfind("denied", 0) == 0 || result == "absent") << step << ": " << result;
    }
    EXPECT_EQ(reports.find("storage")->second, "set") << "the page itself may use cookies, in memory";
    // No new windows, and the page outlived every navigation away.
    EXPECT_EQ(reports.find("window-open")->second, "null");
    EXPECT_EQ(reports.find("window-open-http")->second, "null");
    EXPECT_EQ(reports.count("navigation"), 6u);
    for (auto [it, end] = reports.equal_range("navigation"); it != end; ++it)
      EXPECT_NE(it->second.find(" stayed"), std::string::npos) << it->second;

    // The player clicks the link to another host: the desktop's browser gets it, the pane does not.
    const std::string away = server.https_url("/clicked-away", "127.0.0.2");
    const auto [x, y] = OnPage(game, 100, 100);  // on the page's link to elsewhere
    game.Click(x, y, [&] { return home.opened().find(away) != std::string::npos; });
    EXPECT_EQ(home.opened(), away + "\n");
    EXPECT_TRUE(PageShows(game, "pane-site-after-click"));

    const std::optional<int> status = game.Quit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  }

  // What reached the server: only the site's own host over https, and none of the escapes.
  std::set<std::string> paths;
  for (const Request& r : server.requests()) {
    EXPECT_EQ(r.listener, "https-127.0.0.1") << r;
    paths.insert(r.path.substr(0, r.path.find('?')));
  }
  for (const char* never : {"/opened-window", "/redirected", "/insecure-image.png", "/insecure-script.js",
                            "/insecure-frame.html", "/insecure-socket", "/framed-other-host", "/script-nav-http",
                            "/script-nav-other-host", "/clicked-away"})
    EXPECT_EQ(paths.count(never), 0u) << never;
  EXPECT_EQ(paths.count("/redirect-to-http"), 1u) << "the redirect was tried";
  EXPECT_EQ(paths.count("/set-cookie"), 1u);

  // Nothing in the home folder was made, replaced or deleted; no engine data was kept.
  for (const auto& [name, text] : Home::planted()) EXPECT_EQ(ReadFile(home.root() / name), text) << name;
  EXPECT_EQ(home.NewFiles(), std::set<std::string>{}) << "files left in the fresh home folder";
}

TEST(BrowserPane, APageThatCannotLoadShowsOurOwnPageWithTheReason) {
  TlsServer server;
  TlsServer old_server(TlsServer::Options{{}, std::chrono::seconds(120), true});
  // A loopback port nobody listens on: taken from the kernel, then let go.
  const int closed = [] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return static_cast<int>(ntohs(a.sin_port));
  }();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    LoadFailure why;
  };
  const Case cases[] = {
      {"refused", {"--site", "127.0.0.1:" + std::to_string(closed)}, LoadFailure::refused},
      {"untrusted-certificate", SiteArgs(server, false), LoadFailure::certificate},
      {"unknown-host", {"--site", "no-such-host.invalid"}, LoadFailure::unknown_host},
      // Plain http on the https port: the handshake fails, no certificate is to blame.
      // Plain http on the https port: the handshake fails (the TLS library reports no more than
      // an unexpected packet, so the pane cannot tell it from another failed handshake).
      {"plain-http-on-the-https-port", {"--site", "127.0.0.1:" + std::to_string(server.http_port())}, LoadFailure::secure_connection},
      // TLS 1.0 only, which today's browsers refuse: no secure connection, though its certificate is trusted.
      {"tls-1.0-only", SiteArgs(old_server), LoadFailure::secure_connection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    Game game(c.args, &home, home.extra_env());
    OpenPane(game);
    const std::string want = "Страница не открылась: " + GameReason(c.why);
    EXPECT_TRUE(game.WaitFor([&] { return game.Command("title") == want; }, 30s)) << game.Command("title");
    // Our page: a red heading on white, where the engine's page would be grey and English.
    EXPECT_TRUE(game.WaitFor([&] {
      Shot s = game.Screenshot("pane-failed-" + c.name);
      return s.ok() && s.at(700, 500) == kWhite &&
             s.count(0, 0, 400, 80, [](Colour x) { return x.r > 150 && x.g < 60 && x.b < 60; }) > 100;
    })) << "see pane-failed-" << c.name << ".png";
  }
  for (const Request& r : server.requests()) ADD_FAILURE() << "an untrusted server got a request: " << r;
  for (const Request& r : old_server.requests()) ADD_FAILURE() << "a TLS 1.0 server got a request: " << r;
}

TEST(BrowserPane, TheWebProcessDyingLeavesTheGameRunningWithOurMessage) {
  Home home;
  TlsServer server;
  PutSite(server);
  Game game(SiteArgs(server), &home, home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(PageShows(game, "pane-before-kill"));
  const std::vector<pid_t> web = game.process().descendants_named("WebKitWebProcess");
  ASSERT_FALSE(web.empty());
  for (pid_t p : web) kill(p, SIGKILL);

  // Our message replaces the page: no blue left, dark writing in the middle of the pane.
  EXPECT_TRUE(game.WaitFor(
      [&] {
        Shot s = game.Screenshot("pane-engine-gone");
        return s.ok() && s.count(0, 0, 800, 600, Blue) == 0 &&
               s.count(150, 200, 500, 200, [](Colour c) { return c.r < 90 && c.g < 90 && c.b < 90; }) > 200;
      },
      10s))
      << "see pane-engine-gone.png";
  EXPECT_TRUE(game.Dump()["T3"]["enabled"]) << "the game behind the pane runs on";

  // Its button hands the site's address to the desktop's browser.
  const std::string site = server.https_url("/");
  EXPECT_TRUE(ClickMessageButton(game, [&] { return home.opened().find(site) != std::string::npos; }));
  EXPECT_EQ(home.opened(), site + "\n");

  const std::optional<int> status = game.Quit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

// Where WebKit's sandbox cannot start (here: a chroot whose root is no mount point, where
// bubblewrap fails), WebKit would abort the whole program; the pane says so instead.
// Few open files allowed: a soft limit is raised and the site shows; a hard one is met with our
// message, and the game runs on. Either way nothing aborts.
TEST(BrowserPane, FewOpenFilesAllowedNeverAbortTheGame) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard limit 20" : "soft limit 20");
    Home home;
    TlsServer server;
    PutSite(server);
    const std::vector<std::string> limit{"prlimit", hard ? "--nofile=20:20" : "--nofile=20:4096", "--"};
    Game game(Game::Options{SiteArgs(server), &home, home.extra_env(), limit});
    OpenPane(game);
    if (hard) {
      EXPECT_TRUE(game.WaitFor([&] { return game.Command("message").find("ulimit -n") != std::string::npos; }, 10s))
          << game.Command("message");
    } else {
      EXPECT_TRUE(PageShows(game, "pane-few-files"));
    }
    EXPECT_TRUE(game.Dump()["T3"]["enabled"]) << "the game behind the pane runs on";
    const std::optional<int> status = game.Quit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  }
}

TEST(BrowserPane, WithoutAWorkingSandboxThePaneSaysSoAndTheGameRunsOn) {
  const std::vector<std::string> chroot{"bash", TIMBOK_CHROOT_SCRIPT, "--ro", TIMBOK_BUILD_DIR, "--"};
  const std::string made = Shell("bash " TIMBOK_CHROOT_SCRIPT " true >/dev/null 2>&1; echo $?");
  if (made == "125") GTEST_SKIP() << "no right to make a mount namespace here";
  ASSERT_EQ(made, "0") << "the chroot does not run a plain command";
  Game game(Game::Options{{"--site", "timbok.example"}, nullptr, WithoutLeakCheck(), chroot});
  OpenPane(game);
  EXPECT_TRUE(game.WaitFor(
      [&] {
        Shot s = game.Screenshot("pane-no-sandbox");
        return s.ok() && s.width() >= 800 && s.at(700, 500) == kWhite &&
               s.count(150, 200, 500, 200, [](Colour c) { return c.r < 90 && c.g < 90 && c.b < 90; }) > 200;
      },
      10s))
      << "see pane-no-sandbox.png";
  EXPECT_TRUE(game.process().descendants_named("WebKitWebProcess").empty());
  json d = game.Dump();
  EXPECT_TRUE(d["T3"]["enabled"]) << "the game behind the pane runs on";
  const std::optional<int> status = game.Quit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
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

// A runtime folder with no room left: the pane says so in the game's words before the engine
// starts anything, and nothing of the engine's runs or is left.
TEST(BrowserPane, AFullRuntimeFolderIsSaidAndStartsNothing) {
  const std::string can = Shell("unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /mnt' >/dev/null 2>&1; echo $?");
  if (can != "0") GTEST_SKIP() << "no right to make a mount namespace here";
  Home home;
  TlsServer server;
  PutSite(server);
  // The runtime folder a small tmpfs of its own, filled up, in a mount namespace of the game's.
  const std::vector<std::string> full{
      "unshare", "-m", "--propagation", "private", "sh", "-c",
      "mount -t tmpfs -o size=256k tmpfs \"$XDG_RUNTIME_DIR\" && { cat /dev/zero > \"$XDG_RUNTIME_DIR/filler\"; } 2>/dev/null;"
      " exec \"$@\"",
      "sh"};
  Game game(Game::Options{SiteArgs(server), &home, home.extra_env(), full});
  OpenPane(game);
  const std::string word = timbok::pane_words()[TIMBOK_WORD_RUNTIME_FULL];
  const std::string before = word.substr(0, word.find("{folder}"));
  EXPECT_TRUE(game.WaitFor([&] { return game.Command("message").find(before) != std::string::npos; }, 10s))
      << "the pane shows: " << game.Command("message");
  EXPECT_EQ(game.Command("message").find("{folder}"), std::string::npos);
  for (const char* name : {"WebKitWebProcess", "WebKitNetworkProcess", "bwrap", "xdg-dbus-proxy"})
    EXPECT_TRUE(game.process().descendants_named(name).empty()) << name << " runs";
  EXPECT_TRUE(game.Dump()["T3"]["enabled"]) << "the game behind the pane runs on";
  EXPECT_EQ(game.Quit(), std::optional<int>(0));
}

}  // namespace
}  // namespace timbok::support

namespace timbok::support {
namespace {

// A server on loopback that takes connections and never says a word: no handshake, no page.
class SilentServer {
public:
  SilentServer() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 16) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    m_port = ntohs(a.sin_port);
  }
  ~SilentServer() {
    if (m_fd >= 0) close(m_fd);  // the connections waiting in its queue go with it
  }
  int port() const { return m_port; }

private:
  int m_fd = -1;
  int m_port = 0;
};

// A site that accepts the connection and never answers: past the deadline the pane shows our
// page with the reason, and the game plays on.
TEST(BrowserPane, ASilentSiteIsSaidPastItsDeadline) {
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  Home home;
  Game game({"--site", "127.0.0.1:" + std::to_string(silent.port())}, &home, home.extra_env());
  OpenPane(game);
  const std::string want = timbok::pane_words()[TIMBOK_WORD_TIMED_OUT];
  EXPECT_TRUE(game.WaitFor([&] { return game.Command("title").find(want) != std::string::npos; }, 30s))
      << "the pane shows '" << game.Command("title") << "'";
  game.Screenshot("pane-silent-site");
  EXPECT_TRUE(game.Dump()["T3"]["enabled"]) << "the game behind the pane runs on";
}

// A web process that stops answering (stopped by a signal): the pane says so within seconds.
TEST(BrowserPane, AWebProcessThatStopsAnsweringIsSaid) {
  Home home;
  TlsServer server;
  PutSite(server);
  Game game(SiteArgs(server), &home, home.extra_env());
  OpenPane(game);
  ASSERT_TRUE(PageShows(game, "pane-before-stop"));
  const std::vector<pid_t> web = game.process().descendants_named("WebKitWebProcess");
  ASSERT_FALSE(web.empty());
  for (pid_t p : web) kill(p, SIGSTOP);
  const std::string want = timbok::pane_words()[TIMBOK_WORD_STOPPED];
  // The engine notices when it next waits for the page's answer: a key pressed on the page.
  const auto [x, y] = OnPage(game, 400, 300);
  game.Click(x, y, [] { return true; });
  bool said = false;
  for (int i = 0; i < 30 && !said; ++i) {
    Output({"xdotool", "key", "a"});
    said = game.WaitFor([&] { return game.Command("message").find(want) != std::string::npos; }, 1s);
  }
  for (pid_t p : web) kill(p, SIGCONT);
  EXPECT_TRUE(said) << "the pane shows: " << game.Command("message");
  EXPECT_TRUE(game.Dump()["T3"]["enabled"]) << "the game behind the pane runs on";
}

}  // namespace
}  // namespace timbok::support
