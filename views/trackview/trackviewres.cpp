#include "views/trackview/trackviewres.h"

#include <cstdint>
#include <mutex>

#include "app/controls/consoleres.h"
#include "app/framework/commandids.h"
#include "base/strres.h"
#include "platform/ui/cursors.h"
#include "platform/ui/resource.h"

namespace {
using kv::ctl::Picture;

constexpr std::uint32_t kFace = 0xC0C0C0;
constexpr std::uint32_t kInk = 0x000000;

Picture Blank(int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(static_cast<size_t>(w * h), kFace);
  return p;
}

void Set(Picture& p, int x, int y, std::uint32_t c) {
  if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[static_cast<size_t>(y * p.width + x)] = c;
}

Picture Sign(bool plus) {
  Picture p = Blank(9, 9);
  for (int x = 1; x < 8; ++x) Set(p, x, 4, kInk);
  if (plus)
    for (int y = 1; y < 8; ++y) Set(p, 4, y, kInk);
  return p;
}

// A magnifier: a ring with a handle.
Picture ZoomTool() {
  Picture p = Blank(11, 11);
  for (int i = 2; i <= 5; ++i) Set(p, i, 0, kInk), Set(p, i, 7, kInk), Set(p, 0, i, kInk), Set(p, 7, i, kInk);
  Set(p, 1, 1, kInk), Set(p, 6, 1, kInk), Set(p, 1, 6, kInk), Set(p, 6, 6, kInk);
  for (int i = 7; i <= 10; ++i) Set(p, i, i, kInk), Set(p, i - 1, i, kInk);
  return p;
}

// Two bus strips side by side; the checked face fills them.
Picture Buses(bool checked) {
  Picture p = Blank(11, 11);
  for (int strip = 0; strip < 2; ++strip) {
    const int left = 1 + strip * 5;
    for (int y = 1; y < 10; ++y)
      for (int x = left; x < left + 4; ++x) {
        const bool edge = y == 1 || y == 9 || x == left || x == left + 3;
        if (edge || checked) Set(p, x, y, edge ? kInk : 0x008000);
      }
  }
  return p;
}

// A vertical double arrow with scale ticks; the adjusting form has a bar across.
kv::ui::CursorPicture ScaleCursor(bool adjust) {
  kv::ui::CursorPicture pic;
  pic.argb.assign(32 * 32, 0);
  auto set = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) pic.argb[static_cast<size_t>(y * 32 + x)] = c;
  };
  const std::uint32_t black = 0xFF000000;
  const std::uint32_t white = 0xFFFFFFFF;
  for (int y = 4; y <= 27; ++y) set(15, y, black), set(14, y, white), set(16, y, white);
  for (int i = 0; i < 5; ++i)
    for (int x = 15 - i; x <= 15 + i; ++x) set(x, 4 + i, black), set(x, 27 - i, black);
  for (int y = 10; y <= 22; y += 3) set(18, y, black), set(19, y, black);
  if (adjust)
    for (int x = 9; x <= 21; ++x) set(x, 15, black), set(x, 16, white);
  pic.hotSpot = POINT{15, 15};
  return pic;
}
// The size buttons' three 16 x 13 images side by side on magenta: minimize (a bar at the
// bottom), maximize (a framed window), restore (two overlapping windows).
Picture SizeButtons() {
  Picture p;
  p.width = 48;
  p.height = 13;
  p.pixels.assign(static_cast<size_t>(p.width * p.height), 0xFF00FF);
  auto frame = [&](int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x) Set(p, x, y0, kInk), Set(p, x, y0 + 1, kInk), Set(p, x, y1, kInk);
    for (int y = y0; y <= y1; ++y) Set(p, x0, y, kInk), Set(p, x1, y, kInk);
  };
  for (int x = 4; x <= 10; ++x) Set(p, x, 9, kInk), Set(p, x, 10, kInk);
  frame(16 + 3, 2, 16 + 12, 10);
  frame(32 + 5, 2, 32 + 12, 7);
  frame(32 + 3, 5, 32 + 10, 10);
  return p;
}

// The overflow button's chevron (10 x 20) and the arrow of attached items in its menu (9 x 9).
Picture Chevron() {
  Picture p = Blank(10, 20);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) Set(p, 2 + i + k * 3, 7 + i, kInk), Set(p, 2 + i + k * 3, 11 - i, kInk);
  return p;
}

// A 9 x 9 down arrow on `ground`.
Picture DownArrow(std::uint32_t ground) {
  Picture p = Blank(9, 9);
  p.pixels.assign(p.pixels.size(), ground);
  for (int row = 0; row < 4; ++row)
    for (int x = 1 + row; x < 8 - row; ++x) Set(p, x, 3 + row, kInk);
  return p;
}

Picture MenuArrow() { return DownArrow(kFace); }

// The drop-down fields' arrow (393) and the number boxes' spin arrows (849), on white, the
// transparent colour of their image lists.
Picture DropArrow() { return DownArrow(0xFFFFFF); }

Picture SpinArrows() {
  Picture p = Blank(9, 12);
  p.pixels.assign(p.pixels.size(), 0xFFFFFF);
  for (int row = 0; row < 4; ++row)
    for (int x = 4 - row; x <= 4 + row; ++x) Set(p, x, 1 + row, kInk), Set(p, x, 10 - row, kInk);
  return p;
}

// The strip header's tile: a light band over a darker one (the low-colour form in plain greys).
Picture HeaderTile(bool lowColour) {
  Picture p = Blank(32, 18);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 32; ++x) {
      std::uint32_t c = lowColour ? 0xC0C0C0 : (0xB4B6BC - static_cast<std::uint32_t>(y) * 0x020202);
      if (y == 17) c = 0x808080;
      if (y == 0) c = 0xFFFFFF;
      Set(p, x, y, c);
    }
  return p;
}

// The header icons of the track strips, 15 x 15: a ring for a mono track, two overlapping rings
// for a stereo one, a five-pin socket for a MIDI track.
void Ring(Picture& p, int cx, int cy, int inner, int outer, std::uint32_t c) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int dx = x - cx, dy = y - cy, d = dx * dx + dy * dy;
      if (d >= inner && d <= outer) Set(p, x, y, c);
    }
}

Picture MonoIcon() {
  Picture p = Blank(15, 15);
  Ring(p, 7, 7, 20, 36, kInk);
  return p;
}

Picture StereoIcon() {
  Picture p = Blank(15, 15);
  Ring(p, 5, 7, 12, 25, kInk);
  Ring(p, 9, 7, 12, 25, kInk);
  return p;
}

Picture MidiIcon() {
  Picture p = Blank(15, 15);
  Ring(p, 7, 7, 36, 49, kInk);
  for (const POINT pin : {POINT{3, 7}, POINT{11, 7}, POINT{7, 4}, POINT{4, 4}, POINT{10, 4}}) Set(p, pin.x, pin.y, kInk);
  Set(p, 6, 11, kInk), Set(p, 7, 11, kInk), Set(p, 8, 11, kInk);
  return p;
}

// The bus strips' header icons, 15 x 15: a loop arrow for an aux bus, a summing fork for a main bus.
Picture AuxIcon() {
  Picture p = Blank(15, 15);
  Ring(p, 7, 7, 20, 36, kInk);
  for (int i = 0; i < 3; ++i) Set(p, 11 + i, 3 - i, kInk), Set(p, 11 + i, 3 + i, kInk);
  return p;
}

Picture MainIcon() {
  Picture p = Blank(15, 15);
  for (int i = 0; i < 6; ++i) Set(p, 2 + i, 2 + i, kInk), Set(p, 2 + i, 12 - i, kInk);
  for (int x = 7; x < 14; ++x) Set(p, x, 7, kInk);
  return p;
}

// ---- the strip buttons' faces ----

// 5 x 7 letters of the button faces.
const char* const* Glyph(char letter) {
  static const char* const kM[] = {"X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"};
  static const char* const kS[] = {".XXX.", "X...X", "X....", ".XXX.", "....X", "X...X", ".XXX."};
  static const char* const kR[] = {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"};
  static const char* const kA[] = {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"};
  switch (letter) {
    case 'M': return kM;
    case 'S': return kS;
    case 'R': return kR;
    default: return kA;
  }
}

void DrawGlyph(Picture& p, char letter, int left, int top, std::uint32_t c) {
  const char* const* rows = Glyph(letter);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 5; ++x)
      if (rows[y][x] == 'X') Set(p, left + x, top + y, c);
}

// A framed face of one colour; on a display of more colours its top rows are lit and its bottom
// rows shaded.
Picture Face(int w, int h, std::uint32_t colour, bool lowColour) {
  Picture p = Blank(w, h);
  auto mix = [](std::uint32_t a, std::uint32_t b, int num, int den) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
      out |= static_cast<std::uint32_t>(ca + (cb - ca) * num / den) << shift;
    }
    return out;
  };
  for (int y = 0; y < h; ++y) {
    std::uint32_t c = colour;
    if (!lowColour && y <= 3) c = mix(colour, 0xFFFFFF, 4 - y, 8);
    if (!lowColour && y >= h - 4) c = mix(colour, 0x000000, y - (h - 5), 8);
    for (int x = 0; x < w; ++x) Set(p, x, y, c);
  }
  for (int x = 0; x < w; ++x) Set(p, x, 0, 0xFFFFFF), Set(p, x, h - 1, 0x404040);
  for (int y = 0; y < h; ++y) Set(p, 0, y, 0xFFFFFF), Set(p, w - 1, y, 0x404040);
  return p;
}

// Mute, solo and record arm, off and on (16 x 14 each), and the archived track's mute face.
Picture HeaderButton(char letter, bool on, bool lowColour) {
  std::uint32_t colour = lowColour ? 0xC0C0C0 : 0xD4D0C8;
  if (on && letter == 'M') colour = lowColour ? 0xFFFF00 : 0xFFD200;
  if (on && letter == 'S') colour = lowColour ? 0x00FF00 : 0x00C800;
  if (on && letter == 'R') colour = lowColour ? 0xFF0000 : 0xE60000;
  Picture p = Face(16, 14, colour, lowColour);
  DrawGlyph(p, letter, 5, 3, on && letter == 'R' ? 0xFFFFFF : kInk);
  return p;
}

Picture ArchivedButton(bool lowColour) {
  Picture p = Face(16, 14, lowColour ? 0x808080 : 0x787878, lowColour);
  for (int i = 2; i < 12; ++i) Set(p, i + 1, i, 0x303030), Set(p, 14 - i, i, 0x303030);
  return p;
}

// The phase button (14 x 12): a circle with a stroke, red when inverted.
Picture PhaseButton(bool on, bool lowColour) {
  Picture p = Face(14, 12, lowColour ? 0xC0C0C0 : 0xD4D0C8, lowColour);
  const std::uint32_t ink = on ? kInk : 0xFF0000;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 14; ++x) {
      const int dx = 2 * x - 13, dy = 2 * y - 11, d = dx * dx + dy * dy;
      if (d >= 36 && d <= 64) Set(p, x, y, ink);
    }
  for (int i = 0; i < 9; ++i) Set(p, 3 + i, 10 - i, ink);
  return p;
}

// The interleave pictures (14 x 12): one ring for mono, two for stereo; the automatic forms
// carry an "A" on a blue face.
Picture InterleaveButton(bool stereo, bool automatic) {
  Picture p = Face(14, 12, automatic ? 0x90A8E0 : 0xD4D0C8, false);
  auto ring = [&](int cx) {
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 14; ++x) {
        const int dx = x - cx, dy = y - 6, d = dx * dx + dy * dy;
        if (d >= 6 && d <= 12) Set(p, x, y, kInk);
      }
  };
  if (stereo) ring(4), ring(9);
  else ring(7);
  if (automatic)
    for (int y = 0; y < 3; ++y) Set(p, 1 + y, 1 + y, 0xFFFFFF), Set(p, 5 - y, 1 + y, 0xFFFFFF);
  return p;
}

// A vertical double arrow over a bar: the cursor of a track drag and of the strips' spin drags.
kv::ui::CursorPicture SpinDragCursor() {
  kv::ui::CursorPicture pic;
  pic.argb.assign(32 * 32, 0);
  auto set = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) pic.argb[static_cast<size_t>(y * 32 + x)] = c;
  };
  for (int y = 3; y <= 28; ++y) set(15, y, 0xFF000000), set(14, y, 0xFFFFFFFF), set(16, y, 0xFFFFFFFF);
  for (int i = 0; i < 6; ++i)
    for (int x = 15 - i; x <= 15 + i; ++x) set(x, 3 + i, 0xFF000000), set(x, 28 - i, 0xFF000000);
  for (int x = 8; x <= 22; ++x) set(x, 15, 0xFF000000), set(x, 16, 0xFFFFFFFF);
  pic.hotSpot = POINT{15, 15};
  return pic;
}

// A horizontal bar with two arrows: the strip edge resize cursor.
kv::ui::CursorPicture EdgeCursor() {
  kv::ui::CursorPicture pic;
  pic.argb.assign(32 * 32, 0);
  auto set = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) pic.argb[static_cast<size_t>(y * 32 + x)] = c;
  };
  const std::uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
  for (int x = 6; x <= 25; ++x) set(x, 14, black), set(x, 15, black), set(x, 13, white), set(x, 16, white);
  for (int y = 5; y <= 24; ++y)
    if (y < 13 || y > 16) set(15, y, black), set(14, y, white), set(16, y, white);
  for (int i = 0; i < 4; ++i)
    for (int x = 15 - i; x <= 15 + i; ++x) set(x, 5 + i, black), set(x, 24 - i, black);
  pic.hotSpot = POINT{15, 14};
  return pic;
}

void RegisterStripMenus() {
  using Item = kv::ui::MenuTemplateItem;
  const Item sep{"", 0, 0, {}};
  const std::vector<Item> tracks{{"&Audio-Spur einfügen", 33445, 0, {}},
                                 {"&MIDI-Spur einfügen", 33446, 0, {}},
                                 {"Spur en&tfernen", 32785, 0, {}},
                                 sep,
                                 {"&Stumm", 32993, 0, {}},
                                 {"Ar&chiv", 32917, 0, {}},
                                 {"S&olo", 32927, 0, {}},
                                 {"&Bereit für Aufnahme", 32994, 0, {}},
                                 {"Be&reit für Automation", 33572, 0, {}},
                                 sep,
                                 {"Au&fnahmepegel zeigen", 33457, 0, {}},
                                 {"&Wiedergabepegel zeigen", 33458, 0, {}},
                                 sep,
                                 {"Spur &duplizieren...", 32929, 0, {}},
                                 {"Spur ausb&lenden", 33520, 0, {}},
                                 {"Nur angew&ählte Spuren zeigen", 33693, 0, {}},
                                 sep,
                                 {"Sp&ureigenschaften...", 32778, 0, {}}};
  const std::vector<Item> buses{{"&Bereit für Automation", 33572, 0, {}},
                                {"&Main-/Aux-Bus ausblenden", 33520, 0, {}},
                                {"&Pegel zeigen", 33481, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, 690, {Item{"Track", 0, 0, tracks}, Item{"Bus", 0, 0, buses}});
  const std::vector<Item> control{{"Gruppe auflösen", 40069, 0, {}},
                                  {"Gruppeneigenschaften...", 40068, 0, {}},
                                  sep,
                                  {"Von = Jetzt", 40073, 0, {}},
                                  {"Bis = Jetzt", 40074, 0, {}},
                                  {"Einrasten = Jetzt", 40075, 0, {}},
                                  sep,
                                  {"&Aufnahmebereit für Automation", 40081, 0, {}},
                                  {"Automations-&Schnappschuß", 40082, 0, {}},
                                  sep,
                                  {"Fernbedienung...", 40067, 0, {}},
                                  {"Fernbedienung deaktivieren", 40080, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, 894, {Item{"Console", 0, 0, control}, Item{"Strip", 0, 0, control}});
  const std::vector<Item> busData{{"&Ausschneiden...", 57635, 0, {}}, {"&Kopieren...", 57634, 0, {}},
                                  {"&Einfügen...", 57637, 0, {}},      {"L&öschen...", 32800, 0, {}},
                                  sep,                                 {"&Hüllkurven", 33456, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, 855, {Item{"Buses", 0, 0, busData}});
}

// The track pane's own menu (340): the views, the track edits and the switches of the selected
// tracks.
void RegisterPaneMenu() {
  using Item = kv::ui::MenuTemplateItem;
  const Item sep{"", 0, 0, {}};
  const std::vector<Item> items{{"&Piano Roll", ID_VIEW_PIANOROLL, 0, {}},
                                {"&Event-Liste", ID_VIEW_EVENTLIST, 0, {}},
                                {"Pa&rtitur", ID_VIEW_STAFF, 0, {}},
                                {"Schlei&fen-Manager", ID_VIEW_LOOPCONSTR, 0, {}},
                                {"&Gesangstext", ID_VIEW_LYRICS, 0, {}},
                                {"&Consolux", ID_VIEW_PANEL, 0, {}},
                                {"&Konsole", ID_VIEW_CONSOLE, 0, {}},
                                {"QUADEX CONSOLE ROOT", ID_VIEW_QUADEXCONSOLE, 0, {}},
                                sep,
                                {"&Audio-Spur einfügen", 33445, 0, {}},
                                {"&MIDI-Spur einfügen", 33446, 0, {}},
                                {"Spur en&tfernen", 32785, 0, {}},
                                sep,
                                {"&Stumm", 32993, 0, {}},
                                {"Ar&chiv", 32917, 0, {}},
                                sep,
                                {"S&olo", 32927, 0, {}},
                                sep,
                                {"&Bereit", 32994, 0, {}},
                                sep,
                                {"Sp&ureigenschaften...", 32778, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, 340, {Item{"Tracks", 0, 0, items}});
}

void RegisterStripStrings() {
  static const StringTableEntry kTexts[] = {
      {17237, "Spur %d"},
      {17098, "Spurfenster minimieren"},
      {17383, "Spurfenster maximieren"},
      {17105, "Spurfenster wiederherstellen"},
      {26763, "&Gruppe"},
      {18205, "Element deaktivieren"},
      {33287, "Weitere Optionen"},
      {16904, "Auswählen [T]"},
      {17427, "Optionen auswählen"},
      {16912, "Schnitt-Werkzeug [C]"},
      {16907, "Scrub-Werkzeug [B]"},
      {18233, "Zoom-Werkzeug [Z]"},
      {33120, "Ansichtsoptionen"},
      {18232, "Anordnen [N]"},
      {32956, "Optionen für Anordnen-Raster"},
      {33491, "Automatische Überblendung ein-/ausschalten [X]"},
      {33489, "Blendenoptionen"},
      {114, "Alle Pegel anzeigen/verstecken"},
      {115, "Anzeigeoptionen"},
      {16688, "Note+"},
      {16690, "Zeit+"},
      {16691, "Ausgang"},
      {16692, "Kan"},
      {16693, "Bnk"},
      {16694, "Pch"},
      {17306, "Ausgeben auf: "},
      {17307, "Eingang: "},
      {17308, "Ausgang: "},
      {17309, "Patch: "},
      {17313, "Kanal: %d"},
      {17314, "Bank: ---"},
      {17315, "keiner"},
      {17385, "MIDI-Kanal"},
      {17386, "Bank: %s"},
      {17388, "Kein"},
      {17431, "Note+: %d"},
      {17432, "Zeit+: %s"},
      {18215, "In"},
      {18216, "Out"},
      {17094, "FX"},
      {17329, "Effekt mit Rechts-Klick einfügen"},
      {17334, "Die Anzahl der möglichen Audioeffekte wurde überschritten.\n\nBitte entfernen Sie zunächst einen anderen."},
      {17362, "&Löschen"},
      {17392, "(Bypass)"},
      {18097, "Ungültig - Möglicherweise ist die Anzahl der erlaubten MIDI-Effekt überschritten.\n\nEntfernen Sie einen, und versuchen Sie es noch einmal."},
      {18360, "%s konnte nicht eingefügt werden. Folgender Fehler ist aufgetreten:\n\n"},
      {16695, "Laut"},
      {16696, "Pan"},
      {17079, "Trim"},
      {17080, "Tonst+"},
      {17082, "Aux %d Send-Pan"},
      {17085, "Tonstärke-Trimmung = %d"},
      {17086, "Lautstärke-Trimmung = %.1f dB"},
      {17087, "Aux %d Send-Pegel"},
      {17097, "Snd"},
      {17384, "Aux %d Master Return Balance"},
      {17387, "Bal"},
      {17389, "Aux %d Send Master"},
      {17390, "Aux %d Return Master"},
      {17433, "Summen-Balance = %s"},
      {17436, "Aux %d Master Send-Balance"},
      {18353, "Snd"},
      {18354, "Rtn"},
      {18197, "Konsole-Spurmodul %d"},
      {18193, "Aux Return Lautstärkeregler"},
      {18194, "Aux Return Pan-Regler"},
      {18195, "Aux Send Lautstärkeregler"},
      {18196, "Aux Send Balance-Regler"},
      {18198, "Konsole-Summenmodul %d"},
      {18199, "Konsole-Aux-Modul %d"},
      {18223, "Aux-Bus %d"},
      {18186, "Lautstärkeregler"},
      {18187, "Pan-Knopf"},
      {18189, "MIDI-Chorus-Regler"},
      {18190, "MIDI-Hall-Regler"},
      {18242, "Chr"},
      {18243, "Hall"},
      {17269, "Chorus"},
      {17270, "Hall"},
      {18268, "Ein"},
      {18269, "Aus"},
      {17346, "Solo: %s"},
      {17347, "Aufnahme: %s"},
      {16708, "Archiv"},
      {16709, "Manuell stumm: %s Automatisch stumm: %s"},
      {18217, "A %d"},
      {17287, "Pre"},
      {17420, "Post"},
      {18222, "Aux %d aktiviert"},
      {18239, "Aux %d deaktiviert"},
      {18241, "Aux %d Post-Fader"},
      {18240, "Aux %d Pre-Fader"},
      {18220, "Phase: Normal"},
      {18221, "Phase: Invertiert"},
      {18219, "Mono (automatisch)"},
      {18218, "Stereo (automatisch)"},
      {18254, "Mono (manuelle Auswahl)"},
      {18253, "Stereo (manuelle Auswahl)"},
  };
  for (const StringTableEntry& entry : kTexts)
    if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
}
}  // namespace

void RegisterTrackViewResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    kv::ui::RegisterBitmapResource(nullptr, 504u, kv::ctl::PackDib(Sign(true), 8));
    kv::ui::RegisterBitmapResource(nullptr, 506u, kv::ctl::PackDib(Sign(false), 8));
    kv::ui::RegisterBitmapResource(nullptr, 507u, kv::ctl::PackDib(ZoomTool(), 8));
    kv::ui::RegisterBitmapResource(nullptr, 806u, kv::ctl::PackDib(Buses(true), 8));
    kv::ui::RegisterBitmapResource(nullptr, 807u, kv::ctl::PackDib(Buses(false), 8));
    kv::ui::RegisterCursorResource("WAVE_SCALE", ScaleCursor(false));
    kv::ui::RegisterCursorResource("WAVE_SCALE_ADJ", ScaleCursor(true));
    kv::ui::RegisterBitmapResource(nullptr, 746u, kv::ctl::PackDib(SizeButtons(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 800u, kv::ctl::PackDib(Chevron(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 883u, kv::ctl::PackDib(MenuArrow(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 393u, kv::ctl::PackDib(DropArrow(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 849u, kv::ctl::PackDib(SpinArrows(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 723u, kv::ctl::PackDib(HeaderTile(false), 24));
    kv::ui::RegisterBitmapResource(nullptr, 782u, kv::ctl::PackDib(HeaderTile(true), 24));
    // The track strips' header icons: 8-bit forms for displays of 256 colours, 24-bit ones else.
    kv::ui::RegisterBitmapResource(nullptr, 755u, kv::ctl::PackDib(StereoIcon(), 8));
    kv::ui::RegisterBitmapResource(nullptr, 756u, kv::ctl::PackDib(StereoIcon(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 795u, kv::ctl::PackDib(MonoIcon(), 8));
    kv::ui::RegisterBitmapResource(nullptr, 757u, kv::ctl::PackDib(MonoIcon(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 791u, kv::ctl::PackDib(MidiIcon(), 8));
    kv::ui::RegisterBitmapResource(nullptr, 754u, kv::ctl::PackDib(MidiIcon(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 793u, kv::ctl::PackDib(AuxIcon(), 8));
    kv::ui::RegisterBitmapResource(nullptr, 752u, kv::ctl::PackDib(AuxIcon(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 794u, kv::ctl::PackDib(MainIcon(), 8));
    kv::ui::RegisterBitmapResource(nullptr, 753u, kv::ctl::PackDib(MainIcon(), 24));
    kv::ui::RegisterCursorResource("#30981", EdgeCursor());
    // The header and audio strip buttons: low-colour ids first, then the others.
    struct ButtonPicture {
      UINT low, high;
      char letter;
      bool on;
    };
    for (const ButtonPicture& b : {ButtonPicture{784, 731, 'M', false}, {785, 740, 'M', true}, {788, 739, 'S', false},
                                   {789, 736, 'S', true}, {778, 717, 'R', false}, {779, 718, 'R', true}}) {
      kv::ui::RegisterBitmapResource(nullptr, b.low, kv::ctl::PackDib(HeaderButton(b.letter, b.on, true), 8));
      kv::ui::RegisterBitmapResource(nullptr, b.high, kv::ctl::PackDib(HeaderButton(b.letter, b.on, false), 24));
    }
    kv::ui::RegisterBitmapResource(nullptr, 790u, kv::ctl::PackDib(ArchivedButton(true), 8));
    kv::ui::RegisterBitmapResource(nullptr, 743u, kv::ctl::PackDib(ArchivedButton(false), 24));
    kv::ui::RegisterBitmapResource(nullptr, 786u, kv::ctl::PackDib(PhaseButton(true, true), 8));
    kv::ui::RegisterBitmapResource(nullptr, 787u, kv::ctl::PackDib(PhaseButton(false, true), 8));
    kv::ui::RegisterBitmapResource(nullptr, 733u, kv::ctl::PackDib(PhaseButton(true, false), 24));
    kv::ui::RegisterBitmapResource(nullptr, 734u, kv::ctl::PackDib(PhaseButton(false, false), 24));
    kv::ui::RegisterBitmapResource(nullptr, 730u, kv::ctl::PackDib(InterleaveButton(false, false), 24));
    kv::ui::RegisterBitmapResource(nullptr, 735u, kv::ctl::PackDib(InterleaveButton(true, false), 24));
    kv::ui::RegisterBitmapResource(nullptr, 745u, kv::ctl::PackDib(InterleaveButton(false, true), 24));
    kv::ui::RegisterBitmapResource(nullptr, 744u, kv::ctl::PackDib(InterleaveButton(true, true), 24));
    kv::ui::RegisterCursorResource("SPINCTRL_DRAG", SpinDragCursor());
    RegisterStripMenus();
    RegisterPaneMenu();
    RegisterStripStrings();
  });
}
