// The headless replay driver: plays a script of clicks, keys and waits against the game under
// a virtual clock, and prints the state as JSON.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace timbok {

class TForm1;

// Longest line the driver reads, its end of line not counted; a longer one is an error, so the
// driver's memory stays bounded whatever it is fed.
inline constexpr std::size_t kMaxLineBytes = 4096;

// The state of the window and the game as one line of JSON.
std::string dump_state(const TForm1& window);

// Carries out one line of a script (its '\n' removed) on `window`, writing any dump to `out`.
// Returns what is wrong with the line, or nothing when it was carried out or skipped.
std::optional<std::string> run_line(TForm1& window, std::string_view line, std::ostream& out);

// Runs the commands read from `in`; returns the exit status: 0, or 2 after a bad line, an input
// that cannot be read or an output that cannot be written, each reported as one line on `err`.
int run_replay(std::istream& in, std::ostream& out, std::ostream& err, const std::string& site_host);

}  // namespace timbok
