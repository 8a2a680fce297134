/*
 * Drives NotificationService through its request entry point with a backend under the test's
 * control, and checks the permission answers, the text that reaches the backend and the wording of
 * refusals. Requests go through call(), which hands the service a Responder and returns the Answer
 * it was given; between requests a test changes the backend's fields to play a different server.
 * The last test has a backend that blocks and runs the work on a worker thread, so its answers are
 * collected through a condition variable instead.
 */
#include "shell/services/notification.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

// caps set to nullopt plays a missing notification service, while an empty list is a server that
// is there but names no capability. show() records its arguments before it returns fail, so shown
// also holds attempts that ended in an error.
class FakeServer final : public NotificationBackend {
 public:
  std::optional<std::vector<std::string>> server_capabilities() override {
    ++queries;
    return caps;
  }
  std::optional<std::string> show(const Identity& who, const std::string& title, const std::string& body) override {
    shown.push_back({who.product_name, who.identifier, title, body});
    return fail;
  }
  struct Shown {
    std::string app_name, desktop_entry, title, body;
  };
  std::optional<std::vector<std::string>> caps = std::vector<std::string>{"body", "body-markup", "actions"};
  std::optional<std::string> fail;
  std::vector<Shown> shown;
  int queries = 0;
};

const Identity kWho{"Mivo", "0.2.0", "app.mivo.desktop"};

// The responder writes into locals by reference, so it must have answered by the time this
// returns. The inner scope drops the request and this function's hold on the responder before the
// count is checked: a missing answer and a second one both fail.
Answer call(NotificationService& s, const std::string& command, Json body = Json::object()) {
  Answer out;
  int count = 0;
  {
    auto r = std::make_shared<Responder>([&](Answer a) {
      ++count;
      out = std::move(a);
    });
    Request req;
    req.json = std::move(body);
    s.handle(command, req, r);
  }
  EXPECT_EQ(count, 1) << command;
  return out;
}

TEST(Notification, PermissionFollowsTheServer) {
  auto server = std::make_shared<FakeServer>();
  NotificationService s(kWho, server);
  EXPECT_EQ(call(s, "is_permission_granted").body, "true");
  EXPECT_EQ(call(s, "request_permission").body, "\"granted\"");
  // The service object stays the same, so this holds only if the server is asked again instead of
  // an earlier reply being kept.
  server->caps.reset();
  EXPECT_EQ(call(s, "is_permission_granted").body, "false");
  EXPECT_EQ(call(s, "request_permission").body, "\"denied\"");
}

TEST(Notification, NotifyShowsUnderTheProductNameWithTheBodyEscapedForMarkupServers) {
  auto server = std::make_shared<FakeServer>();
  NotificationService s(kWho, server);
  const Answer a = call(s, "notify", {{"title", "提醒 <b>&"}, {"body", "<i>喝水</i> & 休息"}, {"extra", {{"id", "i1"}}}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "null");
  ASSERT_EQ(server->shown.size(), 1u);
  EXPECT_EQ(server->shown[0].app_name, "Mivo");
  EXPECT_EQ(server->shown[0].desktop_entry, "app.mivo.desktop");
  EXPECT_EQ(server->shown[0].title, "提醒 <b>&");  // summaries are plain text for every server
  EXPECT_EQ(server->shown[0].body, "&lt;i&gt;喝水&lt;/i&gt; &amp; 休息");

  server->caps = std::vector<std::string>{"body"};  // a server that shows bodies as they are
  call(s, "notify", {{"title", "t"}, {"body", "a & <b>"}});
  EXPECT_EQ(server->shown.back().body, "a & <b>");

  call(s, "notify", {{"title", "only a title"}});
  EXPECT_EQ(server->shown.back().body, "");
  // The byte 0xff occurs in no valid UTF-8, and D-Bus strings have to be valid UTF-8.
  call(s, "notify", {{"title", std::string("bad \xff utf8")}, {"body", nullptr}});
  EXPECT_TRUE(g_utf8_validate(server->shown.back().title.c_str(), -1, nullptr));
}

TEST(Notification, RefusalsShowNothing) {
  auto server = std::make_shared<FakeServer>();
  NotificationService s(kWho, server);
  struct Case {
    const char* command;
    Json body;
    const char* text;
  };
  const Case cases[] = {
      {"notify", Json::object(), "显示通知失败: 缺少标题 title"},
      {"notify", {{"title", ""}}, "显示通知失败: 缺少标题 title"},
      {"notify", {{"title", 3}}, "显示通知失败: 缺少标题 title"},
      {"notify", {{"title", "t"}, {"body", {1, 2}}}, "显示通知失败: 正文 body 要是文本"},
      {"show", {{"title", "t"}}, "plugin:notification|show 在这个版本里还不可用"},
  };
  for (const auto& c : cases) {
    const Answer a = call(s, c.command, c.body);
    EXPECT_EQ(a.status, 400) << c.body.dump();
    // The body is a JSON string, quotes and escapes included; parsing it leaves the plain text to
    // compare.
    EXPECT_EQ(Json::parse(a.body), c.text) << c.body.dump();
  }
  EXPECT_TRUE(server->shown.empty());

  server->caps.reset();
  EXPECT_EQ(Json::parse(call(s, "notify", {{"title", "t"}}).body), "显示通知失败: 没有可用的通知服务");
  EXPECT_TRUE(server->shown.empty());

  // An empty list still counts as a server, so the request gets as far as show(), whose error text
  // then follows the usual prefix.
  server->caps = std::vector<std::string>{};
  server->fail = "org.freedesktop.Notifications 出错";
  EXPECT_EQ(Json::parse(call(s, "notify", {{"title", "t"}}).body), "显示通知失败: org.freedesktop.Notifications 出错");
}

TEST(Notification, BodyEscaping) {
  const std::vector<std::string> markup{"body-markup"};
  // The ampersand must not be escaped after the others, or "<" would end as "&amp;lt;" instead of
  // "&lt;".
  EXPECT_EQ(notification_body("a<b>&'\"", markup), "a&lt;b&gt;&amp;&apos;&quot;");
  EXPECT_EQ(notification_body("a<b>&", {}), "a<b>&");
  EXPECT_EQ(notification_body("纯文本", markup), "纯文本");
}

TEST(Notification, ASlowServerIsAskedOffTheCallingThread) {
  // A server that takes its time: the request must return at once and be answered from the worker.
  class SlowServer final : public NotificationBackend {
   public:
    std::optional<std::vector<std::string>> server_capabilities() override {
      std::unique_lock lock(mutex);
      // The predicate covers a wake without cause, and also a worker that arrives after go was set
      // and would otherwise wait for a notification already sent.
      released.wait(lock, [&] { return go; });
      return std::vector<std::string>{"body"};
    }
    std::optional<std::string> show(const Identity&, const std::string&, const std::string&) override {
      return std::nullopt;
    }
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
  };
  auto server = std::make_shared<SlowServer>();
  NotificationService s(kWho, server, run_on_worker);
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<Answer> answers;
  // This thread sets go further down, so a handle() that waited for the server here would never
  // return.
  for (const char* command : {"notify", "is_permission_granted"}) {
    auto r = std::make_shared<Responder>([&](Answer a) {
      std::lock_guard lock(mutex);
      answers.push_back(std::move(a));
      answered.notify_all();
    });
    Request req;
    req.json = {{"title", "喝水"}};
    s.handle(command, req, r);
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(answers.empty()) << "answered before the server did";
  }
  {
    // Setting go under the server's mutex keeps the change from falling between a worker's check
    // of it and its going to sleep.
    std::lock_guard lock(server->mutex);
    server->go = true;
  }
  server->released.notify_all();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 2; }));
  std::vector<std::string> bodies{answers[0].body, answers[1].body};
  // The two requests may finish in either order; sorting puts notify's "null" before the
  // permission's "true".
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"null", "true"}));
}

}  // namespace
}  // namespace mivo::shell
