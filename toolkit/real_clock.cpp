// The timerfd behind the real clock.
#include "toolkit/real_clock.h"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace toolkit {
namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

RealClock::RealClock(VirtualClock& clock, std::function<void()> after)
    : m_clock(clock), m_after(std::move(after)), m_start_ns(monotonic_ns()) {
  m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (m_fd < 0) {
    std::perror("timerfd_create");
    return;
  }
  m_source = g_unix_fd_add(m_fd, G_IO_IN, &RealClock::on_ready, this);
}

RealClock::~RealClock() { stop(); }

// Safe to repeat, as the destructor runs it again after an explicit stop. The source goes before
// the descriptor closes, so the main loop never polls a closed one, and rearm() then returns early
// on -1.
void RealClock::stop() {
  if (m_source) g_source_remove(std::exchange(m_source, 0));
  if (m_fd >= 0) close(std::exchange(m_fd, -1));
}

std::uint64_t RealClock::now() const {
  return static_cast<std::uint64_t>((monotonic_ns() - m_start_ns) / 1000000);
}

void RealClock::catch_up() {
  m_missed += m_clock.catch_up(now());
  if (on_caught_up) on_caught_up(m_clock.now(), m_clock.last_catch_up_late());
}

void RealClock::rearm() {
  if (m_fd < 0) return;
  std::optional<std::uint64_t> due = m_clock.next_due();
  std::uint64_t at = due ? *due : UINT64_MAX;
  // UINT64_MAX stands for a disarmed timer; an unchanged due instant costs no system call.
  if (at == m_armed_for) return;
  m_armed_for = at;
  itimerspec when{};
  if (due) {
    // The cap keeps the product within half of INT64_MAX, leaving room to add m_start_ns.
    std::int64_t ns = m_start_ns + static_cast<std::int64_t>(std::min<std::uint64_t>(at, INT64_MAX / 2000000)) * 1000000;
    when.it_value.tv_sec = ns / 1000000000;
    when.it_value.tv_nsec = ns % 1000000000;
    // An all-zero it_value would disarm the timerfd instead of firing it.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  // An absolute instant already past expires at once, so an overdue tick still wakes the loop.
  timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

gboolean RealClock::on_ready(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<RealClock*>(data);
  std::uint64_t expirations = 0;
  // Reading clears the descriptor's readiness; left unread, it would wake the loop again and
  // again.
  if (read(fd, &expirations, sizeof expirations) < 0) { /* spurious wake-up: nothing due */ }
  self->m_armed_for = UINT64_MAX;  // a timerfd that has fired is disarmed
  self->catch_up();
  if (self->m_after) self->m_after();
  self->rearm();
  return G_SOURCE_CONTINUE;
}

}  // namespace toolkit
