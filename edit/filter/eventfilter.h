// The program-wide event filters: 0 selects some of the selection, 1 finds (search and the first
// step of interpolate), 2 gives interpolate's target ranges. Each definition says which kinds pass
// and, for channel events, which values, channels and positions in the measure. The page edits
// one definition through a program-wide set of property values. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "core/event.h"
#include "platform/win/types.h"

class CMeterMap;
class CSeq;

namespace kv::filter {
// Include flags.
enum Kind : int {
  kIncNote = 0,
  kIncKeyAft = 1,
  kIncController = 2,
  kIncPatch = 3,
  kIncChanAft = 4,
  kIncWheel = 5,
  kIncSysxBank = 6,
  kIncSysxData = 7,
  kIncText = 8,
  kIncLyric = 9,
  kIncAudio = 10,
  kIncMci = 11,
  kIncExpression = 12,
  kIncChord = 13,
  kIncHairpin = 14,
  kIncShape = 15,
  kIncRpn = 16,
  kIncNrpn = 17,
  kKindCount = 18,
};
// Ranges.
enum Range : int {
  kKey = 0,
  kVelocity = 1,
  kDuration = 2,
  kAftKey = 3,
  kAftPressure = 4,
  kCtrlNum = 5,
  kCtrlVal = 6,
  kPatch = 7,
  kChanPressure = 8,
  kWheel = 9,
  kChannel = 10,
  kBeat = 11,
  kTick = 12,
  kBank = 13,
  kRpnNum = 14,
  kRpnVal = 15,
  kNrpnNum = 16,
  kNrpnVal = 17,
  kRangeCount = 18,
};
inline constexpr int kSelect = 0;
inline constexpr int kSearch = 1;
inline constexpr int kReplace = 2;
// A pitch bound: bit 7 marks a pitch class that matches in every octave; bits 8..15 spell it.
inline constexpr std::uint32_t kAnyOctave = 0x80;
}  // namespace kv::filter

// Bounds in either order; exclude set: a value passes when it lies outside them.
struct FilterRange {
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t exclude;
};

struct EventFilterDef {
  std::uint32_t include[kv::filter::kKindCount];
  FilterRange ranges[kv::filter::kRangeCount];
};
static_assert(sizeof(EventFilterDef) == 72 * 4);

// Creates and resets the table when it does not exist yet.
void EnsureEventFilters();
// Definition 0..2 (the caller checks the index).
EventFilterDef* GetEventFilter(int index);
EventFilterDef* GetEventFilterTable();
// Index -1 resets all three; a missing table is created and all three reset whatever the index.
// Include -1 keeps the include flags. 1, or 0 for another index on an existing table.
int ResetEventFilters(int index, int include);
void ResetEventFilter(EventFilterDef* def, int include);
void FreeEventFilters();
// Whether the unsigned value passes the range.
int InFilterRange(std::uint32_t value, const EventFilterDef* def, int range);
// Whether the event passes definition `index` (outside 0..2: always). The beat and tick tests use
// the meter map of `seq`, the sequence the event belongs to; without one they are left out.
inline int EventMatchesFilter(int index, const CEvent* event, CSeq* seq = nullptr);
// By the script's kind code: 144..224 step 16 the channel kinds, 0 sysx bank, 1 text, 2 lyric,
// 3 audio, 4 MCI, 5 expression, 6 hairpin, 7 chord, 8 sysx data, 9 RPN, 10 NRPN, 11 shape.
int SetEventFilterKind(int index, int kindCode, int include);
// Bounds are 16-bit values.
int SetEventFilterRange(int index, int range, int exclude, int first, int second);
// The largest beats per measure of the meter map, at least 1.
int MaxBeatsPerMeasure(const CMeterMap* meterMap);

// The page's 69 values, in the order the page lists and stores them (the shape box last).
class EventFilterPropertySet {
 public:
  EventFilterPropertySet();
  struct RangeProps {
    CPropBool exclude;
    std::unique_ptr<CProperty> first;
    std::unique_ptr<CProperty> second;
  };
  CPropBool include[kv::filter::kKindCount];
  RangeProps ranges[kv::filter::kRangeCount];

  struct Entry {
    int controlId;
    CProperty* property;
  };
  const std::vector<Entry>& Order() const { return m_order; }

  // Whole-number access to a bound of any kind.
  static std::int32_t Get(const CProperty* property);
  static void Set(CProperty* property, std::int32_t value);

 private:
  std::vector<Entry> m_order;
};
// The program-wide set.
EventFilterPropertySet& GetEventFilterPropertySet();

// The page on one definition of a project (dialog 351).
class CEvtFiltPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 351;
  static constexpr int kAllId = 1574;
  static constexpr int kNoneId = 1330;
  static constexpr int kIncludeIds[kv::filter::kKindCount] = {1506, 1516, 1523, 1544, 1551, 1555, 1560, 1561, 1562,
                                                              1563, 1559, 1564, 1565, 1566, 1567, 1575, 1530, 1537};
  // Exclude, first and second edit of each range (0: none).
  static constexpr int kRangeIds[kv::filter::kRangeCount][3] = {
      {1507, 1508, 1509}, {1510, 1511, 1512}, {1513, 1514, 1515}, {1517, 1518, 1519}, {1520, 1521, 1522},
      {1524, 1525, 1526}, {1527, 1528, 1529}, {1548, 1549, 1550}, {1552, 1553, 1554}, {1556, 1557, 1558},
      {0, 1568, 1569},    {0, 1570, 1571},    {0, 1572, 1573},    {1545, 1546, 1547}, {1531, 1532, 1533},
      {1534, 1535, 1536}, {1538, 1539, 1540}, {1541, 1542, 1543}};

  CEvtFiltPropPage(CSeq* seq, EventFilterPropertySet* set, int filterIndex);
  ~CEvtFiltPropPage() override = default;

  void SetFilterIndex(int index) { m_nIndex = index; }
  int GetFilterIndex() const { return m_nIndex; }
  // Fetches the definition of the current index; 0 outside 0..2.
  int RebindFilter();
  // After OK: a single replace key gets its spelling from the project's key.
  void FinishFilter();
  // Definition to properties, and back.
  void LoadFromFilter();
  void SaveToFilter();
  // Enables the controls from the stored include values (fromData) or the check boxes.
  void UpdateControls(BOOL fromData);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CSeq* GetSeq() const { return m_pSeq; }
  EventFilterDef* GetFilter() const { return m_pDef; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  int Timebase() const;

  CSeq* m_pSeq;
  EventFilterPropertySet* m_pSet;
  int m_nIndex;
  EventFilterDef* m_pDef = nullptr;
  int m_nKeySig = 0;
};

// ---- matching: inline, as it runs once per event of a search or a selection pass ----

namespace kv::filter {
extern EventFilterDef* g_pTable;  // null until made

// Bounds in falling order are rare: a predicted branch costs less than choosing both ends.
inline bool Between(std::uint32_t value, std::uint32_t a, std::uint32_t b) {
  if (a <= b) [[likely]] return value - a <= b - a;
  return value - b <= a - b;
}

inline bool Passes(const FilterRange& r, std::uint32_t value) {
  const bool inside = Between(value, r.first, r.second);
  if (r.exclude != 0) [[unlikely]] return !inside;
  return inside;
}

// Only the low bytes of the bounds count; bit 7 of the first marks a pitch class of any octave,
// and the second bound and the exclude flag then do not count.
inline bool KeyPasses(std::uint32_t key, const FilterRange& r) {
  const std::uint32_t first = r.first & 0xFF;
  key &= 0x7F;
  if ((first & kAnyOctave) != 0) [[unlikely]] return key % 12 == (first & 0x7F);
  const bool inside = Between(key, first, r.second & 0xFF);
  if (r.exclude != 0) [[unlikely]] return !inside;
  return inside;
}

int PassesBeatAndTick(const EventFilterDef* def, const CEvent* event, CSeq* seq);
}  // namespace kv::filter

[[gnu::always_inline]] inline int EventMatchesFilter(int index, const CEvent* event, CSeq* seq) {
  using namespace kv::filter;
  if (index < 0 || index > 2 || event == nullptr) return 1;
  if (g_pTable == nullptr) [[unlikely]] {
    EnsureEventFilters();
    if (g_pTable == nullptr) return 1;
  }
  const EventFilterDef* def = g_pTable + index;
  const int kindByte = event->GetKindByte();
  const FilterRange* r = def->ranges;
  const int high = kindByte >> 4;
  // One dispatch on the high nibble: the channel kinds are 0x60..0x7F and 0x90..0xEF.
  if (high < 6 || high == 8 || high == 15) {
    switch (kindByte) {
      case CEvent::kSysxBank: return def->include[kIncSysxBank] != 0;
      case CEvent::kSysxData: return def->include[kIncSysxData] != 0;
      case CEvent::kText: return def->include[kIncText] != 0;
      case CEvent::kLyric: return def->include[kIncLyric] != 0;
      case CEvent::kAudio: return def->include[kIncAudio] != 0;
      case CEvent::kMci: return def->include[kIncMci] != 0;
      case CEvent::kExpression: return def->include[kIncExpression] != 0;
      case CEvent::kChord: return def->include[kIncChord] != 0;
      case CEvent::kHairpin: return def->include[kIncHairpin] != 0;
      case CEvent::kShape: return def->include[kIncShape] != 0;
      default: return 1;
    }
  }
  if (!Passes(r[kChannel], static_cast<std::uint32_t>(kindByte & 0x0F))) return 0;
  if (seq != nullptr && !PassesBeatAndTick(def, event, seq)) return 0;
  const std::uint32_t b0 = event->GetDataByte(0);
  const std::uint32_t b1 = event->GetDataByte(1);
  switch (high) {
    case CEvent::kNote >> 4:
      return def->include[kIncNote] != 0 && KeyPasses(b0, r[kKey]) && Passes(r[kVelocity], b1 & 0x7F) &&
             Passes(r[kDuration], event->GetSecondValue());
    case CEvent::kKeyAftertouch >> 4:
      return def->include[kIncKeyAft] != 0 && KeyPasses(b0, r[kAftKey]) && Passes(r[kAftPressure], b1 & 0x7F);
    case CEvent::kController >> 4:
      return def->include[kIncController] != 0 && Passes(r[kCtrlNum], b0) && Passes(r[kCtrlVal], b1);
    case CEvent::kPatch >> 4: {
      const auto patch = static_cast<std::int32_t>(static_cast<signed char>(b0));
      const auto bank = static_cast<std::int32_t>(static_cast<std::int16_t>(event->GetDataWord2()));
      return def->include[kIncPatch] != 0 && Passes(r[kPatch], static_cast<std::uint32_t>(patch)) &&
             Passes(r[kBank], static_cast<std::uint32_t>(bank + 1));
    }
    case CEvent::kChannelAftertouch >> 4: return def->include[kIncChanAft] != 0 && Passes(r[kChanPressure], b0);
    case CEvent::kWheel >> 4: return def->include[kIncWheel] != 0 && Passes(r[kWheel], (b0 & 127) | ((b1 & 127) << 7));
    case CEvent::kRpn >> 4:
    case CEvent::kNrpn >> 4: {
      // A 14-bit number and value.
      const bool rpn = high == (CEvent::kRpn >> 4);
      const std::uint32_t number = b0 * 128 + b1;
      const std::uint32_t value = (event->GetDataByte(2) & 127) * 128 + event->GetDataByte(3);
      return def->include[rpn ? kIncRpn : kIncNrpn] != 0 && Passes(r[rpn ? kRpnNum : kNrpnNum], number) &&
             Passes(r[rpn ? kRpnVal : kNrpnVal], value);
    }
    default: __builtin_unreachable();  // the other kinds answered above
  }
}
