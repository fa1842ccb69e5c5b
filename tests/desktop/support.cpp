/*
 * Runs desktop programs as child processes for the tests and looks at them from outside, through
 * /proc, pipes, xdotool and screenshots. Process is the base: the X server, web server, bus,
 * window manager and game wrappers each hold one, and their constructors return once the program
 * has shown that it is up or throw SetupError. XEnvironment::SetUp starts the shared Xvfb and
 * exports DISPLAY, so it has to run before a program that opens a window. Waits on windows poll
 * through WaitFor, which also notices a dead X server. TempDirs made after SetUp lie in one run
 * folder, removed by TearDown or by a detached watcher.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace timbok::desktop {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Parent and state of every process, from /proc/PID/stat ("pid (comm) state ppid ...").
struct ProcEntry {
  pid_t ppid;
  char state;
};

// A snapshot, read anew at each call. A process that ends between the listing and the read of its
// stat file is simply left out.
std::map<pid_t, ProcEntry> ProcessTable() {
  std::map<pid_t, ProcEntry> table;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    // Only names made of digits are processes; /proc also holds entries such as "self" and
    // "meminfo".
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // The name may hold spaces and parentheses: the fields start after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    // For "812 (a) b) S 1 ..." the text after the last ')' is " S 1 ...", which gives state S and
    // parent 1.
    if (rest >> state >> ppid) table[std::stoi(name)] = {ppid, state};
  }
  return table;
}

// A zombie counts as not running: it has ended and only waits to be collected. In "7 (sh) Z 1" the
// state stands two characters after the last ')', past the space, hence close + 2.
bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Both ends are close-on-exec, so a child keeps one only through dup2 or
// ProcessOptions::inherit_fds. -1 marks an end that is closed or handed over, which makes closing
// twice harmless and lets the destructor close just what is still held here.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw SetupError(std::string("pipe: ") + std::strerror(errno));
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() { close_read(), close_write(); }
  void close_read() {
    if (r >= 0) ::close(std::exchange(r, -1));
  }
  void close_write() {
    if (w >= 0) ::close(std::exchange(w, -1));
  }
  // The caller now owns the descriptor and has to close it.
  int release_read() { return std::exchange(r, -1); }
  int release_write() { return std::exchange(w, -1); }
};

// A descriptor closed when this goes.
struct OwnedFd {
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

struct DevNull : OwnedFd {
  DevNull() : OwnedFd(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}
};

// Reads from `fd` until `done` says so, end of file or the deadline. False on the deadline.
bool ReadUntil(int fd, std::string& into, Clock::time_point deadline, const std::function<bool(const std::string&)>& done) {
  // `done` is asked before the first read, so text already in `into` can satisfy it without
  // waiting.
  while (!done(into)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Polling with the time left keeps the read below from blocking past the deadline; 0 means
    // that time ran out.
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[4096];
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // True is returned here although `done` was not met, so callers have to check the text itself.
    if (got <= 0) return true;  // end of file
    into.append(buf, static_cast<std::size_t>(got));
  }
  return true;
}

// A null value stands for a missing member and for a dump that is no object, so two states that
// both lack a field compare equal.
json At(const json& j, const char* pointer) {
  const json::json_pointer p(pointer);
  return j.is_object() && j.contains(p) ? j.at(p) : json();
}

// Set by XEnvironment::SetUp and cleared by TearDown. While it is null, RequireXServer and XWatch
// check nothing.
XServer* g_xserver = nullptr;
std::vector<std::string> g_xvfb_args;  // further arguments for the run's Xvfb
std::filesystem::path g_run_root;  // every TempDir of this run lives in it

// A watcher outside our process tree that removes the run's folder once this process is gone.
// ctest ends a test that runs too long with SIGKILL to the whole tree (by parent links), so no
// destructor of ours runs then; the watcher, detached before we became a subreaper, is not in it.
void StartRunKeeper(const std::filesystem::path& root) {
  const pid_t self = getpid();
  // Opened before the fork, while the pid surely means this process: unlike a pid, a pidfd cannot
  // come to mean another process later. Where the call fails, the watcher falls back to asking
  // with kill.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, self, 0));  // glibc's wrapper lacks C linkage here
  // Two forks: the middle process exits at once, so the watcher loses its link to us, and the
  // waitpid at the end collects the middle one without lasting as long as the run.
  const pid_t mid = fork();
  if (mid < 0) throw SetupError(std::string("fork: ") + std::strerror(errno));
  if (mid == 0) {
    // In a session of its own the watcher is not reached by signals sent to our process group or
    // terminal.
    setsid();
    if (fork() != 0) _exit(0);
    prctl(PR_SET_NAME, "timbok-keeper");
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    // Hold nothing of ours open: ctest waits for the end of our output pipes.
    if (pidfd > 3) close_range(3, static_cast<unsigned>(pidfd - 1), 0);
    // With pidfd 5 the two calls close 3 to 4 and 6 upwards, keeping 5 for the poll. With pidfd -1
    // only this one runs, from 3 upwards.
    close_range(static_cast<unsigned>(std::max(pidfd, 2) + 1), ~0u, 0);
    if (pidfd >= 0) {
      // A pidfd becomes readable when its process ends, so this sleeps without a timeout until
      // then.
      pollfd p{pidfd, POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
    } else {
      while (kill(self, 0) == 0 || errno == EPERM) usleep(200000);
    }
    // After a normal TearDown the folder is already gone; with an error code remove_all does not
    // throw on a failure.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    _exit(0);
  }
  waitpid(mid, nullptr, 0);
  if (pidfd >= 0) ::close(pidfd);
}

}  // namespace

// ---- Process ----

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw SetupError("no program to run");
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> env_strings;
  // Inherited entries that options.env sets again are dropped, so that no name appears twice in
  // the child's environment. With only_env the loop does not run at all.
  for (char** e = environ; !options.only_env && *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (std::none_of(options.env.begin(), options.env.end(), [&](const auto& kv) { return kv.first == key; }))
      env_strings.push_back(entry);
  }
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  // These pointers lead into the strings of argv and env_strings, so neither vector may change
  // between here and the exec.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const OwnedFd log(options.log.empty() ? -1 : ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!options.log.empty() && log.fd < 0)
    throw SetupError("cannot create " + options.log.string() + ": " + std::strerror(errno));
  Pipe exec_error;  // carries errno when exec fails; closed by a successful exec
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw SetupError(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // A group of its own lets stop() reach the program and its helpers with a single kill(-pid).
    setpgid(0, 0);
    // The kernel kills the child when its parent ends, even if no destructor of ours ran. The
    // setting survives a normal exec but is not passed on to the child's own children.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    if (options.stdin_fd >= 0) dup2(options.stdin_fd, 0);
    if (options.stdout_fd >= 0) dup2(options.stdout_fd, 1);
    if (options.stderr_fd >= 0) dup2(options.stderr_fd, 2);
    // Done after the three redirections above, so a log takes both output streams even where
    // stdout_fd or stderr_fd is given.
    if (log.fd >= 0) dup2(log.fd, 1), dup2(log.fd, 2);
    // Clearing close-on-exec keeps the descriptor open under the same number, so the caller can
    // name that number in the program's arguments, as XServer does with -displayfd.
    for (int fd : options.inherit_fds) fcntl(fd, F_SETFD, 0);
    signal(SIGPIPE, SIG_DFL);  // we ignore it; an ignored signal would survive exec
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives exec as well; a SIGTERM blocked in our thread would otherwise stay
    // blocked in the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(args[0], args.data(), envp.data());
    const int e = errno;
    [[maybe_unused]] ssize_t ignored = write(exec_error.w, &e, sizeof e);
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists before we may signal it
  m_pid = pid;
  exec_error.close_write();
  int e = 0;
  ssize_t n;
  // Waits for the exec: on success the child's end closes and read gives 0, on failure a whole int
  // arrives, the child's errno. Our own write end had to be closed first, or end of file would
  // never come.
  while ((n = read(exec_error.r, &e, sizeof e)) < 0 && errno == EINTR) {
  }
  if (n == sizeof e) {
    // A constructor that throws runs no destructor, so the child is collected here.
    waitpid(pid, nullptr, 0);
    m_pid = -1;
    throw SetupError("cannot run " + argv[0] + ": " + std::strerror(e));
  }
}

// The source is left with m_pid -1, which makes its stop(), and so its destructor, do nothing.
Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, std::nullopt)),
      m_tree(std::move(other.m_tree)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Ends the process held so far before its pid is overwritten and lost.
    stop();
    m_pid = std::exchange(other.m_pid, -1);
    m_status = std::exchange(other.m_status, std::nullopt);
    m_tree = std::move(other.m_tree);
  }
  return *this;
}

Process::~Process() { stop(); }

// True when there is nothing left to wait for: no child, one already collected, or one collected
// now. WNOHANG gives 0 while the child runs, hence false. The status is stored because waitpid
// hands it out only once.
bool Process::reap() {
  if (m_pid <= 0 || m_status) return true;
  int st = 0;
  pid_t r;
  while ((r = waitpid(m_pid, &st, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == m_pid) {
    m_status = st;
    return true;
  }
  return r < 0;  // not our child any more: nothing to wait for
}

// Not a pure query: through reap() it may collect the child and fill m_status.
bool Process::alive() { return m_pid > 0 && !reap(); }

// Polls until the child has ended or time is up; an empty result means that it still runs, and
// nothing is done to it. The check comes before the sleep, so 0ms looks exactly once, which the
// start-up errors use to report a status.
std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (m_pid <= 0) return m_status;
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (!m_status) {
      // Remember the tree while it hangs together: once the child is gone, its children are
      // no longer found from it.
      auto tree = Descendants(m_pid);
      m_tree.insert(m_tree.end(), tree.begin(), tree.end());
    }
    if (reap() || Clock::now() >= end) break;
    std::this_thread::sleep_for(10ms);
  }
  // The rounds above may have added the same pids many times over.
  std::sort(m_tree.begin(), m_tree.end());
  m_tree.erase(std::unique(m_tree.begin(), m_tree.end()), m_tree.end());
  return m_status;
}

// Sends SIGTERM to the group and the tree, gives them up to one second, then sends SIGKILL. A
// second call returns at once because m_pid is -1 by then, while m_status stays readable.
void Process::stop() {
  if (m_pid <= 0) return;
  // The tree first: children that left the group (setsid, sandboxes) would be orphaned and lost.
  std::vector<pid_t> tree = m_tree;
  // The tree can be read from /proc only until the child is collected; after that, what wait_exit
  // remembered in m_tree is all there is.
  if (!m_status) {
    auto now = Descendants(m_pid);
    tree.insert(tree.end(), now.begin(), now.end());
  }
  auto signal_all = [&](int sig) {
    kill(-m_pid, sig);  // the group outlives its leader's pid while members remain
    // Only while the child is uncollected: afterwards the kernel may give its pid to another
    // process.
    if (!m_status) kill(m_pid, sig);
    for (pid_t d : tree)
      if (Running(d)) kill(d, sig);
  };
  auto reap_all = [&] {
    reap();
    for (pid_t d : tree) waitpid(d, nullptr, WNOHANG);  // ours if they were orphaned to us
    return (m_status || !Running(m_pid)) && std::none_of(tree.begin(), tree.end(), Running);
  };
  signal_all(SIGTERM);
  const auto end = Clock::now() + 1s;
  bool gone = reap_all();
  while (!gone && Clock::now() < end) {
    std::this_thread::sleep_for(10ms);
    gone = reap_all();
  }
  // Sent even if all seemed to be gone, since the group may have members that are not in `tree`.
  signal_all(SIGKILL);
  if (!m_status) {
    int st = 0;
    // This wait has no limit, but the child has just been sent SIGKILL, which no program can catch
    // or ignore.
    while (waitpid(m_pid, &st, 0) < 0 && errno == EINTR) {
    }
    m_status = st;
  }
  for (pid_t d : tree) waitpid(d, nullptr, WNOHANG);
  m_pid = -1;
  m_tree.clear();
}

std::vector<pid_t> Process::descendants() const { return m_pid > 0 && !m_status ? Descendants(m_pid) : std::vector<pid_t>{}; }

std::vector<pid_t> Process::descendants_named(const std::string& name) const {
  std::vector<pid_t> out;
  for (pid_t p : descendants())
    if (NameMatches(ProcessName(p), name)) out.push_back(p);
  return out;
}

// Follows the parent links down from `root` in one snapshot and returns the pids in ascending
// order, without `root` itself. Pids in `pruned` count as seen from the start, so neither they nor
// the processes below them are returned.
std::vector<pid_t> Descendants(pid_t root, const std::vector<pid_t>& pruned) {
  const auto table = ProcessTable();
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, e] : table) children.emplace(e.ppid, pid);
  std::vector<pid_t> out, todo{root};
  std::set<pid_t> seen(pruned.begin(), pruned.end());
  seen.insert(root);
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(p);
    for (auto it = from; it != to; ++it) {
      if (!seen.insert(it->second).second) continue;
      todo.push_back(it->second);
      // The walk goes through a zombie, but the result leaves it out.
      if (table.at(it->second).state != 'Z') out.push_back(it->second);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string ProcessName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Linux keeps 15 characters of a process name in comm, so the wanted name is cut to match:
// "xdg-desktop-portal" is found as "xdg-desktop-por". An empty comm, as read from a process that
// is gone, matches nothing.
bool NameMatches(const std::string& comm, const std::string& name) {
  return !comm.empty() && comm == name.substr(0, 15);
}

// Orphans among our descendants are then handed to this process instead of init, so that stop()
// and TearDown can collect them with waitpid.
void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// One deadline covers both the reading and the wait for the exit. A program that overruns it is
// ended by the destructor of `p`, and what it had printed by then is returned; its exit status is
// not reported, so callers judge by the text.
std::string Output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  Pipe out;
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = null.fd;
  o.stdout_fd = out.w;
  Process p(argv, o);
  // While our copy of the write end is open, the read below cannot meet end of file.
  out.close_write();
  std::string got;
  ReadUntil(out.r, got, end, [](const std::string&) { return false; });
  p.wait_exit(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())));
  return Trim(got);
}

// sh gets the text as it is, so quoting within it is up to the caller.
std::string Shell(const std::string& command, std::chrono::milliseconds timeout) {
  return Output({"sh", "-c", command}, timeout);
}

// ---- TempDir ----

TempDir::TempDir(const std::string& prefix) {
  // Before SetUp has made the run's folder, the system's temporary directory takes its place.
  const auto parent = g_run_root.empty() ? std::filesystem::temp_directory_path() : g_run_root;
  std::string tmpl = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in `tmpl`, which therefore holds the real path
  // afterwards.
  if (!mkdtemp(tmpl.data())) throw SetupError("mkdtemp " + tmpl + ": " + std::strerror(errno));
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

// ---- XServer ----

XServer::XServer(std::chrono::milliseconds start_limit, const std::vector<std::string>& extra_args) {
  // Xvfb picks a free display itself and writes its number and a newline to the descriptor given
  // with -displayfd: "99\n" becomes ":99". Runs side by side thus need not agree on numbers.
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
  // Without this a server that fails at once would keep us waiting until the limit, since our own
  // copy would hold back end of file.
  ready.close_write();
  std::string got;
  // Also true when the server quits early and the pipe ends; the error then leaves out "in time"
  // and its status tells the story.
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

// Turns a dead server into one clear error instead of a timeout in each later wait. Without a
// server of ours there is nothing to check.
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

// To be called before RUN_ALL_TESTS. GoogleTest takes ownership of both objects, so nothing here
// deletes them.
void XEnvironment::Install(std::vector<std::string> xvfb_args) {
  g_xvfb_args = std::move(xvfb_args);
  ::testing::AddGlobalTestEnvironment(new XEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new XWatch);
}

void XEnvironment::SetUp() {
  signal(SIGPIPE, SIG_IGN);  // a write to a program that has died fails instead of ending us
  std::string root = (std::filesystem::temp_directory_path() / ("timbok-desktop-" + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(root.data())) GTEST_FAIL() << "mkdtemp " << root << ": " << std::strerror(errno);
  // Set before the server and the tests start, so that the TempDirs they make land in this folder.
  g_run_root = root;
  try {
    StartRunKeeper(g_run_root);  // before BecomeSubreaper, so the watcher is not ours
  } catch (const std::exception& e) {
    GTEST_FAIL() << e.what();
  }
  BecomeSubreaper();
  std::filesystem::create_directories(TIMBOK_SCREENSHOT_DIR);
  try {
    g_xserver = new XServer(20s, g_xvfb_args);
  } catch (const std::exception& e) {
    GTEST_FAIL() << e.what();
  }
  // Children started from now on inherit these, unless they ask for only_env. GDK_BACKEND holds
  // GTK to X11, and so to our Xvfb, even when the tests are started from a Wayland session.
  setenv("DISPLAY", g_xserver->display().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
}

void XEnvironment::TearDown() {
  // The pointer is already null while the server is being stopped, so no check can take this for a
  // server that died.
  delete std::exchange(g_xserver, nullptr);
  std::error_code ec;
  std::filesystem::remove_all(std::exchange(g_run_root, {}), ec);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {  // orphans handed to us that ended by themselves
  }
}

// ---- TlsServer ----

std::ostream& operator<<(std::ostream& o, const Request& r) {
  return o << r.listener << " " << r.method << " " << r.path << " (Host: " << r.host << ")";
}

TlsServer::TlsServer() : TlsServer(Options{}) {}

// Makes a fresh certificate, starts the Python server and learns its ports from the file it
// writes; the certificate, key, log and ports file all lie in m_dir.
TlsServer::TlsServer(Options options) : m_dir("timbok-tls-") {
  const auto& dir = m_dir.path();
  m_cert = dir / "cert.pem";
  m_key = dir / "key.pem";
  m_log = dir / "requests.log";
  // A site folder given by the caller is used where it is; the default one lies in m_dir and goes
  // with it.
  m_site = options.site.empty() ? dir / "site" : options.site;
  std::filesystem::create_directories(m_site);
  const auto ports = dir / "ports.json";
  {
    DevNull null;
    ProcessOptions quiet;
    quiet.stdin_fd = quiet.stdout_fd = quiet.stderr_fd = null.fd;
    // A client compares the IP address in the URL with subjectAltName, so both loopback addresses
    // are listed for https_url to use.
    Process openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2",
                     "-keyout", m_key.string(), "-out", m_cert.string()},
                    quiet);
    const auto st = openssl.wait_exit(30s);
    // An empty status means that openssl still ran after 30 s; leaving by the exception then ends
    // it through its destructor.
    if (!st || !WIFEXITED(*st) || WEXITSTATUS(*st) != 0) throw SetupError("openssl could not make a certificate (" + StatusText(st) + ")");
  }
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = null.fd;
  m_process = Process({"python3", TIMBOK_TLS_SERVER, "--cert", m_cert.string(), "--key", m_key.string(), "--ports",
                       ports.string(), "--log", m_log.string(), "--site", m_site.string(), "--lifetime",
                       std::to_string(options.lifetime.count())},
                      o);
  const auto end = Clock::now() + 15s;
  // The ports file is the sign that the server is up. The alive() check ends the wait early when
  // the script fails.
  while (!std::filesystem::exists(ports)) {
    if (!m_process.alive()) throw SetupError("the test web server ended at start (" + StatusText(m_process.status()) + ")");
    if (Clock::now() > end) throw SetupError("the test web server did not start in time");
    std::this_thread::sleep_for(20ms);
  }
  std::ifstream in(ports);
  // With exceptions off, bad JSON gives a discarded value, which is no object; both ports then
  // become 0 and the check below throws.
  const json p = json::parse(in, nullptr, false);
  m_https = p.is_object() ? p.value("https", 0) : 0;
  m_http = p.is_object() ? p.value("http", 0) : 0;
  if (m_https <= 0 || m_http <= 0) throw SetupError("the test web server wrote no ports");
  if (!m_process.alive()) throw SetupError("the test web server ended (" + StatusText(m_process.status()) + ")");
}

std::string TlsServer::https_url(const std::string& path, const std::string& ip) const {
  return "https://" + ip + ":" + std::to_string(m_https) + path;
}

std::string TlsServer::http_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_http) + path;
}

// Makes missing folders and replaces a file that is already there. The path has to be relative:
// joined to m_site, an absolute one would take its place.
void TlsServer::put(const std::string& relative_path, const std::string& content) const {
  const auto target = m_site / relative_path;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << content;
}

// Reads the whole log again at each call and returns the requests in the order they were logged.
// Lines that are no JSON object are skipped.
std::vector<Request> TlsServer::requests() const {
  std::vector<Request> out;
  std::ifstream in(m_log);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Only whole lines: the last one may be half written.
  for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
    const json j = json::parse(all.substr(start, nl - start), nullptr, false);
    if (!j.is_object()) continue;
    out.push_back({j.value("listener", ""), j.value("method", ""), j.value("path", ""), j.value("host", "")});
  }
  return out;
}

// Requests logged before the call count too, and the first match wins. The log is read at least
// once, even with a zero timeout.
std::optional<Request> TlsServer::wait_for_request(const std::function<bool(const Request&)>& predicate,
                                                   std::chrono::milliseconds timeout) const {
  const auto end = Clock::now() + timeout;
  for (;;) {
    for (const auto& r : requests())
      if (predicate(r)) return r;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(30ms);
  }
}

// ---- Shot ----

std::ostream& operator<<(std::ostream& o, const Colour& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

Shot::Shot(const std::string& path) : m_s(cairo_image_surface_create_from_png(path.c_str())) {}
Shot::~Shot() {
  if (m_s) cairo_surface_destroy(m_s);
}
// For a file it cannot read, cairo returns a surface in an error state and not a null pointer,
// hence the question for its status.
bool Shot::ok() const { return m_s && cairo_surface_status(m_s) == CAIRO_STATUS_SUCCESS; }
int Shot::width() const { return ok() ? cairo_image_surface_get_width(m_s) : 0; }
int Shot::height() const { return ok() ? cairo_image_surface_get_height(m_s) : 0; }
// Outside the image, or without one, the answer is (-1,-1,-1), a colour no pixel has. A test for a
// given colour fails there, but one of the form "is not white" passes, so check ok() and the size
// before counting that way.
Colour Shot::at(int x, int y) const {
  if (!ok() || x < 0 || y < 0 || x >= width() || y >= height()) return {-1, -1, -1};
  // Rows lie `stride` bytes apart, which may be more than width * 4, so the offset is added to the
  // byte pointer before the cast.
  auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(m_s) + y * cairo_image_surface_get_stride(m_s));
  // Red is in bits 16 to 23, green in 8 to 15, blue in the lowest eight: 0x00ff8000 gives
  // (255,128,0). The top byte is not looked at.
  const std::uint32_t p = row[x];
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}
int Shot::count(int x0, int y0, int w, int h, const std::function<bool(Colour)>& pred) const {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += pred(at(x, y));
  return n;
}

// Throws as soon as the X server is dead rather than using up the limit. `pred` is asked once more
// after the deadline, so a state reached during the last sleep still counts, and it runs at least
// once whatever the limit.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    RequireXServer();
    if (pred()) return true;
    std::this_thread::sleep_for(30ms);
  }
  return pred();
}

// ---- Game ----

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Takes the raw status from waitpid, not an exit code: on Linux 256 reads "exit status 1" and 9
// "killed by signal Killed".
std::string StatusText(std::optional<int> st) {
  if (!st) return "still running";
  if (WIFEXITED(*st)) return "exit status " + std::to_string(WEXITSTATUS(*st));
  if (WIFSIGNALED(*st)) return std::string("killed by signal ") + strsignal(WTERMSIG(*st));
  return "wait status " + std::to_string(*st);
}

// Reads to the end of the stream and not by file size, which /proc gives as 0. A file that cannot
// be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- SessionBus ----

SessionBus::SessionBus(std::chrono::milliseconds start_limit) : m_dir("timbok-bus-") {
  // A bus of its own, with its socket in m_dir. The policy lets a client own any name and
  // eavesdrop on messages meant for others.
  const auto conf = m_dir.path() / "bus.conf";
  std::ofstream(conf) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << m_dir.path().string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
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
  // --nofork keeps the daemon itself as our child, so alive() and stop() act on it and not on a
  // launcher that has already left.
  m_process = Process({"dbus-daemon", "--config-file=" + conf.string(), "--nofork",
                       "--print-address=" + std::to_string(ready.w)}, o);
  ready.close_write();
  std::string got;
  ReadUntil(ready.r, got, Clock::now() + start_limit, [](const std::string& s) { return s.find('\n') != std::string::npos; });
  m_address = Trim(got);
  if (m_address.empty() || !m_process.alive())
    throw SetupError("dbus-daemon did not start (" + StatusText(m_process.wait_exit(0ms)) + "):\n" + log());
}

// Returns once three things hold in turn: a visible window was found, it was given the X focus,
// and a dump names a focus that is not empty, so the command channel works.
Game::Game(std::vector<std::string> extra, Env env, std::vector<std::string> wrapper) {
  RequireXServer();
  Pipe in, out;
  std::vector<std::string> argv = std::move(wrapper);
  argv.push_back(TIMBOK_HARNESS);
  argv.insert(argv.end(), extra.begin(), extra.end());
  ProcessOptions o;
  o.stdin_fd = in.r;
  o.stdout_fd = out.w;
  o.env = std::move(env);
  m_process = Process(argv, o);
  in.close_read();
  out.close_write();
  // The numbers are taken out of the Pipes, which end with this constructor. ~Game closes them;
  // the catch below has to do the same, because ~Game does not run when the constructor throws.
  m_in = in.release_write();
  m_out = out.release_read();
  try {
    // Our own window, by the program's pid (or, under a wrapper, a descendant's): another
    // test's window may be on the display too.
    auto search = [](pid_t p) {
      // --all asks for visibility, pid and title together; by default xdotool accepts a window
      // that meets any one condition.
      return Shell("xdotool search --onlyvisible --all --pid " + std::to_string(p) + " --name '^тимбок$' | head -n 1", 5s);
    };
    if (!desktop::WaitFor([&] {
          if (!m_process.alive()) Fail("the window program ended before its window showed (" + StatusText(m_process.status()) + ")");
          m_wid = search(pid());
          for (pid_t p : m_process.descendants())
            if (m_wid.empty()) m_wid = search(p);
          return !m_wid.empty();
        }, 20s))
      Fail("no window appeared");
    Focus();
    if (!WaitFor([&] { return Dump().value("focus", "") != ""; })) Fail("the window does not answer on its command channel");
  } catch (...) {
    close(m_in);
    close(m_out);
    throw;
  }
}

Game::~Game() {
  // Asks the program to quit first. While it waits, wait_exit also notes the descendants, so
  // stop() still knows those that outlive the program.
  if (m_process.alive()) {
    Command("quit", false);
    m_process.wait_exit(3s);
  }
  close(m_in);
  close(m_out);
  // m_process's destructor ends whatever is left: the program, and its web processes.
}

void Game::Fail(const std::string& what) {
  throw SetupError(what);
}

void Game::Focus() { Output({"xdotool", "windowfocus", "--sync", m_wid}, 10s); }

// Sends one line and returns one line. Pass reply = false only for commands that print no answer,
// or that answer would be taken for the next command's. An empty string means that the write
// failed or no line came within 5 s; an X server or program found dead after that wait throws
// instead.
std::string Game::Command(const std::string& line, bool reply) {
  const std::string l = line + "\n";
  if (write(m_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
    if (reply) RequireXServer();
    return {};
  }
  if (!reply) return {};
  std::string got = std::exchange(m_pending, {});
  ReadUntil(m_out, got, Clock::now() + 5s, [](const std::string& s) { return s.find('\n') != std::string::npos; });
  const std::size_t nl = got.find('\n');
  if (nl == std::string::npos) {
    RequireXServer();
    if (!m_process.alive()) Fail("the window program has ended (" + StatusText(m_process.status()) + ")");
    return {};
  }
  // One read may bring more than one line, and the rest waits for the next call: from "a\nb" this
  // returns "a" and keeps "b".
  m_pending = got.substr(nl + 1);
  return got.substr(0, nl);
}

// No answer and a line that is not JSON both give an empty object, so the constructor can ask for
// "focus" before the program is ready.
json Game::Dump() {
  const std::string line = Command("dump");
  json j = line.empty() ? json::object() : json::parse(line, nullptr, false);
  return j.is_discarded() ? json::object() : j;
}

namespace {
// The leading newline lets a key be matched at the start of a line, the first line included. In
// "\nWINDOW=7\nX=40" the key X is found at 9 and its number read from 9 + 1 + 2 = 12. A missing
// key gives -1.
std::pair<int, int> GeometryOf(const std::string& wid, const char* first, const char* second) {
  const std::string geo = "\n" + Output({"xdotool", "getwindowgeometry", "--shell", wid});
  auto field = [&](const std::string& key) {
    const std::size_t at = geo.find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::atoi(geo.c_str() + at + key.size() + 2);
  };
  return {field(first), field(second)};
}
}  // namespace

std::pair<int, int> Game::Size() { return GeometryOf(m_wid, "WIDTH", "HEIGHT"); }
std::pair<int, int> Game::Position() { return GeometryOf(m_wid, "X", "Y"); }

// xdotool returns once the X server has taken the input, but the program may not have handled
// it yet: its X events and our "dump" arrive on two channels, and GTK queues input for the next
// frame. So nothing is slept; we wait for a state instead. With `until` that is the caller's
// expectation. Without it, the input is taken as handled when the part of the state that input
// can change (focus, the hero's step, the timers, what is shown or enabled, the pane's size)
// differs from before; input that changes none of that gets a short bounded settle.
bool Game::AfterInput(const json& before, const std::function<bool()>& until) {
  if (until) return WaitFor(until);
  auto reachable = [](const json& d) {
    return json::array({At(d, "/focus"), At(d, "/hero/step"), At(d, "/T1/enabled"), At(d, "/T2/enabled"),
                        At(d, "/T3/enabled"), At(d, "/visible"), At(d, "/enabled"), At(d, "/W")});
  };
  const json was = reachable(before);
  // False here only says that none of these fields changed within 400 ms, which is normal for
  // input without such an effect.
  return WaitFor([&] { return reachable(Dump()) != was; }, 400ms);
}

// x and y count from the window's corner, while xdotool takes screen coordinates: (10, 20) in a
// window at (300, 100) is clicked at (310, 120).
bool Game::Click(int x, int y, const std::function<bool()>& until) {
  // Taken before the input: a later dump might already hold the change, and the wait would then
  // see no difference.
  const json before = until ? json() : Dump();
  auto [wx, wy] = Position();
  const std::string tx = std::to_string(wx + x), ty = std::to_string(wy + y);
  // --sync waits for the pointer to get there, and forever if it is there already. A window
  // that appeared under a resting pointer has had no motion from it and may drop the click, so
  // the pointer always arrives by a real move: one pixel off first where it is there already.
  const std::string at = Output({"xdotool", "getmouselocation", "--shell"});
  // The closing newline keeps a target of X=31 from matching X=310. One is added for Y because
  // Output trims the last one off.
  const bool there = at.find("X=" + tx + "\n") != std::string::npos && (at + "\n").find("Y=" + ty + "\n") != std::string::npos;
  if (there) Output({"xdotool", "mousemove", "--sync", std::to_string(wx + x + 1), ty});
  Output({"xdotool", "mousemove", "--sync", tx, ty, "click", "1"});
  return AfterInput(before, until);
}

// The key goes to whichever window has the X focus, so this one must still have it from Focus().
bool Game::Key(const std::string& name, const std::function<bool()>& until) {
  const json before = until ? json() : Dump();
  Output({"xdotool", "key", name});
  return AfterInput(before, until);
}

// Cuts the window's area out of the root window, so whatever covers the window is in the picture
// too. +repage drops the crop's offset, which makes the window's corner (0, 0). Check ok() on the
// result, as a failed import is not reported here.
Shot Game::Screenshot(const std::string& name) {
  auto [x, y] = Position();
  auto [w, h] = Size();
  const std::string path = std::string(TIMBOK_SCREENSHOT_DIR) + "/" + name + ".png";
  Output({"import", "-window", "root", "-crop",
       std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y), "+repage", path});
  return Shot(path);
}

bool Game::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  return desktop::WaitFor(pred, limit);
}

// A plain substring search over whole lines, which hold addresses and permissions beside the path,
// so `name` should be distinctive.
bool Game::Maps(const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid()) + "/maps");
  for (std::string line; std::getline(in, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// Also works on a program that has already ended and then just returns its status. Empty means
// that it still ran at the timeout.
std::optional<int> Game::Quit(std::chrono::milliseconds timeout) {
  if (m_process.alive()) Command("quit", false);
  return m_process.wait_exit(timeout);
}

// ---- WindowManager ----

WindowManager::WindowManager(std::chrono::milliseconds start_limit) : m_dir("timbok-wm-") {
  RequireXServer();
  // With these rules a new window does not take the focus by itself, and none gets a title bar or
  // border.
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
  // With the home and XDG folders moved into m_dir, openbox neither picks up the user's own
  // settings there nor writes to them.
  o.env = {{"HOME", home}, {"XDG_CONFIG_HOME", home}, {"XDG_CACHE_HOME", home}, {"XDG_DATA_HOME", home}};
  m_process = Process({"openbox", "--sm-disable", "--config-file", rc.string()}, o);
  // Running once it has announced itself on the root window.
  const bool up = desktop::WaitFor([&] {
    if (!m_process.alive()) throw SetupError("openbox ended at start (" + StatusText(m_process.status()) + ")");
    return Shell("xprop -root _NET_SUPPORTING_WM_CHECK", 5s).find("window id") != std::string::npos;
  }, start_limit);
  if (!up) throw SetupError("openbox did not start in time");
}

}  // namespace timbok::desktop
