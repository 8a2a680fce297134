#pragma once
// Internal to src/shell: which GTK input-method module the web views type through.
#include <string>
#include <string_view>

namespace mivo::shell {

/**
 * The modules to use where GTK would pick XIM, most wanted first (GTK takes the first one that is
 * installed): the session's own input method named by XMODIFIERS ("@im=fcitx"), then GTK's plain
 * compose-key context.
 */
std::string input_method_instead_of_xim(std::string_view xmodifiers);

/**
 * Keeps the web views off GTK's XIM module. To reach an XIM server that module turns the view's
 * window into a native X window, and a web view drawn in software stops showing new frames in a
 * native window. GTK picks XIM by itself for Chinese, Japanese, Korean and Thai locales, even with
 * no XIM server on the display. Call once GTK is up, before any web view exists.
 */
void avoid_xim_input_method();

}  // namespace mivo::shell
