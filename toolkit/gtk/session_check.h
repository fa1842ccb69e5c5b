// Start-up guard for GTK's accessibility when the program runs without a session bus.
#pragma once

namespace toolkit::gtk {

// Whether GLib will find a session bus without starting one: DBUS_SESSION_BUS_ADDRESS, else a
// socket of ours at $XDG_RUNTIME_DIR/bus. Starts nothing and connects to nothing.
bool session_bus_known();

// GTK 4.8 names every accessible object after the application's D-Bus path; a GApplication that
// found no session bus has none, so an accessibility bus on the display (AT_SPI_BUS) brings a
// flood of criticals and a crash when the window is destroyed. Without a session bus this turns
// GTK's accessibility off for this process (GTK_A11Y=none), unless the user chose a GTK_A11Y of
// their own. Call before the Gtk::Application is made, while the process has one thread.
// Returns whether it turned accessibility off.
bool disable_accessibility_without_session_bus();

}  // namespace toolkit::gtk
