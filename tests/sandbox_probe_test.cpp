// The web sandbox probe: here, where bubblewrap works; against fake bwraps that fail, hang or
// record their arguments; with the display forms the sandboxed web process can and cannot
// reach; and in a chroot whose root is no mount point, where the real bwrap refuses to start.
#include "toolkit/browser/sandbox_probe.h"

#include "display.h"
#include "process.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace toolkit::browser;
using timbok::support::Lines;
using timbok::support::ReadFile;
using namespace std::chrono_literals;

namespace {

// Sets or unsets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
    const char* old = g_getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) g_setenv(name.c_str(), value->c_str(), TRUE);
    else g_unsetenv(name.c_str());
    return *this;
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) g_setenv(it->first.c_str(), it->second->c_str(), TRUE);
      else g_unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A scratch folder of the test's own, with its files by name.
struct Scratch : timbok::support::TempDir {
  Scratch() : TempDir("timbok-probe-") {}
  std::string file(const std::string& name) const { return (path() / name).string(); }
};

std::string write_script(const Scratch& dir, const std::string& name, const std::string& body) {
  std::string path = dir.file(name);
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  g_chmod(path.c_str(), 0755);
  return path;
}

// Switches that would turn the check off are cleared, and no display is in sight.
void clean_environment(ScopedEnv& env, const Scratch& runtime) {
  env.set("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", std::nullopt)
      .set("SNAP", std::nullopt)
      .set("SNAP_NAME", std::nullopt)
      .set("SNAP_REVISION", std::nullopt)
      .set("DISPLAY", std::nullopt)
      .set("WAYLAND_DISPLAY", std::nullopt)
      .set("GDK_BACKEND", std::nullopt)
      .set("XDG_RUNTIME_DIR", runtime.path().string());
}

SandboxProbeOptions with_display(ProbeDisplay display, std::string bwrap = webkit_bwrap_executable) {
  SandboxProbeOptions o;
  o.bwrap = std::move(bwrap);
  o.display = display;
  return o;
}

// Whether `pair` (e.g. {"--proc", "/proc"}) occurs in args as consecutive items.
bool has_sequence(const std::vector<std::string>& args, const std::vector<std::string>& seq) {
  for (size_t i = 0; i + seq.size() <= args.size(); ++i)
    if (std::equal(seq.begin(), seq.end(), args.begin() + static_cast<long>(i))) return true;
  return false;
}

// A listening Unix socket standing in for a Wayland compositor: connect() succeeds on it.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 4) == 0;
  }
  ~ListeningSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace

TEST(SandboxProbe, SaysOkWhereBubblewrapWorks) {
  Scratch runtime;
  ScopedEnv env;
  clean_environment(env, runtime);
  for (const SandboxProbe& probe : {probe_web_sandbox(), probe_web_sandbox(with_display(ProbeDisplay::none))}) {
    EXPECT_TRUE(probe.ok()) << probe.cause;
    EXPECT_EQ(probe.kind, SandboxProbeKind::ok) << probe.cause;
    EXPECT_EQ(probe.cause, "");
  }
}

TEST(SandboxProbe, NotFoundWhenNoBwrapAtThePathGiven) {
  Scratch runtime;
  ScopedEnv env;
  clean_environment(env, runtime);
  std::string missing = runtime.file("bwrap");
  SandboxProbe probe = probe_web_sandbox(with_display(ProbeDisplay::none, missing));
  EXPECT_FALSE(probe.ok());
  EXPECT_EQ(probe.kind, SandboxProbeKind::not_found);
  EXPECT_EQ(probe.cause, "bwrap not found at " + missing);
}

// WebKit's own switches: with the sandbox off nothing is checked (the missing bwrap is never
// looked at); with it on, the missing bwrap is found out.
TEST(SandboxProbe, FollowsWebKitsSwitches) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    SandboxProbeKind kind;
  };
  const Case cases[] = {
      {{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}, SandboxProbeKind::sandbox_off},
      {{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "yes"}}, SandboxProbeKind::sandbox_off},
      {{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", ""}}, SandboxProbeKind::sandbox_off},
      {{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "0"}}, SandboxProbeKind::not_found},
      {{{"SNAP", "/snap/x/1"}, {"SNAP_NAME", "x"}, {"SNAP_REVISION", "1"}}, SandboxProbeKind::sandbox_off},
      {{{"SNAP", "/snap/x/1"}, {"SNAP_NAME", "x"}}, SandboxProbeKind::not_found},
      {{}, SandboxProbeKind::not_found},
  };
  for (const Case& c : cases) {
    Scratch runtime;
    ScopedEnv env;
    clean_environment(env, runtime);
    std::string label;
    for (const auto& [name, value] : c.vars) {
      env.set(name, value);
      label += name + "=" + value + " ";
    }
    SandboxProbe probe = probe_web_sandbox(with_display(ProbeDisplay::none, runtime.file("no-bwrap")));
    EXPECT_EQ(probe.kind, c.kind) << label << probe.cause;
    EXPECT_EQ(probe.ok(), c.kind == SandboxProbeKind::sandbox_off) << label;
    EXPECT_FALSE(probe.cause.empty()) << label;
  }
}

// A bwrap that fails, crashes, hangs or succeeds: the kind and the cause follow what it did.
TEST(SandboxProbe, JudgesWhatBwrapDid) {
  struct Case {
    const char* name;
    const char* body;
    SandboxProbeKind kind;
    const char* cause;
  };
  const Case cases[] = {
      {"refuses", "echo 'bwrap: No permissions to create new namespace' >&2; echo 'second line' >&2; exit 1",
       SandboxProbeKind::failed, "bwrap: No permissions to create new namespace"},
      {"silent", "exit 3", SandboxProbeKind::failed, "bwrap exited with status 3"},
      {"killed", "kill -TERM $$", SandboxProbeKind::failed, "bwrap was killed by signal 15"},
      {"hangs", "exec sleep 600", SandboxProbeKind::timed_out, "bwrap did not finish within 300 ms"},
      {"hangs-quietly", "exec 2>&-; exec sleep 600", SandboxProbeKind::timed_out, "bwrap did not finish within 300 ms"},
      {"succeeds", "exit 0", SandboxProbeKind::ok, ""},
  };
  Scratch dir;
  ScopedEnv env;
  clean_environment(env, dir);
  for (const Case& c : cases) {
    SandboxProbeOptions o = with_display(ProbeDisplay::none, write_script(dir, c.name, c.body));
    o.timeout = 300ms;
    SandboxProbe probe = probe_web_sandbox(o);
    EXPECT_EQ(probe.kind, c.kind) << c.name << ": " << probe.cause;
    EXPECT_EQ(probe.ok(), c.kind == SandboxProbeKind::ok) << c.name;
    EXPECT_EQ(probe.cause, c.cause) << c.name;
  }
}

// The sandbox asked for has WebKit's namespaces and mounts and runs a true that it binds in.
TEST(SandboxProbe, AsksForWebKitsNamespacesAndMounts) {
  Scratch dir;
  ScopedEnv env;
  clean_environment(env, dir);
  std::string record = dir.file("args");
  std::string fake = write_script(dir, "bwrap", "printf '%s\\n' \"$@\" > '" + record + "'");
  ASSERT_TRUE(probe_web_sandbox(with_display(ProbeDisplay::none, fake)).ok());
  std::vector<std::string> args = Lines(ReadFile(record));
  ASSERT_FALSE(args.empty());
  for (const std::vector<std::string>& seq : std::vector<std::vector<std::string>>{
           {"--unshare-pid"}, {"--unshare-uts"}, {"--unshare-net"}, {"--die-with-parent"},
           {"--dev", "/dev"}, {"--proc", "/proc"}, {"--tmpfs", "/tmp"}, {"--ro-bind-try", "/usr/lib", "/usr/lib"}})
    EXPECT_TRUE(has_sequence(args, seq)) << seq.front();
  EXPECT_FALSE(has_sequence(args, {"--unshare-ipc"}));  // only on Wayland, as WebKit does
  const std::string& program = args.back();
  EXPECT_TRUE(g_str_has_suffix(program.c_str(), "/true")) << program;
  EXPECT_TRUE(has_sequence(args, {"--ro-bind", program, program}));
}

// Displays the web process cannot reach from inside the sandbox (no network, no abstract
// sockets, only ":N" displays let in) are found out before bwrap runs.
TEST(SandboxProbe, FindsDisplaysTheSandboxCannotReach) {
  struct Case {
    const char* display;
    const char* cause;
  };
  const Case cases[] = {
      {":987654", "display :987654 is not reachable from the sandbox (no socket /tmp/.X11-unix/X987654)"},
      {"localhost:10.0", "display localhost:10.0 is not reachable from the sandbox (not a local :N display)"},
      {"unix:0", "display unix:0 is not reachable from the sandbox (not a local :N display)"},
  };
  for (const Case& c : cases) {
    Scratch runtime;
    ScopedEnv env;
    clean_environment(env, runtime);
    env.set("DISPLAY", c.display);
    SandboxProbe probe = probe_web_sandbox();
    EXPECT_EQ(probe.kind, SandboxProbeKind::failed) << c.display;
    EXPECT_FALSE(probe.ok()) << c.display;
    EXPECT_EQ(probe.cause, c.cause);
  }
}

// A real X server: reachable through its socket file, or only through the abstract socket,
// which is what makes WebKit's web process fail to open the display and the UI process abort.
TEST(SandboxProbe, ChecksARealXServer) {
  struct Case {
    std::vector<std::string> xvfb_args;
    SandboxProbeKind kind;
  };
  const Case cases[] = {{{}, SandboxProbeKind::ok}, {{"-nolisten", "unix"}, SandboxProbeKind::failed}};
  for (const Case& c : cases) {
    timbok::support::XServer x(20s, c.xvfb_args);
    Scratch runtime;
    ScopedEnv env;
    clean_environment(env, runtime);
    env.set("DISPLAY", x.display());
    for (ProbeDisplay which : {ProbeDisplay::from_environment, ProbeDisplay::x11}) {
      SandboxProbe probe = probe_web_sandbox(with_display(which));
      EXPECT_EQ(probe.kind, c.kind) << x.display() << " " << c.xvfb_args.size() << ": " << probe.cause;
    }
  }
}

// A Wayland socket that answers is bound into the sandbox, with the IPC namespace WebKit adds
// there; one that does not answer leaves X11 to GTK.
TEST(SandboxProbe, BindsAnAnsweringWaylandSocket) {
  Scratch dir;
  ScopedEnv env;
  clean_environment(env, dir);
  ListeningSocket compositor(dir.file("wayland-test"));
  ASSERT_TRUE(compositor.ok());
  env.set("WAYLAND_DISPLAY", "wayland-test");
  std::string record = dir.file("args");
  std::string fake = write_script(dir, "bwrap", "printf '%s\\n' \"$@\" > '" + record + "'");

  ASSERT_TRUE(probe_web_sandbox(with_display(ProbeDisplay::from_environment, fake)).ok());
  std::vector<std::string> args = Lines(ReadFile(record));
  EXPECT_TRUE(has_sequence(args, {"--bind", dir.file("wayland-test"), dir.file("wayland-test")}));
  EXPECT_TRUE(has_sequence(args, {"--unshare-ipc"}));

  // The real bwrap binds the socket and starts.
  SandboxProbe real = probe_web_sandbox(with_display(ProbeDisplay::wayland));
  EXPECT_EQ(real.kind, SandboxProbeKind::ok) << real.cause;

  // GDK_BACKEND=x11 keeps GTK off Wayland: with no DISPLAY either there is nothing to bind.
  env.set("GDK_BACKEND", "x11");
  ASSERT_TRUE(probe_web_sandbox(with_display(ProbeDisplay::from_environment, fake)).ok());
  EXPECT_FALSE(has_sequence(Lines(ReadFile(record)), {"--unshare-ipc"}));

  env.set("GDK_BACKEND", std::nullopt).set("WAYLAND_DISPLAY", "wayland-none");
  SandboxProbe missing = probe_web_sandbox(with_display(ProbeDisplay::wayland, fake));
  EXPECT_EQ(missing.kind, SandboxProbeKind::failed);
  EXPECT_EQ(missing.cause, "no Wayland socket answers at " + dir.file("wayland-none"));
}

// In a chroot whose root is not a mount point the real bwrap cannot start; WebKit's switches
// and the marker files by which it knows Flatpak and containers still turn the check off.
TEST(SandboxProbe, InAChrootWithoutARootMount) {
  struct Case {
    std::vector<std::string> wrapper_args;
    std::vector<std::string> env;
    const char* kind;
    const char* cause_part;
  };
  const Case cases[] = {
      {{}, {}, "failed", "Failed to make / slave"},
      {{"--touch", "/run/.containerenv"}, {}, "sandbox_off", "container"},
      {{"--touch", "/.flatpak-info"}, {}, "sandbox_off", "Flatpak"},
      {{}, {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"}, "sandbox_off", "WEBKIT_DISABLE_SANDBOX"},
  };
  const std::string report = TIMBOK_PROBE_REPORT;
  gchar* report_dir = g_path_get_dirname(report.c_str());
  for (const Case& c : cases) {
    std::vector<std::string> args = {TIMBOK_CHROOT_SCRIPT, "--ro", report_dir};
    args.insert(args.end(), c.wrapper_args.begin(), c.wrapper_args.end());
    args.insert(args.end(), {"--", report, "--display", "none"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    gchar** envp = g_get_environ();
    for (const char* name : {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "SNAP", "SNAP_NAME", "SNAP_REVISION"})
      envp = g_environ_unsetenv(envp, name);
    for (const std::string& kv : c.env) {
      auto eq = kv.find('=');
      envp = g_environ_setenv(envp, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), TRUE);
    }
    gchar* out = nullptr;
    gchar* err = nullptr;
    int status = 0;
    GError* error = nullptr;
    bool spawned = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status,
                                &error);
    g_strfreev(envp);
    std::string stdout_text = out ? out : "", stderr_text = err ? err : "";
    g_free(out);
    g_free(err);
    if (!spawned) {
      std::string message = error->message;
      g_error_free(error);
      g_free(report_dir);
      FAIL() << "cannot run " << TIMBOK_CHROOT_SCRIPT << ": " << message;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125 && g_str_has_prefix(stderr_text.c_str(), "run-in-chroot:")) {
      g_free(report_dir);
      GTEST_SKIP() << "the chroot cannot be made here: " << stderr_text;
    }
    auto tab = stdout_text.find('\t');
    ASSERT_NE(tab, std::string::npos) << "stdout: " << stdout_text << "\nstderr: " << stderr_text;
    std::string kind = stdout_text.substr(0, tab);
    std::string cause = stdout_text.substr(tab + 1);
    EXPECT_EQ(kind, c.kind) << cause << stderr_text;
    EXPECT_NE(cause.find(c.cause_part), std::string::npos) << cause;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kind == "failed" ? 1 : 0);
  }
  g_free(report_dir);
}
