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

bool named(pid_t pid, const char* prefix) { return read_file("/proc/" + std::to_string(pid) + "/comm").rfind(prefix, 0) == 0; }
bool is_web_process(pid_t pid) { return named(pid, "WebKitWebProces"); }
bool is_network_process(pid_t pid) { return named(pid, "WebKitNetworkPr"); }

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
  for (auto it = m_networks.begin(); it != m_networks.end();) {
    unsigned long long bytes = 0;
    if (!resident_size(it->first, bytes)) {
      // Gone by no doing of ours: the engine's page loads no more after it. Near its cap at the
      // last look, the engine's own memory limit ended it between two of ours.
      if (it->second > m_network_bytes / 10 * 9) m_network_killed = true;
      else m_network_lost = true;
      it = m_networks.erase(it);
    } else if (bytes > m_network_bytes) {
      for (pid_t web : m_watched) kill(web, SIGKILL);
      m_watched.clear();
      kill(it->first, SIGKILL);
      m_network_killed = true;
      it = m_networks.erase(it);
    } else {
      it->second = bytes;
      ++it;
    }
  }
  if (unsigned long long own = 0; resident_size(getpid(), own) && own > m_own_bytes) m_own_over = true;
}

void MemoryCap::find_new() {
  for (pid_t pid : descendants_of(getpid(), {})) {
    if (is_web_process(pid)) m_watched.insert(pid);
    else if (is_network_process(pid)) m_networks.emplace(pid, 0);
  }
}

bool MemoryCap::take_killed() {
  const bool killed = m_killed;
  m_killed = false;
  return killed;
}

}  // namespace toolkit::browser
