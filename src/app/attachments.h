#pragma once
// Attachment files: one file per attachment, named by its id, in the data folder's "attachments";
// copies for opening in the cache folder's "attachments-open". Each command gives its value or the
// Chinese failure text the page shows as it stands.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mivo {

/** One attachment's bytes may not exceed this (10 MiB), here as on the page. */
inline constexpr std::size_t kAttachmentMaxBytes = 10u * 1024 * 1024;
/** Longest file name most Linux file systems accept, in bytes. */
inline constexpr std::size_t kMaxFileNameBytes = 255;

/** 1 to 64 bytes, each an ASCII letter, digit, "_" or "-". */
bool is_attachment_id(std::string_view id);

/** The file name part of an open copy: the picked name's last component without unsafe characters. */
std::string clean_attachment_name(std::string_view id, std::string_view name);

/** id + "__" + clean name, cut to kMaxFileNameBytes with the extension kept. */
std::string open_copy_name(std::string_view id, std::string_view name);

/** A command's failure: the text the page shows. */
struct Failure {
  std::string text;
};
template <class T>
using Outcome = std::variant<T, Failure>;
struct Nothing {};

/** Where the two folders live, and how a copy is handed to the default application. */
struct AttachmentPlaces {
  /** The roaming data folder + identifier, or nullopt with the reason. */
  std::function<std::optional<std::filesystem::path>(std::string* why)> data_dir;
  /** The local cache folder + identifier, or nullopt with the reason. */
  std::function<std::optional<std::filesystem::path>(std::string* why)> cache_dir;
  /** Opens the file with the system's default application; an error text or nullopt. */
  std::function<std::optional<std::string>(const std::filesystem::path& file)> open;
  /** Makes a folder's entries durable (fsync of the folder); an error text or nullopt. Empty: the real one. */
  std::function<std::optional<std::string>(const std::filesystem::path& folder)> sync_folder;
};

/** The places of this desktop (XDG data and cache folders, GIO's default handler). */
AttachmentPlaces desktop_attachment_places(const std::string& identifier);

class AttachmentFiles {
 public:
  explicit AttachmentFiles(AttachmentPlaces places) : places_(std::move(places)) {}

  /** The attachments folder (created on demand) joined with the id. */
  Outcome<std::filesystem::path> path_of(std::string_view id) const;

  Outcome<Nothing> write(std::string_view id, std::string_view bytes) const;
  Outcome<std::string> read(std::string_view id) const;
  Outcome<Nothing> remove(std::string_view id) const;
  Outcome<std::vector<std::string>> list() const;
  Outcome<uint64_t> clear() const;
  Outcome<Nothing> open(std::string_view id, std::string_view name) const;

 private:
  Outcome<std::filesystem::path> folder() const;
  AttachmentPlaces places_;
};

/** The process's attachment files; built for the given identifier on first use. */
AttachmentFiles& attachment_files(const std::string& identifier);
/** Tests: replaces the process's attachment files (nullptr goes back to the desktop places). */
void set_attachment_files(std::unique_ptr<AttachmentFiles> files);

}  // namespace mivo
