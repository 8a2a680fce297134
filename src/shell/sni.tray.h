#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu exported over the
// com.canonical.dbusmenu protocol. Registers with the status-notifier watcher whenever one is on the
// bus (also one that appears later, or comes back). Runs on the main loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/image.h"

namespace mivo::shell {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
};

struct TrayConfig {
  std::string id;     // the item's "Id"
  std::string title;  // the item's "Title"
  std::string tooltip;
  RgbaImage icon;
  std::vector<TrayMenuItem> menu;
  std::function<void()> on_activate;                     // primary (left) click on the icon
  std::function<void(const std::string& id)> on_menu;    // a menu entry was chosen
  /**
   * Whether a status-notifier host shows the item: false when no watcher is on the bus or it refused
   * the item, true once one registered it. No watcher at start is reported only when none has come
   * within `first_host_grace_ms`: at login the panel often comes up a few seconds after us.
   */
  std::function<void(bool shown)> on_host_changed;
  unsigned first_host_grace_ms = 3000;
};

class Tray {
 public:
  /** Exports the item and its menu; nullptr with the reason when the bus or the export fails. */
  static std::unique_ptr<Tray> create(TrayConfig config, std::string* error);
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual void set_icon(const RgbaImage& icon) = 0;
  virtual void set_tooltip(const std::string& tooltip) = 0;
  /**
   * Replaces the menu. Each entry keeps the protocol id it had in earlier menus (matched by its own
   * id), so a click a host sends for a layout it fetched before the change still means that entry, or
   * nothing when the entry is gone; ids are never reused for another entry.
   */
  virtual void set_menu(std::vector<TrayMenuItem> menu) = 0;
  /** The bus name the item is exported under. */
  virtual const std::string& bus_name() const = 0;
};

/** A label as the menu protocol carries it: "_" marks an access key there, so a literal one is doubled. */
std::string dbusmenu_label(const std::string& label);

/** The icon as the item's pixmap: ARGB32, network byte order, rows top to bottom. */
std::vector<unsigned char> argb32_from_rgba(const RgbaImage& image);

}  // namespace mivo::shell
