// Small readings the probes and benchmarks share: a monotonic clock in milliseconds and a field
// of a /proc status file.
#pragma once

#include <time.h>

#include <fstream>
#include <string>

namespace timbok::bench {

inline double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The number after `key` on its line of `file` (such as "VmRSS:" in /proc/PID/status), or -1.
inline long field_kb(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

}  // namespace timbok::bench
