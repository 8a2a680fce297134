#include "shell/gtk.input_method.h"

#include <gtk/gtk.h>

namespace mivo::shell {

std::string input_method_instead_of_xim(std::string_view xmodifiers) {
  std::string_view im;
  if (const auto at = xmodifiers.find("@im="); at != std::string_view::npos) {
    im = xmodifiers.substr(at + 4);
    im = im.substr(0, im.find_first_of(" @"));
  }
  std::string modules;
  // Both frameworks ship a GTK module of their own that talks to their daemon without XIM.
  if (im == "ibus") modules = "ibus:";
  if (im.starts_with("fcitx")) modules = "fcitx5:fcitx:";
  return modules + "gtk-im-context-simple";
}

void avoid_xim_input_method() {
  // Ask GTK which module it picks for this session: a context loads it on its first use. (GTK keeps
  // that answer only until the first context gets its window, so the views see the setting below.)
  GtkIMContext* probe = gtk_im_multicontext_new();
  gtk_im_context_reset(probe);
  const bool xim = g_strcmp0(gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(probe)), "xim") == 0;
  g_object_unref(probe);
  if (!xim) return;
  const std::string instead = input_method_instead_of_xim(g_getenv("XMODIFIERS") ? g_getenv("XMODIFIERS") : "");
  // GTK reads the variable before the setting, so where the variable named XIM it is the one to change.
  if (g_getenv("GTK_IM_MODULE")) {
    g_setenv("GTK_IM_MODULE", instead.c_str(), TRUE);
  } else {
    g_object_set(gtk_settings_get_default(), "gtk-im-module", instead.c_str(), nullptr);
  }
}

}  // namespace mivo::shell
