#include "app/migrate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>
#include <vector>

#include <glib.h>

#include "build_settings.h"
#include "shell/folders.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerName = ".migrated-from-legacy";
constexpr const char* kStagingName = ".migrating";
constexpr const char* kNoteName = "数据从哪儿来.txt";
constexpr const char* kDatabase = "mivo.db";
constexpr std::array<const char*, 2> kCompanions = {"mivo.db-shm", "mivo.db-wal"};
// Names that are ours (marker, staging) or not worth a second copy on disk (the local model).
constexpr std::array<const char*, 3> kSkippedNames = {".migrated-from-legacy", ".migrating", "local-ai"};
// An entry already in the data folder is renamed to this (plus a counter if taken), never deleted.
constexpr const char* kSetAsideSuffix = ".before-migration";

bool is_skipped(const fs::path& name) {
  return std::find(kSkippedNames.begin(), kSkippedNames.end(), name.native()) != kSkippedNames.end();
}

/** The path as UTF-8 text; unreadable byte sequences become U+FFFD. */
std::string display(const fs::path& p) {
  const std::string& raw = p.native();
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

std::string fs_error(const std::error_code& ec, const fs::path& p) { return ec.message() + ": " + display(p); }

std::string fs_error(const std::error_code& ec, const fs::path& from, const fs::path& to) {
  return ec.message() + ": " + display(from) + " -> " + display(to);
}

/** The entry's own status: links are looked at, not through. A missing entry is not an error. */
fs::file_status lstat(const fs::path& p, std::error_code& ec) {
  fs::file_status st = fs::symlink_status(p, ec);
  if (st.type() == fs::file_type::not_found) ec.clear();
  return st;
}

/** A file's size, or for a symbolic link the length of what it points to (the link is not followed). */
std::uintmax_t entry_size(const fs::path& p, std::error_code& ec) {
  const fs::file_status st = fs::symlink_status(p, ec);
  if (ec) return 0;
  if (fs::is_symlink(st)) return fs::read_symlink(p, ec).native().size();
  return fs::file_size(p, ec);
}

MigrateStatus write_text_file(const fs::path& p, const std::string& text) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) return fs_error(std::error_code(errno, std::generic_category()), p);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int write_errno = errno;
  if (std::fclose(f) != 0) return fs_error(std::error_code(errno, std::generic_category()), p);
  if (!written) return fs_error(std::error_code(write_errno, std::generic_category()), p);
  return std::nullopt;
}

/** Moves an entry that is in the way to a free "<name>.before-migration[-N]" beside it. */
MigrateStatus set_aside(const fs::path& target) {
  for (int n = 1;; ++n) {
    fs::path candidate = target;
    candidate += kSetAsideSuffix;
    if (n > 1) candidate += "-" + std::to_string(n);
    std::error_code ec;
    const fs::file_status st = lstat(candidate, ec);
    if (ec) return fs_error(ec, candidate);
    if (fs::exists(st)) continue;
    fs::rename(target, candidate, ec);
    if (ec) return fs_error(ec, target, candidate);
    return std::nullopt;
  }
}

/**
 * Puts a staged entry at `target`. A directory already there receives the staged one's entries
 * (recursively); any other entry already there is set aside first. Nothing in the data folder is
 * deleted: it may hold things the user made with this version before the old folder turned up.
 */
MigrateStatus place(const fs::path& staged, const fs::path& target) {
  std::error_code ec;
  const fs::file_status target_st = lstat(target, ec);
  if (ec) return fs_error(ec, target);
  if (fs::exists(target_st)) {
    const fs::file_status staged_st = lstat(staged, ec);
    if (ec) return fs_error(ec, staged);
    if (fs::is_directory(target_st) && fs::is_directory(staged_st)) {
      std::vector<fs::path> names;
      fs::directory_iterator it(staged, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename());
      if (ec) return fs_error(ec, staged);
      for (const fs::path& name : names) {
        if (auto error = place(staged / name, target / name)) return error;
      }
      return std::nullopt;
    }
    if (auto error = set_aside(target)) return error;
  }
  fs::rename(staged, target, ec);
  if (ec) return fs_error(ec, staged, target);
  return std::nullopt;
}

/**
 * Flushes every staged file and folder to the disk, folders after what they hold. The database is
 * moved in last and then counts as "done" for ever: the copies must not still sit in a cache then.
 */
MigrateStatus sync_tree(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  if (ec) return fs_error(ec, p);
  if (fs::is_symlink(st)) return std::nullopt;  // a link's own bytes live in its folder
  if (fs::is_directory(st)) {
    fs::directory_iterator it(p, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (auto error = sync_tree(it->path())) return error;
    }
    if (ec) return fs_error(ec, p);
  }
  if (auto error = shell::sync_to_disk(p.string())) return *error;
  return std::nullopt;
}

/** Copy, verify, move into place, explain, mark. */
MigrationResult migrate(const MigrationFolders& folders,
                        const std::function<void(const fs::path& staging)>& after_copy) {
  const fs::path& legacy = folders.legacy;
  const fs::path& data = folders.data;
  auto failed = [](std::string error) { return MigrationResult{std::nullopt, std::move(error)}; };
  std::error_code ec;

  fs::create_directories(data, ec);
  if (ec) return failed(fs_error(ec, data));

  const fs::path staging = data / kStagingName;
  if (fs::exists(lstat(staging, ec))) fs::remove_all(staging, ec);
  if (ec) return failed(fs_error(ec, staging));
  fs::create_directory(staging, ec);
  if (ec) return failed(fs_error(ec, staging));

  std::vector<std::string> copied;
  fs::directory_iterator it(legacy, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (is_skipped(name)) continue;
    if (auto error = copy_tree(it->path(), staging / name)) return failed(*error);
    copied.push_back(name.native());
  }
  if (ec) return failed(fs_error(ec, legacy));

  if (after_copy) after_copy(staging);
  if (auto error = verify_staged_copy(legacy, staging)) return failed(*error);
  if (auto error = sync_tree(staging)) return failed(*error);

  const std::vector<std::string> order = migration_move_order(copied);
  for (const std::string& name : order) {
    if (name == kDatabase) {
      // Everything else is in place on the disk before the database makes the move count as done.
      if (auto error = shell::sync_to_disk(data.string())) return failed(*error);
      // A log or shared-memory file of some other database must never be paired with this one.
      for (const char* companion : kCompanions) {
        if (std::find(copied.begin(), copied.end(), companion) != copied.end()) continue;
        const fs::file_status st = lstat(data / companion, ec);
        if (ec) return failed(fs_error(ec, data / companion));
        if (!fs::exists(st)) continue;
        if (auto error = set_aside(data / companion)) return failed(*error);
      }
    }
    if (auto error = place(staging / name, data / name)) return failed(*error);
  }

  if (auto error = shell::sync_to_disk(data.string())) return failed(*error);
  fs::remove_all(staging, ec);  // only leftovers of our own copy; the next start removes them otherwise

  if (auto error = write_origin_note(data, legacy)) return failed(*error);
  if (auto error = write_marker_file(data, legacy)) return failed(*error);
  return {MigrationOutcome{MigrationOutcome::Kind::Migrated, order.size()}, {}};
}

}  // namespace

/**
 * Attachments and the database's companions first, the database itself last: "mivo.db" in the data
 * folder means "done" to every later start, so it must not appear before the rest is in place.
 */
std::vector<std::string> migration_move_order(const std::vector<std::string>& copied) {
  auto was_copied = [&](const std::string& name) {
    return std::find(copied.begin(), copied.end(), name) != copied.end();
  };
  std::vector<std::string> order;
  for (const char* first : {"attachments", kCompanions[0], kCompanions[1]}) {
    if (was_copied(first)) order.emplace_back(first);
  }
  std::vector<std::string> others;
  for (const std::string& name : copied) {
    if (name != kDatabase && std::find(order.begin(), order.end(), name) == order.end()) others.push_back(name);
  }
  std::stable_sort(others.begin(), others.end());
  order.insert(order.end(), others.begin(), others.end());
  if (was_copied(kDatabase)) order.emplace_back(kDatabase);
  return order;
}

std::string to_string(const MigrationOutcome& outcome) {
  switch (outcome.kind) {
    case MigrationOutcome::Kind::NoLegacy: return "NoLegacy";
    case MigrationOutcome::Kind::SamePath: return "SamePath";
    case MigrationOutcome::Kind::AlreadyDone: return "AlreadyDone";
    case MigrationOutcome::Kind::NewerPresent: return "NewerPresent";
    case MigrationOutcome::Kind::Migrated: return "Migrated { files: " + std::to_string(outcome.files) + " }";
  }
  return "?";
}

fs::path legacy_dir_for(const fs::path& data_dir, std::string_view legacy_name) {
  const fs::path parent = data_dir.parent_path();
  if (parent.empty() || parent == data_dir) return data_dir;
  return parent / legacy_name;
}

MigrateStatus copy_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(source, ec);
  if (!ec && fs::is_directory(st)) {
    fs::create_directories(target, ec);
    if (ec) return fs_error(ec, target);
    fs::directory_iterator it(source, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (auto error = copy_tree(it->path(), target / it->path().filename())) return error;
    }
    if (ec) return fs_error(ec, source);
    return std::nullopt;
  }
  const bool is_link = !ec && fs::is_symlink(st);
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fs_error(ec, target.parent_path());
  // A link is copied as the link itself: following it could loop or drag in data that is not ours.
  if (is_link) {
    fs::copy_symlink(source, target, ec);
  } else {
    fs::copy_file(source, target, ec);
  }
  if (ec) return fs_error(ec, source, target);
  return std::nullopt;
}

MigrateStatus verify_staged_copy(const fs::path& legacy_dir, const fs::path& staged_dir) {
  std::error_code ec;
  fs::directory_iterator it(legacy_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    const fs::path name = entry.filename();
    if (is_skipped(name)) continue;
    const fs::path counterpart = staged_dir / name;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return fs_error(ec, entry);
    if (fs::is_directory(st)) {
      if (auto error = verify_staged_copy(entry, counterpart)) return error;
      continue;
    }
    const std::uintmax_t expected = entry_size(entry, ec);
    if (ec) return fs_error(ec, entry);
    std::error_code staged_ec;
    const std::uintmax_t staged = entry_size(counterpart, staged_ec);
    if (!staged_ec && staged == expected) continue;
    return "校验没过:" + display(entry) + " 应当 " + std::to_string(expected) + " 字节,暂存里是 " +
           (staged_ec ? std::string("根本不在") : std::to_string(staged));
  }
  if (ec) return fs_error(ec, legacy_dir);
  return std::nullopt;
}

MigrateStatus write_origin_note(const fs::path& data_dir, const fs::path& legacy_dir) {
  const std::string text =
      "这份数据是从下面这个目录搬过来的:\n"
      "\n"
      "  " + display(legacy_dir) + "\n"
      "\n"
      "老目录**没有删** —— 你的东西在两边都在。确认新版一切正常之后,\n"
      "你可以自己删掉老目录;我们不会替你删。\n"
      "\n"
      "⚠ 有一样没搬:local-ai(本地模型)。它可以重新下载,\n"
      "所以没有为它多占一份磁盘。需要时在设置里重新下载即可。\n";
  return write_text_file(data_dir / kNoteName, text);
}

MigrateStatus write_marker_file(const fs::path& data_dir, const fs::path& legacy_dir) {
  return write_text_file(data_dir / kMarkerName, "from=" + display(legacy_dir) + "\n");
}

MigrationResult migrate_legacy_data_dir(const MigrationFolders& folders,
                                        const std::function<void(const fs::path& staging)>& after_copy) {
  try {
    using Kind = MigrationOutcome::Kind;
    if (folders.legacy == folders.data) return {MigrationOutcome{Kind::SamePath}, {}};
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folders.legacy, ec)) || ec) return {MigrationOutcome{Kind::NoLegacy}, {}};
    if (fs::exists(lstat(folders.data / kMarkerName, ec))) return {MigrationOutcome{Kind::AlreadyDone}, {}};
    if (fs::exists(lstat(folders.data / kDatabase, ec))) return {MigrationOutcome{Kind::NewerPresent}, {}};
    return migrate(folders, after_copy);
  } catch (const std::exception& e) {
    // Start-up must go on whatever happens here.
    return {std::nullopt, e.what()};
  }
}

void run_migration_step(const std::optional<fs::path>& user_data_dir, std::string_view user_data_dir_error,
                        std::string_view identifier, std::string_view legacy_name, std::ostream& log,
                        const MigrationNotifier& notify) {
  if (!user_data_dir) {
    log << "[migrate] 取不到数据目录,跳过: " << user_data_dir_error << "\n";
    return;
  }
  const fs::path data = *user_data_dir / identifier;
  const fs::path legacy = legacy_dir_for(data, legacy_name);
  const MigrationResult result = migrate_legacy_data_dir({legacy, data});
  if (result.outcome) {
    log << "[migrate] " << to_string(*result.outcome) << "\n";
    return;
  }
  log << "[migrate] 失败: " << result.error << "\n";
  if (!notify) return;
  try {
    notify("Mivo:老数据还没搬过来", "这一版换了数据目录,而搬家没成功(原因:" + result.error +
                                        ")。你的东西一个字节都没少,还在:" + display(legacy) +
                                        "。请把这句话发给我们。");
  } catch (...) {
    // Not being able to show the notice changes nothing: the log line is written and start-up goes on.
  }
}

void migrate_data_dir_on_start(std::string_view identifier, const MigrationNotifier& notify) {
  const gchar* dir = g_get_user_data_dir();
  std::optional<fs::path> user_data_dir;
  std::string error;
  if (dir == nullptr || *dir == '\0') {
    error = "用户数据目录为空";
  } else if (!fs::path(dir).is_absolute()) {
    error = std::string("用户数据目录不是绝对路径: ") + dir;
  } else {
    user_data_dir = fs::path(dir);
  }
  run_migration_step(user_data_dir, error, identifier, build::kLegacyDirName, std::cerr, notify);
}

}  // namespace mivo
