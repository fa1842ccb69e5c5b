// Web processes found in the process table, their resident size read from /proc.
#include "toolkit/browser/memory_cap.h"

#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "toolkit/browser/leftovers.h"

namespace toolkit::browser {
namespace {

std::string read_file(const std::string& path) { return read_proc_file(path); }

// VmRSS in bytes; nothing once the process is gone (or a zombie, which has none).
bool resident_size(pid_t pid, unsigned long long& bytes) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  if (at == std::string::npos) return false;
  bytes = std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
  return true;
}

bool is_web_process(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) == 0; }

}  // namespace

void MemoryCap::poll() {
  if (m_calls++ % 10 == 0 || m_watched.empty()) find_new();
  for (auto it = m_watched.begin(); it != m_watched.end();) {
    unsigned long long bytes = 0;
    if (!resident_size(*it, bytes)) {
      it = m_watched.erase(it);
      continue;
    }
    if (bytes > m_bytes) {
      kill(*it, SIGKILL);
      m_killed = true;
      it = m_watched.erase(it);
      continue;
    }
    ++it;
  }
}

void MemoryCap::find_new() {
  for (pid_t pid : descendants_of(getpid(), {}))
    if (is_web_process(pid)) m_watched.insert(pid);
}

bool MemoryCap::take_killed() {
  const bool killed = m_killed;
  m_killed = false;
  return killed;
}

}  // namespace toolkit::browser
