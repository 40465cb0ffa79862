#include "edit/audio/removesilence.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dialogs/smalldlgs.h"
#include "edit/audio/presetrows.h"
#include "platform/com/stream.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;

UINT RegisterTemplate() {
  using D = CRemoveSilenceDlg;
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kTemplateId)) == nullptr) {
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.caption = "Stille entfernen";
    t.cx = 200, t.cy = 124;
    constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    struct Row {
      int id;
      const char* label;
    };
    const Row rows[] = {{D::kOpenLevelId, "&Öffnungspegel (%):"}, {D::kCloseLevelId, "&Schließpegel (%):"},
                        {D::kAttackId, "&Einschwingzeit (ms):"}, {D::kHoldId, "&Haltezeit (ms):"},
                        {D::kReleaseId, "&Ausschwingzeit (ms):"}, {D::kLookAheadId, "&Vorschauzeit (ms):"}};
    int y = 7;
    for (const Row& row : rows) {
      t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", row.label, SS_LEFT, 7, y + 2, 100, 9));
      t.items.push_back(MakeDialogItem(static_cast<UINT>(row.id), "EDIT", "", kEdit, 110, y, 50, 12));
      y += 16;
    }
    t.items.push_back(MakeDialogItem(D::kSplitId, "BUTTON", "&Clips aufteilen", BS_AUTOCHECKBOX | WS_TABSTOP, 7, y + 2,
                                     120, 10));
    kv::ui::RegisterDialogTemplate(nullptr, D::kTemplateId, std::move(t));
  }
  return D::kTemplateId;
}

}  // namespace

AudGateParams RemoveSilenceSettingsRecord::GetGate() const {
  return AudGateParams{openLevel.m_value, closeLevel.m_value, attack.m_value,
                       hold.m_value,      release.m_value,    lookAhead.m_value};
}

RemoveSilenceSettingsRecord& RemoveSilenceSettings() {
  static RemoveSilenceSettingsRecord settings;
  return settings;
}

void InitRemoveSilenceSettings() {
  RemoveSilenceSettingsRecord& s = RemoveSilenceSettings();
  if (s.stockInitialised) return;
  s.stockInitialised = true;
  const AudGateParams& stock = AudGetStockGate(0);
  s.openLevel.m_value = stock.openLevelDb;
  s.closeLevel.m_value = stock.closeLevelDb;
  s.attack.m_value = static_cast<std::uint16_t>(stock.attackMs);
  s.hold.m_value = static_cast<std::uint16_t>(stock.holdMs);
  s.release.m_value = static_cast<std::uint16_t>(stock.releaseMs);
  s.lookAhead.m_value = static_cast<std::uint16_t>(stock.lookAheadMs);
}

std::int32_t PercentToDecibels(std::int32_t level) {
  if (level <= 0) return level;
  return static_cast<std::int32_t>(std::trunc(20.0 * std::log10(level / 100.0)));
}

CRemoveSilenceDlg::CRemoveSilenceDlg(RemoveSilenceSettingsRecord* s) : CGenPropertyPage(RegisterTemplate()) {
  for (CPropInt* level : {&s->openLevel, &s->closeLevel}) {
    level->m_value = PercentToDecibels(level->m_value);
    level->SetRange(-96, 0);
    level->m_value = std::clamp(level->m_value, -96, 0);
  }
  AddProperty(kOpenLevelId, &s->openLevel);
  AddProperty(kCloseLevelId, &s->closeLevel);
  AddProperty(kAttackId, &s->attack);
  AddProperty(kHoldId, &s->hold);
  AddProperty(kReleaseId, &s->release);
  AddProperty(kLookAheadId, &s->lookAhead);
  AddProperty(kSplitId, &s->split);
}

BOOL ConvertRemoveSilencePreset(const void* block, LONG_PTR bytes, IStream* stream) {
  std::int32_t rows[7][5] = {{1368, 1, 0, 0, 100},   {1369, 1, 0, 0, 100}, {1370, 9, 0, 0, 65535},
                             {1371, 9, 0, 0, 65535}, {1372, 9, 0, 0, 65535}, {1212, 9, 0, 1, 65535},
                             {1373, 17, 0, 0, 0}};
  kv::edit::CopyPresetRows(rows, block, bytes);
  RemoveSilenceSettingsRecord& s = RemoveSilenceSettings();
  // Older values are held in their properties' ranges; the page turns the levels into decibels.
  s.openLevel.SetRange(-96, 100);
  s.closeLevel.SetRange(-96, 100);
  kv::edit::StoreInRange(s.openLevel, rows[0][2]);
  kv::edit::StoreInRange(s.closeLevel, rows[1][2]);
  kv::edit::StoreInRange(s.attack, rows[2][2]);
  kv::edit::StoreInRange(s.hold, rows[3][2]);
  kv::edit::StoreInRange(s.release, rows[4][2]);
  kv::edit::StoreInRange(s.lookAhead, rows[5][2]);
  s.split.m_value = rows[6][2] != 0 ? 1 : 0;
  CRemoveSilenceDlg page(&s);
  return stream != nullptr && SUCCEEDED(page.Save(stream, FALSE)) ? TRUE : FALSE;
}
