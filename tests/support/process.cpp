// Test support: starting, reading, stopping and reaping child processes; files and scratch folders.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace timbok::support {

using Clock = std::chrono::steady_clock;

namespace {

// Parent and state of every process, from /proc/PID/stat ("pid (comm) state ppid ...").
struct ProcEntry {
  pid_t ppid;
  char state;
};

std::map<pid_t, ProcEntry> ProcessTable() {
  std::map<pid_t, ProcEntry> table;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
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
    if (rest >> state >> ppid) table[std::stoi(name)] = {ppid, state};
  }
  return table;
}

bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::filesystem::path g_run_root;  // every TempDir of this run lives in it

// A watcher outside our process tree that removes the run's folder once this process is gone.
// ctest ends a test that runs too long with SIGKILL to the whole tree (by parent links), so no
// destructor of ours runs then; the watcher, detached before we became a subreaper, is not in it.
void StartRunKeeper(const std::filesystem::path& root) {
  const pid_t self = getpid();
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, self, 0));  // glibc's wrapper lacks C linkage here
  const pid_t mid = fork();
  if (mid < 0) throw SetupError(std::string("fork: ") + std::strerror(errno));
  if (mid == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    prctl(PR_SET_NAME, "timbok-keeper");
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    // Hold nothing of ours open: ctest waits for the end of our output pipes.
    if (pidfd > 3) close_range(3, static_cast<unsigned>(pidfd - 1), 0);
    close_range(static_cast<unsigned>(std::max(pidfd, 2) + 1), ~0u, 0);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
    } else {
      while (kill(self, 0) == 0 || errno == EPERM) usleep(200000);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    _exit(0);
  }
  waitpid(mid, nullptr, 0);
  if (pidfd >= 0) ::close(pidfd);
}

}  // namespace

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

Pipe::Pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw SetupError(std::string("pipe: ") + std::strerror(errno));
  r = fds[0];
  w = fds[1];
}
void Pipe::close_read() {
  if (r >= 0) ::close(std::exchange(r, -1));
}
void Pipe::close_write() {
  if (w >= 0) ::close(std::exchange(w, -1));
}

OwnedFd::~OwnedFd() {
  if (fd >= 0) ::close(fd);
}

DevNull::DevNull() : OwnedFd(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}

// Reads from `fd` until `done` says so, end of file or the deadline. False on the deadline.
bool ReadUntil(int fd, std::string& into, Clock::time_point deadline, const std::function<bool(const std::string&)>& done) {
  while (!done(into)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[4096];
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;  // end of file
    into.append(buf, static_cast<std::size_t>(got));
  }
  return true;
}

// ---- Process ----

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw SetupError("no program to run");
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> env_strings;
  for (char** e = environ; !options.only_env && *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (std::none_of(options.env.begin(), options.env.end(), [&](const auto& kv) { return kv.first == key; }))
      env_strings.push_back(entry);
  }
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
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
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    if (options.stdin_fd >= 0) dup2(options.stdin_fd, 0);
    if (options.stdout_fd >= 0) dup2(options.stdout_fd, 1);
    if (options.stderr_fd >= 0) dup2(options.stderr_fd, 2);
    if (log.fd >= 0) dup2(log.fd, 1), dup2(log.fd, 2);
    for (int fd : options.inherit_fds) fcntl(fd, F_SETFD, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    signal(SIGPIPE, SIG_DFL);  // we ignore it; an ignored signal would survive exec
    sigset_t none;
    sigemptyset(&none);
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
  while ((n = read(exec_error.r, &e, sizeof e)) < 0 && errno == EINTR) {
  }
  if (n == sizeof e) {
    waitpid(pid, nullptr, 0);
    m_pid = -1;
    throw SetupError("cannot run " + argv[0] + ": " + std::strerror(e));
  }
}

Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, std::nullopt)),
      m_tree(std::move(other.m_tree)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    stop();
    m_pid = std::exchange(other.m_pid, -1);
    m_status = std::exchange(other.m_status, std::nullopt);
    m_tree = std::move(other.m_tree);
  }
  return *this;
}

Process::~Process() { stop(); }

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

bool Process::alive() { return m_pid > 0 && !reap(); }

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
  std::sort(m_tree.begin(), m_tree.end());
  m_tree.erase(std::unique(m_tree.begin(), m_tree.end()), m_tree.end());
  return m_status;
}

void Process::stop() {
  if (m_pid <= 0) return;
  // The tree first: children that left the group (setsid, sandboxes) would be orphaned and lost.
  std::vector<pid_t> tree = m_tree;
  if (!m_status) {
    auto now = Descendants(m_pid);
    tree.insert(tree.end(), now.begin(), now.end());
  }
  auto signal_all = [&](int sig) {
    kill(-m_pid, sig);  // the group outlives its leader's pid while members remain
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
  signal_all(SIGKILL);
  if (!m_status) {
    int st = 0;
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

bool NameMatches(const std::string& comm, const std::string& name) {
  return !comm.empty() && comm == name.substr(0, 15);
}

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::string Output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  Pipe out;
  DevNull null;
  ProcessOptions o;
  o.stdin_fd = null.fd;
  o.stdout_fd = out.w;
  Process p(argv, o);
  out.close_write();
  std::string got;
  ReadUntil(out.r, got, end, [](const std::string&) { return false; });
  p.wait_exit(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())));
  return Trim(got);
}

std::string Shell(const std::string& command, std::chrono::milliseconds timeout) {
  return Output({"sh", "-c", command}, timeout);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string StatusText(std::optional<int> st) {
  if (!st) return "still running";
  if (WIFEXITED(*st)) return "exit status " + std::to_string(WEXITSTATUS(*st));
  if (WIFSIGNALED(*st)) return std::string("killed by signal ") + strsignal(WTERMSIG(*st));
  return "wait status " + std::to_string(*st);
}

bool ExitedZero(std::optional<int> st) { return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// ---- TempDir ----

TempDir::TempDir(const std::string& prefix) {
  const auto parent = g_run_root.empty() ? std::filesystem::temp_directory_path() : g_run_root;
  std::string tmpl = (parent / (prefix + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw SetupError("mkdtemp " + tmpl + ": " + std::strerror(errno));
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}


void MakeRunFolder() {
  std::string root = (std::filesystem::temp_directory_path() / ("timbok-test-" + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(root.data())) throw SetupError("mkdtemp " + root + ": " + std::strerror(errno));
  g_run_root = root;
  StartRunKeeper(g_run_root);  // before BecomeSubreaper, so the watcher is not ours
  BecomeSubreaper();
}

void RemoveRunFolder() {
  std::error_code ec;
  std::filesystem::remove_all(std::exchange(g_run_root, {}), ec);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {  // orphans handed to us that ended by themselves
  }
}

}  // namespace timbok::support
