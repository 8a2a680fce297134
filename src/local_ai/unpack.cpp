/*
 * Turns a ZIP archive into a flat folder holding the server program and its shared libraries.
 * extract_runtime_zip walks the entries, reduces each name to its last component, filters it
 * through runtime_entry_kept and hands it to write_link or write_entry. All output goes to a
 * staging folder beside the destination. Dangling links are then dropped, the server program is
 * required, and the staging folder is synced and renamed into place. One Budget is shared by all
 * file entries, so the total limit applies across the archive.
 */
#include "local_ai/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shell/folders.h"

namespace mivo {
namespace fs = std::filesystem;
namespace {

// Accepts both separators, since some ZIP tools write backslashes. An entry called
// "../../bin/libfoo.so" is reduced to "libfoo.so", so folders named in the archive do not affect
// where it is written.
std::string_view last_component(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// libfoo.so, libfoo.so.1, libfoo.so.1.2.3
bool shared_library_name(std::string_view name) {
  // Tries every ".so" in the name, because the first may not be the suffix. In "libfoo.socket.so"
  // the first match is followed by "cket.so" and is passed over; the second ends the name and is
  // accepted.
  for (size_t at = name.find(".so"); at != std::string_view::npos; at = name.find(".so", at + 1)) {
    if (at == 0) continue;
    const std::string_view rest = name.substr(at + 3);
    if (rest.empty()) return true;
    if (rest.size() < 2 || rest.front() != '.') continue;
    bool version = true;
    for (char c : rest) version = version && (c == '.' || (c >= '0' && c <= '9'));
    if (version) return true;
  }
  return false;
}

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// Owns the handle so that every return path closes it. zip_discard drops the archive without
// writing anything back.
class Archive {
 public:
  explicit Archive(zip_t* z) : z_(z) {}
  ~Archive() {
    if (z_) zip_discard(z_);
  }
  zip_t* get() const { return z_; }

 private:
  zip_t* z_;
};

struct Budget {
  UnpackLimits limits;
  uint64_t total = 0;
};

// Unpacks one regular file and returns the failure text, or nullopt. A partly written file is left
// behind on failure, as the caller removes the whole staging folder.
std::optional<std::string> write_entry(zip_t* z, zip_uint64_t index, const fs::path& target, Budget& budget) {
  zip_file_t* in = zip_fopen_index(z, index, 0);
  if (!in) return "解包失败: " + std::string(zip_strerror(z));
  std::error_code ec;
  fs::remove(target, ec);  // a later entry of the same name replaces the earlier one, link or file
  const bool program = target.filename() == kServerProgram;
  // O_EXCL and O_NOFOLLOW make the open fail if something still has this name after the removal,
  // rather than writing through it. Only the server program gets execute permission.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, program ? 0755 : 0644);
  if (fd < 0) {
    const std::string why = std::strerror(errno);
    zip_fclose(in);
    return "解包失败: " + why;
  }
  std::vector<char> buffer(1 << 16);
  uint64_t written = 0;
  std::optional<std::string> failure;
  for (;;) {
    const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
    if (n < 0) {
      failure = "解包失败: " + std::string(zip_file_strerror(in));
      break;
    }
    if (n == 0) break;
    // Counted on what actually comes out, not on the sizes the archive claims.
    written += static_cast<uint64_t>(n);
    budget.total += static_cast<uint64_t>(n);
    // Checked before the chunk is written, so the bytes that go over a limit do not reach the
    // disk.
    if (written > budget.limits.max_entry_bytes || budget.total > budget.limits.max_total_bytes) {
      failure = std::string("解包失败: 解开的文件超过了上限");
      break;
    }
    const char* p = buffer.data();
    size_t left = static_cast<size_t>(n);
    // write may take fewer bytes than offered, so the pointer and the remainder advance until the
    // chunk is used up.
    while (left) {
      const ssize_t w = ::write(fd, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = "解包失败: " + std::string(std::strerror(errno));
        break;
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
    if (failure) break;
  }
  zip_fclose(in);
  if (!failure && ::fsync(fd) != 0) failure = "解包失败: " + std::string(std::strerror(errno));
  // The descriptor is closed even after a failure, but an earlier error text is kept over one from
  // close.
  if (::close(fd) != 0 && !failure) failure = "解包失败: " + std::string(std::strerror(errno));
  return failure;
}

// A symbolic link in the archive (libfoo.so -> libfoo.so.1) stays a link, to the flat name of its target.
std::optional<std::string> write_link(zip_t* z, zip_uint64_t index, const fs::path& target) {
  zip_file_t* in = zip_fopen_index(z, index, 0);
  if (!in) return "解包失败: " + std::string(zip_strerror(z));
  char buffer[4096];
  // The content of a link entry is its target path, read here without a terminating NUL; the
  // length n marks its end.
  const zip_int64_t n = zip_fread(in, buffer, sizeof buffer - 1);
  zip_fclose(in);
  if (n < 0) return std::string("解包失败: 读不出链接");
  const std::string to(last_component(std::string_view(buffer, static_cast<size_t>(n))));
  // A link that would point at itself once flattened is skipped too: "libfoo.so" pointing to
  // "../lib/libfoo.so" would otherwise replace the real file.
  if (!runtime_entry_kept(to) || to == target.filename()) return std::nullopt;  // nothing of ours to point at
  std::error_code ec;
  fs::remove(target, ec);
  fs::create_symlink(to, target, ec);
  if (ec) return "解包失败: " + ec.message();
  return std::nullopt;
}

}  // namespace

bool runtime_entry_kept(std::string_view name) {
  if (name == kServerProgram) return true;
  return shared_library_name(name) && name.find("rpc") == std::string_view::npos;
}

std::optional<std::string> extract_runtime_zip(const fs::path& archive, const fs::path& folder, UnpackLimits limits) {
  std::error_code ec;
  // For "runtime" this is "runtime.partial" in the same parent folder, which lets the final step
  // be a plain rename. Leftovers of an interrupted run are cleared first.
  const fs::path staging = folder.string() + ".partial";
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return "建目录失败: " + ec.message();
  auto fail = [&](std::string text) -> std::optional<std::string> {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return text;
  };

  int code = 0;
  Archive z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!z.get()) return fail("打开包失败: " + zip_error_text(code));
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0) return fail("解包失败: " + std::string(zip_strerror(z.get())));

  Budget budget{limits};
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
    if (!raw) return fail("解包失败: " + std::string(zip_strerror(z.get())));
    const std::string_view full(raw);
    if (full.empty() || full.back() == '/' || full.back() == '\\') continue;
    const std::string_view name = last_component(full);
    if (name.empty() || !runtime_entry_kept(name)) continue;
    // These stay zero if the attributes cannot be read, and the entry is then handled as a regular
    // file.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(z.get(), i, 0, &opsys, &attributes);
    // For Unix entries the upper 16 bits hold the file mode: 0xA1FF0000 shifted right by 16 is
    // 0xA1FF, octal 0120777, a symbolic link.
    const bool link = opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
    const bool directory = opsys == ZIP_OPSYS_UNIX && S_ISDIR(attributes >> 16);
    if (directory) continue;
    const fs::path target = staging / std::string(name);
    if (auto error = link ? write_link(z.get(), i, target) : write_entry(z.get(), i, target, budget)) {
      return fail(*error);
    }
  }
  // A link whose target was not among the kept files would only dangle.
  for (const auto& e : fs::directory_iterator(staging, ec)) {
    std::error_code ignored;
    // exists follows the link while is_symlink looks at the link itself, so together they pick out
    // links without a target.
    if (e.is_symlink(ignored) && !fs::exists(e.path(), ignored)) fs::remove(e.path(), ignored);
  }
  if (!fs::exists(staging / kServerProgram, ec) || fs::is_symlink(staging / kServerProgram, ec)) {
    return fail("运行时包里没有 llama-server");
  }
  // The files are synced as they are written; the folder's names before it takes the runtime's place,
  // and the parent after, so a power cut never leaves a "runtime" that looks ready but is not.
  if (auto error = shell::sync_to_disk(staging.string())) return fail("解包失败: " + *error);
  // The old folder has to go first, because a rename cannot replace a directory that is not empty.
  fs::remove_all(folder, ec);
  if (ec) return fail("解包失败: " + ec.message());
  fs::rename(staging, folder, ec);
  if (ec) return fail("解包失败: " + ec.message());
  // Returns directly instead of through fail, since the staging folder has already been renamed
  // and there is nothing left to remove.
  if (auto error = shell::sync_to_disk(folder.parent_path().string())) return "解包失败: " + *error;
  return std::nullopt;
}

}  // namespace mivo
