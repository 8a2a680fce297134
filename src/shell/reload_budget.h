#pragma once
// How often a page whose process ended is loaded again. A page process can end by itself (the kernel's
// out-of-memory killer, a crash in the engine); the windows would stay blank, and since the reminders
// run in the page, nothing would fire. A page that keeps ending is not reloaded for ever.
#include <cstdint>
#include <deque>
#include <string>

namespace mivo::shell {

class ReloadBudget {
 public:
  static constexpr int kMaxReloads = 3;
  static constexpr int64_t kWindowMs = 5 * 60 * 1000;

  /** Whether a reload at `now_ms` (a monotonic clock) stays within three in any five minutes; counts it if so. */
  bool allow(int64_t now_ms);

 private:
  std::deque<int64_t> recent_;
};

/** The log's name for why a page process ended (WebKit's termination reason). */
std::string page_process_end_reason(int reason);

inline constexpr const char* kPageGaveUpTitle = "Mivo 的页面一直在崩溃";
inline constexpr const char* kPageGaveUpBody =
    "页面进程几分钟内接连结束了好几次,已不再自动重新载入,提醒暂时不会弹出。请退出 Mivo 再重新打开。";

}  // namespace mivo::shell
