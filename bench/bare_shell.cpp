// The baseline for the start-up benchmark: one GTK window with one WebKit view loading a page,
// nothing of ours. Usage: bare-shell <url> [<second-url>]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("load-finished %s %lld\n", webkit_web_view_get_uri(view), static_cast<long long>(g_get_real_time() / 1000));
    std::fflush(stdout);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  WebKitWebView* first = nullptr;
  for (int i = 1; i < argc && i < 3; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1500, 760);
    WebKitWebView* view = WEBKIT_WEB_VIEW(first ? webkit_web_view_new_with_related_view(first) : webkit_web_view_new());
    if (!first) first = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, argv[i]);
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
