#include "local_ai/download.h"

#include <curl/curl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "shell/services/updater.h"

namespace mivo {
namespace fs = std::filesystem;
namespace {

void curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

/** Start of "bytes A-B/T"; nullopt when the header is missing or not of that form. */
std::optional<uint64_t> content_range_start(CURL* curl) {
  curl_header* h = nullptr;
  if (curl_easy_header(curl, "Content-Range", 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return std::nullopt;
  const char* v = h->value;
  if (std::strncmp(v, "bytes ", 6) != 0) return std::nullopt;
  v += 6;
  char* end = nullptr;
  errno = 0;
  const unsigned long long start = std::strtoull(v, &end, 10);
  if (errno || end == v || *end != '-') return std::nullopt;
  return start;
}

struct Transfer {
  CURL* curl = nullptr;
  fs::path destination;
  std::string stage;
  const LocalAiProgressSink* progress = nullptr;
  uint64_t existing = 0;
  uint64_t max_bytes = 0;

  bool begun = false;    // the response was judged and the file opened
  bool body = false;     // at least one chunk arrived
  long status = 0;
  std::FILE* file = nullptr;
  uint64_t total = 0;
  uint64_t done = 0;
  int last = -1;
  std::string failure;   // our own reason to stop the transfer
  bool refused_range = false;

  ~Transfer() {
    if (file) std::fclose(file);
  }

  // Judges the response once its headers are in: where the body goes and how much is expected.
  bool begin() {
    begun = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 416 && existing > 0) {
      refused_range = true;
      return false;
    }
    if (status < 200 || status > 299) {
      failure = "下载失败: HTTP " + std::to_string(status);
      return false;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const uint64_t length = announced > 0 ? static_cast<uint64_t>(announced) : 0;
    bool append = false;
    if (status == 206) {
      // A partial answer is only usable where it continues exactly what is on disk.
      const auto start = content_range_start(curl);
      if (!start || *start != existing) {
        failure = "下载失败: 服务器给的续传范围和请求的不符";
        std::error_code ec;
        fs::remove(destination, ec);  // the next attempt starts clean instead of asking the same again
        return false;
      }
      append = existing > 0;
    }
    if (append) {
      total = length + existing;
      done = existing;
    } else {
      total = length;
      done = 0;
    }
    // Refused before a byte is written (or the part on disk is cut): an announced body past the bound
    // would only fill the disk before the check at the end fails.
    if (max_bytes && total > max_bytes) {
      failure = "下载失败: 文件比预期的大";
      return false;
    }
    file = std::fopen(destination.c_str(), append ? "ab" : "wb");
    if (!file) {
      failure = std::string("写文件失败: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  bool write(const char* data, size_t n) {
    if (!begun && !begin()) return false;
    if (!file) return false;
    body = true;
    if (max_bytes && done + n > max_bytes) {
      failure = "下载失败: 文件比预期的大";
      return false;
    }
    if (n && std::fwrite(data, 1, n, file) != n) {
      failure = std::string("写文件失败: ") + std::strerror(errno);
      return false;
    }
    done += n;
    if (total > 0) {
      // A server that sends more than it announced must not push the bar past full.
      const uint64_t pct = done * 100 / total;
      const int percent = pct > 100 ? 100 : static_cast<int>(pct);
      if (percent != last) {
        last = percent;
        if (*progress) (*progress)(stage, percent);
      }
    }
    return true;
  }
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  return t->write(data, n) ? n : 0;
}

std::optional<std::string> attempt(const std::string& url, const fs::path& destination, const std::string& stage,
                                   const LocalAiProgressSink& progress, uint64_t max_bytes, bool* refused_range) {
  *refused_range = false;
  std::error_code ec;
  const auto size = fs::file_size(destination, ec);
  Transfer t;
  t.destination = destination;
  t.stage = stage;
  t.progress = &progress;
  t.existing = ec ? 0 : size;
  t.max_bytes = max_bytes;

  CURL* curl = curl_easy_init();
  if (!curl) return std::string("下载失败: 无法初始化网络");
  t.curl = curl;
  char message[CURL_ERROR_SIZE] = {0};
  const std::string range = "bytes=" + std::to_string(t.existing) + "-";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects stay on https; plain http only between loopback fixtures (the only http addresses allowed).
  const bool loopback = curl_strnequal(url.c_str(), "http:", 5) != 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, loopback ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // No limit on the whole download (700 MB take a while), but a stalled connection gives up.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (t.existing > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str() + 6);
  const CURLcode rc = curl_easy_perform(curl);
  // An empty body never reaches the write callback: judge the answer here then.
  if (rc == CURLE_OK && !t.begun) t.begin();
  curl_easy_cleanup(curl);

  if (t.refused_range) {
    *refused_range = true;
    return std::string("下载失败: HTTP 416");
  }
  if (!t.failure.empty()) return t.failure;
  if (rc != CURLE_OK) {
    const std::string why = message[0] ? message : curl_easy_strerror(rc);
    return (t.body ? "下载中断: " : "下载失败: ") + why;
  }
  if (t.file) {
    // On the disk before anything renames or counts the file as complete.
    const bool flushed = std::fflush(t.file) == 0 && ::fsync(::fileno(t.file)) == 0;
    const int err = errno;
    const bool closed = std::fclose(t.file) == 0;
    t.file = nullptr;
    if (!flushed || !closed) return std::string("写文件失败: ") + std::strerror(flushed ? errno : err);
  }
  return std::nullopt;
}

}  // namespace

bool local_ai_url_allowed(const std::string& url) { return shell::update_url_allowed(url); }

std::optional<std::string> download_resumable(const std::string& url, const fs::path& destination,
                                              const std::string& stage, const LocalAiProgressSink& progress,
                                              uint64_t max_bytes) {
  curl_once();
  if (!local_ai_url_allowed(url)) return std::string("下载失败: 下载地址必须是 https");
  bool refused_range = false;
  auto error = attempt(url, destination, stage, progress, max_bytes, &refused_range);
  if (refused_range) {
    // Asked for bytes past the end (a complete file left by a failed step, or one that changed on the
    // server): start over rather than fail the same way on every attempt.
    std::error_code ec;
    fs::remove(destination, ec);
    error = attempt(url, destination, stage, progress, max_bytes, &refused_range);
  }
  return error;
}

std::optional<std::string> sha256_file(const fs::path& file, std::string* error) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::string buffer(1 << 20, '\0');
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), n);
  }
  const bool failed = std::ferror(f);
  const int err = errno;
  std::fclose(f);
  if (failed) {
    *error = std::strerror(err);
    return std::nullopt;
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

}  // namespace mivo
