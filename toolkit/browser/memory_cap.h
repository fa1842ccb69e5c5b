// A hard memory limit for the engine's web and network processes, and for this one.
//
// The engine ends a page past its limit when it looks, twice a second: a page that allocates
// gigabytes between two looks went far past it (a burst of 40 × 100 MB reached 4 GB). The
// kernel's own limits do not serve: a web process reserves tens of gigabytes of address space
// at start, so RLIMIT_AS and RLIMIT_DATA stop it before it draws a page. This watchdog reads the
// resident size of each web process every 50 ms and kills the one past its cap at once, so a
// page overshoots by at most what it can touch in 50 ms.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>

namespace toolkit::browser {

class MemoryCap {
public:
  // `engine_bytes` for each web process and the network process; `own_bytes` for this process,
  // which the engine's view grows too (a page's history states, its link texts).
  // `network_bytes` for the network process, below the engine's own limit: the engine's own kill
  // of it leaves its web processes to write of the loss on our stderr, ours ends them first.
  MemoryCap(unsigned long long engine_bytes, unsigned long long network_bytes, unsigned long long own_bytes)
      : m_bytes(engine_bytes), m_network_bytes(network_bytes), m_own_bytes(own_bytes) {}
  // Reads each known engine process's resident size and kills any past the cap; every tenth
  // call, or while none is known, also looks for new ones. Call every 50 ms. A network process
  // past its cap goes after every web process, so that none of them writes of its loss.
  void poll();
  // Whether a web process was killed for its memory since the last call.
  bool take_killed();
  // Whether the network process was, or this process went past its own cap: the pane cannot
  // go on and ends its page.
  bool over() const { return m_network_killed || m_own_over; }
  // Whether the network process ended otherwise (killed, crashed): the pane cannot go on.
  bool network_lost() const { return m_network_lost; }
  unsigned long long bytes() const { return m_bytes; }

private:
  void find_new();
  unsigned long long m_bytes, m_network_bytes, m_own_bytes;
  std::set<pid_t> m_watched;           // web processes
  std::map<pid_t, unsigned long long> m_networks;  // network processes, their size at the last look
  bool m_killed = false;
  bool m_network_killed = false, m_own_over = false, m_network_lost = false;
  unsigned m_calls = 0;
};

}  // namespace toolkit::browser
