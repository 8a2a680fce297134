#include "shell/gtk.caret_rest.h"

#include <gtest/gtest.h>

using mivo::shell::caret_drawn;
using mivo::shell::looks_like_caret;
using mivo::shell::PixelColumn;

TEST(CaretRest, TellsTheDrawnCaretFromWhatIsUnderIt) {
  const uint32_t field = 0xffffff, ink = 0x1f1f1f, glyph = 0x777777;
  const PixelColumn bg(20, field), bar(20, ink);
  PixelColumn edge = bg;  // the side of a glyph beside the caret
  for (int y = 4; y < 16; ++y) edge[y] = glyph;
  struct Case {
    const char* what;
    PixelColumn caret, left, right;
    bool drawn;
  } cases[] = {
      {"a bar across an empty field", bar, bg, bg, true},
      {"the same place with the bar hidden", bg, bg, bg, false},
      {"a bar between two glyphs", bar, edge, edge, true},
      {"hidden over the edge of a glyph", edge, bg, bg, false},
      {"a bar beside a stroke of its own colour", bar, bar, bg, false},
      {"columns of other heights", bar, PixelColumn(19, field), bg, false},
      {"nothing read", {}, {}, {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(caret_drawn(c.caret, c.left, c.right), c.drawn) << c.what;
}

TEST(CaretRest, OnlyAThinUprightRepaintIsTheCaret) {
  EXPECT_TRUE(looks_like_caret(1, 20));
  EXPECT_TRUE(looks_like_caret(2, 40));
  EXPECT_FALSE(looks_like_caret(1124, 324));  // the page drawing
  EXPECT_FALSE(looks_like_caret(20, 1));      // a rule
  EXPECT_FALSE(looks_like_caret(1, 4));
}

TEST(CaretRest, OnlyABarInsideTheFocusedFieldIsItsCaret) {
  using mivo::shell::Box;
  using mivo::shell::caret_in_field;
  const Box field{100, 600, 800, 40};
  const struct {
    Box bar;
    bool caret;
  } cases[] = {
      {{120, 610, 2, 20}, true},    // in the chat input
      {{99, 599, 2, 20}, true},     // on its edge, within a pixel
      {{898, 619, 2, 20}, true},    // at its far end
      {{300, 200, 2, 16}, false},   // the streamed reply's caret, above the field
      {{120, 560, 2, 20}, false},   // just above it
      {{120, 630, 2, 20}, false},   // running out of its bottom
      {{905, 610, 2, 20}, false},   // beside it
      {{0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caret_in_field(c.bar, field), c.caret) << c.bar.x << "," << c.bar.y;
  }
  EXPECT_FALSE(caret_in_field({120, 610, 2, 20}, Box{}));  // no field focused
}
