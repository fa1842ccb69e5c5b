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
#include "toolkit/browser/webview_pane.h"

namespace toolkit::browser::webview {
namespace {
// The engine aborted below 48 open files; with what a page needs besides, this many at least.
constexpr rlim_t kEngineOpenFiles = 256;

}  // namespace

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

namespace {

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

// `kill`: the fraction of the limit at which the engine ends the process itself.
WebKitMemoryPressureSettings* memory_limit(double kill) {
  WebKitMemoryPressureSettings* m = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(m, kEngineMemoryLimitMiB);
  // Caches are let go from a third of the limit, urgently from a half; at the limit the
  // process is ended. Checked twice a second: a page can take gigabytes in a second or two.
  webkit_memory_pressure_settings_set_conservative_threshold(m, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(m, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(m, kill);
  webkit_memory_pressure_settings_set_poll_interval(m, 0.5);
  return m;
}

GtkWidget* create_view(GtkWidget* box, const SiteGate& gate) {
  // The network process lets its caches go as a web process does, but only our watchdog ends
  // it (below the engine's kill): ended by the engine, it left its web processes to write of the
  // loss on our stderr. For the processes started from now on.
  WebKitMemoryPressureSettings* network = memory_limit(1.5);
  webkit_network_session_set_memory_pressure_settings(network);
  webkit_memory_pressure_settings_free(network);
  WebKitMemoryPressureSettings* limit = memory_limit(1.0);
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

// The filter is compiled once for the process, when the pane is prepared (the last message
// shows), so that the click does not wait for it; a view made before it is ready waits, and no
// page loads until it is in place.
struct CompiledFilter {
  bool started = false, done = false;
  WebKitUserContentFilter* filter = nullptr;  // null once done: the compiling failed
  std::string error;
  std::vector<GtkWidget*> waiting;  // panes' boxes, referenced
};

CompiledFilter& compiled_filter() {
  static CompiledFilter f;
  return f;
}

void apply_filter(Pane* p) {
  const CompiledFilter& f = compiled_filter();
  if (!f.filter) {
    show_message(p, EngineFailure::stopped, f.error);
    return;
  }
  webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(p->view)), f.filter);
  p->filter_ready = true;
  if (!p->pending.empty()) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(p->view), p->pending.c_str());
  p->pending.clear();
}

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer) {
  CompiledFilter& f = compiled_filter();
  GError* error = nullptr;
  f.filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  f.error = error ? error->message : "";
  f.done = true;
  g_clear_error(&error);
  // The compiled filter is mapped in memory by now; its files go, so nothing stays on disk.
  remove_tree(webkit_user_content_filter_store_get_path(WEBKIT_USER_CONTENT_FILTER_STORE(store)));
  g_object_unref(store);
  for (GtkWidget* box : std::exchange(f.waiting, {})) {
    Pane* p = pane_of(box);
    if (p && p->view && gtk_widget_get_root(box)) apply_filter(p);  // not for a window closed meanwhile
    g_object_unref(box);
  }
}

void compile_filter() {
  CompiledFilter& f = compiled_filter();
  if (f.started) return;
  f.started = true;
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
    f.done = true;  // no filter, and so no page
    return;
  }
  // Gone at exit too, if the player quits before the engine has compiled the filter.
  remove_at_exit(dir);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(dir);
  g_free(tmpl);
  GBytes* source = g_bytes_new_static(kInsecureFilter, std::strlen(kInsecureFilter));
  webkit_user_content_filter_store_save(store, "insecure", source, nullptr, on_filter_saved, nullptr);
  g_bytes_unref(source);
}

void install_filter(Pane* p) {
  CompiledFilter& f = compiled_filter();
  compile_filter();
  if (f.done)
    apply_filter(p);
  else
    f.waiting.push_back(GTK_WIDGET(g_object_ref(p->box)));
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
      show_bar(pane, text, nullptr, false, false);  // the player goes on typing in the form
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
}  // namespace toolkit::browser::webview

using namespace toolkit::browser;
using namespace toolkit::browser::webview;

extern "C" {

G_MODULE_EXPORT int timbok_webview_interface_version(void) { return TIMBOK_WEBVIEW_INTERFACE_VERSION; }

G_MODULE_EXPORT void timbok_webview_prepare(void) {
  (void)sandbox_verdict();
  compile_filter();
}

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
