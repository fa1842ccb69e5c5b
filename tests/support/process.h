// Test support: child processes that cannot outlive the test, their output, files and scratch
// folders. Everything here owns what it starts and stops it in its destructor, also when a test
// fails; a watcher removes the run's folder even when the test is killed outright.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace timbok::support {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// A failure of the test machinery itself (no X server, a helper that would not start). Thrown
// so the test stops at once; GoogleTest reports it as a failure of the test.
class SetupError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ProcessOptions {
  int stdin_fd = -1;   // dup'ed onto 0 in the child; -1 keeps ours
  int stdout_fd = -1;  // onto 1
  int stderr_fd = -1;  // onto 2
  Env env;             // added to (or replacing in) our environment
  bool only_env = false;  // the child's environment is `env` alone, nothing of ours
  std::filesystem::path log;  // when set, stdout and stderr go to this file (made anew)
  std::vector<int> inherit_fds;  // further descriptors the child keeps open under the same number
  std::filesystem::path cwd;     // the child's working folder; empty: ours
};

// A child process (fork/exec, PATH lookup) in a process group of its own, killed with us.
// Destruction: SIGTERM to the group and to every descendant that left it, up to ~1 s for them to
// go, then SIGKILL to all of them; the child is reaped.
class Process {
public:
  Process() = default;
  explicit Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return m_pid; }
  // Not yet exited (a child that has exited is reaped here and its status kept).
  bool alive();
  // The wait status (for WIFEXITED/WEXITSTATUS) once the child has exited, polling up to `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // The status if it has been seen already.
  std::optional<int> status() const { return m_status; }
  // What the destructor does; idempotent.
  void stop();

  std::vector<pid_t> descendants() const;
  std::vector<pid_t> descendants_named(const std::string& name) const;

private:
  bool reap();  // true once there is nothing left to wait for

  pid_t m_pid = -1;
  std::optional<int> m_status;
  std::vector<pid_t> m_tree;  // descendants seen while waiting, killed with the child
};

// Every living (non-zombie) descendant of `root`, found through the parent links in /proc, from
// one reading of the process table; the processes in `pruned` and their descendants are left out.
std::vector<pid_t> Descendants(pid_t root, const std::vector<pid_t>& pruned = {});
// The kernel's short name of a process (/proc/PID/comm, at most 15 characters), empty if gone.
std::string ProcessName(pid_t pid);
// Whether `name` matches a process's short name; long names are compared on their first 15
// characters, as the kernel keeps them ("WebKitWebProcess" is "WebKitWebProces").
bool NameMatches(const std::string& comm, const std::string& name);
// Makes orphaned descendants ours, so that a grandchild whose parent died is still found (and
// killed) through Descendants(getpid()).
void BecomeSubreaper();

// The output of a program run to its end (bounded by `timeout`; killed after it), trailing
// blanks and newlines removed.
std::string Output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s);
std::string Shell(const std::string& command, std::chrono::milliseconds timeout = 20s);
// The lines of a program's output.
std::vector<std::string> Lines(const std::string& text);
// A wait status in words ("exit status 0", "killed by signal …"); none: "still running".
std::string StatusText(std::optional<int> status);
// Whether a wait status says the program exited with status 0.
bool ExitedZero(std::optional<int> status);
// A file's whole content; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Trailing blanks and newlines removed.
std::string Trim(std::string s);
// Writes a file, making its folders.
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Removes its folder, with everything in it, when it goes. Made inside the run's own folder
// when XEnvironment is installed, which a watcher removes even if the test is killed.
class TempDir {
public:
  explicit TempDir(const std::string& prefix);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// The run's own folder, in which every TempDir is made, and a watcher outside our process tree
// that removes it once this process is gone. Also makes us the subreaper of our descendants.
void MakeRunFolder();
void RemoveRunFolder();

// Both ends of a pipe, closed when it goes.
struct Pipe {
  int r = -1, w = -1;
  Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() { close_read(), close_write(); }
  void close_read();
  void close_write();
  int release_read() { return std::exchange(r, -1); }
  int release_write() { return std::exchange(w, -1); }
};

// A descriptor closed when this goes.
struct OwnedFd {
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int fd;
};

struct DevNull : OwnedFd {
  DevNull();
};

// Reads from `fd` until `done` says so, end of file or the deadline. False on the deadline.
bool ReadUntil(int fd, std::string& into, std::chrono::steady_clock::time_point deadline,
               const std::function<bool(const std::string&)>& done);

}  // namespace timbok::support
