// The engine's processes and files, ended and removed when the game ends.
#include "toolkit/browser/leftovers.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace toolkit::browser {
namespace {

struct AtExit {
  std::mutex lock;
  std::vector<pid_t> spared;
  std::vector<std::string> dirs;
  // What the engine's folders under the runtime folder were before it ran.
  bool had_webkit = true;
};

AtExit& at_exit() {
  static auto* a = new AtExit;  // never destroyed: the exit handler reads it
  return *a;
}

// The parent of every process, from /proc.
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> children;
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (!proc) return children;
  while (const char* name = g_dir_read_name(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    const std::string text = read_proc_file(std::string("/proc/") + name + "/stat");
    // pid (comm) state ppid …: the name may hold spaces and parentheses, so read after the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid) children.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
  }
  g_dir_close(proc);
  return children;
}

bool gone(pid_t pid) {
  const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
}

std::string runtime_dir() { return g_get_user_runtime_dir(); }

std::string mark_of(pid_t pid);

bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// The sandbox's information folders of the engine of process `pid`, `.flatpak/webkit-PID-N`.
void remove_sandbox_info_of(pid_t pid) {
  const std::string flatpak = runtime_dir() + "/.flatpak";
  const std::string prefix = "webkit-" + std::to_string(pid) + "-";
  if (GDir* d = g_dir_open(flatpak.c_str(), 0, nullptr)) {
    std::vector<std::string> found;
    while (const char* name = g_dir_read_name(d))
      if (g_str_has_prefix(name, prefix.c_str())) found.push_back(flatpak + "/" + name);
    g_dir_close(d);
    for (const std::string& f : found) remove_tree(f);
  }
}

// This process's sandbox information, and the engine's folders once they are empty.
void remove_engine_files(const AtExit& a) {
  remove_sandbox_info_of(getpid());
  // Only when empty: another game of ours, or any other program of the engine's, still using
  // them keeps them. The engine makes them again when it needs them.
  g_rmdir((runtime_dir() + "/.flatpak").c_str());
  const std::string webkit = runtime_dir() + "/webkitgtk";
  if (!a.had_webkit) g_unlink((webkit + "/at-spi-bus").c_str());
  g_rmdir(webkit.c_str());
}

// The socket inodes open in these processes.
std::vector<std::string> socket_inodes(const std::vector<pid_t>& pids) {
  std::vector<std::string> inodes;
  for (pid_t p : pids) {
    const std::string fds = "/proc/" + std::to_string(p) + "/fd";
    GDir* d = g_dir_open(fds.c_str(), 0, nullptr);
    if (!d) continue;
    while (const char* name = g_dir_read_name(d)) {
      gchar* target = g_file_read_link((fds + "/" + name).c_str(), nullptr);
      if (target && g_str_has_prefix(target, "socket:[")) inodes.emplace_back(target + 8, std::strlen(target + 8) - 1);
      g_free(target);
    }
    g_dir_close(d);
  }
  return inodes;
}

// The paths under `dir` of the listening sockets with these inodes (WebKit's bus proxies in the
// runtime folder, which they remove themselves only when they end of their own accord).
std::vector<std::string> socket_paths(const std::vector<std::string>& inodes, const std::string& dir) {
  std::vector<std::string> paths;
  std::istringstream unix_sockets(read_proc_file("/proc/net/unix"));
  std::string line;
  std::getline(unix_sockets, line);  // the heading
  while (std::getline(unix_sockets, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path)) continue;
    if (g_str_has_prefix(path.c_str(), (dir + "/").c_str()) && std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
      paths.push_back(path);
  }
  return paths;
}

void on_exit() {
  AtExit& a = at_exit();
  std::lock_guard<std::mutex> hold(a.lock);
  const std::vector<pid_t> engine = descendants_of(getpid(), a.spared);
  const std::vector<std::string> sockets = socket_paths(socket_inodes(engine), runtime_dir() + "/webkitgtk");
  // Deepest first: a web process that saw its bus proxy go first would say so on our stderr.
  for (std::size_t i = engine.size(); i-- > 0;) kill(engine[i], SIGKILL);
  // Each is dead once it is a zombie. They are not reaped here: GLib watches its children and
  // would warn of one reaped behind its back; what is left is reaped when this process ends.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (pid_t p : engine)
    while (!gone(p) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (const std::string& path : sockets) g_unlink(path.c_str());
  for (const std::string& d : a.dirs) remove_tree(d);
  remove_engine_files(a);
  g_unlink(mark_of(getpid()).c_str());
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t root, const std::vector<pid_t>& spared) {
  const auto children = children_by_parent();
  std::vector<pid_t> out, todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      if (std::find(spared.begin(), spared.end(), it->second) != spared.end()) continue;
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

std::string read_proc_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
  std::string text(contents, length);
  g_free(contents);
  return text;
}

void spare_at_exit(pid_t browser) {
  AtExit& a = at_exit();
  std::lock_guard<std::mutex> hold(a.lock);
  a.spared.push_back(browser);
}

void remove_at_exit(const std::string& dir) {
  AtExit& a = at_exit();
  std::lock_guard<std::mutex> hold(a.lock);
  a.dirs.push_back(dir);
}

void remove_tree(const std::string& dir) {
  if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) {
      const std::string path = dir + "/" + name;
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
        remove_tree(path);
      else
        g_unlink(path.c_str());
    }
    g_dir_close(d);
  }
  g_rmdir(dir.c_str());
}

namespace {

// The start time of a process (field 22 of its stat), which tells a pid's process from a later
// one with the same pid; empty once it is gone.
std::string start_time(pid_t pid) {
  const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {}
  return field;
}

// Our mark in the runtime folder while the engine may have files there: what a game killed
// outright (SIGKILL, a power cut) left is known by it at the next start, and nothing else is.
std::string mark_of(pid_t pid) { return runtime_dir() + "/.timbok-engine-" + std::to_string(pid); }

void remove_what_dead_games_left() {
  GDir* d = g_dir_open(runtime_dir().c_str(), 0, nullptr);
  if (!d) return;
  std::vector<std::pair<pid_t, std::string>> marks;
  while (const char* name = g_dir_read_name(d))
    if (g_str_has_prefix(name, ".timbok-engine-")) marks.emplace_back(static_cast<pid_t>(std::atol(name + 15)), name);
  g_dir_close(d);
  for (const auto& [pid, name] : marks) {
    gchar* started = nullptr;
    g_file_get_contents((runtime_dir() + "/" + name).c_str(), &started, nullptr, nullptr);
    const bool alive = pid > 0 && started && start_time(pid) == started;
    g_free(started);
    if (alive || pid == getpid()) continue;
    remove_sandbox_info_of(pid);
    g_unlink((runtime_dir() + "/" + name).c_str());
  }
  g_rmdir((runtime_dir() + "/.flatpak").c_str());  // only when empty
  g_rmdir((runtime_dir() + "/webkitgtk").c_str());
}

}  // namespace

void clean_up_at_exit() {
  static std::once_flag once;
  std::call_once(once, [] {
    remove_what_dead_games_left();
    const std::string started = start_time(getpid());
    if (!started.empty()) g_file_set_contents(mark_of(getpid()).c_str(), started.c_str(), -1, nullptr);
    AtExit& a = at_exit();
    a.had_webkit = exists(runtime_dir() + "/webkitgtk");
    std::atexit(on_exit);
    // And when the display is lost, which ends the program with quick_exit: no destructor of
    // the toolkit's may run once its connection is gone.
    std::at_quick_exit(on_exit);
  });
}

}  // namespace toolkit::browser
