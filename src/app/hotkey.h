#pragma once
// The global hot key: the start-up registration with its fallback and notices, and the one handler
// every registered combination goes through.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/services/global_shortcut.h"

namespace mivo {

constexpr const char* kHotkeyPrimary = "alt+space";
constexpr const char* kHotkeyFallback = "ctrl+alt+space";

constexpr const char* kHotkeyNoticeTitle = "Mivo";
constexpr const char* kHotkeyFallbackNotice =
    "Alt+Space 被其他应用占用(常见如桌面的启动器),已临时改用 Ctrl+Alt+Space;可在 设置 · 通用 里改键";
constexpr const char* kHotkeyFailedNotice =
    "全局快捷键注册失败,请在 设置 · 通用 里录制其他组合键;托盘左键也能打开迷你条";
/** Where no program may grab keys (a Wayland session), the user is told once how to reach the bar. */
constexpr const char* kHotkeyUnsupportedNotice =
    "这个桌面会话(Wayland)不允许程序注册全局快捷键;请用托盘图标左键打开迷你条";

/**
 * Registers Alt+Space, else Ctrl+Alt+Space, and answers the outcome (0 Alt+Space, 1 Ctrl+Alt+Space,
 * 2 none). The fallback and the failure each show their notice; without any way to grab keys the
 * session's own notice shows instead, and nothing is tried.
 */
uint8_t register_startup_hotkey(shell::GlobalShortcuts& shortcuts, bool grabs_possible,
                                const std::function<void(const std::string& body)>& notice);

/** In the data folder: the last start-up notice shown, so that it is shown once per change, not per start. */
constexpr const char* kHotkeyNoticeFile = "hotkey-notice";

/**
 * Whether the notice the start-up outcome calls for (`body`; empty when it calls for none) is news:
 * true when it differs from the one `file` remembers, which then remembers it instead. An outcome
 * without a notice empties the memory, so a fallback that comes back later is told again. When the
 * file cannot be written every notice counts as news: told again rather than never.
 */
bool hotkey_notice_is_news(const std::filesystem::path& file, const std::string& body);

/** Every registered combination toggles the mini bar on its press; releases do nothing. */
void on_global_shortcut(shell::App& app, const std::string& shortcut, shell::ShortcutState state,
                        uint32_t event_time = shell::kServerTimeNow);

/**
 * The hot-key stage of the setup step: records the outcome in `active_hotkey` and shows its notice
 * when it is news; never fails.
 */
void setup_hotkey(shell::App& app);

}  // namespace mivo
