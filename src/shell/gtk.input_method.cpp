#include "shell/gtk.input_method.h"

#include <gtk/gtk.h>

#include <iostream>
#include <vector>

namespace mivo::shell {
namespace {

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// GTK's two built-in contexts are always there, whatever the cache says.
bool available(const InputMethodSession& s, const std::string& id) {
  return id == "gtk-im-context-simple" || id == "gtk-im-context-none" || s.installed.contains(id);
}

std::string named_input_method(std::string_view xmodifiers) {
  const auto at = xmodifiers.find("@im=");
  if (at == std::string_view::npos) return {};
  std::string_view im = xmodifiers.substr(at + 4);
  return std::string(im.substr(0, im.find_first_of(" @")));
}

std::optional<std::string> g_user_gtk_im_module;

}  // namespace

std::set<std::string> input_methods_in_cache(std::string_view cache) {
  std::set<std::string> ids;
  size_t start = 0;
  while (start < cache.size()) {
    size_t end = cache.find('\n', start);
    if (end == std::string_view::npos) end = cache.size();
    std::string_view line = cache.substr(start, end - start);
    start = end + 1;
    // A module's file is one quoted word on its line; each input method in it a line of five, its id first.
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '#' && words.empty()) break;
      if (line[i] != '"') {
        ++i;
        continue;
      }
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) break;
      words.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    }
    if (words.size() >= 5 && !words[0].empty()) ids.insert(words[0]);
  }
  return ids;
}

std::optional<std::string> input_method_for_views(const InputMethodSession& s) {
  if (s.gtk_pick != "xim") return std::nullopt;
  // The input method the session runs, where GTK has a module that talks to it without XIM. Both
  // versions of fcitx answer to "@im=fcitx", and fcitx 5 also ships a module under the old name.
  const std::string named = named_input_method(s.xmodifiers);
  std::vector<std::string> wanted;
  if (named == "fcitx" || named == "fcitx5") {
    wanted = {"fcitx5", "fcitx"};
  } else if (!named.empty() && named != "none" && named != "xim") {
    wanted = {named};
  }
  // Then what else the user listed, in their order.
  if (s.gtk_im_module) {
    for (const std::string& id : split_list(*s.gtk_im_module)) {
      if (id != "xim") wanted.push_back(id);
    }
  }
  for (const std::string& id : wanted) {
    if (available(s, id)) return id;
  }
  return std::string("gtk-im-context-simple");
}

const std::optional<std::string>& user_gtk_im_module() { return g_user_gtk_im_module; }

void choose_input_method() {
  if (const char* env = g_getenv("GTK_IM_MODULE")) g_user_gtk_im_module = env;
  if (!gtk_init_check(nullptr, nullptr)) return;

  InputMethodSession session;
  session.gtk_im_module = g_user_gtk_im_module;
  session.xmodifiers = g_getenv("XMODIFIERS") ? g_getenv("XMODIFIERS") : "";
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const gchar* cache_path = gtk_rc_get_im_module_file();
  G_GNUC_END_IGNORE_DEPRECATIONS
  gchar* cache = nullptr;
  if (cache_path && g_file_get_contents(cache_path, &cache, nullptr, nullptr)) {
    session.installed = input_methods_in_cache(cache);
    g_free(cache);
  }
  // Ask GTK which module it picks for this session: a context loads it on its first use.
  GtkIMContext* probe = gtk_im_multicontext_new();
  gtk_im_context_reset(probe);
  const char* picked = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(probe));
  session.gtk_pick = picked ? picked : "";
  g_object_unref(probe);
  const auto instead = input_method_for_views(session);
  if (!instead) return;
  const std::string named = named_input_method(session.xmodifiers);
  if (*instead == "gtk-im-context-simple" && !named.empty() && named != "none" && named != "xim") {
    std::cerr << "[shell] 输入法 " << named << " 没有 GTK 3 模块,窗口里改用 GTK 自带的输入\n";
  }
  // GTK reads its variable before its setting: where the variable led it to XIM, it goes from this
  // process (no other thread exists yet), and the programs we start get it back from
  // `user_gtk_im_module`. The setting reaches our own views only.
  if (g_user_gtk_im_module) g_unsetenv("GTK_IM_MODULE");
  g_object_set(gtk_settings_get_default(), "gtk-im-module", instead->c_str(), nullptr);
}

}  // namespace mivo::shell
