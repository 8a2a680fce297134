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
