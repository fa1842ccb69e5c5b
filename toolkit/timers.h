// Timers and the virtual clock they run on. Time is only what the clock is told: headless by
// `advance_to` and `run_until`, on the desktop by a RealClock's `catch_up`; nothing here reads a
// clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

class VirtualClock;

// A timer: an unsigned interval in milliseconds and an enabled flag. It fires every period (the
// interval, at least 10 ms) from the moment its countdown last started, while enabled and its
// interval is not 0.
class Timer {
public:
  Timer(VirtualClock& clock, std::string name, std::uint32_t interval);
  const std::string& name() const { return m_name; }
  std::uint32_t interval() const { return m_interval; }
  bool enabled() const { return m_enabled; }
  // Switching on, or a different interval while enabled, starts a fresh countdown now.
  void set_enabled(bool e);
  void set_interval(std::uint32_t ms);
  bool running() const { return m_enabled && m_interval != 0; }
  // How often it ticks: its interval, but never more often than every kShortestPeriod ms, the
  // desktop platform's shortest timer period. A shorter interval keeps its value.
  static constexpr std::uint32_t kShortestPeriod = 10;
  std::uint32_t period() const { return m_interval < kShortestPeriod ? kShortestPeriod : m_interval; }
  std::function<void()> on_timer;

private:
  friend class VirtualClock;
  VirtualClock& m_clock;
  std::string m_name;
  std::uint32_t m_interval;
  bool m_enabled = false;
  std::uint64_t m_due = 0;
};

// The timers of one form and the instant, in milliseconds, it has reached. Each timer's ticks lie
// on its own grid; due ticks fire in time order, ties in creation order.
class VirtualClock {
public:
  // How a tick's handler is run: a form runs it as it runs every handler (Form::dispatch).
  using Runner = std::function<void(const std::function<void()>& handler)>;
  explicit VirtualClock(Runner run) : m_run(std::move(run)) {}
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  Timer& add_timer(std::string name, std::uint32_t interval);
  const std::vector<std::unique_ptr<Timer>>& timers() const { return m_timers; }

  std::uint64_t now() const { return m_now; }
  // Fires every tick due at or before `t`, each at its due instant, in time order.
  void advance_to(std::uint64_t t);
  // Fires ticks in time order until `timer` has fired once; false if it is not running at the
  // start or stops running before it fires.
  bool run_until(Timer& timer);
  // For a real clock: fires each overdue timer once at `t`, keeping its rhythm and skipping the
  // ticks it missed; returns how many were skipped.
  std::uint64_t catch_up(std::uint64_t t);
  // Whether the last catch_up fired a tick after its due instant (or skipped one): when it did
  // not, it did exactly what advance_to(t) does.
  bool last_catch_up_late() const { return m_late; }
  std::optional<std::uint64_t> next_due() const;

private:
  Timer* next_timer() const;
  void fire(Timer& t);

  Runner m_run;
  std::vector<std::unique_ptr<Timer>> m_timers;
  std::uint64_t m_now = 0;
  bool m_late = false;
};

}  // namespace toolkit
