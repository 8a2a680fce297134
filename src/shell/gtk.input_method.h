#pragma once
// Internal to src/shell: which GTK input-method module the web views type through.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mivo::shell {

/** What decides the views' input method: the session's variables, GTK's modules and its own pick. */
struct InputMethodSession {
  std::optional<std::string> gtk_im_module;  // the user's GTK_IM_MODULE list, when set
  std::string xmodifiers;                    // XMODIFIERS, "@im=NAME"
  std::set<std::string> installed;           // the ids of GTK's installed modules
  std::string gtk_pick;                      // the module GTK picks for this session by itself
};

/** The ids of the input methods a GTK module cache file lists (gtk-query-immodules-3.0's output). */
std::set<std::string> input_methods_in_cache(std::string_view cache);

/**
 * The module the views should type through instead of GTK's own pick, or nothing to keep it. Only an
 * XIM pick is replaced: by the module of the input method the session names (XMODIFIERS), else by
 * the next installed one the user listed; with none of them, the plain compose-key context, even
 * where an XIM server runs: a view that stops painting is worse than one that cannot type Chinese.
 */
std::optional<std::string> input_method_for_views(const InputMethodSession& session);

/**
 * Keeps the web views off GTK's XIM module. To reach an XIM server that module turns the view's
 * window into a native X window, and a web view drawn in software stops showing new frames there.
 * GTK picks XIM by itself for Chinese, Japanese, Korean and Thai locales, even with no XIM server on
 * the display. The choice goes to GTK's setting, for our views only. Call before any other thread or
 * window exists.
 */
void choose_input_method();

/** The GTK_IM_MODULE the program was started with, for the programs it starts; nothing when unset. */
const std::optional<std::string>& user_gtk_im_module();

}  // namespace mivo::shell
