// Start-up guard for a program that may find no session bus: it runs without one, as it is.
#pragma once

namespace toolkit::gtk {

// Whether GLib will find a session bus without starting one: DBUS_SESSION_BUS_ADDRESS, else a
// socket of ours at $XDG_RUNTIME_DIR/bus. Starts nothing and connects to nothing.
bool session_bus_known();

// Where no session bus is known, this process and the web engine's processes run without one:
// - GLib's last resort, `dbus-launch --autolaunch`, would start a bus on the X display that
//   outlives the game, and write its address into ~/.dbus; an empty DBUS_SESSION_BUS_ADDRESS
//   is taken as it is, so nothing is started (every connection attempt fails at once).
// - GTK 4.8 names every accessible object after the application's D-Bus path; a GApplication
//   without a session bus has none, so an accessibility bus on the display (AT_SPI_BUS) brings
//   a flood of criticals and a crash when the window is destroyed: accessibility is turned off
//   (GTK_A11Y=none), unless the user chose a GTK_A11Y of their own.
// Where a bus is known nothing changes. Call before the Gtk::Application is made, while the
// process has one thread. Returns whether no bus was known.
bool stay_without_session_bus_unless_known();

}  // namespace toolkit::gtk
