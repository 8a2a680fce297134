/*
 * Finds, downloads, verifies and installs a newer build of the running program. Requests are
 * checked on the calling thread and then queued for one worker thread, which runs them one at a
 * time and answers through the responder. A check fetches the manifest and compares versions; a
 * download repeats that lookup, fetches the package and keeps it in memory only once its
 * signature, signed version and file type hold up. An install needs such a kept package and swaps
 * it in for the program file. The helpers that return false have already rejected the request, so
 * callers answer only on success.
 */
#include "shell/services/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "shell/ipc.h"
#include "shell/services/minisign.h"
#include "shell/services/process.h"

namespace mivo::shell {

// `package` points into this object's own `manifest`, so an Offer must stay where it was filled
// in: a copy would still point into the original. It stays null when the offer is not newer, so
// test `newer` before following it.
struct UpdaterService::Offer {
  std::string version;
  std::string notes;
  std::string date;
  const Json* package = nullptr;  // the platform's entry, inside `manifest`
  Json manifest;
  bool newer = false;
};

// A package that passed every check in download(). Only jobs on the worker thread touch it, which
// is why it needs no lock.
struct UpdaterService::Pending {
  std::string version;
  std::string bytes;
};

namespace {

// Both bodies are collected whole in memory, so these caps bound what a server can make the
// process hold: 1 MiB for the manifest, 512 MiB for the package.
constexpr size_t kMaxManifest = 1 << 20;
constexpr size_t kMaxPackage = size_t{512} << 20;

// ---- versions ----

struct Version {
  std::vector<std::string> core;  // three numeric parts
  std::vector<std::string> pre;   // pre-release identifiers
};

// An empty string is not a number, which is what makes versions such as "1..2" fail to parse.
bool numeric(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Keeps empty pieces: "1..2" gives "1", "", "2", and an empty string gives one empty piece.
// Callers rely on this to notice missing parts. On the last piece `at` is npos, and substr clips
// the oversized length to the end of the string.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::optional<Version> parse_version(std::string s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  // This cut has to come before the search for a dash, or the dash in "1.2.3+a-b" would be taken
  // for the start of a pre-release.
  s = s.substr(0, s.find('+'));  // build metadata has no say in precedence
  Version v;
  const size_t dash = s.find('-');
  v.core = split(s.substr(0, dash), '.');
  if (v.core.size() != 3) return std::nullopt;
  for (const auto& part : v.core)
    if (!numeric(part)) return std::nullopt;
  // Only the first dash separates, so "1.0.0-rc-1.2" has the identifiers "rc-1" and "2". A
  // trailing dash, as in "1.0.0-", yields one empty identifier and is refused.
  if (dash != std::string::npos) {
    v.pre = split(s.substr(dash + 1), '.');
    for (const auto& id : v.pre) {
      if (id.empty()) return std::nullopt;
      for (char c : id)
        if (!g_ascii_isalnum(c) && c != '-') return std::nullopt;
    }
  }
  return v;
}

// Compares digit strings without converting them, so no length can overflow. With leading zeros
// gone the longer number is the larger, and equal lengths compare as text: "10" beats "9" by
// length, "12" beats "11" by its second digit. A number made only of zeros becomes empty, so "0"
// equals "00".
int compare_numbers(std::string a, std::string b) {
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// ---- network ----

void curl_once() {
  // Global set-up must finish before any handle is used, and call_once makes a second thread wait
  // for the first one to complete it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* out;
  size_t max;
  bool too_big = false;
};

// Returning fewer bytes than were offered makes curl abort the transfer. The flag lets fetch()
// tell this case from a real write error. A body of exactly `max` bytes still passes.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->out->size() + n > sink->max) {
    sink->too_big = true;
    return 0;
  }
  sink->out->append(data, n);
  return n;
}

// A nonzero result aborts the transfer; this is how the destructor's `stopping_` flag reaches a
// download that is under way.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Blocks until the transfer ends. On failure `error` is set and `out` may hold part of the body,
// so use it only when the result is true.
bool fetch(const std::string& url, size_t max, const std::atomic<bool>& stop, const std::string& agent, std::string* out,
           std::string* error) {
  curl_once();
  CURL* curl = curl_easy_init();
  if (!curl) {
    *error = "无法初始化网络";
    return false;
  }
  char message[CURL_ERROR_SIZE] = {0};
  Sink sink{out, max};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Narrower than the line above: plain http is possible for the first address only, never for one
  // a redirect leads to.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Without this an HTTP error page would come back as a successful body.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for timeouts, which is not workable in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  // There is no limit on total time, so a large package may arrive slowly; the transfer is dropped
  // only after 60 seconds below one byte per second.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Curl calls the progress function only when this is switched off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK) return true;
  if (sink.too_big) {
    *error = "文件太大";
  } else {
    *error = message[0] ? message : curl_easy_strerror(rc);
  }
  return false;
}

}  // namespace

// ---- free functions ----

std::string updater_platform_key() {
#if defined(__x86_64__)
  // Chosen at compile time and looked up under "platforms" in the manifest, so a 32-bit build on a
  // 64-bit machine still asks for the 32-bit package.
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

// Gives -1, 0 or 1, or nullopt when either side does not parse. Comparing the result with `!= 0`
// therefore counts an unreadable version as different.
std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    if (int c = compare_numbers(va->core[i], vb->core[i])) return c;
  }
  // A release outranks its own pre-releases.
  if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : (va->pre.empty() ? 1 : -1);
  // The first differing identifier decides. Numbers compare by value, so "rc.2" is below "rc.10";
  // a number ranks below a word; two words compare by bytes.
  for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i) {
    const auto& x = va->pre[i];
    const auto& y = vb->pre[i];
    const bool nx = numeric(x), ny = numeric(y);
    int c = 0;
    if (nx && ny) {
      c = compare_numbers(x, y);
    } else if (nx != ny) {
      c = nx ? -1 : 1;
    } else {
      c = x < y ? -1 : (x == y ? 0 : 1);
    }
    if (c) return c;
  }
  // All shared identifiers were equal, so the longer list wins: "1.0.0-rc" is below "1.0.0-rc.1".
  if (va->pre.size() == vb->pre.size()) return 0;
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

// Accepts https to any host, and http only to this machine. Curl's parser picks out the host, so a
// loopback name in the user part or as a prefix of a longer host does not match. An address
// without a scheme fails to parse, as no default is requested. IPv6 hosts come back with their
// brackets.
bool update_url_allowed(const std::string& url) {
  CURLU* u = curl_url();
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      const std::string s = scheme, h = host;
      ok = s == "https" || (s == "http" && (h == "127.0.0.1" || h == "[::1]" || h == "localhost"));
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return ok;
}

// Returns nullopt on success, otherwise the error text. The data goes to a temporary file beside
// the target, since a rename is atomic only within one file system. Until the rename the target is
// untouched, and a process running the old file keeps its old contents afterwards.
std::optional<std::string> replace_file_atomically(const std::string& target, const std::string& data) {
  gchar* dir = g_path_get_dirname(target.c_str());
  gchar* base = g_path_get_basename(target.c_str());
  std::string tmp = std::string(dir) + "/." + base + ".update-XXXXXX";
  g_free(base);
  // `err` is taken by value because close and unlink may overwrite errno. `tmp` is captured by
  // reference, so the name removed is the one g_mkstemp_full filled in.
  auto fail = [&](int err, int fd) -> std::optional<std::string> {
    if (fd >= 0) close(fd);
    g_unlink(tmp.c_str());
    g_free(dir);
    return std::string(g_strerror(err));
  };
  const int fd = g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC, 0700);
  if (fd < 0) {
    const int err = errno;
    g_free(dir);
    return std::string(g_strerror(err));
  }
  size_t done = 0;
  while (done < data.size()) {
    // A write may take only part of the data, so the loop continues from `done`; an interrupted
    // call is simply repeated.
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, fd);
    }
    done += static_cast<size_t>(n);
  }
  struct stat st {};
  // Keeps the old file's permissions but makes sure its owner can run it: 0644 becomes 0744. With
  // no old file the mode is 0755.
  const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) | 0100 : 0755;
  // The contents must reach the disk before the rename, or a crash could leave the target's name
  // on an incomplete file.
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) return fail(errno, fd);
  // The descriptor must not be closed a second time after a failed close, hence the -1.
  if (close(fd) != 0) return fail(errno, -1);
  if (g_rename(tmp.c_str(), target.c_str()) != 0) return fail(errno, -1);
  // The rename is only durable once the folder itself is on disk.
  const int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures here are not reported, because the new file is already in place.
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  g_free(dir);
  return std::nullopt;
}

// ---- the service ----

UpdaterService::UpdaterService(UpdaterConfig config) : config_(std::move(config)), worker_([this] { loop(); }) {}

UpdaterService::~UpdaterService() {
  stopping_ = true;  // cuts short a transfer in progress
  {
    // Setting the flag under the mutex keeps it from slipping in between the worker's test and its
    // sleep, where the notification would be lost.
    std::lock_guard lock(mutex_);
    stop_loop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void UpdaterService::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void UpdaterService::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_loop_ || !jobs_.empty(); });
      // Stopping alone does not end the loop: jobs already queued still run, so their requests get
      // an answer. Their fetches are cut short by `stopping_`.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so post() is not held up by a long download.
    job();
  }
}

void UpdaterService::handle(const std::string& command, Request& request, const ResponderPtr& r) {
  if (command != "check" && command != "download" && command != "install" && command != "download_and_install") {
    r->reject("plugin:updater|" + command + " 在这个版本里还不可用");
    return;
  }
  if (config_.endpoint.empty()) {
    r->reject(kNoUpdateChannel);
    return;
  }
  // Copied out now because the job runs after this call returns and must not refer to `request`.
  std::optional<std::string> version;
  if (request.json.is_object()) {
    auto it = request.json.find("version");
    if (it != request.json.end() && it->is_string()) version = it->get<std::string>();
  }
  post([this, command, version, r] {
    // An exception leaving the worker thread would end the whole process, so it becomes a
    // rejection here.
    try {
      if (command == "check") {
        Offer offer;
        if (!find_offer(&offer, r)) return;
        if (!offer.newer) {
          r->null();
          return;
        }
        Json answer = {{"version", offer.version}, {"currentVersion", config_.current_version}};
        if (!offer.date.empty()) answer["date"] = offer.date;
        if (!offer.notes.empty()) answer["body"] = offer.notes;
        r->json(answer);
      } else if (command == "download") {
        if (download(version, r)) r->null();
      } else if (command == "install") {
        if (install(r)) r->null();
      } else if (download(version, r) && install(r)) {
        r->null();
      }
    } catch (const std::exception& e) {
      r->reject(std::string("更新失败: ") + e.what());
    }
  });
}

// True means the manifest was understood, not that there is an update: callers must look at
// `newer`. False means the request has already been rejected.
bool UpdaterService::find_offer(Offer* offer, const ResponderPtr& r) {
  std::string error;
  if (!parse_minisign_public_key(config_.pubkey, &error)) {
    r->reject("更新公钥无效: " + error);
    return false;
  }
  if (!update_url_allowed(config_.endpoint)) {
    r->reject("检查更新失败: 更新地址必须是 https");
    return false;
  }
  std::string body;
  if (!fetch(config_.endpoint, kMaxManifest, stopping_, "Mivo/" + config_.current_version, &body, &error)) {
    r->reject("检查更新失败: " + error);
    return false;
  }
  // With exceptions off, bad JSON gives a discarded value, which the object test below turns away.
  offer->manifest = Json::parse(body, nullptr, false);
  const Json& m = offer->manifest;
  if (!m.is_object()) {
    r->reject("检查更新失败: 更新清单不是 JSON 对象");
    return false;
  }
  auto version = m.find("version");
  if (version == m.end() || !version->is_string()) {
    r->reject("检查更新失败: 更新清单没有版本号");
    return false;
  }
  offer->version = version->get<std::string>();
  if (!offer->version.empty() && (offer->version[0] == 'v' || offer->version[0] == 'V')) offer->version.erase(0, 1);
  const auto order = compare_versions(offer->version, config_.current_version);
  if (!order) {
    r->reject("检查更新失败: 看不懂的版本号 " + offer->version);
    return false;
  }
  offer->newer = *order > 0;
  if (auto n = m.find("notes"); n != m.end() && n->is_string()) offer->notes = n->get<std::string>();
  if (auto d = m.find("pub_date"); d != m.end() && d->is_string()) offer->date = d->get<std::string>();
  // A manifest for the current or an older version needs no package for this platform.
  if (!offer->newer) return true;
  auto platforms = m.find("platforms");
  if (platforms != m.end() && platforms->is_object()) {
    auto entry = platforms->find(config_.platform);
    if (entry != platforms->end() && entry->is_object()) offer->package = &*entry;
  }
  // The order matters: indexing a const Json object by an absent key is undefined, so contains()
  // must come first.
  if (!offer->package || !offer->package->contains("url") || !(*offer->package)["url"].is_string() ||
      !offer->package->contains("signature") || !(*offer->package)["signature"].is_string()) {
    r->reject("检查更新失败: 更新清单里没有 " + config_.platform + " 的安装包");
    return false;
  }
  return true;
}

// Looks the offer up afresh instead of relying on an earlier check, so it works on its own. True
// means `pending_` holds the verified package.
bool UpdaterService::download(const std::optional<std::string>& version, const ResponderPtr& r) {
  Offer offer;
  if (!find_offer(&offer, r)) return false;
  if (!offer.newer) {
    r->reject("没有可以安装的更新: 已经是最新版本");
    return false;
  }
  // The manifest may have changed since the page asked: if it wanted 1.3.0 and 1.4.0 is now
  // offered, the download is refused. Without a requested version any newer one will do.
  if (version && compare_versions(*version, offer.version) != 0) {
    r->reject("没有可以安装的更新: 现在的新版本是 " + offer.version + ", 不是 " + *version);
    return false;
  }
  const std::string url = (*offer.package)["url"].get<std::string>();
  std::string signature = (*offer.package)["signature"].get<std::string>();
  if (!update_url_allowed(url)) {
    r->reject("下载更新失败: 安装包地址必须是 https");
    return false;
  }
  std::string error;
  const auto key = parse_minisign_public_key(config_.pubkey, &error);
  if (!key) {
    r->reject("更新公钥无效: " + error);
    return false;
  }
  // The manifest may carry the signature file's text as it is or in base64; the text is recognised
  // by its first words.
  if (!std::string_view(signature).starts_with("untrusted comment:")) {
    auto decoded = base64_decode(signature);
    if (!decoded) {
      r->reject("更新包签名无效: 签名既不是签名文件也不是它的 base64");
      return false;
    }
    signature = std::move(*decoded);
  }
  std::string bytes;
  if (!fetch(url, kMaxPackage, stopping_, "Mivo/" + config_.current_version, &bytes, &error)) {
    r->reject("下载更新失败: " + error);
    return false;
  }
  std::string trusted;
  if (!minisign_verify(*key, bytes, signature, &error, &trusted)) {
    r->reject("更新包签名无效: " + error);
    return false;
  }
  // The signature covers the package bytes and the trusted comment, not the manifest: an older signed
  // build could be offered under a higher version. The version the signature vouches for decides.
  auto vouched = signed_version(trusted);
  if (vouched && (vouched->starts_with("v") || vouched->starts_with("V"))) vouched->erase(0, 1);
  if (!vouched) {
    r->reject("更新包签名无效: 可信注释里没有写版本");
    return false;
  }
  // Compared as versions, not text, so "1.4.0+b1" matches "1.4.0". An unreadable signed version is
  // refused here too.
  if (compare_versions(*vouched, offer.version) != 0) {
    r->reject("更新包签名无效: 签名给的是 " + *vouched + " 版, 清单写的是 " + offer.version + " 版");
    return false;
  }
  const auto against_current = compare_versions(*vouched, config_.current_version);
  if (!against_current || *against_current <= 0) {
    r->reject("更新包签名无效: 签名给的 " + *vouched + " 版不比现在的 " + config_.current_version + " 新");
    return false;
  }
  // The literal is split because the hex escape would otherwise take in the E as another digit.
  if (bytes.size() < 4 || bytes.compare(0, 4, "\x7f" "ELF") != 0) {
    r->reject("更新包不是 Linux 可执行文件");
    return false;
  }
  pending_ = std::make_unique<Pending>(Pending{offer.version, std::move(bytes)});
  return true;
}

// The package is dropped only after the file has been replaced, so a failed install can be tried
// again without another download.
bool UpdaterService::install(const ResponderPtr& r) {
  if (!pending_) {
    r->reject("没有已下载并验证过的更新");
    return false;
  }
  if (config_.target.empty()) {
    r->reject("安装更新失败: 找不到正在运行的程序文件");
    return false;
  }
  if (auto error = replace_file_atomically(config_.target, pending_->bytes)) {
    r->reject("安装更新失败: " + *error);
    return false;
  }
  pending_.reset();
  return true;
}

Service updater_service() {
  // Both callbacks share this holder. It stays empty until init runs, and handle refuses requests
  // until then.
  auto holder = std::make_shared<std::unique_ptr<UpdaterService>>();
  Service s{"updater"};
  s.init = [holder](App& app) {
    const Context& ctx = app.context();
    UpdaterConfig config;
    auto settings = ctx.service_settings.is_object() ? ctx.service_settings.find("updater") : ctx.service_settings.end();
    if (ctx.service_settings.is_object() && settings != ctx.service_settings.end() && settings->is_object()) {
      auto endpoints = settings->find("endpoints");
      // Only the first endpoint is used. If there is none, the endpoint stays empty and every
      // known command is rejected with kNoUpdateChannel.
      if (endpoints != settings->end() && endpoints->is_array() && !endpoints->empty() && (*endpoints)[0].is_string())
        config.endpoint = (*endpoints)[0].get<std::string>();
      auto key = settings->find("pubkey");
      if (key != settings->end() && key->is_string()) config.pubkey = key->get<std::string>();
    }
    config.current_version = ctx.identity.version;
    config.target = running_executable();
    config.platform = updater_platform_key();
    *holder = std::make_unique<UpdaterService>(std::move(config));
  };
  s.handle = [holder](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    if (!*holder) {
      r->reject("更新服务没有启动");
      return;
    }
    (*holder)->handle(command, request, r);
  };
  return s;
}

}  // namespace mivo::shell
