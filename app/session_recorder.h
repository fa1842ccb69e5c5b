// A session of the real window written down as a replay script: every input the form got and
// the clock's steps between them, so that timbok-replay fires the same ticks in the same order
// around each input and ends in the same state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/geometry.h"
#include "toolkit/input.h"

namespace timbok {

class SessionRecorder {
public:
  // `client`: the window's client size, so an uncover of all of it is written as plain `uncover`.
  explicit SessionRecorder(toolkit::Size client) : m_client(client) {}

  // The form's clock has reached `now`; `late` when a tick fired after its due instant on the
  // way (or was skipped), which only `wake` replays. On-time steps are joined into one `wait`.
  void reached(std::uint64_t now, bool late);
  // An input the form has just carried out, at the instant last reached.
  void input(const toolkit::Input& in);
  // A dump of the state at the instant last reached.
  void dump();
  // A line the driver skips, e.g. to say that a test changed the state by hand here.
  void comment(std::string_view text);

  // The script so far, each line ending with '\n'.
  const std::string& script() const { return m_script; }
  // Told each line as it is written (without its '\n'): the session is kept as it goes.
  std::function<void(std::string_view)> on_line;

private:
  void write_wait();
  void line(std::string_view text);

  toolkit::Size m_client;
  std::string m_script;
  std::uint64_t m_reached = 0;  // the form's time as last told
  std::uint64_t m_written = 0;  // the time the script's lines have taken the driver to
};

}  // namespace timbok
