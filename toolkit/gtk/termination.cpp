/*
 * Turns termination signals into main loop callbacks through GLib sources, so the close function
 * runs as ordinary code, not inside a signal handler. The first signal is recorded and starts the
 * close.
 */
#include "toolkit/gtk/termination.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace toolkit::gtk {
namespace {

struct Watch {
  TerminationSignals* self;
  int signal;
};

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> close) : m_close(std::move(close)) {
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  for (int i = 0; i < 3; ++i) {
    m_sources[i] = g_unix_signal_add_full(
        G_PRIORITY_HIGH, signals[i],
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          if (w->self->m_caught != 0) {
            // A second one while the first is still closing: the signal's own action, at once.
            std::signal(w->signal, SIG_DFL);
            std::raise(w->signal);
            return G_SOURCE_CONTINUE;
          }
          // Recorded before closing, so a signal handled while m_close runs a nested loop counts
          // as the second.
          w->self->m_caught = w->signal;
          if (w->self->m_close) w->self->m_close();
          return G_SOURCE_CONTINUE;
        },
        new Watch{this, signals[i]}, [](gpointer data) { delete static_cast<Watch*>(data); });
  }
}

// The callbacks keep their sources, so the ids are still valid here; removing each also deletes
// its Watch.
TerminationSignals::~TerminationSignals() {
  for (unsigned id : m_sources)
    if (id) g_source_remove(id);
}

}  // namespace toolkit::gtk
