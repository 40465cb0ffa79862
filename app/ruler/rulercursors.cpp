#include "app/ruler/rulercursors.h"

#include "app/controls/toolcursors.h"
#include "platform/ui/cursors.h"

void RegisterRulerCursors() {
  static const bool registered = [] {
    // A downward arrow over a bar: where a click on the flag row lands.
    kv::ui::RegisterCursorResource("TABLETOP", CursorFromRows({"    XXX    ",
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
    kv::ui::RegisterCursorResource("MARKERDRAG", CursorFromRows(flag, {1, 12}));
    // The pennant with a plus: a marker copied or made.
    kv::ui::RegisterCursorResource("MARKERCOPY", CursorFromRows({"X              ", "XXXX           ", "X...XX         ",
                                                                  "X.....XX       ", "X......XX      ", "X....XX        ",
                                                                  "X..XX    XXXXXXX", "XXX      X..X..X", "X.X      X..X..X",
                                                                  "X.X      XXX.XXX", "X.X      X..X..X", "X.X      X..X..X",
                                                                  "XXX      XXXXXXX"},
                                                                 {1, 12}));
    // A two-way arrow: a flag that can be taken left or right.
    kv::ui::RegisterCursorResource("MARKERMOVE", CursorFromRows({"    XX     XX    ",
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
