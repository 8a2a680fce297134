/*
 * Limits page reloads with a sliding window of past reload times, and names WebKit's termination
 * reasons.
 */
#include "shell/reload_budget.h"

#include <webkit2/webkit2.h>

namespace mivo::shell {

bool ReloadBudget::allow(int64_t now_ms) {
  while (!recent_.empty() && now_ms - recent_.front() >= kWindowMs) recent_.pop_front();
  // A refusal is not recorded. After reloads at 0, 1000 and 2000, 299999 is refused but 300000
  // passes.
  if (static_cast<int>(recent_.size()) >= kMaxReloads) return false;
  recent_.push_back(now_ms);
  return true;
}

std::string page_process_end_reason(int reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated by API";
  }
  return "unknown (" + std::to_string(reason) + ")";
}

}  // namespace mivo::shell
