// Reminder toasts against notification servers on a private bus: one that answers, and one that never
// does, which must cost the caller a rejection after the timeout and never the main loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/notify.h"
#include "private_bus.h"
#include "shell/gdbus.toast.h"
#include "shell/ipc.h"
#include "shell/services/notification.h"

using namespace mivo;
using mivo::testing::desktop_peer;
using mivo::testing::private_session_bus;
using mivo::testing::spin_until;
using shell::Json;

namespace {

class LogApp : public shell::App {
 public:
  // The tests expect the first string back as the sender's name and the third as the desktop-entry
  // hint, so a change here has to be made in those checks too.
  LogApp() { ctx.identity = {"Mivo", "0.2.0", "app.mivo.desktop"}; }
  const shell::Context& context() const override { return ctx; }
  shell::Window* window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  void emit(const std::string& event, const Json& payload) override { events.push_back(event + " " + payload.dump()); }
  void exit(int) override {}
  shell::Context ctx;
  std::vector<std::string> events;
};

// A notification server on the desktop peer. `answer` false: it takes every call and never replies.
struct Server {
  // The Server owns this reference. The destructor gives it up last, because releasing the name,
  // unregistering the object and sending late replies all need the connection.
  GDBusConnection* peer = desktop_peer();
  bool answer = true;
  bool refuse_notify = false;
  // Calls left without a reply, each with one extra reference. The destructor answers them with an
  // error and drops that reference.
  std::vector<GDBusMethodInvocation*> held;
  std::vector<std::string> calls;
  // An owned reference to the arguments of the latest accepted Notify, null until there is one. A
  // refused Notify leaves it as it was.
  GVariant* last_notify = nullptr;
  guint object = 0, name = 0;
  bool owned = false;

  // The object is registered before the name is requested, so a client that sees the name on the
  // bus finds the object already there. The constructor returns only once the name is held.
  Server() {
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    // A lambda without captures converts to the C callback type, so the Server has to travel as
    // the user data given at registration.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* s = static_cast<Server*>(self);
          // Logged before the check below, so a mute server still shows which calls reached it.
          s->calls.emplace_back(method);
          if (!s->answer) {
            // Replying to an invocation uses up one reference. The extra one taken here keeps the
            // pointer valid until the destructor has replied and unreferenced it.
            s->held.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
            return;
          }
          if (std::string(method) == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
          } else if (std::string(method) == "GetCapabilities") {
            const gchar* caps[] = {"actions", "body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          } else if (s->refuse_notify) {
            // This message is expected at the end of the caller's rejection, after the general
            // prefix.
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "满了");
          } else {
            if (s->last_notify) g_variant_unref(s->last_notify);
            // The arguments are only borrowed for the length of the call, so keeping them for the
            // test needs a reference of its own.
            s->last_notify = g_variant_ref(params);
            // Each accepted notification gets the same id, 7. Signals carrying 7 therefore concern
            // the toast shown last, and 8 stands for somebody else's.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
          }
        },
        nullptr, nullptr, {}};
    object = g_dbus_connection_register_object(peer, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    name = g_bus_own_name_on_connection(
        peer, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Server*>(self)->owned = true; }, nullptr,
        this, nullptr);
    // The name-acquired callback runs from the main loop, so the loop has to turn here before the
    // flag can change.
    EXPECT_TRUE(spin_until([&] { return owned; }));
  }

  // The name and the object go first, so no new call can arrive while the held ones are answered.
  // The flush pushes those last replies out before the connection is released.
  ~Server() {
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(peer, object);
    for (auto* i : held) {
      g_dbus_method_invocation_return_dbus_error(i, "org.freedesktop.DBus.Error.Failed", "gone");
      g_object_unref(i);
    }
    if (last_notify) g_variant_unref(last_notify);
    g_dbus_connection_flush_sync(peer, nullptr, nullptr);
    g_object_unref(peer);
  }

  // Broadcasts a signal with the server's path and interface but from whichever connection is
  // passed, so a test can vary the sender alone. The emit call takes over the floating params, and
  // callers don't free them.
  void signal(GDBusConnection* from, const char* name, GVariant* params) {
    g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  name, params, nullptr);
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }
};

// Collects the answers given to one request. The responder captures this object's address, so the
// object must outlive any answer still to come.
struct Answered {
  std::vector<shell::Answer> answers;
  shell::ResponderPtr responder() {
    return std::make_shared<shell::Responder>([this](shell::Answer a) { answers.push_back(std::move(a)); });
  }
  // Gives the error text only if there is exactly one answer and its status isn't 200. With no
  // answer, a success or a second answer it returns an empty string, so a request answered twice
  // fails the text checks as well.
  std::string rejection() const {
    return answers.size() == 1 && answers[0].status != 200 ? Json::parse(answers[0].body).get<std::string>() : "";
  }
};

// Sends the command through the same dispatch as a real request. A true result isn't the outcome
// of the toast: the first test finds no answer yet right after it, so callers spin until one
// arrives.
bool notify(LogApp& app, Answered& out, const Json& args) {
  shell::Request req;
  req.command = "notify_reminder_native";
  req.json = args;
  return invoke_handler(app, req, out.responder());
}

// The id becomes the part after the bar in the action keys, as in done|td:i42, and the tags in the
// body are there to show that they get escaped.
const Json kTodo = {{"id", "td:i42"}, {"kind", "todo"}, {"title", "交周报"}, {"body", "<b>今天</b>"}, {"intrusive", false}};

}  // namespace

TEST(ToastOnTheBus, AServerThatNeverAnswersCostsARejectionNotTheLoop) {
  private_session_bus();
  Server server;
  server.answer = false;
  LogApp app;
  int ticks = 0;
  // Fires every 20 ms while the loop turns, so the 50 ticks asked for below stand for about a
  // second of a running loop. It writes to a local variable and must be removed before the test
  // returns.
  const guint tick = g_timeout_add(20, [](gpointer n) -> gboolean {
    ++*static_cast<int*>(n);
    return G_SOURCE_CONTINUE;
  }, &ticks);
  Answered out;
  const gint64 started = g_get_monotonic_time();
  ASSERT_TRUE(notify(app, out, kTodo));
  EXPECT_TRUE(out.answers.empty()) << "answered before the server could have";
  // The explicit limit leaves room for the handler's own timeout, which has to run out before
  // there is an answer.
  ASSERT_TRUE(spin_until([&] { return !out.answers.empty(); }, 30));
  const double waited = static_cast<double>(g_get_monotonic_time() - started) / G_USEC_PER_SEC;
  g_source_remove(tick);
  EXPECT_TRUE(out.rejection().starts_with("系统通知失败: ")) << out.rejection();
  EXPECT_NE(out.rejection().find("没有回应"), std::string::npos) << out.rejection();
  // Only the first call was made: after one unanswered question the handler gives up without
  // trying Notify, so the caller pays for a single timeout.
  EXPECT_EQ(server.calls, std::vector<std::string>{"GetCapabilities"});
  // The bus's own default would have waited 25 s; ours gives up after its own timeout.
  EXPECT_LT(waited, 20.0);
  // The loop kept turning all along: many ticks, not one burst at the end.
  EXPECT_GT(ticks, 50);
  EXPECT_EQ(shell::live_toasts(), 0u);
}

TEST(ToastOnTheBus, ClicksComeFromTheServerOnlyAndEndWithTheNotification) {
  private_session_bus();
  Server server;
  LogApp app;
  Answered out;
  ASSERT_TRUE(notify(app, out, kTodo));
  ASSERT_TRUE(spin_until([&] { return !out.answers.empty(); }));
  EXPECT_EQ(out.answers[0].status, 200);
  ASSERT_NE(server.last_notify, nullptr);
  const gchar *app_name = nullptr, *summary = nullptr, *body = nullptr;
  GVariant* actions = nullptr;
  GVariant* hints = nullptr;
  // In this format & borrows a string from last_notify, @ returns a new reference that has to be
  // released, and a null pointer skips the argument.
  g_variant_get(server.last_notify, "(&su&s&s&s@as@a{sv}i)", &app_name, nullptr, nullptr, &summary, &body, &actions,
                &hints, nullptr);
  EXPECT_STREQ(app_name, "Mivo");
  EXPECT_STREQ(summary, "交周报");
  EXPECT_STREQ(body, "&lt;b&gt;今天&lt;/b&gt;");  // the server reads markup: escaped
  gsize n = 0;
  // Only the array itself is allocated; the strings still belong to actions. They are copied into
  // flat before either is released.
  const gchar** keys = g_variant_get_strv(actions, &n);
  std::vector<std::string> flat(keys, keys + n);
  g_free(keys);
  // The protocol sends actions as one flat list of key and label in turn, so these six strings are
  // three actions.
  EXPECT_EQ(flat, (std::vector<std::string>{"done|td:i42", "勾掉", "postpone|td:i42", "顺延到明天", "default", "打开"}));
  const gchar* entry = nullptr;
  EXPECT_TRUE(g_variant_lookup(hints, "desktop-entry", "&s", &entry));
  EXPECT_STREQ(entry, "app.mivo.desktop");
  g_variant_unref(actions);
  g_variant_unref(hints);
  EXPECT_EQ(shell::live_toasts(), 1u);

  // Another peer on the bus cannot click for the server.
  GDBusConnection* stranger = desktop_peer();
  // Same id and an offered key, so the sender is the only thing that can get this click rejected.
  // Its done action must be missing from the events below.
  server.signal(stranger, "ActionInvoked", g_variant_new("(us)", 7u, "done|td:i42"));
  server.signal(server.peer, "ActionInvoked", g_variant_new("(us)", 7u, "postpone|td:i42"));
  server.signal(server.peer, "ActionInvoked", g_variant_new("(us)", 7u, "default"));
  server.signal(server.peer, "ActionInvoked", g_variant_new("(us)", 8u, "default"));  // not ours
  // Waiting for two events shows that the genuine clicks arrived. The extra second that follows
  // gives the stranger's click and the one for id 8 time to show up if they were let through.
  ASSERT_TRUE(spin_until([&] { return app.events.size() >= 2; }));
  spin_until([] { return false; }, 1);  // anything more would have arrived by now
  EXPECT_EQ(app.events, (std::vector<std::string>{"mivo://toast-action \"postpone|td:i42\"",
                                                  "mivo://toast-action \"open|td:i42\""}));
  server.signal(server.peer, "NotificationClosed", g_variant_new("(uu)", 7u, 2u));
  ASSERT_TRUE(spin_until([] { return shell::live_toasts() == 0; }));
  g_object_unref(stranger);

  // A refusal is reported with the server's reason, and nothing is kept for it.
  server.refuse_notify = true;
  Answered refused;
  ASSERT_TRUE(notify(app, refused, kTodo));
  ASSERT_TRUE(spin_until([&] { return !refused.answers.empty(); }));
  EXPECT_EQ(refused.rejection(), "系统通知失败: 满了");
  EXPECT_EQ(shell::live_toasts(), 0u);
}

// What the server shows as the sender is the product's name, on every way a notification leaves:
// the page's plain notification (libnotify) and the native side's own notices alike.
TEST(ToastOnTheBus, PlainNotificationsAndNoticesGoUnderTheProductName) {
  private_session_bus();
  Server server;
  LogApp app;
  // Reads the name and desktop entry from the latest Notify, which must exist. A missing hint
  // leaves entry null and becomes an empty string, so the comparison fails cleanly.
  auto sender = [&] {
    const gchar *app_name = nullptr, *entry = nullptr;
    GVariant* hints = nullptr;
    g_variant_get(server.last_notify, "(&su&s&s&sas@a{sv}i)", &app_name, nullptr, nullptr, nullptr, nullptr, nullptr,
                  &hints, nullptr);
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    // Both pointers lead into variants, and entry into hints, so the text is copied before hints
    // is released.
    std::pair<std::string, std::string> out{app_name, entry ? entry : ""};
    g_variant_unref(hints);
    return out;
  };
  const std::pair<std::string, std::string> ours{"Mivo", "app.mivo.desktop"};

  shell::NotificationService service(app.ctx.identity, shell::libnotify_backend(), shell::run_on_worker);
  Answered out;
  shell::Request req;
  req.json = {{"title", "喝水"}, {"body", "该喝水了"}};
  service.handle("notify", req, out.responder());
  ASSERT_TRUE(spin_until([&] { return !out.answers.empty(); }));
  ASSERT_EQ(out.answers[0].status, 200) << out.answers[0].body;  // shown
  ASSERT_NE(server.last_notify, nullptr);
  EXPECT_EQ(sender(), ours);

  // Cleared so that the wait below can only be ended by the next notification; the old one would
  // satisfy it at once.
  g_variant_unref(server.last_notify);
  server.last_notify = nullptr;
  // This call has no responder, so its arrival at the server is the only thing to wait for.
  shell::show_plain_notification(app.ctx.identity, "全局快捷键没注册上", "换成了 Ctrl+Alt+Space");
  ASSERT_TRUE(spin_until([&] { return server.last_notify != nullptr; }));
  EXPECT_EQ(sender(), ours);
}

// An event's 打开 button does what a click on the body does: it goes as the body click itself, so a
// server that lists every action in a menu (dunst does) shows 打开 once, and the body still opens.
TEST(ToastOnTheBus, TheOpenButtonIsTheBodyClickAndListedOnce) {
  private_session_bus();
  Server server;
  LogApp app;
  const Json event = {{"id", "ev:e1"}, {"kind", "event"}, {"title", "周会"}, {"body", "10:00"}, {"intrusive", false}};
  const Json focus = {{"id", "focus:active"}, {"kind", "focus"}, {"title", "专注结束"}, {"body", "休息一下"}, {"intrusive", false}};
  struct Case {
    const Json* args;
    std::vector<std::string> actions;
  };
  // The event has to come last, because the clicks after the loop are meant for the toast shown
  // last.
  const Case cases[] = {
      {&focus, {"default", "打开"}},
      {&event, {"done|ev:e1", "完成", "snooze|ev:e1", "稍后 10 分钟", "default", "打开"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args->dump());
    Answered out;
    ASSERT_TRUE(notify(app, out, *c.args));
    ASSERT_TRUE(spin_until([&] { return !out.answers.empty(); }));
    ASSERT_NE(server.last_notify, nullptr);
    // Counting from 0, the arguments are name, replaced id, icon, summary, body and then the
    // actions, hence 5.
    GVariant* actions = g_variant_get_child_value(server.last_notify, 5);
    gsize n = 0;
    const gchar** keys = g_variant_get_strv(actions, &n);
    std::vector<std::string> flat(keys, keys + n);
    g_free(keys);
    g_variant_unref(actions);
    EXPECT_EQ(flat, c.actions);
  }

  // The last one shown (the event) opens from its body and its 打开 alike, which are one action now; a
  // key that was never offered does nothing, and the other buttons keep their own.
  app.events.clear();
  server.signal(server.peer, "ActionInvoked", g_variant_new("(us)", 7u, "open|ev:e1"));
  server.signal(server.peer, "ActionInvoked", g_variant_new("(us)", 7u, "default"));
  server.signal(server.peer, "ActionInvoked", g_variant_new("(us)", 7u, "snooze|ev:e1"));
  ASSERT_TRUE(spin_until([&] { return app.events.size() >= 2; }));
  spin_until([] { return false; }, 1);
  EXPECT_EQ(app.events, (std::vector<std::string>{"mivo://toast-action \"open|ev:e1\"",
                                                  "mivo://toast-action \"snooze|ev:e1\""}));
  // The count of live toasts is shared by the whole process, so the toast is closed here to leave
  // it at zero for whatever runs next.
  server.signal(server.peer, "NotificationClosed", g_variant_new("(uu)", 7u, 2u));
  ASSERT_TRUE(spin_until([] { return shell::live_toasts() == 0; }));
}
