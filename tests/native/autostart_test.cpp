/*
 * Drives AutostartService by command name against an autostart folder in a temporary directory,
 * and tests the quoting of the Exec value separately. SetUp only names the autostart folder; the
 * enable command or the test itself creates it. The quoting is checked in both directions: against
 * fixed texts, and by letting GLib's key file and shell parsers read the value back.
 */
#include "shell/services/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

namespace fs = std::filesystem;

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib fills in the X's with a unique name, creates the folder and hands over a string to be
    // freed, which is why it is copied into root_ first.
    gchar* d = g_dir_make_tmp("mivo-autostart-XXXXXX", nullptr);
    root_ = d;
    g_free(d);
    dir_ = root_ / "config" / "autostart";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Releasing r inside the block means an answer sent on release is counted before the check for
  // exactly one.
  Answer call(AutostartService& s, const std::string& command) {
    Answer out;
    int count = 0;
    {
      auto r = std::make_shared<Responder>([&](Answer a) {
        ++count;
        out = std::move(a);
      });
      Request req;
      s.handle(command, req, r);
    }
    EXPECT_EQ(count, 1) << command;
    return out;
  }
  std::string contents(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path root_, dir_;
};

TEST_F(Autostart, EnableWritesTheEntryDisableRemovesIt) {
  AutostartService s(dir_.string(), "app.mivo.desktop", "Mivo", "/opt/mivo/mivo");
  // The suffix is added even though the identifier already ends in ".desktop", hence the doubled
  // ending.
  EXPECT_EQ(s.entry_path(), (dir_ / "app.mivo.desktop.desktop").string());
  EXPECT_EQ(call(s, "is_enabled").body, "false");

  // An entry an older version wrote, without the argument that says the session started the program.
  fs::create_directories(dir_);
  std::ofstream(s.entry_path()) << "[Desktop Entry]\nType=Application\nName=Mivo\nExec=\"/opt/mivo/mivo\"\n";
  EXPECT_EQ(call(s, "enable").body, "null");
  // The whole text is compared, so a new key or another key order has to be changed here too.
  EXPECT_EQ(contents(s.entry_path()),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Mivo\nExec=\"/opt/mivo/mivo\" --autostart\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(call(s, "is_enabled").body, "true");
  // Enabling twice leaves one entry and no temporary files beside it.
  EXPECT_EQ(call(s, "enable").body, "null");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  EXPECT_EQ(call(s, "disable").body, "null");
  EXPECT_FALSE(fs::exists(s.entry_path()));
  EXPECT_EQ(call(s, "is_enabled").body, "false");
  EXPECT_EQ(call(s, "disable").body, "null");  // already off
}

TEST_F(Autostart, EntriesTurnedOffByTheDesktopCountAsDisabled) {
  AutostartService s(dir_.string(), "app.mivo.desktop", "Mivo", "/opt/mivo/mivo");
  fs::create_directories(dir_);
  // An entry counts as on when it parses, has an Exec and is not switched off by either key; a
  // missing Exec or unreadable text counts as off.
  const std::pair<const char*, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/x\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\n", false},
      {"not a key file", false},
  };
  for (const auto& [text, on] : cases) {
    // The temporary stream closes at the end of the statement, so the service reads the full text.
    std::ofstream(s.entry_path()) << text;
    EXPECT_EQ(call(s, "is_enabled").body, on ? "true" : "false") << text;
  }
}

TEST(AutostartExec, QuotingOfThePath) {
  // Two layers of escaping: the quoted argument puts a backslash before ", $, ` and \, then the
  // key file doubles every backslash. So $ becomes \\$ and one backslash becomes four. A percent
  // sign is doubled, as Exec uses it for field codes.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/mivo/mivo", "\"/opt/mivo/mivo\""},
      {"/home/a b/mivo", "\"/home/a b/mivo\""},
      {"/x/\"q\"/m", "\"/x/\\\\\"q\\\\\"/m\""},
      {"/x/$HOME/`id`", "\"/x/\\\\$HOME/\\\\`id\\\\`\""},
      {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
      {"/x/100%/m", "\"/x/100%%/m\""},
      {"/用户/米沃", "\"/用户/米沃\""},
  };
  for (const auto& [path, value] : cases) EXPECT_EQ(desktop_exec_value(path), std::optional<std::string>(value)) << path;
  // An empty path, a line break that would start a new key, and text that is not UTF-8 give no
  // value at all.
  for (const std::string& bad : {std::string(), std::string("/x/\nExec=/bin/evil"), std::string("/x/\xff")}) {
    EXPECT_FALSE(desktop_exec_value(bad)) << bad;
  }
}

TEST(AutostartExec, GlibReadsTheQuotedPathBack) {
  // What a session reads from the entry must be the one argument we wrote.
  for (const char* path : {"/home/a b/mivo", "/x/\"q\"/$m`", "/x/back\\slash"}) {
    const std::string text = "[Desktop Entry]\nExec=" + *desktop_exec_value(path) + "\n";
    GKeyFile* kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr));
    // This undoes the key file's escaping; g_shell_parse_argv below undoes the quoting. Neither
    // turns %% back into %, so no path here has a percent sign.
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    EXPECT_EQ(argc, 1);
    EXPECT_STREQ(argv[0], path);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(kf);
  }
}

TEST_F(Autostart, AFolderThatCannotBeMadeRejects) {
  fs::create_directories(root_);
  // A file named "config" makes it impossible to create config/autostart.
  std::ofstream(root_ / "config") << "a file where the folder should be";
  AutostartService s(dir_.string(), "app.mivo.desktop", "Mivo", "/opt/mivo/mivo");
  const Answer a = call(s, "enable");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Json::parse(a.body).get<std::string>().rfind("开启开机自启失败: ", 0), 0u);
  // The folder is still blocked, so getting this message shows that the empty program path is
  // noticed first.
  AutostartService nowhere(dir_.string(), "app.mivo.desktop", "Mivo", "");
  EXPECT_EQ(Json::parse(call(nowhere, "enable").body), "开启开机自启失败: 找不到正在运行的程序文件");
}

}  // namespace
}  // namespace mivo::shell
