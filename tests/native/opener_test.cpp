/*
 * Checks which addresses the opener passes to the system and which it refuses, with a launcher
 * callback that records instead of opening anything. Requests go through call() and OpenerService,
 * while the last test calls open_externally() directly with the same kind of callback. A refusal
 * must both carry its message and leave the launcher uncalled.
 */
#include "shell/services/opener.h"

#include <gtest/gtest.h>

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

struct Opened {
  std::vector<std::string> uris;
  // What the launcher returns: nullopt for success, otherwise the error text.
  std::optional<std::string> fail;
};

// The answer is read as soon as handle() returns, and it must have come exactly once.
Answer call(OpenerService& s, const std::string& command, Json body) {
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
  EXPECT_EQ(count, 1);
  return out;
}

TEST(Opener, AllowedAddressesReachTheLauncher) {
  Opened opened;
  OpenerService s([&](const std::string& uri) {
    opened.uris.push_back(uri);
    return opened.fail;
  });
  // Schemes match in either case, and the address reaches the launcher as written: the upper-case
  // one is not lowered.
  const char* ok[] = {"https://example.com/a?b=c#d", "http://127.0.0.1:8080/", "mailto:someone@example.com",
                      "tel:+86-10-1234", "HTTPS://EXAMPLE.COM"};
  for (const char* url : ok) {
    const Answer a = call(s, "open_url", {{"url", url}});
    EXPECT_EQ(a.status, 200) << url;
    EXPECT_EQ(a.body, "null");
  }
  EXPECT_EQ(opened.uris, std::vector<std::string>(std::begin(ok), std::end(ok)));

  opened.fail = "没有默认浏览器";
  const Answer a = call(s, "open_url", {{"url", "https://example.com"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Json::parse(a.body), "打开地址失败: 没有默认浏览器");
}

TEST(Opener, RefusedAndNothingLaunched) {
  int launched = 0;
  OpenerService s([&](const std::string&) -> std::optional<std::string> {
    ++launched;
    return std::nullopt;
  });
  struct Case {
    const char* command;
    Json body;
    const char* text;
  };
  // "http:foo" has an accepted scheme but lacks the "//". A space or line break is refused
  // anywhere in the address, and naming a program with "with" is refused even when the address
  // itself would pass.
  const Case cases[] = {
      {"open_url", {{"url", "file:///etc/passwd"}}, kOpenerRefused},
      {"open_url", {{"url", "javascript:alert(1)"}}, kOpenerRefused},
      {"open_url", {{"url", "app://localhost/index.html"}}, kOpenerRefused},
      {"open_url", {{"url", "smb://server/share"}}, kOpenerRefused},
      {"open_url", {{"url", "/usr/bin/xterm"}}, kOpenerRefused},
      {"open_url", {{"url", "http:foo"}}, kOpenerRefused},
      {"open_url", {{"url", "https://example.com/a b"}}, kOpenerRefused},
      {"open_url", {{"url", "https://example.com/\n--new-window"}}, kOpenerRefused},
      {"open_url", {{"url", ""}}, kOpenerRefused},
      {"open_url", {{"url", 5}}, "打开地址失败: 缺少地址 url"},
      {"open_url", Json::object(), "打开地址失败: 缺少地址 url"},
      {"open_url", {{"url", "https://example.com"}, {"with", "/bin/sh"}}, "打开地址失败: 不能指定打开它的程序"},
      {"reveal_item_in_dir", {{"path", "/home"}}, kOpenerNoPaths},
      {"open_path", {{"path", "/etc/passwd"}}, kOpenerNoPaths},
      {"launch", Json::object(), "plugin:opener|launch 在这个版本里还不可用"},
  };
  for (const auto& c : cases) {
    const Answer a = call(s, c.command, c.body);
    EXPECT_EQ(a.status, 400) << c.body.dump();
    EXPECT_EQ(Json::parse(a.body), c.text) << c.body.dump();
  }
  EXPECT_EQ(launched, 0);
}

TEST(Opener, LinksAndOpenUrlShareOneCheck) {
  // What a clicked link hands to the system goes through the same gate as the pages' open_url.
  std::vector<std::string> launched;
  auto launch = [&](const std::string& uri) -> std::optional<std::string> {
    launched.push_back(uri);
    return std::nullopt;
  };
  // 20 + 32,768 = 32,788 characters, each acceptable in itself, so the length is what gets it
  // refused.
  const std::string too_long = "https://example.com/" + std::string(32 * 1024, 'x');
  for (const std::string& uri : {std::string("https://example.com/a b"), std::string("https://e.com/\x7f"),
                                 std::string("tel:1\t2"), too_long, std::string("file:///etc/passwd")}) {
    EXPECT_EQ(open_externally(uri, launch), std::optional<std::string>(kOpenerRefused)) << uri.substr(0, 40);
  }
  EXPECT_TRUE(launched.empty());
  // The escaped space passes where the raw one above did not, and it is handed on without being
  // decoded.
  EXPECT_EQ(open_externally("https://example.com/%20ok", launch), std::nullopt);
  EXPECT_EQ(launched, std::vector<std::string>{"https://example.com/%20ok"});
}

}  // namespace
}  // namespace mivo::shell
