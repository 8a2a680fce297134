/*
 * Builds the fixed configuration the desktop shell starts with, entirely from constants and data
 * compiled into the program. build_app_context gathers the pieces from the helpers above it: the
 * window list, the set of permitted shell commands and the decoded default icon. The command table
 * stays grouped by service and is flattened into full command names on each call. Calls share no
 * changing state, and an unusable icon ends in a panic instead of a context.
 */
#include "app/context.h"

#include <utility>

#include "build_settings.h"
#include "shell/image.h"
#include "shell/panic.h"

namespace mivo {

// Connections: our origin, our IPC scheme, any HTTPS address (cloud, weather) and the loopback ports
// (the local model server). Scripts only from our origin; inline styles allowed.
const char* const kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self' ipc: https: http://localhost:* http://127.0.0.1:*";

namespace {

// The labels are lookup keys: lifecycle.cpp compares closing windows against "main" and "mini" and
// finds the main window by its label, so renaming one here means changing it there too. The main
// window opens at 1500 by 760 and may shrink to 1000 by 640; the mini one keeps its size.
std::vector<shell::WindowConfig> windows() {
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Mivo";
  main.width = 1500;
  main.height = 760;
  main.min_size = std::pair{1000, 640};
  main.center = true;
  main.resizable = true;
  main.visible = true;
  main.decorations = true;
  main.transparent = false;
  main.always_on_top = false;
  main.skip_taskbar = false;
  main.shadow = true;
  main.drag_drop_enabled = false;  // file drops reach the page's own drop zones

  // Starts hidden, so it appears only once other code shows it. The part of the address after # is
  // a fragment and not part of the requested path, so the page loaded from "/" has to pick the
  // mini view itself.
  shell::WindowConfig mini;
  mini.label = "mini";
  mini.url = "/#/mini";
  mini.title = "Mivo 迷你条";
  mini.width = 656;
  mini.height = 400;
  mini.center = false;
  mini.resizable = false;
  mini.visible = false;
  mini.decorations = false;
  mini.transparent = true;
  mini.always_on_top = true;
  mini.skip_taskbar = true;
  mini.shadow = false;
  mini.drag_drop_enabled = true;
  return {main, mini};
}

// Shell commands the pages of both windows may call, by service. The application's own commands are
// not listed here: they are answered from both windows. Nothing of deep-link, single-instance or the
// phone-only plugin is reachable, and process exit is not allowed.
const std::pair<const char*, std::vector<const char*>> kAllowed[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
             "version", "app_framework_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"downloads", {"save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"secrets", {"delete", "get_all", "set"}},
    {"sql", {"close", "execute", "kv_get", "kv_set", "load", "select"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_drawn_area", "set_focus", "set_position",
                "show", "theme", "title", "unminimize"}},
};

// Joins service and command as "plugin:service|command", so restart under process becomes
// "plugin:process|restart". The service part keeps equal names apart: is_enabled is listed under
// autostart, menu and window and gives three separate entries.
std::set<std::string> allowed_commands() {
  std::set<std::string> out;
  for (const auto& [service, commands] : kAllowed) {
    for (const char* c : commands) out.insert(std::string("plugin:") + service + "|" + c);
  }
  return out;
}

// Panics when the icon is absent, unreadable, undecodable or not exactly 16 by 16. Only the pixels
// are returned, without dimensions, so the size check is what lets a receiver count on 16 by 16.
std::vector<unsigned char> default_icon() {
  const shell::Asset* png = shell::find_asset("/16x16.png", shell::embedded_icons());
  // The pointer is dereferenced right after this, which relies on panic not returning.
  if (!png) shell::panic("the 16x16 window icon is not embedded");
  const auto bytes = shell::asset_bytes(*png);
  auto image = bytes ? shell::decode_png(*bytes) : std::nullopt;
  if (!image || image->width != 16 || image->height != 16) shell::panic("the 16x16 window icon cannot be decoded");
  // The pixels belong to a local object, so a plain return would copy them; the explicit move
  // hands over the buffer.
  return std::move(image->pixels);
}

}  // namespace

shell::Context build_app_context() {
  shell::Context ctx;
  // Filled by position with three strings, so a swapped pair would still compile. The identifier
  // also names the data subfolder in which hotkey.cpp keeps its notice file.
  ctx.identity = {kProductName, kVersion, kIdentifier};
  ctx.windows = windows();
  ctx.csp = kContentSecurityPolicy;
  shell::Json updater = {{"endpoints", shell::Json::array()}, {"pubkey", build::kUpdatePubkey}};
  // Looks at the first character, so the setting must not be null; an empty one leaves the
  // endpoints array empty instead of holding a blank address.
  if (*build::kUpdateEndpoint) updater["endpoints"].push_back(build::kUpdateEndpoint);
  ctx.service_settings = {
      {"deep-link", {{"desktop", {{"schemes", {"mivo"}}}}}},
      {"updater", updater},
  };
  ctx.allowed_commands = allowed_commands();
  ctx.default_icon_rgba = default_icon();
  ctx.assets = shell::embedded_assets();
  return ctx;
}

}  // namespace mivo
