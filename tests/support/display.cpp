// Test support: starting and watching Xvfb, the window manager, the session buses and weston.
#include "display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) break gtest's headers.
#include <X11/Xlib.h>

namespace timbok::support {

using Clock = std::chrono::steady_clock;

namespace {
XServer* g_xserver = nullptr;
std::vector<std::string> g_xvfb_args;  // further arguments for the run's Xvfb
}  // namespace

// ---- XServer ----

XServer::XServer(std::chrono::milliseconds start_limit, const std::vector<std::string>& extra_args) {
  Pipe ready;
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = null.fd;
  o.inherit_fds = {ready.w};
  // -noreset: between two windows of a test the server has no client, and a server resetting
  // then refuses the next window's connection on a busy machine.
  std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(ready.w), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  m_process = Process(argv, o);
  ready.close_write();
  std::string got;
  const bool in_time =
      ReadUntil(ready.r, got, Clock::now() + start_limit, [](const std::string& s) { return s.find('\n') != std::string::npos; });
  got = Trim(got);
  if (got.empty() || !std::all_of(got.begin(), got.end(), ::isdigit)) {
    const auto st = m_process.wait_exit(0ms);
    throw SetupError("Xvfb did not start" + std::string(in_time ? "" : " in time") + " (" + StatusText(st) + ")");
  }
  m_display = ":" + got;
}

XServer* CurrentXServer() { return g_xserver; }

void RequireXServer() {
  if (g_xserver && !g_xserver->alive())
    throw SetupError("the X server on " + g_xserver->display() + " has died (" + StatusText(g_xserver->status()) + ")");
}

namespace {

// Fails the test that was running when the X server died, and every test after it.
class XWatch : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (g_xserver && !g_xserver->alive()) ADD_FAILURE() << "the X server on " << g_xserver->display() << " is gone";
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (g_xserver && !g_xserver->alive()) ADD_FAILURE() << "the X server on " << g_xserver->display() << " died during this test";
  }
};

}  // namespace

void RequestClose(const std::string& id) {
  RequireXServer();
  Display* dpy = XOpenDisplay(g_xserver ? g_xserver->display().c_str() : nullptr);
  if (!dpy) throw SetupError("cannot open the display to close a window");
  const auto w = static_cast<Window>(std::stoul(id));
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

std::vector<std::string> LeftBehind(const std::vector<pid_t>& keep) {
  std::vector<pid_t> pruned = keep;
  if (g_xserver) pruned.push_back(g_xserver->pid());
  std::vector<std::string> out;
  for (pid_t p : Descendants(getpid(), pruned)) {
    std::ifstream in("/proc/" + std::to_string(p) + "/cmdline");
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    out.push_back(std::to_string(p) + " " + ProcessName(p) + ": " + cmd);
  }
  return out;
}

void XEnvironment::Install(std::vector<std::string> xvfb_args) {
  g_xvfb_args = std::move(xvfb_args);
  ::testing::AddGlobalTestEnvironment(new XEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new XWatch);
}


void XEnvironment::SetUp() {
  signal(SIGPIPE, SIG_IGN);  // a write to a program that has died fails instead of ending us
  try {
    MakeRunFolder();
    g_xserver = new XServer(20s, g_xvfb_args);
  } catch (const std::exception& e) {
    GTEST_FAIL() << e.what();
  }
  // For the test's own X clients (xdotool, xprop, import); a window under test gets its
  // environment from a Player.
  setenv("DISPLAY", g_xserver->display().c_str(), 1);
}

void XEnvironment::TearDown() {
  delete std::exchange(g_xserver, nullptr);
  RemoveRunFolder();
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    RequireXServer();
    if (pred()) return true;
    std::this_thread::sleep_for(30ms);
  }
  return pred();
}

// ---- SessionBus ----

SessionBus::SessionBus(Services services, std::chrono::milliseconds start_limit) : m_dir("timbok-bus-") {
  const auto conf = m_dir.path() / "bus.conf";
  std::string service_dir;
  if (services == Services::accessibility) {
    // As at-spi2-core installs it on a desktop: the accessibility bus, started when GTK asks.
    const auto dir = m_dir.path() / "services";
    WriteFile(dir / "org.a11y.Bus.service", "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n");
    service_dir = "  <servicedir>" + dir.string() + "</servicedir>\n";
  }
  std::ofstream(conf) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << m_dir.path().string() << R"(</listen>
  <auth>EXTERNAL</auth>
)" << service_dir << R"(  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  Pipe ready;
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = null.fd;
  o.log = m_dir.path() / "bus.log";
  o.inherit_fds = {ready.w};
  // What the bus starts gets this environment: no display, so the accessibility bus is found
  // through this bus alone and nothing is left on the run's X server.
  o.only_env = true;
  o.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", m_dir.path().string()}, {"XDG_RUNTIME_DIR", m_dir.path().string()},
           {"TIMBOK_TEST_BUS", m_dir.path().string()}};
  m_process = Process({"dbus-daemon", "--config-file=" + conf.string(), "--nofork",
                       "--print-address=" + std::to_string(ready.w)}, o);
  ready.close_write();
  std::string got;
  ReadUntil(ready.r, got, Clock::now() + start_limit, [](const std::string& s) { return s.find('\n') != std::string::npos; });
  m_address = Trim(got);
  if (m_address.empty() || !m_process.alive())
    throw SetupError("dbus-daemon did not start (" + StatusText(m_process.wait_exit(0ms)) + "):\n" + log());
}

SessionBus::~SessionBus() {
  const std::vector<pid_t> started = processes();
  m_process.stop();
  for (pid_t p : started) kill(p, SIGKILL);
  for (pid_t p : started) waitpid(p, nullptr, 0);  // orphans of ours, since we are their subreaper
}

std::vector<pid_t> SessionBus::processes() const {
  const std::string mark = std::string("TIMBOK_TEST_BUS=") + m_dir.path().string() + '\0';
  std::vector<pid_t> out;
  for (pid_t p : Descendants(getpid()))
    if (ReadFile("/proc/" + std::to_string(p) + "/environ").find(mark) != std::string::npos) out.push_back(p);
  return out;
}

// ---- WindowManager ----

WindowManager::WindowManager(std::chrono::milliseconds start_limit) : m_dir("timbok-wm-") {
  RequireXServer();
  const auto rc = m_dir.path() / "rc.xml";
  std::ofstream(rc) << R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>no</focusNew></focus>
  <theme><keepBorder>no</keepBorder></theme>
  <applications><application class="*"><decor>no</decor></application></applications>
</openbox_config>
)";
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = o.stdout_fd = o.stderr_fd = null.fd;
  const std::string home = m_dir.path().string();
  o.env = {{"HOME", home}, {"XDG_CONFIG_HOME", home}, {"XDG_CACHE_HOME", home}, {"XDG_DATA_HOME", home}};
  m_process = Process({"openbox", "--sm-disable", "--config-file", rc.string()}, o);
  // Running once it has announced itself on the root window.
  const bool up = support::WaitFor([&] {
    if (!m_process.alive()) throw SetupError("openbox ended at start (" + StatusText(m_process.status()) + ")");
    return Shell("xprop -root _NET_SUPPORTING_WM_CHECK", 5s).find("window id") != std::string::npos;
  }, start_limit);
  if (!up) throw SetupError("openbox did not start in time");
}

// ---- Weston ----

Weston::Weston(int width, int height, std::chrono::milliseconds start_limit)
    : m_dir("timbok-weston-"), m_name("wayland-timbok-" + std::to_string(getpid())) {
  const auto run = m_dir.path() / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);  // as XDG_RUNTIME_DIR must be
  const auto ini = m_dir.path() / "weston.ini";
  WriteFile(ini, "[core]\nidle-time=0\n[shell]\nbackground-color=0xff204060\npanel-position=none\nlocking=false\n");
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = null.fd;
  o.log = m_dir.path() / "weston.log";
  o.only_env = true;
  const std::string home = m_dir.path().string();
  o.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"XDG_CONFIG_HOME", home}, {"XDG_RUNTIME_DIR", run.string()}};
  m_process = Process({"weston", "--backend=headless-backend.so", "--use-pixman", "--width=" + std::to_string(width),
                       "--height=" + std::to_string(height), "--socket=" + m_name, "--idle-time=0", "--debug",
                       "--config=" + ini.string()}, o);
  // Clients may connect once the socket is there: weston loads its shell before it takes any.
  const bool up = support::WaitFor([&] {
    if (!m_process.alive()) throw SetupError("weston ended at start (" + StatusText(m_process.status()) + "):\n" + log());
    return std::filesystem::exists(run / m_name) && std::filesystem::exists(run / (m_name + ".lock"));
  }, start_limit);
  if (!up) throw SetupError("weston did not start in time:\n" + log());
}

void Weston::Screenshot(const std::filesystem::path& path) {
  if (!m_process.alive()) throw SetupError("weston has died (" + StatusText(m_process.status()) + "):\n" + log());
  // weston-screenshooter writes a file named after the time into its working folder.
  TempDir shots("timbok-weston-shot-");
  ProcessOptions o;
  o.only_env = true;
  o.env = {{"PATH", "/usr/bin:/bin"}, {"XDG_RUNTIME_DIR", (m_dir.path() / "run").string()}, {"WAYLAND_DISPLAY", m_name}};
  o.cwd = shots.path();
  o.log = shots.path() / "log";
  Process shooter({"weston-screenshooter"}, o);
  const auto st = shooter.wait_exit(20s);
  for (const auto& e : std::filesystem::directory_iterator(shots.path()))
    if (e.path().extension() == ".png") {
      std::filesystem::create_directories(path.parent_path());
      std::filesystem::copy_file(e.path(), path, std::filesystem::copy_options::overwrite_existing);
      return;
    }
  throw SetupError("weston-screenshooter made no picture (" + StatusText(st) + "): " + ReadFile(shots.path() / "log"));
}

}  // namespace timbok::support
