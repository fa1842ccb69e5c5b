// The browser pane's engine: a WebKitGTK view behind a small C interface, built as a module that
// the window opens only when the pane is first used. The pane shows the makers' site and nothing
// else: no other host, no plain http, no downloads, no permissions, no new windows, no dialogs
// of the page's asking (printing, file and colour choosers, context menus, dropped files), no
// pings, at most one hand-over to the desktop's browser per player action, a memory limit for
// the engine, and nothing kept on disk. WebKit's sandbox stays on; where it cannot start, or the
// engine dies, the pane shows a message of ours instead of taking the game down.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <glib/gstdio.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/browser/leftovers.h"
#include "toolkit/browser/load_failure.h"
#include "toolkit/browser/memory_cap.h"
#include "toolkit/browser/pane_texts.h"
#include "toolkit/browser/sandbox_probe.h"
#include "toolkit/browser/site_gate.h"
#include "toolkit/browser/site_policy.h"
#include "toolkit/browser/webview_guards.h"
#include "toolkit/browser/webview_interface.h"

namespace {

using namespace toolkit::browser;

// The memory limit of the engine's web and network processes. A real site's page takes a few
// hundred megabytes; a page that grows past this is ended, and the pane says why.
constexpr guint kEngineMemoryLimitMiB = 1024;
// The engine aborted below 48 open files; with what a page needs besides, this many at least.
constexpr rlim_t kEngineOpenFiles = 256;
// Our watchdog's, a margin above it, for what grows faster than the engine looks.
constexpr unsigned long long kWebProcessCapBytes = (kEngineMemoryLimitMiB + 128ULL) << 20;
// The game's own process with the pane: about 160 MB. What a page makes the view keep here (its
// history states, its link texts) ends the page past this; AddressSanitizer's shadow and
// quarantine take about as much again.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned long long kOwnCapBytes = 2048ULL << 20;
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
  MemoryCap cap{kWebProcessCapBytes, kOwnCapBytes};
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

Pane* pane_of(GtkWidget* box) {
  return box ? static_cast<Pane*>(g_object_get_data(G_OBJECT(box), "timbok-pane")) : nullptr;
}

void open_externally(GtkWidget* widget, const char* uri) {
  GdkAppLaunchContext* ctx = gdk_display_get_app_launch_context(gtk_widget_get_display(widget));
  // The browser is the player's: it outlives the game.
  g_signal_connect(ctx, "launched", G_CALLBACK(+[](GAppLaunchContext*, GAppInfo*, GVariant* platform_data, gpointer) {
                     gint32 pid = 0;
                     if (platform_data && g_variant_lookup(platform_data, "pid", "i", &pid) && pid > 0) spare_at_exit(pid);
                   }),
                   nullptr);
  g_app_info_launch_default_for_uri_async(
      uri, G_APP_LAUNCH_CONTEXT(ctx), nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_message("timbok: no browser took the address: %s", error->message);
          g_clear_error(&error);
        }
      },
      nullptr);
  g_object_unref(ctx);
}

// The player answered the page's dialog (`ok`: OK, else Cancel), or it goes with the page. A bar
// with no dialog behind it (a form's note) just goes.
void answer_dialog(Pane* p, bool ok) {
  if (!p->dialog_bar) return;
  if (WebKitScriptDialog* dialog = p->dialog) {
    p->dialog = nullptr;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, ok); break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        if (ok) webkit_script_dialog_prompt_set_text(dialog, gtk_editable_get_text(GTK_EDITABLE(p->dialog_entry)));
        break;
      default: break;
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
  const bool had_focus = gtk_widget_get_focus_child(p->dialog_bar) != nullptr;
  gtk_overlay_remove_overlay(GTK_OVERLAY(p->overlay), p->dialog_bar);
  p->dialog_bar = p->dialog_entry = nullptr;
  if (had_focus && p->view) gtk_widget_grab_focus(p->view);
}

// The bar under the page that shows what the page says, its text cut short: with an entry for a
// prompt's answer when `entry` is given, and a Cancel button when `cancel`.
void show_bar(Pane* p, const char* message, const char* entry, bool cancel) {
  p->dialog_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  for (auto side : {&gtk_widget_set_margin_start, &gtk_widget_set_margin_end, &gtk_widget_set_margin_top, &gtk_widget_set_margin_bottom})
    side(p->dialog_bar, 8);
  GtkWidget* text = gtk_label_new((pane_word(TIMBOK_WORD_PAGE_SAYS) + cut_text(message ? message : "")).c_str());
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_box_append(GTK_BOX(p->dialog_bar), text);
  GtkWidget* ok = gtk_button_new_with_label(pane_word(TIMBOK_WORD_OK).c_str());
  g_signal_connect(ok, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) { answer_dialog(static_cast<Pane*>(d), true); }), p);
  if (entry) {
    p->dialog_entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(p->dialog_entry), cut_text(entry).c_str());
    g_signal_connect(p->dialog_entry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer d) { answer_dialog(static_cast<Pane*>(d), true); }), p);
    gtk_box_append(GTK_BOX(p->dialog_bar), p->dialog_entry);
  }
  gtk_box_append(GTK_BOX(p->dialog_bar), ok);
  if (cancel) {
    GtkWidget* no = gtk_button_new_with_label(pane_word(TIMBOK_WORD_CANCEL).c_str());
    g_signal_connect(no, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) { answer_dialog(static_cast<Pane*>(d), false); }), p);
    gtk_box_append(GTK_BOX(p->dialog_bar), no);
  }
  // Over the page, not beside it: the view keeps its size, as a page waiting on its dialog
  // cannot answer a resize (the window would wait for it).
  gtk_widget_add_css_class(p->dialog_bar, "background");
  gtk_widget_set_valign(p->dialog_bar, GTK_ALIGN_END);
  gtk_overlay_add_overlay(GTK_OVERLAY(p->overlay), p->dialog_bar);
  if (gtk_widget_get_focus_child(p->box)) gtk_widget_grab_focus(p->dialog_entry ? p->dialog_entry : ok);
}

// A page's alert, confirm or prompt, shown by us in a bar under the page: its texts cut short
// (the engine's own dialog laid out a text of megabytes for seconds, the window frozen), the
// window free to close. Leaving a page needs no confirmation.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }
  answer_dialog(p, false);  // the engine asks one at a time; never two bars
  p->dialog = webkit_script_dialog_ref(dialog);
  show_bar(p, webkit_script_dialog_get_message(dialog), type == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : nullptr,
           type != WEBKIT_SCRIPT_DIALOG_ALERT);
  return TRUE;
}

// Our list of a select's options goes, with the option the player chose (or none, -1).
void close_option_menu(Pane* p, int chosen) {
  if (!p->menu) return;
  WebKitOptionMenu* menu = p->menu;
  p->menu = nullptr;
  const bool had_focus = gtk_widget_get_focus_child(p->menu_box) != nullptr;
  gtk_overlay_remove_overlay(GTK_OVERLAY(p->overlay), p->menu_box);
  p->menu_box = nullptr;
  if (chosen >= 0) webkit_option_menu_activate_item(menu, static_cast<guint>(chosen));
  webkit_option_menu_close(menu);
  g_object_unref(menu);
  if (had_focus && p->view) gtk_widget_grab_focus(p->view);
}

// A select list opened on the page, shown by us: a list that makes rows only for what shows
// (the engine's own menu made one for each of 100,000 options and the window stopped
// answering for a minute), each option's text cut short, under the select itself.
gboolean on_show_option_menu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle* at, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  close_option_menu(p, -1);
  p->menu = WEBKIT_OPTION_MENU(g_object_ref(menu));
  const guint n = webkit_option_menu_get_n_items(menu);
  std::vector<std::string> labels(n);
  std::vector<const char*> texts(n + 1, nullptr);
  guint selected = GTK_INVALID_LIST_POSITION;
  for (guint i = 0; i < n; ++i) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, i);
    const char* label = webkit_option_menu_item_get_label(item);
    labels[i] = cut_text(label ? label : "", kOptionTextLimit);
    texts[i] = labels[i].c_str();
    if (selected == GTK_INVALID_LIST_POSITION && webkit_option_menu_item_is_selected(item)) selected = i;
  }
  GtkSingleSelection* selection = gtk_single_selection_new(G_LIST_MODEL(gtk_string_list_new(texts.data())));
  gtk_single_selection_set_selected(selection, selected);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
                     GtkWidget* label = gtk_label_new(nullptr);
                     gtk_label_set_xalign(GTK_LABEL(label), 0);
                     gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
                     gtk_list_item_set_child(item, label);
                   }),
                   nullptr);
  g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
                     auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                     gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(text));
                   }),
                   nullptr);
  GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
  gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(list), TRUE);
  g_signal_connect(list, "activate", G_CALLBACK(+[](GtkListView*, guint position, gpointer d) {
                     Pane* pane = static_cast<Pane*>(d);
                     if (!pane->menu || position >= webkit_option_menu_get_n_items(pane->menu)) return;
                     WebKitOptionMenuItem* item = webkit_option_menu_get_item(pane->menu, position);
                     if (webkit_option_menu_item_is_enabled(item) && !webkit_option_menu_item_is_group_label(item))
                       close_option_menu(pane, static_cast<int>(position));
                   }),
                   p);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), 300);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
  p->menu_box = gtk_frame_new(nullptr);
  gtk_frame_set_child(GTK_FRAME(p->menu_box), scrolled);
  gtk_widget_add_css_class(p->menu_box, "background");
  gtk_widget_set_size_request(p->menu_box, std::max(at->width, 120), -1);  // as wide as the select
  gtk_widget_set_halign(p->menu_box, GTK_ALIGN_START);
  gtk_widget_set_valign(p->menu_box, GTK_ALIGN_START);
  gtk_widget_set_margin_start(p->menu_box, std::max(0, at->x));
  gtk_widget_set_margin_top(p->menu_box, std::max(0, at->y + at->height));
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer d) -> gboolean {
                     if (key != GDK_KEY_Escape) return FALSE;
                     close_option_menu(static_cast<Pane*>(d), -1);
                     return TRUE;
                   }),
                   p);
  gtk_widget_add_controller(p->menu_box, keys);
  // The page may take the select away while the list shows.
  g_signal_connect(menu, "close", G_CALLBACK(+[](WebKitOptionMenu* m, gpointer d) {
                     Pane* pane = static_cast<Pane*>(d);
                     if (pane->menu != m) return;
                     pane->menu = nullptr;
                     gtk_overlay_remove_overlay(GTK_OVERLAY(pane->overlay), pane->menu_box);
                     pane->menu_box = nullptr;
                     g_object_unref(m);
                   }),
                   p);
  gtk_overlay_add_overlay(GTK_OVERLAY(p->overlay), p->menu_box);
  gtk_widget_grab_focus(list);
  return TRUE;
}

// The engine is gone or cannot start: the pane says so, with the address and a way out.
void show_message(Pane* p, EngineFailure why, const std::string& detail) {
  if (p->button) return;
  answer_dialog(p, false);
  close_option_menu(p, -1);
  if (p->view) {
    p->view = nullptr;
    gtk_box_remove(GTK_BOX(p->box), p->overlay);  // and with it the view and the tooltip
    p->overlay = nullptr;
    p->tip = nullptr;
  }
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(column, TRUE);
  gtk_widget_set_vexpand(column, TRUE);
  GtkWidget* title = gtk_label_new(pane_word(TIMBOK_WORD_ENGINE_FAILURE).c_str());
  gtk_widget_add_css_class(title, "title-2");
  GtkWidget* text = gtk_label_new(engine_failure_text(p->address, why, detail).c_str());
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 90);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(text), FALSE);
  p->button = gtk_button_new_with_label(pane_word(TIMBOK_WORD_OPEN_IN_BROWSER).c_str());
  gtk_widget_set_halign(p->button, GTK_ALIGN_CENTER);
  g_signal_connect(p->button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                     open_externally(GTK_WIDGET(b), static_cast<Pane*>(data)->address.c_str());
                   }),
                   p);
  gtk_box_append(GTK_BOX(column), title);
  gtk_box_append(GTK_BOX(column), text);
  gtk_box_append(GTK_BOX(column), p->button);
  gtk_box_append(GTK_BOX(p->box), column);
  if (gtk_widget_has_focus(p->box) || gtk_widget_get_focus_child(p->box)) gtk_widget_grab_focus(p->button);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the pane cannot show is dropped, never saved.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // The gate could not reach the site: the engine hears the gate's 502, the gate knows why.
    p->gate_failed = webkit_response_policy_decision_is_main_frame_main_resource(response) && p->gate->last_failure() &&
                     webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response)) == 502;
    if (p->gate_failed) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (webkit_response_policy_decision_is_mime_type_supported(response))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool clicked = webkit_navigation_action_is_user_gesture(action) &&
                       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const Verdict verdict = judge_navigation(p->site, uri ? uri : "", clicked);
  if (verdict == Verdict::open_externally && uri) {
    // The engine tells which link is under the pointer after the motion that brought it there,
    // so a press is matched to its link here, when the link is followed.
    const bool by_click = p->armed_click && p->hovered_link == uri;
    const bool by_key = !p->armed_link.empty() && p->armed_link == uri;
    if (by_click || by_key) {
      p->armed_click = false;
      p->armed_link.clear();
      open_externally(GTK_WIDGET(view), uri);
    }
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No new windows: a link the player followed into one opens in the pane itself.
    if (verdict == Verdict::show && clicked) webkit_web_view_load_uri(view, uri);
    webkit_policy_decision_ignore(decision);
  } else if (verdict == Verdict::show) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

LoadFailure classify(const GError* error) { return load_failure_of(error->domain, error->code); }

void show_failure_page(WebKitWebView* view, const char* uri, LoadFailure why) {
  std::string html = failure_page_html(uri ? uri : "", why);
  // Our page stands in for the failed one, under its address: no scripts, nothing to fetch.
  webkit_web_view_load_alternate_html(view, html.c_str(), uri, nullptr);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  if (p->load_timed_out) {  // we stopped it
    p->load_timed_out = false;
    show_failure_page(view, uri, LoadFailure::timed_out);
    return TRUE;
  }
  if (p->gate_failed && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    p->gate_failed = false;
    show_failure_page(view, uri, classify(p->gate->last_failure()));
    return TRUE;
  }
  // Our own refusals and cancelled loads leave the page as it is.
  if (error->domain == WEBKIT_POLICY_ERROR || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD))
    return TRUE;
  show_failure_page(view, uri, classify(error));
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Deadlines

// A server that accepts the connection and then says nothing (no handshake, one byte a second)
// left the pane white for ever.
constexpr guint kFirstAnswerSeconds = 15;
constexpr guint kWholePageSeconds = 45;
// How long the web process may not answer before the pane gives it up: long enough for a
// page's heavy script, short enough for a player waiting.
constexpr guint kUnresponsiveSeconds = 5;

void clear_deadline(Pane* p) {
  if (p->load_deadline) g_source_remove(p->load_deadline);
  p->load_deadline = 0;
}

void set_deadline(Pane* p, guint seconds) {
  clear_deadline(p);
  p->load_deadline = g_timeout_add_seconds(seconds, +[](gpointer d) -> gboolean {
    auto* pane = static_cast<Pane*>(d);
    pane->load_deadline = 0;
    if (!pane->view) return G_SOURCE_REMOVE;
    auto* view = WEBKIT_WEB_VIEW(pane->view);
    const std::string uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : pane->address;
    pane->load_timed_out = true;
    webkit_web_view_stop_loading(view);
    // Where stopping the load reports no failure, our page shows all the same.
    if (pane->load_timed_out) {
      pane->load_timed_out = false;
      show_failure_page(view, uri.c_str(), LoadFailure::timed_out);
    }
    return G_SOURCE_REMOVE;
  }, p);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED: set_deadline(p, kFirstAnswerSeconds); break;
    case WEBKIT_LOAD_COMMITTED: set_deadline(p, kWholePageSeconds); break;
    case WEBKIT_LOAD_FINISHED: clear_deadline(p); break;
  }
}

// The engine says when its web process stops answering (stopped, or stuck in a script): past a
// few seconds the pane ends it and says so, rather than freeze without a word.
void on_responsive_changed(GObject* view, GParamSpec*, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
    if (p->unresponsive_timer) g_source_remove(p->unresponsive_timer);
    p->unresponsive_timer = 0;
    return;
  }
  if (p->unresponsive_timer) return;
  p->unresponsive_timer = g_timeout_add_seconds(kUnresponsiveSeconds, +[](gpointer d) -> gboolean {
    auto* pane = static_cast<Pane*>(d);
    pane->unresponsive_timer = 0;
    if (pane->view && !webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(pane->view)))
      webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(pane->view));  // the message follows its end
    return G_SOURCE_REMOVE;
  }, p);
}

gboolean on_tls_errors(WebKitWebView* view, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  show_failure_page(view, uri, LoadFailure::certificate);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // A web process the watchdog killed looks like a crash to the engine.
  if (static_cast<Pane*>(data)->cap.take_killed() || static_cast<Pane*>(data)->cap.over())
    reason = WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  EngineFailure why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? EngineFailure::out_of_memory
                      : reason == WEBKIT_WEB_PROCESS_CRASHED               ? EngineFailure::crashed
                                                                           : EngineFailure::stopped;
  // Not from inside the engine's own signal: the view is destroyed there. The box is held so
  // that a window closed meanwhile leaves nothing dangling.
  struct Later {
    GtkWidget* box;
    EngineFailure why;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        auto* l = static_cast<Later*>(d);
        if (Pane* p = pane_of(l->box); p && gtk_widget_get_root(l->box)) show_message(p, l->why, "");
        return G_SOURCE_REMOVE;
      },
      new Later{GTK_WIDGET(g_object_ref(static_cast<Pane*>(data)->box)), why},
      [](gpointer d) {
        auto* l = static_cast<Later*>(d);
        g_object_unref(l->box);
        delete l;
      });
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Turns off the named features, in one walk over WebKit's list.
void disable_features(WebKitSettings* settings, std::initializer_list<const char*> ids) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* f = webkit_feature_list_get(all, i);
    for (const char* id : ids)
      if (g_strcmp0(webkit_feature_get_identifier(f), id) == 0) webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(all);
}

WebKitSettings* locked_settings() {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
  webkit_settings_set_enable_fullscreen(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  // Without the download attribute an <a download> is a plain link. Date and time inputs are
  // plain text fields: their pickers are pop-ups that reach outside the window.
  // No service of the desktop within a page's reach: a wake lock inhibits the screen saver over
  // the session bus, speech goes to the sound server, and the rest ask the desktop for the
  // player's location, devices, notifications or clipboard.
  disable_features(s, {"AllowDisplayOfInsecureContent", "AllowRunningOfInsecureContent", "DownloadAttribute", "InputTypeDate",
                       "InputTypeDateTimeLocal", "InputTypeMonth", "InputTypeTime", "InputTypeWeek", "ScreenWakeLockAPI",
                       "SpeechSynthesisAPI", "SpeechRecognition", "Notifications", "NotificationEvent", "PushAPI",
                       "GeolocationAPI", "MediaDevices", "ScreenCapture", "Gamepads", "AsyncClipboardAPI", "WebShare",
                       "WebShareFileAPI", "ContactPickerAPI",
                       // Nothing reaches the sound server before the player's gesture: an audio
                       // context connects to it as it is made. Media waits for the player.
                       "WebAudio",
                       // The engine's own drop-down for a data list, a window of its own with the
                       // page's texts uncut. (A form's validation bubble stays on: without it the
                       // engine lays the message out in the page, and a page of megabytes stalls.)
                       "DataListElement",
                       // A paste only from the player's own keys.
                       "DOMPasteAccessRequests"});
  webkit_settings_set_media_playback_requires_user_gesture(s, TRUE);
  return s;
}

WebKitMemoryPressureSettings* memory_limit() {
  WebKitMemoryPressureSettings* m = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(m, kEngineMemoryLimitMiB);
  // Caches are let go from a third of the limit, urgently from a half; at the limit the
  // process is ended. Checked twice a second: a page can take gigabytes in a second or two.
  webkit_memory_pressure_settings_set_conservative_threshold(m, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(m, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(m, 1.0);
  webkit_memory_pressure_settings_set_poll_interval(m, 0.5);
  return m;
}

GtkWidget* create_view(GtkWidget* box, const SiteGate& gate) {
  // The network process too, for the processes started from now on.
  WebKitMemoryPressureSettings* limit = memory_limit();
  webkit_network_session_set_memory_pressure_settings(limit);
  // Ephemeral: cookies, caches, storage and HSTS live in memory only.
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  // Every connection through the gate, none ignored: the engine looks no name up itself.
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(gate.address().c_str(), nullptr);
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  g_signal_connect(session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* d, gpointer) {
                     webkit_download_cancel(d);
                   }),
                   nullptr);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", limit, nullptr));
  webkit_memory_pressure_settings_free(limit);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = locked_settings();
  // Where GDK has no GL (the cairo renderer), the engine draws without it too.
  if (!gdk_display_prepare_gl(gtk_widget_get_display(box), nullptr))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "web-context", context,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  g_object_unref(session);
  return view;
}

// Plain-http and plain-websocket loads from inside a page are blocked outright: WebKit would still
// show an http picture in an https page. Hyperlink auditing (<a ping>, which the engine no longer
// lets a setting turn off) tells nobody of a click.
constexpr const char* kInsecureFilter = R"json([
  {"trigger": {"url-filter": "^http:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^ws:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": ".*", "resource-type": ["ping"]}, "action": {"type": "block"}}
])json";

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) {
  GtkWidget* box = GTK_WIDGET(data);
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  // The compiled filter is mapped in memory by now; its files go, so nothing stays on disk.
  remove_tree(webkit_user_content_filter_store_get_path(WEBKIT_USER_CONTENT_FILTER_STORE(store)));
  g_object_unref(store);
  Pane* p = pane_of(box);
  if (p && p->view && gtk_widget_get_root(box)) {  // not for a window closed meanwhile
    if (filter) {
      webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(p->view)), filter);
      p->filter_ready = true;
      if (!p->pending.empty()) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(p->view), p->pending.c_str());
      p->pending.clear();
    } else {
      show_message(p, EngineFailure::stopped, error ? error->message : "");
    }
  }
  if (filter) webkit_user_content_filter_unref(filter);
  g_clear_error(&error);
  g_object_unref(box);
}

void install_filter(Pane* p) {
  // The player's temporary folder, or where it is missing, read-only or full, the runtime
  // folder or the system's: the files live only until the filter is compiled.
  gchar* dir = nullptr;
  gchar* tmpl = nullptr;
  for (const char* base : {g_get_tmp_dir(), g_get_user_runtime_dir(), "/tmp", "/var/tmp"}) {
    g_free(tmpl);
    tmpl = g_build_filename(base, "timbok-filter-XXXXXX", nullptr);
    if ((dir = g_mkdtemp(tmpl))) break;
  }
  if (!dir) {
    g_free(tmpl);
    show_message(p, EngineFailure::stopped, "");
    return;
  }
  // Gone at exit too, if the player quits before the engine has compiled the filter.
  remove_at_exit(dir);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(dir);
  g_free(tmpl);
  GBytes* source = g_bytes_new_static(kInsecureFilter, std::strlen(kInsecureFilter));
  webkit_user_content_filter_store_save(store, "insecure", source, nullptr, on_filter_saved, g_object_ref(p->box));
  g_bytes_unref(source);
}

// The page's tooltip, drawn by us over the page near the pointer, inside the pane: GTK's own is
// a window of its own (and GTK 4.24 warned on stderr of the frames it presents).
void show_tooltip(Pane* p) {
  if (!p->overlay) return;
  if (p->tooltip.empty()) {
    if (p->tip) gtk_widget_set_visible(p->tip, FALSE);
    return;
  }
  if (!p->tip) {
    p->tip = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(p->tip), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(p->tip), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(p->tip), 50);
    gtk_label_set_xalign(GTK_LABEL(p->tip), 0);
    gtk_widget_add_css_class(p->tip, "background");
    gtk_widget_add_css_class(p->tip, "frame");
    gtk_widget_set_halign(p->tip, GTK_ALIGN_START);
    gtk_widget_set_valign(p->tip, GTK_ALIGN_START);
    gtk_widget_set_can_target(p->tip, FALSE);  // the pointer's motion stays the page's
    gtk_overlay_add_overlay(GTK_OVERLAY(p->overlay), p->tip);
  }
  gtk_label_set_text(GTK_LABEL(p->tip), p->tooltip.c_str());
  // Below and right of the pointer; kept inside the pane where it would reach past it.
  const int width = gtk_widget_get_width(p->overlay), height = gtk_widget_get_height(p->overlay);
  const int x = std::max(0, std::min(p->pointer_x + 12, width - 380));
  const int y = p->pointer_y + 20 < height - 120 ? p->pointer_y + 20 : std::max(0, p->pointer_y - 130);
  gtk_widget_set_margin_start(p->tip, x);
  gtk_widget_set_margin_top(p->tip, y);
  gtk_widget_set_visible(p->tip, TRUE);
}

// The page's tooltip under the pointer, asked of the page in a script world of our own and cut
// short there: the engine's own tooltip holds the title whole, and a title of megabytes froze
// the window for seconds while it was laid out.
void ask_tooltip(Pane* p) {
  const std::string script = "(() => { let e = document.elementFromPoint(" + std::to_string(p->pointer_x) + ", " +
                             std::to_string(p->pointer_y) +
                             "); for (; e; e = e.parentElement) { const t = e.getAttribute && e.getAttribute('title');"
                             " if (t) return t.slice(0, " + std::to_string(kPageTextLimit + 1) + "); } return ''; })()";
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(p->view), script.c_str(), -1, "timbok-tooltips", nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        GtkWidget* box = GTK_WIDGET(data);
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        Pane* pane = pane_of(box);
        if (v && pane && pane->view && jsc_value_is_string(v)) {
          char* text = jsc_value_to_string(v);
          std::string cut = cut_text(text);
          g_free(text);
          // Asked again only when it changed: GTK 4.24 warns of a tooltip window presented twice
          // in one frame.
          if (cut != pane->tooltip) {
            pane->tooltip = std::move(cut);
            show_tooltip(pane);
          }
        }
        if (v) g_object_unref(v);
        g_object_unref(box);
      },
      g_object_ref(p->box));
}

// GTK's tooltip never shows for the page: ours does (show_tooltip).
gboolean on_query_tooltip(GtkWidget* view, int, int, gboolean, GtkTooltip*, gpointer) {
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

void on_mouse_target_changed(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  p->hovered_link = link ? link : "";
  ask_tooltip(p);
}

void watch_pointer(Pane* p) {
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(+[](GtkEventControllerMotion*, double x, double y, gpointer data) {
                     auto* pane = static_cast<Pane*>(data);
                     pane->pointer_x = static_cast<int>(x);
                     pane->pointer_y = static_cast<int>(y);
                   }),
                   p);
  g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion*, gpointer data) {
                     auto* pane = static_cast<Pane*>(data);
                     pane->tooltip.clear();
                     show_tooltip(pane);
                   }),
                   p);
  gtk_widget_add_controller(p->view, motion);
  g_signal_connect(p->view, "query-tooltip", G_CALLBACK(on_query_tooltip), p);
}

// Which link the focused element is, asked of the page in a script world of our own (the page's
// scripts cannot stand in for it). Sent before the engine sees the key, so answered before the
// engine acts on it.
void arm_focused_link(Pane* p) {
  p->armed_click = false;
  p->armed_link.clear();
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(p->view), "(document.activeElement && document.activeElement.href) || ''", -1, "timbok-keys",
      nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        GtkWidget* box = GTK_WIDGET(data);
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        Pane* pane = pane_of(box);
        if (v && pane && jsc_value_is_string(v)) {
          char* href = jsc_value_to_string(v);
          pane->armed_link = href;
          g_free(href);
        }
        if (v) g_object_unref(v);
        g_object_unref(box);
      },
      g_object_ref(p->box));
}

// A real press of a mouse button over a link, or of Enter, arms the link it activates. Seen
// before the engine sees it; nothing is taken from the engine.
void watch_player_actions(Pane* p) {
  GtkEventController* watch = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
  g_signal_connect(watch, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* e, gpointer data) -> gboolean {
                     Pane* pane = static_cast<Pane*>(data);
                     switch (gdk_event_get_event_type(e)) {
                       case GDK_BUTTON_PRESS:
                         pane->armed_click = true;
                         pane->armed_link.clear();
                         break;
                       case GDK_KEY_PRESS: {
                         const guint key = gdk_key_event_get_keyval(e);
                         if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter) arm_focused_link(pane);
                         break;
                       }
                       default: break;
                     }
                     return FALSE;
                   }),
                   p);
  gtk_widget_add_controller(p->view, watch);
}

// Files (or anything else) dragged onto the pane are refused: the engine's own drop targets are
// taken off its view and off every widget inside it, so a page never gets a file of the player's
// and nothing else takes drops. WebKitGTK 2.52 keeps a GtkTextView inside its view whose text
// drop target took the drag and never finished it: the source's drag then hung.
void refuse_drops(GtkWidget* widget) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  std::vector<GtkEventController*> drop_targets;
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET_ASYNC(c) || GTK_IS_DROP_TARGET(c) || GTK_IS_DROP_CONTROLLER_MOTION(c)) drop_targets.push_back(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  for (GtkEventController* c : drop_targets) gtk_widget_remove_controller(widget, c);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    refuse_drops(child);
}

// Whether the engine's sandbox can start, asked once: when the pane is prepared, or else when
// its view is made.
const SandboxProbe& sandbox_verdict() {
  static const SandboxProbe verdict = probe_web_sandbox();
  return verdict;
}

void connect_view(Pane* p) {
  g_signal_connect(p->view, "decide-policy", G_CALLBACK(on_decide_policy), p);
  g_signal_connect(p->view, "load-failed", G_CALLBACK(on_load_failed), p);
  g_signal_connect(p->view, "load-changed", G_CALLBACK(on_load_changed), p);
  g_signal_connect(p->view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), p);
  g_signal_connect(p->view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), p);
  g_signal_connect(p->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), p);
  g_signal_connect(p->view, "permission-request", G_CALLBACK(on_permission_request), p);
  // No context menu at all: its entries save, download, open windows or inspect.
  g_signal_connect(p->view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                                                          gpointer) -> gboolean { return TRUE; }),
                   p);
  // The page's own requests for dialogs: printing is handled by printing nothing; file and
  // colour choosers are cancelled before they open.
  g_signal_connect(p->view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   p);
  g_signal_connect(p->view, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* r, gpointer) -> gboolean {
                     webkit_file_chooser_request_cancel(r);
                     return TRUE;
                   }),
                   p);
  g_signal_connect(p->view, "run-color-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitColorChooserRequest* r, gpointer) -> gboolean {
                     webkit_color_chooser_request_cancel(r);
                     return TRUE;
                   }),
                   p);
  g_signal_connect(p->view, "mouse-target-changed", G_CALLBACK(on_mouse_target_changed), p);
  g_signal_connect(p->view, "script-dialog", G_CALLBACK(on_script_dialog), p);
  watch_pointer(p);
  g_signal_connect(p->view, "show-option-menu", G_CALLBACK(on_show_option_menu), p);
  watch_player_actions(p);
  refuse_drops(p->view);
  guard_page_scripts(WEBKIT_WEB_VIEW(p->view));
  refuse_engine_popups(p->view, +[](GtkWidget*, const char* text, void* data) {
    // What the engine would have said in its bubble, the page's words, in our bar.
    auto* pane = static_cast<Pane*>(data);
    if (text && *text && !pane->dialog) {
      answer_dialog(pane, false);
      show_bar(pane, text, nullptr, false);
    }
  }, p);
  // The engine's own dialog for a password the site asks: the page's realm uncut, its fields
  // pushed out of view. The page shows what the site sends without one.
  g_signal_connect(p->view, "authenticate", G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* r, gpointer) -> gboolean {
                     webkit_authentication_request_authenticate(r, nullptr);  // on without: the 401 page shows
                     return TRUE;
                   }),
                   p);
  g_signal_connect(p->view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer) -> gboolean { return TRUE; }), p);
  g_signal_connect(p->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   p);
}

}  // namespace

extern "C" {

G_MODULE_EXPORT int timbok_webview_interface_version(void) { return TIMBOK_WEBVIEW_INTERFACE_VERSION; }

G_MODULE_EXPORT void timbok_webview_prepare(void) { (void)sandbox_verdict(); }

G_MODULE_EXPORT void timbok_webview_set_words(const char* const* words) {
  if (words) set_pane_words(words);
}

G_MODULE_EXPORT GtkWidget* timbok_webview_new(const char* site_address, int* refusal) {
  auto site = site_of(site_address ? site_address : "");
  if (refusal) *refusal = site ? TIMBOK_WEBVIEW_TAKEN : TIMBOK_WEBVIEW_NOT_HTTPS;
  if (!site) return nullptr;
  auto* p = new Pane;
  p->site = *site;
  p->address = site_address;
  p->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(p->box, TRUE);
  gtk_widget_set_vexpand(p->box, TRUE);
  g_object_set_data_full(G_OBJECT(p->box), "timbok-pane", p, [](gpointer d) {
    auto* pane = static_cast<Pane*>(d);
    for (guint id : {pane->cap_timer, pane->load_deadline, pane->unresponsive_timer})
      if (id) g_source_remove(id);
    delete pane;
  });

  clean_up_at_exit();
  // Under a hard open-file limit this low the engine aborts the whole process as it starts.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kEngineOpenFiles) {
    std::string said = pane_word(TIMBOK_WORD_FEW_FILES);
    for (const auto& [name, value] : {std::pair<std::string, rlim_t>{"{allowed}", files.rlim_cur}, {"{needed}", kEngineOpenFiles}})
      if (const auto at = said.find(name); at != std::string::npos) said.replace(at, name.size(), std::to_string(value));
    show_message(p, EngineFailure::stopped, said);
    return p->box;
  }
  // The engine's processes read the desktop's settings through dconf, which leaves its file in
  // the runtime folder; they start from our environment, and the pane needs none of the
  // desktop's settings.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  // WebKit 2.52's web process opens an EGL display even with hardware acceleration off, and
  // Mesa then warns on our stderr of an X server without DRI3 (Xvfb, a remote display); nothing
  // of GL is used. Mesa's own switch keeps it to fatal errors, unless the player set it.
  g_setenv("EGL_LOG_LEVEL", "fatal", FALSE);
  // No TLS older than 1.2, as today's browsers have it: the network process's TLS library
  // (GnuTLS through glib-networking) reads its priorities from here.
  g_setenv("G_TLS_GNUTLS_PRIORITY", "NORMAL:%COMPAT:-VERS-SSL3.0:-VERS-TLS1.0:-VERS-TLS1.1", TRUE);
  // WebKit aborts the whole process when its sandbox fails to start, so ask first.
  const SandboxProbe& probe = sandbox_verdict();
  if (probe.kind == SandboxProbeKind::no_room) {
    std::string said = pane_word(TIMBOK_WORD_RUNTIME_FULL);
    if (const auto at = said.find("{folder}"); at != std::string::npos) said.replace(at, 8, probe.cause);
    show_message(p, EngineFailure::stopped, said);
    return p->box;
  }
  if (!probe.ok()) {
    show_message(p, EngineFailure::no_sandbox, probe.cause);
    return p->box;
  }
  p->gate = std::make_unique<SiteGate>(p->site);
  if (std::string why; !p->gate->start(why)) {
    show_message(p, EngineFailure::stopped, "no loopback port for the site's connections: " + why);
    return p->box;
  }
  p->view = create_view(p->box, *p->gate);
  p->cap_timer = g_timeout_add(50, +[](gpointer d) -> gboolean {
    auto* pane = static_cast<Pane*>(d);
    // With the engine gone (our message shows) there is nothing to watch: no more /proc scans.
    if (!pane->view) {
      pane->cap_timer = 0;
      return G_SOURCE_REMOVE;
    }
    pane->cap.poll();
    if (pane->cap.over() || pane->cap.network_lost()) {
      // The view and all it kept go; the game plays on. Once the engine has heard of its ended
      // processes: a view taken away before that, the engine crashed on its own later work.
      pane->cap_timer = 0;
      g_timeout_add_full(G_PRIORITY_DEFAULT, 300, +[](gpointer later) -> gboolean {
        auto* box = static_cast<GtkWidget*>(later);
        if (Pane* ended = pane_of(box); ended && gtk_widget_get_root(box)) {
          show_message(ended, ended->cap.over() ? EngineFailure::out_of_memory : EngineFailure::crashed, "");
          malloc_trim(0);
        }
        return G_SOURCE_REMOVE;
      }, g_object_ref(pane->box), g_object_unref);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }, p);
  gtk_widget_set_hexpand(p->view, TRUE);
  gtk_widget_set_vexpand(p->view, TRUE);
  connect_view(p);
  guard_player_input(p->box, p->selections);
  guard_selections(p->box, p->selections);
  p->overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(p->overlay), p->view);
  gtk_box_append(GTK_BOX(p->box), p->overlay);
  install_filter(p);
  return p->box;
}

G_MODULE_EXPORT int timbok_webview_load(GtkWidget* pane, const char* address) {
  Pane* p = pane_of(pane);
  if (!p || !address || !on_site(p->site, address)) return TIMBOK_WEBVIEW_OFF_SITE;
  if (p->view && p->filter_ready)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(p->view), address);
  else
    p->pending = address;
  return TIMBOK_WEBVIEW_TAKEN;
}

G_MODULE_EXPORT GtkWidget* timbok_webview_focus_widget(GtkWidget* pane) {
  Pane* p = pane_of(pane);
  if (!p) return pane;
  return p->view ? p->view : p->button ? p->button : p->box;
}

}
