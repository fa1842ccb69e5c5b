// Real time for a toolkit form on the GLib main loop. One timerfd, armed at the absolute instant
// of the form's next due tick, keeps every timer on its own fixed grid: there is no drift from
// re-arming late, and ticks missed during a stall are skipped and counted, not bunched.
#pragma once

#include <cstdint>
#include <functional>

#include "toolkit/form.h"

namespace toolkit {

class RealClock {
public:
  // `after` runs after every batch of ticks (the window mirrors the form there).
  RealClock(Form& form, std::function<void()> after);
  ~RealClock();
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  // Milliseconds since the clock was made.
  std::uint64_t now() const;
  // Brings the form's time up to now, firing what is overdue; call before feeding it input.
  void catch_up();
  // Re-arms the timerfd for the form's next due tick; call after anything that may change timers.
  void rearm();

  std::uint64_t ticks_missed() const { return m_missed; }

private:
  static int on_ready(int fd, unsigned condition, void* self);
  Form& m_form;
  std::function<void()> m_after;
  std::int64_t m_start_ns;
  int m_fd = -1;
  unsigned m_source = 0;
  std::uint64_t m_armed_for = UINT64_MAX;
  std::uint64_t m_missed = 0;
};

}  // namespace toolkit
