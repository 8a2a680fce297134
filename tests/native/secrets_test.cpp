/*
 * Tests the token store at two levels. SecretsService first runs over a map in memory, which
 * answers at once, so commands, refusals and change notices need no D-Bus. The Keyring tests then
 * run libsecret_backend against a separate process that owns org.freedesktop.secrets on a bus
 * started for the test. There the order is fixed: the bus, its address in the environment, the
 * keyring, a wait for its name, and then the backend. Its answers arrive through callbacks, so the
 * tests turn the main loop until a flag or value is set.
 */
#include "shell/services/secrets.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

// ---- the service over a store held in memory ----

class MemoryBackend final : public SecretBackend {
 public:
  std::map<std::string, std::string> items;
  std::string fail;  // every call fails with this when set

  void lookup(const std::string& name, LookupDone done) override {
    if (!fail.empty()) return done(std::nullopt, fail);
    auto it = items.find(name);
    // An absent name is no failure: the value is empty and so is the error text.
    done(it == items.end() ? std::nullopt : std::optional<std::string>(it->second), "");
  }
  void store(const std::string& name, const std::string& value, Done done) override {
    if (!fail.empty()) return done(fail);
    items[name] = value;
    done("");
  }
  void clear(const std::string& name, Done done) override {
    if (!fail.empty()) return done(fail);
    // Erasing a name that is not there succeeds too.
    items.erase(name);
    done("");
  }
};

// The service owns the backend, and the raw pointer only borrows it for setting failures and
// looking at the items. The change callback captures this, so a Fixture must stay where it was
// built.
struct Fixture {
  MemoryBackend* backend = nullptr;
  std::vector<std::string> changed;
  std::unique_ptr<SecretsService> service;

  Fixture() {
    auto b = std::make_unique<MemoryBackend>();
    // Taken before the move below, which leaves b empty.
    backend = b.get();
    service = std::make_unique<SecretsService>(std::move(b), [this](const std::string& n) { changed.push_back(n); });
  }

  // Sends one command and returns its answer. The responder writes to locals, so the answer has to
  // come before this returns, as it does with MemoryBackend's immediate callbacks.
  Answer call(const std::string& command, Json body = Json::object()) {
    Answer out;
    int count = 0;
    {
      auto r = std::make_shared<Responder>([&](Answer a) {
        ++count;
        out = std::move(a);
      });
      Request req;
      req.json = std::move(body);
      service->handle(command, req, r);
    }
    EXPECT_EQ(count, 1) << command;
    return out;
  }
};

TEST(Secrets, TokensRoundTripAndEveryChangeIsAnnounced) {
  Fixture f;
  // The reply names both tokens even when nothing is stored, with null for a missing one.
  EXPECT_EQ(Json::parse(f.call("get_all").body), (Json{{"mivo_token", nullptr}, {"mivo_refresh", nullptr}}));
  EXPECT_EQ(f.call("set", {{"name", "mivo_token"}, {"value", "a.b.c"}}).status, 200);
  EXPECT_EQ(f.call("set", {{"name", "mivo_refresh"}, {"value", "r.s.t"}}).status, 200);
  EXPECT_EQ(Json::parse(f.call("get_all").body), (Json{{"mivo_token", "a.b.c"}, {"mivo_refresh", "r.s.t"}}));
  EXPECT_EQ(f.call("delete", {{"name", "mivo_token"}}).status, 200);
  EXPECT_EQ(Json::parse(f.call("get_all").body), (Json{{"mivo_token", nullptr}, {"mivo_refresh", "r.s.t"}}));
  // A delete is announced like a set, so mivo_token stands here twice, in the order of the calls.
  EXPECT_EQ(f.changed, (std::vector<std::string>{"mivo_token", "mivo_refresh", "mivo_token"}));
}

TEST(Secrets, OnlyTheTwoTokenNamesAndRealValuesAreAccepted) {
  Fixture f;
  struct Case {
    const char* command;
    Json body;
  };
  // The trailing blank shows that names are compared whole, without trimming. A value must be a
  // string that is not empty, so both "" and the number 42 are refused, and delete checks its name
  // as set does.
  const Case refused[] = {
      {"set", {{"name", "login"}, {"value", "x"}}},
      {"set", {{"name", "mivo_token "}, {"value", "x"}}},
      {"set", {{"value", "x"}}},
      {"set", {{"name", "mivo_token"}}},
      {"set", {{"name", "mivo_token"}, {"value", ""}}},
      {"set", {{"name", "mivo_token"}, {"value", 42}}},
      {"delete", {{"name", "gnome-password"}}},
      {"search", Json::object()},
  };
  for (const auto& c : refused) {
    const Answer a = f.call(c.command, c.body);
    EXPECT_NE(a.status, 200) << c.command << " " << c.body.dump();
  }
  // A refusal has to come before the backend is touched: an error status alone would not show that
  // nothing was written.
  EXPECT_TRUE(f.backend->items.empty());
  EXPECT_TRUE(f.changed.empty());
}

TEST(Secrets, AFailingStoreRejectsWithItsReasonAndAnnouncesNothing) {
  Fixture f;
  f.backend->fail = "系统钥匙串不可用: locked";
  for (const char* command : {"get_all", "set", "delete"}) {
    // One body serves the three commands: set needs both fields, delete the name, and get_all
    // answers with the failure all the same.
    const Answer a = f.call(command, {{"name", "mivo_token"}, {"value", "v"}});
    EXPECT_NE(a.status, 200) << command;
    EXPECT_EQ(Json::parse(a.body), "系统钥匙串不可用: locked") << command;
  }
  EXPECT_TRUE(f.changed.empty());
}

// ---- libsecret against a real Secret Service on a private bus ----

// A private session bus with gnome-keyring's secret component on it, unlocked with a test password, in
// a throw-away home. Each test of this group runs in its own process (CTest), so pointing this process
// at the private bus before anything touched D-Bus is safe.
class Keyring : public ::testing::Test {
 protected:
  // Zero means not started. TearDown tests for it because kill with process id 0 would signal the
  // whole process group, this test included.
  GPid bus_pid = 0, keyring_pid = 0;
  std::string home;

  void SetUp() override {
    start_bus();
    // A failed ASSERT in start_bus returns from that function only, so the failure has to be
    // looked for here.
    if (HasFatalFailure()) return;
    // Copied after start_bus, so that the daemon inherits the private bus address.
    // g_environ_setenv may move the array, hence the reassignment at each step.
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_RUNTIME_DIR", home.c_str(), TRUE);
    // In the foreground the spawned process stays the daemon itself, so keyring_pid is the one to
    // stop and to end later.
    const char* keyring_argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
    gint keyring_in = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(keyring_argv), env, G_SPAWN_SEARCH_PATH, nullptr,
                                         nullptr, &keyring_pid, &keyring_in, nullptr, nullptr, &error))
        << (error ? error->message : "");
    g_strfreev(env);
    ASSERT_EQ(write(keyring_in, "test-password", 13), 13);
    // Closing the pipe marks the end of the password, which is read from standard input.
    close(keyring_in);
    ASSERT_TRUE(wait_for_name("org.freedesktop.secrets")) << "the keyring never came up on the private bus";
  }

  void start_bus() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/mivo-keyring-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    // Without a fork bus_pid stays valid, and the address is printed on standard output, which the
    // pipe below catches.
    const char* bus_argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    gint bus_out = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(bus_argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                         nullptr, &bus_pid, nullptr, &bus_out, nullptr, &error))
        << (error ? error->message : "");
    // Reading blocks until the daemon has printed its address line. If it dies first, the read
    // ends with an empty address and the check below fails.
    std::string address;
    char c;
    while (read(bus_out, &c, 1) == 1 && c != '\n') address += c;
    close(bus_out);
    ASSERT_FALSE(address.empty());
    // Has to precede the first use of the session bus in this process, since GIO shares one
    // connection to it.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  }

  void TearDown() override {
    // The hang test leaves the daemon stopped, and a stopped process does not act on SIGTERM until
    // it is continued.
    if (keyring_pid) kill(keyring_pid, SIGCONT), kill(keyring_pid, SIGTERM);
    if (bus_pid) kill(bus_pid, SIGTERM);
    g_autofree gchar* cmd = g_strdup_printf("rm -rf '%s'", home.c_str());
    (void)!system(cmd);
  }

  static bool wait_for_name(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    bool owned = false;
    // Up to 200 tries with 50 ms between them, so about ten seconds when the bus answers quickly.
    // A failed call counts as not owned yet.
    for (int i = 0; i < 200 && !owned; ++i) {
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (r) {
        gboolean has = FALSE;
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
        owned = has;
      }
      if (!owned) g_usleep(50'000);
    }
    g_object_unref(bus);
    return owned;
  }

  // Runs the main loop until `done` or the deadline; counts the loop's own ticks meanwhile.
  template <class Pred>
  static int spin_until(Pred done, int64_t deadline_us, int* ticks) {
    // The timer also wakes the blocking iteration below about every 20 ms, so the deadline is
    // noticed even when nothing else happens.
    guint tick = g_timeout_add(20, [](gpointer p) -> gboolean { return ++*static_cast<int*>(p), G_SOURCE_CONTINUE; }, ticks);
    while (!done() && g_get_monotonic_time() < deadline_us) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done() ? 1 : 0;
  }
};

TEST_F(Keyring, StoresLooksUpAndClearsThroughTheSecretService) {
  auto store = libsecret_backend();
  int ticks = 0;
  // Unset means no answer yet, while an empty string means success.
  std::optional<std::string> error;
  store->store("mivo_token", "header.payload.sig", [&](std::string e) { error = e; });
  spin_until([&] { return error.has_value(); }, g_get_monotonic_time() + 15'000'000, &ticks);
  ASSERT_TRUE(error.has_value());
  ASSERT_EQ(*error, "");

  bool looked = false;
  std::optional<std::string> value;
  store->lookup("mivo_token", [&](std::optional<std::string> v, std::string e) {
    EXPECT_EQ(e, "");
    value = v;
    looked = true;
  });
  spin_until([&] { return looked; }, g_get_monotonic_time() + 15'000'000, &ticks);
  ASSERT_TRUE(looked);
  EXPECT_EQ(value, std::optional<std::string>("header.payload.sig"));

  // Cleared, or the next wait would end at once on the earlier answer.
  error.reset();
  store->clear("mivo_token", [&](std::string e) { error = e; });
  spin_until([&] { return error.has_value(); }, g_get_monotonic_time() + 15'000'000, &ticks);
  ASSERT_EQ(error.value_or("?"), "");

  looked = false;
  store->lookup("mivo_token", [&](std::optional<std::string> v, std::string) {
    value = v;
    looked = true;
  });
  spin_until([&] { return looked; }, g_get_monotonic_time() + 15'000'000, &ticks);
  // The value still holds the stored token until the callback replaces it, so a lookup that never
  // answers fails here too.
  EXPECT_FALSE(value.has_value());
}

TEST_F(Keyring, AHungKeyringTimesOutWhileTheMainLoopKeepsRunning) {
  auto store = libsecret_backend(800);
  // Warm up the connection so the hang below is the service's, not the bus's.
  bool warmed = false;
  int ticks = 0;
  store->lookup("mivo_refresh", [&](std::optional<std::string>, std::string) { warmed = true; });
  spin_until([&] { return warmed; }, g_get_monotonic_time() + 15'000'000, &ticks);
  ASSERT_TRUE(warmed);

  // A stopped process keeps its bus name and connection but answers nothing. Killing it would give
  // up the name and test a different failure.
  ASSERT_EQ(kill(keyring_pid, SIGSTOP), 0);
  bool answered = false;
  std::string why;
  store->lookup("mivo_token", [&](std::optional<std::string>, std::string e) {
    why = e;
    answered = true;
  });
  // The warm-up ticked as well, and only the loop's progress during the hang counts.
  ticks = 0;
  spin_until([&] { return answered; }, g_get_monotonic_time() + 20'000'000, &ticks);
  ASSERT_TRUE(answered);
  EXPECT_EQ(why, "系统钥匙串没有回应");
  // More than five ticks of 20 ms need over 100 ms of a turning loop, which a blocking wait inside
  // the backend would not give.
  EXPECT_GT(ticks, 5) << "the main loop stood still while the keyring hung";
}

// A keyring whose collection is locked: the lookup waits on the unlock prompt, which the user answers
// long after the time allowed for reaching the keyring.
class LockedKeyring : public Keyring {
 protected:
  // Replaces the base setup without calling it, because gnome-keyring would claim the same bus
  // name. The inherited TearDown ends both processes.
  void SetUp() override {
    start_bus();
    if (HasFatalFailure()) return;
    const std::string script = std::string(MIVO_TEST_FIXTURES) + "/locked_keyring.py";
    // The system Python: it has the GObject bindings.
    const char* argv[] = {"/usr/bin/python3", script.c_str(), "1500", nullptr};
    GError* error = nullptr;
    // The null environment passes on this process's own, including the bus address that start_bus
    // has set.
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &keyring_pid, &error))
        << (error ? error->message : "");
    ASSERT_TRUE(wait_for_name("org.freedesktop.secrets")) << "the stand-in keyring never came up";
  }
};

TEST_F(LockedKeyring, TheUnlockPromptIsWaitedForBeyondTheTimeLimit) {
  // With a limit this short, a lookup that charged the prompt against it would end in an error
  // instead of the value.
  auto store = libsecret_backend(300);
  bool answered = false;
  std::optional<std::string> value;
  std::string why;
  store->lookup("mivo_token", [&](std::optional<std::string> v, std::string e) {
    value = v;
    why = e;
    answered = true;
  });
  int ticks = 0;
  spin_until([&] { return answered; }, g_get_monotonic_time() + 20'000'000, &ticks);
  ASSERT_TRUE(answered);
  EXPECT_EQ(why, "");
  EXPECT_EQ(value, std::optional<std::string>("locked-secret"));
}

}  // namespace
}  // namespace mivo::shell
