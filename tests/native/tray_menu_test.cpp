/*
 * Checks the tray from its pixels to its behaviour: the count badge drawn on the icon, the menu
 * built from the day's agenda, and what menu entries, icon clicks, a tray host coming or going and
 * a closed window lead to. The handler tests use an app whose two windows write to the app's own
 * log, so one expected list fixes both the calls and their order. Quitting first emits a request
 * and exits when it is answered or a longest wait runs out, so those tests turn the GLib main loop
 * themselves. That wait, the double-click memory and the known tray host outlive a single test, so
 * each test that depends on one sets it, clears it or keeps clear of earlier values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <glib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/notify.h"
#include "app/tray_menu.h"
#include "shell/assets.h"
#include "shell/image.h"
#include "shell/sni.tray.h"

using namespace mivo;

namespace {

// Fills a whole image with one colour, four bytes per pixel and no padding between rows. The
// default is transparent black, so any white found later was drawn by the badge.
shell::RgbaImage blank(int w, int h, unsigned char r = 0, unsigned char g = 0, unsigned char b = 0,
                       unsigned char a = 0) {
  shell::RgbaImage img;
  img.width = w;
  img.height = h;
  // Each factor is widened before the multiplication, so the product is computed in size_t and not
  // in int.
  img.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
    img.pixels[i + 3] = a;
  }
  return img;
}

// Rows lie one after another, so in a 32 pixel wide image (24,18) starts at byte (18 × 32 + 24) ×
// 4 = 2400. Nothing checks the range: x and y must lie inside the image.
std::array<unsigned char, 4> px(const shell::RgbaImage& img, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4;
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

using Px = std::array<unsigned char, 4>;
constexpr Px kWhite{255, 255, 255, 255};
// The disk where it covers a pixel completely. Rim pixels are a blend and never compared with this
// value.
constexpr Px kDisk{214, 73, 74, 255};

// The glyph cells as drawn, rows top to bottom.
const std::map<char, std::array<const char*, 5>> kCells = {
    {'0', {"XXX", "X.X", "X.X", "X.X", "XXX"}}, {'1', {".X.", "XX.", ".X.", ".X.", "XXX"}},
    {'2', {"XXX", "..X", "XXX", "X..", "XXX"}}, {'3', {"XXX", "..X", "XXX", "..X", "XXX"}},
    {'4', {"X.X", "X.X", "XXX", "..X", "..X"}}, {'5', {"XXX", "X..", "XXX", "..X", "XXX"}},
    {'6', {"XXX", "X..", "XXX", "X.X", "XXX"}}, {'7', {"XXX", "..X", ".X.", ".X.", ".X."}},
    {'8', {"XXX", "X.X", "XXX", "X.X", "XXX"}}, {'9', {"XXX", "X.X", "XXX", "..X", "XXX"}},
    {'+', {"...", ".X.", "XXX", ".X.", "..."}},
};

// Checks one glyph's 3 × 5 box: lit cells opaque white, the others the disk's full colour (or, where the
// box reaches the rim of a small disk, at least not white).
void expect_glyph(const shell::RgbaImage& img, char glyph, int left, int top, bool full_disk = true) {
  // Throws for a character without cells in the table, so a new glyph has to be added there first.
  const auto& rows = kCells.at(glyph);
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 3; ++col) {
      const bool lit = rows[row][col] == 'X';
      const Px got = px(img, left + col, top + row);
      // Lit cells must be exactly white in either mode; only the check of the unlit ones is
      // relaxed for small disks.
      if (lit || full_disk) {
        EXPECT_EQ(got, lit ? kWhite : kDisk) << "glyph " << glyph << " cell (" << col << "," << row << ")";
      } else {
        EXPECT_NE(got, kWhite) << "glyph " << glyph << " cell (" << col << "," << row << ")";
      }
    }
  }
}

// Returns the decoded icon by value, so a test can draw on one copy and compare it with another.
shell::RgbaImage embedded_32() {
  const shell::Asset* asset = shell::find_asset("/32x32.png", shell::embedded_icons());
  EXPECT_NE(asset, nullptr);
  auto img = shell::decode_png(*shell::asset_bytes(*asset));
  EXPECT_TRUE(img.has_value());
  return *img;
}

}  // namespace

TEST(TrayBadge, DrawsEachDigitCentredInTheDisk) {
  for (uint32_t count = 1; count <= 9; ++count) {
    SCOPED_TRACE(count);
    auto img = blank(32, 32);
    draw_care_badge(img, count);
    // The digit characters are consecutive, so '0' + count is the right glyph for 1 to 9. The box
    // covers columns 23 to 25 and rows 22 to 26, which puts its middle cell at (24,24).
    expect_glyph(img, static_cast<char>('0' + count), 23, 22);
    // Nothing white outside the glyph's box.
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (x >= 23 && x <= 25 && y >= 22 && y <= 26) continue;
        EXPECT_NE(px(img, x, y), kWhite) << x << "," << y;
      }
    }
  }
}

TEST(TrayBadge, TenAndMoreShowNinePlus) {
  // The first count with two digits, an ordinary large one and the largest a uint32_t can hold all
  // have to give the same picture.
  for (uint32_t count : {10u, 99u, 4294967295u}) {
    SCOPED_TRACE(count);
    auto img = blank(32, 32);
    draw_care_badge(img, count);
    // Two glyphs of three columns and a gap of one make seven: 21 to 23 for the 9, 24 empty, 25 to
    // 27 for the plus. Column 24 is again the middle.
    expect_glyph(img, '9', 21, 22);
    expect_glyph(img, '+', 25, 22);
    for (int y = 22; y <= 26; ++y) EXPECT_EQ(px(img, 24, y), kDisk) << "gap column, row " << y;
  }
}

TEST(TrayBadge, DiskColourRimAndUntouchedPixels) {
  struct Case {
    const char* what;
    Px background;
    int x, y;
    // Rim values are the disk's colour weighted by the coverage plus the background weighted by
    // the rest, with the fraction cut off. Red at coverage 158 is 214 × 158 / 255 = 132.6, so 132
    // over transparent black; over white it gains 255 × 97 / 255 = 97 and ends at 229.
    Px expected;
  };
  // (24,18) lies on the rim: d ≈ 5.940, coverage (6.56 − d) × 255 → 158.
  const std::vector<Case> cases = {
      {"transparent inside", {0, 0, 0, 0}, 24, 20, {214, 73, 74, 255}},
      {"transparent rim keeps partial alpha", {0, 0, 0, 0}, 24, 18, {132, 45, 45, 158}},
      {"opaque white rim blends, alpha stays", {255, 255, 255, 255}, 24, 18, {229, 142, 142, 255}},
      {"outside the disk", {10, 20, 30, 40}, 17, 24, {10, 20, 30, 40}},
      {"far corner", {10, 20, 30, 40}, 0, 0, {10, 20, 30, 40}},
      {"right edge column is outside", {10, 20, 30, 40}, 31, 24, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto img = blank(32, 32, c.background[0], c.background[1], c.background[2], c.background[3]);
    // The count doesn't affect the result here: the probed points inside the disk and on its rim
    // are in rows 18 and 20, above the glyph, which starts at row 22.
    draw_care_badge(img, 3);
    EXPECT_EQ(px(img, c.x, c.y), c.expected);
  }
}

TEST(TrayBadge, CountZeroLeavesTheImageAsDecoded) {
  const auto original = embedded_32();
  ASSERT_EQ(original.width, 32);
  ASSERT_EQ(original.height, 32);
  auto img = original;
  // Zero must not touch a single byte, which is why the same image can be used again for the count
  // of 1 below.
  draw_care_badge(img, 0);
  EXPECT_EQ(img.pixels, original.pixels);
  draw_care_badge(img, 1);
  EXPECT_NE(img.pixels, original.pixels);
  EXPECT_EQ(px(img, 24, 22), kWhite);  // the top of the "1"
}

TEST(TrayBadge, SmallImagesUseTheMinimumRadiusAndRoundHalfAway) {
  // 16 × 16: r = 5, centre 10; one glyph starts at round(8.5) = 9, row round(7.5) = 8.
  auto one = blank(16, 16);
  draw_care_badge(one, 7);
  // The relaxed check is needed because the corners of the glyph's box reach the blended rim of so
  // small a disk, where an unlit cell needn't have the full colour.
  expect_glyph(one, '7', 9, 8, false);
  auto two = blank(16, 16);
  draw_care_badge(two, 12);
  expect_glyph(two, '9', 7, 8, false);  // round(6.5) = 7
  // The plus follows the 9 after its three columns and the gap: 7 + 3 + 1 = 11.
  expect_glyph(two, '+', 11, 8, false);
}

TEST(TrayMenu, LayoutByAgendaLength) {
  struct Case {
    std::vector<std::string> agenda;
    std::vector<std::string> head;  // "id=label" for the lines before the separator
  };
  const std::vector<Case> cases = {
      {{}, {"today_empty=今天暂无日程"}},
      {{"09:00 站会"}, {"today_header=今日日程", "today_0=  09:00 站会"}},
      {{"a", "b", "c"}, {"today_header=今日日程", "today_0=  a", "today_1=  b", "today_2=  c"}},
      {{"<a> & b", "二", "三", "四", "五"}, {"today_header=今日日程", "today_0=  <a> & b", "today_1=  二", "today_2=  三"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agenda.size());
    const auto menu = build_tray_menu(c.agenda);
    // After the head come one separator and four actions, hence 5. An agenda of three gives a
    // header and three lines, so 4 + 5 = 9 entries; one of five gives nine as well, because only
    // its first three are listed.
    ASSERT_EQ(menu.size(), c.head.size() + 5);
    for (size_t i = 0; i < c.head.size(); ++i) {
      EXPECT_EQ(menu[i].id + "=" + menu[i].label, c.head[i]);
      // The agenda lines are there to be read, not clicked, so they are disabled, and that
      // includes the line for an empty day.
      EXPECT_FALSE(menu[i].enabled);
      EXPECT_FALSE(menu[i].separator);
    }
    EXPECT_TRUE(menu[c.head.size()].separator);
    const std::vector<std::pair<std::string, std::string>> actions = {
        {"open", "打开 Mivo"}, {"pause", "暂停提醒 1 小时"}, {"settings", "设置"}, {"quit", "退出"}};
    for (size_t i = 0; i < actions.size(); ++i) {
      // The separator sits at index head.size(), so the actions start one after it.
      const auto& item = menu[c.head.size() + 1 + i];
      EXPECT_EQ(item.id, actions[i].first);
      EXPECT_EQ(item.label, actions[i].second);
      EXPECT_TRUE(item.enabled);
    }
  }
}

TEST(TrayMenu, TooltipFollowsTheCareText) {
  EXPECT_EQ(care_tooltip(std::nullopt), "Mivo — 在的");
  // An empty text counts the same as none at all; otherwise the tooltip would end in a bare dash.
  EXPECT_EQ(care_tooltip(std::string()), "Mivo — 在的");
  EXPECT_EQ(care_tooltip(std::string("2 件待办")), "Mivo — 2 件待办");
}

TEST(TrayIcon, PixmapIsArgbInNetworkOrder) {
  shell::RgbaImage img = blank(1, 2);
  // Two pixels, so that the order is checked beyond the first: alpha moves from the end of each
  // group of four to its front, turning 1,2,3,4 into 4,1,2,3.
  img.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(shell::argb32_from_rgba(img), (std::vector<unsigned char>{4, 1, 2, 3, 8, 5, 6, 7}));
}

namespace {

// Logs each call as "label.action" in a list it doesn't own, which has to live at least as long as
// the window.
class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::string label, std::vector<std::string>& log) : label_(std::move(label)), log_(log) {}
  const std::string& label() const override { return label_; }
  // The comma makes both parts run: the flag changes and the call is logged, even if the window
  // was already visible.
  void show() override { visible = true, log_.push_back(label_ + ".show"); }
  void hide() override { visible = false, log_.push_back(label_ + ".hide"); }
  void unminimize() override { log_.push_back(label_ + ".unminimize"); }
  void set_focus() override { log_.push_back(label_ + ".focus"); }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return false; }
  // Public so that a test can put the window in a given state without leaving a line in the log.
  bool visible = false;

 private:
  std::string label_;
  std::vector<std::string>& log_;
};

class FakeApp : public shell::App {
 public:
  const shell::Context& context() const override { return ctx; }
  // Any label but these two gives null.
  shell::Window* window(const std::string& label) override {
    if (label == "main") return &main;
    if (label == "mini") return &mini;
    return nullptr;
  }
  std::vector<std::string> window_labels() const override { return {"main", "mini"}; }
  // A payload without content is dumped as the word null, which is why the expected lines end in
  // it.
  void emit(const std::string& event, const shell::Json& payload) override {
    log.push_back("emit " + event + " " + payload.dump());
  }
  void exit(int code) override { log.push_back("exit " + std::to_string(code)); }
  shell::Context ctx;
  // Must stay above the two windows: members are initialised in the order they are declared, and
  // both windows are handed a reference to this list.
  std::vector<std::string> log;
  FakeWindow main{"main", log};
  FakeWindow mini{"mini", log};
};

}  // namespace

TEST(TrayHandlers, MenuEntriesDoWhatTheySay) {
  struct Case {
    std::string id;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"open", {"main.show", "main.unminimize", "main.focus"}},
      {"settings", {"main.show", "main.unminimize", "main.focus", "emit mivo://open-settings null"}},
      {"pause", {"emit mivo://pause-reminders null"}},
      {"today_0", {}},
      {"today_header", {}},
      {"Open", {}},
  };
  // Every case gets a fresh app, so its log holds the effects of that entry alone. The agenda ids
  // lead to nothing, and neither does "Open", because ids are compared with case. Quit has tests
  // of its own below, since it ends only later.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FakeApp app;
    on_tray_menu_event(app, c.id);
    EXPECT_EQ(app.log, c.log);
  }
}

/** Shortens the quit's longest wait for one test. */
struct ShortQuitWait {
  // Keeps the old value before overwriting the process-wide setting that quit_longest_wait()
  // refers to. It has to exist before the quit under test is started.
  explicit ShortQuitWait(std::chrono::milliseconds wait) : saved(quit_longest_wait()) { quit_longest_wait() = wait; }
  // Runs on an early return from a failed ASSERT too, so the short wait can't leak into later
  // tests.
  ~ShortQuitWait() { quit_longest_wait() = saved; }
  std::chrono::milliseconds saved;
};

TEST(TrayHandlers, QuitWaitsForASlowWriteBeyondTheOldBoundAndStillEndsWhenAWriteHangs) {
  // Checks the constant itself, since the setting is about to be shortened for this test.
  EXPECT_GE(kQuitLongestWait, std::chrono::seconds(10));
  // Logs the request but keeps the answer callback instead of calling it, so the test decides
  // when, or whether, the windows are done writing.
  struct AnsweringApp : FakeApp {
    std::function<void()> answer;
    void emit_answered(const std::string& event, const shell::Json& payload, std::function<void()> answered) override {
      emit(event, payload);
      answer = std::move(answered);
    }
  };
  // Turns the loop without blocking for a span given in milliseconds; the clock counts
  // microseconds, hence × 1000. The short sleep keeps the polling from taking a whole core.
  const auto run_loop_for = [](std::chrono::milliseconds span) {
    const gint64 until = g_get_monotonic_time() + span.count() * 1000;
    while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(5'000);
  };
  // The checks are placed around this bound: 1.2 s and 2 s lie before it, and the last one, at 2 +
  // 2.5 = 4.5 s, lies well after it.
  ShortQuitWait bound(std::chrono::milliseconds(3'000));
  const std::vector<std::string> waiting = {"emit mivo://quit-requested null"};
  const std::vector<std::string> ended = {"emit mivo://quit-requested null", "exit 0"};
  {
    SCOPED_TRACE("a write that takes longer than 700 ms");
    AnsweringApp app;
    on_tray_menu_event(app, "quit");
    run_loop_for(std::chrono::milliseconds(1'200));
    EXPECT_EQ(app.log, waiting);  // still writing: the program must not end under it
    app.answer();
    // No loop turn is needed in between: the answer itself leads straight to the exit.
    EXPECT_EQ(app.log, ended);
  }
  {
    SCOPED_TRACE("a write that never finishes");
    AnsweringApp app;
    on_tray_menu_event(app, "quit");
    run_loop_for(std::chrono::milliseconds(2'000));
    EXPECT_EQ(app.log, waiting);
    run_loop_for(std::chrono::milliseconds(2'500));
    // Without an answer the longest wait alone has to bring the exit, and exactly once.
    EXPECT_EQ(app.log, ended);
  }
}

TEST(TrayHandlers, QuitEndsTheLoopWithZeroOnceTheWindowsHaveAnsweredOrAfterTheLongestWait) {
  ShortQuitWait bound(std::chrono::milliseconds(700));
  struct AnsweringApp : FakeApp {
    // A list, so the test can also see that one quit asks the windows only once.
    std::vector<std::function<void()>> answers;
    void emit_answered(const std::string& event, const shell::Json& payload, std::function<void()> answered) override {
      emit(event, payload);
      answers.push_back(std::move(answered));
    }
  };
  // Stops as soon as the condition holds and gives up after 10 s, so a missing exit shows as a
  // failed check and not as a hanging test.
  const auto run_loop_until = [](const std::function<bool()>& done) {
    const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, FALSE), g_usleep(5'000);
  };
  const std::vector<std::string> quit = {"emit mivo://quit-requested null"};
  const std::vector<std::string> quit_and_exit = {"emit mivo://quit-requested null", "exit 0"};
  {
    SCOPED_TRACE("the windows answer");
    AnsweringApp app;
    on_tray_menu_event(app, "quit");
    ASSERT_EQ(app.log, quit);
    ASSERT_EQ(app.answers.size(), 1u);
    app.answers[0]();
    EXPECT_EQ(app.log, quit_and_exit);
    // The end of the longest wait that follows does not end it a second time.
    const auto after = std::chrono::steady_clock::now() + quit_longest_wait() + std::chrono::milliseconds(300);
    // Runs until 700 + 300 = 1000 ms after the answer, past the moment when the wait would have
    // expired.
    run_loop_until([&] { return std::chrono::steady_clock::now() > after; });
    // Calling the same answer again has to be harmless too: the log still holds a single exit.
    app.answers[0]();
    EXPECT_EQ(app.log, quit_and_exit);
  }
  {
    SCOPED_TRACE("no window answers");
    AnsweringApp app;
    on_tray_menu_event(app, "quit");
    ASSERT_EQ(app.log, quit);
    // The exit request comes back through the main loop once the longest wait is over.
    run_loop_until([&] { return app.log.size() >= 2; });
    EXPECT_EQ(app.log, quit_and_exit);
  }
}

TEST(TrayQuitDeathTest, QuitWithAFocusTimerPendingEndsPromptly) {
  // The child takes the tray's quit path while a focus timer waits for a moment a minute away, then
  // ends the way the program does (static objects destroyed). Exit must not wait for that moment.
  GTEST_FLAG_SET(death_test_style, "fast");
  ShortQuitWait bound(std::chrono::milliseconds(700));
  const auto started = std::chrono::steady_clock::now();
  // The child schedules a toast 60 000 ms ahead and waits until a timer is really pending before
  // it quits. It exits with 3 if the scheduling call returns something true, otherwise with the
  // code passed to exit(). That code starts at -1, so only a quit that asked for 0 passes.
  EXPECT_EXIT(
      {
        struct LoopApp : FakeApp {
          GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
          int code = -1;
          void exit(int c) override {
            code = c;
            g_main_loop_quit(loop);
          }
        } app;
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto at = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + 60'000;
        if (schedule_focus_toast(app, at, "专注结束", "歇一会儿")) std::exit(3);
        while (focus_timers().waiting() == 0) std::this_thread::yield();
        on_tray_menu_event(app, "quit");
        g_main_loop_run(app.loop);
        std::exit(app.code);
      },
      ::testing::ExitedWithCode(0), "");
  // The quit's own delay is under a second; the timer waits for a minute. A bound far from both holds on
  // a loaded machine and still fails when exit waits for the timer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(TrayHandlers, PrimaryClickTogglesTheMiniBarOncePerGesture) {
  FakeApp app;
  // The clicks of one process share the double-click memory: start far from any earlier one.
  const uint64_t t = 1'000'000'000;
  // The first click shows the bar, gives it focus and tells the page, which makes the three log
  // lines below.
  on_tray_icon_event(app, t);
  EXPECT_TRUE(app.mini.visible);
  EXPECT_EQ(app.log, (std::vector<std::string>{"mini.show", "mini.focus", "emit mivo://mini-toggled null"}));
  on_tray_icon_event(app, t + kDoubleClickMs - 1);  // second click of a double click
  EXPECT_TRUE(app.mini.visible);
  EXPECT_EQ(app.log.size(), 3u);
  // Exactly one interval after the first click counts as a new gesture, although the ignored click
  // was only 1 ms ago. The interval therefore runs from the last click that was acted on, and an
  // ignored one doesn't extend it.
  on_tray_icon_event(app, t + kDoubleClickMs);
  EXPECT_FALSE(app.mini.visible);
  EXPECT_EQ(app.log.back(), "mini.hide");
  // Hiding adds one line and no event, while showing adds three: 3, then 4, then 7 at the end.
  EXPECT_EQ(app.log.size(), 4u);
  on_tray_icon_event(app, t + 5 * kDoubleClickMs);
  EXPECT_TRUE(app.mini.visible);
  EXPECT_EQ(app.log.size(), 7u);
}

TEST(TrayCommands, DoNothingWithoutTheTray) {
  FakeApp app;
  // This app never had a tray icon, so the lookup gives null, and the two setters below must
  // accept that without touching a window or emitting anything.
  EXPECT_EQ(lookup_tray_icon(app), nullptr);
  set_tray_today(app, {"a"});
  set_tray_care(app, std::string("x"), 3);
  EXPECT_TRUE(app.log.empty());
}

TEST(TrayHandlers, AWindowShownAtLoginForWantOfATrayGoesBackWhenAHostComesJustAfter) {
  // Stands for a start that went straight to the tray. That answer is the only difference from the
  // ordinary app below.
  struct LoginApp : FakeApp {
    bool started_to_tray() const override { return true; }
  };
  LoginApp login;
  on_tray_host_changed(login, false);
  EXPECT_TRUE(login.main.visible) << "no tray to wait in: the window is the way in";
  on_tray_host_changed(login, true);
  EXPECT_FALSE(login.main.visible) << "the panel came up just after: back to the tray";

  // A window the user opened is never taken away by a host.
  FakeApp ordinary;
  // Set directly, as if the user had opened the window before any news of a tray host arrived.
  ordinary.main.visible = true;
  on_tray_host_changed(ordinary, false);
  on_tray_host_changed(ordinary, true);
  EXPECT_TRUE(ordinary.main.visible);
}

TEST(TrayHandlers, AMainWindowClosedBeforeTheTrayIsKnownQuitsWhenNoHostComes) {
  ShortQuitWait bound(std::chrono::milliseconds(50));
  // Closes a visible main window the way the shell reports it. The handler must set
  // prevent_default in every case, so the window is hidden and can still be shown again.
  const auto close = [](FakeApp& app) {
    app.main.visible = true;
    shell::WindowEvent event{shell::WindowEvent::Kind::CloseRequested};
    on_window_close_requested(app.main, event);
    EXPECT_TRUE(event.prevent_default);
  };
  // Counts quit requests and nothing else, so the lines for showing and hiding the window don't
  // matter.
  const auto quit_asked = [](const FakeApp& app) {
    return std::count(app.log.begin(), app.log.end(), "emit mivo://quit-requested null");
  };
  {
    SCOPED_TRACE("no host comes: the close was a quit");
    // What is known about the tray host outlives an app object. Without this, news from an earlier
    // test would remain and the close would no longer come before the answer.
    forget_tray_host();
    FakeApp app;
    close(app);
    EXPECT_FALSE(app.main.visible);
    EXPECT_EQ(quit_asked(app), 0) << "a panel may still come up";
    // The news that there is no host settles the open question: the window is hidden with no tray
    // to bring it back, so the earlier close now becomes a quit.
    on_tray_host_changed(app, false);
    EXPECT_EQ(quit_asked(app), 1);
    // The quit ends the loop once its (shortened) wait is over.
    const gint64 give_up = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (app.log.back() != "exit 0" && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, FALSE), g_usleep(5'000);
    EXPECT_EQ(app.log.back(), "exit 0");
  }
  {
    SCOPED_TRACE("a host comes: the window waits in the tray");
    forget_tray_host();
    FakeApp app;
    close(app);
    // A host that appears uses up the remembered close, so losing it again on the next line has
    // nothing left to turn into a quit.
    on_tray_host_changed(app, true);
    on_tray_host_changed(app, false);  // the panel restarts later: no quit from the old close
    EXPECT_EQ(quit_asked(app), 0);
  }
  {
    SCOPED_TRACE("opened again before the answer: nothing to quit");
    forget_tray_host();
    FakeApp app;
    close(app);
    // The user has the window back, so the close no longer counts, and the missing host must
    // neither quit the program nor hide the window.
    app.main.visible = true;
    on_tray_host_changed(app, false);
    EXPECT_EQ(quit_asked(app), 0);
    EXPECT_TRUE(app.main.visible);
  }
}
