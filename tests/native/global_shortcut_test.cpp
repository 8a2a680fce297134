/*
 * Drives the global shortcut service with JSON requests and checks both its answers and what
 * reaches the key grabber. A shortcut is first brought to one normal spelling, then offered to the
 * grabber, and counts as registered only if the grab succeeded. FakeGrabber records the traffic,
 * so the tests can compare the registry's answers with the grabs and releases behind them.
 */
#include "shell/services/global_shortcut.h"

#include <gtest/gtest.h>

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

class FakeGrabber final : public HotkeyGrabber {
 public:
  // Records the attempt before deciding, so a refused shortcut shows up in grabs too. The returned
  // text is the reason, which the service puts after its own prefix; nullopt means the grab
  // succeeded.
  std::optional<std::string> grab(const std::string& s) override {
    grabs.push_back(s);
    if (taken.contains(s)) return s + " 已被别的程序占用";
    return std::nullopt;
  }
  void release(const std::string& s) override { releases.push_back(s); }
  std::set<std::string> taken;
  std::vector<std::string> grabs, releases;
};

struct Outcome {
  int count = 0;
  Answer answer;
  Json value() const { return Json::parse(answer.body); }
};

// Sends one command and returns its answer. The responder writes into the local o by reference, so
// handle must answer before it returns; count then proves there was exactly one answer.
Outcome call(GlobalShortcuts& g, const std::string& command, Json body = Json::object()) {
  Outcome o;
  {
    auto r = std::make_shared<Responder>([&o](Answer a) {
      ++o.count;
      o.answer = std::move(a);
    });
    Request req;
    req.json = std::move(body);
    g.handle(command, req, r);
  }
  EXPECT_EQ(o.count, 1) << command;
  return o;
}

TEST(GlobalShortcut, Normalising) {
  // A null second entry means the input must be refused: super and win are one modifier, so
  // super+win+x repeats it. Modifiers come out in a fixed order, so "alt + ctrl + K" becomes
  // ctrl+alt+k.
  const std::pair<const char*, const char*> ok[] = {
      {"alt+space", "alt+space"},        {"Ctrl+Alt+Space", "ctrl+alt+space"}, {"alt + ctrl + K", "ctrl+alt+k"},
      {"Control+Shift+F12", "ctrl+shift+f12"}, {"super+win+x", nullptr},      {"CommandOrControl+Q", "ctrl+q"},
      {"Ctrl+Super+K", "ctrl+super+k"},  {"shift+.", "shift+."},             {"f5", "f5"},
  };
  for (const auto& [in, out] : ok) {
    if (out) {
      EXPECT_EQ(normalise_shortcut(in), std::optional<std::string>(out)) << in;
    } else {
      EXPECT_FALSE(normalise_shortcut(in)) << in;
    }
  }
  // Refused here: no key, two keys, an unknown or repeated modifier, an unknown key name.
  for (const char* bad : {"", "+", "ctrl+", "+k", "ctrl+alt", "ctrl++", "hyper+k", "ctrl+ctrl+k", "ctrl+k+j",
                          "ctrl+spacebarspacebar1"}) {
    EXPECT_FALSE(normalise_shortcut(bad)) << bad;
  }
}

TEST(GlobalShortcut, WithoutAGrabberRegisteringIsRefused) {
  GlobalShortcuts g;
  const Outcome o = call(g, "register", {{"shortcut", "alt+space"}});
  EXPECT_EQ(o.answer.status, 400);
  EXPECT_EQ(o.value(), "注册全局快捷键失败: 这个版本还不能抓取系统热键 (alt+space)");
  EXPECT_EQ(call(g, "is_registered", {{"shortcut", "alt+space"}}).value(), false);
  const Outcome all = call(g, "unregister_all");
  EXPECT_EQ(all.answer.status, 200);
  EXPECT_TRUE(all.value().is_null());
}

TEST(GlobalShortcut, RegistryFollowsTheGrabs) {
  auto grabber = std::make_shared<FakeGrabber>();
  grabber->taken = {"alt+space"};
  GlobalShortcuts g(grabber);

  EXPECT_EQ(call(g, "register", {{"shortcut", "alt+space"}}).value(), "注册全局快捷键失败: alt+space 已被别的程序占用");
  EXPECT_EQ(call(g, "is_registered", {{"shortcut", "alt+space"}}).value(), false);

  EXPECT_TRUE(call(g, "register", {{"shortcut", "Ctrl+Alt+Space"}}).value().is_null());
  EXPECT_EQ(call(g, "is_registered", {{"shortcut", "ctrl+alt+space"}}).value(), true);
  EXPECT_EQ(call(g, "register", {{"shortcut", "ctrl+alt+space"}}).value(), "注册全局快捷键失败: ctrl+alt+space 已经注册过");
  EXPECT_TRUE(call(g, "register", {{"shortcut", "ctrl+shift+k"}}).value().is_null());
  // The duplicate ctrl+alt+space is missing because the registry refuses it before asking the
  // grabber; alt+space is listed because the grabber itself refused it.
  EXPECT_EQ(grabber->grabs, (std::vector<std::string>{"alt+space", "ctrl+alt+space", "ctrl+shift+k"}));

  EXPECT_TRUE(call(g, "unregister", {{"shortcut", "Ctrl+Shift+K"}}).value().is_null());
  EXPECT_EQ(call(g, "is_registered", {{"shortcut", "ctrl+shift+k"}}).value(), false);
  EXPECT_TRUE(call(g, "unregister", {{"shortcuts", {"ctrl+q"}}}).value().is_null());  // not registered: nothing to release
  EXPECT_EQ(grabber->releases, std::vector<std::string>{"ctrl+shift+k"});

  EXPECT_TRUE(call(g, "unregister_all").value().is_null());
  // Only ctrl+alt+space was still held, so unregister_all adds just that release.
  EXPECT_EQ(grabber->releases, (std::vector<std::string>{"ctrl+shift+k", "ctrl+alt+space"}));
  EXPECT_EQ(call(g, "is_registered", {{"shortcut", "ctrl+alt+space"}}).value(), false);
}

TEST(GlobalShortcut, BadRequests) {
  GlobalShortcuts g(std::make_shared<FakeGrabber>());
  struct Case {
    const char* command;
    const char* body;
    const char* text;
  };
  // A body that is no object and a shortcut that is no string both count as a missing shortcut.
  const Case cases[] = {
      {"register", "{}", "缺少快捷键 shortcut"},
      {"register", R"({"shortcut": 5})", "缺少快捷键 shortcut"},
      {"register", R"({"shortcut": "ctrl+"})", "快捷键写法不对: ctrl+"},
      {"is_registered", "[]", "缺少快捷键 shortcut"},
      {"unregister", "{}", "注销全局快捷键失败: 缺少快捷键 shortcut"},
      {"grab", "{}", "plugin:global-shortcut|grab 在这个版本里还不可用"},
  };
  for (const auto& c : cases) {
    const Outcome o = call(g, c.command, Json::parse(c.body));
    EXPECT_EQ(o.answer.status, 400) << c.command << c.body;
    EXPECT_EQ(o.value(), c.text) << c.command << c.body;
  }
}

TEST(GlobalShortcut, OneSharedRegistry) { EXPECT_EQ(shared_global_shortcuts(), shared_global_shortcuts()); }

}  // namespace
}  // namespace mivo::shell
