// What the pane loads and where the page's links go: the navigation policy, our page where a
// load fails or takes too long, an engine that stops answering, and the hand-over of a link the
// player followed to the desktop's browser.
#include <malloc.h>

#include <string>

#include "toolkit/browser/leftovers.h"
#include "toolkit/browser/load_failure.h"
#include "toolkit/browser/webview_pane.h"

namespace toolkit::browser::webview {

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
    const GError* why = p->gate->last_failure();
    show_failure_page(view, uri, load_failure_of(why->domain, why->code));
    return TRUE;
  }
  // Our own refusals and cancelled loads leave the page as it is.
  if (error->domain == WEBKIT_POLICY_ERROR || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD))
    return TRUE;
  show_failure_page(view, uri, load_failure_of(error->domain, error->code));
  return TRUE;
}
namespace {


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
}  // namespace

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  Pane* p = static_cast<Pane*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED: set_deadline(p, kFirstAnswerSeconds); break;
    case WEBKIT_LOAD_COMMITTED: set_deadline(p, kWholePageSeconds); break;
    case WEBKIT_LOAD_FINISHED:
      clear_deadline(p);
      // The view's set-up (the content filter's compiling above all), the load and the page's
      // first frames free most of what they take, and malloc keeps it: handed back once the page
      // has settled.
      g_timeout_add_full(G_PRIORITY_LOW, 500, +[](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      }, nullptr, nullptr);
      break;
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
namespace {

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
}  // namespace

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

}  // namespace toolkit::browser::webview
