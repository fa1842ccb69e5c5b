// Prints what the web sandbox probe finds where it runs, as "KIND<TAB>CAUSE": the sandbox tests
// run it inside run-in-chroot.sh.
//   timbok-sandbox-probe-report [--display env|x11|wayland|none] [--bwrap PATH]
#include "toolkit/browser/sandbox_probe.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  using namespace toolkit::browser;
  SandboxProbeOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* value = argv[i + 1];
    if (std::strcmp(argv[i], "--bwrap") == 0) {
      options.bwrap = value;
    } else if (std::strcmp(argv[i], "--display") == 0) {
      if (std::strcmp(value, "none") == 0) options.display = ProbeDisplay::none;
      else if (std::strcmp(value, "x11") == 0) options.display = ProbeDisplay::x11;
      else if (std::strcmp(value, "wayland") == 0) options.display = ProbeDisplay::wayland;
      else options.display = ProbeDisplay::from_environment;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  SandboxProbe probe = probe_web_sandbox(options);
  std::printf("%s\t%s\n", to_string(probe.kind), probe.cause.c_str());
  return probe.ok() ? 0 : 1;
}
