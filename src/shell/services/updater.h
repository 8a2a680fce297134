#pragma once
// Self-update from a signed manifest.
//
// The endpoint answers a JSON manifest:
//   {"version": "0.3.0", "notes": "…", "pub_date": "2027-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/mivo", "signature": "…"}}}
// `version` is a semantic version (a leading "v" is allowed); `notes` and `pub_date` are optional.
// The package at `url` is the new executable itself (one ELF file). `signature` is the minisign
// signature file of that package, as its text or as base64 of its text. The package is verified with
// the build's public key before anything is written; then it replaces the running executable
// atomically (a temporary file in the same folder, then rename). Addresses must be https, or http on
// the loopback interface (test builds).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/shell.h"

namespace mivo::shell {

inline constexpr const char* kNoUpdateChannel = "没有更新渠道: 这个版本没有配置更新地址";

struct UpdaterConfig {
  std::string endpoint;         // empty: this build has no update channel
  std::string pubkey;           // minisign public key, as the build setting stores it
  std::string current_version;  // the running version
  std::string target;           // the file an update replaces
  std::string platform;         // manifest key, e.g. "linux-x86_64"
};

/** This build's key in the manifest's platforms. */
std::string updater_platform_key();

/** Semantic-version precedence: <0, 0 or >0; nullopt when either is not a version. */
std::optional<int> compare_versions(const std::string& a, const std::string& b);

/** True for https addresses, and for http on 127.0.0.1, ::1 or localhost. */
bool update_url_allowed(const std::string& url);

/** Writes `data` over `target` atomically: temporary file in the same folder, fsync, rename. Error text or nullopt. */
std::optional<std::string> replace_file_atomically(const std::string& target, const std::string& data);

class UpdaterService {
 public:
  explicit UpdaterService(UpdaterConfig config);
  ~UpdaterService();
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  /** check / download / install / download_and_install; network and disk work on its own thread. */
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

 private:
  struct Offer;
  void post(std::function<void()> job);
  void loop();
  // Worker thread only.
  bool find_offer(Offer* offer, const ResponderPtr& r);
  bool download(const std::optional<std::string>& version, const ResponderPtr& r);
  bool install(const ResponderPtr& r);

  UpdaterConfig config_;
  struct Pending;
  std::unique_ptr<Pending> pending_;  // a downloaded, verified package; worker thread only
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_loop_ = false;
  std::thread worker_;
};

/** The "updater" service, configured from the context's service_settings["updater"]. */
Service updater_service();

}  // namespace mivo::shell
