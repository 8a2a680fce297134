#include "app/notify.h"

#include <chrono>
#include <limits>
#include <system_error>
#include <thread>

#include "app/commands.h"

namespace mivo {

std::string toast_argument(std::string_view verb, std::string_view id) {
  std::string out(verb);
  out += '|';
  out += id;
  return out;
}

std::vector<shell::ToastButton> toast_buttons(std::string_view kind, std::string_view id) {
  if (kind == "focus") return {{"打开", toast_argument("open", id)}};
  if (kind == "todo") return {{"勾掉", toast_argument("done", id)}, {"顺延到明天", toast_argument("postpone", id)}};
  // Events and the morning and evening notes. The snooze length is the reminders store's to decide.
  return {{"完成", toast_argument("done", id)},
          {"稍后 10 分钟", toast_argument("snooze", id)},
          {"打开", toast_argument("open", id)}};
}

shell::ToastRequest reminder_toast_request(const shell::Context& context, std::string_view id, std::string_view kind,
                                           std::string_view title, std::string_view body, bool intrusive) {
  shell::ToastRequest t;
  t.app_name = context.identity.product_name;
  t.desktop_entry = context.identity.identifier;
  t.title = title;
  t.body = body;
  t.buttons = toast_buttons(kind, id);
  t.body_argument = toast_argument("open", id);
  // An intrusive reminder stays until dismissed and sounds; the end of a focus session sounds as
  // usual; every other reminder arrives silently.
  t.critical = intrusive;
  t.sound = intrusive || kind == "focus";
  return t;
}

void show_reminder_toast(shell::App& app, const std::string& id, const std::string& kind, const std::string& title,
                         const std::string& body, bool intrusive, shell::ToastShown done) {
  shell::ToastRequest request = reminder_toast_request(app.context(), id, kind, title, body, intrusive);
  // The application outlives every notification: it is only gone once the loop has ended.
  shell::App* target = &app;
  shell::show_toast(
      request, [target](const std::string& argument) { target->emit("mivo://toast-action", shell::Json(argument)); },
      std::move(done));
}

void notify_reminder_native(shell::App& app, const std::string& id, const std::string& kind, const std::string& title,
                            const std::string& body, bool intrusive, shell::ToastShown done) {
  // A failure goes back to the caller, so the page's own toast can stand in for the system one.
  show_reminder_toast(app, id, kind, title, body, intrusive, [done](const std::optional<std::string>& error) {
    if (done) done(error ? std::optional<std::string>("系统通知失败: " + *error) : std::nullopt);
  });
}

bool focus_toast_in_grace(uint64_t at_ms, uint64_t now_ms) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const uint64_t end = at_ms > max - kFocusGraceMs ? max : at_ms + kFocusGraceMs;
  return now_ms <= end;
}

FocusClock FocusClock::system() {
  FocusClock c;
  c.now_ms = [] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return ms < 0 ? uint64_t{0} : static_cast<uint64_t>(ms);
  };
  // The deadline is on the wall clock, so a suspended machine wakes the wait at the right moment
  // (late, if it slept through it) rather than after the elapsed awake time.
  c.wait_until = [](std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t at_ms,
                    const std::function<bool()>& woken) {
    // Beyond what the clock's tick count can hold (nanoseconds: year 2262) the deadline would wrap:
    // wait as far as it can, then look again. Half the range leaves room for the library's own
    // conversions between clocks.
    constexpr uint64_t kFarthest = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count() / 2);
    const uint64_t capped = at_ms < kFarthest ? at_ms : kFarthest;
    const auto deadline = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::milliseconds(capped)));
    cv.wait_until(lock, deadline, woken);
  };
  return c;
}

FocusTimers::FocusTimers(std::atomic<uint64_t>& generation, FocusClock clock)
    : generation_(generation), clock_(std::move(clock)) {}

uint64_t FocusTimers::begin_schedule() {
  uint64_t value;
  {
    // Under the waiters' lock, so none can miss the change between its check and its wait.
    std::lock_guard lock(mutex_);
    value = generation_.fetch_add(1) + 1;
  }
  wake_.notify_all();
  return value;
}

void FocusTimers::cancel() { begin_schedule(); }

bool FocusTimers::wait_and_decide(uint64_t at_ms, uint64_t remembered) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  const std::function<bool()> superseded = [&] { return generation_.load() != remembered; };
  while (!superseded() && clock_.now_ms() < at_ms) clock_.wait_until(lock, wake_, at_ms, superseded);
  --waiting_;
  if (superseded()) return false;
  return focus_toast_in_grace(at_ms, clock_.now_ms());
}

int FocusTimers::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

FocusTimers& focus_timers() {
  // Detached timer threads wait on it until their moment, however late the process ends: it is made
  // once and never destroyed, so exit neither waits for them nor pulls their lock away under them.
  static FocusTimers* timers = new FocusTimers(focus_generation, FocusClock::system());
  return *timers;
}

std::optional<std::string> schedule_focus_toast(shell::App& app, uint64_t at_ms, const std::string& title,
                                                const std::string& body) {
  FocusTimers& timers = focus_timers();
  const uint64_t remembered = timers.begin_schedule();
  shell::App* target = &app;
  try {
    std::thread([target, at_ms, title, body, remembered, &timers] {
      if (!timers.wait_and_decide(at_ms, remembered)) return;
      shell::run_on_main_loop([target, title, body, remembered, &timers] {
        // A cancel may have come in between the decision and this turn of the loop.
        if (!timers.is_current(remembered)) return;
        show_reminder_toast(*target, "focus:active", "focus", title, body, false);
      });
    }).detach();
  } catch (const std::system_error& e) {
    return std::string("专注结束提醒启动失败: ") + e.what();
  }
  return std::nullopt;
}

void cancel_focus_toast() { focus_timers().cancel(); }

}  // namespace mivo
