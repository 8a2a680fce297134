// The baseline for the start-up benchmark: GTK windows with WebKit views loading pages, nothing of
// ours. Usage: bare-shell [--no-gpu] [--separate] <url> [<second-url>]
//   --no-gpu     hardware acceleration policy "never" (as Mivo runs)
//   --separate   the second view gets a web process of its own instead of sharing the first one's
#include <glib-unix.h>
#include <csignal>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <vector>

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("[bench] load-finished %s %lld\n", webkit_web_view_get_uri(view),
                static_cast<long long>(g_get_real_time() / 1000));
    std::fflush(stdout);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool no_gpu = false, separate = false;
  std::vector<const char*> urls;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-gpu") == 0) no_gpu = true;
    else if (std::strcmp(argv[i], "--separate") == 0) separate = true;
    else urls.push_back(argv[i]);
  }
  if (urls.empty()) return 2;
  WebKitWebView* first = nullptr;
  static GtkWidget* second = nullptr;
  for (size_t i = 0; i < urls.size() && i < 2; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), i == 0 ? 1500 : 656, i == 0 ? 760 : 400);
    WebKitWebView* view = WEBKIT_WEB_VIEW(first && !separate ? webkit_web_view_new_with_related_view(first) : webkit_web_view_new());
    if (!first) first = view;
    if (no_gpu) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, urls[i]);
    if (i == 0) gtk_widget_show_all(window);
    else {
      gtk_widget_show(GTK_WIDGET(view));  // second window stays hidden, like the mini bar
      gtk_window_set_title(GTK_WINDOW(window), "bare-shell second");
      second = window;
    }
  }
  g_unix_signal_add(SIGUSR1, +[](gpointer) -> gboolean {
    if (second) gtk_window_present(GTK_WINDOW(second));
    return G_SOURCE_CONTINUE;
  }, nullptr);
  g_unix_signal_add(SIGUSR2, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  return 0;
}
