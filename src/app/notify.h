#pragma once
// Reminder notifications with buttons, and the one-shot timer that shows the toast ending a focus
// session even while the page's own timers are throttled.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gdbus.toast.h"
#include "shell/shell.h"

namespace mivo {

/** "verb|id": what a click hands back to the page. */
std::string toast_argument(std::string_view verb, std::string_view id);

/** The buttons of a reminder toast, in order, by kind. */
std::vector<shell::ToastButton> toast_buttons(std::string_view kind, std::string_view id);

/** The whole notification for a reminder: lines, buttons, body click, urgency and sound. */
shell::ToastRequest reminder_toast_request(const shell::Context& context, std::string_view id, std::string_view kind,
                                           std::string_view title, std::string_view body, bool intrusive);

/** Shows a reminder toast whose clicks arrive as "mivo://toast-action"; `done` gets the notifier's error, if any. */
void show_reminder_toast(shell::App& app, const std::string& id, const std::string& kind, const std::string& title,
                         const std::string& body, bool intrusive, shell::ToastShown done = nullptr);

/**
 * The toast of `notify_reminder_native`, answered later without holding up the loop: `done` gets
 * nullopt once shown, or "系统通知失败: " and the reason.
 */
void notify_reminder_native(shell::App& app, const std::string& id, const std::string& kind, const std::string& title,
                            const std::string& body, bool intrusive, shell::ToastShown done);

/** Starts the timer thread of a focus-end toast; the error text when the thread cannot start. */
std::optional<std::string> schedule_focus_toast(shell::App& app, uint64_t at_ms, const std::string& title,
                                                const std::string& body);

/** No focus toast scheduled before this call will show. */
void cancel_focus_toast();

/** How late a focus toast may still show: a machine that slept through the moment shows nothing. */
constexpr uint64_t kFocusGraceMs = 10'000;

/** True when a toast due at `at_ms` may still be shown at `now_ms` (the window's end saturates). */
bool focus_toast_in_grace(uint64_t at_ms, uint64_t now_ms);

/** The wall clock, and a wait on it that ends early when `woken` turns true. */
struct FocusClock {
  std::function<uint64_t()> now_ms;
  std::function<void(std::unique_lock<std::mutex>&, std::condition_variable&, uint64_t at_ms,
                     const std::function<bool()>& woken)>
      wait_until;
  static FocusClock system();
};

/**
 * The generation logic of the focus timers. Every schedule and cancel bumps the generation and wakes
 * the waiting threads, so a superseded timer ends at once instead of sleeping out its moment.
 */
class FocusTimers {
 public:
  FocusTimers(std::atomic<uint64_t>& generation, FocusClock clock);
  /** Bumps the generation for a new schedule; the value the new timer remembers. */
  uint64_t begin_schedule();
  /** Bumps the generation so that no earlier timer shows. */
  void cancel();
  /**
   * The body of one timer thread: waits until `at_ms` or until superseded, then tells whether the
   * toast is to be shown (still the current generation and within the grace window).
   */
  bool wait_and_decide(uint64_t at_ms, uint64_t remembered);
  bool is_current(uint64_t remembered) const { return generation_.load() == remembered; }
  /** Timer threads still waiting. */
  int waiting() const;

 private:
  std::atomic<uint64_t>& generation_;
  FocusClock clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int waiting_ = 0;
};

/** The process's focus timers, over `focus_generation` and the wall clock. */
FocusTimers& focus_timers();

}  // namespace mivo
