// Writing a window session as replay commands.
#include "app/session_recorder.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

#include "toolkit/controls.h"

namespace timbok {
namespace {

// Whether the areas together cover all of a client area of `client`.
bool covers(const std::vector<toolkit::Rect>& areas, toolkit::Size client) {
  if (client.w <= 0 || client.h <= 0) return true;
  cairo_region_t* hit = cairo_region_create();
  for (const toolkit::Rect& a : areas) {
    const cairo_rectangle_int_t r{a.x, a.y, a.w, a.h};
    if (!a.empty()) cairo_region_union_rectangle(hit, &r);
  }
  const cairo_rectangle_int_t all{0, 0, client.w, client.h};
  const bool whole = cairo_region_contains_rectangle(hit, &all) == CAIRO_REGION_OVERLAP_IN;
  cairo_region_destroy(hit);
  return whole;
}

}  // namespace

void SessionRecorder::line(std::string_view text) {
  m_script.append(text);
  m_script.push_back('\n');
  if (on_line) on_line(text);
}

void SessionRecorder::write_wait() {
  // The driver's wait fires every tick due on the way at its due instant: what on-time
  // catch-ups did one by one.
  if (m_reached > m_written) line("wait " + std::to_string(m_reached - m_written));
  m_written = m_reached;
}

void SessionRecorder::reached(std::uint64_t now, bool late) {
  if (!late) {
    m_reached = std::max(m_reached, now);
    return;
  }
  // A late catch-up fired its ticks at `now` and skipped what it missed: the steps before it
  // first, then the wake itself.
  write_wait();
  line("wake " + std::to_string(now - m_written));
  m_reached = m_written = now;
}

void SessionRecorder::input(const toolkit::Input& in) {
  write_wait();
  using Kind = toolkit::Input::Kind;
  switch (in.kind) {
    case Kind::click:
      if (in.control) line("click " + in.control->name());
      return;
    case Kind::key: return line("key " + std::to_string(in.code));
    case Kind::tab: return line("tab");
    case Kind::backtab: return line("backtab");
    case Kind::activate: return line("activate");
    case Kind::uncover: {
      if (covers(in.areas, m_client)) return line("uncover");
      std::string text = "uncover";
      for (const toolkit::Rect& r : in.areas) {
        const toolkit::Rect c = r.intersect({0, 0, 100000, 100000});  // what the driver reads
        if (c.empty()) continue;
        for (const int v : {c.x, c.y, c.w, c.h}) {  // appended one by one: GCC 12 at -O3 misreads the chain
          text += ' ';
          text += std::to_string(v);
        }
      }
      if (text != "uncover") line(text);  // nothing of the window: nothing to repaint
      return;
    }
  }
}

void SessionRecorder::dump() {
  write_wait();
  line("dump");
}

void SessionRecorder::comment(std::string_view text) {
  std::string l = "# ";
  for (char c : text) l.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line(l);
}

}  // namespace timbok
