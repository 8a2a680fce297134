#pragma once
// Internal to src/shell: the text cursor in a web view stops blinking once the user leaves it alone.
#include <cstdint>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace mivo::shell {

/** A column of pixels as 0xRRGGBB, top to bottom. */
using PixelColumn = std::vector<uint32_t>;

/** Whether a repaint of this area is the caret blinking: a thin upright bar, the height of a line. */
bool looks_like_caret(int width, int height);

/**
 * Whether the caret is drawn in `caret` (a column of the repainted bar) rather than what lies under
 * it. Drawn, it is one colour from top to bottom, unlike the columns just beside it; hidden, it shows
 * the field behind it, as they do. Anything in doubt counts as hidden.
 */
bool caret_drawn(const PixelColumn& caret, const PixelColumn& left, const PixelColumn& right);

/** A box in a view's pixels. */
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

/** Whether the repainted bar lies in the focused field's box: then it is that field's caret. */
bool caret_in_field(const Box& bar, const Box& field);

/**
 * GTK's own text fields stop blinking their cursor after gtk-cursor-blink-timeout seconds without
 * input, and keep it shown; the web view blinks for ever, and each blink is a repaint in software.
 * This holds the views' caret still the same way while their window has the focus, at a moment it
 * is drawn, and lets it blink again on the next input. Call once per window and its view.
 */
void rest_caret_when_left_alone(GtkWindow* window, WebKitWebView* view);

}  // namespace mivo::shell
