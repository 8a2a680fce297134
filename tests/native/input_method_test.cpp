#include <gtest/gtest.h>

#include "shell/gtk.input_method.h"

using mivo::shell::input_method_instead_of_xim;

TEST(InputMethod, InsteadOfXimTheSessionsOwnFrameworkThenThePlainContext) {
  const struct {
    const char* xmodifiers;
    const char* modules;
  } cases[] = {
      {"", "gtk-im-context-simple"},
      {"@im=none", "gtk-im-context-simple"},
      {"@im=ibus", "ibus:gtk-im-context-simple"},
      {"@im=fcitx", "fcitx5:fcitx:gtk-im-context-simple"},
      {"@im=fcitx5", "fcitx5:fcitx:gtk-im-context-simple"},
      {"@im=ibus @foo=bar", "ibus:gtk-im-context-simple"},
      {"@im=ibusx", "gtk-im-context-simple"},
      {"@im=SCIM", "gtk-im-context-simple"},
  };
  for (const auto& c : cases) EXPECT_EQ(input_method_instead_of_xim(c.xmodifiers), c.modules) << c.xmodifiers;
}
