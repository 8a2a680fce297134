#include "app/tray_menu.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/commands.h"
#include "app/lifecycle.h"
#include "app/mini.h"
#include "shell/assets.h"
#include "shell/gdbus.toast.h"

namespace mivo {
namespace {

// The tray lives from the setup step to the end of the process; so does the application it serves.
// Both are touched on the main loop only.
shell::Tray* g_tray = nullptr;
shell::App* g_app = nullptr;
std::optional<bool> g_host_shown;
// "main" was closed while it was not known yet whether a host shows the tray (the first seconds).
bool g_closed_before_host_known = false;
bool g_no_tray_notice_shown = false;
// When the main window was last shown because no tray host was there, and how soon a host that
// comes after all still takes it back to the tray.
std::optional<std::chrono::steady_clock::time_point> g_shown_for_no_host;
constexpr std::chrono::seconds kLateHostGrace{3};
// Each quit's number: a late end of an earlier quit's wait does nothing.
uint64_t g_quit_generation = 0;
bool g_quit_ended = false;

shell::TrayMenuItem line(std::string id, std::string label) { return {std::move(id), std::move(label), false, false}; }
shell::TrayMenuItem action(std::string id, std::string label) { return {std::move(id), std::move(label), true, false}; }

std::optional<shell::RgbaImage> tray_image_32() {
  const shell::Asset* png = shell::find_asset("/32x32.png", shell::embedded_icons());
  if (!png) return std::nullopt;
  auto bytes = shell::asset_bytes(*png);
  if (!bytes) return std::nullopt;
  return shell::decode_png(*bytes);
}

shell::RgbaImage default_icon(const shell::Context& context) {
  shell::RgbaImage icon;
  icon.width = 16;
  icon.height = 16;
  icon.pixels = context.default_icon_rgba;
  if (icon.pixels.size() != 16u * 16u * 4u) icon = {};
  return icon;
}

// 3 × 5 cells per glyph, rows top to bottom, bit 2 = left column.
constexpr unsigned char kGlyphs[11][5] = {
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 2, 2, 2},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
    {0, 2, 7, 2, 0},  // +
};

int32_t round_to_i32(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);  // half away from zero
  if (r >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<float>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace

std::vector<shell::TrayMenuItem> build_tray_menu(const std::vector<std::string>& agenda) {
  std::vector<shell::TrayMenuItem> menu;
  if (agenda.empty()) {
    menu.push_back(line("today_empty", "今天暂无日程"));
  } else {
    menu.push_back(line("today_header", "今日日程"));
    for (size_t i = 0; i < agenda.size() && i < 3; ++i) menu.push_back(line("today_" + std::to_string(i), "  " + agenda[i]));
  }
  menu.push_back({"", "", false, true});
  menu.push_back(action("open", "打开 Mivo"));
  menu.push_back(action("pause", "暂停提醒 1 小时"));
  menu.push_back(action("settings", "设置"));
  menu.push_back(action("quit", "退出"));
  return menu;
}

std::string care_tooltip(const std::optional<std::string>& text) {
  if (text && !text->empty()) return "Mivo — " + *text;
  return kTrayTooltip;
}

void draw_care_badge(shell::RgbaImage& image, uint32_t count) {
  if (count == 0 || image.width <= 0 || image.height <= 0) return;
  const int w = image.width;
  const int h = image.height;
  if (image.pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return;
  const float r = std::max(0.205f * static_cast<float>(w), 5.0f);
  const float cx = static_cast<float>(w) - r - 1.0f;
  const float cy = static_cast<float>(h) - r - 1.0f;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float dy = static_cast<float>(y) + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d > r) continue;
      unsigned a = 255;
      if (d > r - 1.0f) a = static_cast<unsigned>(std::clamp((r - d) * 255.0f, 0.0f, 255.0f));
      unsigned char* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      p[0] = static_cast<unsigned char>((a * 214 + p[0] * (255 - a)) / 255);
      p[1] = static_cast<unsigned char>((a * 73 + p[1] * (255 - a)) / 255);
      p[2] = static_cast<unsigned char>((a * 74 + p[2] * (255 - a)) / 255);
      p[3] = static_cast<unsigned char>(std::max<unsigned>(p[3], a));
    }
  }
  std::vector<int> glyphs;
  if (count <= 9) {
    glyphs.push_back(static_cast<int>(count));
  } else {
    glyphs = {9, 10};
  }
  const float n = static_cast<float>(glyphs.size());
  const int32_t left = round_to_i32(cx - (4.0f * n - 1.0f) * 0.5f);
  const int32_t top = round_to_i32(cy - 2.5f);
  for (size_t g = 0; g < glyphs.size(); ++g) {
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (!(kGlyphs[glyphs[g]][row] & (4 >> col))) continue;
        const int64_t x = static_cast<int64_t>(left) + static_cast<int64_t>(g) * 4 + col;
        const int64_t y = static_cast<int64_t>(top) + row;
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        unsigned char* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
      }
    }
  }
}

std::function<void(shell::App&, uint32_t user_time)>& toggle_mini() {
  static std::function<void(shell::App&, uint32_t)> hook = toggle_mini_window;
  return hook;
}

void on_tray_icon_event(shell::App& app, uint64_t now_ms) {
  // Clicks arrive on the main loop only, so this needs no lock.
  static std::optional<uint64_t> last_toggle;
  if (last_toggle && now_ms >= *last_toggle && now_ms - *last_toggle < kDoubleClickMs) return;
  last_toggle = now_ms;
  // The tray's activation carries no X event time of ours: the server's time now stands for it.
  if (toggle_mini()) toggle_mini()(app, shell::kServerTimeNow);
}

std::chrono::milliseconds& quit_longest_wait() {
  static std::chrono::milliseconds wait = kQuitLongestWait;
  return wait;
}

void quit_after_delay(shell::App& app, uint64_t generation) {
  std::this_thread::sleep_for(quit_longest_wait());
  shell::App* target = &app;
  shell::run_on_main_loop([target, generation] { end_quit(*target, generation); });
}

void end_quit(shell::App& app, uint64_t generation) {
  // Once per quit: whichever comes first, the windows' answer or the end of the longest wait.
  if (generation != g_quit_generation || g_quit_ended) return;
  g_quit_ended = true;
  app.exit(0);
}

void request_quit(shell::App& app) {
  // The windows get their moment to react (a running focus session is ended and stored) before the
  // loop stops: until every window has answered (the main window, once what it has shown is on
  // disk), and no longer than the longest wait.
  shell::App* target = &app;
  const uint64_t generation = ++g_quit_generation;
  g_quit_ended = false;
  try {
    std::thread([target, generation] { quit_after_delay(*target, generation); }).detach();
  } catch (const std::system_error&) {
    std::exit(0);
  }
  app.emit_answered("mivo://quit-requested", nullptr, [target, generation] { end_quit(*target, generation); });
}

void on_tray_host_changed(shell::App& app, bool shown) {
  g_host_shown = shown;
  const bool closed_early = std::exchange(g_closed_before_host_known, false);
  shell::Window* main = app.window("main");
  // Closed as into a tray that turns out not to be there, and not opened since: the close was a quit.
  if (!shown && closed_early && main && !main->is_visible()) {
    request_quit(app);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (shown) {
    // The window came up only for want of a tray, and a panel came up just after: back to the tray.
    if (g_shown_for_no_host && now - *g_shown_for_no_host < kLateHostGrace && main && main->is_visible()) {
      main->hide();
    }
    g_shown_for_no_host.reset();
    return;
  }
  // A start at login waits in the tray; with no tray to wait in, the window is the only way in.
  if (app.started_to_tray() && main && !main->is_visible()) {
    show_main_window(app);
    g_shown_for_no_host = now;
  }
  if (g_no_tray_notice_shown) return;
  g_no_tray_notice_shown = true;
  shell::ToastRequest notice;
  notice.app_name = app.context().identity.product_name;
  notice.desktop_entry = app.context().identity.identifier;
  notice.title = kNoTrayTitle;
  notice.body = kNoTrayBody;
  shell::show_toast(notice, nullptr, [](const std::optional<std::string>& error) {
    if (error) std::fprintf(stderr, "[mivo] notice not shown: %s\n", error->c_str());
  });
}

bool quit_on_close_without_tray() {
  if (!g_host_shown) {
    g_closed_before_host_known = true;
    return false;
  }
  if (!g_app || *g_host_shown) return false;
  request_quit(*g_app);
  return true;
}

void forget_tray_host() {
  g_host_shown.reset();
  g_closed_before_host_known = false;
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == "open") {
    show_main_window(app);
  } else if (id == "settings") {
    show_main_window(app);
    app.emit("mivo://open-settings", nullptr);
  } else if (id == "pause") {
    app.emit("mivo://pause-reminders", nullptr);
  } else if (id == "quit") {
    request_quit(app);
  }
  // The agenda lines are for reading only.
}

shell::Tray* lookup_tray_icon(shell::App&) { return g_tray && g_tray->id() == kTrayId ? g_tray : nullptr; }

void set_tray_today(shell::App& app, const std::vector<std::string>& items) {
  shell::Tray* tray = lookup_tray_icon(app);
  if (!tray) return;
  tray->set_menu(build_tray_menu(items));
}

void set_tray_care(shell::App& app, const std::optional<std::string>& text, uint32_t count) {
  shell::Tray* tray = lookup_tray_icon(app);
  if (!tray) return;
  tray->set_tooltip(care_tooltip(text));
  // Decoded afresh each time, so a count of 0 brings back the plain image.
  auto image = tray_image_32();
  if (!image) return;
  draw_care_badge(*image, count);
  tray->set_icon(*image);
}

std::optional<std::string> create_tray(shell::App& app) {
  shell::TrayConfig config;
  config.id = kTrayId;
  config.title = app.context().identity.product_name;
  config.tooltip = kTrayTooltip;
  config.icon = default_icon(app.context());
  config.menu = build_tray_menu({});
  shell::App* target = &app;
  config.on_activate = [target] {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    on_tray_icon_event(*target, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  };
  config.on_menu = [target](const std::string& id) { on_tray_menu_event(*target, id); };
  config.on_host_changed = [target](bool shown) { on_tray_host_changed(*target, shown); };
  std::string error;
  std::unique_ptr<shell::Tray> tray = shell::Tray::create(std::move(config), &error);
  if (!tray) return "托盘图标无法创建: " + error;
  g_tray = tray.release();
  g_app = &app;
  tray_port().set_today = [target](const std::vector<std::string>& items) { set_tray_today(*target, items); };
  tray_port().set_care = [target](const std::optional<std::string>& text, uint32_t count) {
    set_tray_care(*target, text, count);
  };
  return std::nullopt;
}

}  // namespace mivo
