#pragma once
// A private session bus for the tests that talk D-Bus (started once per test process, gone with it),
// a second connection to it that plays the desktop's side, and calls on it that keep the main loop
// turning so the code under test can answer.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace mivo::testing {

/** Starts the bus on first use and points the session bus of this process at it. */
inline const char* private_session_bus() {
  static GTestDBus* bus = [] {
    GTestDBus* b = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(b);
    return b;
  }();
  return g_test_dbus_get_bus_address(bus);
}

/** Another peer on the private bus: the status-notifier host, the notification server. */
inline GDBusConnection* desktop_peer() {
  GError* e = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      private_session_bus(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  EXPECT_NE(c, nullptr) << (e ? e->message : "");
  g_clear_error(&e);
  return c;
}

/** Turns the main loop until `done` holds; false when it did not within `seconds`. */
inline bool spin_until(const std::function<bool()>& done, int seconds = 20) {
  const gint64 give_up = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > give_up) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

/** A method call from `peer`, answered while the main loop turns; nullptr with `error` on failure. */
inline GVariant* call_on(GDBusConnection* peer, const std::string& dest, const char* path, const char* iface,
                         const char* method, GVariant* params, std::string* error = nullptr) {
  struct Out {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } out;
  g_dbus_connection_call(
      peer, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Out*>(data);
        GError* e = nullptr;
        o->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
        if (e) o->error = e->message;
        g_clear_error(&e);
        o->done = true;
      },
      &out);
  EXPECT_TRUE(spin_until([&] { return out.done; })) << method;
  if (error) *error = out.error;
  return out.reply;
}

}  // namespace mivo::testing
