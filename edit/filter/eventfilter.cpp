#include "edit/filter/eventfilter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/properties/pitchstr.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "midi/transport.h"
#include "platform/ui/resource.h"

using namespace kv::filter;

namespace {

std::unique_ptr<std::array<EventFilterDef, 3>>& Table() {
  static std::unique_ptr<std::array<EventFilterDef, 3>> table;
  return table;
}

void Publish() { kv::filter::g_pTable = Table() ? Table()->data() : nullptr; }

CMeterMap* TransportMeterMap() {
  CSeq* seq = CTransport::GetTransportSeq();
  return seq != nullptr && seq->GetTimeServer() != nullptr ? seq->GetMeterMap() : nullptr;
}

}  // namespace

void EnsureEventFilters() {
  if (!Table()) ResetEventFilters(-1, 1);
}

EventFilterDef* GetEventFilter(int index) {
  EnsureEventFilters();
  if (!Table() || index < 0 || index > 2) return nullptr;
  return &(*Table())[static_cast<std::size_t>(index)];
}

EventFilterDef* GetEventFilterTable() { return GetEventFilter(0); }

int ResetEventFilters(int index, int include) {
  if (!Table()) {
    Table() = std::make_unique<std::array<EventFilterDef, 3>>();
    Publish();
    for (EventFilterDef& def : *Table()) ResetEventFilter(&def, include == -1 ? 1 : include);
    return 1;
  }
  if (index == -1) {
    for (EventFilterDef& def : *Table()) ResetEventFilter(&def, include);
    return 1;
  }
  if (index < 0 || index > 2) return 0;
  ResetEventFilter(&(*Table())[static_cast<std::size_t>(index)], include);
  return 1;
}

void ResetEventFilter(EventFilterDef* def, int include) {
  if (def == nullptr) return;
  for (FilterRange& r : def->ranges) r = {0, 127, 0};
  if (include != -1) {
    for (std::uint32_t& flag : def->include) flag = static_cast<std::uint32_t>(include);
  }
  def->ranges[kDuration].second = 2147483647;
  def->ranges[kBank].second = 16384;
  for (int r : {kWheel, kRpnNum, kRpnVal, kNrpnNum, kNrpnVal}) def->ranges[r].second = 16383;
  def->ranges[kChannel].second = 15;
  // The tick inside a beat always spans a quarter note: a full span whatever the transport holds.
  def->ranges[kTick] = {0, 959, 0};
  if (const CMeterMap* meters = TransportMeterMap()) {
    def->ranges[kBeat] = {1, static_cast<std::uint32_t>(MaxBeatsPerMeasure(meters)), 0};
  }
}

void FreeEventFilters() {
  Table().reset();
  Publish();
}

EventFilterDef* kv::filter::g_pTable = nullptr;

int InFilterRange(std::uint32_t value, const EventFilterDef* def, int range) {
  return kv::filter::Passes(def->ranges[range], value) ? 1 : 0;
}

int kv::filter::PassesBeatAndTick(const EventFilterDef* def, const CEvent* event, CSeq* seq) {
  const CMeterMap* meters = seq->GetMeterMap();
  if (meters == nullptr) return 1;
  int measure = 0;
  int beat = 0;
  int tick = 0;
  meters->TicksToMBT(event->GetTime(), &measure, &beat, &tick);
  return Passes(def->ranges[kBeat], static_cast<std::uint32_t>(beat)) && Passes(def->ranges[kTick], static_cast<std::uint32_t>(tick));
}

int SetEventFilterKind(int index, int kindCode, int include) {
  if (index < 0 || index > 2) return 0;
  int flag = -1;
  if (kindCode >= 144 && kindCode <= 224 && kindCode % 16 == 0) {
    flag = (kindCode - 144) / 16;
  } else {
    static constexpr int kByCode[] = {kIncSysxBank, kIncText,    kIncLyric,   kIncAudio, kIncMci,  kIncExpression,
                                      kIncHairpin,  kIncChord,   kIncSysxData, kIncRpn,  kIncNrpn, kIncShape};
    if (kindCode >= 0 && kindCode <= 11) flag = kByCode[kindCode];
  }
  if (flag < 0) return 0;
  GetEventFilter(index)->include[flag] = static_cast<std::uint32_t>(include);
  return 1;
}

int SetEventFilterRange(int index, int range, int exclude, int first, int second) {
  if (index < 0 || index > 2 || range < 0 || range >= kRangeCount) return 0;
  FilterRange& r = GetEventFilter(index)->ranges[range];
  r.exclude = static_cast<std::uint32_t>(exclude);
  r.first = static_cast<std::uint16_t>(first);
  r.second = static_cast<std::uint16_t>(second);
  return 1;
}

int MaxBeatsPerMeasure(const CMeterMap* meterMap) {
  int most = 1;
  if (meterMap == nullptr) return most;
  for (int i = 0; i < meterMap->GetCount(); ++i) most = std::max(most, static_cast<int>(meterMap->GetEntry(i).beatsPerMeasure));
  return most;
}

// ---- the property set ---------------------------------------------------------------------------

EventFilterPropertySet::EventFilterPropertySet() {
  auto make = [this](int range, auto make1) {
    ranges[range].first = make1();
    ranges[range].second = make1();
  };
  for (int r : {kKey, kAftKey}) make(r, [] { return std::make_unique<CPropPitch>(0); });
  for (int r : {kVelocity, kAftPressure, kCtrlNum, kCtrlVal, kPatch, kChanPressure}) {
    make(r, [] { return std::make_unique<CPropWord>(0, 0, 127); });
  }
  for (int r : {kRpnNum, kRpnVal, kNrpnNum, kNrpnVal}) make(r, [] { return std::make_unique<CPropWord>(0, 0, 16383); });
  make(kDuration, [] { return std::make_unique<CPropDur>(0); });
  make(kBank, [] { return std::make_unique<CPropInt>(-1, -1, 16383); });
  make(kWheel, [] { return std::make_unique<CPropInt>(0, -8192, 8191); });
  make(kChannel, [] { return std::make_unique<CPropWord>(1, 1, 16); });
  make(kBeat, [] { return std::make_unique<CPropWord>(1, 1, 127); });
  make(kTick, [] { return std::make_unique<CPropWord>(0, 0, 959); });

  auto inc = [this](int flag) { m_order.push_back({CEvtFiltPropPage::kIncludeIds[flag], &include[flag]}); };
  auto range = [this](int r, bool withExclude) {
    if (withExclude) m_order.push_back({CEvtFiltPropPage::kRangeIds[r][0], &ranges[r].exclude});
    m_order.push_back({CEvtFiltPropPage::kRangeIds[r][1], ranges[r].first.get()});
    m_order.push_back({CEvtFiltPropPage::kRangeIds[r][2], ranges[r].second.get()});
  };
  inc(kIncNote), range(kKey, true), range(kVelocity, true), range(kDuration, true);
  inc(kIncKeyAft), range(kAftKey, true), range(kAftPressure, true);
  inc(kIncController), range(kCtrlNum, true), range(kCtrlVal, true);
  inc(kIncPatch), range(kBank, true), range(kPatch, true);
  inc(kIncChanAft), range(kChanPressure, true);
  inc(kIncWheel), range(kWheel, true);
  range(kChannel, false), range(kBeat, false), range(kTick, false);
  for (int flag : {kIncSysxBank, kIncText, kIncLyric, kIncAudio, kIncMci, kIncExpression, kIncChord, kIncHairpin}) inc(flag);
  inc(kIncRpn), range(kRpnNum, true), range(kRpnVal, true);
  inc(kIncNrpn), range(kNrpnNum, true), range(kNrpnVal, true);
  inc(kIncSysxData);
  // Older presets have no shape box: it comes last.
  inc(kIncShape);
}

std::int32_t EventFilterPropertySet::Get(const CProperty* p) {
  if (auto* v = dynamic_cast<const CPropBool*>(p)) return v->m_value;
  if (auto* v = dynamic_cast<const CPropWord*>(p)) return v->m_value;
  if (auto* v = dynamic_cast<const CPropInt*>(p)) return v->m_value;
  if (auto* v = dynamic_cast<const CPropPitch*>(p)) return v->m_value;
  if (auto* v = dynamic_cast<const CPropDur*>(p)) return v->m_value;
  return 0;
}

void EventFilterPropertySet::Set(CProperty* p, std::int32_t value) {
  if (auto* v = dynamic_cast<CPropBool*>(p)) v->m_value = value != 0 ? 1 : 0;
  if (auto* v = dynamic_cast<CPropWord*>(p)) v->m_value = static_cast<std::uint16_t>(value);
  if (auto* v = dynamic_cast<CPropInt*>(p)) v->m_value = value;
  if (auto* v = dynamic_cast<CPropPitch*>(p)) v->m_value = value;
  if (auto* v = dynamic_cast<CPropDur*>(p)) v->m_value = value;
}

EventFilterPropertySet& GetEventFilterPropertySet() {
  static EventFilterPropertySet set;
  return set;
}

// ---- the page -----------------------------------------------------------------------------------

namespace {

UINT RegisterPageTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CEvtFiltPropPage::kTemplateId)) != nullptr) {
    return CEvtFiltPropPage::kTemplateId;
  }
  using kv::ui::MakeDialogItem;
  kv::ui::DialogTemplate t;
  t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
  t.caption = "Event-Filter - Suchen";
  t.cx = 420, t.cy = 250;
  constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  auto& items = t.items;
  auto label = [&](const char* text, int x, int y, int cx) { items.push_back(MakeDialogItem(0xFFFF, "STATIC", text, SS_LEFT, x, y, cx, 9)); };
  // One kind: its include box, then a row per range with its exclude box and the two bounds.
  auto group = [&](int flag, const char* text, std::initializer_list<std::pair<int, const char*>> rows, int x, int& y) {
    if (flag >= 0) items.push_back(MakeDialogItem(CEvtFiltPropPage::kIncludeIds[flag], "BUTTON", text, kCheck, x, y, 70, 10));
    y += 12;
    for (const auto& [r, name] : rows) {
      label(name, x + 6, y + 2, 40);
      if (CEvtFiltPropPage::kRangeIds[r][0] != 0) {
        items.push_back(MakeDialogItem(CEvtFiltPropPage::kRangeIds[r][0], "BUTTON", "auß.", kCheck, x + 46, y, 28, 10));
      }
      items.push_back(MakeDialogItem(CEvtFiltPropPage::kRangeIds[r][1], "EDIT", "", kEdit, x + 76, y, 60, 12));
      items.push_back(MakeDialogItem(CEvtFiltPropPage::kRangeIds[r][2], "EDIT", "", kEdit, x + 140, y, 60, 12));
      y += 14;
    }
    y += 2;
  };
  int left = 4;
  int right = 214;
  label("Von", left + 76, left, 30), label("Bis", left + 140, left, 30);
  label("Von", right + 76, left, 30), label("Bis", right + 140, left, 30);
  int y = 12;
  group(kIncNote, "N&ote", {{kKey, "Taste:"}, {kVelocity, "Tonstärke:"}, {kDuration, "Tondauer:"}}, left, y);
  group(kIncKeyAft, "&KeyAft", {{kAftKey, "Taste:"}, {kAftPressure, "Druckst.:"}}, left, y);
  group(kIncController, "&Controller", {{kCtrlNum, "Nummer:"}, {kCtrlVal, "Wert:"}}, left, y);
  group(kIncRpn, "&RPN", {{kRpnNum, "Nummer:"}, {kRpnVal, "Wert:"}}, left, y);
  int y2 = 12;
  group(kIncNrpn, "NR&PN", {{kNrpnNum, "Nummer:"}, {kNrpnVal, "Wert:"}}, right, y2);
  group(kIncPatch, "Patc&h", {{kBank, "Bank:"}, {kPatch, "Patch:"}}, right, y2);
  group(kIncChanAft, "Chan&Aft", {{kChanPressure, "Druckst.:"}}, right, y2);
  group(kIncWheel, "&Wheel", {{kWheel, "Umfang:"}}, right, y2);
  group(-1, "", {{kChannel, "Kana&l:"}, {kBeat, "&Schlag:"}, {kTick, "&Tick:"}}, right, y2);
  const std::pair<int, const char*> others[] = {{kIncAudio, "A&udio"},          {kIncSysxBank, "S&ysxBank"},
                                                {kIncSysxData, "SysxData"},     {kIncText, "Te&xt"},
                                                {kIncLyric, "&Gesangstext"},     {kIncMci, "MC&I"},
                                                {kIncExpression, "&Vortragsz."}, {kIncChord, "Akkor&d"},
                                                {kIncHairpin, "Dyna&mik"},       {kIncShape, "Verlau&f"}};
  int x = left;
  const int bottom = std::max(y, y2) + 2;
  for (std::size_t i = 0; i < std::size(others); ++i) {
    items.push_back(MakeDialogItem(CEvtFiltPropPage::kIncludeIds[others[i].first], "BUTTON", others[i].second, kCheck,
                                   x + static_cast<int>(i % 5) * 62, bottom + static_cast<int>(i / 5) * 12, 60, 10));
  }
  items.push_back(MakeDialogItem(CEvtFiltPropPage::kAllId, "BUTTON", "All&e", BS_PUSHBUTTON | WS_TABSTOP, 320, bottom, 44, 14));
  items.push_back(MakeDialogItem(CEvtFiltPropPage::kNoneId, "BUTTON", "Kei&ne", BS_PUSHBUTTON | WS_TABSTOP, 368, bottom, 44, 14));
  t.cy = bottom + 28;
  kv::ui::RegisterDialogTemplate(nullptr, CEvtFiltPropPage::kTemplateId, std::move(t));
  return CEvtFiltPropPage::kTemplateId;
}

// The kind whose include box enables a range's edits; -1: every channel event.
int OwnerOf(int range) {
  switch (range) {
    case kKey: case kVelocity: case kDuration: return kIncNote;
    case kAftKey: case kAftPressure: return kIncKeyAft;
    case kCtrlNum: case kCtrlVal: return kIncController;
    case kPatch: case kBank: return kIncPatch;
    case kChanPressure: return kIncChanAft;
    case kWheel: return kIncWheel;
    case kRpnNum: case kRpnVal: return kIncRpn;
    case kNrpnNum: case kNrpnVal: return kIncNrpn;
    default: return -1;
  }
}

}  // namespace

CEvtFiltPropPage::CEvtFiltPropPage(CSeq* seq, EventFilterPropertySet* set, int filterIndex)
    : CGenPropertyPage(RegisterPageTemplate()), m_pSeq(seq), m_pSet(set), m_nIndex(filterIndex) {
  for (const EventFilterPropertySet::Entry& e : m_pSet->Order()) AddProperty(e.controlId, e.property);
  RebindFilter();
}

int CEvtFiltPropPage::RebindFilter() {
  m_pDef = m_nIndex >= 0 && m_nIndex <= 2 ? GetEventFilter(m_nIndex) : nullptr;
  return m_pDef != nullptr ? 1 : 0;
}

int CEvtFiltPropPage::Timebase() const {
  ITimeServer* server = m_pSeq != nullptr ? m_pSeq->GetTimeServer() : nullptr;
  const int timebase = server != nullptr ? server->GetTimebase() : 960;
  return timebase > 0 ? timebase : 960;
}

void CEvtFiltPropPage::LoadFromFilter() {
  if (m_pDef == nullptr) return;
  EventFilterDef& def = *m_pDef;
  for (int k = 0; k < kKindCount; ++k) m_pSet->include[k].m_value = def.include[k] != 0 ? 1 : 0;
  for (int r = 0; r < kRangeCount; ++r) {
    EventFilterPropertySet::RangeProps& p = m_pSet->ranges[r];
    p.exclude.m_value = def.ranges[r].exclude != 0 ? 1 : 0;
    auto first = static_cast<std::int32_t>(def.ranges[r].first);
    auto second = static_cast<std::int32_t>(def.ranges[r].second);
    if (r == kBank) first -= 1, second -= 1;
    if (r == kWheel) first -= 8192, second -= 8192;
    if (r == kChannel) first += 1, second += 1;
    EventFilterPropertySet::Set(p.first.get(), first);
    EventFilterPropertySet::Set(p.second.get(), second);
  }
  // Each opening offers the full beat and tick spans above the stored first bound.
  CMeterMap* meters = TransportMeterMap();
  if (meters == nullptr && m_pSeq != nullptr) meters = m_pSeq->GetMeterMap();
  const int maxBeat = meters != nullptr ? MaxBeatsPerMeasure(meters) : 127;
  def.ranges[kBeat].second = static_cast<std::uint32_t>(maxBeat);
  const auto beatLow = static_cast<std::uint16_t>(std::min<std::uint32_t>(def.ranges[kBeat].first, static_cast<std::uint32_t>(maxBeat)));
  for (CProperty* p : {m_pSet->ranges[kBeat].first.get(), m_pSet->ranges[kBeat].second.get()}) {
    auto* w = static_cast<CPropWord*>(p);
    w->m_min = beatLow;
    w->m_max = static_cast<std::uint16_t>(maxBeat);
  }
  static_cast<CPropWord*>(m_pSet->ranges[kBeat].first.get())->m_value = beatLow;
  static_cast<CPropWord*>(m_pSet->ranges[kBeat].second.get())->m_value = static_cast<std::uint16_t>(maxBeat);
  def.ranges[kTick].second = 959;
  const int timebase = Timebase();
  auto toProject = [timebase](std::uint32_t ticks) { return static_cast<std::uint16_t>(static_cast<LONGLONG>(ticks) * timebase / 960); };
  const std::uint16_t tickLow = toProject(std::min<std::uint32_t>(def.ranges[kTick].first, 959));
  const std::uint16_t tickHigh = toProject(959);
  for (CProperty* p : {m_pSet->ranges[kTick].first.get(), m_pSet->ranges[kTick].second.get()}) {
    auto* w = static_cast<CPropWord*>(p);
    w->m_min = tickLow;
    w->m_max = tickHigh;
  }
  static_cast<CPropWord*>(m_pSet->ranges[kTick].first.get())->m_value = tickLow;
  static_cast<CPropWord*>(m_pSet->ranges[kTick].second.get())->m_value = tickHigh;
  if (m_hWnd != nullptr) UpdateData(FALSE);
}

void CEvtFiltPropPage::SaveToFilter() {
  if (m_pDef == nullptr) return;
  EventFilterDef& def = *m_pDef;
  for (int k = 0; k < kKindCount; ++k) def.include[k] = m_pSet->include[k].m_value != 0 ? 1 : 0;
  const int timebase = Timebase();
  for (int r = 0; r < kRangeCount; ++r) {
    EventFilterPropertySet::RangeProps& p = m_pSet->ranges[r];
    std::int32_t first = EventFilterPropertySet::Get(p.first.get());
    std::int32_t second = EventFilterPropertySet::Get(p.second.get());
    if (r == kBank) first += 1, second += 1;
    if (r == kWheel) first += 8192, second += 8192;
    if (r == kChannel) first -= 1, second -= 1;
    if (r == kTick) {
      first = static_cast<std::int32_t>(static_cast<LONGLONG>(first) * 960 / timebase);
      second = static_cast<std::int32_t>(static_cast<LONGLONG>(second) * 960 / timebase);
    }
    // The channel, beat and tick ranges have no exclude box.
    if (CEvtFiltPropPage::kRangeIds[r][0] != 0) def.ranges[r].exclude = p.exclude.m_value != 0 ? 1 : 0;
    def.ranges[r].first = static_cast<std::uint32_t>(first);
    def.ranges[r].second = static_cast<std::uint32_t>(second);
  }
}

void CEvtFiltPropPage::UpdateControls(BOOL fromData) {
  if (m_hWnd == nullptr) return;
  auto included = [&](int flag) {
    return fromData ? m_pSet->include[flag].m_value != 0 : IsDlgButtonChecked(kIncludeIds[flag]) != 0;
  };
  auto enable = [&](int id, bool on) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
  };
  const bool replace = m_nIndex == kReplace;
  for (int r = 0; r < kRangeCount; ++r) {
    const int owner = OwnerOf(r);
    const bool on = owner < 0 || included(owner);
    enable(kRangeIds[r][1], on);
    enable(kRangeIds[r][2], on);
    if (kRangeIds[r][0] != 0) enable(kRangeIds[r][0], on && !replace);
  }
  for (int id : kIncludeIds) enable(id, !replace);
  for (int id = 1570; id <= 1573; ++id) enable(id, !replace);
  enable(kNoneId, !replace);
}

BOOL CEvtFiltPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (m_nIndex < 0 || m_nIndex > 2) return FALSE;
  RebindFilter();
  if (m_pSeq != nullptr && m_pSeq->GetMeterMap() != nullptr && m_pSeq->GetMeterMap()->GetCount() > 0) {
    m_nKeySig = m_pSeq->GetMeterMap()->GetEntry(0).keySignature;
  }
  LoadFromFilter();
  UpdateControls(TRUE);
  if (m_nIndex == kReplace) {
    if (CWnd* key = GetDlgItem(kRangeIds[kKey][1])) GotoDlgCtrl(key);
    return FALSE;
  }
  return TRUE;
}

void CEvtFiltPropPage::DoDataExchange(CDataExchange* dx) {
  // The durations are shown in the page's own project, whichever is active.
  m_map.Exchange(dx, m_pSeq != nullptr ? m_pSeq : GetActiveSeq());
  if (dx->m_bSaveAndValidate) {
    SaveToFilter();
  } else {
    UpdateControls(FALSE);
  }
}

BOOL CEvtFiltPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  switch (id) {
    case 1506: case 1516: case 1523: case 1530: case 1537: case 1544: case 1551: case 1555:
      if (HIWORD(wParam) != BN_CLICKED) break;
      UpdateData(TRUE);
      SaveToFilter();
      UpdateControls(FALSE);
      return TRUE;
    case kAllId:
      ResetEventFilter(m_pDef, m_nIndex == kReplace ? -1 : 1);
      LoadFromFilter();
      UpdateControls(TRUE);
      return TRUE;
    case kNoneId:
      if (m_nIndex == kReplace) return TRUE;
      ResetEventFilter(m_pDef, 0);
      LoadFromFilter();
      UpdateControls(TRUE);
      return TRUE;
    default: break;
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

void CEvtFiltPropPage::FinishFilter() {
  if (m_nIndex != kReplace || m_pDef == nullptr) return;
  for (int r : {kKey, kAftKey}) {
    FilterRange& range = m_pDef->ranges[r];
    if (range.first != range.second || ((range.first >> 8) & 0xFF) != 0) continue;
    const int key = static_cast<int>(range.first & 0xFF);
    const std::uint16_t diatonic = GetPitchStr().PitchToDiatonic(key, m_nKeySig, 0);
    int spelling = 0;
    GetPitchStr().DiatonicToPitch(diatonic & 0x7FFF, 7, &spelling);
    if (spelling == 0) GetPitchStr().DiatonicToPitch(diatonic & 0x7FFF, -7, &spelling);
    range.first = (range.first & ~0xFF00u) | (static_cast<std::uint32_t>(spelling & 0xFF) << 8);
    range.second = range.first;
  }
}
