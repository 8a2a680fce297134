#pragma once
// Moving an older data folder (a sibling with the legacy name) into the data folder, once and safely:
// copy into ".migrating", verify sizes, move into place with the database last, leave the old folder
// untouched with a note saying where the data came from.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mivo {

struct MigrationOutcome {
  enum class Kind { NoLegacy, SamePath, AlreadyDone, NewerPresent, Migrated };
  Kind kind = Kind::NoLegacy;
  std::size_t files = 0;  // top-level entries moved into place; Migrated only

  bool operator==(const MigrationOutcome&) const = default;
};

/** The log form: the variant name, and for Migrated "Migrated { files: N }". */
std::string to_string(const MigrationOutcome& outcome);

struct MigrationFolders {
  std::filesystem::path legacy;  // the old data folder, only ever read
  std::filesystem::path data;    // the data folder the program uses now
};

/** Either the outcome, or the text of the error that ended the migration. */
struct MigrationResult {
  std::optional<MigrationOutcome> outcome;
  std::string error;
};

/** Nothing on success, else the text of the first error. */
using MigrateStatus = std::optional<std::string>;

/** Shows a desktop notification (title, body); its own failure is its business. */
using MigrationNotifier = std::function<void(const std::string& title, const std::string& body)>;

/** The legacy folder: the data folder's parent joined with `legacy_name` (no parent: the data folder). */
std::filesystem::path legacy_dir_for(const std::filesystem::path& data_dir, std::string_view legacy_name);

/**
 * The order the copied top-level names are moved in: "attachments", "mivo.db-shm", "mivo.db-wal",
 * the other names by their bytes, "mivo.db" last.
 */
std::vector<std::string> migration_move_order(const std::vector<std::string>& copied);

/**
 * The whole migration. `after_copy` runs between the copy and its verification with the staging
 * folder; it exists so tests can disturb the staged copy. Never throws.
 */
MigrationResult migrate_legacy_data_dir(
    const MigrationFolders& folders,
    const std::function<void(const std::filesystem::path& staging)>& after_copy = {});

// The steps, each returning nothing or the first error's text. Symbolic links are copied as links,
// never followed.
MigrateStatus copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);
MigrateStatus verify_staged_copy(const std::filesystem::path& legacy_dir, const std::filesystem::path& staged_dir);
MigrateStatus write_origin_note(const std::filesystem::path& data_dir, const std::filesystem::path& legacy_dir);
MigrateStatus write_marker_file(const std::filesystem::path& data_dir, const std::filesystem::path& legacy_dir);

/**
 * Runs the migration for the folders derived from `user_data_dir` (nothing: it could not be obtained,
 * `user_data_dir_error` says why), writes the "[migrate] " line to `log` and, on failure, calls `notify`.
 */
void run_migration_step(const std::optional<std::filesystem::path>& user_data_dir,
                        std::string_view user_data_dir_error, std::string_view identifier,
                        std::string_view legacy_name, std::ostream& log, const MigrationNotifier& notify);

/**
 * The setup step's entry: the data folder is the user data folder joined with `identifier`, the legacy
 * name is the build setting, the log is standard error. An empty `notify` shows nothing.
 */
void migrate_data_dir_on_start(std::string_view identifier, const MigrationNotifier& notify = {});

}  // namespace mivo
