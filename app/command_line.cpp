// The programs' arguments read by hand: two options, nothing for a parser library to do.
#include "app/command_line.h"

#include <iostream>

namespace timbok {

// Arguments are first turned into a CommandLine value and only then acted on. answer_command_line
// drops the program's name, lets read_command_line settle on one action, then prints the matching
// text or hands the record file back to the caller. The text functions only build strings, Russian
// before English, and leave the choice of stream and exit status to answer_command_line.
CommandLine read_command_line(const std::vector<std::string>& args, bool records) {
  CommandLine c;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The name is consumed together with the option, so it is never read as an option itself:
    // `--record --help` records into a file called --help. Without a name, with an empty one, or
    // where `records` is false, --record falls through to the refusal. Given twice, the last name
    // wins.
    if (records && a == "--record" && i + 1 < args.size() && !args[i + 1].empty()) {
      c.record_file = args[++i];
    } else if (a == "--help" || a == "-h") {
      c.action = CommandLine::Action::usage;
    } else if (a == "--version" || a == "-V") {
      // Replaces only run, so help wins over version in either order.
      if (c.action == CommandLine::Action::run) c.action = CommandLine::Action::version;
    } else {
      // Ends the reading at once and drops what was gathered: `--help --bogus` is a refusal, not
      // usage.
      return {CommandLine::Action::refuse, a, {}};
    }
  }
  return c;
}

std::string usage_text(const std::string& program, const std::string& summary_ru, const std::string& summary_en,
                       const std::string& bug_tracker, bool records) {
  const std::string options = records ? " [--record FILE] [--help] [--version]" : " [--help] [--version]";
  return "Использование: " + program + options + "\n" + summary_ru + "\n\n" +
         (records ? "  --record FILE  записать игру в FILE для отчёта об ошибке (воспроизводит timbok-replay)\n" : "") +
         "  -h, --help     показать эту справку и выйти\n"
         "  -V, --version  показать версию и выйти\n\n"
         "Об ошибках сообщайте: " + bug_tracker + "\n\n"
         "Usage: " + program + options + "\n" + summary_en + "\n\n" +
         (records ? "  --record FILE  record the session into FILE for a bug report (timbok-replay plays it)\n" : "") +
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n\n"
         "Report bugs at: " + bug_tracker + "\n";
}

std::string version_text(const std::string& program, const std::string& version) { return program + " " + version + "\n"; }

std::string refusal_text(const std::string& program, const std::string& refused) {
  return program + ": неизвестный параметр «" + refused + "»; см. «" + program + " --help»\n" + program +
         ": unknown option '" + refused + "'; see '" + program + " --help'\n";
}

int answer_command_line(int argc, char** argv, const std::string& program, const std::string& summary_ru,
                        const std::string& summary_en, const std::string& version, const std::string& bug_tracker,
                        std::string* record_file) {
  // With argc 0, starting at argv + 1 would put the start of the range past its end; starting at
  // argv gives an empty list, which means run.
  const CommandLine c =
      read_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), record_file != nullptr);
  switch (c.action) {
    case CommandLine::Action::run:
      // Assigned without --record too, so the caller's string is then emptied.
      if (record_file) *record_file = c.record_file;
      return -1;
    case CommandLine::Action::usage:
      std::cout << usage_text(program, summary_ru, summary_en, bug_tracker, record_file != nullptr);
      return 0;
    case CommandLine::Action::version: std::cout << version_text(program, version); return 0;
    case CommandLine::Action::refuse: std::cerr << refusal_text(program, c.refused); return 1;
  }
  return 1;
}

}  // namespace timbok
