#pragma once
// The mini bar's window: where it appears on the primary display, and the toggle that the tray's
// click and the global hot key share.
#include <cstdint>

#include "shell/shell.h"

namespace mivo {

/** The bar's configured width and the height that "center" centres, in logical pixels. */
constexpr double kMiniWidth = 656;
constexpr double kMiniCentredHeight = 140;

struct MiniPlace {
  int32_t left = 0;
  int32_t top = 0;
};

/** A double to a 32-bit integer toward zero, saturating at the ends; not-a-number gives 0. */
int32_t trunc_i32(double value);

/**
 * Top-left corner of the bar on `monitor` (physical pixels): centred across, and either a fifth and
 * a half of the height down ("top") or with its top 140 logical pixels centred ("center").
 */
MiniPlace mini_position(const shell::Monitor& monitor, bool center);

/**
 * Shows and places the bar (then announces "mivo://mini-toggled"), or hides it when it is showing.
 * `user_time`: the X server time of the key press (or `kServerTimeNow`) the focus is asked for with.
 */
void toggle_mini_window(shell::App& app, uint32_t user_time = shell::kServerTimeNow);

}  // namespace mivo
