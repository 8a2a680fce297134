#include "shell/folders.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace mivo::shell {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class PrivateFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("mivo-folders-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    root_ = dir;
    g_free(dir);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateFolders, IdentifierFoldersAreOwnerOnlyWhetherNewOrOld) {
  const fs::path data = root_ / "share";
  const fs::path cache = root_ / "cache";
  // The cache one exists already, readable by everyone (as an older version, or WebKit, left it).
  fs::create_directories(cache / "app.mivo.desktop");
  ::chmod((cache / "app.mivo.desktop").c_str(), 0755);
  make_app_folders_private(data.string(), cache.string(), "app.mivo.desktop");
  EXPECT_EQ(mode_of(data / "app.mivo.desktop"), 0700u);
  EXPECT_EQ(mode_of(cache / "app.mivo.desktop"), 0700u);
  // The bases themselves are the user's: left as they were made.
  EXPECT_TRUE(fs::is_directory(data));
}

TEST_F(PrivateFolders, OnlyRightsAreTakenAwayNeverAdded) {
  struct Case {
    mode_t before;
    bool folder;
    mode_t after;
  };
  const Case cases[] = {
      {0755, true, 0700}, {0777, true, 0700}, {0700, true, 0700}, {0500, true, 0500},
      {0644, false, 0600}, {0666, false, 0600}, {0600, false, 0600}, {0400, false, 0400},
  };
  for (const Case& c : cases) {
    const fs::path p = root_ / ("entry-" + std::to_string(c.before) + (c.folder ? "d" : "f"));
    if (c.folder) {
      fs::create_directory(p);
    } else {
      std::ofstream(p) << "x";
    }
    ::chmod(p.c_str(), c.before);
    EXPECT_EQ(c.folder ? make_private_folder(p.string()) : make_private_file(p.string()), std::nullopt);
    EXPECT_EQ(mode_of(p), c.after) << std::oct << c.before;
  }
  // A missing file is no failure; a link is left alone, and so is what it points to.
  EXPECT_EQ(make_private_file((root_ / "missing").string()), std::nullopt);
  const fs::path target = root_ / "target";
  std::ofstream(target) << "x";
  ::chmod(target.c_str(), 0644);
  fs::create_symlink(target, root_ / "link");
  EXPECT_EQ(make_private_file((root_ / "link").string()), std::nullopt);
  EXPECT_EQ(mode_of(target), 0644u);
}

}  // namespace
}  // namespace mivo::shell
