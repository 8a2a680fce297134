#include "shell/gtk.caret_rest.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>

namespace mivo::shell {

bool looks_like_caret(int width, int height) { return width >= 1 && width <= 3 && height >= 8 && height <= 96; }

bool caret_drawn(const PixelColumn& caret, const PixelColumn& left, const PixelColumn& right) {
  if (caret.empty() || caret.size() != left.size() || caret.size() != right.size()) return false;
  const bool one_colour = std::all_of(caret.begin(), caret.end(), [&](uint32_t p) { return p == caret.front(); });
  return one_colour && caret != left && caret != right;
}

namespace {

// The blink setting is one for the whole program. Resting sets a cycle of weeks: the caret keeps the
// phase it is in until the next input puts the user's cycle back.
struct Blink {
  int cycle_ms = 1200;
  int timeout_ms = 10000;
  bool resting = false;
};

Blink& blink() {
  static Blink b;
  return b;
}

void wake() {
  Blink& b = blink();
  if (!b.resting) return;
  b.resting = false;
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", b.cycle_ms, nullptr);
}

int64_t now_ms() { return g_get_monotonic_time() / 1000; }

struct Watch {
  GtkWindow* window;
  WebKitWebView* view;
  int64_t input_ms = 0;
  GdkRectangle bar{};  // the caret's last repaint
  guint check = 0;
};

PixelColumn column(GdkPixbuf* pixbuf, int x) {
  PixelColumn out;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    const guchar* p = pixels + y * stride + x * channels;
    out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  }
  return out;
}

/** Reads the caret's bar back from the screen, with a column on each side two pixels off. */
bool bar_drawn(Watch& w) {
  GtkWidget* view = GTK_WIDGET(w.view);
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window) return false;
  int x = w.bar.x, y = w.bar.y;
  if (!gtk_widget_get_has_window(view)) {
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    x += a.x;
    y += a.y;
  }
  const int left = x - 2;
  if (left < 0 || w.bar.x + w.bar.width + 2 > gtk_widget_get_allocated_width(view)) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, left, y, w.bar.width + 4, w.bar.height);
  if (!pixbuf) return false;
  // Scaled screens give more pixels per point: the columns scale with them.
  const int scale = gdk_pixbuf_get_width(pixbuf) / (w.bar.width + 4);
  const bool drawn = scale > 0 && caret_drawn(column(pixbuf, 2 * scale), column(pixbuf, 0),
                                              column(pixbuf, gdk_pixbuf_get_width(pixbuf) - 1));
  g_object_unref(pixbuf);
  return drawn;
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
  wake();
  static_cast<Watch*>(data)->input_ms = now_ms();
  return FALSE;
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  GdkRectangle clip;
  if (blink().resting || w->check || !gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  if (!looks_like_caret(clip.width, clip.height) || now_ms() - w->input_ms < blink().timeout_ms) return FALSE;
  if (!gtk_window_is_active(w->window)) return FALSE;
  w->bar = clip;
  // The frame reaches the screen once this paint is done: look at it then.
  w->check = g_idle_add_full(G_PRIORITY_LOW, +[](gpointer data) -> gboolean {
    auto* w = static_cast<Watch*>(data);
    w->check = 0;
    if (!blink().resting && gtk_window_is_active(w->window) && bar_drawn(*w)) {
      blink().resting = true;
      g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", INT_MAX, nullptr);
    }
    return G_SOURCE_REMOVE;
  }, w, nullptr);
  return FALSE;
}

}  // namespace

void rest_caret_when_left_alone(GtkWindow* window, WebKitWebView* view) {
  gboolean blinks = TRUE;
  int cycle_ms = 1200, timeout_s = 10;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &cycle_ms,
               "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  // A user who turned blinking off, or asked for it without end, keeps what they chose.
  if (!blinks || timeout_s <= 0 || timeout_s >= INT_MAX / 1000) return;
  if (!blink().resting) blink().cycle_ms = cycle_ms;
  blink().timeout_ms = timeout_s * 1000;

  auto* watch = new Watch{window, view, now_ms()};
  g_object_set_data_full(G_OBJECT(view), "mivo-caret-rest", watch, [](gpointer data) {
    auto* w = static_cast<Watch*>(data);
    if (w->check) g_source_remove(w->check);
    delete w;
  });
  // Keys reach the window before the view: the blink is back before the page sees the key.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_input), watch);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_input), watch);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), watch);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_input), watch);
  // The page moved the caret itself (a field focused, text set): it blinks anew from there.
  g_signal_connect(webkit_web_view_get_editor_state(view), "changed", G_CALLBACK(+[](WebKitEditorState*, gpointer w) {
                     on_input(nullptr, nullptr, w);
                   }),
                   watch);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), watch);
}

}  // namespace mivo::shell
