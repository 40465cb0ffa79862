#include "app/controls/toolcursors.h"

#include <cstddef>
#include <cstdint>

kv::ui::CursorPicture CursorFromRows(std::initializer_list<const char*> rows, POINT hotSpot) {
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
  p.hotSpot = hotSpot;
  return p;
}

void RegisterToolCursors() {
  static const bool registered = [] {
    // A pencil leaning right; the hot spot is its lead.
    kv::ui::RegisterCursorResource("PENCIL", CursorFromRows({"            XXX ",
                                                             "           X..XX",
                                                             "          X..X.X",
                                                             "         X..X.X ",
                                                             "        X..X.X  ",
                                                             "       X..X.X   ",
                                                             "      X..X.X    ",
                                                             "     X..X.X     ",
                                                             "    X..X.X      ",
                                                             "   X..X.X       ",
                                                             "  XX.X.X        ",
                                                             "  X.XXX         ",
                                                             " X...X          ",
                                                             " X..X           ",
                                                             "XXX             ",
                                                             "X               "},
                                                            {0, 15}));
    // A block eraser seen from above its front edge, which is the hot spot's side.
    kv::ui::RegisterCursorResource("ERASER", CursorFromRows({"      XXXXXXXXX",
                                                             "     X.......XX",
                                                             "    X.......X.X",
                                                             "   X.......X..X",
                                                             "  X.......X...X",
                                                             " X.......X...X ",
                                                             "XXXXXXXXX...X  ",
                                                             "XXXXXXXXX..X   ",
                                                             "XXXXXXXXX.X    ",
                                                             "XXXXXXXXXX     ",
                                                             "XXXXXXXXX      "},
                                                            {1, 9}));
    // A magnifier over a dotted frame; the hot spot is the lens' middle.
    kv::ui::RegisterCursorResource("LASSOZOOM", CursorFromRows({"   XXXXX      ",
                                                                "  X.....X     ",
                                                                " X.......X    ",
                                                                "X..X.X.X..X   ",
                                                                "X.........X   ",
                                                                "X..X...X..X   ",
                                                                "X.........X   ",
                                                                "X..X.X.X..X   ",
                                                                " X.......X    ",
                                                                "  X.....XX    ",
                                                                "   XXXXX XX   ",
                                                                "          XX  ",
                                                                "           XX ",
                                                                "            XX"},
                                                               {5, 5}));
    // A speaker's cone on a stand; the hot spot is the top of the line it plays.
    kv::ui::RegisterCursorResource("SCRUB", CursorFromRows({"       XX       ",
                                                             "       XX       ",
                                                             "     XXXXXX     ",
                                                             "    X......X    ",
                                                             "   X..XXXX..X   ",
                                                             "   X.X    X.X   ",
                                                             "   X.X    X.X   ",
                                                             "   X..XXXX..X   ",
                                                             "    X......X    ",
                                                             "     XXXXXX     ",
                                                             "       XX       ",
                                                             "       XX       ",
                                                             "       XX       ",
                                                             "       XX       ",
                                                             "       XX       ",
                                                             "       XX       "},
                                                            {7, 0}));
    // The arrow over a box: what is dragged moves.
    kv::ui::RegisterCursorResource("DRAGMOVE", CursorFromRows({"X               ",
                                                             "XX              ",
                                                             "X.X             ",
                                                             "X..X            ",
                                                             "X...X           ",
                                                             "X....X          ",
                                                             "X.....X         ",
                                                             "X..XXXXX        ",
                                                             "X.X             ",
                                                             "XX  XXXXXXXXX   ",
                                                             "X   X.......X   ",
                                                             "    X.......X   ",
                                                             "    X.......X   ",
                                                             "    X.......X   ",
                                                             "    XXXXXXXXX   ",
                                                             "                "},
                                                            {0, 0}));
    // The arrow over a box with a plus: what is dragged is copied.
    kv::ui::RegisterCursorResource("DRAGCOPY", CursorFromRows({"X               ",
                                                             "XX              ",
                                                             "X.X             ",
                                                             "X..X            ",
                                                             "X...X           ",
                                                             "X....X          ",
                                                             "X.....X         ",
                                                             "X..XXXXX        ",
                                                             "X.X             ",
                                                             "XX  XXXXXXXXX   ",
                                                             "X   X...X...X   ",
                                                             "    X...X...X   ",
                                                             "    X.XXXXX.X   ",
                                                             "    X...X...X   ",
                                                             "    XXXXXXXXX   ",
                                                             "                "},
                                                            {0, 0}));
    // A struck-through circle: nothing can be dropped here.
    kv::ui::RegisterCursorResource("NODROP", CursorFromRows({"     XXXXXX     ",
                                                             "   XX......XX   ",
                                                             "  X..XXXXXX..X  ",
                                                             " X..X      X..X ",
                                                             " X.X      X..X. ",
                                                             "X..X     X..X..X",
                                                             "X.X     X..X X.X",
                                                             "X.X    X..X  X.X",
                                                             "X.X   X..X   X.X",
                                                             "X.X  X..X    X.X",
                                                             "X..XX..X    X..X",
                                                             " X..X..     X.X ",
                                                             " X..XXXXXXXX..X ",
                                                             "  X..........X  ",
                                                             "   XX......XX   ",
                                                             "     XXXXXX     "},
                                                            {7, 7}));
    return true;
  }();
  (void)registered;
}
