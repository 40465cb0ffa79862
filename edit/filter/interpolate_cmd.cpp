#include "edit/filter/interpolate.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/views/appviews.h"
#include "base/strres.h"
#include "core/event.h"
#include "core/multistream.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/filter/eventfilter.h"
#include "edit/plugins/presetaudition.h"
#include "platform/com/variant.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/resource.h"

using namespace kv::filter;

TIME g_LastFoundTime = 2147483647;

namespace {

std::string StringOr(UINT id, const char* fallback) { return kv::FindStringResource(nullptr, id).value_or(fallback); }

// v mapped from s1..s2 onto r1..r2, bounds in their stored order.
std::int64_t Map(std::int64_t v, std::int64_t s1, std::int64_t s2, std::int64_t r1, std::int64_t r2) {
  if (s1 == s2 || r1 == r2) return r1;
  return (r2 - r1) * (v - s1) / (s2 - s1) + r1;
}

std::int64_t Clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); }

struct Ranges {
  const EventFilterDef& search;
  const EventFilterDef& replace;
  // The value mapped by range r; signed bounds where the field is signed.
  std::int64_t operator()(int r, std::int64_t v) const {
    auto s = [](std::uint32_t b) { return static_cast<std::int64_t>(static_cast<std::int32_t>(b)); };
    return Map(v, s(search.ranges[r].first), s(search.ranges[r].second), s(replace.ranges[r].first), s(replace.ranges[r].second));
  }
};

// A key byte after the mapping; a key above 127 folds down by octaves.
int FoldKey(std::int64_t key) {
  key = std::max<std::int64_t>(key, 0);
  while (key > 127) key -= 12;
  return static_cast<int>(key);
}

void MapKey(CEvent* event, const EventFilterDef& search, EventFilterDef& replace, int range) {
  const FilterRange& rs = search.ranges[range];
  FilterRange& rr = replace.ranges[range];
  const bool single = rr.first == rr.second;
  const int key = event->GetDataByte(0) & 0x7F;
  const int oldClass = key % 12;
  const int oldSpelling = event->GetEnharmonicSpelling();
  const std::uint32_t r1 = rr.first & 0xFF;
  int newKey = 0;
  if ((r1 & kAnyOctave) == 0) {
    newKey = FoldKey(Map(key, rs.first & 0xFF, rs.second & 0xFF, r1, rr.second & 0xFF));
  } else {
    newKey = FoldKey(key / 12 * 12 + static_cast<int>(r1 & 0x7F));
  }
  event->SetDataByte(0, static_cast<BYTE>(newKey));
  event->SetDataByte(1, static_cast<BYTE>(event->GetDataByte(1) & 0x7F));
  if (single) {
    event->SetEnharmonicSpelling(static_cast<int>((rr.first >> 8) & 0xFF));
  } else if (newKey % 12 == oldClass) {
    event->SetEnharmonicSpelling(oldSpelling);
  }
}

}  // namespace

std::string kv::filter::FilterSheetTitle(UINT nameId) {
  const std::string format = StringOr(kIdsFilterTitle, "Event-Filter - %s");
  const char* fallback = nameId == kIdsReplaceTitle ? "Ersetzen" : nameId == kIdsSearchTitle ? "Suchen" : "Einige ausw\u00e4hlen";
  CString title;
  title.Format(format.c_str(), StringOr(nameId, fallback).c_str());
  return title.GetString();
}

void InterpolateEvent(CEvent* event) {
  if (event == nullptr) return;
  const EventFilterDef& search = *GetEventFilter(kSearch);
  EventFilterDef& replace = *GetEventFilter(kReplace);
  const Ranges map{search, replace};
  const int kind = event->GetKind();
  switch (kind) {
    case CEvent::kNote:
      MapKey(event, search, replace, kKey);
      event->SetNoteVel(static_cast<int>(Clamp(map(kVelocity, event->GetNoteVel()), 0, 127)));
      event->SetDuration(static_cast<int>(Clamp(map(kDuration, event->GetDuration()), 0, 2147483647)));
      break;
    case CEvent::kKeyAftertouch:
      MapKey(event, search, replace, kAftKey);
      event->SetVelocity(static_cast<int>(Clamp(map(kAftPressure, event->GetVelocity()), 0, 127)));
      break;
    case CEvent::kAudio:
      event->SetNoteVel(static_cast<int>(Clamp(map(kVelocity, event->GetNoteVel()), 0, 127)));
      return;
    case CEvent::kController:
      event->SetCtrlNum(static_cast<int>(Clamp(map(kCtrlNum, event->GetCtrlNum()), 0, 127)));
      event->SetCtrlVal(static_cast<int>(Clamp(map(kCtrlVal, event->GetCtrlVal()), 0, 127)), 0);
      break;
    case CEvent::kPatch: {
      const int patch = static_cast<signed char>(event->GetDataByte(0));
      const int bank = static_cast<std::int16_t>(event->GetDataWord2());
      event->SetDataByte(0, static_cast<BYTE>(Clamp(map(kPatch, patch), 0, 127)));
      event->SetDataWord2(static_cast<WORD>(static_cast<std::int16_t>(Clamp(map(kBank, bank + 1), 0, 16384) - 1)));
      break;
    }
    case CEvent::kChannelAftertouch:
      event->SetVelocity(static_cast<int>(Clamp(map(kChanPressure, event->GetVelocity()), 0, 127)));
      break;
    case CEvent::kWheel: event->SetWheel(static_cast<int>(Clamp(map(kWheel, event->GetWheel()), 0, 16383))); break;
    case CEvent::kRpn:
    case CEvent::kNrpn: {
      const int num = kind == CEvent::kRpn ? kRpnNum : kNrpnNum;
      event->SetCtrlNum(static_cast<int>(Clamp(map(num, event->GetCtrlNum()), 0, 16383)));
      event->SetCtrlVal(static_cast<int>(Clamp(map(num + 1, event->GetCtrlVal()), 0, 16383)), 0);
      break;
    }
    default: return;
  }
  event->SetChannel(static_cast<int>(Clamp(map(kChannel, event->GetChannel()), 0, 15)));
}

void CopySearchKindsToReplace() {
  const EventFilterDef& search = *GetEventFilter(kSearch);
  EventFilterDef& replace = *GetEventFilter(kReplace);
  for (int flag : {kIncNote, kIncKeyAft, kIncController, kIncPatch, kIncChanAft, kIncWheel, kIncRpn, kIncNrpn}) {
    replace.include[flag] = search.include[flag];
  }
}

// ---- the command --------------------------------------------------------------------------------

BOOL CCmdInterpolate::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  CEvtFiltPropPage page(selection->GetSeq(), &GetEventFilterPropertySet(), kSearch);
  for (;;) {
    page.SetFilterIndex(kSearch);
    page.RebindFilter();
    {
      CPresetAuditionPropertySheet sheet(selection->GetDocument(), &kv::edit::kPresetsInterpolate, nullptr, nullptr, nullptr, 0);
      sheet.AddPage(&page);
      sheet.SetTitle(FilterSheetTitle(kIdsSearchTitle).c_str());
      if (sheet.DoModal() != IDOK) return FALSE;
    }
    page.FinishFilter();
    CopySearchKindsToReplace();
    page.SetFilterIndex(kReplace);
    page.RebindFilter();
    CPresetAuditionPropertySheet sheet(selection->GetDocument(), &kv::edit::kPresetsInterpolate, nullptr, nullptr, nullptr, 0);
    sheet.AddPage(&page);
    sheet.SetTitle(FilterSheetTitle(kIdsReplaceTitle).c_str());
    if (sheet.DoModal() == IDOK) {
      page.FinishFilter();
      return Execute(selection);
    }
  }
}

BOOL CCmdInterpolate::DoIt(CSelection* working) {
  return working != nullptr && working->ForEachSelectedEvent(this, FALSE, FALSE, 0) ? TRUE : FALSE;
}

int CCmdInterpolate::Visit(CSelection* selection, CStream* stream, int index) {
  CEvent copy = stream->GetEventCopy(index);
  if (EventMatchesFilter(kSearch, &copy, selection != nullptr ? selection->GetSeq() : nullptr)) {
    InterpolateEvent(&copy);
    stream->SetEventAt(index, &copy);
  }
  return kVisitNext;
}

BOOL CCmdInterpolate::ConvertOldPreset(const BYTE* block, std::size_t bytes, IStream* target) {
  constexpr std::size_t kRows = 68;
  if (block == nullptr || target == nullptr || bytes < kRows * 20) return FALSE;
  // On a copy: the program-wide values stay as they are.
  EventFilterPropertySet set;
  const std::vector<EventFilterPropertySet::Entry>& order = set.Order();
  const EventFilterPropertySet::RangeProps* bank = &set.ranges[kBank];
  for (std::size_t row = 0; row < kRows; ++row) {
    const BYTE* v = block + row * 20 + 8;
    auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v[0]) | (static_cast<std::uint32_t>(v[1]) << 8) |
                                           (static_cast<std::uint32_t>(v[2]) << 16) | (static_cast<std::uint32_t>(v[3]) << 24));
    CProperty* p = order[row].property;
    if (p == bank->first.get() || p == bank->second.get()) {
      value -= 1;
    } else if (dynamic_cast<CPropWord*>(p) != nullptr || dynamic_cast<CPropDur*>(p) != nullptr) {
      // Older files held these as 16-bit numbers.
      value &= 0xFFFF;
    }
    EventFilterPropertySet::Set(p, value);
  }
  try {
    for (std::size_t row = 0; row < kRows; ++row) {
      kv::CVariant value;
      order[row].property->GetValue(&value);
      if (FAILED(kv::WriteVariant(target, value.Get()))) return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// ---- search -------------------------------------------------------------------------------------

int FindFilteredEvent(CKorvantaDoc* document, TIME from, TIME to, TIME* found) {
  if (document == nullptr) return 0;
  CSet<CTrack*> tracks(16, 0, FALSE);
  if (!CAppView::GetTrackViewTracks(document, 1, tracks) || tracks.GetCount() == 0) return 0;
  CDict<int, CTrack*> byIndex(16, 0, FALSE);
  for (int i = 0; i < tracks.GetCount(); ++i) {
    if (CTrack* track = tracks.GetAt(i)) byIndex.SetAt(track->GetTrackIndex(), track);
  }
  CMultiStreamIter it(&byIndex);
  it.Restart(from);
  CSeq* seq = document->GetSeq();
  for (int i = it.GetPosition(); i < it.GetTotal(); ++i) {
    CEvent event;
    if (!it.GetEvent(&event, i)) break;
    const TIME at = event.GetTime();
    if (at >= to) return 0;
    if (EventMatchesFilter(kSearch, &event, seq)) {
      if (found != nullptr) *found = at;
      return 1;
    }
  }
  return 0;
}

int SearchEvent(CKorvantaDoc* document, BOOL next) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr) return 0;
  TIME now = seq->GetNow();
  if (next && g_LastFoundTime == now) ++now;
  g_LastFoundTime = now;
  TIME found = 0;
  int hit = FindFilteredEvent(document, now, 2147483647, &found);
  if (!hit) {
    const std::string question = StringOr(kIdsSearchAgain, "Das gesuchte Event konnte nicht gefunden werden. Von Anfang an suchen?");
    if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
      hit = FindFilteredEvent(document, 0, now, &found);
      if (!hit) AfxMessageBox(StringOr(kIdsNotFound, "Das gesuchte Event ist nicht vorhanden.").c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
  }
  if (!hit) {
    g_LastFoundTime = 2147483647;
    return 0;
  }
  seq->SetNow(found);
  g_LastFoundTime = found;
  return 1;
}

bool RunSearchSheet(CKorvantaDoc* document) {
  if (document == nullptr) return false;
  CEvtFiltPropPage page(document->GetSeq(), &GetEventFilterPropertySet(), kSearch);
  CPresetAuditionPropertySheet sheet(document, &kv::edit::kPresetsInterpolate, nullptr, nullptr, nullptr, 0);
  sheet.AddPage(&page);
  sheet.SetTitle(FilterSheetTitle(kIdsSearchTitle).c_str());
  if (sheet.DoModal() != IDOK) return false;
  page.FinishFilter();
  return true;
}

int GotoSearch(CKorvantaDoc* document, BOOL withSheet) {
  if (document == nullptr) return 0;
  if (withSheet && !RunSearchSheet(document)) return 0;
  return SearchEvent(document, FALSE);
}

int GotoSearchNext(CKorvantaDoc* document) { return SearchEvent(document, TRUE); }
