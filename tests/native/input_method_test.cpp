#include <gtest/gtest.h>

#include "shell/gtk.input_method.h"

using mivo::shell::input_method_for_views;
using mivo::shell::input_methods_in_cache;
using mivo::shell::InputMethodSession;

TEST(InputMethod, ReadsTheIdsOfTheInstalledModulesFromGtksCache) {
  const char* cache = R"cache(# GTK+ Input Method Modules file
# Created by /usr/lib/x86_64-linux-gnu/libgtk-3-0/gtk-query-immodules-3.0
"/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-fcitx5.so"
"fcitx" "Fcitx5 (Flexible Input Method Framework5)" "fcitx5" "/usr/share/locale" "ja:ko:zh:*"
"fcitx5" "Fcitx5 (Flexible Input Method Framework5)" "fcitx5" "/usr/share/locale" "ja:ko:zh:*"

"/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-xim.so"
"xim" "X Input Method" "gtk30" "/usr/share/locale" "ko:ja:th:zh"
# "hime" "commented out" "hime" "" ""
)cache";
  EXPECT_EQ(input_methods_in_cache(cache), (std::set<std::string>{"fcitx", "fcitx5", "xim"}));
  EXPECT_TRUE(input_methods_in_cache("").empty());
  EXPECT_TRUE(input_methods_in_cache("\"/only/a/path.so\"\n\"broken").empty());
}

TEST(InputMethod, ReplacesOnlyAnXimPickAndPrefersWhatTheSessionAndTheUserName) {
  const std::set<std::string> plain = {"xim"};
  const std::set<std::string> all = {"xim", "ibus", "fcitx5", "fcitx", "hime", "gcin", "scim", "uim"};
  const std::set<std::string> old_fcitx = {"xim", "fcitx"};
  const std::optional<std::string> unset;
  const std::optional<std::string> keep;
  const struct {
    std::optional<std::string> gtk_im_module;
    const char* xmodifiers;
    std::set<std::string> installed;
    const char* gtk_pick;
    bool xim_server;
    std::optional<std::string> want;
  } cases[] = {
      // GTK's own pick stands wherever it is not XIM: the user's modules, the plain context.
      {"ibus", "@im=ibus", all, "ibus", false, keep},
      {"uim:xim", "@im=uim", all, "uim", true, keep},
      {unset, "", plain, "gtk-im-context-simple", false, keep},
      // XIM picked by the locale (zh, no variable): the session's input method where it has a module.
      {unset, "@im=ibus", all, "xim", true, "ibus"},
      {unset, "@im=hime", all, "xim", true, "hime"},
      {unset, "@im=gcin", all, "xim", false, "gcin"},
      {unset, "@im=scim @foo=bar", all, "xim", true, "scim"},
      {unset, "@im=fcitx", all, "xim", true, "fcitx5"},
      {unset, "@im=fcitx", old_fcitx, "xim", true, "fcitx"},
      {unset, "@im=fcitx5", old_fcitx, "xim", false, "fcitx"},
      // XIM named by the variable: the same, and the user's own other entries after it.
      {"xim", "@im=hime", all, "xim", true, "hime"},
      {"xim:uim", "@im=nosuch", all, "xim", true, "uim"},
      {"xim:nosuch:gtk-im-context-none", "", plain, "xim", false, "gtk-im-context-none"},
      // No module for the running input method: its XIM server is the only way to type, so XIM stays.
      {"xim", "@im=fcitx", plain, "xim", true, keep},
      {unset, "@im=ibus", plain, "xim", true, keep},
      // No server and no module (a zh locale on a bare display): the plain context, so pages paint.
      {unset, "", plain, "xim", false, "gtk-im-context-simple"},
      {unset, "@im=none", plain, "xim", false, "gtk-im-context-simple"},
      {"xim", "@im=hime", plain, "xim", false, "gtk-im-context-simple"},
      {unset, "@im=ibusx", all, "xim", false, "gtk-im-context-simple"},
  };
  for (const auto& c : cases) {
    InputMethodSession s{c.gtk_im_module, c.xmodifiers, c.installed, c.gtk_pick, c.xim_server};
    EXPECT_EQ(input_method_for_views(s), c.want)
        << "GTK_IM_MODULE=" << c.gtk_im_module.value_or("(unset)") << " XMODIFIERS=" << c.xmodifiers << " pick=" << c.gtk_pick
        << " server=" << c.xim_server;
  }
}
