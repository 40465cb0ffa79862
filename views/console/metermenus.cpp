#include "views/console/metermenus.h"

#include <mutex>

#include "platform/ui/menu.h"
#include "platform/ui/resource.h"

namespace kv::console {

namespace {

constexpr UINT kPeak = 33493;
constexpr UINT kRms = 33494;
constexpr UINT kPeakRms = 33512;
constexpr UINT kRangeFirst = 33496;
constexpr DWORD kRanges[6] = {12, 24, 42, 60, 78, 90};
constexpr UINT kLabels = 33502;
constexpr UINT kHoldPeaks = 33503;
constexpr UINT kKeepPeaks = 33511;
constexpr UINT kPlayPre = 33505;
constexpr UINT kPlayPost = 33506;
constexpr UINT kMainPre = 33507;
constexpr UINT kMainPreFx = 33522;
constexpr UINT kMainPost = 33508;

void Check(HMENU menu, UINT id, bool on) { ::CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }

}  // namespace

BOOL IsRangeCommand(UINT id) { return id >= kRangeFirst && id < kRangeFirst + 6 ? TRUE : FALSE; }

void RegisterMeterMenu() {
  static std::once_flag once;
  std::call_once(once, [] {
    using kv::ui::MenuTemplateItem;
    auto item = [](const char* text, UINT id) { return MenuTemplateItem{text, id, 0, {}}; };
    const MenuTemplateItem separator{};
    const std::vector<MenuTemplateItem> common = {
        item("&Peak", kPeak), item("&RMS", kRms), item("Peak + R&MS", kPeakRms), separator,
        item("-&12 dB", kRangeFirst), item("-&24 dB", kRangeFirst + 1), item("-&42 dB", kRangeFirst + 2),
        item("-&60 dB", kRangeFirst + 3), item("-&78 dB", kRangeFirst + 4), item("-&90 dB", kRangeFirst + 5), separator,
        item("&Beschriftung zeigen", kLabels), item("Spitzenwert &halten", kHoldPeaks),
        item("Spitzenwert spei&chern", kKeepPeaks)};
    MenuTemplateItem record{"0-RecordVU", 0, 0, common};
    MenuTemplateItem play{"1-PlayVU", 0, 0, common};
    play.popup.push_back(separator);
    play.popup.push_back(item("Pre Fader", kPlayPre));
    play.popup.push_back(item("Post Fader", kPlayPost));
    MenuTemplateItem mains{"2-MainsVU", 0, 0, common};
    mains.popup.push_back(separator);
    mains.popup.push_back(item("Pre Fader", kMainPre));
    mains.popup.push_back(item("Pre Fader Post FX", kMainPreFx));
    mains.popup.push_back(item("Post Fader", kMainPost));
    kv::ui::RegisterMenuTemplate(nullptr, kMeterMenu, {record, play, mains});
  });
}

void CheckMeterItems(HMENU popup, const MeterValues& v) {
  const DWORD kind = v.flags & 3;
  Check(popup, kPeak, kind == 1);
  Check(popup, kRms, kind == 2);
  Check(popup, kPeakRms, kind == 3);
  for (int i = 0; i < 6; ++i) Check(popup, kRangeFirst + static_cast<UINT>(i), v.range == kRanges[i]);
  Check(popup, kLabels, (v.options & 1) != 0);
  Check(popup, kHoldPeaks, (v.options & 2) != 0);
  Check(popup, kKeepPeaks, (v.flags & 4) == 0);
  ::EnableMenuItem(popup, kKeepPeaks, MF_BYCOMMAND | ((v.options & 2) != 0 ? MF_ENABLED : MF_GRAYED));
  Check(popup, kPlayPre, v.tap == 0 || v.tap == 1);
  Check(popup, kPlayPost, v.tap == 2);
  Check(popup, kMainPre, v.tap == 4);
  Check(popup, kMainPreFx, v.tap == 5);
  Check(popup, kMainPost, v.tap == 6);
}

BOOL ApplyMeterCommand(UINT id, MeterValues& v) {
  switch (id) {
    case kPeak: v.flags = (v.flags & ~3u) | 1; return TRUE;
    case kRms: v.flags = (v.flags & ~3u) | 2; return TRUE;
    case kPeakRms: v.flags = (v.flags & ~3u) | 3; return TRUE;
    case kLabels: v.options ^= 1; return TRUE;
    case kHoldPeaks: v.options ^= 2; return TRUE;
    case kKeepPeaks: v.flags ^= 4; return TRUE;
    case kPlayPre: v.tap = 0; return TRUE;
    case kPlayPost: v.tap = 2; return TRUE;
    case kMainPre: v.tap = 4; return TRUE;
    case kMainPreFx: v.tap = 5; return TRUE;
    case kMainPost: v.tap = 6; return TRUE;
    default: break;
  }
  if (!IsRangeCommand(id)) return FALSE;
  v.range = kRanges[id - kRangeFirst];
  return TRUE;
}

}  // namespace kv::console
