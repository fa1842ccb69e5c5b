// The pane's guards between a page and the desktop, bound to GTK and WebKit.
#include "toolkit/browser/webview_guards.h"

#include <cstring>
#include <string>

#include "toolkit/browser/pane_texts.h"

namespace toolkit::browser {
namespace {

constexpr const char* kRuleKey = "timbok-selection-rule";

std::int64_t now_ms() { return g_get_monotonic_time() / 1000; }

// ---------------------------------------------------------------------------------------------
// The player's input

gboolean on_input(GtkEventControllerLegacy*, GdkEvent* e, gpointer data) {
  auto& rule = *static_cast<SelectionRule*>(data);
  const std::int64_t now = now_ms();
  switch (gdk_event_get_event_type(e)) {
    case GDK_BUTTON_PRESS: {
      const guint button = gdk_button_event_get_button(e);
      if (button == GDK_BUTTON_MIDDLE) return TRUE;  // pastes PRIMARY into the page
      double x = 0, y = 0;
      gdk_event_get_position(e, &x, &y);
      rule.button_pressed(button, x, y, now);
      return FALSE;
    }
    case GDK_BUTTON_RELEASE: {
      const guint button = gdk_button_event_get_button(e);
      if (button == GDK_BUTTON_MIDDLE) return TRUE;
      rule.button_released(button, now);
      return FALSE;
    }
    case GDK_MOTION_NOTIFY: {
      double x = 0, y = 0;
      gdk_event_get_position(e, &x, &y);
      rule.pointer_moved(x, y, (gdk_event_get_modifier_state(e) & GDK_BUTTON1_MASK) != 0, now);
      return FALSE;
    }
    case GDK_KEY_PRESS: {
      const guint key = gdk_key_event_get_keyval(e);
      const GdkModifierType mods = gdk_event_get_modifier_state(e);
      const bool shift = (mods & GDK_SHIFT_MASK) != 0, ctrl = (mods & GDK_CONTROL_MASK) != 0;
      // The engine's text menu, which no page asked for and the pane does not draw.
      if (key == GDK_KEY_Menu || (key == GDK_KEY_F10 && shift)) return TRUE;
      rule.key_pressed(key, ctrl, shift, now);
      return FALSE;
    }
    default: return FALSE;
  }
}

// ---------------------------------------------------------------------------------------------
// The selections

void on_board_changed(GdkClipboard* board, gpointer box) {
  const auto* rule = static_cast<const SelectionRule*>(g_object_get_data(G_OBJECT(box), kRuleKey));
  if (!rule || !gdk_clipboard_is_local(board) || !gdk_clipboard_get_content(board)) return;
  const bool primary = board == gdk_display_get_primary_clipboard(gdk_clipboard_get_display(board));
  if (rule->may_write(primary ? SelectionRule::Board::primary : SelectionRule::Board::clipboard, now_ms())) return;
  // Written by this process, and not by the player's asking: the page's. Emptied at once, so no
  // other program gets the page's text.
  gdk_clipboard_set_content(board, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The engine's pop-ups

struct Refusal {
  void (*refused)(GtkWidget*, const char*, void*);
  void* data;
  GtkWidget* view;
};

// The first label's text under `w`, cut short; empty when there is none.
std::string first_label_text(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return cut_text(gtk_label_get_text(GTK_LABEL(w)));
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (std::string t = first_label_text(c); !t.empty()) return t;
  return {};
}

// Cuts every label under `w` short: whatever happens to the pop-up, no text of megabytes is
// laid out.
void cut_labels(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) {
    const char* text = gtk_label_get_text(GTK_LABEL(w));
    if (text && std::strlen(text) > kPageTextLimit) gtk_label_set_text(GTK_LABEL(w), cut_text(text).c_str());
  }
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) cut_labels(c);
}

void refuse_popover(GtkWidget* popover, const Refusal& r) {
  if (g_object_get_data(G_OBJECT(popover), "timbok-refused")) return;
  g_object_set_data(G_OBJECT(popover), "timbok-refused", GINT_TO_POINTER(1));
  const std::string text = first_label_text(popover);
  cut_labels(popover);
  // The engine pops it up when it likes: it shows nothing (no opacity) and goes down at once,
  // out of the engine's own call.
  gtk_widget_set_opacity(popover, 0);
  gtk_widget_set_can_target(popover, FALSE);
  g_signal_connect(popover, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer d) -> gboolean {
                       gtk_popover_popdown(GTK_POPOVER(d));
                       return G_SOURCE_REMOVE;
                     }, g_object_ref(w), g_object_unref);
                   }),
                   nullptr);
  if (r.refused) r.refused(r.view, text.c_str(), r.data);
}

void on_children_changed(GListModel* children, guint position, guint, guint added, gpointer data) {
  const auto& r = *static_cast<Refusal*>(data);
  for (guint i = position; i < position + added; ++i) {
    auto* child = static_cast<GtkWidget*>(g_list_model_get_item(children, i));
    if (GTK_IS_POPOVER(child)) refuse_popover(child, r);
    g_object_unref(child);
  }
}

// Run in every frame before the page's own scripts. A drag is cancelled in the capturing phase
// on the window, before any listener of the page's: the page cannot undo it. A form's message
// is cut where the page sets it, and so are the texts of its alerts, confirms and prompts,
// before the engine carries megabytes to this process.
constexpr const char* kPageGuards = R"js(
addEventListener('dragstart', (e) => e.preventDefault(), true);
(() => {
  const limit = @LIMIT@;
  const cut = (m) => { m = String(m); return m.length > limit ? m.slice(0, limit) + '\u2026' : m; };
  for (const C of [HTMLInputElement, HTMLSelectElement, HTMLTextAreaElement, HTMLButtonElement,
                   HTMLFieldSetElement, HTMLOutputElement, HTMLObjectElement]) {
    const set = C.prototype.setCustomValidity;
    Object.defineProperty(C.prototype, 'setCustomValidity', {value: function (m) { return set.call(this, cut(m)); }});
  }
  // The page's own dialogs too: a message of megabytes took the window a second to receive.
  for (const name of ['alert', 'confirm']) {
    const show = window[name];
    Object.defineProperty(window, name, {value: function (m) { return show.call(this, m === undefined ? m : cut(m)); },
                                         writable: true, configurable: true});
  }
  const ask = window.prompt;
  Object.defineProperty(window, 'prompt', {value: function (m, d) {
    return ask.call(this, m === undefined ? m : cut(m), d === undefined ? d : cut(d));
  }, writable: true, configurable: true});
  if (typeof ElementInternals !== 'undefined') {
    const set = ElementInternals.prototype.setValidity;
    Object.defineProperty(ElementInternals.prototype, 'setValidity',
                          {value: function (f, m, a) { return set.call(this, f, m === undefined ? m : cut(m), a); }});
  }
})();
)js";

}  // namespace

void guard_player_input(GtkWidget* box, SelectionRule& rule) {
  g_object_set_data(G_OBJECT(box), kRuleKey, &rule);
  GtkEventController* watch = gtk_event_controller_legacy_new();
  // On the pane's outermost widget, before the engine's view or our bars see it.
  gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
  g_signal_connect(watch, "event", G_CALLBACK(on_input), &rule);
  gtk_widget_add_controller(box, watch);
}

void guard_selections(GtkWidget* box, const SelectionRule& rule) {
  g_object_set_data(G_OBJECT(box), kRuleKey, const_cast<SelectionRule*>(&rule));
  GdkDisplay* display = gtk_widget_get_display(box);
  for (GdkClipboard* board : {gdk_display_get_clipboard(display), gdk_display_get_primary_clipboard(display)})
    g_signal_connect_object(board, "changed", G_CALLBACK(on_board_changed), box, G_CONNECT_DEFAULT);
}

void refuse_engine_popups(GtkWidget* view, void (*refused)(GtkWidget*, const char*, void*), void* data) {
  GListModel* children = gtk_widget_observe_children(view);
  auto* r = new Refusal{refused, data, view};
  g_signal_connect_data(children, "items-changed", G_CALLBACK(on_children_changed), r,
                        [](gpointer d, GClosure*) { delete static_cast<Refusal*>(d); }, G_CONNECT_DEFAULT);
  // The model lives while the view does.
  g_object_set_data_full(G_OBJECT(view), "timbok-children", children, g_object_unref);
}

void guard_page_scripts(WebKitWebView* view) {
  std::string source = kPageGuards;
  source.replace(source.find("@LIMIT@"), 7, std::to_string(kPageTextLimit));
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

}  // namespace toolkit::browser
