// What the programs' arguments ask: the conventions a player tries first (--help, --version),
// and a clear refusal of anything else. Read before GTK starts, so nothing opens for them.
#pragma once

#include <string>
#include <vector>

namespace timbok {

struct CommandLine {
  enum class Action { run, usage, version, refuse };
  Action action = Action::run;
  std::string refused;      // the argument refused
  std::string record_file;  // --record FILE: where the session is written when the window closes
};

// `program`'s arguments (argv[1] on). No argument: run, as always. `--record FILE` only where
// `records`.
CommandLine read_command_line(const std::vector<std::string>& args, bool records = false);

// Usage in Russian and English, with the bug tracker's address; one text for each program;
// `records`: it takes --record FILE.
std::string usage_text(const std::string& program, const std::string& summary_ru, const std::string& summary_en,
                       const std::string& bug_tracker, bool records = false);
// "PROGRAM VERSION".
std::string version_text(const std::string& program, const std::string& version);
// The line for an argument refused, in both languages, and where to look.
std::string refusal_text(const std::string& program, const std::string& refused);

// Reads the arguments and does what they ask but running: prints usage or version on standard
// output (returns 0), or the refusal on standard error (returns 1). Returns -1 to run; where
// `record_file` is given, --record FILE is taken and the file named there.
int answer_command_line(int argc, char** argv, const std::string& program, const std::string& summary_ru,
                        const std::string& summary_en, const std::string& version, const std::string& bug_tracker,
                        std::string* record_file = nullptr);

}  // namespace timbok
