#include <gdk/gdkx.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "bridge_script.h"
#include "shell/gtk.shell.h"
#include "shell/assets.h"
#include "shell/gtk.caret_rest.h"
#include "shell/webkit.scheme.h"

namespace mivo::shell {
namespace {

GdkPixbuf* pixbuf_from_png(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// The default window icon (16 × 16 from the configuration) and the larger embedded sizes, so the
// window manager and task switchers can pick a sharp one.
GList* window_icons(const Context& context) {
  GList* icons = nullptr;
  if (context.default_icon_rgba.size() == 16u * 16u * 4u) {
    GBytes* bytes = g_bytes_new(context.default_icon_rgba.data(), context.default_icon_rgba.size());
    icons = g_list_append(icons, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4));
    g_bytes_unref(bytes);
  }
  for (const char* path : {"/32x32.png", "/128x128.png", "/128x128@2x.png"}) {
    const Asset* asset = find_asset(path, embedded_icons());
    auto bytes = asset ? asset_bytes(*asset) : std::nullopt;
    if (GdkPixbuf* pixbuf = bytes ? pixbuf_from_png(*bytes) : nullptr) icons = g_list_append(icons, pixbuf);
  }
  return icons;
}

bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool files = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (files) return true;
  }
  return false;
}

// The dispatcher's arguments, passed as values: a payload never becomes script source.
GVariant* dispatch_args(const std::string& event, const std::string& payload_json) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "event", "s", event.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  return g_variant_dict_end(&args);
}

}  // namespace

cairo_region_t* drawn_region(const std::vector<Rect>& rects) {
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    if (r.width <= 0 || r.height <= 0) continue;
    const int radius = std::clamp(r.radius, 0, std::min(r.width, r.height) / 2);
    // The rounded corners as one strip per row: a shaped window has no partial pixels.
    for (int row = 0; row < radius; ++row) {
      const double dy = radius - row - 0.5;
      const int inset = radius - static_cast<int>(std::lround(std::sqrt(double(radius) * radius - dy * dy)));
      const cairo_rectangle_int_t top{r.x + inset, r.y + row, r.width - 2 * inset, 1};
      const cairo_rectangle_int_t bottom{r.x + inset, r.y + r.height - 1 - row, r.width - 2 * inset, 1};
      cairo_region_union_rectangle(region, &top);
      cairo_region_union_rectangle(region, &bottom);
    }
    const cairo_rectangle_int_t middle{r.x, r.y + radius, r.width, r.height - 2 * radius};
    cairo_region_union_rectangle(region, &middle);
  }
  return region;
}

WebWindow::WebWindow(GtkShell& shell, const WindowConfig& config, WebKitWebView* related)
    : shell_(shell), config_(config) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(window_), config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable);
  if (config.min_size) {
    GdkGeometry hints{};
    hints.min_width = config.min_size->first;
    hints.min_height = config.min_size->second;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, config.skip_taskbar);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }
  // Both windows show the same images: decoded once, kept for the process (the list holds a
  // reference to each image; GTK takes its own).
  static GList* const icons = window_icons(shell.context());
  if (icons) gtk_window_set_icon_list(window_, icons);
  gtk_widget_set_name(GTK_WIDGET(window_), config.label.c_str());
  gtk_window_set_role(window_, config.label.c_str());

  // Each view gets the bridge with its own label, and only on our origin.
  content_ = webkit_user_content_manager_new();
  std::string script = kBridgeScript;
  const std::string placeholder = "__MIVO_WINDOW_LABEL__";
  script.replace(script.find(placeholder), placeholder.size(), Json(config.label).dump());
  const gchar* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);

  // The mini view shares the main view's web process: two pages of one app need one engine, not two.
  // The view is made with its settings: the web process begins the page as the view is made, and a
  // policy set afterwards came too late, after the process had set up a GL context, its rasteriser
  // and compositor threads for a page that is then drawn without them.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE,
      "enable-developer-extras", g_getenv("MIVO_DEVTOOLS") != nullptr,
      "enable-write-console-messages-to-stdout", g_getenv("MIVO_CONSOLE") != nullptr,
      // No GPU compositing: both views are plain documents, and the GL context is the largest memory cost.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  if (related) {
    // (It inherits being driven by automation from the related view.)
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         content_, "settings", settings, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context(),
                                         "user-content-manager", content_, "settings", settings,
                                         "is-controlled-by-automation", shell.automation(), nullptr));
  }
  g_object_unref(settings);
  if (config.transparent) {
    follow_compositing();
    composited_handler_ = g_signal_connect(gtk_widget_get_screen(GTK_WIDGET(window_)), "composited-changed",
                     G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<WebWindow*>(self)->follow_compositing(); }),
                     this);
  }
  install_navigation_policy(view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  rest_caret_when_left_alone(window_, view_);

  if (g_getenv("MIVO_BENCH")) {
    // The start-up benchmark waits for this line: the moment the first page finished loading.
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                       if (e == WEBKIT_LOAD_FINISHED) {
                         g_print("[bench] load-finished %s %" G_GINT64_FORMAT "\n", webkit_web_view_get_uri(v),
                                 g_get_real_time() / 1000);
                       }
                     }),
                     nullptr);
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     auto* w = static_cast<WebWindow*>(self);
                     if (e == WEBKIT_LOAD_FINISHED) w->shell_.page_loaded(*w);
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     auto* w = static_cast<WebWindow*>(self);
                     w->shell_.page_process_ended(*w, static_cast<int>(reason));
                   }),
                   this);
  if (config.drag_drop_enabled) take_file_drops();
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
}

WebWindow::~WebWindow() {
  // The screen outlives the window: its signal must not reach a window that is gone.
  if (composited_handler_) g_signal_handler_disconnect(gtk_widget_get_screen(GTK_WIDGET(window_)), composited_handler_);
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (content_) g_object_unref(content_);
}

void WebWindow::dispatch(const std::string& event, const std::string& payload_json, std::function<void()> done) {
  if (page_gone) {
    done();
    return;
  }
  // The engine waits for the promise the dispatcher returns before it calls back.
  webkit_web_view_call_async_javascript_function(
      view_, "return window.__MIVO_BRIDGE__ ? window.__MIVO_BRIDGE__.__dispatch(event, payload) : null;", -1,
      dispatch_args(event, payload_json), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          g_object_unref(value);
        }
        (*done)();
      },
      new std::function<void()>(std::move(done)));
}

void WebWindow::dispatch(const std::string& event, const std::string& payload_json) {
  webkit_web_view_call_async_javascript_function(
      view_, "if (window.__MIVO_BRIDGE__) window.__MIVO_BRIDGE__.__dispatch(event, payload);", -1,
      dispatch_args(event, payload_json), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::load() {
  reload_page();
  gtk_widget_show(GTK_WIDGET(view_));
  if (config_.visible) gtk_widget_show(GTK_WIDGET(window_));
}

void WebWindow::reload_page() {
  std::string path = config_.url;
  if (!path.starts_with("/")) path = "/" + path;
  page_gone = false;
  webkit_web_view_load_uri(view_, ("app://localhost" + path).c_str());
}

void WebWindow::show() { present_now(); }

uint32_t WebWindow::stamp_user_time(uint32_t user_time) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)))) return user_time;
  gtk_widget_realize(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return user_time;
  // Set before mapping, so the window manager judges the new window by the action that asked for it.
  if (user_time == kServerTimeNow) user_time = gdk_x11_get_server_time(gdk);
  gdk_x11_window_set_user_time(gdk, user_time);
  return user_time;
}

uint32_t WebWindow::present_now() {
  // GTK's "current time" is the last event it saw from the server, which is old when the request
  // comes from the tray's menu or from a second start: window managers then refuse the focus.
  const uint32_t now = stamp_user_time(kServerTimeNow);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present_with_time(window_, now);
  return now;
}

void WebWindow::present(uint32_t user_time) {
  stamp_user_time(user_time);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present_with_time(window_, user_time == kServerTimeNow ? GDK_CURRENT_TIME : user_time);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::follow_compositing() {
  // Clear pixels are only see-through where a compositor blends them; without one (openbox, i3,
  // Xfce with compositing off) they come out black, a dark box around the page. Drawn opaque there.
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
  const GdkRGBA background = composited ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
  webkit_web_view_set_background_color(view_, &background);
  apply_drawn_area();
}

void WebWindow::set_drawn_area(const std::vector<Rect>& rects) {
  drawn_area_ = rects;
  apply_drawn_area();
}

void WebWindow::apply_drawn_area() {
  if (drawn_area_.empty()) {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
    return;
  }
  cairo_region_t* region = drawn_region(drawn_area_);
  // The clear rest of the window must not catch clicks meant for the windows under it, compositor or not.
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), region);
  // Without a compositor the clear rest is drawn opaque: cut away, the desktop shows there instead.
  // Under one it stays, so the bar's shadow is blended in.
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
  gtk_widget_shape_combine_region(GTK_WIDGET(window_), composited ? nullptr : region);
  cairo_region_destroy(region);
}

void WebWindow::move_to(int32_t x, int32_t y) {
  // GTK places windows in its own (scaled) pixels; the caller speaks physical ones.
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  gtk_window_move(window_, x / scale, y / scale);
}

void WebWindow::on_realize(GtkWidget* widget, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (w->config_.shadow) return;
  // A window without a shadow asks compositing managers not to draw one (the common X11 property
  // for this); undecorated windows get no shadow from GTK itself.
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  const unsigned long none = 0;
  XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk),
                  gdk_x11_get_xatom_by_name_for_display(display, "_COMPTON_SHADOW"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&none), 1);
}

void WebWindow::take_file_drops() {
  // Handlers connected here run before the view's own (the drag signals stop at the first handler
  // that answers true), so the page sees no HTML drop of files; it gets the paths as an event.
  g_signal_connect(view_, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) -> gboolean {
                     if (!offers_files(context)) return FALSE;
                     gdk_drag_status(context, GDK_ACTION_COPY, time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) -> gboolean {
                     if (!offers_files(context)) return FALSE;
                     gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                  guint, guint time, gpointer self) {
                     if (!offers_files(context)) return;
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     Json paths = Json::array();
                     if (gchar** uris = gtk_selection_data_get_uris(data)) {
                       for (gchar** u = uris; *u; ++u) {
                         if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                           paths.push_back(path);
                           g_free(path);
                         }
                       }
                       g_strfreev(uris);
                     }
                     gtk_drag_finish(context, !paths.empty(), FALSE, time);
                     auto* w = static_cast<WebWindow*>(self);
                     if (paths.empty()) return;
                     w->dispatch("window://drag-drop",
                                 Json{{"label", w->config_.label}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}}.dump());
                   }),
                   this);
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void WebWindow::unminimize() { gtk_window_deiconify(window_); }

void WebWindow::set_focus() {
  present_now();
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool WebWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool WebWindow::is_focused() const { return gtk_window_is_active(window_); }

void WebWindow::deliver(WindowEvent::Kind kind, bool* refused) {
  WindowEvent event{kind};
  if (const auto& hook = shell_.window_event_hook()) hook(*this, event);
  if (refused) *refused = event.prevent_default;
  if (kind != WindowEvent::Kind::CloseRequested) {
    shell_.emit("window://focus-changed", Json{{"label", config_.label}, {"focused", kind == WindowEvent::Kind::Focused}});
  }
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  bool refused = false;
  static_cast<WebWindow*>(self)->deliver(WindowEvent::Kind::CloseRequested, &refused);
  return refused ? TRUE : FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->deliver(WindowEvent::Kind::Focused, nullptr);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->deliver(WindowEvent::Kind::Unfocused, nullptr);
  return FALSE;
}

}  // namespace mivo::shell
