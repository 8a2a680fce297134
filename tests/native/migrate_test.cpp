/*
 * Checks the move of a legacy data folder into the current one, using real files under a temporary
 * root. The fixture gives each test a fresh root and two paths, which the test fills itself. Most
 * tests turn folders into maps from relative path to content and compare whole maps, so an extra,
 * missing or changed entry fails too. A hook passed to the migration lets tests damage the staged
 * copy before it is verified. The later tests cover the step that logs and notifies, and the start
 * entry, which has to run in a process of its own.
 */
#include "app/migrate.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using Kind = MigrationOutcome::Kind;

// The test keeps its own copy of the text, so a change to the wording or line breaks of the note
// must be made here as well.
const std::string kNote =
    "这份数据是从下面这个目录搬过来的:\n"
    "\n"
    "  {legacy}\n"
    "\n"
    "老目录**没有删** —— 你的东西在两边都在。确认新版一切正常之后,\n"
    "你可以自己删掉老目录;我们不会替你删。\n"
    "\n"
    "⚠ 有一样没搬:local-ai(本地模型)。它可以重新下载,\n"
    "所以没有为它多占一份磁盘。需要时在设置里重新下载即可。\n";

// Creates missing parent folders and replaces an existing file. The temporary stream closes at the
// end of the statement, so the content is on disk when the function returns.
void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/** `root` and every entry below it (links not followed): files by content, directories as "<dir>", links as "-> target". */
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  // The status is taken without following links, so a root that is itself a link is reported as
  // one under ".". A missing root and an empty folder both give an empty map; a test that must
  // tell them apart needs its own check.
  const fs::file_status root_st = fs::symlink_status(root);
  if (!fs::exists(root_st)) return entries;
  if (fs::is_symlink(root_st)) return {{".", "-> " + fs::read_symlink(root).native()}};
  if (!fs::is_directory(root_st)) return {{".", read(root)}};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).native();
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      entries[rel] = "-> " + fs::read_symlink(it->path()).native();
    } else if (fs::is_directory(st)) {
      entries[rel] = "<dir>";
    } else {
      // Whatever is neither link nor folder is opened and read. Opening a named pipe would block,
      // so the tests that create one check single paths instead of taking a snapshot.
      entries[rel] = read(it->path());
    }
  }
  return entries;
}

std::string note_for(const fs::path& legacy) {
  std::string note = kNote;
  // 8 is the length of "{legacy}".
  note.replace(note.find("{legacy}"), 8, legacy.native());
  return note;
}

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the string holds the real folder name
    // afterwards and can become the root.
    std::string pattern = (fs::temp_directory_path() / "mivo-migrate-XXXXXX").native();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Only the paths are set here. Neither folder exists until a test or the migration creates it.
    legacy = root / "old-mivo";
    data = root / "app.mivo.desktop";
  }
  void TearDown() override { fs::remove_all(root); }

  // The hook receives the staging folder after copying, which is the moment to disturb it; an
  // empty one leaves the run undisturbed.
  MigrationResult run(const std::function<void(const fs::path&)>& after_copy = {}) {
    return migrate_legacy_data_dir({legacy, data}, after_copy);
  }

  /** The legacy folder the release before this one left behind. */
  void make_five_entry_legacy() {
    write(legacy / "mivo.db", "database pages");
    write(legacy / "mivo.db-wal", "log frames");
    write(legacy / "attachments" / "a.png", "png bytes");
    write(legacy / "notes.txt", "other file");
    write(legacy / "local-ai" / "model.gguf", "large model");
  }

  fs::path root, legacy, data;
};

// Only Migrated shows its count, and it does so for zero as well. The same text ends up in the log
// line that the step test expects.
TEST(MigrationOutcomeText, IsTheVariantNameWithTheCountInStructureNotation) {
  EXPECT_EQ(to_string({Kind::NoLegacy}), "NoLegacy");
  EXPECT_EQ(to_string({Kind::SamePath}), "SamePath");
  EXPECT_EQ(to_string({Kind::AlreadyDone}), "AlreadyDone");
  EXPECT_EQ(to_string({Kind::NewerPresent}), "NewerPresent");
  EXPECT_EQ(to_string({Kind::Migrated, 0}), "Migrated { files: 0 }");
  EXPECT_EQ(to_string({Kind::Migrated, 12}), "Migrated { files: 12 }");
}

// A path with no parent folder to search, such as "/" or a bare name, comes back unchanged. The
// legacy folder then equals the data folder, which the decision test below expects to end as
// SamePath.
TEST(MigrationLegacyDir, IsTheSiblingWithTheLegacyNameOrTheFolderItselfWithoutParent) {
  EXPECT_EQ(legacy_dir_for("/home/u/.local/share/app.mivo.desktop", "old-mivo"), "/home/u/.local/share/old-mivo");
  EXPECT_EQ(legacy_dir_for("/home/u/.local/share/app.mivo.desktop", "app.mivo.desktop"),
            "/home/u/.local/share/app.mivo.desktop");
  EXPECT_EQ(legacy_dir_for("/", "old-mivo"), "/");
  EXPECT_EQ(legacy_dir_for("app.mivo.desktop", "old-mivo"), "app.mivo.desktop");
}

// A data folder that already holds mivo.db ends a start as NewerPresent. Moving the database last
// therefore leaves an interrupted move open to another try.
TEST(MigrationMoveOrder, PutsAttachmentsAndCompanionsFirstOthersByBytesAndTheDatabaseLast) {
  struct Case {
    std::vector<std::string> copied;
    std::vector<std::string> order;
  };
  // The other names sort by raw byte: "B" and "Zeta" come before "_x", that before "a", and a
  // UTF-8 name starting with 0xe6 after "z". The companions follow the same order, which puts -shm
  // before -wal.
  const std::vector<Case> cases = {
      {{"notes.txt", "mivo.db", "attachments", "mivo.db-wal"}, {"attachments", "mivo.db-wal", "notes.txt", "mivo.db"}},
      {{"mivo.db", "mivo.db-wal", "mivo.db-shm"}, {"mivo.db-shm", "mivo.db-wal", "mivo.db"}},
      {{"b", "B", "a", "_x", "Zeta"}, {"B", "Zeta", "_x", "a", "b"}},
      {{"\xe6\x95\xb0", "z", "attachments"}, {"attachments", "z", "\xe6\x95\xb0"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(migration_move_order(c.copied), c.order);
}

TEST_F(MigrateTest, DecisionsEndWithoutTouchingAnything) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // When set, the data folder is passed as the legacy folder too. It does not exist in that
    // case, so getting SamePath and not NoLegacy shows that the paths are compared before the
    // legacy folder is looked for.
    bool same_folder;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"legacy name equals the identifier", [&] { make_five_entry_legacy(); }, true, Kind::SamePath},
      {"no legacy folder", [] {}, false, Kind::NoLegacy},
      {"legacy is a file", [&] { write(legacy, "not a folder"); }, false, Kind::NoLegacy},
      {"legacy is a link to a folder",
       [&] {
         write(root / "elsewhere" / "mivo.db", "foreign");
         fs::create_directory_symlink(root / "elsewhere", legacy);
       },
       false, Kind::NoLegacy},
      {"marker present, no database",
       [&] {
         make_five_entry_legacy();
         write(data / ".migrated-from-legacy", "from=x\n");
       },
       false, Kind::AlreadyDone},
      {"database present",
       [&] {
         make_five_entry_legacy();
         write(data / "mivo.db", "newer");
       },
       false, Kind::NewerPresent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so each starts by clearing what the last one left. Removing a
    // link does not remove its target, so "elsewhere" needs its own call.
    fs::remove_all(legacy);
    fs::remove_all(data);
    fs::remove_all(root / "elsewhere");
    c.arrange();
    // Taken after the case is arranged, so that the comparison below covers only what the
    // migration does.
    const auto data_before = snapshot(data);
    const auto legacy_before = snapshot(legacy);

    const MigrationResult result =
        migrate_legacy_data_dir({c.same_folder ? data : legacy, data});

    // A failed run has no outcome and gives its reason in error, so this must hold before the
    // outcome is dereferenced.
    ASSERT_TRUE(result.outcome) << result.error;
    EXPECT_EQ(*result.outcome, MigrationOutcome{c.kind});
    EXPECT_EQ(snapshot(data), data_before);
    EXPECT_EQ(snapshot(legacy), legacy_before);
  }
}

TEST_F(MigrateTest, MovesEverythingButTheLocalModelAndLeavesTheLegacyFolderAsItWas) {
  make_five_entry_legacy();
  const auto legacy_before = snapshot(legacy);

  const MigrationResult result = run();

  ASSERT_TRUE(result.outcome) << result.error;
  // Five top-level entries less local-ai make 4.
  EXPECT_EQ(*result.outcome, (MigrationOutcome{Kind::Migrated, 4}));
  const std::map<std::string, std::string> expected = {
      {"mivo.db", "database pages"},
      {"mivo.db-wal", "log frames"},
      {"attachments", "<dir>"},
      {"attachments/a.png", "png bytes"},
      {"notes.txt", "other file"},
      {"数据从哪儿来.txt", note_for(legacy)},
      {".migrated-from-legacy", "from=" + legacy.native() + "\n"},
  };
  EXPECT_EQ(snapshot(data), expected);
  EXPECT_EQ(snapshot(legacy), legacy_before);
}

// With nothing copied there is no database in the data folder, so the marker alone can stop the
// next start. Without it, an empty legacy folder would be migrated again each time.
TEST_F(MigrateTest, AnEmptyLegacyFolderStillGetsTheNoteAndTheMarker) {
  fs::create_directories(legacy);

  const MigrationResult result = run();

  ASSERT_TRUE(result.outcome) << result.error;
  EXPECT_EQ(*result.outcome, (MigrationOutcome{Kind::Migrated, 0}));
  EXPECT_EQ(read(data / "数据从哪儿来.txt"), note_for(legacy));
  EXPECT_EQ(read(data / ".migrated-from-legacy"), "from=" + legacy.native() + "\n");
  EXPECT_FALSE(fs::exists(data / ".migrating"));

  // Every later start stops at the marker.
  EXPECT_EQ(*run().outcome, MigrationOutcome{Kind::AlreadyDone});
}

TEST_F(MigrateTest, AFailedVerificationMovesNothingAndTheNextStartRetriesFromScratch) {
  struct Case {
    const char* name;
    // Runs between copying and verification, so each case fakes a copy that went wrong.
    std::function<void(const fs::path& staging)> disturb;
    std::string expected_error;
  };
  make_five_entry_legacy();
  const std::string db = (legacy / "mivo.db").native();
  // The messages name the legacy file, not the staged one. "database pages" has 14 bytes and the
  // added "!" makes 15; "png bytes" has 9 and is cut to 3.
  const std::vector<Case> cases = {
      {"staged file grew",
       [](const fs::path& staging) {
         write(staging / "mivo.db", "database pages!");
         write(staging / "stray.txt", "left by the failed attempt");
       },
       "校验没过:" + db + " 应当 14 字节,暂存里是 15"},
      {"staged file missing", [](const fs::path& staging) { fs::remove(staging / "mivo.db"); },
       "校验没过:" + db + " 应当 14 字节,暂存里是 根本不在"},
      {"nested staged file shrank",
       [](const fs::path& staging) { write(staging / "attachments" / "a.png", "png"); },
       "校验没过:" + (legacy / "attachments" / "a.png").native() + " 应当 9 字节,暂存里是 3"},
  };
  const auto legacy_before = snapshot(legacy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);

    const MigrationResult failed = run(c.disturb);

    EXPECT_FALSE(failed.outcome);
    EXPECT_EQ(failed.error, c.expected_error);
    // A failed run may leave its staging folder behind, but nothing may sit beside it in the data
    // folder.
    for (const auto& [name, content] : snapshot(data)) {
      EXPECT_TRUE(name.starts_with(".migrating")) << name << " reached the data folder";
    }
    EXPECT_EQ(snapshot(legacy), legacy_before);

    // Runs on top of whatever the failure left, this time without the hook.
    const MigrationResult retried = run();
    ASSERT_TRUE(retried.outcome) << retried.error;
    EXPECT_EQ(*retried.outcome, (MigrationOutcome{Kind::Migrated, 4}));
    EXPECT_EQ(read(data / "mivo.db"), "database pages");
    // The first case put this file into staging, so its absence shows that the retry did not carry
    // over leftovers.
    EXPECT_FALSE(fs::exists(data / "stray.txt"));
    EXPECT_FALSE(fs::exists(data / ".migrating"));
  }
}

// The old staging folder holds a mivo.db with other content and a file unknown to the legacy
// folder. Both expectations hold only if it is emptied first, not merely added to.
TEST_F(MigrateTest, AStagingFolderFromAnEarlierAttemptIsRemovedBeforeCopying) {
  write(legacy / "mivo.db", "legacy database");
  write(data / ".migrating" / "mivo.db", "half-copied");
  write(data / ".migrating" / "stale.txt", "from the earlier attempt");

  const MigrationResult result = run();

  ASSERT_TRUE(result.outcome) << result.error;
  EXPECT_EQ(*result.outcome, (MigrationOutcome{Kind::Migrated, 1}));
  EXPECT_EQ(read(data / "mivo.db"), "legacy database");
  EXPECT_FALSE(fs::exists(data / "stale.txt"));
  EXPECT_FALSE(fs::exists(data / ".migrating"));
}

// The names in question are local-ai, .migrating and .migrated-from-legacy. Copying leaves them
// out only directly under the legacy folder, so a user's nested "local-ai" is still moved.
TEST_F(MigrateTest, OnlyTheTopLevelSkipsNamesAndVerificationSkipsThemAtEveryDepth) {
  write(legacy / "attachments" / "local-ai", "nested file");
  write(legacy / ".migrating" / "x", "never copied");
  write(legacy / ".migrated-from-legacy", "never copied");

  const MigrationResult result = run();

  ASSERT_TRUE(result.outcome) << result.error;
  // Of the three top-level legacy entries only attachments is copied.
  EXPECT_EQ(*result.outcome, (MigrationOutcome{Kind::Migrated, 1}));
  EXPECT_EQ(read(data / "attachments" / "local-ai"), "nested file");
  // The marker is written fresh; the legacy folder's own "never copied" marker does not come
  // through.
  EXPECT_EQ(read(data / ".migrated-from-legacy"), "from=" + legacy.native() + "\n");

  // A nested "local-ai" whose staged copy differs still passes the size check.
  const fs::path staged = root / "staged";
  write(staged / "attachments" / "local-ai", "x");
  // The nested file has 11 bytes in the legacy folder and 1 in staging, yet no error comes back.
  // The top-level skipped names are absent from staging altogether, and that is accepted too.
  EXPECT_EQ(verify_staged_copy(legacy, staged), std::nullopt);
}

// Where both sides have a folder, the contents are merged. For other clashes the legacy entry
// takes the name and the existing one is set aside under a ".before-migration" name.
TEST_F(MigrateTest, EntriesAlreadyInTheDataFolderAreKeptNotDeleted) {
  write(legacy / "attachments" / "a.png", "legacy a");
  write(legacy / "attachments" / "sub" / "b.png", "legacy b");
  write(legacy / "notes.txt", "legacy notes");
  write(legacy / "extra", "legacy file where a folder is");
  write(legacy / "mivo.db", "legacy database");
  // Made by this version before the old folder was found; there is no database yet.
  write(data / "attachments" / "new.png", "made here");
  write(data / "attachments" / "a.png", "made here too");
  write(data / "notes.txt", "newer notes");
  // Occupies the first set-aside name, so the newer notes must go to "-2" instead of overwriting
  // it.
  write(data / "notes.txt.before-migration", "set aside earlier");
  // A folder where the legacy side has a file cannot be merged, so it is set aside whole, contents
  // included.
  write(data / "extra" / "inside", "a folder here");

  const MigrationResult result = run();

  ASSERT_TRUE(result.outcome) << result.error;
  // The count is of top-level entries, not of files: attachments holds two files but counts once,
  // next to notes.txt, extra and mivo.db.
  EXPECT_EQ(*result.outcome, (MigrationOutcome{Kind::Migrated, 4}));
  const std::map<std::string, std::string> expected = {
      {"attachments", "<dir>"},
      {"attachments/a.png", "legacy a"},
      {"attachments/a.png.before-migration", "made here too"},
      {"attachments/new.png", "made here"},
      {"attachments/sub", "<dir>"},
      {"attachments/sub/b.png", "legacy b"},
      {"notes.txt", "legacy notes"},
      {"notes.txt.before-migration", "set aside earlier"},
      {"notes.txt.before-migration-2", "newer notes"},
      {"extra", "legacy file where a folder is"},
      {"extra.before-migration", "<dir>"},
      {"extra.before-migration/inside", "a folder here"},
      {"mivo.db", "legacy database"},
      {"数据从哪儿来.txt", note_for(legacy)},
      {".migrated-from-legacy", "from=" + legacy.native() + "\n"},
  };
  EXPECT_EQ(snapshot(data), expected);
}

// SQLite pairs -wal and -shm files with a database by name alone, so a log left by another
// database must not end up beside the one moved in.
TEST_F(MigrateTest, TheDatabaseNeverMeetsCompanionFilesOfAnotherDatabase) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> legacy_files;
    std::map<std::string, std::string> data_files;
    std::map<std::string, std::string> expected;
  };
  // In the first case no names clash, as the legacy folder has no log, and the orphans are still
  // set aside because a database is arriving. In the last case none arrives, so the log stays
  // where it is.
  const std::vector<Case> cases = {
      {"legacy without a log, orphans in the data folder",
       {{"mivo.db", "legacy db"}},
       {{"mivo.db-wal", "orphan log"}, {"mivo.db-shm", "orphan shm"}},
       {{"mivo.db", "legacy db"},
        {"mivo.db-wal.before-migration", "orphan log"},
        {"mivo.db-shm.before-migration", "orphan shm"}}},
      {"legacy with its log replaces a stale one",
       {{"mivo.db", "legacy db"}, {"mivo.db-wal", "legacy log"}},
       {{"mivo.db-wal", "stale log"}},
       {{"mivo.db", "legacy db"}, {"mivo.db-wal", "legacy log"}, {"mivo.db-wal.before-migration", "stale log"}}},
      {"no database to move leaves companions alone",
       {{"notes.txt", "n"}},
       {{"mivo.db-wal", "unrelated log"}},
       {{"notes.txt", "n"}, {"mivo.db-wal", "unrelated log"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(legacy);
    fs::remove_all(data);
    for (const auto& [name, content] : c.legacy_files) write(legacy / name, content);
    for (const auto& [name, content] : c.data_files) write(data / name, content);

    const MigrationResult result = run();

    ASSERT_TRUE(result.outcome) << result.error;
    // Every case also ends with the note and the marker, whose text depends on the temporary path
    // and so is added here.
    std::map<std::string, std::string> expected = c.expected;
    expected["数据从哪儿来.txt"] = note_for(legacy);
    expected[".migrated-from-legacy"] = "from=" + legacy.native() + "\n";
    EXPECT_EQ(snapshot(data), expected);
  }
}

TEST_F(MigrateTest, SymbolicLinksAreCopiedAsLinksAndNeverFollowed) {
  write(root / "outside" / "foreign.txt", "not ours");
  write(legacy / "mivo.db", "db");
  write(legacy / "attachments" / "a.png", "a");
  fs::create_directory_symlink(root / "outside", legacy / "linked-dir");
  fs::create_symlink(root / "outside" / "foreign.txt", legacy / "attachments" / "linked-file");
  // Points back at the legacy folder, so code that followed it would descend without end.
  fs::create_directory_symlink("..", legacy / "attachments" / "loop");
  // The target does not exist, so a check that follows links would take this entry for missing.
  fs::create_symlink("missing-target", legacy / "dangling");
  const auto legacy_before = snapshot(legacy);

  const MigrationResult result = run();

  ASSERT_TRUE(result.outcome) << result.error;
  // Links count as entries: mivo.db, attachments, linked-dir and dangling. The two links inside
  // attachments are not counted separately.
  EXPECT_EQ(*result.outcome, (MigrationOutcome{Kind::Migrated, 4}));
  EXPECT_EQ(snapshot(data / "attachments"),
            (std::map<std::string, std::string>{{"a.png", "a"},
                                                {"linked-file", "-> " + (root / "outside" / "foreign.txt").native()},
                                                {"loop", "-> .."}}));
  // The target text is kept as it stands, so the moved link still leads to the folder outside.
  EXPECT_EQ(fs::read_symlink(data / "linked-dir"), root / "outside");
  EXPECT_EQ(fs::read_symlink(data / "dangling"), "missing-target");
  EXPECT_EQ(snapshot(legacy), legacy_before);
  EXPECT_EQ(snapshot(root / "outside"), (std::map<std::string, std::string>{{"foreign.txt", "not ours"}}));
}

// The size of a link is the length of its target text, here 8 for "target-a" and 9 for
// "target-bb", and a difference is reported in the same words as for a file.
TEST_F(MigrateTest, AStagedLinkMustPointAsFarAsTheLegacyOne) {
  fs::create_directories(legacy);
  fs::create_symlink("target-a", legacy / "link");
  const fs::path staged = root / "staged";
  fs::create_directories(staged);
  fs::create_symlink("target-bb", staged / "link");

  EXPECT_EQ(verify_staged_copy(legacy, staged), "校验没过:" + (legacy / "link").native() + " 应当 8 字节,暂存里是 9");
}

// The bytes 0xff and 0xfe never occur in UTF-8. The file keeps its raw name on disk, while the
// marker's text shows U+FFFD, the bytes ef bf bd, in place of 0xff.
TEST_F(MigrateTest, NamesThatAreNotUtf8AreMovedAndShownWithTheReplacementCharacter) {
  legacy = root / "old\xff";
  write(legacy / "bad\xfe.txt", "kept");

  const MigrationResult result = run();

  ASSERT_TRUE(result.outcome) << result.error;
  EXPECT_EQ(read(data / "bad\xfe.txt"), "kept");
  EXPECT_EQ(read(data / ".migrated-from-legacy"), "from=" + (root / "old\xef\xbf\xbd").native() + "\n");
}

TEST_F(MigrateTest, TheStepLogsOneLineAndAnnouncesOnlyFailures) {
  struct Notice {
    std::string title, body;
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // When false, the step gets no folder at all, only the reason "no home", which must show up in
    // the log without counting as a failure worth a notice.
    bool has_user_data_dir;
    std::string legacy_name;
    std::string expected_log;  // for failures: the start of the line
    bool fails;
  };
  const std::vector<Case> cases = {
      {"identifier equals the legacy name", [&] { make_five_entry_legacy(); }, true, "app.mivo.desktop",
       "[migrate] SamePath\n", false},
      {"no data folder", [] {}, false, "old-mivo", "[migrate] 取不到数据目录,跳过: no home\n", false},
      {"no legacy folder", [] {}, true, "old-mivo", "[migrate] NoLegacy\n", false},
      {"migrated", [&] { write(legacy / "mivo.db", "db"); }, true, "old-mivo", "[migrate] Migrated { files: 1 }\n",
       false},
      {"a file that cannot be copied",
       [&] {
         fs::create_directories(legacy);
         // A named pipe is neither file, folder nor link, which makes the copy fail without
         // depending on permissions. ASSERT_EQ returns only from this lambda, not from the test.
         ASSERT_EQ(mkfifo((legacy / "pipe").c_str(), 0600), 0);
       },
       true, "old-mivo", "[migrate] 失败: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(legacy);
    fs::remove_all(data);
    c.arrange();
    std::vector<Notice> notices;
    std::ostringstream log;

    // The step is given the parent folder and two names, which lead to the same legacy and data
    // paths that the fixture holds.
    run_migration_step(c.has_user_data_dir ? std::optional<fs::path>(root) : std::nullopt, "no home",
                       "app.mivo.desktop", c.legacy_name, log,
                       [&](const std::string& title, const std::string& body) { notices.push_back({title, body}); });

    if (!c.fails) {
      EXPECT_EQ(log.str(), c.expected_log);
      EXPECT_TRUE(notices.empty());
      continue;
    }
    const std::string line = log.str();
    ASSERT_TRUE(line.starts_with(c.expected_log)) << line;
    ASSERT_TRUE(line.ends_with("\n"));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
    // Cuts off the prefix and the final newline. What remains is the bare error, which the notice
    // below must repeat word for word.
    const std::string error = line.substr(c.expected_log.size(), line.size() - c.expected_log.size() - 1);
    EXPECT_NE(error.find((legacy / "pipe").native()), std::string::npos) << error;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Mivo:老数据还没搬过来");
    EXPECT_EQ(notices[0].body, "这一版换了数据目录,而搬家没成功(原因:" + error + ")。你的东西一个字节都没少,还在:" +
                                   legacy.native() + "。请把这句话发给我们。");
    // With no marker and no database in place, the next start tries again.
    EXPECT_FALSE(fs::exists(data / ".migrated-from-legacy"));
    EXPECT_TRUE(fs::exists(data / ".migrating")) << "left for the next start to remove";
  }
}

// The notice is an extra: an exception from the notifier must not leave the step, and an empty one
// must not be called, as that would throw as well.
TEST_F(MigrateTest, ANotifierThatFailsOrIsMissingChangesNothing) {
  fs::create_directories(legacy);
  ASSERT_EQ(mkfifo((legacy / "pipe").c_str(), 0600), 0);
  std::ostringstream with_throwing, without;

  run_migration_step(root, "", "app.mivo.desktop", "old-mivo", with_throwing,
                     [](const std::string&, const std::string&) { throw std::runtime_error("no notification daemon"); });
  run_migration_step(root, "", "app.mivo.desktop", "old-mivo", without, {});

  EXPECT_TRUE(with_throwing.str().starts_with("[migrate] 失败: "));
  // The second run meets the staging folder left by the first and must still fail with the same
  // text.
  EXPECT_EQ(with_throwing.str(), without.str());
}

TEST(MigrationStartEntry, FindsBothFoldersUnderTheUserDataFolder) {
  // The user data folder is read once per process, so the entry runs in a fresh one (this test
  // re-executed), which finds the folder made here through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kRootVar = "MIVO_MIGRATE_START_TEST_ROOT";
  // The parent finds the variable unset and creates the folder. The re-executed child inherits the
  // variable, skips this block and works in the same folder.
  if (std::getenv(kRootVar) == nullptr) {
    std::string pattern = (fs::temp_directory_path() / "mivo-migrate-start-XXXXXX").native();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    setenv(kRootVar, pattern.c_str(), 0);
  }
  const fs::path root = std::getenv(kRootVar);
  // Runs in both processes; the child writes the same content over the parent's file before it
  // migrates.
  write(root / build::kLegacyDirName / "mivo.db", "legacy database");

  // The pattern is matched against the child's stderr, and its anchors allow nothing there but the
  // one log line.
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        migrate_data_dir_on_start("mivo-start-test");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[migrate\\] Migrated \\{ files: 1 \\}\n$");
  // Only the parent gets this far, since the child exits inside the statement above; what it
  // checks is the child's work on disk.
  EXPECT_EQ(read(root / "mivo-start-test" / "mivo.db"), "legacy database");
  EXPECT_EQ(read(root / build::kLegacyDirName / "mivo.db"), "legacy database");
  // Cleared so that a repeated run in this process creates a new folder and does not reuse the
  // deleted one.
  unsetenv(kRootVar);
  fs::remove_all(root);
}

}  // namespace
}  // namespace mivo
