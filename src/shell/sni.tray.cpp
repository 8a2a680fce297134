/*
 * Shows a tray icon with a menu by exporting two D-Bus objects on the session bus: a
 * StatusNotifierItem for the icon and tooltip, and a com.canonical.dbusmenu for the menu. Starting
 * exports both objects, takes a bus name and then watches for the tray watcher; each time one
 * appears the item registers with it, and the outcome reaches the program through the host
 * callback. Setters change the held configuration and emit a signal, after which hosts read the
 * new state back through the property and layout handlers. Clicks travel the other way, from a
 * host's method call to the configured callbacks. Nothing here takes a lock, so the setters, the
 * bus callbacks and the grace timer must all run on the main loop's thread.
 */
#include "shell/sni.tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace mivo::shell {
namespace {

// Watchers that are given only a bus name look for the item at this path, so it cannot be chosen
// freely.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Hosts learn this path from the item's Menu property; the registration, that property and the
// LayoutUpdated signal must all use the same one.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before a handler runs, and answers a wrong
// signature itself. A property added here also needs a branch in on_item_property, with a value of
// the type declared here.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// The handlers unpack their parameters without checking types because GDBus has already matched
// them to these signatures. Changing an argument here means changing the matching format string in
// on_menu_call too.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/>
   <arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/>
   <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/>
   <arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/>
   <arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/>
   <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/>
   <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="updatesNeeded" type="ai" direction="out"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/>
   <arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

// Packs an image as the protocol's list of (width, height, bytes) pictures. An image without a
// size gives an empty list, which is how the overlay and attention pictures are reported as
// absent.
GVariant* pixmap_variant(const RgbaImage& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image.width > 0 && image.height > 0) {
    const std::vector<unsigned char> argb = argb32_from_rgba(image);
    // The array constructor copies the bytes, so the local vector may go away when this block
    // ends.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&list);
}

class SniTray final : public Tray {
 public:
  // Numbering happens here as well as in set_menu, so a menu given at construction can be looked
  // up as soon as the objects are exported.
  explicit SniTray(TrayConfig config) : config_(std::move(config)) { number_entries(); }

  // Also cleans up after a start that failed halfway, which is why each handle is tested before it
  // is released.
  ~SniTray() override {
    // A registration call may still be under way with this object as its user data. Cancelling
    // makes its callback end with the cancelled error, which on_registered checks before it
    // touches the object.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (grace_) g_source_remove(grace_);
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_) {
      // The session connection is shared within the process and can outlive this object, so both
      // exports must be withdrawn or later calls would reach a destroyed tray.
      if (item_reg_) g_dbus_connection_unregister_object(bus_, item_reg_);
      if (menu_reg_) g_dbus_connection_unregister_object(bus_, menu_reg_);
      g_object_unref(bus_);
    }
    if (item_info_) g_dbus_node_info_unref(item_info_);
    if (menu_info_) g_dbus_node_info_unref(menu_info_);
  }

  // The order matters: both objects are exported before the name is taken, and the name is held
  // before the watcher is watched, so a host that hears of the item can query it at once. On
  // failure it returns false with the text in `error` and leaves the cleanup to the destructor.
  bool start(std::string* error) {
    GError* e = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    if (!bus_) return fail(error, "连不上会话总线", e);
    item_info_ = g_dbus_node_info_new_for_xml(kItemXml, &e);
    if (!item_info_) return fail(error, "托盘接口描述无效", e);
    menu_info_ = g_dbus_node_info_new_for_xml(kMenuXml, &e);
    if (!menu_info_) return fail(error, "托盘菜单接口描述无效", e);

    // The null entry is the property setter: every property in both descriptions is read-only.
    static const GDBusInterfaceVTable item_vtable = {on_item_call, on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {on_menu_call, on_menu_property, nullptr, {}};
    // The path is fixed and the connection shared, so a second tray in the same process fails here
    // while the first is still exported.
    item_reg_ = g_dbus_connection_register_object(bus_, kItemPath, item_info_->interfaces[0], &item_vtable, this,
                                                  nullptr, &e);
    if (!item_reg_) return fail(error, "托盘图标无法导出", e);
    menu_reg_ = g_dbus_connection_register_object(bus_, kMenuPath, menu_info_->interfaces[0], &menu_vtable, this,
                                                  nullptr, &e);
    if (!menu_reg_) return fail(error, "托盘菜单无法导出", e);

    // The conventional per-process name lets every watcher find the item by name alone.
    name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // This call blocks until the bus answers, so the result is known before start returns.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e);
    if (!reply) return fail(error, "托盘图标的总线名无法取得", e);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // With queueing refused, a name held by another connection is answered with 3 and ends the
    // start; 4 means this same connection already holds it.
    if (result != 1 && result != 4) {  // primary owner, or already owner
      if (error) *error = "托盘图标的总线名已被占用: " + name_;
      return false;
    }
    // No watcher yet is no failure: the item registers whenever one appears (or comes back).
    watch_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                            on_watcher_vanished, this, nullptr);
    return true;
  }

  const std::string& id() const override { return config_.id; }
  const std::string& bus_name() const override { return name_; }

  // The signal carries no picture; hosts answer it by reading IconPixmap again, so the
  // configuration has to be updated first.
  void set_icon(const RgbaImage& icon) override {
    config_.icon = icon;
    signal_item("NewIcon");
  }

  void set_tooltip(const std::string& tooltip) override {
    config_.tooltip = tooltip;
    signal_item("NewToolTip");
  }

  // Entries are renumbered and the revision raised before the signal goes out, because a host may
  // ask for the new layout as soon as it hears of it.
  void set_menu(std::vector<TrayMenuItem> menu) override {
    config_.menu = std::move(menu);
    number_entries();
    ++revision_;
    if (bus_) {
      // Parent 0 names the root, which tells hosts to fetch the whole menu again rather than one
      // branch.
      g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                    g_variant_new("(ui)", revision_, 0), nullptr);
    }
  }

 private:
  // Takes ownership of `e` and frees it; both `error` and `e` may be null. It returns false so
  // that start can report and leave in one statement.
  static bool fail(std::string* error, const char* what, GError* e) {
    if (error) *error = std::string(what) + (e ? std::string(": ") + e->message : "");
    if (e) g_error_free(e);
    return false;
  }

  void signal_item(const char* name) {
    if (bus_) g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, "org.kde.StatusNotifierItem", name, nullptr, nullptr);
  }

  // Every report passes through here. It drops a grace timer still waiting, so a registration that
  // succeeds within the grace is not followed by a late "no host". The callback may hear the same
  // value twice in a row, for example when a watcher is replaced.
  void host_changed(bool shown) {
    reported_ = true;
    if (grace_) g_source_remove(grace_);
    grace_ = 0;
    if (config_.on_host_changed) config_.on_host_changed(shown);
  }

  static gboolean on_grace_over(gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // Cleared before the report because host_changed would otherwise remove the very source that
    // is now running; the return value ends it instead.
    tray->grace_ = 0;
    tray->host_changed(false);
    return G_SOURCE_REMOVE;
  }

  // Runs for a watcher present at start and again for each one that comes later, so the item
  // registers anew after a tray restart.
  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // Addressed to the owner's unique name, so the call reaches the instance that just appeared.
    // It is asynchronous to keep the main loop free.
    g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, tray->cancel_,
                           on_registered, tray);
  }

  // GDBus also calls this shortly after the watch begins when nobody owns the name, so it covers
  // "never there" as well as "went away". Only the time before the first report gets the grace;
  // later losses are reported at once.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // Nothing told yet: a host that is still coming up gets its grace before "no host" is said.
    if (!tray->reported_) {
      if (!tray->grace_) tray->grace_ = g_timeout_add(tray->config_.first_host_grace_ms, on_grace_over, tray);
      return;
    }
    tray->host_changed(false);
  }

  // Also runs after a cancelled call, when `self` may already be destroyed, so nothing is read
  // from it until cancellation is ruled out.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (cancelled) return;  // the tray is gone
    // A watcher that refuses the item leaves it exported but shown nowhere.
    static_cast<SniTray*>(self)->host_changed(reply != nullptr);
  }

  // The four fields are icon name, icon pictures, title and text. The tooltip goes out as the
  // title, and the builder of the empty picture list is consumed by g_variant_new.
  GVariant* tooltip_variant() const {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", "", &empty, config_.tooltip.c_str(), "");
  }

  // GDBus expects either a value or a set error, so an unknown name must not return null silently.
  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer self) {
    auto* t = static_cast<SniTray*>(self);
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(t->config_.id.c_str());
    if (p == "Title") return g_variant_new_string(t->config_.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") {
      return g_variant_new_string("");
    }
    if (p == "IconPixmap") return pixmap_variant(t->config_.icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmap_variant(RgbaImage{});
    if (p == "ToolTip") return t->tooltip_variant();
    // False tells hosts that a primary click should call Activate rather than open the menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* t = static_cast<SniTray*>(self);
    const std::string m = method;
    // The reply goes out before the callback runs, so a slow action does not keep the host
    // waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Only the primary click means something; the menu is the host's to open, scrolling does nothing.
    if (m == "Activate" && t->config_.on_activate) t->config_.on_activate();
  }

  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer) {
    const std::string p = name;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // 0 is the root. Every other entry gets its number the first time its own id is seen and keeps it
  // for the life of the item, so numbers from a layout fetched before a change never mean another entry.
  void number_entries() {
    // For example, the entries "open", separator, "quit" get 1, 2, 3. If "settings" is then
    // inserted after "open", the list becomes 1, 4, 2, 3: known entries keep their numbers and the
    // new one takes the next free one.
    numbers_.clear();
    int separators = 0;
    for (const TrayMenuItem& item : config_.menu) {
      // Separators are told apart by their position among the separators, so the first one keeps
      // its number whatever surrounds it. Other entries need distinct ids, since two with the same
      // id would share a number.
      const std::string key = item.separator ? "(separator " + std::to_string(separators++) + ")" : item.id;
      auto [it, added] = assigned_.try_emplace(key, next_number_);
      if (added) ++next_number_;
      numbers_.push_back(it->second);
    }
  }

  // Finds the current entry behind a protocol number. Null for the root, for negative numbers and
  // for entries no longer in the menu; the pointer is valid only until the menu is replaced.
  const TrayMenuItem* entry(gint32 id) const {
    if (id < 1) return nullptr;
    for (size_t i = 0; i < numbers_.size(); ++i) {
      if (numbers_[i] == id) return &config_.menu[i];
    }
    return nullptr;
  }

  // By the protocol, an empty list of names asks for all properties.
  static bool wanted(const std::vector<std::string>& names, const char* name) {
    if (names.empty()) return true;
    for (const auto& n : names) {
      if (n == name) return true;
    }
    return false;
  }

  // Builds the property dictionary of one node, limited to the requested names. An unknown id
  // gives an empty dictionary, so callers that must tell the difference check entry first.
  GVariant* properties(gint32 id, const std::vector<std::string>& names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      // This marks the root as having children; without it hosts may treat it as a plain entry.
      if (wanted(names, "children-display")) g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (const TrayMenuItem* item = entry(id)) {
      if (item->separator) {
        if (wanted(names, "type")) g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        if (wanted(names, "label")) {
          g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(dbusmenu_label(item->label).c_str()));
        }
        if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item->enabled));
      }
      if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&props);
  }

  // Builds a node and its children down to `depth`: 0 gives the node alone and a negative depth
  // means no limit. Asked for the root with depth 1, it adds every entry with depth 0. Only the
  // root has children, so the recursion is never deeper than one level.
  GVariant* layout(gint32 id, gint32 depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (gint32 number : numbers_) g_variant_builder_add(&children, "v", layout(number, depth < 0 ? -1 : depth - 1, names));
    }
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
  }

  // Copies the strings out because the iteration only lends pointers into `as`, which callers
  // release right afterwards.
  static std::vector<std::string> strings(GVariant* as) {
    std::vector<std::string> out;
    GVariantIter it;
    g_variant_iter_init(&it, as);
    const gchar* s = nullptr;
    while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
    return out;
  }

  // Hosts also send events such as hovering or opening, which are ignored. The entry is looked up
  // and checked against the current menu, so a click from an outdated layout on a removed or
  // disabled entry does nothing.
  void clicked(gint32 id, const std::string& event) {
    if (event != "clicked") return;
    const TrayMenuItem* item = entry(id);
    if (!item || item->separator || !item->enabled || !config_.on_menu) return;
    // The handler may replace the menu; hand it a copy of the id.
    const std::string chosen = item->id;
    config_.on_menu(chosen);
  }

  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* t = static_cast<SniTray*>(self);
    const std::string m = method;
    if (m == "GetLayout") {
      gint32 parent = 0, depth = -1;
      GVariant* names = nullptr;
      // The @ hands over a reference of its own to the names array, hence the unref below.
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      const std::vector<std::string> wanted_names = strings(names);
      g_variant_unref(names);
      if (parent != 0 && !t->entry(parent)) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
        return;
      }
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", t->revision_, t->layout(parent, depth, wanted_names)));
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      const std::vector<std::string> wanted_names = strings(names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      GVariantIter it;
      g_variant_iter_init(&it, ids);
      gint32 id = 0;
      while (g_variant_iter_next(&it, "i", &id)) {
        // Ids that are no longer in the menu are left out of the answer instead of failing the
        // whole request.
        if (id == 0 || t->entry(id)) g_variant_builder_add(&out, "(i@a{sv})", id, t->properties(id, wanted_names));
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      // Reuses the dictionary builder with a single wanted name; an unknown id and an unknown
      // property both end up as a missing value and get the same error.
      GVariant* props = t->properties(id, {name});
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      // The dictionary is still floating, so it is sunk before it is released. The looked-up value
      // holds its own reference and survives.
      g_variant_unref(g_variant_ref_sink(props));
      if (!value) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      // Copied because the text lies inside the call's parameters, which may be freed once the
      // reply has consumed the invocation.
      const std::string ev = event;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      t->clicked(id, ev);
    } else if (m == "EventGroup") {
      GVariantIter* it = nullptr;
      g_variant_get(params, "(a(isvu))", &it);
      // Events are gathered first and acted on after the reply, with their texts copied for the
      // same reason as in Event.
      std::vector<std::pair<gint32, std::string>> events;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_next(it, "(i&svu)", &id, &event, nullptr, nullptr)) {
        // Unknown ids are reported back while the known ones in the same group still take effect.
        // The root is accepted, though clicked finds no entry for it.
        if (id != 0 && !t->entry(id)) {
          g_variant_builder_add(&errors, "i", id);
        } else {
          events.emplace_back(id, event);
        }
      }
      g_variant_iter_free(it);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      // A handler may replace the menu between two events. Each click is looked up afresh, and
      // since numbers are never reused it cannot land on a different entry.
      for (const auto& [eid, ev] : events) t->clicked(eid, ev);
    } else if (m == "AboutToShow") {
      // Menu changes are announced when they happen, so opening the menu never calls for an
      // update.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      GVariantBuilder none, errors;
      g_variant_builder_init(&none, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &none, &errors));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
    }
  }

  TrayConfig config_;
  // Null until start has connected; the setters check it before they emit.
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* item_info_ = nullptr;
  GDBusNodeInfo* menu_info_ = nullptr;
  // For this and the following GLib handles, 0 means there is nothing to release.
  guint item_reg_ = 0;
  guint menu_reg_ = 0;
  guint watch_ = 0;
  guint grace_ = 0;       // the first report of no host, held back for a host that is late
  bool reported_ = false;  // whether the host has been reported at all
  // Sent with each layout and raised by set_menu, so hosts can tell a newer layout from one they
  // already hold.
  guint32 revision_ = 1;
  std::string name_;
  // Created with the object, so the destructor can cancel it even if start never ran.
  GCancellable* cancel_ = g_cancellable_new();
  std::map<std::string, gint32> assigned_;  // entry id → its protocol number, never forgotten
  // Starts at 1 because 0 is the root's number.
  gint32 next_number_ = 1;
  std::vector<gint32> numbers_;  // the protocol number of each entry of config_.menu
};

}  // namespace

// In dbusmenu labels a single underscore marks the access key and a doubled one is shown as
// itself, so "a_b" is sent as "a__b".
std::string dbusmenu_label(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Moves alpha from last to first in each pixel, the byte order IconPixmap uses: 10, 20, 30, 255
// becomes 255, 10, 20, 30.
std::vector<unsigned char> argb32_from_rgba(const RgbaImage& image) {
  std::vector<unsigned char> out(image.pixels.size());
  // Written as i + 3 < size so that an empty image does not wrap the unsigned size. Bytes after
  // the last whole pixel stay zero.
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 3];
    out[i + 1] = image.pixels[i];
    out[i + 2] = image.pixels[i + 1];
    out[i + 3] = image.pixels[i + 2];
  }
  return out;
}

// Returns null with the reason in `error` when the bus, an export or the name fails. A missing
// tray host is not such a failure; it is reported later through on_host_changed.
std::unique_ptr<Tray> Tray::create(TrayConfig config, std::string* error) {
  auto tray = std::make_unique<SniTray>(std::move(config));
  if (!tray->start(error)) return nullptr;
  return tray;
}

}  // namespace mivo::shell
