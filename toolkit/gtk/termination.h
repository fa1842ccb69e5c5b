// SIGTERM, SIGHUP and SIGINT end the program as closing its window does: the main loop ends and
// everything that ends at exit ends (the player's recording is written, the web engine's
// processes and files go), instead of the signal's default action.
#pragma once

#include <functional>

namespace toolkit::gtk {

class TerminationSignals {
public:
  // `close` is called on the main loop when one of the signals comes.
  explicit TerminationSignals(std::function<void()> close);
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  ~TerminationSignals();
  // The signal that came, or 0.
  int caught() const { return m_caught; }
  // The exit status a shell gives a program ended by the signal (128 + its number), or `status`.
  int exit_status(int status) const { return m_caught ? 128 + m_caught : status; }

private:
  std::function<void()> m_close;
  int m_caught = 0;
  unsigned m_sources[3] = {};
};

}  // namespace toolkit::gtk
