/*
 * Checks what a reminder toast contains, when a focus toast may still appear, and how work reaches
 * the GLib main thread. The timer tests share one sequence: begin_schedule() hands out a
 * generation number, wait_and_decide() waits for the moment and says whether to show the toast,
 * and a later begin_schedule() or cancel() moves the shared counter on so that the older number
 * loses. Where the outcome depends on time alone a fake clock stands in; the tests of real
 * sleeping and waking use threads and the system clock.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <time.h>

#include <limits>
#include <optional>
#include <thread>

#include "app/commands.h"
#include "app/notify.h"
#include "shell/gdbus.toast.h"

using namespace mivo;

namespace {

// Turns each button into "label=argument", so one comparison covers labels, arguments and their
// order.
std::vector<std::string> flat(const std::vector<shell::ToastButton>& buttons) {
  std::vector<std::string> out;
  for (const auto& b : buttons) out.push_back(b.label + "=" + b.argument);
  return out;
}

shell::Context context() {
  shell::Context c;
  c.identity = {"Mivo", "0.2.0", "app.mivo.desktop"};
  return c;
}

}  // namespace

TEST(ReminderToast, ButtonsByKind) {
  struct Case {
    std::string kind;
    std::string id;
    std::vector<std::string> buttons;
  };
  const std::vector<Case> cases = {
      {"focus", "focus:active", {"打开=open|focus:active"}},
      {"todo", "td:i42", {"勾掉=done|td:i42", "顺延到明天=postpone|td:i42"}},
      {"event", "ev:i7:2026-12-16", {"完成=done|ev:i7:2026-12-16", "稍后 10 分钟=snooze|ev:i7:2026-12-16",
                                     "打开=open|ev:i7:2026-12-16"}},
      {"daily_brief", "brief:2026-12-16", {"完成=done|brief:2026-12-16", "稍后 10 分钟=snooze|brief:2026-12-16",
                                           "打开=open|brief:2026-12-16"}},
      {"daily_review", "review:x", {"完成=done|review:x", "稍后 10 分钟=snooze|review:x", "打开=open|review:x"}},
      // An id that itself holds "|" is passed through whole; the page splits at the first one.
      {"todo", "td:a|b", {"勾掉=done|td:a|b", "顺延到明天=postpone|td:a|b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.id);
    EXPECT_EQ(flat(toast_buttons(c.kind, c.id)), c.buttons);
  }
}

TEST(ReminderToast, AlertingAndBodyClick) {
  struct Case {
    std::string kind;
    bool intrusive;
    bool critical;
    bool sound;
  };
  // critical follows intrusive, while sound is also on for a quiet focus toast: focus with
  // intrusive false gives critical false and sound true.
  const std::vector<Case> cases = {
      {"event", true, true, true},   {"event", false, false, false},  {"todo", false, false, false},
      {"todo", true, true, true},    {"daily_brief", false, false, false}, {"daily_review", false, false, false},
      {"focus", false, false, true}, {"focus", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + (c.intrusive ? " intrusive" : " quiet"));
    const auto t = reminder_toast_request(context(), "ev:1", c.kind, "标题", "正文", c.intrusive);
    EXPECT_EQ(t.critical, c.critical);
    EXPECT_EQ(t.sound, c.sound);
    EXPECT_EQ(t.title, "标题");
    EXPECT_EQ(t.body, "正文");
    EXPECT_EQ(t.body_argument, "open|ev:1");
    EXPECT_EQ(t.desktop_entry, "app.mivo.desktop");
    EXPECT_EQ(t.app_name, "Mivo");
  }
}

TEST(ReminderToast, BodyMarkupIsEscaped) {
  EXPECT_EQ(shell::escape_markup("<b>a</b> & 'q' \"x\""), "&lt;b&gt;a&lt;/b&gt; &amp; &apos;q&apos; &quot;x&quot;");
  EXPECT_EQ(shell::escape_markup("开会 10:00"), "开会 10:00");
  EXPECT_EQ(shell::escape_markup(""), "");
}

TEST(FocusGrace, WindowEndsTenSecondsAfterTheMoment) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t at, now;
    bool shown;
  };
  // The last millisecond of the window counts: for 1000, 11000 is still in and 11001 is out. A
  // moment still ahead is in as well. The rows near the maximum catch a sum that wraps: max - 5
  // plus 10000 would become 9994 and wrongly look long past.
  const std::vector<Case> cases = {
      {1000, 0, true},          {1000, 11000, true},     {1000, 11001, false},
      {0, 10000, true},         {0, 10001, false},       {max - 5, max, true},
      {max, max, true},         {max - 10000, max, true}, {max - 10001, max, false},
  };
  for (const Case& c : cases) EXPECT_EQ(focus_toast_in_grace(c.at, c.now), c.shown) << c.at << " " << c.now;
}

namespace {

// A wall clock under the test's control; each wait moves it on by whatever the case says.
struct FakeClock {
  // Starts well above zero so that a moment in the past stays positive: twenty seconds back is
  // 980,000.
  uint64_t now = 1'000'000;
  int waits = 0;
  // By default a wait ends exactly at its moment. This lambda and those made by clock() hold a
  // pointer to this object, so it has to stay in place and outlive the timers using it.
  std::function<void(std::unique_lock<std::mutex>&, uint64_t at)> on_wait = [this](auto&, uint64_t at) { now = at; };
  FocusClock clock() {
    FocusClock c;
    c.now_ms = [this] { return now; };
    // Returns without sleeping and ignores the condition variable and the predicate; what the
    // caller finds afterwards is decided by on_wait alone.
    c.wait_until = [this](std::unique_lock<std::mutex>& lock, std::condition_variable&, uint64_t at,
                          const std::function<bool()>&) {
      ++waits;
      on_wait(lock, at);
    };
    return c;
  }
};

}  // namespace

TEST(FocusTimer, ShowsOnlyWhenCurrentAndOnTime) {
  struct Case {
    const char* what;
    int64_t due_in;      // ms from now
    int64_t wakes_late;  // how far past the moment the wait ends
    bool shown;
    int waits;
  };
  // With a grace of ten seconds, waking 9000 ms late still shows the toast and 60,000 ms late does
  // not. A moment already reached must not wait at all, hence the zero waits in the last three
  // rows.
  const std::vector<Case> cases = {
      {"due later, wakes on time", 1500, 0, true, 1},
      {"due later, wakes within grace", 1500, 9000, true, 1},
      {"machine slept through it", 60'000, 60'000, false, 1},
      {"five seconds past: at once", -5000, 0, true, 0},
      {"twenty seconds past: never", -20'000, 0, false, 0},
      {"exactly now", 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<uint64_t> generation{0};
    FakeClock fake;
    fake.on_wait = [&](auto&, uint64_t at) { fake.now = at + static_cast<uint64_t>(c.wakes_late); };
    FocusTimers timers(generation, fake.clock());
    // The sum is made in signed arithmetic because due_in may be negative: 1,000,000 - 5000 gives
    // 995,000.
    const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(fake.now) + c.due_in);
    const uint64_t g = timers.begin_schedule();
    // The counter is raised first and the new value handed out, so the first schedule after 0 is
    // number 1.
    EXPECT_EQ(g, 1u);
    EXPECT_EQ(timers.wait_and_decide(at, g), c.shown);
    EXPECT_EQ(fake.waits, c.waits);
    EXPECT_EQ(timers.waiting(), 0);
  }
}

TEST(FocusTimer, LaterScheduleOrCancelSupersedes) {
  std::atomic<uint64_t> generation{0};
  FakeClock fake;
  FocusTimers timers(generation, fake.clock());
  const uint64_t t1 = timers.begin_schedule();
  const uint64_t t2 = timers.begin_schedule();
  EXPECT_EQ(generation.load(), 2u);
  EXPECT_FALSE(timers.wait_and_decide(fake.now + 1000, t1));
  EXPECT_TRUE(timers.wait_and_decide(fake.now + 1000, t2));
  // cancel() takes a number that no schedule holds, which leaves every earlier one out of date.
  timers.cancel();
  EXPECT_EQ(generation.load(), 3u);
  // The moment is now, so the time would allow the toast; the generation alone refuses it.
  EXPECT_FALSE(timers.wait_and_decide(fake.now, t2));
  EXPECT_FALSE(timers.is_current(t2));
}

TEST(FocusTimer, CancelDuringTheWaitEndsIt) {
  std::atomic<uint64_t> generation{0};
  FakeClock fake;
  // Filled in once the timers exist; on_wait first runs inside wait_and_decide(), after that.
  FocusTimers* self = nullptr;
  // The wait ends early because the generation moved; the clock has not reached the moment.
  fake.on_wait = [&](std::unique_lock<std::mutex>& lock, uint64_t) {
    // The waiting side holds this lock. Letting go of it around cancel() and taking it back does
    // what a real condition variable wait does, and leaves cancel() free to lock the same mutex.
    lock.unlock();
    self->cancel();
    lock.lock();
  };
  FocusTimers timers(generation, fake.clock());
  self = &timers;
  const uint64_t g = timers.begin_schedule();
  // The moment is an hour ahead and the fake clock stands still, so the refusal comes from the
  // generation, and a single wait shows that it did not go back to sleep.
  EXPECT_FALSE(timers.wait_and_decide(fake.now + 3'600'000, g));
  EXPECT_EQ(fake.waits, 1);
}

TEST(FocusTimer, SupersededThreadOnTheRealClockEndsInsteadOfSleeping) {
  std::atomic<uint64_t> generation{0};
  FocusTimers timers(generation, FocusClock::system());
  // In signed 64-bit nanoseconds, which end near 9.2e18, the largest value does not fit, while the
  // year 2100 does at about 4.1e18. Both must end when superseded.
  for (uint64_t at : {std::numeric_limits<uint64_t>::max(), uint64_t{4'102'444'800'000} /* 2100 */}) {
    const uint64_t g = timers.begin_schedule();
    // Starts as true so that the false checked below has to come from the thread; it is read after
    // join(), so there is no race.
    bool shown = true;
    std::thread waiter([&] { shown = timers.wait_and_decide(at, g); });
    while (timers.waiting() == 0) std::this_thread::yield();
    timers.begin_schedule();  // a later schedule
    waiter.join();            // hangs here if the superseded wait kept sleeping
    EXPECT_FALSE(shown);
  }
}

TEST(FocusTimer, WaitingOnTheRealClockSleepsUntilTheMoment) {
  // A timer due in two seconds must sleep, not poll: a handful of wakes and almost no CPU time.
  std::atomic<uint64_t> generation{0};
  FocusClock clock = FocusClock::system();
  int wakes = 0;
  // The copy is taken before the member is replaced, otherwise the wrapper would end up calling
  // itself.
  const auto wait = clock.wait_until;
  clock.wait_until = [&](std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t at,
                         const std::function<bool()>& woken) {
    ++wakes;
    wait(lock, cv, at, woken);
  };
  FocusTimers timers(generation, clock);
  const uint64_t at = clock.now_ms() + 2000;
  const uint64_t g = timers.begin_schedule();
  bool shown = false;
  double cpu_seconds = 0;
  std::thread waiter([&] {
    timespec before{}, after{};
    // This clock counts the CPU time of the calling thread, so both readings have to be made
    // inside the waiter.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    shown = timers.wait_and_decide(at, g);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s is 1 - 0.8
    // = 0.2.
    cpu_seconds = static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
  });
  waiter.join();
  EXPECT_TRUE(shown);
  EXPECT_GE(clock.now_ms(), at);
  // Leaves room for a few wakes without cause, yet polling every 100 ms would already make 20.
  EXPECT_LT(wakes, 10);
  EXPECT_LT(cpu_seconds, 0.1);
}

TEST(FocusCommands, EachScheduleAndCancelBumpsTheGenerationOnce) {
  class NoApp : public shell::App {
   public:
    const shell::Context& context() const override { return ctx; }
    shell::Window* window(const std::string&) override { return nullptr; }
    std::vector<std::string> window_labels() const override { return {}; }
    void emit(const std::string&, const shell::Json&) override {}
    void exit(int) override {}
    shell::Context ctx;
  };
  // Static, so that it outlives the test body for the timer thread that schedule_focus_toast()
  // starts.
  static NoApp app;
  // The counter belongs to the whole process, so the checks are relative to its value here.
  const uint64_t before = focus_generation.load();
  EXPECT_EQ(schedule_focus_toast(app, std::numeric_limits<uint64_t>::max(), "t", "b"), std::nullopt);
  EXPECT_EQ(focus_generation.load(), before + 1);
  while (focus_timers().waiting() == 0) std::this_thread::yield();
  cancel_focus_toast();
  EXPECT_EQ(focus_generation.load(), before + 2);
  while (focus_timers().waiting() != 0) std::this_thread::yield();  // the timer thread ended
}

TEST(MainLoopHandOff, WorkFromAnotherThreadRunsOnTheMainThreadOnly) {
  // No loop holds the main context here, as before the loop starts or after it ends: the work must
  // still wait for the main thread instead of running on the thread that handed it over.
  const std::thread::id main_thread = std::this_thread::get_id();
  std::optional<std::thread::id> ran_on;
  // The hand-over must not wait for the work: nothing runs the main context until after join(), so
  // a blocking call would hang here.
  std::thread worker([&] { shell::run_on_main_loop([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_FALSE(ran_on.has_value()) << "ran on the worker thread";
  // The iterations below do not block, so the deadline ends the loop if the work never comes.
  const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!ran_on && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_EQ(*ran_on, main_thread);
}

TEST(MainLoopHandOff, WorkFromTheMainThreadRunsAtOnce) {
  bool ran = false;
  shell::run_on_main_loop([&] { ran = true; });
  // No iteration of the main context comes in between, so work that was merely queued would leave
  // this false.
  EXPECT_TRUE(ran);
}
