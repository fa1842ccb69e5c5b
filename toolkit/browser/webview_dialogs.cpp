// What a page shows over itself, drawn by us inside the pane: its alerts, confirms and prompts
// in a bar under the page, its select lists in a short list of ours, its tooltips near the
// pointer; each text cut short, so that no page can stall the window.
#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/browser/webview_pane.h"

namespace toolkit::browser::webview {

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
void show_bar(Pane* p, const char* message, const char* entry, bool cancel, bool take_focus) {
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
  if (take_focus && gtk_widget_get_focus_child(p->box)) gtk_widget_grab_focus(p->dialog_entry ? p->dialog_entry : ok);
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
           type != WEBKIT_SCRIPT_DIALOG_ALERT, true);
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
namespace {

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
}  // namespace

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

}  // namespace toolkit::browser::webview
