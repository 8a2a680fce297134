/*
 * Runs the attachment commands by name through invoke_handler against real files, and checks the
 * id and copy-name rules as plain functions. The fixture builds an AttachmentFiles from four
 * callbacks (data folder, cache folder, opener, folder sync) and installs it with
 * set_attachment_files, which is how a command called by name reaches the test's folders. The
 * callbacks read the fixture's flags and error fields when they are called, so a test can switch a
 * failure on halfway through. Each answer comes back through a Responder that is released before
 * the answer is looked at.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <glib.h>

#include <filesystem>
#include <fstream>

#include "app/attachments.h"
#include "app/commands.h"
#include "shell/ipc.h"

using namespace mivo;
using shell::Json;
namespace fs = std::filesystem;

namespace {

// Stands in for the running program: it finds no window, even for the label it lists, and drops
// events, so a command shows its effect in its answer and on disk.
class FakeApp : public shell::App {
 public:
  const shell::Context& context() const override { return ctx; }
  shell::Window* window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  void emit(const std::string&, const Json&) override {}
  void exit(int) override {}
  shell::Context ctx;
};

// The outcome of one command. count is how often the responder's callback ran; ok() and
// rejection() both require exactly one, so a doubled answer satisfies neither.
struct Answer {
  int status = 0;
  std::string type;
  std::string body;
  int count = 0;
  bool ok() const { return count == 1 && status == 200; }
  Json json() const { return Json::parse(body); }
  // Gives "" for a success as well, so comparing it with an expected message fails when the
  // command went through.
  std::string rejection() const { return count == 1 && status != 200 ? Json::parse(body).get<std::string>() : ""; }
};

// A file that cannot be opened reads as "", the same as an empty one; tests that care about the
// difference ask fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what is there, but the parent folder must exist. The stream closes on return, so the
// next command sees all the bytes.
void put(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Every test gets its own data and cache folders and a recording opener.
class Attachments : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs and neighbouring tests out of each
    // other's folders.
    root = fs::temp_directory_path() / ("mivo-att-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    data = root / "data";
    cache = root / "cache";
    AttachmentPlaces places;
    places.data_dir = [this](std::string* why) -> std::optional<fs::path> {
      if (!data_known) {
        *why = "没有";
        // The reason left in *why ends up behind the command's own prefix, as in "取应用数据目录失败: 没有".
        return std::nullopt;
      }
      // SetUp creates only root, so the first command that needs this folder has to make it.
      return data / "app.mivo.desktop";
    };
    places.cache_dir = [this](std::string* why) -> std::optional<fs::path> {
      if (!cache_known) {
        *why = "没有";
        return std::nullopt;
      }
      return cache / "app.mivo.desktop";
    };
    places.open = [this](const fs::path& file) -> std::optional<std::string> {
      // Recorded before the error is returned, so an open that fails still shows in opened.
      opened.push_back(file);
      return open_error;
    };
    // Notes what "a1" holds at the moment of the sync: syncing before the rename would record
    // "(missing)" or the old bytes. The name is fixed, so a test of this order has to write "a1".
    places.sync_folder = [this](const fs::path& folder) -> std::optional<std::string> {
      // The renamed file is in the folder by the time the folder is synced.
      synced.push_back({folder, fs::exists(folder / "a1") ? slurp(folder / "a1") : "(missing)"});
      return sync_error;
    };
    set_attachment_files(std::make_unique<AttachmentFiles>(places));
  }
  void TearDown() override {
    // The store's callbacks hold this fixture's pointer, so it is dropped before the fixture goes
    // away.
    set_attachment_files(nullptr);
    fs::remove_all(root);
  }

  // The callbacks return only the program's folder; the last path part here and in open_folder()
  // is added by the code under test.
  fs::path folder() const { return data / "app.mivo.desktop" / "attachments"; }
  fs::path open_folder() const { return cache / "app.mivo.desktop" / "attachments-open"; }

  // Passing raw, even as an empty string, makes it a raw request; leaving it out sends body as
  // JSON.
  Answer call(const std::string& name, const Json& body = Json::object(), std::map<std::string, std::string> headers = {},
              std::optional<std::string> raw = std::nullopt) {
    Answer a;
    {
      // The callback writes into the local a. The enclosing block lets go of r before a is
      // returned, so an answer given on release is counted too.
      auto r = std::make_shared<shell::Responder>([&a](shell::Answer got) {
        ++a.count;
        a.status = got.status;
        a.type = got.content_type;
        a.body = got.body;
      });
      shell::Request req;
      req.command = name;
      req.json = body;
      req.headers = std::move(headers);
      if (raw) {
        req.raw = true;
        req.bytes = *raw;
      }
      EXPECT_TRUE(invoke_handler(app, req, r)) << name;
    }
    return a;
  }
  Answer write(const std::string& id, const std::string& bytes) { return call("attachment_write", {}, {{"x-id", id}}, bytes); }

  FakeApp app;
  fs::path root, data, cache;
  // Set to false to make the matching folder callback fail.
  bool data_known = true, cache_known = true;
  std::optional<std::string> open_error;
  std::vector<fs::path> opened;
  // One pair for each sync: the folder, and what "a1" held then.
  std::vector<std::pair<fs::path, std::string>> synced;
  std::optional<std::string> sync_error;
};

}  // namespace

// An id is 1 to 64 ASCII letters, digits, "_" or "-". Refusing the dot also keeps an id such as
// "a.part" from meeting the temporary file of "a".
TEST(AttachmentId, SameRuleAsThePage) {
  const std::string max(64, 'a');
  struct Case {
    std::string id;
    bool ok;
  };
  // The last id is built with its length, because the literal alone would end at the NUL and
  // become the valid "a".
  for (const auto& c : std::vector<Case>{{"a", true},
                                         {max, true},
                                         {"aZ09_-", true},
                                         {"ak1x2_0123456789ab", true},
                                         {"", false},
                                         {max + "a", false},
                                         {"a.b", false},
                                         {"a b", false},
                                         {"../x", false},
                                         {"a/b", false},
                                         {"附件", false},
                                         {"a.part", false},
                                         {std::string("a\0b", 3), false}}) {
    EXPECT_EQ(is_attachment_id(c.id), c.ok) << c.id;
  }
}

TEST(AttachmentName, OpenCopyNames) {
  struct Case {
    const char* name;
    const char* copy;
  };
  // The literals are split after a hex escape where the next letter is itself a hex digit and
  // would be read into the escape.
  for (const auto& c : std::vector<Case>{
           {"report.pdf", "a1__report.pdf"},
           {"../../etc/pass?wd.txt", "a1__passwd.txt"},
           {"C:\\Users\\me\\plan:v2.docx", "a1__planv2.docx"},
           {"  周报 \"终稿\".md \t", "a1__周报 终稿.md"},
           {"???***", "a1__a1"},
           {"   ", "a1__a1"},
           {"", "a1__a1"},
           {"dir/", "a1__a1"},
           {"a\x01\x1f" "b\x7f" "c\xc2\x85" "d|<>.txt", "a1__abcd.txt"},
           {"\xff\xfe.txt", "a1__a1"},  // not UTF-8
           {"\xe3\x80\x80名字\xe3\x80\x80", "a1__名字"},  // ideographic spaces trimmed
       }) {
    EXPECT_EQ(open_copy_name("a1", c.name), c.copy) << c.name;
  }
}

TEST(AttachmentName, LongNamesAreCutToTheFileSystemLimitKeepingTheExtension) {
  const std::string id(64, 'x');
  std::string han;
  for (int i = 0; i < 120; ++i) han += "报";  // 3 bytes each
  const std::string copy = open_copy_name(id, han + ".pdf");
  // Uncut the name would take 64 + 2 + 360 + 4 = 430 bytes. It may end below the limit, since a
  // cut between 3-byte characters can leave a byte or two unused.
  EXPECT_LE(copy.size(), kMaxFileNameBytes);
  EXPECT_TRUE(copy.ends_with(".pdf")) << copy;
  EXPECT_TRUE(copy.starts_with(id + "__报")) << copy;
  EXPECT_TRUE(g_utf8_validate(copy.data(), static_cast<gssize>(copy.size()), nullptr)) << "cut between characters";
  // An "extension" that is itself huge is not kept whole.
  const std::string odd = open_copy_name("a", "x." + std::string(300, 'e'));
  // "a__x." and 300 letters make 305 bytes; single-byte text can be cut anywhere, so the result
  // fills the limit exactly.
  EXPECT_EQ(odd.size(), kMaxFileNameBytes);
}

TEST_F(Attachments, WriteReadListDeleteRoundTrip) {
  // The length keeps the inner NUL, which would otherwise end the string, and takes in the
  // literal's closing one.
  const std::string bytes("PK\x03\x04\0\xff binary", 14);
  ASSERT_TRUE(write("a1", bytes).ok());
  EXPECT_EQ(slurp(folder() / "a1"), bytes);
  EXPECT_FALSE(fs::exists(folder() / "a1.part"));

  const Answer read = call("attachment_read", {{"id", "a1"}});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.type, "application/octet-stream");
  EXPECT_EQ(read.body, bytes);

  // Writing the same id again replaces the file; the listing shows it once.
  ASSERT_TRUE(write("a1", "second").ok());
  EXPECT_EQ(slurp(folder() / "a1"), "second");
  ASSERT_TRUE(write("Z-9", "").ok());
  // The list is sorted by byte, so "Z" comes before "a", and an empty file counts as an
  // attachment.
  EXPECT_EQ(call("attachment_list").json(), Json::array({"Z-9", "a1"}));

  ASSERT_TRUE(call("attachment_delete", {{"id", "a1"}}).ok());
  EXPECT_FALSE(fs::exists(folder() / "a1"));
  EXPECT_EQ(call("attachment_delete", {{"id", "a1"}}).body, "null") << "deleting what is gone succeeds";
  // rfind(prefix, 0) == 0 means "starts with"; the system's own text after the prefix is left
  // open.
  EXPECT_EQ(call("attachment_read", {{"id", "a1"}}).rejection().rfind("读附件失败: ", 0), 0u);
}

TEST_F(Attachments, TheFolderIsSyncedAfterTheRenameAndItsFailureIsReported) {
  ASSERT_TRUE(write("a1", "bytes").ok());
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(fs::canonical(synced[0].first), fs::canonical(folder()));
  EXPECT_EQ(synced[0].second, "bytes");
  sync_error = "Input/output error";
  // The rename alone is not enough: until the folder is synced a crash could lose it, so a failed
  // sync rejects the write.
  const Answer failed = write("a1", "again");
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.body.find("Input/output error"), std::string::npos) << failed.body;
  EXPECT_EQ(synced.size(), 2u);
}

TEST_F(Attachments, ListingSkipsPartFilesDirectoriesLinksAndOtherNames) {
  fs::create_directories(folder());
  put(folder() / "ok1", "x");
  put(folder() / "ok1.part", "half");
  put(folder() / "bad name", "x");
  put(folder() / "名字", "x");
  fs::create_directory(folder() / "dir1");
  // "link1" and "dir1" are valid ids, so it is their file type and not their name that keeps them
  // out of the list.
  fs::create_symlink(folder() / "ok1", folder() / "link1");
  put(folder() / std::string("\xff\xfe"), "x");
  EXPECT_EQ(call("attachment_list").json(), Json::array({"ok1"}));
  // Clearing counts what the listing showed and leaves an empty folder behind.
  const Answer cleared = call("attachment_clear");
  ASSERT_TRUE(cleared.ok());
  // Seven entries are removed, but only "ok1" was listed, so the answer is 1.
  EXPECT_EQ(cleared.json(), 1);
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_EQ(call("attachment_list").json(), Json::array());
}

TEST_F(Attachments, ClearingAlsoRemovesTheOpenedCopies) {
  ASSERT_TRUE(write("a1", "plan").ok());
  ASSERT_TRUE(call("attachment_open", {{"id", "a1"}, {"name", "私人计划.txt"}}).ok());
  ASSERT_TRUE(fs::exists(open_folder() / "a1__私人计划.txt"));
  const Answer cleared = call("attachment_clear");
  ASSERT_TRUE(cleared.ok());
  // The opened copy is not counted, only the stored attachment.
  EXPECT_EQ(cleared.json(), 1);
  EXPECT_FALSE(fs::exists(open_folder())) << "no copy, and no name of one, stays behind";
  // Without a cache folder there is no copy to remove: clearing still succeeds.
  cache_known = false;
  EXPECT_TRUE(call("attachment_clear").ok());
}

TEST_F(Attachments, BadIdsAndOversizedWritesTouchNothing) {
  for (const std::string id : {std::string(65, 'a'), std::string("a.b"), std::string("../evil")}) {
    EXPECT_EQ(write(id, "x").rejection(), "附件 id 不合法: " + id);
    EXPECT_EQ(call("attachment_read", {{"id", id}}).rejection(), "附件 id 不合法: " + id);
    EXPECT_EQ(call("attachment_delete", {{"id", id}}).rejection(), "附件 id 不合法: " + id);
    EXPECT_EQ(call("attachment_open", {{"id", id}, {"name", "x"}}).rejection(), "附件 id 不合法: " + id);
  }
  EXPECT_EQ(call("attachment_read", {{"id", ""}}).rejection(), "附件 id 不合法: ");
  // An empty header is present but breaks the id rule.
  EXPECT_EQ(write("", "x").rejection(), "附件 id 不合法: ");

  EXPECT_TRUE(write("big", std::string(kAttachmentMaxBytes, 'b')).ok()) << "exactly 10 MB passes";
  const Answer over = write("big", std::string(kAttachmentMaxBytes + 1, 'c'));
  EXPECT_EQ(over.rejection().rfind("写附件失败: ", 0), 0u) << over.rejection();
  // The first byte tells the two writes apart: 'c' here would mean the refused bytes had replaced
  // the file.
  EXPECT_EQ(slurp(folder() / "big").front(), 'b') << "the stored file is unchanged";
  EXPECT_FALSE(fs::exists(folder() / "big.part"));
  EXPECT_EQ(call("attachment_list").json(), Json::array({"big"}));
}

TEST_F(Attachments, ArgumentsAreRead) {
  // Only the argument's name is looked for, which leaves the wording of the message free.
  EXPECT_NE(call("attachment_read", Json::object()).rejection().find("id"), std::string::npos);
  EXPECT_NE(call("attachment_open", {{"id", "a1"}}).rejection().find("name"), std::string::npos);
  EXPECT_NE(call("attachment_delete", {{"id", 5}}).rejection().find("id"), std::string::npos);
  EXPECT_TRUE(opened.empty());
}

TEST_F(Attachments, OpenCopiesUnderTheCleanNameAndHandsTheCopyToTheOpener) {
  ASSERT_TRUE(write("a1", "hello").ok());
  ASSERT_TRUE(call("attachment_open", {{"id", "a1"}, {"name", "../secret/plan?.txt"}}).ok());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], open_folder() / "a1__plan.txt");
  EXPECT_EQ(slurp(opened[0]), "hello");
  // A second open overwrites the copy, also when something else sits at its name.
  ASSERT_TRUE(write("a1", "v2").ok());
  // create_symlink fails when the name exists, so the earlier copy has to go first.
  fs::remove(open_folder() / "a1__plan.txt");
  put(root / "elsewhere", "keep me");
  fs::create_symlink(root / "elsewhere", open_folder() / "a1__plan.txt");
  // "plan.txt" gives the same copy name as "../secret/plan?.txt" did, so this copy lands on the
  // link. Opening that path for writing would follow it into "elsewhere".
  ASSERT_TRUE(call("attachment_open", {{"id", "a1"}, {"name", "plan.txt"}}).ok());
  EXPECT_EQ(slurp(open_folder() / "a1__plan.txt"), "v2");
  EXPECT_EQ(slurp(root / "elsewhere"), "keep me") << "never written through a link";

  open_error = "没有能打开它的程序";
  EXPECT_EQ(call("attachment_open", {{"id", "a1"}, {"name", "x"}}).rejection(), "打开失败: 没有能打开它的程序");
  // An unknown id fails while the copy is being prepared, hence the other prefix.
  EXPECT_EQ(call("attachment_open", {{"id", "nope"}, {"name", "x"}}).rejection().rfind("准备打开失败: ", 0), 0u);
}

TEST_F(Attachments, FolderFailures) {
  // The data folder's place is a file: ENOTDIR for every command that needs the attachments folder.
  fs::create_directories(data);
  put(data / "app.mivo.desktop", "not a folder");
  // Taken from the system at run time, so the test does not depend on the platform's wording.
  const std::string enotdir = std::error_code(ENOTDIR, std::generic_category()).message();
  // Reading, listing and deleting fail here as well, since each of them first makes sure the
  // folder exists.
  for (const Answer& a : {write("a1", "x"), call("attachment_read", {{"id", "a1"}}), call("attachment_delete", {{"id", "a1"}}),
                          call("attachment_list"), call("attachment_clear"),
                          call("attachment_open", {{"id", "a1"}, {"name", "n"}})}) {
    EXPECT_EQ(a.rejection(), "建附件目录失败: " + enotdir);
  }
  fs::remove(data / "app.mivo.desktop");

  // The attachments folder itself is fine, but the cache's place is a file.
  ASSERT_TRUE(write("a1", "x").ok());
  fs::create_directories(cache);
  put(cache / "app.mivo.desktop", "file");
  EXPECT_EQ(call("attachment_open", {{"id", "a1"}, {"name", "n"}}).rejection(), "建缓存目录失败: " + enotdir);
  // Asking for the cache folder now fails before anything is created, so the file in its place no
  // longer decides the message.
  cache_known = false;
  EXPECT_EQ(call("attachment_open", {{"id", "a1"}, {"name", "n"}}).rejection(), "取缓存目录失败: 没有");
  data_known = false;
  EXPECT_EQ(call("attachment_list").rejection(), "取应用数据目录失败: 没有");
  EXPECT_EQ(write("a1", "x").rejection(), "取应用数据目录失败: 没有");
  data_known = true;

  // The id's name is taken by a folder: the rename cannot replace it, and no ".part" stays behind.
  fs::create_directories(folder() / "a2" / "inside");
  EXPECT_EQ(write("a2", "x").rejection().rfind("落附件失败: ", 0), 0u);
  EXPECT_FALSE(fs::exists(folder() / "a2.part"));
  EXPECT_EQ(call("attachment_read", {{"id", "a2"}}).rejection().rfind("读附件失败: ", 0), 0u);
  // "inside" matters here: an empty folder could be removed like a file, a filled one cannot.
  EXPECT_EQ(call("attachment_delete", {{"id", "a2"}}).rejection().rfind("删附件失败: ", 0), 0u);
  EXPECT_TRUE(opened.empty());
}
