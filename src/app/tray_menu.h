#pragma once
// The tray icon "mivo-tray": today's agenda (read only), the four actions, the care badge on the icon,
// and the left click that opens or closes the mini bar.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/image.h"
#include "shell/shell.h"
#include "shell/sni.tray.h"

namespace mivo {

constexpr const char* kTrayId = "mivo-tray";
constexpr const char* kTrayTooltip = "Mivo — 在的";

/** The menu for an agenda: heading and the first three lines (or the empty line), then the actions. */
std::vector<shell::TrayMenuItem> build_tray_menu(const std::vector<std::string>& agenda);

/** "Mivo — " + text, or the resting tooltip when there is no text. */
std::string care_tooltip(const std::optional<std::string>& text);

/** Draws the count badge (a red disk with "1".."9" or "9+") into the image's lower right corner. */
void draw_care_badge(shell::RgbaImage& image, uint32_t count);

/**
 * Hosts report each primary click as one activation, so a double click arrives as two in quick
 * succession; the second of a pair within this time is the same gesture and is not a second toggle.
 */
constexpr uint64_t kDoubleClickMs = 400;

/** The icon's primary click, at `now_ms` on a monotonic clock. */
void on_tray_icon_event(shell::App& app, uint64_t now_ms);

/** A chosen menu entry, by id. */
void on_tray_menu_event(shell::App& app, const std::string& id);

/**
 * The longest the quit waits for the windows' answer. The main window answers once every change it
 * has shown is on disk, which for a large profile takes seconds on a slow machine: the quit waits
 * for that, and this bound only ends a quit whose write hangs.
 */
inline constexpr std::chrono::milliseconds kQuitLongestWait{10'000};
/** The bound the quit uses: `kQuitLongestWait`, shortened by tests. */
std::chrono::milliseconds& quit_longest_wait();

/** Body of the quit thread: waits `quit_longest_wait()`, then has the loop end with code 0 (once per quit). */
void quit_after_delay(shell::App& app, uint64_t generation);
/** Ends the quit numbered `generation` with code 0, unless it has ended already. Loop thread only. */
void end_quit(shell::App& app, uint64_t generation);

/** The notice shown once when no status-notifier host shows the tray. */
constexpr const char* kNoTrayTitle = "Mivo 没有托盘图标";
constexpr const char* kNoTrayBody = "桌面上没有系统托盘,关闭主窗口将直接退出 Mivo";

/**
 * "退出": announces "mivo://quit-requested", then has the loop end with code 0 as soon as every window
 * has answered it, or after `quit_longest_wait()` when one does not.
 */
void request_quit(shell::App& app);

/**
 * The tray's host came or went. The first report without one shows the notice, once; a report without
 * one after a start to the tray shows the hidden main window, and one after "main" was closed while
 * the host was not known yet quits as that close would have.
 */
void on_tray_host_changed(shell::App& app, bool shown);

/**
 * A close of "main" while no host shows the tray: with close only hiding, nothing would be left to
 * reopen or quit the program, so the close quits as "退出" does. True when it did. A close before the
 * host is known (its first seconds) is remembered until it is.
 */
bool quit_on_close_without_tray();

/** Whether a tray host is there is not known again, as at start; for tests. */
void forget_tray_host();

/** The tray icon, or nullptr before it stands. */
shell::Tray* lookup_tray_icon(shell::App& app);

/** Creates the tray and wires `set_tray_today` / `set_tray_care` to it; the error when it cannot. */
std::optional<std::string> create_tray(shell::App& app);

/** What the primary click does to the mini bar. The default shows or hides window "mini". */
std::function<void(shell::App&, uint32_t user_time)>& toggle_mini();

/** The commands' bodies. */
void set_tray_today(shell::App& app, const std::vector<std::string>& items);
void set_tray_care(shell::App& app, const std::optional<std::string>& text, uint32_t count);

}  // namespace mivo
