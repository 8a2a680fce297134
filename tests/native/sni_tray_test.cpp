// The tray item as a status-notifier host sees it over the bus: menu layouts, clicks sent for a layout
// fetched before a change, labels, and a host that comes and goes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tray_menu.h"
#include "private_bus.h"
#include "shell/sni.tray.h"

using namespace mivo;
using mivo::testing::call_on;
using mivo::testing::desktop_peer;
using mivo::testing::private_session_bus;
using mivo::testing::spin_until;

namespace {

// One menu row as decoded from the bus. A property missing from the reply leaves its default, so a
// row without a label has an empty one.
struct Entry {
  gint32 id;
  std::string label;
  bool separator;
};

// A snapshot of the menu at one fetch. It keeps the numbers of that moment, which lets a test
// click with them after the menu has changed.
struct Layout {
  guint32 revision = 0;
  std::vector<Entry> entries;
  // Labels are matched in their wire form, so agenda lines need their two leading spaces. A miss
  // records a non-fatal failure and returns -1, and the test runs on.
  gint32 id_of(const std::string& label) const {
    for (const Entry& e : entries) {
      if (e.label == label) return e.id;
    }
    ADD_FAILURE() << "no entry " << label;
    return -1;
  }
};

// Handed to the tray as its first-host grace and also used to size the wait in the grace test. It
// must stay well above that test's 300 ms pause.
constexpr unsigned kGraceMs = 1500;

class TrayOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    private_session_bus();
    peer = desktop_peer();
    shell::TrayConfig config;
    config.id = kTrayId;
    config.title = "Mivo";
    config.tooltip = kTrayTooltip;
    config.menu = build_tray_menu({"09:00 站会"});
    // Both callbacks write into this fixture, so the tray must not outlive it.
    config.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    config.on_host_changed = [this](bool shown) { host_reports.push_back(shown); };
    config.first_host_grace_ms = kGraceMs;
    std::string error;
    tray = shell::Tray::create(std::move(config), &error);
    ASSERT_NE(tray, nullptr) << error;
    // The callback captures nothing so that it can serve as a C function pointer; it reaches the
    // fixture through the user data. The null sender matches a signal from any connection.
    layout_updates = g_dbus_connection_signal_subscribe(
        peer, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
          ++static_cast<TrayOnTheBus*>(self)->updates;
        },
        this, nullptr);
    // The bus handles a peer's messages in order: once this is answered, the match rule is in place.
    if (GVariant* id = call_on(peer, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                               nullptr)) {
      g_variant_unref(id);
    }
  }

  void TearDown() override {
    // The tray goes first, while the vectors its callbacks fill still exist. The subscription is
    // then removed before the fixture drops its reference to the connection.
    tray.reset();
    if (peer) {
      g_dbus_connection_signal_unsubscribe(peer, layout_updates);
      g_object_unref(peer);
    }
  }

  Layout layout() {
    // Parent 0 is the root, depth -1 asks for all levels, and the empty name list asks for all
    // properties.
    GVariant* reply = call_on(peer, tray->bus_name(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    Layout out;
    // A failed call gives revision 0 and no entries, so a later id_of() reports the failure.
    if (!reply) return out;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &out.revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Children travel as an array of variants, so each needs two steps: take the element, then
      // unwrap it. Both results are owned and released below. The child's own children are
      // skipped, so only top-level entries are collected.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Entry e{};
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &e.id, &props, nullptr);
      // The "&s" format lends a pointer into props, so the text has to be copied before props is
      // released.
      const gchar* s = nullptr;
      if (g_variant_lookup(props, "label", "&s", &s)) e.label = s;
      if (g_variant_lookup(props, "type", "&s", &s)) e.separator = std::string(s) == "separator";
      out.entries.push_back(e);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
  }

  // Sends the event and waits for its reply. Tests read chosen straight afterwards, so they rely
  // on on_menu having run by the time the reply is in.
  void click(gint32 id) {
    GVariant* reply = call_on(peer, tray->bus_name(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply) g_variant_unref(reply);
  }

  void replace_menu(const std::vector<std::string>& agenda) {
    // The count is taken before the change, so an update that arrives quickly still counts.
    // Waiting for it makes a following layout() fetch the new menu.
    const int before = updates;
    tray->set_menu(build_tray_menu(agenda));
    EXPECT_TRUE(spin_until([&] { return updates > before; })) << "LayoutUpdated";
  }

  GDBusConnection* peer = nullptr;
  std::unique_ptr<shell::Tray> tray;
  std::vector<std::string> chosen;
  std::vector<bool> host_reports;
  guint layout_updates = 0;
  int updates = 0;
};

}  // namespace

TEST_F(TrayOnTheBus, ClicksForALayoutFetchedBeforeAChangeMeanTheirOwnEntry) {
  const Layout one = layout();  // the host fetched this with one agenda line
  replace_menu({"a", "b", "c"});
  const Layout three = layout();
  EXPECT_GT(three.revision, one.revision);
  // The fixed actions must keep their numbers although the agenda above them grew from one line to
  // three.
  for (const char* action : {"打开 Mivo", "暂停提醒 1 小时", "设置", "退出"}) {
    EXPECT_EQ(one.id_of(action), three.id_of(action)) << action;
  }

  // Clicks the host still sends with the numbers of the first layout.
  click(one.id_of("设置"));
  click(one.id_of("暂停提醒 1 小时"));
  click(one.id_of("  09:00 站会"));  // an agenda line, gone now: nothing
  click(one.id_of("退出"));
  // Exact equality also proves that the vanished agenda line between the second and last click
  // reported nothing.
  EXPECT_EQ(chosen, (std::vector<std::string>{"settings", "pause", "quit"}));

  // An entry that disappears takes its number with it; a new entry never gets an old one.
  chosen.clear();
  replace_menu({});
  const Layout none = layout();
  EXPECT_GT(none.revision, three.revision);
  click(three.id_of("  c"));
  // With an empty agenda the heading is gone as well, so its old number must be as dead as that of
  // a line.
  click(three.id_of("今日日程"));
  EXPECT_TRUE(chosen.empty());
  std::map<gint32, std::string> earlier;
  for (const Layout* l : {&one, &three}) {
    for (const Entry& e : l->entries) earlier[e.id] = e.label;
  }
  for (const Entry& e : none.entries) {
    // A number may appear again only for an entry with the same label, such as an action that
    // stayed.
    if (earlier.contains(e.id)) EXPECT_EQ(earlier[e.id], e.label) << e.id;
  }
  click(none.id_of("打开 Mivo"));
  EXPECT_EQ(chosen, std::vector<std::string>{"open"});
}

TEST_F(TrayOnTheBus, AgendaLabelsShowAsWritten) {
  replace_menu({"周报_v2", "__init__ 检查"});
  const Layout l = layout();
  // Stops the test here if entries are missing, since the lines below index up to 2.
  ASSERT_GE(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[1].label, "  周报__v2");
  EXPECT_EQ(l.entries[2].label, "  ____init____ 检查");
  EXPECT_EQ(l.entries[0].label, "今日日程");
  // Each underscore is doubled, because dbusmenu reads a single one as an access-key mark. "x__y"
  // has two and so becomes "x____y".
  for (const auto& [raw, wire] : std::vector<std::pair<std::string, std::string>>{
           {"a_b", "a__b"}, {"_", "__"}, {"", ""}, {"无下划线", "无下划线"}, {"x__y", "x____y"}}) {
    EXPECT_EQ(shell::dbusmenu_label(raw), wire) << raw;
  }
}

namespace {

// A status-notifier watcher on the desktop peer; refuses items when told to.
struct Watcher {
  // Borrowed from the fixture, which releases it.
  GDBusConnection* peer;
  bool refuse = false;
  std::vector<std::string> registered;
  guint object = 0;
  guint name = 0;

  void start() {
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* w = static_cast<Watcher*>(self);
          if (w->refuse) {
            // Returns before recording, so registered lists accepted items only.
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no");
            return;
          }
          const gchar* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          w->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    // The object is exported before the name is claimed, so an item that reacts to the name finds
    // the method there. The handler gets this pointer, so the Watcher must stay in place until
    // stop().
    object = g_dbus_connection_register_object(peer, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                               nullptr, nullptr);
    g_dbus_node_info_unref(info);
    name = g_bus_own_name_on_connection(peer, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void stop() {
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(peer, object);
  }
};

}  // namespace

TEST_F(TrayOnTheBus, AHostThatComesUpWithinTheGraceIsTheFirstThingReported) {
  // The panel of a session that is still coming up: no watcher at start, one a moment later.
  const gint64 a_moment = g_get_monotonic_time() + 300 * 1000;
  spin_until([&] { return g_get_monotonic_time() > a_moment; });
  EXPECT_TRUE(host_reports.empty()) << "no host is not said the instant the watch starts";
  Watcher watcher{peer};
  watcher.start();
  ASSERT_TRUE(spin_until([&] { return !host_reports.empty(); }));
  // The condition is never true, so this runs to its limit: 2 * 1500 / 1000 + 1 = 4.
  spin_until([] { return false; }, 2 * kGraceMs / 1000 + 1);  // past the grace: nothing more comes
  EXPECT_EQ(host_reports, std::vector<bool>{true});
  watcher.stop();
  ASSERT_TRUE(spin_until([&] { return host_reports.size() == 2; }));
  EXPECT_FALSE(host_reports.back()) << "a host that goes away later is told at once";
}

TEST_F(TrayOnTheBus, RegistersWithAWatcherThatAppearsLaterAndReportsTheHost) {
  // No watcher at start: the first report says nothing shows the item.
  ASSERT_TRUE(spin_until([&] { return !host_reports.empty(); }));
  EXPECT_EQ(host_reports, std::vector<bool>{false});

  Watcher watcher{peer};
  watcher.start();
  ASSERT_TRUE(spin_until([&] { return host_reports.size() == 2; })) << "registration after the watcher appeared";
  EXPECT_TRUE(host_reports.back());
  // One element means that the item registered once, under its own bus name.
  EXPECT_EQ(watcher.registered, std::vector<std::string>{tray->bus_name()});

  watcher.stop();
  ASSERT_TRUE(spin_until([&] { return host_reports.size() == 3; }));
  EXPECT_FALSE(host_reports.back());

  // A watcher that refuses the item shows it nowhere either.
  watcher.refuse = true;
  watcher.start();
  // A fourth report is expected even though the third already said false.
  ASSERT_TRUE(spin_until([&] { return host_reports.size() == 4; }));
  EXPECT_FALSE(host_reports.back());
  watcher.stop();
}
