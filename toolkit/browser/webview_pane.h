// Inside the web engine module: the state of one pane and what the module's parts call of each
// other. The parts: webview_module.cpp (the view, its settings, the exports), webview_dialogs.cpp
// (what the page shows over itself: its dialogs, select lists, tooltips), webview_loads.cpp (what
// it loads and where its links go), webview_guards.cpp (what it may not take of the desktop).
// The rules they follow are headless, beside them: site_policy, site_gate, pane_texts,
// load_failure, selection_rule, memory_cap, sandbox_probe, leftovers.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "toolkit/browser/memory_cap.h"
#include "toolkit/browser/pane_texts.h"
#include "toolkit/browser/pane_words.h"
#include "toolkit/browser/selection_rule.h"
#include "toolkit/browser/site_gate.h"
#include "toolkit/browser/site_policy.h"

namespace toolkit::browser::webview {

// The memory limit of the engine's web and network processes. A real site's page takes a few
// hundred megabytes; a page that grows past this is ended, and the pane says why.
constexpr guint kEngineMemoryLimitMiB = 1024;
// Our watchdog's, a margin above it, for what grows faster than the engine looks.
constexpr unsigned long long kWebProcessCapBytes = (kEngineMemoryLimitMiB + 128ULL) << 20;
// The network process's, a margin below it: ours ends its web processes before it, so that none
// writes of the loss on our stderr, as they did when the engine's own limit ended it.
constexpr unsigned long long kNetworkProcessCapBytes = (kEngineMemoryLimitMiB - 64ULL) << 20;
// The game's own process with the pane: about 160 MB. What a page makes the view keep here (its
// history states, its link texts) ends the page past this; AddressSanitizer's shadow and
// quarantine take about as much again.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned long long kOwnCapBytes = 1536ULL << 20;
#else
constexpr unsigned long long kOwnCapBytes = 768ULL << 20;
#endif

struct Pane {
  GtkWidget* box = nullptr;      // what the window holds; owns the view or the message
  GtkWidget* view = nullptr;     // while the engine lives
  GtkWidget* overlay = nullptr;  // holds the view, and over it the page's dialog
  GtkWidget* button = nullptr;   // the message's button, once the message shows
  Site site;
  std::unique_ptr<SiteGate> gate;  // every connection the engine makes goes through it
  MemoryCap cap{kWebProcessCapBytes, kNetworkProcessCapBytes, kOwnCapBytes};
  guint cap_timer = 0;
  bool gate_failed = false;       // the page's load ends because the gate could not reach the site
  std::string address;           // the site's first page
  bool filter_ready = false;     // no page loads before the insecure-content filter is in place
  std::string pending;           // the page to load once it is
  // The desktop's browser gets at most one address per player action, the link that action
  // activated: the link under the pointer at a press, the focused link at Enter. Scripts that
  // click links, and redirects, inherit nothing.
  std::string hovered_link;      // under the pointer, as the engine last said
  bool armed_click = false;      // a press not yet used: it may hand over the hovered link
  std::string armed_link;        // what the last key press may hand over, once
  // The page's dialog waiting for the player, and the bar under the page that shows it.
  WebKitScriptDialog* dialog = nullptr;
  GtkWidget* dialog_bar = nullptr;
  GtkWidget* dialog_entry = nullptr;  // a prompt's
  // The page's select list the player has open, and our list that shows it.
  WebKitOptionMenu* menu = nullptr;
  GtkWidget* menu_box = nullptr;
  int pointer_x = 0, pointer_y = 0;   // over the view
  std::string tooltip;                // the page's, cut short; empty: none
  GtkWidget* tip = nullptr;           // where it shows, over the page
  SelectionRule selections;           // which writes of the desktop's selections the player made
  // Every load has its deadlines: its first answer (connection, handshake and headers), then
  // the whole page. Past one, the pane shows our page with the reason.
  guint load_deadline = 0;
  bool load_timed_out = false;
  guint unresponsive_timer = 0;       // the web process stopped answering
};

inline Pane* pane_of(GtkWidget* box) {
  return box ? static_cast<Pane*>(g_object_get_data(G_OBJECT(box), "timbok-pane")) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// webview_module.cpp

// The engine is gone or cannot start: the pane says so, with the address and a way out.
void show_message(Pane* p, EngineFailure why, const std::string& detail);

// ---------------------------------------------------------------------------------------------
// webview_dialogs.cpp

void answer_dialog(Pane* p, bool ok);
// The bar under the page with what the page says; `take_focus` for a dialog the page waits on.
void show_bar(Pane* p, const char* message, const char* entry, bool cancel, bool take_focus);
void close_option_menu(Pane* p, int chosen);
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
gboolean on_show_option_menu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle* at, gpointer data);
void on_mouse_target_changed(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data);
void watch_pointer(Pane* p);

// ---------------------------------------------------------------------------------------------
// webview_loads.cpp

void open_externally(GtkWidget* widget, const char* uri);
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
void show_failure_page(WebKitWebView* view, const char* uri, LoadFailure why);
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data);
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
void on_responsive_changed(GObject* view, GParamSpec*, gpointer data);
gboolean on_tls_errors(WebKitWebView* view, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer);
void watch_player_actions(Pane* p);

}  // namespace toolkit::browser::webview
