// What the pane keeps from a page that binds to the desktop itself, rather than to the engine's
// settings: the selections and clipboard, the middle button's paste, the engine's own pop-ups
// and menus, and drags out of the page. Part of the web engine module.
#pragma once

#include <webkit/webkit.h>

#include "toolkit/browser/selection_rule.h"

namespace toolkit::browser {

// Watches the player's input over `box` (everything the pane shows) for `rule`, and takes the
// input that would hand the page the desktop's selections or open the engine's text menu: the
// middle button (it pastes PRIMARY), Shift+F10 and the Menu key. `rule` lives as long as `box`.
void guard_player_input(GtkWidget* box, SelectionRule& rule);

// Empties the CLIPBOARD or PRIMARY again whenever this process wrote it and `rule` says the
// player did not ask for it. Stops when `box` goes.
void guard_selections(GtkWidget* box, const SelectionRule& rule);

// Pop-ups the engine makes itself as children of `view` (a form's validation bubble, a data
// list's drop-down, a text menu) never show: each is a window of its own that may reach past
// ours, and its text is the page's, uncut. `refused` is told the text of each, cut short.
void refuse_engine_popups(GtkWidget* view, void (*refused)(GtkWidget* view, const char* text, void* data), void* data);

// In every frame of the page, before its own scripts: no drag starts (its drag picture became a
// window as large as the page made it, over the whole screen), and a form's validation message
// is cut short where it is set.
void guard_page_scripts(WebKitWebView* view);

}  // namespace toolkit::browser
