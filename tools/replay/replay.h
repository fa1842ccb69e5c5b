// The headless replay driver: plays a script of clicks, keys and waits against the game under
// a virtual clock, and prints the state as JSON.
#pragma once

#include <iosfwd>
#include <string>

namespace timbok {

class TForm1;

// The state of the window and the game as one line of JSON.
std::string DumpState(const TForm1& window);

// Runs the commands read from `in`; returns the exit status (0, or 2 after a bad line, which
// is reported on `err` with its line number).
int RunReplay(std::istream& in, std::ostream& out, std::ostream& err, const std::string& site_host);

}  // namespace timbok
