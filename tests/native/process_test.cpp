/*
 * Checks the restart command and the re-execution behind it. ProcessService gets the arranging
 * step as a callback, so the first tests record what would be re-executed and let FakeApp record
 * the exit code, with no process ended. The death test runs the real reexec_at_exit in a child
 * process, and the last test asks for the running program's own path and arguments.
 */
#include "shell/services/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

class FakeApp final : public App {
 public:
  const Context& context() const override { return context_; }
  Window* window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  void emit(const std::string&, const Json&) override {}
  void exit(int code) override { exits.push_back(code); }
  std::vector<int> exits;

 private:
  Context context_;
};

struct Captured {
  int count = 0;
  Answer answer;
};

// The responder writes into c by reference, so c must outlive it. The count lets a test tell one
// answer from none or two.
ResponderPtr capture(Captured& c) {
  return std::make_shared<Responder>([&c](Answer a) {
    ++c.count;
    c.answer = std::move(a);
  });
}

TEST(Process, RestartArrangesTheReexecThenEndsTheLoop) {
  FakeApp app;
  std::vector<std::pair<std::string, std::vector<std::string>>> arranged;
  // Runs inside handle, where an empty exits list proves that the loop has not yet been told to
  // end.
  ProcessService s("/opt/mivo/mivo", {"mivo", "--automation"}, [&](const std::string& exe, const std::vector<std::string>& argv) {
    EXPECT_TRUE(app.exits.empty()) << "the re-exec must be arranged before the loop is told to end";
    arranged.emplace_back(exe, argv);
  });
  Captured c;
  Request req;
  s.handle(app, "restart", req, capture(c));
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.answer.status, 200);
  EXPECT_EQ(c.answer.body, "null");
  EXPECT_EQ(app.exits, std::vector<int>{0});
  ASSERT_EQ(arranged.size(), 1u);
  EXPECT_EQ(arranged[0].first, "/opt/mivo/mivo");
  EXPECT_EQ(arranged[0].second, (std::vector<std::string>{"mivo", "--automation"}));
}

TEST(Process, OtherCommandsAndAMissingExecutableAreRefused) {
  FakeApp app;
  int arranged = 0;
  auto arrange = [&](const std::string&, const std::vector<std::string>&) { ++arranged; };
  struct Case {
    const char* executable;
    const char* command;
    const char* text;
  };
  // Command names match by case, so Restart is refused like any unknown command. The last row has
  // the right command but an empty path, which leaves nothing to re-execute.
  const Case cases[] = {
      {"/opt/mivo/mivo", "exit", "plugin:process|exit 不允许"},
      {"/opt/mivo/mivo", "Restart", "plugin:process|Restart 不允许"},
      {"", "restart", "重启失败: 找不到正在运行的程序文件"},
  };
  for (const auto& k : cases) {
    ProcessService s(k.executable, {"mivo"}, arrange);
    Captured c;
    Request req;
    s.handle(app, k.command, req, capture(c));
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.answer.status, 400);
    EXPECT_EQ(Json::parse(c.answer.body), k.text) << k.command;
  }
  EXPECT_EQ(arranged, 0);
  EXPECT_TRUE(app.exits.empty());
}

// An exec keeps the process id, so the waiting parent sees the shell's 42 in place of the 0 given
// to std::exit.
TEST(ProcessDeathTest, ReexecHappensWhenTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process that exits with 0 must come back as the program it re-executes, which exits with 42.
  EXPECT_EXIT(
      {
        reexec_at_exit("/bin/sh", {"sh", "-c", "exit 42"});
        std::exit(0);
      },
      ::testing::ExitedWithCode(42), "");
  // Without an arranged re-exec, exiting is just exiting.
  EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "");
}

TEST(Process, OwnFileAndArguments) {
  const std::string exe = running_executable();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(access(exe.c_str(), X_OK), 0);
  // Linux appends this suffix to the /proc/self/exe target once the file is unlinked, and no file
  // of that name could be executed.
  EXPECT_EQ(exe.find(" (deleted)"), std::string::npos);
  const auto args = own_arguments();
  ASSERT_FALSE(args.empty());
  // Ties the test to the name of the test binary.
  EXPECT_NE(args[0].find("mivo_tests"), std::string::npos);
}

}  // namespace
}  // namespace mivo::shell
