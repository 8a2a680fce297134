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
    std::optional<std::string> want;
  } cases[] = {
      // GTK's own pick stands wherever it is not XIM: the user's modules, the plain context.
      {"ibus", "@im=ibus", all, "ibus", keep},
      {"uim:xim", "@im=uim", all, "uim", keep},
      {unset, "", plain, "gtk-im-context-simple", keep},
      // XIM picked by the locale (zh, no variable): the session's input method where it has a module.
      {unset, "@im=ibus", all, "xim", "ibus"},
      {unset, "@im=hime", all, "xim", "hime"},
      {unset, "@im=gcin", all, "xim", "gcin"},
      {unset, "@im=scim @foo=bar", all, "xim", "scim"},
      {unset, "@im=fcitx", all, "xim", "fcitx5"},
      {unset, "@im=fcitx", old_fcitx, "xim", "fcitx"},
      {unset, "@im=fcitx5", old_fcitx, "xim", "fcitx"},
      // XIM named by the variable: the same, and the user's own other entries after it.
      {"xim", "@im=hime", all, "xim", "hime"},
      {"xim:uim", "@im=nosuch", all, "xim", "uim"},
      {"xim:nosuch:gtk-im-context-none", "", plain, "xim", "gtk-im-context-none"},
      // No module for the input method (whether or not its XIM server runs), or none at all (a zh
      // locale on a bare display): the plain context, since under XIM the views stop painting.
      {"xim", "@im=fcitx", plain, "xim", "gtk-im-context-simple"},
      {unset, "@im=ibus", plain, "xim", "gtk-im-context-simple"},
      {unset, "", plain, "xim", "gtk-im-context-simple"},
      {unset, "@im=none", plain, "xim", "gtk-im-context-simple"},
      {"xim", "@im=hime", plain, "xim", "gtk-im-context-simple"},
      {unset, "@im=ibusx", all, "xim", "gtk-im-context-simple"},
  };
  for (const auto& c : cases) {
    InputMethodSession s{c.gtk_im_module, c.xmodifiers, c.installed, c.gtk_pick};
    EXPECT_EQ(input_method_for_views(s), c.want)
        << "GTK_IM_MODULE=" << c.gtk_im_module.value_or("(unset)") << " XMODIFIERS=" << c.xmodifiers << " pick=" << c.gtk_pick;
  }
}
