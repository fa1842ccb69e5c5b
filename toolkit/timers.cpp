// Timers on their fixed grids, and the virtual clock that fires them in time order.
#include "toolkit/timers.h"

#include <algorithm>

namespace toolkit {

// ---------------------------------------------------------------------------------------------
// Timers

Timer::Timer(VirtualClock& clock, std::string name, std::uint32_t interval)
    : m_clock(clock), m_name(std::move(name)), m_interval(interval) {}

void Timer::set_enabled(bool e) {
  if (e == m_enabled) return;
  m_enabled = e;
  // Enabling an enabled timer returned above, so it does not restart the countdown.
  if (e) m_due = m_clock.now() + period();
}

void Timer::set_interval(std::uint32_t ms) {
  if (ms == m_interval) return;
  m_interval = ms;
  if (m_enabled) m_due = m_clock.now() + period();
}

// ---------------------------------------------------------------------------------------------
// The virtual clock

Timer& VirtualClock::add_timer(std::string name, std::uint32_t interval) {
  m_timers.push_back(std::make_unique<Timer>(*this, std::move(name), interval));
  return *m_timers.back();
}

Timer* VirtualClock::next_timer() const {
  Timer* best = nullptr;
  for (const auto& t : m_timers)  // ties go to the earlier timer
    if (t->running() && (!best || t->m_due < best->m_due)) best = t.get();
  return best;
}

std::optional<std::uint64_t> VirtualClock::next_due() const {
  if (Timer* t = next_timer()) return t->m_due;
  return std::nullopt;
}

// Both the clock and the next due instant move before the handler runs: it sees the tick's own
// instant, and if it restarts the timer, its new countdown is not overwritten.
void VirtualClock::fire(Timer& t) {
  m_now = t.m_due;
  t.m_due += t.period();
  if (t.on_timer) m_run(t.on_timer);
}

void VirtualClock::advance_to(std::uint64_t target) {
  // Chosen afresh after every tick, since a handler may start, stop or retime any timer.
  while (Timer* t = next_timer()) {
    if (t->m_due > target) break;
    fire(*t);
  }
  m_now = std::max(m_now, target);
}

bool VirtualClock::run_until(Timer& timer) {
  while (timer.running()) {
    // Never null here, because `timer` itself is running; others due earlier fire first.
    Timer* t = next_timer();
    fire(*t);
    if (t == &timer) return true;
  }
  return false;
}

std::uint64_t VirtualClock::catch_up(std::uint64_t t) {
  std::uint64_t skipped = 0;
  // Set before any handler runs, so a countdown restarted in one begins at the real time, not at
  // the missed instant.
  m_now = std::max(m_now, t);
  m_late = false;
  // Each timer overdue now fires once; its next tick stays on its own grid.
  std::vector<Timer*> due;
  for (const auto& timer : m_timers)
    if (timer->running() && timer->m_due <= m_now) due.push_back(timer.get());
  std::stable_sort(due.begin(), due.end(), [](Timer* a, Timer* b) { return a->m_due < b->m_due; });
  for (Timer* timer : due) {
    if (!timer->running() || timer->m_due > m_now) continue;  // changed by an earlier handler
    // With period 100, due 300 and now 520, behind is 2: one call stands for 300, 400 and 500, two
    // ticks count as skipped, and the next is due at 600.
    std::uint64_t behind = (m_now - timer->m_due) / timer->period();
    skipped += behind;
    if (timer->m_due < m_now) m_late = true;
    timer->m_due += (behind + 1) * timer->period();
    if (timer->on_timer) m_run(timer->on_timer);
  }
  return skipped;
}

}  // namespace toolkit
