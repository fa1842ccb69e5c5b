// A hard memory limit for the engine's web processes.
//
// The engine ends a page past its limit when it looks, twice a second: a page that allocates
// gigabytes between two looks went far past it (a burst of 40 × 100 MB reached 4 GB). The
// kernel's own limits do not serve: a web process reserves tens of gigabytes of address space
// at start, so RLIMIT_AS and RLIMIT_DATA stop it before it draws a page. This watchdog reads the
// resident size of each web process every 50 ms and kills the one past its cap at once, so a
// page overshoots by at most what it can touch in 50 ms.
#pragma once

#include <sys/types.h>

#include <set>

namespace toolkit::browser {

class MemoryCap {
public:
  explicit MemoryCap(unsigned long long bytes) : m_bytes(bytes) {}
  // Reads each known web process's resident size and kills any past the cap; every tenth call,
  // or while none is known, also looks for new ones. Call every 50 ms.
  void poll();
  // Whether a web process was killed for its memory since the last call.
  bool take_killed();
  unsigned long long bytes() const { return m_bytes; }

private:
  void find_new();
  unsigned long long m_bytes;
  std::set<pid_t> m_watched;
  bool m_killed = false;
  unsigned m_calls = 0;
};

}  // namespace toolkit::browser
