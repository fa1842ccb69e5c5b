// Running bubblewrap once as WebKit would, with a deadline, and reading from how it ended whether
// the web process's sandbox can start.
#include "toolkit/browser/sandbox_probe.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace toolkit::browser {
namespace {

SandboxProbe result(SandboxProbeKind kind, std::string cause = {}) {
  return {std::move(cause), kind};
}

bool exists(const char* path) { return g_file_test(path, G_FILE_TEST_EXISTS); }

// The cases in which WebKit 2.50 starts the web process without bubblewrap; the container one
// needs a run of bwrap and is checked apart.
std::optional<std::string> sandbox_switched_off() {
  // Any value but "0" turns it off.
  if (const char* v = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"); v && std::strcmp(v, "0") != 0)
    return "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set";
  if (exists("/.flatpak-info")) return "inside Flatpak, which has its own sandbox";
  if (g_getenv("SNAP") && g_getenv("SNAP_NAME") && g_getenv("SNAP_REVISION")) return "inside a Snap";
  return std::nullopt;
}

// Whether the runtime folder has room for what the engine writes there as it starts (the
// sandbox's information, the bus proxies' sockets): on a full one bubblewrap failed half-way and
// the UI process aborted, leaving a bus proxy running. A folder that cannot be written at all is
// not this case: the engine then writes elsewhere.
bool runtime_folder_full(const std::string& folder) {
  if (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return false;
  std::string path = folder + "/.timbok-room-XXXXXX";
  const int fd = g_mkstemp(path.data());
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT;
  static const char block[16384] = {};
  bool full = false;
  for (int i = 0; i < 4 && !full; ++i) {
    if (write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) full = errno == ENOSPC || errno == EDQUOT;
  }
  close(fd);
  g_unlink(path.c_str());
  return full;
}

struct Run {
  enum { exited, signalled, timed_out, spawn_failed } how = spawn_failed;
  int code = 0;
  std::string first_error_line;
};

std::string first_line(const std::string& text) {
  auto begin = text.find_first_not_of("\r\n");
  if (begin == std::string::npos) return {};
  auto end = text.find_first_of("\r\n", begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Runs argv with stdin and stdout on /dev/null, keeps the start of stderr; kills it at the deadline.
Run run(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Run out;
  GPid pid = 0;
  int err_fd = -1;
  GError* error = nullptr;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                        G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_CLOEXEC_PIPES);
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, nullptr, nullptr,
                                &err_fd, &error)) {
    out.first_error_line = error->message;
    out.code = error->code;
    g_error_free(error);
    return out;
  }

  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(timeout).count();
  auto left_ms = [&] {
    gint64 left = deadline - g_get_monotonic_time();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
  };
  std::string err;
  bool timed_out = false;
  // bwrap and the sandboxed program hold stderr until they end: read to the end of it.
  while (err_fd >= 0) {
    pollfd p{err_fd, POLLIN, 0};
    int n = poll(&p, 1, left_ms());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      timed_out = true;
      break;
    }
    char buf[512];
    ssize_t got = read(err_fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    if (err.size() < 4096) err.append(buf, static_cast<size_t>(got));
  }
  if (err_fd >= 0) close(err_fd);

  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, timed_out ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // someone else reaped it: treat as a failure without a status
      status = 0xff00;
      break;
    }
    if (left_ms() == 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      continue;
    }
    g_usleep(1000);
  }
  g_spawn_close_pid(pid);

  out.first_error_line = first_line(err);
  if (timed_out) {
    out.how = Run::timed_out;
  } else if (WIFEXITED(status)) {
    out.how = Run::exited;
    out.code = WEXITSTATUS(status);
  } else {
    out.how = Run::signalled;
    out.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return out;
}

SandboxProbe judge(const Run& r, const std::string& bwrap, std::chrono::milliseconds timeout) {
  switch (r.how) {
    case Run::spawn_failed:
      if (r.code == G_SPAWN_ERROR_NOENT) return result(SandboxProbeKind::not_found, "bwrap not found at " + bwrap);
      return result(SandboxProbeKind::failed, r.first_error_line);
    case Run::timed_out:
      return result(SandboxProbeKind::timed_out,
                    "bwrap did not finish within " + std::to_string(timeout.count()) + " ms");
    case Run::signalled:
      return result(SandboxProbeKind::failed, "bwrap was killed by signal " + std::to_string(r.code));
    case Run::exited:
      if (r.code == 0) return result(SandboxProbeKind::ok);
      if (!r.first_error_line.empty()) return result(SandboxProbeKind::failed, r.first_error_line);
      return result(SandboxProbeKind::failed, "bwrap exited with status " + std::to_string(r.code));
  }
  return result(SandboxProbeKind::failed, "unknown");
}

bool socket_answers(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

struct DisplaySocket {
  std::string path;     // empty: nothing to bind
  bool wayland = false;
  std::string problem;  // set when the web process could not reach the display
};

bool backend_allowed(const char* name) {
  const char* list = g_getenv("GDK_BACKEND");
  if (!list || !*list) return true;
  gchar** items = g_strsplit(list, ",", -1);
  bool found = false;
  for (gchar** i = items; *i; ++i) found = found || std::strcmp(*i, name) == 0 || std::strcmp(*i, "*") == 0;
  g_strfreev(items);
  return found;
}

// The Wayland socket GTK would open: $WAYLAND_DISPLAY (default wayland-0) in $XDG_RUNTIME_DIR.
std::string wayland_socket() {
  const char* name = g_getenv("WAYLAND_DISPLAY");
  if (!name || !*name) name = "wayland-0";
  if (name[0] == '/') return name;
  const char* dir = g_getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) return {};
  return std::string(dir) + "/" + name;
}

// WebKit lets only ":N" displays in (as /tmp/.X11-unix/XN); the sandbox has no network and no
// abstract sockets, so any other form cannot be reached from inside.
DisplaySocket x11_socket() {
  const char* display = g_getenv("DISPLAY");
  if (!display || !*display) return {{}, false, "DISPLAY is not set"};
  if (display[0] != ':' || !g_ascii_isdigit(display[1]))
    return {{}, false, std::string("display ") + display + " is not reachable from the sandbox (not a local :N display)"};
  std::string number;
  for (const char* c = display + 1; g_ascii_isdigit(*c); ++c) number += *c;
  std::string path = "/tmp/.X11-unix/X" + number;
  if (!socket_answers(path))
    return {{}, false, std::string("display ") + display + " is not reachable from the sandbox (no socket " + path + ")"};
  return {path, false, {}};
}

DisplaySocket display_socket(ProbeDisplay which) {
  switch (which) {
    case ProbeDisplay::none:
      return {};
    case ProbeDisplay::wayland: {
      std::string path = wayland_socket();
      if (path.empty()) return {{}, true, "no Wayland socket: XDG_RUNTIME_DIR is not set"};
      if (!socket_answers(path)) return {{}, true, "no Wayland socket answers at " + path};
      return {path, true, {}};
    }
    case ProbeDisplay::x11:
      return x11_socket();
    case ProbeDisplay::from_environment:
      break;
  }
  if (backend_allowed("wayland")) {
    std::string path = wayland_socket();
    if (!path.empty() && socket_answers(path)) return {path, true, {}};
  }
  if (backend_allowed("x11") && g_getenv("DISPLAY")) return x11_socket();
  return {};  // no display GTK could open: nothing the sandbox adds
}

std::string find_true() {
  for (const char* candidate : {"/usr/bin/true", "/bin/true"})
    if (g_file_test(candidate, G_FILE_TEST_IS_EXECUTABLE)) return candidate;
  gchar* found = g_find_program_in_path("true");
  std::string path = found ? found : "/bin/true";
  g_free(found);
  return path;
}

}  // namespace

const char* to_string(SandboxProbeKind kind) {
  switch (kind) {
    case SandboxProbeKind::ok: return "ok";
    case SandboxProbeKind::sandbox_off: return "sandbox_off";
    case SandboxProbeKind::not_found: return "not_found";
    case SandboxProbeKind::failed: return "failed";
    case SandboxProbeKind::timed_out: return "timed_out";
    case SandboxProbeKind::no_room: return "no_room";
  }
  return "unknown";
}

SandboxProbe probe_web_sandbox() { return probe_web_sandbox(SandboxProbeOptions{}); }

SandboxProbe probe_web_sandbox(const SandboxProbeOptions& options) {
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && runtime_folder_full(runtime))
    return result(SandboxProbeKind::no_room, runtime);
  if (auto why = sandbox_switched_off()) return result(SandboxProbeKind::sandbox_off, *why);

  const std::string& bwrap = options.bwrap;
  if (!exists(bwrap.c_str())) return result(SandboxProbeKind::not_found, "bwrap not found at " + bwrap);

  // In a Podman-style container WebKit runs this very command and goes without the sandbox
  // when it fails.
  if (exists("/run/.containerenv")) {
    Run r = run({bwrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-all", "true"},
                options.timeout);
    if (r.how != Run::exited || r.code != 0)
      return result(SandboxProbeKind::sandbox_off, "inside a container where bubblewrap does not work");
  }

  DisplaySocket display = display_socket(options.display);
  if (!display.problem.empty()) return result(SandboxProbeKind::failed, display.problem);

  // The namespaces and the kinds of mounts WebKit sets up for the web process (no user namespace
  // of its own: bwrap makes one when it is not privileged), enough of the libraries for true.
  // --die-with-parent is ours: a probe killed at the deadline takes the sandbox with it.
  const std::string truth = find_true();
  std::vector<std::string> args = {
      bwrap, "--die-with-parent", "--unshare-pid", "--unshare-uts", "--unshare-net",
      "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp",
      "--ro-bind-try", "/lib", "/lib", "--ro-bind-try", "/usr/lib", "/usr/lib",
      "--ro-bind-try", "/lib64", "/lib64", "--ro-bind-try", "/usr/lib64", "/usr/lib64",
      "--ro-bind", truth, truth,
  };
  if (!display.path.empty()) {
    args.insert(args.end(), {"--bind", display.path, display.path});
    if (display.wayland) args.emplace_back("--unshare-ipc");  // as WebKit does on Wayland
  }
  args.push_back(truth);
  return judge(run(args, options.timeout), bwrap, options.timeout);
}

}  // namespace toolkit::browser
