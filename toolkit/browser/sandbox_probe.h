// Whether WebKit's web process sandbox can start here, found out before a web view exists.
// WebKitGTK runs the web process under bubblewrap; where bubblewrap cannot start (a chroot whose
// root is no mount point, user namespaces denied) or the sandboxed process cannot reach the
// display, the UI process aborts. The probe runs bubblewrap once with the namespaces and mounts
// WebKit asks for, on /bin/true, and never turns the sandbox off itself. Plain GLib, no GTK.
#pragma once

#include <chrono>
#include <string>

namespace toolkit::browser {

// WebKit runs the bwrap it was built against (BWRAP_EXECUTABLE), not one found in PATH.
inline constexpr const char* webkit_bwrap_executable = "/usr/bin/bwrap";

enum class SandboxProbeKind {
  ok,           // bubblewrap started, the display is reachable from inside
  sandbox_off,  // WebKit will not use bubblewrap here (its switch, Flatpak, Snap, a container)
  not_found,    // no bwrap at the path WebKit runs
  failed,       // bwrap refused or the display cannot be reached from the sandbox
  timed_out,    // bwrap did not finish in time (it was killed)
  no_room,      // the runtime folder is full (cause: the folder); bwrap was not run
};

// Which display socket the web process will need inside the sandbox.
enum class ProbeDisplay {
  from_environment,  // as GTK would pick it: Wayland if its socket answers, else X11 ($DISPLAY)
  x11,
  wayland,
  none,  // check the sandbox only
};

struct SandboxProbeOptions {
  std::string bwrap = webkit_bwrap_executable;
  ProbeDisplay display = ProbeDisplay::from_environment;
  std::chrono::milliseconds timeout{2000};
};

struct SandboxProbe {
  std::string cause;   // short reason in English (bwrap's first error line, ...); empty when kind is ok
  SandboxProbeKind kind = SandboxProbeKind::failed;
  // A web view can be created: the sandbox works or WebKit will not use one.
  bool ok() const { return kind == SandboxProbeKind::ok || kind == SandboxProbeKind::sandbox_off; }
};

SandboxProbe probe_web_sandbox();
SandboxProbe probe_web_sandbox(const SandboxProbeOptions& options);

const char* to_string(SandboxProbeKind kind);

}  // namespace toolkit::browser
