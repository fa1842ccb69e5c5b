// The programs' arguments read by hand: two options, nothing for a parser library to do.
#include "app/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace timbok {

// Arguments are taken left to right, and the first one not understood ends the reading with a
// fresh result, so whatever came before it is dropped: `--help --bogus` is a refusal, not the
// usage text. With `records` false, `--record` falls through to that same refusal.
CommandLine read_command_line(const std::vector<std::string>& args, bool records) {
  CommandLine c;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (records && a == "--record") {
      // The next argument is taken as the name whatever it looks like: `--record --help` records
      // into a file called `--help`. Only a missing or empty one is refused.
      if (i + 1 >= args.size() || args[i + 1].empty()) return {CommandLine::Action::missing_file, a, {}};
      c.record_file = args[++i];
    } else if (records && a.rfind("--record=", 0) == 0) {
      // `--record=` is nine characters, so a length of 9 means that nothing follows the sign, and
      // substr(9) below is the name.
      if (a.size() == 9) return {CommandLine::Action::missing_file, "--record", {}};
      c.record_file = a.substr(9);
    } else if (a == "--help" || a == "-h") {
      c.action = CommandLine::Action::usage;
    } else if (a == "--version" || a == "-V") {
      // Version replaces only the default action while usage replaces either, so `--help` wins
      // over `--version` in both orders.
      if (c.action == CommandLine::Action::run) c.action = CommandLine::Action::version;
    } else {
      return {CommandLine::Action::refuse, a, {}};
    }
  }
  return c;
}

Language player_language() {
  // LANGUAGE counts only where a locale other than C is set, as gettext has it.
  const char* all = std::getenv("LC_ALL");
  const char* messages = std::getenv("LC_MESSAGES");
  const char* lang = std::getenv("LANG");
  // An empty variable counts as unset and the next one is tried; "C" at the end keeps the pointer
  // non-null for the comparisons below.
  const char* locale = all && *all ? all : messages && *messages ? messages : lang && *lang ? lang : "C";
  const char* language = std::getenv("LANGUAGE");
  const bool c_locale = std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
  // With LANG=en_US.UTF-8, LANGUAGE=ru gives Russian; with LANG=C it is ignored and the result is
  // English.
  const char* first = !c_locale && language && *language ? language : locale;
  // Only the first two letters count: `ru_RU.UTF-8` and `ru:en` give Russian, `en:ru` gives
  // English.
  return std::strncmp(first, "ru", 2) == 0 ? Language::russian : Language::english;
}

std::string usage_text(Language language, const std::string& program, const std::string& summary_ru,
                       const std::string& summary_en, const std::string& bug_tracker, bool records) {
  const std::string options = records ? " [--record FILE] [--help] [--version]" : " [--help] [--version]";
  if (language == Language::russian)
    return "Использование: " + program + options + "\n" + summary_ru + "\n\n" +
           (records ? "  --record FILE  записывать игру в FILE для отчёта об ошибке (воспроизводит timbok-replay)\n" : "") +
           "  -h, --help     показать эту справку и выйти\n"
           "  -V, --version  показать версию и выйти\n\n"
           "Об ошибках сообщайте: " + bug_tracker + "\n";
  return "Usage: " + program + options + "\n" + summary_en + "\n\n" +
         (records ? "  --record FILE  record the session into FILE for a bug report (timbok-replay plays it)\n" : "") +
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n\n"
         "Report bugs at: " + bug_tracker + "\n";
}

std::string version_text(const std::string& program, const std::string& version) { return program + " " + version + "\n"; }

std::string refusal_text(Language language, const std::string& program, const CommandLine& c) {
  const bool ru = language == Language::russian;
  if (c.action == CommandLine::Action::missing_file)
    return ru ? program + ": после «" + c.refused + "» нужно имя файла; см. «" + program + " --help»\n"
              : program + ": option '" + c.refused + "' needs a file name; see '" + program + " --help'\n";
  return ru ? program + ": неизвестный параметр «" + c.refused + "»; см. «" + program + " --help»\n"
            : program + ": unknown option '" + c.refused + "'; see '" + program + " --help'\n";
}

namespace {

// Writes `text` on standard output whole, as coreutils do: a write that fails (a full disk, a
// closed descriptor) is said on standard error, and the status is 1.
int answer(const std::string& program, const std::string& text, Language language) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    // A signal that interrupts the call before anything is written is no failure: the same bytes
    // are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is copied before the stream output below can change it. A write of 0 bytes sets no
      // errno, so it is reported as EIO instead of looping forever.
      const int e = n < 0 ? errno : EIO;
      std::cerr << program << (language == Language::russian ? ": ошибка записи: " : ": write error: ") << std::strerror(e)
                << "\n";
      return 1;
    }
    // A write may take only part of the text, as a pipe can; the next round goes on from there.
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int answer_command_line(int argc, char** argv, const std::string& program, const std::string& summary_ru,
                        const std::string& summary_en, const std::string& version, const std::string& bug_tracker,
                        std::string* record_file) {
  // The program's own name is skipped, but only if there is one: with argc 0 the range is empty
  // instead of ending before it starts. A non-null `record_file` is also what switches `--record`
  // on.
  const CommandLine c =
      read_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), record_file != nullptr);
  const Language language = player_language();
  switch (c.action) {
    case CommandLine::Action::run:
      // Without `--record` this stores an empty string, which run_desktop takes as no recording.
      if (record_file) *record_file = c.record_file;
      // Negative, so that it can't be confused with the exit statuses 0 and 1: main goes on to the
      // game only on this.
      return -1;
    case CommandLine::Action::usage:
      return answer(program, usage_text(language, program, summary_ru, summary_en, bug_tracker, record_file != nullptr), language);
    case CommandLine::Action::version: return answer(program, version_text(program, version), language);
    case CommandLine::Action::refuse:
    case CommandLine::Action::missing_file: std::cerr << refusal_text(language, program, c); return 1;
  }
  return 1;
}

}  // namespace timbok
