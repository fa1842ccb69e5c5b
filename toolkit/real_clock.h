// Real time for a toolkit form on the GLib main loop. One timerfd, armed at the absolute instant
// of the form's next due tick, keeps every timer on its own fixed grid: there is no drift from
// re-arming late, and ticks missed during a stall are skipped and counted, not bunched.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>

#include "toolkit/timers.h"

namespace toolkit {

class RealClock {
public:
  // `after` runs after every batch of ticks (the window mirrors the form there); the clock
  // re-arms itself after it, once per wake-up.
  RealClock(VirtualClock& clock, std::function<void()> after);
  ~RealClock();
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  // Milliseconds since the clock was made.
  std::uint64_t now() const;
  // Brings the form's time up to now, firing what is overdue; call before feeding it input.
  void catch_up();
  // Re-arms the timerfd for the form's next due tick; call after anything that may change timers.
  void rearm();

  // No more ticks, for good: the form's window is gone.
  void stop();

  std::uint64_t ticks_missed() const { return m_missed; }

  // Told after every catch-up: the instant the form has reached, and whether a tick fired after
  // its due instant on the way (VirtualClock::last_catch_up_late). A recording listens here.
  std::function<void(std::uint64_t now, bool late)> on_caught_up;

private:
  // The fd source's callback, of the type GLib calls it with (GUnixFDSourceFunc).
  static gboolean on_ready(gint fd, GIOCondition condition, gpointer self);
  VirtualClock& m_clock;
  std::function<void()> m_after;
  std::int64_t m_start_ns;
  int m_fd = -1;
  guint m_source = 0;  // the fd source on the default main context, removed with the clock
  std::uint64_t m_armed_for = UINT64_MAX;
  std::uint64_t m_missed = 0;
};

}  // namespace toolkit
