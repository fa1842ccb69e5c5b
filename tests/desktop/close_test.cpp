// Closing the game window ends the program cleanly, with or without a session bus and with or
// without an accessibility bus on the display; where a session bus exists the game is still on
// the accessibility bus. Every row starts its own buses under this binary's own Xvfb, and closes
// the window the way a window manager passes on a click on the close button: WM_DELETE_WINDOW.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) break gtest's headers.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kTitle = "тимбок";

std::string Slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The last lines of a log, for failure messages.
std::string Tail(const std::string& text, std::size_t max = 3000) {
  return text.size() <= max ? text : "…" + text.substr(text.size() - max);
}

std::string Which(const std::string& prog) {
  if (prog.find('/') != std::string::npos) return prog;
  std::stringstream path(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');)
    if (!dir.empty() && access((dir + "/" + prog).c_str(), X_OK) == 0) return dir + "/" + prog;
  return prog;
}

// A scratch folder, removed with everything in it.
class TempDir {
public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "timbok-close-XXXXXX").string();
    if (mkdtemp(t.data())) m_path = t;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  bool ok() const { return !m_path.empty(); }
  // A private folder inside, as XDG_RUNTIME_DIR must be.
  std::string dir(const std::string& name) const {
    fs::path p = m_path / name;
    fs::create_directories(p);
    chmod(p.c_str(), 0700);
    return p.string();
  }

private:
  fs::path m_path;
};

// A process of the test's own: exact argv and environment, output to a log, optionally a pipe
// on descriptor 3 for the line a server reports when ready. It dies with the test process
// (PR_SET_PDEATHSIG) and is stopped when this object goes, whatever happened in between.
class Child {
public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, fs::path log,
        bool report_fd = false)
      : m_log(std::move(log)) {
    int report[2] = {-1, -1};
    if (report_fd && pipe2(report, O_CLOEXEC) != 0) return;
    int out = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::string exe = Which(argv.at(0));
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (report[1] >= 0) {
        if (report[1] == 3) fcntl(3, F_SETFD, 0);
        else dup2(report[1], 3);
      }
      execve(exe.c_str(), args.data(), envp.data());
      _exit(127);
    }
    close(out);
    close(in);
    if (report[1] >= 0) close(report[1]);
    m_report = report[0];
  }
  ~Child() {
    stop();
    if (m_report >= 0) close(m_report);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  std::string log() const { return Slurp(m_log); }

  bool alive() {
    if (m_pid <= 0 || m_status) return false;
    int st = 0;
    if (waitpid(m_pid, &st, WNOHANG) == m_pid) m_status = st;
    return !m_status;
  }

  // The first line written to descriptor 3, or "" when the child closes it, dies or takes
  // longer than `limit`.
  std::string report(std::chrono::milliseconds limit = 20s) {
    std::string line;
    auto end = Clock::now() + limit;
    while (m_report >= 0 && Clock::now() < end) {
      pollfd p{m_report, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char ch;
      if (read(m_report, &ch, 1) != 1) break;
      if (ch == '\n') return line;
      line += ch;
    }
    return "";
  }

  // The wait status once the child has ended by itself, within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (alive() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    return m_status;
  }

  void stop() {
    if (!alive()) return;
    kill(m_pid, SIGTERM);
    if (!wait_exit(3s)) {
      kill(m_pid, SIGKILL);
      int st = 0;
      waitpid(m_pid, &st, 0);
      m_status = st;
    }
  }

private:
  fs::path m_log;
  pid_t m_pid = -1;
  int m_report = -1;
  std::optional<int> m_status;
};

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// This binary's X server, on a display the server picks itself, with a connection of the test's
// own to read and clear root-window properties and to ask windows to close. No reset when the
// last client leaves, so AT_SPI_BUS stays once the launcher has set it and disconnected.
class XServer {
public:
  explicit XServer(const TempDir& tmp)
      : m_proc({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
               {"PATH=/usr/bin:/bin"}, tmp.dir("logs") + "/xvfb.log", true) {
    std::string n = m_proc.report();
    if (n.empty() || !m_proc.alive()) return;
    m_name = ":" + n;
    m_dpy = XOpenDisplay(m_name.c_str());
  }
  ~XServer() {
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  bool ok() { return m_dpy && m_proc.alive(); }
  bool alive() { return m_proc.alive(); }
  const std::string& name() const { return m_name; }

  std::optional<std::string> root_property(const char* name) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::optional<std::string> value;
    if (XGetWindowProperty(m_dpy, DefaultRootWindow(m_dpy), XInternAtom(m_dpy, name, False), 0, 4096, False,
                           AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
        type != None && format == 8)
      value = std::string(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return value;
  }
  void delete_root_property(const char* name) {
    XDeleteProperty(m_dpy, DefaultRootWindow(m_dpy), XInternAtom(m_dpy, name, False));
    XSync(m_dpy, False);
  }
  // What a window manager sends when the user clicks the close button.
  void request_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_dpy, w, False, NoEventMask, &e);
    XSync(m_dpy, False);
  }

private:
  Child m_proc;
  std::string m_name;
  Display* m_dpy = nullptr;
};

// A session-type message bus of the test's own, on a socket in the scratch folder. Its
// configuration has no service folders, so nothing is started on demand behind the test's back.
class Bus {
public:
  Bus(const TempDir& tmp, const std::string& name) : m_proc(start(tmp, name)) {
    m_address = m_proc.report();
  }
  bool ok() { return !m_address.empty() && m_proc.alive(); }
  bool alive() { return m_proc.alive(); }
  const std::string& address() const { return m_address; }
  std::string log() const { return m_proc.log(); }

private:
  static Child start(const TempDir& tmp, const std::string& name) {
    std::string dir = tmp.dir(name);
    std::ofstream(dir + "/bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << dir << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return Child({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--print-address=3"},
                 {"PATH=/usr/bin:/bin"}, tmp.dir("logs") + "/" + name + ".log", true);
  }
  Child m_proc;
  std::string m_address;
};

// at-spi-bus-launcher on a given session bus: it starts the accessibility bus and puts its
// address on the root window (AT_SPI_BUS), as a desktop session does at login.
class A11yLauncher {
public:
  A11yLauncher(const TempDir& tmp, XServer& x, const Bus& session)
      : m_x(x),
        m_proc({kLauncher, "--launch-immediately"},
               {"PATH=/usr/bin:/bin", "DISPLAY=" + x.name(), "HOME=" + tmp.dir("launcher-home"),
                "XDG_RUNTIME_DIR=" + tmp.dir("launcher-run"), "DBUS_SESSION_BUS_ADDRESS=" + session.address()},
               tmp.dir("logs") + "/launcher.log") {
    for (auto end = Clock::now() + 20s; Clock::now() < end && m_proc.alive(); std::this_thread::sleep_for(50ms))
      if (auto a = x.root_property("AT_SPI_BUS")) {
        m_address = *a;
        break;
      }
  }
  ~A11yLauncher() {
    m_proc.stop();
    m_x.delete_root_property("AT_SPI_BUS");
  }
  bool ok() { return !m_address.empty() && m_proc.alive(); }
  bool alive() { return m_proc.alive(); }
  const std::string& address() const { return m_address; }
  std::string log() const { return m_proc.log(); }

private:
  XServer& m_x;
  Child m_proc;
  std::string m_address;
};

GVariant* Call(GDBusConnection* c, const char* dest, const char* path, const char* iface, const char* method,
               GVariant* args, const char* reply) {
  return g_dbus_connection_call_sync(c, dest, path, iface, method, args, G_VARIANT_TYPE(reply),
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// Whether the process `pid` has a connection of its own on the bus.
bool OnBus(GDBusConnection* c, pid_t pid) {
  bool found = false;
  GVariant* names = Call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                         nullptr, "(as)");
  if (!names) return false;
  GVariantIter* it;
  const char* name;
  g_variant_get(names, "(as)", &it);
  while (!found && g_variant_iter_next(it, "&s", &name)) {
    if (name[0] != ':') continue;
    GVariant* owner = Call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
    if (!owner) continue;
    guint32 owner_pid = 0;
    g_variant_get(owner, "(u)", &owner_pid);
    g_variant_unref(owner);
    found = owner_pid == static_cast<guint32>(pid);
  }
  g_variant_iter_free(it);
  g_variant_unref(names);
  return found;
}

// The names of the windows that the process `pid` shows through the accessibility registry.
std::vector<std::string> WindowsOnA11yBus(GDBusConnection* c, pid_t pid) {
  std::vector<std::string> names;
  GVariant* apps = Call(c, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                        "GetChildren", nullptr, "(a(so))");
  if (!apps) return names;
  GVariantIter* it;
  const char *app, *app_path;
  g_variant_get(apps, "(a(so))", &it);
  while (g_variant_iter_next(it, "(&s&o)", &app, &app_path)) {
    GVariant* owner = Call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", app), "(u)");
    guint32 owner_pid = 0;
    if (owner) {
      g_variant_get(owner, "(u)", &owner_pid);
      g_variant_unref(owner);
    }
    if (owner_pid != static_cast<guint32>(pid)) continue;
    GVariant* windows = Call(c, app, app_path, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!windows) continue;
    GVariantIter* wit;
    const char *wbus, *wpath;
    g_variant_get(windows, "(a(so))", &wit);
    while (g_variant_iter_next(wit, "(&s&o)", &wbus, &wpath)) {
      GVariant* name = Call(c, wbus, wpath, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
      if (!name) continue;
      GVariant* v;
      g_variant_get(name, "(v)", &v);
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) names.emplace_back(g_variant_get_string(v, nullptr));
      g_variant_unref(v);
      g_variant_unref(name);
    }
    g_variant_iter_free(wit);
    g_variant_unref(windows);
  }
  g_variant_iter_free(it);
  g_variant_unref(apps);
  return names;
}

struct Row {
  bool session_bus;
  bool a11y_bus;
};

std::string RowName(const testing::TestParamInfo<Row>& info) {
  return std::string(info.param.session_bus ? "SessionBus" : "NoSessionBus") +
      (info.param.a11y_bus ? "_A11yBus" : "_NoA11yBus");
}

class CloseTest : public testing::TestWithParam<Row> {
protected:
  static void SetUpTestSuite() {
    s_tmp = std::make_unique<TempDir>();
    if (s_tmp->ok()) s_x = std::make_unique<XServer>(*s_tmp);
  }
  static void TearDownTestSuite() {
    s_x.reset();
    s_tmp.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(s_tmp->ok()) << "no scratch folder";
    ASSERT_TRUE(s_x && s_x->ok()) << "Xvfb did not start";
  }
  static std::unique_ptr<TempDir> s_tmp;
  static std::unique_ptr<XServer> s_x;
};
std::unique_ptr<TempDir> CloseTest::s_tmp;
std::unique_ptr<XServer> CloseTest::s_x;

TEST_P(CloseTest, ClosingTheWindowEndsTheGameCleanly) {
  const Row row = GetParam();
  TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  XServer& x = *s_x;

  // A row without an accessibility bus has none anywhere: no launcher, no AT_SPI_BUS.
  x.delete_root_property("AT_SPI_BUS");
  std::unique_ptr<Bus> bus;
  std::unique_ptr<A11yLauncher> launcher;
  if (row.session_bus || row.a11y_bus) {
    // Without a session bus for the game, the launcher still needs one: a bus of its own.
    bus = std::make_unique<Bus>(tmp, "session-bus");
    ASSERT_TRUE(bus->ok()) << "dbus-daemon did not start:\n" << bus->log();
  }
  if (row.a11y_bus) {
    launcher = std::make_unique<A11yLauncher>(tmp, x, *bus);
    ASSERT_TRUE(launcher->ok()) << "no accessibility bus on the display:\n" << launcher->log();
  } else {
    ASSERT_FALSE(x.root_property("AT_SPI_BUS"));
  }

  // A fresh user: empty home and XDG folders, a runtime folder without a bus socket, and no
  // programs on PATH, so GLib cannot start a bus of its own with dbus-launch either.
  std::vector<std::string> env{"DISPLAY=" + x.name(),
                               "GDK_BACKEND=x11",
                               "LANG=C.UTF-8",
                               "HOME=" + tmp.dir("home"),
                               "XDG_CONFIG_HOME=" + tmp.dir("home/.config"),
                               "XDG_DATA_HOME=" + tmp.dir("home/.local/share"),
                               "XDG_CACHE_HOME=" + tmp.dir("home/.cache"),
                               "XDG_STATE_HOME=" + tmp.dir("home/.local/state"),
                               "XDG_RUNTIME_DIR=" + tmp.dir("run"),
                               "PATH=" + tmp.dir("bin")};
  if (row.session_bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus->address());
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);

  Child game({TIMBOK_GAME}, env, tmp.dir("logs") + "/game.log");
  std::string wid;
  {
    std::string cmd = "DISPLAY=" + x.name() + " timeout 30 xdotool search --sync --onlyvisible --name '^" + kTitle +
        "$' 2>/dev/null | head -n 1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64] = {};
    if (fgets(buf, sizeof buf, p)) wid = buf;
    pclose(p);
    while (!wid.empty() && (wid.back() == '\n' || wid.back() == ' ')) wid.pop_back();
  }
  ASSERT_FALSE(wid.empty()) << "no window appeared; " << (game.alive() ? "still running" : "ended") << ":\n"
                            << Tail(game.log());

  if (row.a11y_bus) {
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        launcher->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr) << "cannot reach the accessibility bus " << launcher->address();
    if (row.session_bus) {
      // Accessibility is untouched: the registry lists the game and its window. Closing after
      // that also takes the window out of GTK's registered objects, the step that crashes when
      // their paths are missing.
      std::vector<std::string> windows;
      for (auto end = Clock::now() + 20s; Clock::now() < end && windows.empty(); std::this_thread::sleep_for(100ms))
        windows = WindowsOnA11yBus(c, game.pid());
      EXPECT_EQ(windows, std::vector<std::string>{kTitle}) << "the game is not on the accessibility bus";
    } else {
      // GTK connects to the accessibility bus while it realizes the window, before mapping it:
      // a visible window and no connection means its accessibility is off.
      EXPECT_FALSE(OnBus(c, game.pid())) << "GTK's accessibility is on without a session bus";
    }
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }

  x.request_close(static_cast<Window>(std::stoul(wid)));
  std::optional<int> status = game.wait_exit(30s);
  std::string log = game.log();
  ASSERT_TRUE(status) << "the game did not end after the close request:\n" << Tail(log);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status) << ":\n" << Tail(log);
  EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << Tail(log);

  // The helpers lived through the whole row: what the game saw was what the row says.
  EXPECT_TRUE(x.alive());
  if (bus) {
    EXPECT_TRUE(bus->alive());
  }
  if (launcher) {
    EXPECT_TRUE(launcher->alive());
  }
}

INSTANTIATE_TEST_SUITE_P(Buses, CloseTest,
                         testing::Values(Row{true, true}, Row{true, false}, Row{false, true}, Row{false, false}),
                         RowName);

}  // namespace
