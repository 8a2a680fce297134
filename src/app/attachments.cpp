#include "app/attachments.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "shell/services/opener.h"

namespace fs = std::filesystem;

namespace mivo {
namespace {

constexpr const char* kFolder = "attachments";
constexpr const char* kOpenFolder = "attachments-open";
constexpr const char* kPartSuffix = ".part";
// An extension longer than this is no extension worth keeping when a name must be cut.
constexpr std::size_t kMaxKeptExtension = 32;

std::string errno_text(int err) { return std::strerror(err); }

Failure with(const char* what, const std::string& why) { return {std::string(what) + ": " + why}; }

// Writes the whole buffer to a new file; the error text of the first failing call, or nullopt.
std::optional<std::string> write_file(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno_text(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return errno_text(err);
    }
    done += static_cast<std::size_t>(n);
  }
  // The rename must publish complete bytes, also after a power cut.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return errno_text(err);
  }
  if (::close(fd) != 0) return errno_text(errno);
  return std::nullopt;
}

// The folder's own entry for a renamed file is only durable once the folder is synced.
std::optional<std::string> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_text(errno);
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  return synced == 0 ? std::nullopt : std::optional<std::string>(errno_text(err));
}

std::optional<std::string> read_file(const fs::path& file, std::string* out) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_text(errno);
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return errno_text(err);
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

bool forbidden(gunichar c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  return c < 0x80 && std::strchr("\"*/:<>?\\|", static_cast<int>(c)) != nullptr;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::optional<fs::path> xdg_dir(const gchar* dir, const std::string& identifier, const char* missing, std::string* why) {
  if (!dir || !*dir) {
    *why = missing;
    return std::nullopt;
  }
  return fs::path(dir) / identifier;
}

std::unique_ptr<AttachmentFiles>& files_slot() {
  static std::unique_ptr<AttachmentFiles> slot;
  return slot;
}

}  // namespace

bool is_attachment_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string clean_attachment_name(std::string_view id, std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last.empty() || !g_utf8_validate(last.data(), static_cast<gssize>(last.size()), nullptr)) return std::string(id);

  std::vector<gunichar> kept;
  for (const char* p = last.data(); p < last.data() + last.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (!forbidden(c)) kept.push_back(c);
  }
  std::size_t from = 0, to = kept.size();
  while (from < to && g_unichar_isspace(kept[from])) ++from;
  while (to > from && g_unichar_isspace(kept[to - 1])) --to;
  if (from == to) return std::string(id);

  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(kept[i], buf)));
  }
  return out;
}

std::string open_copy_name(std::string_view id, std::string_view name) {
  const std::string clean = clean_attachment_name(id, name);
  const std::string head = std::string(id) + "__";
  if (head.size() + clean.size() <= kMaxFileNameBytes) return head + clean;
  // Too long for the file system: shorten the stem, so the copy still opens with the right program.
  const std::size_t budget = kMaxFileNameBytes - head.size();
  const std::size_t dot = clean.rfind('.');
  std::string_view ext;
  if (dot != std::string::npos && dot > 0 && clean.size() - dot <= kMaxKeptExtension) ext = std::string_view(clean).substr(dot);
  const std::string_view stem = utf8_prefix(std::string_view(clean).substr(0, clean.size() - ext.size()), budget - ext.size());
  return head + std::string(stem) + std::string(ext);
}

AttachmentPlaces desktop_attachment_places(const std::string& identifier) {
  AttachmentPlaces places;
  places.data_dir = [identifier](std::string* why) {
    return xdg_dir(g_get_user_data_dir(), identifier, "系统没有给出用户数据目录", why);
  };
  places.cache_dir = [identifier](std::string* why) {
    return xdg_dir(g_get_user_cache_dir(), identifier, "系统没有给出用户缓存目录", why);
  };
  places.open = [](const fs::path& file) -> std::optional<std::string> {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (!uri) {
      std::string why = error ? error->message : "路径转不成地址";
      g_clear_error(&error);
      return why;
    }
    auto result = shell::launch_default_for_uri(uri);
    g_free(uri);
    return result;
  };
  return places;
}

Outcome<fs::path> AttachmentFiles::folder() const {
  std::string why;
  auto root = places_.data_dir ? places_.data_dir(&why) : std::nullopt;
  if (!root) return with("取应用数据目录失败", why.empty() ? "未知" : why);
  const fs::path dir = *root / kFolder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return with("建附件目录失败", ec.message());
  return dir;
}

Outcome<fs::path> AttachmentFiles::path_of(std::string_view id) const {
  if (!is_attachment_id(id)) return Failure{"附件 id 不合法: " + std::string(id)};
  auto dir = folder();
  if (auto* error = std::get_if<Failure>(&dir)) return *error;
  return std::get<fs::path>(dir) / std::string(id);
}

Outcome<Nothing> AttachmentFiles::write(std::string_view id, std::string_view bytes) const {
  auto path = path_of(id);
  if (auto* error = std::get_if<Failure>(&path)) return *error;
  if (bytes.size() > kAttachmentMaxBytes) {
    return with("写附件失败", "有 " + std::to_string(bytes.size()) + " 字节,超过单个附件 10 MB 的上限");
  }
  const fs::path target = std::get<fs::path>(path);
  fs::path part = target;
  part += kPartSuffix;
  if (auto error = write_file(part, bytes)) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return with("写附件失败", *error);
  }
  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return with("落附件失败", ec.message());
  }
  // Without it a power cut can leave the database naming a file the folder has lost. The file is in
  // place already: a failure here is reported, the page keeps its record and may write again.
  const auto sync = places_.sync_folder ? places_.sync_folder : sync_folder;
  if (auto error = sync(target.parent_path())) return with("落附件失败", *error);
  return Nothing{};
}

Outcome<std::string> AttachmentFiles::read(std::string_view id) const {
  auto path = path_of(id);
  if (auto* error = std::get_if<Failure>(&path)) return *error;
  std::string bytes;
  if (auto error = read_file(std::get<fs::path>(path), &bytes)) return with("读附件失败", *error);
  return bytes;
}

Outcome<Nothing> AttachmentFiles::remove(std::string_view id) const {
  auto path = path_of(id);
  if (auto* error = std::get_if<Failure>(&path)) return *error;
  std::error_code ec;
  fs::remove(std::get<fs::path>(path), ec);  // a file that is already gone is no failure
  if (ec) return with("删附件失败", ec.message());
  return Nothing{};
}

Outcome<std::vector<std::string>> AttachmentFiles::list() const {
  auto dir = folder();
  if (auto* error = std::get_if<Failure>(&dir)) return *error;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(std::get<fs::path>(dir), ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Ids are ASCII, so the id rule also rules out names that are not UTF-8; ".part" files never pass.
    if (!is_attachment_id(name)) continue;
    std::error_code kind_ec;
    const fs::file_status st = it->symlink_status(kind_ec);
    if (kind_ec) return with("列附件目录失败", kind_ec.message());
    if (fs::is_regular_file(st)) names.push_back(name);
  }
  if (ec) return with("列附件目录失败", ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

Outcome<uint64_t> AttachmentFiles::clear() const {
  auto dir = folder();
  if (auto* error = std::get_if<Failure>(&dir)) return *error;
  // Clearing must not be blocked by an entry that cannot be listed: it is removed all the same.
  auto listed = list();
  const uint64_t count = std::holds_alternative<std::vector<std::string>>(listed)
                             ? std::get<std::vector<std::string>>(listed).size()
                             : 0;
  const fs::path folder_path = std::get<fs::path>(dir);
  std::error_code ec;
  fs::remove_all(folder_path, ec);
  if (ec) return with("清附件目录失败", ec.message());
  fs::create_directories(folder_path, ec);
  if (ec) return with("建附件目录失败", ec.message());
  // The copies handed to other programs carry the attachments' names: they go with the files.
  std::string why;
  if (auto cache = places_.cache_dir ? places_.cache_dir(&why) : std::nullopt) {
    fs::remove_all(*cache / kOpenFolder, ec);
    if (ec) return with("清附件目录失败", ec.message());
  }
  return count;
}

Outcome<Nothing> AttachmentFiles::open(std::string_view id, std::string_view name) const {
  auto path = path_of(id);
  if (auto* error = std::get_if<Failure>(&path)) return *error;
  std::string why;
  auto cache = places_.cache_dir ? places_.cache_dir(&why) : std::nullopt;
  if (!cache) return with("取缓存目录失败", why.empty() ? "未知" : why);
  const fs::path dir = *cache / kOpenFolder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return with("建缓存目录失败", ec.message());
  const fs::path copy = dir / open_copy_name(id, name);
  // A leftover at the copy's name (even a link someone put there) is replaced, never written through.
  fs::remove(copy, ec);
  if (!ec) fs::copy_file(std::get<fs::path>(path), copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return with("准备打开失败", ec.message());
  if (!places_.open) return with("打开失败", "没有能打开它的程序");
  if (auto error = places_.open(copy)) return with("打开失败", *error);
  return Nothing{};
}

AttachmentFiles& attachment_files(const std::string& identifier) {
  auto& slot = files_slot();
  if (!slot) slot = std::make_unique<AttachmentFiles>(desktop_attachment_places(identifier));
  return *slot;
}

void set_attachment_files(std::unique_ptr<AttachmentFiles> files) { files_slot() = std::move(files); }

}  // namespace mivo
