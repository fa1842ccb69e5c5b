// Closing the game window ends the program cleanly, with or without a session bus and with or
// without an accessibility bus on the display; where a session bus exists the game is still on
// the accessibility bus. Every row starts its own buses under this binary's own Xvfb, and closes
// the window the way a window manager passes on a click on the close button: WM_DELETE_WINDOW.
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game_client.h"
#include "tls_server.h"

// Last: Xlib's macros (None, Bool, Status) break gtest's headers.
#include <X11/Xlib.h>

namespace {

using namespace timbok::support;
namespace fs = std::filesystem;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kTitle = "тимбок";

// The last lines of a log, for failure messages.
std::string Tail(const std::string& text, std::size_t max = 3000) {
  return text.size() <= max ? text : "…" + text.substr(text.size() - max);
}

// A private folder inside `tmp`, as XDG_RUNTIME_DIR must be.
std::string Folder(const TempDir& tmp, const std::string& name) {
  fs::path p = tmp.path() / name;
  fs::create_directories(p);
  chmod(p.c_str(), 0700);
  return p.string();
}

// A connection of the test's own to the run's X server, to read and clear root-window
// properties. The server does not reset when its last client
// leaves, so AT_SPI_BUS stays once the launcher has set it and disconnected.
class XConnection {
public:
  XConnection() : m_dpy(XOpenDisplay(CurrentXServer()->display().c_str())) {
    if (!m_dpy) throw SetupError("cannot open the display " + CurrentXServer()->display());
  }
  ~XConnection() { XCloseDisplay(m_dpy); }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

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
private:
  Display* m_dpy;
};

// at-spi-bus-launcher on a given session bus: it starts the accessibility bus and puts its
// address on the root window (AT_SPI_BUS), as a desktop session does at login.
class A11yLauncher {
public:
  A11yLauncher(const TempDir& tmp, XConnection& x, const SessionBus& session)
      : m_x(x), m_log(Folder(tmp, "logs") + "/launcher.log"), m_proc({kLauncher, "--launch-immediately"}, [&] {
          ProcessOptions o;
          o.only_env = true;
          o.env = {{"PATH", "/usr/bin:/bin"},
                   {"DISPLAY", CurrentXServer()->display()},
                   {"HOME", Folder(tmp, "launcher-home")},
                   {"XDG_RUNTIME_DIR", Folder(tmp, "launcher-run")},
                   {"DBUS_SESSION_BUS_ADDRESS", session.address()}};
          o.log = m_log;
          return o;
        }()) {
    // Until the address shows or the launcher has ended; ok() tells which.
    WaitFor([&] {
      if (auto a = x.root_property("AT_SPI_BUS")) m_address = *a;
      return !m_address.empty() || !m_proc.alive();
    }, 20s);
  }
  ~A11yLauncher() {
    m_proc.stop();
    m_x.delete_root_property("AT_SPI_BUS");
  }
  bool ok() { return !m_address.empty() && m_proc.alive(); }
  bool alive() { return m_proc.alive(); }
  const std::string& address() const { return m_address; }
  std::string log() const { return ReadFile(m_log); }

private:
  XConnection& m_x;
  fs::path m_log;
  Process m_proc;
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

class CloseTest : public testing::TestWithParam<Row> {};

TEST_P(CloseTest, ClosingTheWindowEndsTheGameCleanly) {
  const Row row = GetParam();
  TempDir tmp("timbok-close-");
  XConnection x;

  // A fresh player: empty home and XDG folders, a runtime folder without a bus socket, and
  // where the row has no session bus, none at all and none that GLib could start.
  Player player(row.session_bus ? Player::Bus::own : Player::Bus::none);
  ProcessOptions o;
  o.only_env = true;
  o.env = player.env();
  o.log = Folder(tmp, "logs") + "/game.log";

  // A row without an accessibility bus has none anywhere: no launcher, no AT_SPI_BUS.
  x.delete_root_property("AT_SPI_BUS");
  std::unique_ptr<SessionBus> bus;  // the launcher's, where the player has none
  std::unique_ptr<A11yLauncher> launcher;
  if (row.a11y_bus) {
    if (!player.bus()) bus = std::make_unique<SessionBus>();
    launcher = std::make_unique<A11yLauncher>(tmp, x, player.bus() ? *player.bus() : *bus);
    ASSERT_TRUE(launcher->ok()) << "no accessibility bus on the display:\n" << launcher->log();
  } else {
    ASSERT_FALSE(x.root_property("AT_SPI_BUS"));
  }

  Process game({TIMBOK_GAME}, o);
  const std::vector<std::string> found =
      Lines(Output({"xdotool", "search", "--sync", "--onlyvisible", "--name", std::string("^") + kTitle + "$"}, 30s));
  ASSERT_FALSE(found.empty()) << "no window appeared; " << (game.alive() ? "still running" : "ended") << ":\n"
                              << Tail(ReadFile(o.log));
  const std::string& wid = found.front();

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
      WaitFor([&] { return !(windows = WindowsOnA11yBus(c, game.pid())).empty(); }, 20s);
      EXPECT_EQ(windows, std::vector<std::string>{kTitle}) << "the game is not on the accessibility bus";
    } else {
      // GTK connects to the accessibility bus while it realizes the window, before mapping it:
      // a visible window and no connection means its accessibility is off.
      EXPECT_FALSE(OnBus(c, game.pid())) << "GTK's accessibility is on without a session bus";
    }
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }

  RequestClose(wid);
  std::optional<int> status = game.wait_exit(30s);
  std::string log = ReadFile(o.log);
  ASSERT_TRUE(status) << "the game did not end after the close request:\n" << Tail(log);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << StatusText(status) << ":\n" << Tail(log);
  EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << Tail(log);

  // Nothing tried to start a session bus, nothing was written into the home folder.
  EXPECT_EQ(player.autolaunches(), "");
  EXPECT_EQ(player.NewFiles(), std::set<std::string>{});

  // The helpers lived through the whole row: what the game saw was what the row says.
  EXPECT_TRUE(CurrentXServer()->alive());
  if (SessionBus* b = player.bus() ? player.bus() : bus.get()) {
    EXPECT_TRUE(b->alive());
  }
  if (launcher) {
    EXPECT_TRUE(launcher->alive());
  }
}

INSTANTIATE_TEST_SUITE_P(Buses, CloseTest,
                         testing::Values(Row{true, true}, Row{true, false}, Row{false, true}, Row{false, false}),
                         RowName);

// A plain X session without a session bus, where dbus-launch is installed: the game starts no
// bus of its own, writes nothing into the home folder and leaves no process behind.
TEST(NoSessionBus, TheGameStartsNoneWhereDbusLaunchIsInstalled) {
  ASSERT_TRUE(fs::exists("/usr/bin/dbus-launch")) << "dbus-launch is not installed (tools/deps.sh --with-desktop-tests)";
  TempDir tmp("timbok-nobus-");
  Player player(Player::Bus::none);
  ProcessOptions o;
  o.only_env = true;
  o.env = player.env();
  for (auto& [k, v] : o.env)
    if (k == "PATH") v = "/usr/bin:/bin";  // the real dbus-launch, not the player's stand-in
  o.log = Folder(tmp, "logs") + "/game.log";
  Process game({TIMBOK_GAME}, o);
  const std::vector<std::string> found = Lines(Output(
      {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(game.pid()), "--name", std::string("^") + kTitle + "$"},
      30s));
  ASSERT_FALSE(found.empty()) << "no window appeared:\n" << Tail(ReadFile(o.log));
  Output({"xdotool", "windowfocus", "--sync", found.front(), "key", "ctrl+q"});
  const std::optional<int> status = game.wait_exit(30s);
  const std::string log = ReadFile(o.log);
  ASSERT_TRUE(status) << "Ctrl+Q did not end the game:\n" << Tail(log);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << StatusText(status) << ":\n" << Tail(log);
  EXPECT_EQ(log, "") << "the game said something on stderr";
  EXPECT_EQ(player.NewFiles(), std::set<std::string>{}) << "files in the player's home (~/.dbus/session-bus?)";
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << "dbus-launch or dbus-daemon left running";
}

}  // namespace
