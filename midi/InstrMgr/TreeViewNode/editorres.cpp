#include "midi/InstrMgr/TreeViewNode/editorres.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/strres.h"
#include "midi/InstrMgr/instrfiles.h"
#include "platform/ui/cursors.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"

namespace {

using namespace kv::midi::ids;

const StringTableEntry kStrings[] = {
    {kInstrumentNameTaken, "Unter diesem Namen existiert bereits ein Instrument."},
    {kListNameTaken, "Unter diesem Namen existiert bereits eine Namenliste."},
    {kMethodNormal, "Normal"},
    {kMethodController32, "Controller 32"},
    {kMethodController0, "Controller 0"},
    {kMethodPatch100, "Patch 100.."},
    {kAskDeleteInstrument, "Instrument löschen?"},
    {kAskDeleteUsedInstrument, "Das Instrument wird von mindestens einem Port/Kanal verwendet!\n\nWollen Sie es trotzdem löschen?"},
    {kClose, "Schließen"},
    {kAskDeleteList, "Namenliste löschen?"},
    {kAskDeleteUsedList, "Mindestens ein Instrument verwendet Namen aus der Liste!\n\nWollen Sie sie trotzdem löschen?"},
    {kExportTitle, "Instrumentdefinition exportieren"},
    {kMenuDelete, "Löschen\tEntf"},
    {kMenuExpand, "Erweitern\tRechts"},
    {kMenuExpandAll, "Alle erweitern"},
    {kMenuCollapse, "Reduzieren\tLinks"},
    {kMenuCollapseAll, "Alle reduzieren"},
    {kInstruments, "Instrumente"},
    {kInstrument, "Instrument"},
    {kBankRoot, "Patch-Namen für Bänke"},
    {kNewBank, "Patch-Namen für neue Bank"},
    {kPatchRoot, "Notennamen für Patches"},
    {kNewPatch, "Notennamen für neuen Patch"},
    {28032, "Patch-Namen"},
    {28033, "PListe mit Patch-Namen"},
    {28034, "Notennamen"},
    {28035, "Liste mit Notennamen"},
    {28036, "Controller-Namen"},
    {28037, "Liste mit Controller-Namen"},
    {28038, "RPN-Namen"},
    {28039, "Liste mit RPN-Namen"},
    {28040, "NRPN-Namen"},
    {28041, "Liste mit NRPN-Namen"},
    {kNameListFormat, "%s-Namenliste"},
    {kName, "Name"},
    {kBankSelRoot, "Bank-Auswahlmethoden"},
    {kNewInstrumentName, "<neuen Namen eingeben>"},
    {kExport, "Exportieren..."},
    {kControllerPrefix, "Controller-Namen = "},
    {kRpnPrefix, "RPN-Namen = "},
    {kNrpnPrefix, "NRPN-Namen = "},
    {kBankSelPrefix, "Bank-Auswahlmethode = "},
    {kDrums, "Drums"},
    {kNewListTitle, "<neuen Titel eingeben>"},
    {28057, "Patch"},
    {28058, "Noten"},
    {28059, "Controller"},
    {28060, "RPN"},
    {28061, "NRPN"},
    {kMenuEdit, "Bearbeiten...\tF2"},
    {kNameFormat, "%s Name"},
    {kMenuNew, "Neu: %s\tEinfg"},
    {kMenuAdd, "Hinzufügen: %s\tUmsch+Einfg"},
    {kAskNoBase, "Namensliste '%s' basiert auf keiner anderen Liste"},
    {kAskBasedOn, "Namensliste '%s' basiert auf Liste '%s'"},
    {kWriting, "Schreibe %s..."},
    {kNoMemory, "Kein Arbeitsspeicher verfügbar."},
    {kWriteFailed, "%s konnte nicht geschrieben werden. Die bisherige Datei bleibt erhalten."},
};

// The pictures: '.' transparent, 'K' outline, 'Y' folder, 'W' paper, 'C' the icon's own colour.
using Art = std::array<const char*, 16>;

constexpr Art kFolder = {"................", "................", "..KKKK..........", ".KYYYYK.........",
                         ".KYYYYYKKKKKKK..", ".KYYYYYYYYYYYYK.", ".KYYYYYYYYYYYYK.", ".KYYYYYYYYYYYYK.",
                         ".KYYYYYYYYYYYYK.", ".KYYYYYYYYYYYYK.", ".KYYYYYYYYYYYYK.", ".KYYYYYYYYYYYYK.",
                         ".KKKKKKKKKKKKKK.", "................", "................", "................"};
constexpr Art kFolderOpen = {"................", "................", "..KKKK..........", ".KYYYYK.........",
                             ".KYYYYYKKKKKK...", ".KYYYYYYYYYYYK..", ".KYYKKKKKKKKKKKK", ".KYKWWWWWWWWWWK.",
                             ".KYKWWWWWWWWWWK.", ".KKWWWWWWWWWWK..", ".KKWWWWWWWWWWK..", ".KWWWWWWWWWWK...",
                             ".KKKKKKKKKKKK...", "................", "................", "................"};
// An item: a coloured tag; names are a sheet with lines, lists a stack of sheets.
constexpr Art kItem = {"................", "................", "...KKKKKKKKKK...", "..KCCCCCCCCCCK..",
                       "..KCCCCCCCCCCK..", "..KCCWWWWWWCCK..", "..KCCWWWWWWCCK..", "..KCCCCCCCCCCK..",
                       "..KCCCCCCCCCCK..", "..KCCWWWWWWCCK..", "..KCCWWWWWWCCK..", "..KCCCCCCCCCCK..",
                       "..KCCCCCCCCCCK..", "...KKKKKKKKKK...", "................", "................"};
constexpr Art kList = {"................", ".KKKKKKKKKK.....", ".KCCCCCCCCK.....", ".KCKKKKKKKKKK...",
                       ".KCKWWWWWWWWK...", ".KCKWCCCCCCWK...", ".KCKWWWWWWWWKK..", ".KCKWCCCCCCWKCK.",
                       ".KKKWWWWWWWWKCK.", "...KWCCCCCCWKCK.", "...KWWWWWWWWKCK.", "...KKKKKKKKKKCK.",
                       ".....KCCCCCCCCK.", ".....KKKKKKKKKK.", "................", "................"};
constexpr Art kName = {"................", "...KKKKKKKKK....", "...KWWWWWWWKK...", "...KWCCCCCWWKK..",
                       "...KWWWWWWWWWK..", "...KWCCCCCCCWK..", "...KWWWWWWWWWK..", "...KWCCCCCCCWK..",
                       "...KWWWWWWWWWK..", "...KWCCCCCCCWK..", "...KWWWWWWWWWK..", "...KWCCCCCCCWK..",
                       "...KWWWWWWWWWK..", "...KKKKKKKKKKK..", "................", "................"};

struct IconDef {
  EditorIcon id;
  const Art* art;
  std::uint32_t colour;
};

const IconDef kIcons[] = {
    {kIconCtrlList, &kList, 0x2E8B57}, {kIconCtrlName, &kName, 0x2E8B57}, {kIconCtrl, &kItem, 0x2E8B57},
    {kIconFolder, &kFolder, 0}, {kIconFolderOpen, &kFolderOpen, 0}, {kIconBankSel, &kItem, 0x8B4513},
    {kIconInstrument, &kItem, 0x1E4FBF}, {kIconPatchList, &kList, 0xC03030}, {kIconPatchName, &kName, 0xC03030},
    {kIconPatch, &kItem, 0xC03030}, {kIconNoteList, &kList, 0x7B3FB0}, {kIconNoteName, &kName, 0x7B3FB0},
    {kIconNrpn, &kItem, 0xD08000}, {kIconRpnList, &kList, 0x008B8B}, {kIconRpnName, &kName, 0x008B8B},
    {kIconBank, &kItem, 0x606060}, {kIconNrpnList, &kList, 0xD08000}, {kIconNrpnName, &kName, 0xD08000},
    {kIconRpn, &kItem, 0x008B8B},
};

// 0xAARRGGBB of a picture's pixel; 0 is transparent.
std::uint32_t Pixel(const IconDef& icon, char c) {
  switch (c) {
    case 'K': return 0xFF000000u;
    case 'Y': return 0xFFE8C040u;
    case 'W': return 0xFFFFFFFFu;
    case 'C': return 0xFF000000u | icon.colour;
    default: return 0;
  }
}

std::vector<std::uint8_t> PackedDib(const IconDef& icon) {
  std::vector<std::uint8_t> dib(40 + 16 * 16 * 4, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 16);
  put32(8, 16);
  dib[12] = 1;
  dib[14] = 32;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) put32(40 + static_cast<std::size_t>(((15 - y) * 16 + x) * 4), Pixel(icon, (*icon.art)[y][x]));
  return dib;
}

kv::ui::CursorPicture DragCopyCursor() {
  static const char* const kArt[] = {
      "K...............", "KK..............", "KWK.............", "KWWK............", "KWWWK...........",
      "KWWWWK..........", "KWWWWWK.........", "KWWWWWWK........", "KWWWWKKKK.......", "KWKWWK..........",
      "KK.KWWK..KKKKK..", "K..KWWK..KWWWK..", "....KWWK.KWWWK..", "....KWWKKKWWWKKK", ".....KK.KWWWWWWK",
      "........KWWWWWWK", "........KKKWWWKK", "..........KWWWK.", "..........KWWWK.", "..........KKKKK."};
  kv::ui::CursorPicture p;
  p.width = 16;
  p.height = 20;
  p.hotSpot = {0, 0};
  for (const char* row : kArt)
    for (int x = 0; x < 16; ++x) p.argb.push_back(row[x] == 'K' ? 0xFF000000u : row[x] == 'W' ? 0xFFFFFFFFu : 0u);
  return p;
}

}  // namespace

namespace kv::midi {

void RegisterInstrumentEditorResources() {
  static const bool done = [] {
    RegisterInstrumentStrings();
    kv::RegisterStringTable(nullptr, kStrings);
    for (const IconDef& icon : kIcons) kv::ui::RegisterIconResource(nullptr, "#" + std::to_string(icon.id), PackedDib(icon));
    kv::ui::RegisterCursorResource("INM_DRAGCOPY", DragCopyCursor());
    return true;
  }();
  (void)done;
}

CString EditorString(UINT id) {
  RegisterInstrumentEditorResources();
  return LoadStringRing(nullptr, id);
}

int EditorImage(EditorIcon icon) {
  for (std::size_t i = 0; i < std::size(kIcons); ++i)
    if (kIcons[i].id == icon) return static_cast<int>(i);
  return 0;
}

HIMAGELIST CreateEditorImageList() {
  RegisterInstrumentEditorResources();
  HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR24, static_cast<int>(std::size(kIcons)), 4);
  if (list == nullptr) return nullptr;
  constexpr std::uint32_t kKey = 0x00FF00FF;
  for (const IconDef& icon : kIcons) {
    // The picture of the registered icon, its transparent pixels in the key colour.
    const std::vector<std::uint8_t>* dib = kv::ui::FindIconResource(nullptr, ("#" + std::to_string(icon.id)).c_str());
    std::uint32_t* bits = nullptr;
    HBITMAP bitmap = kv::ui::CreateDib32(16, 16, &bits);
    if (bitmap == nullptr) continue;
    for (int i = 0; i < 256; ++i) {
      std::uint32_t argb = 0;
      if (dib != nullptr && dib->size() >= 40 + 256 * 4) {
        const int y = i / 16, x = i % 16;
        const std::size_t at = 40 + static_cast<std::size_t>(((15 - y) * 16 + x) * 4);
        argb = static_cast<std::uint32_t>((*dib)[at]) | (static_cast<std::uint32_t>((*dib)[at + 1]) << 8) |
               (static_cast<std::uint32_t>((*dib)[at + 2]) << 16) | (static_cast<std::uint32_t>((*dib)[at + 3]) << 24);
      }
      bits[i] = (argb >> 24) >= 0x80 ? (argb & 0x00FFFFFFu) : kKey;
    }
    ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
    DeleteObject(bitmap);
  }
  return list;
}

}  // namespace kv::midi
