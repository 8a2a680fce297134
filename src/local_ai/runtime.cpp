#include "local_ai/runtime.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "local_ai/server.h"
#include "shell/folders.h"
#include "local_ai/unpack.h"

namespace mivo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLockFailed = "状态锁失败";
constexpr const char* kRuntimeArchive = "runtime.zip";
constexpr const char* kRuntimeFolder = "runtime";
constexpr const char* kModelPart = "model.part";
constexpr const char* kModelFile = "model.gguf";
constexpr const char* kKeyFile = "server.key";
// The server's context in tokens. The front end measures every local request against it
// (LOCAL_CONTEXT_TOKENS): the prompt and the seven tools alone take about 5,000 of it.
constexpr const char* kContextTokens = "16384";
// One slot: the server shares its context out among its slots, and the page sends one request at a
// time, so one slot is what lets that request have the whole context.
constexpr const char* kSlots = "1";
constexpr uint64_t kMaxArchiveBytes = 2ull << 30;

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

/** std::mutex cannot be poisoned, but locking can still fail; that is this state's "poisoned". */
bool lock_state(LocalAiState& state, std::unique_lock<std::mutex>* lock) {
  try {
    *lock = std::unique_lock(state.lock);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

/** A model file is complete only at the size this build expects (when it names one). */
bool model_ready(const fs::path& model, const LocalAiSettings& s) {
  if (!entry_exists(model)) return false;
  if (s.model_size == 0) return true;
  std::error_code ec;
  const auto size = fs::file_size(model, ec);
  return !ec && size == s.model_size;
}

uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

/**
 * Downloads `file` and checks it against `digest`. A file that fails the check is removed, so the
 * next attempt starts afresh instead of resuming broken bytes; when the bad file was itself a resumed
 * one, it is fetched once more from the start right away.
 */
std::optional<std::string> fetch_verified(const std::string& url, const fs::path& file, const std::string& stage,
                                          const std::string& digest, uint64_t size, uint64_t max_bytes,
                                          const char* what, const LocalAiProgressSink& progress) {
  for (int round = 0; round < 2; ++round) {
    const bool resumed = size_or_zero(file) > 0;
    if (auto error = download_resumable(url, file, stage, progress, max_bytes)) return error;
    const uint64_t got = size_or_zero(file);
    if (size > 0 && got < size) {
      // Ended early without the server saying so: what came is kept for the next attempt to resume.
      return std::string(what) + "没下载完整: 大小不对(重试可续传)";
    }
    std::string why;
    std::optional<std::string> actual;
    if (size == 0 || got == size) actual = sha256_file(file, &why);
    if (!actual && !why.empty()) return std::string(what) + "校验失败: " + why;
    if (actual && *actual == digest) return std::nullopt;
    remove_quietly(file);
    if (!resumed) break;
  }
  return std::string(what) + "校验失败: 内容和这个版本记下的不符(已删除,重试会重新下载)";
}

bool health_ok(const std::string& url, const std::string& key, int timeout_ms) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + key).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // the loopback server, never through a proxy
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return rc == CURLE_OK && status >= 200 && status <= 299;
}

std::optional<std::string> write_key_file(const fs::path& path, const std::string& key) {
  remove_quietly(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  const std::string line = key + "\n";
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const int err = errno;
  ::close(fd);
  if (!ok) return std::string(std::strerror(err));
  return std::nullopt;
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return "进程已退出(退出码 " + std::to_string(WEXITSTATUS(status)) + ")";
  if (WIFSIGNALED(status)) return "进程已退出(信号 " + std::to_string(WTERMSIG(status)) + ")";
  return "进程已退出";
}

}  // namespace

std::optional<std::string> local_ai_dir(const LocalAiSettings& settings, fs::path* dir) {
  fs::path path;
  if (!settings.dir_override.empty()) {
    path = settings.dir_override;
  } else {
    const gchar* data = g_get_user_data_dir();
    if (!data || !*data || !fs::path(data).is_absolute()) return std::string("取应用数据目录失败: 用户数据目录不可用");
    path = fs::path(data) / settings.identifier / "local-ai";
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return "建目录失败: " + ec.message();
  *dir = path;
  return std::nullopt;
}

std::optional<std::string> local_ai_status_json(LocalAiState& state, std::string* error) {
  fs::path dir;
  if (auto e = local_ai_dir(state.settings, &dir)) {
    *error = *e;
    return std::nullopt;
  }
  bool running = false;
  {
    std::unique_lock<std::mutex> lock;
    if (!lock_state(state, &lock)) {
      *error = kLockFailed;
      return std::nullopt;
    }
    running = state.server && server_running(*state.server);
  }
  const bool runtime_ready = entry_exists(dir / kRuntimeFolder / kServerProgram);
  const bool model_in_place = model_ready(dir / kModelFile, state.settings);
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return std::string("{\"runtime_ready\":") + flag(runtime_ready) + ",\"model_ready\":" + flag(model_in_place) +
         ",\"running\":" + flag(running) + ",\"base_url\":\"" + local_ai_base_url(state.settings.port) +
         "\",\"downloadable\":" + flag(local_ai_downloadable(state.settings, runtime_ready, model_in_place)) + "}";
}

bool local_ai_downloadable(const LocalAiSettings& s, bool runtime_ready, bool model_ready) {
  // The same conditions the install checks before it fetches anything.
  const bool runtime = runtime_ready || (!s.runtime_url.empty() && !s.runtime_sha256.empty());
  const bool model = model_ready || (!s.model_url.empty() && !s.model_sha256.empty() && s.model_size > 0);
  return runtime && model;
}

namespace {

/** Downloads, verifies and puts in place what is missing; one caller at a time (see local_ai_install). */
std::optional<std::string> install_now(LocalAiState& state, const LocalAiProgressSink& progress) {
  const LocalAiSettings& s = state.settings;
  fs::path dir;
  if (auto e = local_ai_dir(s, &dir)) return e;

  if (!entry_exists(dir / kRuntimeFolder / kServerProgram)) {
    if (s.runtime_url.empty()) return std::string("这个版本没有配置离线引擎的下载地址");
    // Without a digest to compare with, the archive would never be unpacked: do not fetch it at all.
    if (s.runtime_sha256.empty()) return std::string("这个版本没有配置离线引擎的校验值,不能安装");
    const fs::path archive = dir / kRuntimeArchive;
    if (auto e = fetch_verified(s.runtime_url, archive, "runtime", s.runtime_sha256, 0, kMaxArchiveBytes,
                                "离线引擎包", progress)) {
      return e;
    }
    if (auto e = extract_runtime_zip(archive, dir / kRuntimeFolder, {s.max_entry_bytes, s.max_total_bytes})) {
      // A verified archive that cannot be unpacked will not unpack next time either: fetch it anew then.
      remove_quietly(archive);
      return e;
    }
    remove_quietly(archive);
  }

  if (!model_ready(dir / kModelFile, s)) {
    if (s.model_url.empty()) return std::string("这个版本没有配置模型的下载地址");
    if (s.model_sha256.empty()) return std::string("这个版本没有配置模型的校验值,不能安装");
    // Without it a broken or hostile mirror could fill the disk before the digest is checked.
    if (s.model_size == 0) return std::string("这个版本没有配置模型的大小,不能安装");
    // A model of the wrong size (cut short by a power cut, say) is fetched anew.
    remove_quietly(dir / kModelFile);
    const fs::path part = dir / kModelPart;
    if (auto e = fetch_verified(s.model_url, part, "model", s.model_sha256, s.model_size, s.model_size, "模型",
                                progress)) {
      return e;
    }
    std::error_code ec;
    fs::rename(part, dir / kModelFile, ec);
    if (ec) return "模型落盘失败: " + ec.message();
    if (auto error = shell::sync_to_disk(dir.string())) return "模型落盘失败: " + *error;
  }

  if (progress) progress("done", 100);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> local_ai_install(LocalAiState& state, const LocalAiProgressSink& progress) {
  std::promise<std::optional<std::string>> outcome;
  std::shared_future<std::optional<std::string>> running;
  {
    std::lock_guard lock(state.install_lock);
    if (state.install.valid()) {
      running = state.install;
    } else {
      state.install = outcome.get_future().share();
    }
  }
  // Joined: the running install's progress reaches every window already; this one waits for its end.
  if (running.valid()) return running.get();
  std::optional<std::string> result;
  try {
    result = install_now(state, progress);
  } catch (const std::exception& e) {
    result = std::string("离线组件安装失败: ") + e.what();
  }
  {
    std::lock_guard lock(state.install_lock);
    state.install = {};
  }
  outcome.set_value(result);
  return result;
}

std::optional<std::string> local_ai_start(LocalAiState& state, LocalAiEndpoint* endpoint) {
  const LocalAiSettings& s = state.settings;
  fs::path dir;
  if (auto e = local_ai_dir(s, &dir)) return e;
  const fs::path runtime = dir / kRuntimeFolder;
  const fs::path program = runtime / kServerProgram;
  const fs::path model = dir / kModelFile;
  if (!entry_exists(program) || !model_ready(model, s)) return std::string("离线组件尚未下载");
  const std::string base = local_ai_base_url(s.port);

  pid_t pid = -1;
  std::string key;
  {
    std::unique_lock<std::mutex> lock;
    if (!lock_state(state, &lock)) return std::string(kLockFailed);
    if (state.closed) return std::string("启动离线引擎失败: 应用正在退出");
    if (state.server && server_running(*state.server)) {
      if (state.server->healthy) {
        *endpoint = {base, state.server->api_key};
        return std::nullopt;
      }
      // Started by a start that is still waiting for it (or gave up): wait for its health too.
      pid = state.server->pid;
      key = state.server->api_key;
    } else {
      key = new_api_key();
      const fs::path key_file = dir / kKeyFile;
      if (auto e = write_key_file(key_file, key)) return "启动离线引擎失败: " + *e;
      ServerLaunch launch;
      launch.program = program;
      launch.args = {"-m",          model.string(), "--port",       std::to_string(s.port), "--host",
                     "127.0.0.1",   "-c",           kContextTokens, "-np",                  kSlots,
                     "--jinja",     "--no-webui",   "--api-key-file", key_file.string()};
      launch.working_dir = runtime;
      launch.library_dir = runtime;
      std::string why;
      const auto spawned = spawn_server(launch, &why);
      if (!spawned) {
        remove_quietly(key_file);
        return "启动离线引擎失败: " + why;
      }
      pid = *spawned;
      state.server = LocalAiServer{pid, false, 0, false, key};
    }
  }

  const std::string health = base + "/health";
  for (int round = 0; round < s.health_rounds; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(s.health_interval_ms));
    {
      std::unique_lock<std::mutex> lock;
      if (!lock_state(state, &lock)) return std::string(kLockFailed);
      if (!state.server || state.server->pid != pid) return std::string("启动离线引擎失败: 离线引擎已被停止");
      if (!server_running(*state.server)) return "启动离线引擎失败: " + exit_text(state.server->exit_status);
    }
    // Whoever listens must be our process before the fresh key goes there: anything else on the
    // port would receive the key, and then the chats.
    const PortOwner owner = port_owner(pid, s.port);
    if (owner == PortOwner::Nobody) continue;  // not listening yet
    const bool ours = owner == PortOwner::Ours;
    if (ours && !health_ok(health, key, s.health_timeout_ms)) continue;
    std::unique_lock<std::mutex> lock;
    if (!lock_state(state, &lock)) return std::string(kLockFailed);
    if (!state.server || state.server->pid != pid) return std::string("启动离线引擎失败: 离线引擎已被停止");
    if (!ours) {
      end_server(*state.server, s.stop_grace_ms);
      state.server.reset();
      remove_quietly(dir / kKeyFile);
      return "启动离线引擎失败: 端口 " + std::to_string(s.port) + " 被别的程序占用";
    }
    state.server->healthy = true;
    *endpoint = {base, key};
    return std::nullopt;
  }
  return std::string("离线引擎启动超时");
}

namespace {

std::optional<std::string> end_running_server(LocalAiState& state, int grace_ms) {
  std::unique_lock<std::mutex> lock;
  if (!lock_state(state, &lock)) return std::string(kLockFailed);
  if (!state.server) return std::nullopt;
  LocalAiServer server = *state.server;
  state.server.reset();
  end_server(server, grace_ms);
  fs::path dir;
  if (!local_ai_dir(state.settings, &dir)) remove_quietly(dir / kKeyFile);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> local_ai_stop(LocalAiState& state) {
  return end_running_server(state, state.settings.stop_grace_ms);
}

void local_ai_close(LocalAiState& state) {
  {
    std::unique_lock<std::mutex> lock;
    if (lock_state(state, &lock)) state.closed = true;
  }
  end_running_server(state, state.settings.quit_grace_ms);
}

}  // namespace mivo
