#include "app/ruler/rulercursors.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/ui/cursors.h"

namespace {

// 'X' black, '.' white, anything else transparent; rows from the top, padded to 32 x 32.
kv::ui::CursorPicture Draw(std::initializer_list<const char*> rows, POINT hot) {
  kv::ui::CursorPicture p;
  p.argb.assign(32 * 32, 0);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; row[x] != 0 && x < 32; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * 32 + x);
      if (row[x] == 'X') p.argb[at] = 0xFF000000u;
      if (row[x] == '.') p.argb[at] = 0xFFFFFFFFu;
    }
    if (++y == 32) break;
  }
  p.hotSpot = hot;
  return p;
}

}  // namespace

void RegisterRulerCursors() {
  static const bool registered = [] {
    // A downward arrow over a bar: where a click on the flag row lands.
    kv::ui::RegisterCursorResource("TABLETOP", Draw({"    XXX    ",
                                                      "    X.X    ",
                                                      "    X.X    ",
                                                      "    X.X    ",
                                                      "    X.X    ",
                                                      " XXXX.XXXX ",
                                                      " X.......X ",
                                                      "  X.....X  ",
                                                      "   X...X   ",
                                                      "    X.X    ",
                                                      "     X     ",
                                                      "XXXXXXXXXXX",
                                                      "X.........X",
                                                      "XXXXXXXXXXX"},
                                                     {5, 10}));
    // A pennant on its pole: the flag being dragged; the hot spot is the pole's foot.
    const auto flag = {"X        ", "XXXX     ", "X...XX   ", "X.....XX ", "X......XX", "X....XX  ",
                       "X..XX    ", "XXX      ", "X.X      ", "X.X      ", "X.X      ", "X.X      ",
                       "XXX      "};
    kv::ui::RegisterCursorResource("MARKERDRAG", Draw(flag, {1, 12}));
    // The pennant with a plus: a marker copied or made.
    kv::ui::RegisterCursorResource("MARKERCOPY", Draw({"X              ", "XXXX           ", "X...XX         ",
                                                        "X.....XX       ", "X......XX      ", "X....XX        ",
                                                        "X..XX    XXXXXXX", "XXX      X..X..X", "X.X      X..X..X",
                                                        "X.X      XXX.XXX", "X.X      X..X..X", "X.X      X..X..X",
                                                        "XXX      XXXXXXX"},
                                                       {1, 12}));
    // A two-way arrow: a flag that can be taken left or right.
    kv::ui::RegisterCursorResource("MARKERMOVE", Draw({"    XX     XX    ",
                                                        "   X.X     X.X   ",
                                                        "  X..XXXXXXX..X  ",
                                                        " X.............X ",
                                                        "X...............X",
                                                        " X.............X ",
                                                        "  X..XXXXXXX..X  ",
                                                        "   X.X     X.X   ",
                                                        "    XX     XX    "},
                                                       {8, 4}));
    return true;
  }();
  (void)registered;
}
