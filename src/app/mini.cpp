#include "app/mini.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/commands.h"

namespace mivo {
namespace {

// 32-bit sums and differences wrap as the machine's do, without the undefined overflow of signed ints.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

int32_t trunc_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // toward zero
}

MiniPlace mini_position(const shell::Monitor& m, bool center) {
  const int32_t across = wrap(static_cast<int64_t>(m.width) - trunc_i32(kMiniWidth * m.scale)) / 2;
  MiniPlace place;
  place.left = wrap(static_cast<int64_t>(m.x) + std::max(across, 0));
  if (center) {
    const int32_t down = wrap(static_cast<int64_t>(m.height) - trunc_i32(kMiniCentredHeight * m.scale)) / 2;
    place.top = wrap(static_cast<int64_t>(m.y) + std::max(down, 0));
  } else {
    place.top = wrap(static_cast<int64_t>(m.y) + trunc_i32(m.height / 5.5));
  }
  return place;
}

void toggle_mini_window(shell::App& app, uint32_t user_time) {
  shell::Window* mini = app.window("mini");
  if (!mini) return;
  if (mini->is_visible()) {
    mini->hide();
    return;
  }
  // The system's primary display, not the one under the pointer: the bar always appears in one place.
  if (auto monitor = app.primary_monitor()) {
    const MiniPlace place = mini_position(*monitor, mini_center_mode);
    mini->move_to(place.left, place.top);
  }
  mini->present(user_time);
  app.emit("mivo://mini-toggled", nullptr);
}

}  // namespace mivo
