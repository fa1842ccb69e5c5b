// libFuzzer target: any script fed to the replay driver runs to its end or stops with a named
// bad line, and never crashes. Lines that would write files (png) are dropped.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tools/replay/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size), script;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("png", 0) != 0) script += line + "\n";
  std::istringstream in(script);
  std::ostringstream out, err;
  int status = timbok::RunReplay(in, out, err, "timbok.example");
  if (status != 0 && status != 2) __builtin_trap();
  if (status == 2 && err.str().rfind("line ", 0) != 0) __builtin_trap();
  return 0;
}
