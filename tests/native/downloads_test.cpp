// The downloads service as the page meets it: names it may not use, folders without hard links, and
// a save that answers later, off the caller's thread.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "shell/ipc.h"
#include "shell/services/downloads.h"

namespace fs = std::filesystem;
using namespace mivo;

namespace {

// Stands in for the file system's link(): set only while a test needs a folder that has none, or a
// save that is held at that step.
std::function<int(const char*, const char*)> g_link_hook;

}  // namespace

extern "C" int link(const char* from, const char* to) {
  using Link = int (*)(const char*, const char*);
  static const Link real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
  if (g_link_hook) return g_link_hook(from, to);
  return real(from, to);
}

namespace {

class NoApp : public shell::App {
 public:
  const shell::Context& context() const override { return ctx; }
  shell::Window* window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  void emit(const std::string&, const shell::Json&) override {}
  void exit(int) override {}
  shell::Context ctx;
};

// One answer, which may come from another thread.
struct Awaited {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  shell::Answer answer;
  bool wait() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return count > 0; });
  }
  bool answered() {
    std::lock_guard lock(m);
    return count > 0;
  }
  std::string text() { return shell::Json::parse(answer.body).get<std::string>(); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The download folder is the home folder itself, as xdg-user-dirs leaves it when ~/Downloads was removed.
class DownloadsService : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* tmp = g_dir_make_tmp("mivo-downloads-XXXXXX", nullptr);
    root = tmp;
    g_free(tmp);
    home = root / "home";
    fs::create_directories(home);
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << home.string() << "/\"\n";
    old_config = g_getenv("XDG_CONFIG_HOME") ? g_getenv("XDG_CONFIG_HOME") : "";
    g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
    g_reload_user_special_dirs_cache();
    ASSERT_TRUE(fs::equivalent(shell::download_dir(), home)) << shell::download_dir();
  }
  void TearDown() override {
    g_link_hook = nullptr;
    if (old_config.empty()) g_unsetenv("XDG_CONFIG_HOME");
    else g_setenv("XDG_CONFIG_HOME", old_config.c_str(), TRUE);
    g_reload_user_special_dirs_cache();
    fs::remove_all(root);
  }

  // Starts a save of `bytes` under the name as the page sends it (percent-encoded).
  std::shared_ptr<Awaited> save(const std::string& name, std::string bytes) {
    auto out = std::make_shared<Awaited>();
    auto r = std::make_shared<shell::Responder>([out](shell::Answer a) {
      std::lock_guard lock(out->m);
      ++out->count;
      out->answer = std::move(a);
      out->cv.notify_all();
    });
    shell::Request req;
    req.command = "plugin:downloads|save";
    req.raw = true;
    req.bytes = std::move(bytes);
    gchar* encoded = g_uri_escape_string(name.c_str(), nullptr, FALSE);
    req.headers["x-name"] = encoded;
    g_free(encoded);
    service.handle(app, "save", req, r);
    return out;
  }

  NoApp app;
  shell::Service service = shell::downloads_service();
  fs::path root, home;
  std::string old_config;
};

}  // namespace

TEST_F(DownloadsService, RefusesNamesThatAreNotPlainFileNames) {
  // Dot-files in the home folder are run at the next login (.xprofile, .xsessionrc): a page script
  // must not be able to write one, by itself or by climbing out of a folder.
  for (const char* name : {".xprofile", "../.xsessionrc", "..", ".", "a/b.json", "..\\.bashrc", "", "a\nb.json"}) {
    auto answer = save(name, "exec evil\n");
    ASSERT_TRUE(answer->wait()) << name;
    EXPECT_NE(answer->answer.status, 200) << name;
    EXPECT_TRUE(answer->text().starts_with("保存文件失败: ")) << name;
  }
  EXPECT_TRUE(names_in(home).empty());
  EXPECT_FALSE(fs::exists(root / ".xsessionrc"));

  auto ok = save("mivo-export-2026-03-10.json", "{}");
  ASSERT_TRUE(ok->wait());
  EXPECT_EQ(ok->answer.status, 200);
  EXPECT_EQ(ok->text(), "mivo-export-2026-03-10.json");
  EXPECT_EQ(names_in(home), (std::set<std::string>{"mivo-export-2026-03-10.json"}));
}

TEST_F(DownloadsService, AFolderWithoutHardLinksStillGetsEveryFileWholeAndReplacesNone) {
  for (int error : {EPERM, EOPNOTSUPP}) {
    fs::remove_all(home);
    fs::create_directories(home);
    std::ofstream(home / "a.json") << "mine";
    g_link_hook = [error](const char*, const char*) {
      errno = error;
      return -1;
    };
    auto first = save("a.json", "{\"app\":\"mivo\"}");
    auto second = save("a.json", "{}");
    ASSERT_TRUE(first->wait() && second->wait());
    ASSERT_EQ(first->answer.status, 200) << first->answer.body;
    ASSERT_EQ(second->answer.status, 200) << second->answer.body;
    EXPECT_EQ(std::set<std::string>({first->text(), second->text()}), (std::set<std::string>{"a (1).json", "a (2).json"}));
    EXPECT_EQ(slurp(home / "a.json"), "mine");
    EXPECT_EQ(slurp(home / first->text()), "{\"app\":\"mivo\"}");
    EXPECT_EQ(slurp(home / second->text()), "{}");
    EXPECT_EQ(names_in(home), (std::set<std::string>{"a.json", "a (1).json", "a (2).json"})) << "nothing left on the way";
    EXPECT_EQ(fs::status(home / "a (1).json").permissions() & fs::perms::all, fs::perms(0644));
  }
}

TEST_F(DownloadsService, AnswersWhenTheFileIsWrittenNotWhileTheCallerWaits) {
  // The save is held at its last step; the handler has long returned to the loop by then.
  std::mutex m;
  std::condition_variable cv;
  bool release = false, reached = false;
  g_link_hook = [&](const char* from, const char* to) {
    std::unique_lock lock(m);
    reached = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    using Link = int (*)(const char*, const char*);
    return reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"))(from, to);
  };
  const std::string big(64 << 20, 'x');
  auto answer = save("mivo-attachments-2026-03-10.zip", big);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return reached; })) << "the save never began";
  }
  EXPECT_FALSE(answer->answered());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->answer.status, 200);
  EXPECT_EQ(fs::file_size(home / "mivo-attachments-2026-03-10.zip"), big.size());
}
