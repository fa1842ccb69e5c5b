// The web engine module's interface: what libtimbok-webview.so exports and the pane calls. Both
// sides include this header, so a signature is written once; the host looks each symbol up by
// the name below and checks the module's version before it calls anything else.
#pragma once

#include <gtk/gtk.h>

#include "toolkit/browser/pane_words.h"

// Raised whenever a function below changes its meaning or signature.
#define TIMBOK_WEBVIEW_INTERFACE_VERSION 4

extern "C" {

// Why the module did not take an address.
enum TimbokWebviewRefusal {
  TIMBOK_WEBVIEW_TAKEN = 0,
  TIMBOK_WEBVIEW_NOT_HTTPS = 1,  // the site's address is not an https:// one
  TIMBOK_WEBVIEW_OFF_SITE = 2,   // the address is not on the site the view was made for
};

// Copies the pane's words, TIMBOK_WORD_COUNT UTF-8 strings (NULL: the module's own) indexed by
// TimbokWebviewWord. Called before the first view is made.
void timbok_webview_set_words(const char* const* words);

// TIMBOK_WEBVIEW_INTERFACE_VERSION as the module was built.
int timbok_webview_interface_version(void);

// Does now what the first view needs that starts nothing running (the sandbox probe), so the
// view is made sooner when it is asked for. No web process starts.
void timbok_webview_prepare(void);

// The pane's content for the site at `site_address` (https://HOST[:PORT]/): the web view, or our
// message where the engine cannot run here. NULL, with `*refusal` set, when the address is not
// an https one.
GtkWidget* timbok_webview_new(const char* site_address, int* refusal);

// Opens a page of the site in `pane`; TIMBOK_WEBVIEW_TAKEN, or why not.
int timbok_webview_load(GtkWidget* pane, const char* address);

// The widget that takes the keyboard focus for the pane.
GtkWidget* timbok_webview_focus_widget(GtkWidget* pane);

}  // extern "C"
