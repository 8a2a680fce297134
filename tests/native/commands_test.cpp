/*
 * Follows a request to its single answer: matching the command name, reading its arguments, the
 * Responder's promise to answer once, the permission table in route_request and the check on who
 * is calling. The helper call() builds a request, runs invoke_handler and collects all the
 * answers. Several tests change state shared by the whole process, such as tray_port(),
 * mini_center_mode, active_hotkey and the attachment store, so each sets the values it relies on.
 * One test sends seeded random requests through the router.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "app/attachments.h"
#include "app/commands.h"
#include "shell/ipc.h"

using namespace mivo;
using shell::Json;

namespace {

// Finds no window, even for the two labels it lists, and ignores events and exit, so commands run
// here without a desktop.
class FakeApp : public shell::App {
 public:
  const shell::Context& context() const override { return ctx; }
  shell::Window* window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {"main", "mini"}; }
  void emit(const std::string&, const Json&) override {}
  void exit(int) override {}
  shell::Context ctx;
};

// Keeps all the answers instead of the last one, so a test can tell one from two. handled is what
// invoke_handler returned.
struct Call {
  std::vector<shell::Answer> answers;
  bool handled = false;
  bool rejected() const { return answers.size() == 1 && answers[0].status != 200; }
  // The body is parsed and written out again, so a string keeps its quotes: an empty one reads as
  // "\"\"".
  std::string text() const { return answers.empty() ? "" : Json::parse(answers[0].body).dump(); }
  std::string rejection() const { return rejected() ? Json::parse(answers[0].body).get<std::string>() : ""; }
};

Call call(const std::string& name, const Json& body = Json::object(), std::map<std::string, std::string> headers = {},
          std::optional<std::string> raw = std::nullopt) {
  // Shared by all calls and alive until the process ends, so a handler that held on to it would
  // not be left with a dead object.
  static FakeApp app;
  Call c;
  {
    auto r = std::make_shared<shell::Responder>([&c](shell::Answer a) { c.answers.push_back(std::move(a)); });
    shell::Request req;
    req.command = name;
    req.json = body;
    req.headers = std::move(headers);
    if (raw) {
      req.raw = true;
      req.bytes = *raw;
    }
    c.handled = invoke_handler(app, req, r);
    // r is released unanswered on this way out, so for an unknown name only handled is worth
    // testing.
    if (!c.handled) return c;  // the shell answers unknown names itself
  }
  return c;
}

}  // namespace

TEST(Dispatcher, MatchesOnlyExactNames) {
  // Near misses: a space at the end, other letter case, one letter short, one character too many,
  // and a plugin command, which is not an app command.
  for (const char* name : {"set_mini_pos ", "Set_mini_pos", "set_mini_po", "plugin:sql|load", "", "x",
                           "notify_reminder_native_", "SET_TRAY_CARE"}) {
    EXPECT_FALSE(call(name).handled) << '"' << name << '"';
  }
  for (const char* name : {"set_mini_pos", "set_tray_care", "local_ai_stop", "set_tray_today", "local_ai_start",
                           "local_ai_status", "attachment_read", "attachment_list", "attachment_open",
                           "local_ai_install", "attachment_write", "attachment_clear", "get_active_hotkey",
                           "attachment_delete", "process_memory_mb", "cancel_focus_toast", "schedule_focus_toast",
                           "notify_reminder_native"}) {
    // Asks about the name only, so nothing is installed or started.
    EXPECT_TRUE(is_app_command(name)) << name;
  }
}

struct CareCase {
  Json body;
  bool ok;
  // The argument the rejection has to name; used only when ok is false.
  const char* bad_key = "count";
};

// count must be a whole number that fits 32 bits without a sign: 4294967295 passes, and 4294967296
// is refused instead of wrapping round to 0. A missing or null argument is accepted.
TEST(Dispatcher, TrayCareCount) {
  const std::vector<CareCase> cases = {
      {Json::object(), true},
      {{{"count", nullptr}}, true},
      {{{"text", nullptr}, {"count", 0}}, true},
      {{{"text", "喝水"}, {"count", 1}}, true},
      {{{"count", 4294967295u}}, true},
      {{{"count", -1}}, false},
      {{{"count", 1.5}}, false},
      {{{"count", 4294967296ull}}, false},
      {{{"count", "3"}}, false},
      {{{"text", 5}}, false, "text"},
  };
  int calls = 0;
  std::optional<std::string> seen_text;
  uint32_t seen_count = 99;
  // Refers to this test's locals, so it is taken out again before they go out of scope.
  tray_port().set_care = [&](const std::optional<std::string>& t, uint32_t c) {
    ++calls;
    seen_text = t;
    seen_count = c;
  };
  for (const auto& c : cases) {
    const int before = calls;
    const Call r = call("set_tray_care", c.body);
    ASSERT_TRUE(r.handled);
    ASSERT_EQ(r.answers.size(), 1u) << c.body;
    if (c.ok) {
      EXPECT_EQ(r.answers[0].body, "null") << c.body;
      EXPECT_EQ(calls, before + 1) << c.body;
    } else {
      EXPECT_TRUE(r.rejected()) << c.body;
      EXPECT_NE(r.rejection().find(std::string("参数 ") + c.bad_key), std::string::npos) << r.rejection();
      EXPECT_EQ(calls, before) << "a bad argument changes nothing: " << c.body;
    }
  }
  // The last accepted case left 4294967295 behind, so the 0 below can only come from this call's
  // missing count.
  call("set_tray_care", Json::object());
  EXPECT_EQ(seen_text, std::nullopt);
  EXPECT_EQ(seen_count, 0u);
  tray_port().set_care = nullptr;
  // Without a tray the command still answers null.
  EXPECT_EQ(call("set_tray_care", {{"count", 2}}).answers[0].body, "null");
}

TEST(Dispatcher, FocusToastAtMs) {
  struct AtCase {
    Json at;
    bool readable;
  };
  // Times are read as unsigned 64-bit numbers: 18446744073709551615 is the largest, while
  // fractions, negatives, strings and null are refused.
  for (const auto& c : std::vector<AtCase>{{0, true}, {1765800000000ll, true}, {18446744073709551615ull, true},
                                           {1.5, false}, {-1, false}, {"5", false}, {nullptr, false}}) {
    const Call r = call("schedule_focus_toast", {{"atMs", c.at}, {"title", "这一段跑完了"}, {"body", "要不要歇一会儿"}});
    ASSERT_EQ(r.answers.size(), 1u);
    // A readable time may still be rejected for another reason, so the test asks only whether the
    // message blames atMs.
    const bool arg_error = r.rejection().find("atMs") != std::string::npos;
    EXPECT_EQ(arg_error, !c.readable) << c.at << " → " << r.rejection();
  }
  EXPECT_NE(call("schedule_focus_toast", {{"atMs", 0}, {"title", "t"}}).rejection().find("body"), std::string::npos);
}

TEST(Dispatcher, ArgumentsAreReadInOrderAndStopAtTheFirstBadOne) {
  // id and kind both have the wrong type, but only id, which is read first, is reported.
  const Call r = call("notify_reminder_native", {{"id", 1}, {"kind", 2}, {"title", "t"}, {"body", "b"}});
  EXPECT_NE(r.rejection().find("参数 id"), std::string::npos) << r.rejection();
  const Call r2 = call("notify_reminder_native", {{"id", "e1"}, {"kind", "event"}, {"title", "t"}, {"body", "b"}, {"intrusive", "yes"}});
  EXPECT_NE(r2.rejection().find("参数 intrusive"), std::string::npos) << r2.rejection();
  // One item that is not a string refuses the whole list.
  EXPECT_NE(call("set_tray_today", {{"items", {"a", 3}}}).rejection().find("items"), std::string::npos);
  EXPECT_EQ(call("set_tray_today", {{"items", {"09:00 晨会"}}}).answers[0].body, "null");
}

TEST(Dispatcher, AttachmentWriteChecksHeaderThenBody) {
  // The header and the raw body are both missing; the header is the one reported.
  EXPECT_EQ(call("attachment_write", Json::object()).rejection(), "缺少 x-id 请求头");
  EXPECT_EQ(call("attachment_write", Json::object(), {}, "bytes").rejection(), "缺少 x-id 请求头");
  // A control character or non-ASCII text makes the header count as missing, not as a bad id.
  EXPECT_EQ(call("attachment_write", Json::object(), {{"x-id", "a\x01"}}, "bytes").rejection(), "缺少 x-id 请求头");
  EXPECT_EQ(call("attachment_write", Json::object(), {{"x-id", "附件"}}, "bytes").rejection(), "缺少 x-id 请求头");
  EXPECT_EQ(call("attachment_write", {{"data", "x"}}, {{"x-id", "att-1"}}).rejection(), "附件要按原始字节传,不许走 JSON");
  // A tab is accepted in the header's text, so the check moves on and complains about the JSON
  // body.
  EXPECT_EQ(call("attachment_write", {{"data", "x"}}, {{"x-id", "a\tb"}}).rejection(), "附件要按原始字节传,不许走 JSON");
}

TEST(Dispatcher, SimpleAnswers) {
  // Starts from the opposite value, so the true below must come from the command.
  mini_center_mode = false;
  call("set_mini_pos", {{"pos", "center"}});
  EXPECT_TRUE(mini_center_mode);
  // Only the exact word "center" turns the mode on; all these others, "Center" included, turn it
  // off.
  for (const char* other : {"Center", "middle", "top"}) {
    call("set_mini_pos", {{"pos", other}});
    EXPECT_FALSE(mini_center_mode) << other;
  }
  // The number selects the text that is answered: 1 gives the shortcut, 2 gives an empty string.
  active_hotkey = 1;
  EXPECT_EQ(call("get_active_hotkey").text(), "\"Ctrl+Alt+Space\"");
  active_hotkey = 2;
  EXPECT_EQ(call("get_active_hotkey").text(), "\"\"");
  const Call mem = call("process_memory_mb");
  ASSERT_EQ(mem.answers.size(), 1u);
  EXPECT_GT(Json::parse(mem.answers[0].body).get<uint64_t>(), 0u);
}

TEST(Responder, AnswersExactlyOnceAndNeverLeavesARequestHanging) {
  std::vector<shell::Answer> got;
  {
    // The first answer wins; the rejection and the null after it are dropped without an error.
    shell::Responder r([&](shell::Answer a) { got.push_back(a); });
    r.json(1);
    r.reject("late");
    r.null();
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "1");
  got.clear();
  { shell::Responder r([&](shell::Answer a) { got.push_back(a); }); }
  ASSERT_EQ(got.size(), 1u);
  // A responder released without an answer sends an error itself, with a JSON string as its body
  // like any other rejection.
  EXPECT_NE(got[0].status, 200);
  EXPECT_TRUE(Json::parse(got[0].body).is_string());
}

TEST(Router, PluginCommandsNeedThePermissionTable) {
  FakeApp app;
  std::set<std::string> allowed{"plugin:sql|load"};
  int ran = 0;
  // "sql" is the only service, and it counts its runs, so a refused command that still reached it
  // would show in ran.
  std::map<std::string, shell::ServiceHandler> services{
      {"sql", [&](shell::App&, const std::string&, shell::Request&, const shell::ResponderPtr& r) {
         ++ran;
         r->null();
       }}};
  auto route = [&](const std::string& name) {
    std::vector<shell::Answer> got;
    {
      auto r = std::make_shared<shell::Responder>([&](shell::Answer a) { got.push_back(a); });
      shell::Request req;
      req.command = name;
      // The request is answered, at the latest, when r is released at the end of this block, so
      // got is complete on return.
      shell::route_request(app, allowed, services, invoke_handler, req, r);
    }
    return got;
  };
  EXPECT_EQ(route("plugin:sql|load")[0].status, 200);
  EXPECT_EQ(ran, 1);
  // "plugin:sql|execute" has a service behind it and is refused purely because the table does not
  // list it.
  for (const char* refused : {"plugin:sql|execute", "plugin:process|exit", "plugin:mivo-notify|sync_reminders"}) {
    const auto got = route(refused);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].status, 200) << refused;
  }
  EXPECT_EQ(ran, 1) << "refused before any side effect";
  // A name without the plugin prefix is not looked up in the table; invoke_handler does not know
  // it, and the router answers in its place.
  const auto unknown = route("no_such_command");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(Json::parse(unknown[0].body).get<std::string>(), "没有这个命令: no_such_command");
}

TEST(DispatcherFuzz, RandomNamesAndBodiesAreEachAnsweredOnce) {
  FakeApp app;
  // Random writes land in a folder of this test, never in the user's data folder.
  const auto dir = std::filesystem::temp_directory_path() / ("mivo-fuzz-" + std::to_string(::getpid()));
  AttachmentPlaces places;
  places.data_dir = [dir](std::string*) -> std::optional<std::filesystem::path> { return dir / "data"; };
  places.cache_dir = [dir](std::string*) -> std::optional<std::filesystem::path> { return dir / "cache"; };
  // Reports an error instead of starting a program for a randomly opened attachment.
  places.open = [](const std::filesystem::path&) -> std::optional<std::string> { return "不在测试里打开"; };
  set_attachment_files(std::make_unique<AttachmentFiles>(places));
  // A fixed seed repeats the same requests on each run, so the number in a failure message leads
  // back to the same request.
  std::mt19937 rng(20261215);
  const std::vector<std::string> names = {"set_mini_pos", "set_tray_care", "set_tray_today", "get_active_hotkey",
                                          "process_memory_mb", "notify_reminder_native", "schedule_focus_toast",
                                          "cancel_focus_toast", "local_ai_status", "local_ai_start",
                                          "attachment_write", "attachment_read", "attachment_open", "attachment_list",
                                          "plugin:sql|load", "plugin:process|exit"};
  const std::vector<Json> values = {nullptr, true, 0, -1, 1.5, 4294967296ull, "", "center", Json::array(),
                                    Json::array({"a", 1}), Json::object(), "x\x7f"};
  const std::vector<std::string> keys = {"pos", "text", "count", "items", "id", "kind", "title", "body",
                                         "intrusive", "atMs", "name", "zz"};
  constexpr int kRuns = 10000;
  int answered = 0;
  for (int i = 0; i < kRuns; ++i) {
    shell::Request req;
    std::string name = names[rng() % names.size()];
    // About one name in five gets a random ASCII character somewhere; the + 1 lets it also go at
    // the very end.
    if (rng() % 5 == 0) name.insert(name.begin() + rng() % (name.size() + 1), static_cast<char>(rng() % 128));
    req.command = name;
    // A quarter of the requests are raw bytes, a quarter a bare JSON value that may not be an
    // object, and half are objects.
    const int kind = rng() % 4;
    if (kind == 0) {
      req.raw = true;
      req.bytes = std::string(rng() % 16, static_cast<char>(rng()));
    } else if (kind == 1) {
      req.json = values[rng() % values.size()];
    } else {
      req.json = Json::object();
      const int n = rng() % 6;
      // A key drawn twice overwrites its earlier value, so the object can end up with fewer than n
      // entries.
      for (int k = 0; k < n; ++k) req.json[keys[rng() % keys.size()]] = values[rng() % values.size()];
    }
    // Half the requests carry the header: one random byte repeated 1 to 4 times, so both valid ids
    // and unusable ones occur.
    if (rng() % 2) req.headers["x-id"] = std::string(1 + rng() % 4, static_cast<char>(rng() % 256));
    int count = 0;
    {
      auto r = std::make_shared<shell::Responder>([&](shell::Answer) { ++count; });
      // "plugin:sql|load" is permitted but has no service here, so the router has to answer that
      // case as well.
      shell::route_request(app, {"plugin:sql|load"}, {}, invoke_handler, req, r);
    }
    ASSERT_EQ(count, 1) << "request " << i << " (" << name << ") answered " << count << " times";
    ++answered;
  }
  std::printf("[fuzz] %d random requests, each answered exactly once\n", answered);
  // The store is dropped before its folder is deleted.
  set_attachment_files(nullptr);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(answered, kRuns);
}

TEST(Router, OnlyOurOwnPagesMayCall) {
  struct Case {
    bool ours;
    const char* page;
    const char* origin;
    bool accepted;
  };
  for (const auto& c : std::vector<Case>{
           {true, "app://localhost/index.html", "app://localhost", true},
           {true, "app://localhost/#/mini", "app://localhost", true},
           {false, "app://localhost/index.html", "app://localhost", false},  // a view that is not ours
           {true, "http://127.0.0.1:8080/", "app://localhost", false},      // our view, navigated away
           {true, "app://localhost/index.html", "http://127.0.0.1:8080", false},
           {true, "app://localhost/index.html", "null", false},             // a sandboxed frame
           {true, "app://localhost/index.html", nullptr, false},
           {true, nullptr, "app://localhost", false},
           {true, "app://localhost.evil/", "app://localhost", false},
           {true, "app://localhost/index.html", "app://localhost.evil", false},
       }) {
    EXPECT_EQ(shell::accept_ipc_caller(c.ours, c.page, c.origin), c.accepted)
        << c.ours << " " << (c.page ? c.page : "(none)") << " " << (c.origin ? c.origin : "(none)");
  }
}
