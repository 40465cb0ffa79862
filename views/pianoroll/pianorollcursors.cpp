#include "views/pianoroll/pianorollcursors.h"

#include <cstdint>
#include <mutex>

#include "platform/ui/cursors.h"

namespace {

// 16 rows of 16 columns: 'X' black, '.' white, anything else clear.
kv::ui::CursorPicture Picture(const char* const (&rows)[16], POINT hotSpot) {
  kv::ui::CursorPicture picture;
  picture.argb.assign(32 * 32, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16 && rows[y][x] != '\0'; ++x) {
      const char c = rows[y][x];
      if (c == 'X') picture.argb[static_cast<std::size_t>(y * 32 + x)] = 0xFF000000u;
      if (c == '.') picture.argb[static_cast<std::size_t>(y * 32 + x)] = 0xFFFFFFFFu;
    }
  }
  picture.hotSpot = hotSpot;
  return picture;
}

constexpr const char* kPencil[16] = {
    "            XX  ", "           X..X ", "          X...X ", "         X.X.X  ", "        X.X.X   ",
    "       X.X.X    ", "      X.X.X     ", "     X.X.X      ", "    X.X.X       ", "   X.X.X        ",
    "  XX.X.X        ", "  X.X.X         ", " X..XX          ", " XXX            ", "XX              ",
    "X               "};
constexpr const char* kEraser[16] = {
    "        XXXXXXX ", "       X......X ", "      X......XX ", "     X......X.X ", "    X......X..X ",
    "   X......X..X  ", "  XXXXXXXX..X   ", "  X......X.X    ", "  X......XX     ", "  XXXXXXXX      ",
    "                ", "                ", "                ", "                ", "                ",
    "                "};
constexpr const char* kScrub[16] = {
    "       XX       ", "       XX       ", "     XXXXXX     ", "    X......X    ", "   X..XXXX..X   ",
    "   X.X    X.X   ", "   X.X    X.X   ", "   X..XXXX..X   ", "    X......X    ", "     XXXXXX     ",
    "       XX       ", "       XX       ", "       XX       ", "       XX       ", "       XX       ",
    "       XX       "};
constexpr const char* kDragMove[16] = {
    "X               ", "XX              ", "X.X             ", "X..X            ", "X...X           ",
    "X....X          ", "X.....X         ", "X..XXXXX        ", "X.X             ", "XX  XXXXXXXXX   ",
    "X   X.......X   ", "    X.......X   ", "    X.......X   ", "    X.......X   ", "    XXXXXXXXX   ",
    "                "};
constexpr const char* kDragCopy[16] = {
    "X               ", "XX              ", "X.X             ", "X..X            ", "X...X           ",
    "X....X          ", "X.....X         ", "X..XXXXX        ", "X.X             ", "XX  XXXXXXXXX   ",
    "X   X...X...X   ", "    X...X...X   ", "    X.XXXXX.X   ", "    X...X...X   ", "    XXXXXXXXX   ",
    "                "};
constexpr const char* kLassoZoom[16] = {
    "    XXXX        ", "  XX....XX      ", " X........X     ", " X...XX...X     ", "X....XX....X    ",
    "X..XXXXXX..X    ", "X..XXXXXX..X    ", "X....XX....X    ", " X...XX...X     ", " X........X     ",
    "  XX....XXX     ", "    XXXX.XXX    ", "         XXXX   ", "          XXXX  ", "           XXX  ",
    "                "};
constexpr const char* kNoDrop[16] = {
    "     XXXXXX     ", "   XX......XX   ", "  X..XXXXXX..X  ", " X..X      X..X ", " X.X      X..X. ",
    "X..X     X..X..X", "X.X     X..X X.X", "X.X    X..X  X.X", "X.X   X..X   X.X", "X.X  X..X    X.X",
    "X..XX..X    X..X", " X..X..     X.X ", " X..XXXXXXXX..X ", "  X..........X  ", "   XX......XX   ",
    "     XXXXXX     "};

}  // namespace

void RegisterPianoRollCursors() {
  static std::once_flag once;
  std::call_once(once, [] {
    kv::ui::RegisterCursorResource("PENCIL", Picture(kPencil, {0, 15}));
    kv::ui::RegisterCursorResource("ERASER", Picture(kEraser, {3, 8}));
    kv::ui::RegisterCursorResource("SCRUB", Picture(kScrub, {7, 0}));
    kv::ui::RegisterCursorResource("DRAGMOVE", Picture(kDragMove, {0, 0}));
    kv::ui::RegisterCursorResource("DRAGCOPY", Picture(kDragCopy, {0, 0}));
    kv::ui::RegisterCursorResource("LASSOZOOM", Picture(kLassoZoom, {5, 5}));
    kv::ui::RegisterCursorResource("NODROP", Picture(kNoDrop, {7, 7}));
  });
}
