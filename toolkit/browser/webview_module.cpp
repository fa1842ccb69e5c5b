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

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "toolkit/browser/pane_texts.h"
#include "toolkit/browser/sandbox_probe.h"
#include "toolkit/browser/site_policy.h"

namespace {

using namespace toolkit::browser;

// The memory limit of the engine's web and network processes. A real site's page takes a few
// hundred megabytes; a page that grows past this is ended, and the pane says why.
constexpr guint kEngineMemoryLimitMiB = 1024;

struct Pane {
  GtkWidget* box = nullptr;      // what the window holds; owns the view or the message
  GtkWidget* view = nullptr;     // while the engine lives
  GtkWidget* button = nullptr;   // the message's button, once the message shows
  Site site;
  std::string address;           // the site's first page
  bool filter_ready = false;     // no page loads before the insecure-content filter is in place
  std::string pending;           // the page to load once it is
  // The desktop's browser gets at most one address per player action, the link that action
  // activated: the link under the pointer at a press, the focused link at Enter. Scripts that
  // click links, and redirects, inherit nothing.
  std::string hovered_link;      // under the pointer, as the engine last said
  bool armed_click = false;      // a press not yet used: it may hand over the hovered link
  std::string armed_link;        // what the last key press may hand over, once
};

Pane* pane_of(GtkWidget* box) {
  return box ? static_cast<Pane*>(g_object_get_data(G_OBJECT(box), "timbok-pane")) : nullptr;
}

void open_externally(GtkWidget* widget, const char* uri) {
  GdkAppLaunchContext* ctx = gdk_display_get_app_launch_context(gtk_widget_get_display(widget));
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

// The engine is gone or cannot start: the pane says so, with the address and a way out.
void show_message(Pane* p, EngineFailure why, const std::string& detail) {
  if (p->button) return;
  if (p->view) {
    GtkWidget* view = p->view;
    p->view = nullptr;
    gtk_box_remove(GTK_BOX(p->box), view);
  }
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(column, TRUE);
  gtk_widget_set_vexpand(column, TRUE);
  GtkWidget* title = gtk_label_new(kEngineFailureTitle);
  gtk_widget_add_css_class(title, "title-2");
  GtkWidget* text = gtk_label_new(engine_failure_text(p->address, why, detail).c_str());
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 90);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(text), FALSE);
  p->button = gtk_button_new_with_label(kOpenInBrowser);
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

LoadFailure classify(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::unknown_host;
  if (error->domain == G_TLS_ERROR) return LoadFailure::certificate;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailure::refused;
      case G_IO_ERROR_TIMED_OUT: return LoadFailure::timed_out;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE: return LoadFailure::offline;
      default: break;
    }
  }
  return LoadFailure::other;
}

void show_failure_page(WebKitWebView* view, const char* uri, LoadFailure why) {
  std::string html = failure_page_html(uri ? uri : "", why);
  // Our page stands in for the failed one, under its address: no scripts, nothing to fetch.
  webkit_web_view_load_alternate_html(view, html.c_str(), uri, nullptr);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // Our own refusals and cancelled loads leave the page as it is.
  if (error->domain == WEBKIT_POLICY_ERROR || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD))
    return TRUE;
  show_failure_page(view, uri, classify(error));
  return TRUE;
}

gboolean on_tls_errors(WebKitWebView* view, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  show_failure_page(view, uri, LoadFailure::certificate);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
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
  disable_features(s, {"AllowDisplayOfInsecureContent", "AllowRunningOfInsecureContent", "DownloadAttribute", "InputTypeDate",
                       "InputTypeDateTimeLocal", "InputTypeMonth", "InputTypeTime", "InputTypeWeek"});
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

GtkWidget* create_view(GtkWidget* box) {
  // The network process too, for the processes started from now on.
  WebKitMemoryPressureSettings* limit = memory_limit();
  webkit_network_session_set_memory_pressure_settings(limit);
  // Ephemeral: cookies, caches, storage and HSTS live in memory only.
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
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

void remove_tree(const char* dir) {
  if (GDir* d = g_dir_open(dir, 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) {
      gchar* path = g_build_filename(dir, name, nullptr);
      if (g_file_test(path, G_FILE_TEST_IS_DIR) && !g_file_test(path, G_FILE_TEST_IS_SYMLINK))
        remove_tree(path);
      else
        g_unlink(path);
      g_free(path);
    }
    g_dir_close(d);
  }
  g_rmdir(dir);
}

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
  gchar* tmpl = g_build_filename(g_get_tmp_dir(), "timbok-filter-XXXXXX", nullptr);
  gchar* dir = g_mkdtemp(tmpl);
  if (!dir) {
    g_free(tmpl);
    show_message(p, EngineFailure::stopped, std::string("no temporary folder: ") + g_strerror(errno));
    return;
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(dir);
  g_free(tmpl);
  GBytes* source = g_bytes_new_static(kInsecureFilter, std::strlen(kInsecureFilter));
  webkit_user_content_filter_store_save(store, "insecure", source, nullptr, on_filter_saved, g_object_ref(p->box));
  g_bytes_unref(source);
}

void on_mouse_target_changed(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  static_cast<Pane*>(data)->hovered_link = link ? link : "";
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
// taken off its view, so a page never gets a file of the player's and nothing else takes drops.
void refuse_drops(GtkWidget* view) {
  GListModel* controllers = gtk_widget_observe_controllers(view);
  std::vector<GtkEventController*> drop_targets;
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET_ASYNC(c) || GTK_IS_DROP_TARGET(c)) drop_targets.push_back(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  for (GtkEventController* c : drop_targets) gtk_widget_remove_controller(view, c);
}

void connect_view(Pane* p) {
  g_signal_connect(p->view, "decide-policy", G_CALLBACK(on_decide_policy), p);
  g_signal_connect(p->view, "load-failed", G_CALLBACK(on_load_failed), p);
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
  watch_player_actions(p);
  refuse_drops(p->view);
  g_signal_connect(p->view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer) -> gboolean { return TRUE; }), p);
  g_signal_connect(p->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   p);
}

}  // namespace

extern "C" {

// The pane's content for the site at `site_address` (https://HOST/): the web view, or our message
// where the engine cannot run here. Nothing when the address is not an https one.
G_MODULE_EXPORT GtkWidget* timbok_webview_new(const char* site_address) {
  auto site = site_of(site_address ? site_address : "");
  if (!site) return nullptr;
  auto* p = new Pane;
  p->site = *site;
  p->address = site_address;
  p->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(p->box, TRUE);
  gtk_widget_set_vexpand(p->box, TRUE);
  g_object_set_data_full(G_OBJECT(p->box), "timbok-pane", p, [](gpointer d) { delete static_cast<Pane*>(d); });

  // WebKit aborts the whole process when its sandbox fails to start, so ask first.
  SandboxProbe probe = probe_web_sandbox();
  if (!probe.ok()) {
    show_message(p, EngineFailure::no_sandbox, probe.cause);
    return p->box;
  }
  p->view = create_view(p->box);
  gtk_widget_set_hexpand(p->view, TRUE);
  gtk_widget_set_vexpand(p->view, TRUE);
  connect_view(p);
  gtk_box_append(GTK_BOX(p->box), p->view);
  install_filter(p);
  return p->box;
}

// Opens a page of the site; 0 when the address is not one.
G_MODULE_EXPORT int timbok_webview_load(GtkWidget* pane, const char* address) {
  Pane* p = pane_of(pane);
  if (!p || !address || !on_site(p->site, address)) return 0;
  if (p->view && p->filter_ready)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(p->view), address);
  else
    p->pending = address;
  return 1;
}

// The widget that takes the keyboard focus for the pane.
G_MODULE_EXPORT GtkWidget* timbok_webview_focus_widget(GtkWidget* pane) {
  Pane* p = pane_of(pane);
  if (!p) return pane;
  return p->view ? p->view : p->button ? p->button : p->box;
}

}
