// What the programs' arguments ask: the conventions a player tries first (--help, --version),
// and a clear refusal of anything else. Read before GTK starts, so nothing opens for them.
#pragma once

#include <string>
#include <vector>

namespace timbok {

struct CommandLine {
  enum class Action { run, usage, version, refuse, missing_file };
  Action action = Action::run;
  std::string refused;      // the argument refused, or the option that lacks its file
  std::string record_file;  // --record FILE or --record=FILE: where the session is written
};

// `program`'s arguments (argv[1] on). No argument: run, as always. `--record FILE` (or
// `--record=FILE`) only where `records`.
CommandLine read_command_line(const std::vector<std::string>& args, bool records = false);

// The language the player reads, as gettext programs choose it from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG: Russian where the first of them that is set says so, else English.
enum class Language { russian, english };
Language player_language();

// Usage in the player's language, with the bug tracker's address; `records`: it takes --record.
std::string usage_text(Language language, const std::string& program, const std::string& summary_ru,
                       const std::string& summary_en, const std::string& bug_tracker, bool records = false);
// "PROGRAM VERSION".
std::string version_text(const std::string& program, const std::string& version);
// The line for an argument refused, or an option without its file, and where to look.
std::string refusal_text(Language language, const std::string& program, const CommandLine& c);

// Reads the arguments and does what they ask but running: prints usage or version on standard
// output (returns 0, or 1 with a line on standard error where the output cannot be written, as
// onto a full disk or a closed descriptor), or the refusal on standard error (returns 1).
// Returns -1 to run; where `record_file` is given, --record is taken and the file named there.
int answer_command_line(int argc, char** argv, const std::string& program, const std::string& summary_ru,
                        const std::string& summary_en, const std::string& version, const std::string& bug_tracker,
                        std::string* record_file = nullptr);

}  // namespace timbok
