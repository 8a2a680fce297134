#include "shell/gtk.caret_rest.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace mivo::shell {

bool looks_like_caret(int width, int height) { return width >= 1 && width <= 3 && height >= 8 && height <= 96; }

bool caret_drawn(const PixelColumn& caret, const PixelColumn& left, const PixelColumn& right) {
  if (caret.empty() || caret.size() != left.size() || caret.size() != right.size()) return false;
  const bool one_colour = std::all_of(caret.begin(), caret.end(), [&](uint32_t p) { return p == caret.front(); });
  return one_colour && caret != left && caret != right;
}

bool caret_in_field(const Box& bar, const Box& field) {
  // The field's box in the page's pixels is fractional: a pixel of slack on each side.
  return bar.width > 0 && field.width > 0 && bar.x >= field.x - 1 && bar.y >= field.y - 1 &&
         bar.x + bar.width <= field.x + field.width + 1 && bar.y + bar.height <= field.y + field.height + 1;
}

namespace {

// The blink setting is one for the whole program. Resting sets a cycle of weeks for our own views: the
// caret keeps the phase it is in until the next input, which drops our value again, so the desktop's
// own cycle (and any later change of it) is back.
bool g_resting = false;

void wake() {
  if (!g_resting) return;
  g_resting = false;
  GtkSettings* settings = gtk_settings_get_default();
  // Our value goes; the setting falls back to GTK's default and follows the desktop's changes again.
  gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
  // The fallback is GTK's default, not the desktop's value of now: that one is taken from GDK, which
  // keeps the desktop's settings as they change (it stays ours only where the two differ).
  GValue desktop = G_VALUE_INIT;
  g_value_init(&desktop, G_TYPE_INT);
  int now = 0;
  g_object_get(settings, "gtk-cursor-blink-time", &now, nullptr);
  if (gdk_screen_get_setting(gdk_screen_get_default(), "gtk-cursor-blink-time", &desktop) && g_value_get_int(&desktop) != now) {
    g_object_set(settings, "gtk-cursor-blink-time", g_value_get_int(&desktop), nullptr);
  } else {
    // The views follow the setting's change signal.
    g_object_notify(G_OBJECT(settings), "gtk-cursor-blink-time");
  }
  g_value_unset(&desktop);
}

/** The desktop's blink timeout in ms, or 0 when the caret should not be rested (blinking off or endless). */
int rest_after_ms() {
  if (g_resting) return 0;
  gboolean blinks = TRUE;
  int timeout_s = 10;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  // A user who turned blinking off, or asked for it without end, keeps what they chose.
  if (!blinks || timeout_s <= 0 || timeout_s >= INT_MAX / 1000) return 0;
  return timeout_s * 1000;
}

// The focused element's box when it is a text field of the page, as "left top right bottom".
constexpr const char* kFocusedFieldBox = R"((() => {
  const e = document.activeElement;
  if (!e) return '';
  const text = e.isContentEditable || e.tagName === 'TEXTAREA' ||
    (e.tagName === 'INPUT' && /^(text|search|email|url|tel|password|number)$/.test(e.type));
  if (!text) return '';
  const r = e.getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom].join(' ');
})())";

int64_t now_ms() { return g_get_monotonic_time() / 1000; }

struct Watch {
  GtkWindow* window;
  WebKitWebView* view;
  int64_t input_ms = 0;
  GdkRectangle bar{};  // the caret's last repaint
  guint check = 0;
  bool asking = false;  // the page is being asked where its focused field is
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

// The page's answer: where its focused field is. Only a bar inside it is the field's own caret; the
// page draws other thin blinking bars of its own (the caret of a streamed reply).
void on_field_box(GObject* object, GAsyncResult* result, gpointer) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(object);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
  auto* w = static_cast<Watch*>(g_object_get_data(object, "mivo-caret-rest"));
  gchar* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  double l = 0, t = 0, r = 0, b = 0;
  const bool field = text && std::sscanf(text, "%lf %lf %lf %lf", &l, &t, &r, &b) == 4;
  g_free(text);
  if (value) g_object_unref(value);
  if (w) {
    w->asking = false;
    const Box box{static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)),
                  static_cast<int>(std::ceil(r) - std::floor(l)), static_cast<int>(std::ceil(b) - std::floor(t))};
    const Box bar{w->bar.x, w->bar.y, w->bar.width, w->bar.height};
    if (field && caret_in_field(bar, box) && rest_after_ms() > 0 && gtk_window_is_active(w->window) && bar_drawn(*w)) {
      g_resting = true;
      g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", INT_MAX, nullptr);
    }
  }
  g_object_unref(view);
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  GdkRectangle clip;
  if (w->check || w->asking || !gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  const int timeout_ms = rest_after_ms();
  if (timeout_ms == 0 || !looks_like_caret(clip.width, clip.height) || now_ms() - w->input_ms < timeout_ms) return FALSE;
  if (!gtk_window_is_active(w->window)) return FALSE;
  w->bar = clip;
  // The frame reaches the screen once this paint is done: ask the page then, and look at the bar
  // with its answer.
  w->check = g_idle_add_full(G_PRIORITY_LOW, +[](gpointer data) -> gboolean {
    auto* w = static_cast<Watch*>(data);
    w->check = 0;
    if (g_resting || !gtk_window_is_active(w->window)) return G_SOURCE_REMOVE;
    w->asking = true;
    g_object_ref(w->view);
    webkit_web_view_evaluate_javascript(w->view, kFocusedFieldBox, -1, nullptr, nullptr, nullptr, on_field_box, nullptr);
    return G_SOURCE_REMOVE;
  }, w, nullptr);
  return FALSE;
}

}  // namespace

void rest_caret_when_left_alone(GtkWindow* window, WebKitWebView* view) {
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
