// The notation layout: events of the shown tracks into voices, columns and marks per staff and
// measure slot, then the measures' horizontal positions and the staves' vertical ones.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "platform/ui/gdi.h"
#include "views/staff/staffview.h"
#include "views/staff/textmeasure.h"

namespace {

constexpr int kTpq = CStaffDoc::kTicksPerQuarter;

bool IsPercussion(int clef) { return clef == kClefPercOneLine || clef == kClefPerc; }

void InsertByStep(StaffColumn* column, StaffNote* note) {
  StaffNote** link = &column->notes;
  while (*link != nullptr && (*link)->step < note->step) link = &(*link)->next;
  note->next = *link;
  *link = note;
}

// The first line of a text, without a trailing hyphen when asked, at most 31 characters.
int FirstLineLength(const char* text, bool dropHyphen, bool* hyphen) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != '\0' && text[n] != '\n') ++n;
  if (hyphen != nullptr) *hyphen = n > 0 && text[n - 1] == '-';
  if (dropHyphen && n > 0 && text[n - 1] == '-') --n;
  return std::min(n, 31);
}

}  // namespace

// The engine's steps, members of the view in all but name.
class CStaffLayout {
 public:
  explicit CStaffLayout(CStaffView& v) : v(v), grid(v.StepTicks()), half(v.HalfStepTicks()) {}

  void PrepareMeasureSlots(int filter, int previousMeasure);
  void AddEventToMeasure(const CEvent& event, TIME tick, CTrack* track, CStream* stream, int index, int staff, int slot,
                         TIME reference);
  bool FitNoteInVoice(StaffVoice* voice, int offset, int length, const StaffNote& note);
  bool LayoutMeasureHorizontally(int slot, int lineWidth, int* changed, bool startsAtOne);

  CStaffView& v;
  const int grid;
  const int half;

 private:
  void ConvertPitch(StaffNote* note, const CEvent& event, CTrack* track, int staff, int slot);
  void AddNote(const StaffNote& note, int staff, int slot, int offset, int length);
  void AddMark(const CEvent& event, CStream* stream, int index, int staff, int slot, int offset);
  StaffColumn* NewColumn(int ticks) {
    StaffColumn* c = v.heap.New<StaffColumn>();
    c->ticks = ticks;
    return c;
  }
};

void CStaffLayout::PrepareMeasureSlots(int filter, int previousMeasure) {
  const CMeterMap* meters = v.seq != nullptr ? v.seq->GetMeterMap() : nullptr;
  auto staffPasses = [&](int staff) { return filter == -1 || v.trackEntries[v.FindEntryOfStaff(staff)].track == filter; };
  for (int staff = 0; staff < v.staffCount; ++staff) {
    if (!staffPasses(staff)) continue;
    v.staves[staff].carriedLyric = {nullptr, -1, 0};
    v.staves[staff].carriedExpression = {nullptr, -1, 0};
  }
  if (filter == -1) {
    for (int s = 0; s < kMeasureSlots; ++s) {
      MeasureSlot& m = v.measures[s];
      const int measure = std::max(previousMeasure + s, 1);
      MeterKeyEntry entry;
      if (meters != nullptr && meters->GetCount() > 0) {
        TIME tick = 0;
        meters->MBTToTicks(&tick, measure, 1, 0);
        entry = meters->GetEntry(meters->FindIndexAtTick(tick));
      }
      m.beatsPerMeasure = static_cast<std::int8_t>(std::max(0, entry.beatsPerMeasure));
      m.beatLength32 = static_cast<std::int8_t>(32 >> std::clamp(entry.beatValueExponent, 0, 31));
      m.measureFlags = m.beatsPerMeasure % 3 == 0 ? 2 : 0;
      for (int staff = 0; staff < v.staffCount; ++staff) {
        const int e = v.FindEntryOfStaff(staff);
        CTrack* track = v.seq != nullptr ? v.seq->GetTrack(v.trackEntries[e].track) : nullptr;
        m.keySig[staff] = static_cast<std::int8_t>(CStaffView::ShownKey(entry.keySignature, v.staves[staff].clefCode, track));
        m.keySigShown[staff] = 0;
      }
      const int start = 2 * v.noteUnit;
      const int beat = std::max<int>(1, m.beatLength32);
      m.leadIn = start;
      m.pxPerWhole = MulDiv(start, 32, beat);
      if (m.beatsPerMeasure > 8) {
        m.leadIn = MulDiv(m.leadIn, 8, m.beatsPerMeasure);
        m.pxPerWhole = MulDiv(m.pxPerWhole, 8, m.beatsPerMeasure);
      }
    }
  }
  for (int staff = 0; staff < v.staffCount; ++staff) {
    if (!staffPasses(staff)) continue;
    for (int s = 0; s < kMeasureSlots; ++s) v.ResetVoices(staff, s, s == 0 && previousMeasure == 0);
  }
  v.LayoutStavesVertically(nullptr);
}

void CStaffLayout::ConvertPitch(StaffNote* note, const CEvent& event, CTrack* track, int staff, int slot) {
  int key = CStaffView::GetEventKey(event);
  int keySig = v.measures[slot].keySig[staff];
  int spelling = event.GetEnharmonicSpelling();
  if (IsPercussion(v.staves[staff].clefCode)) {
    const int display = CStaffView::GetPercDisplayKey(track, key, note, event.GetVelocity());
    if (display != 0) key = display;
    keySig = 0;
    spelling = 0;
  }
  const int diatonic = CStaffView::GetDiatonicStep(key, keySig, spelling);
  note->step = static_cast<BYTE>(diatonic & 0xFF);
  note->accidental = static_cast<BYTE>(diatonic >> 8);
}

void CStaffLayout::AddMark(const CEvent& event, CStream* stream, int index, int staff, int slot, int offset) {
  StaffMark* mark = v.heap.New<StaffMark>();
  mark->stream = stream;
  mark->eventIndex = index;
  mark->offset = offset;
  mark->kind = static_cast<BYTE>(event.GetKind());
  StaffMark** link = &v.measures[slot].marks[staff];
  while (*link != nullptr && (*link)->offset <= offset) link = &(*link)->next;
  mark->next = *link;
  *link = mark;
}

void CStaffLayout::AddEventToMeasure(const CEvent& event, TIME tick, CTrack* track, CStream* stream, int index, int staff,
                                     int slot, TIME reference) {
  int offset = static_cast<int>(tick - reference);
  if (offset < half) offset = 0;
  int measureLength = v.measures[slot].LengthTicks();
  if (offset + half >= measureLength) {
    ++slot;
    offset = 0;
    if (slot >= kMeasureSlots) return;
    measureLength = v.measures[slot].LengthTicks();
  }
  if (event.GetKind() != CEvent::kNote) {
    AddMark(event, stream, index, staff, slot, offset);
    return;
  }
  StaffNote note{};
  note.stream = stream;
  note.eventIndex = index;
  note.channel = static_cast<BYTE>(event.GetChannel());
  int length = std::max(event.GetDuration(), grid);
  ConvertPitch(&note, event, track, staff, slot);
  auto sum = [](int a, int b) { return b > INT_MAX - a ? INT_MAX : a + b; };
  while (sum(offset, length) >= measureLength + half) {
    const int piece = measureLength - offset;
    StaffNote part = note;
    part.flags |= kTiedToNext;
    AddNote(part, staff, slot, offset, piece);
    if (++slot >= kMeasureSlots) return;
    ConvertPitch(&note, event, track, staff, slot);
    note.flags = kTiedFromPrevious;
    length -= piece;
    if (length <= grid) length = grid;
    offset = 0;
    measureLength = v.measures[slot].LengthTicks();
  }
  if (offset + length >= measureLength - half) length = measureLength - offset;
  AddNote(note, staff, slot, offset, length);
}

void CStaffLayout::AddNote(const StaffNote& note, int staff, int slot, int offset, int length) {
  StaffVoice** link = &v.measures[slot].voices[staff];
  for (; *link != nullptr; link = &(*link)->next) {
    if (FitNoteInVoice(*link, offset, length, note)) return;
  }
  StaffVoice* voice = v.heap.New<StaffVoice>();
  voice->channel = -1;
  *link = voice;
  voice->columns = NewColumn(v.measures[slot].LengthTicks());
  if (!FitNoteInVoice(voice, offset, length, note)) throw CStaffHeapError{};
}

bool CStaffLayout::FitNoteInVoice(StaffVoice* voice, int offset, int length, const StaffNote& source) {
  const int h = half, g = grid;
  if (v.ChanSeparateVoices()) {
    const bool empty = voice->columns != nullptr && voice->columns->next == nullptr && voice->columns->notes == nullptr;
    if (empty) {
      voice->channel = source.channel;
    } else if (voice->channel != source.channel) {
      return false;
    }
  }
  StaffColumn* prev = nullptr;
  StaffColumn* c = voice->columns;
  int start = 0;
  while (c != nullptr && start + c->ticks <= offset + h) {
    start += c->ticks;
    prev = c;
    c = c->next;
  }
  if (c == nullptr) return false;
  int end = offset + length;
  int colEnd = start + c->ticks;
  bool aligned = offset < start + h;
  bool reaches = end + h >= colEnd;
  if (v.DurationTrim() && c->notes != nullptr && reaches && (c->next == nullptr || c->next->notes == nullptr)) {
    bool tied = false;
    for (StaffNote* n = c->notes; n != nullptr; n = n->next) tied = tied || (n->flags & kTiedToNext) != 0;
    const int cap = std::min(c->ticks, 2 * g);
    const int rest = colEnd - offset;
    if (!tied && offset > start && rest * 4 < c->ticks + cap) {
      if (c->next == nullptr) {
        end = std::min(end, colEnd);
        StaffColumn* gap = NewColumn(colEnd - offset);
        gap->next = nullptr;
        c->next = gap;
      } else {
        c->next->ticks += colEnd - offset;
      }
      c->ticks = offset - start;
      prev = c;
      c = c->next;
      start = offset;
      colEnd = start + c->ticks;
      aligned = true;
      reaches = end + h >= colEnd;
    }
  }
  if (end >= colEnd + h) return false;
  if (c->notes != nullptr && !(aligned && reaches)) return false;
  StaffNote* note = v.heap.New<StaffNote>();
  *note = source;
  note->next = nullptr;
  auto moveBoundaryTo = [&](int at) {
    if (prev == nullptr || at == start) return;
    prev->ticks += at - start;
    c->ticks -= at - start;
    start = at;
  };
  if (aligned && reaches) {
    if (c->notes == nullptr) moveBoundaryTo(offset);
  } else if (aligned) {
    moveBoundaryTo(offset);
    const int used = std::max(1, end - start);
    if (used < c->ticks) {
      StaffColumn* after = NewColumn(c->ticks - used);
      after->next = c->next;
      c->next = after;
      c->ticks = used;
    }
  } else {
    StaffColumn* before = NewColumn(offset - start);
    before->next = c;
    if (prev != nullptr) {
      prev->next = before;
    } else {
      voice->columns = before;
    }
    c->ticks = colEnd - offset;
    if (!reaches && end < colEnd) {
      StaffColumn* after = NewColumn(colEnd - end);
      after->next = c->next;
      c->next = after;
      c->ticks = end - offset;
    }
  }
  InsertByStep(c, note);
  return true;
}

bool CStaffLayout::LayoutMeasureHorizontally(int slot, int lineWidth, int* changed, bool startsAtOne) {
  const int u = v.noteUnit;
  if (slot <= 0 || slot >= kMeasureSlots) {
    if (slot == 0) {
      v.measures[0].startX = 0;
      v.measures[0].measureFlags &= 2;
    }
    return slot == 0;
  }
  MeasureSlot& m = v.measures[slot];
  const MeasureSlot& p = v.measures[slot - 1];
  const bool alignedFirst = slot == 1 && v.pageAligned;
  m.measureFlags &= 2;
  int x = p.startX + ((p.pxPerWhole * p.beatLength32 * p.beatsPerMeasure + 16) >> 5);
  const int measureStart = x;
  if (alignedFirst) x += 2 * u + v.clefWidth;
  int largest = 0;
  for (int staff = 0; staff < v.staffCount; ++staff) {
    int count = 0;
    BYTE cancel = 0;
    if (alignedFirst) {
      count = std::abs(m.keySig[staff]);
    } else if (m.keySig[staff] != p.keySig[staff]) {
      if (m.keySig[staff] != 0) {
        count = std::abs(m.keySig[staff]);
      } else {
        count = std::abs(p.keySig[staff]);
        cancel = p.keySig[staff] < 0 ? 8 : 0;
      }
    }
    m.keySigShown[staff] = static_cast<BYTE>(count | cancel);
    largest = std::max(largest, count);
  }
  m.measureFlags |= static_cast<BYTE>((std::min(largest, 7) & 7) << 2);
  if (largest > 0) x += largest * v.sharpWidth + u / 2;
  const bool signature = (slot == 1 && startsAtOne) || m.beatsPerMeasure != p.beatsPerMeasure ||
                         m.beatLength32 != p.beatLength32;
  if (signature) {
    m.measureFlags |= 1;
    x += 2 * u;
  }
  if (!alignedFirst) x += signature ? u / 3 + u / 2 : 1;

  const int oldPx = m.pxPerWhole, oldLead = m.leadIn;
  for (int staff = 0; staff < v.staffCount; ++staff) {
    for (StaffVoice* voice = m.voices[staff]; voice != nullptr; voice = voice->next) {
      for (StaffColumn* c = voice->columns; c != nullptr; c = c->next) {
        const int len32 = std::max(1, c->grid == 48 ? c->len32 / 2 : static_cast<int>(c->len32));
        const int w = c->len32 == 32 && c->grid != 48 ? v.wholeHeadWidth : u;
        int a = 0, s1 = 0, s2 = 0;
        StaffNote* previous = nullptr;
        for (StaffNote* n = c->notes; n != nullptr; n = n->next) {
          const bool printed = (n->accidental & 128) == 0;
          if (printed) {
            const int glyph = (n->accidental & 127) == '"' ? v.doubleFlatWidth : v.sharpWidth;
            a = std::max(a, glyph + MulDiv(u, 1, 4));
          }
          n->flags &= static_cast<BYTE>(~7);
          if (previous != nullptr && n->step - previous->step < 2) {
            n->flags |= (previous->flags & 7) == 2 ? 1 : 2;
            s1 = w - 1;
            if ((previous->accidental & 128) == 0) s2 = w - 1;
          } else {
            n->flags |= 1;
          }
          previous = n;
        }
        const int need = w + std::max(w - 1, s1 + s2 + a + MulDiv(u, 1, 4));
        m.pxPerWhole = std::max(m.pxPerWhole, need * 32 / len32);
        m.leadIn = std::max(m.leadIn, need);
      }
    }
  }
  // Lyrics and chord names: neighbouring texts must not collide.
  if (v.textMeasure != nullptr) {
    const int lengthTicks = m.LengthTicks();
    for (int staff = 0; staff < v.staffCount; ++staff) {
      for (int kind : {static_cast<int>(CEvent::kLyric), static_cast<int>(CEvent::kChord)}) {
        const int font = kind == CEvent::kLyric ? CStaffDoc::kFontLyric : CStaffDoc::kFontChord;
        const int hyphen = v.textMeasure->TextWidth(font, "-", 1);
        int lastOffset = -1, lastRight = 0, firstLeft = -1, firstOffset = 0;
        auto place = [&](int offset, int width, int minHalf) {
          const int left = std::max((width + 1) / 2, minHalf), right = std::max((width + 1) / 2, minHalf);
          if (lastOffset >= 0 && offset > lastOffset) {
            const int d = offset - lastOffset;
            const long long needed = (static_cast<long long>(lastRight + left + hyphen) * 4 * kTpq + d - 1) / d;
            if (needed < 4LL * lineWidth) m.pxPerWhole = std::max<int>(m.pxPerWhole, static_cast<int>(needed));
          }
          if (firstLeft < 0 && width > 0) {
            firstLeft = left;
            firstOffset = offset;
          }
          if (lastOffset < 0 || offset > lastOffset) {
            lastOffset = offset;
            lastRight = right;
          } else {
            lastRight = std::max(lastRight, right);
          }
        };
        for (StaffMark* mark = m.marks[staff]; mark != nullptr; mark = mark->next) {
          if (mark->kind != kind) continue;
          CEvent* event = mark->stream->GetChildAt(mark->eventIndex);
          const char* text = event != nullptr ? event->GetText() : nullptr;
          if (text == nullptr) continue;
          int width = 0, minHalf = 0;
          if (kind == CEvent::kLyric) {
            width = v.textMeasure->TextWidth(font, text, FirstLineLength(text, true, nullptr));
          } else {
            const char* end = std::strchr(text, '[');
            int n = end != nullptr ? static_cast<int>(end - text) : static_cast<int>(std::strlen(text));
            int b = 0;
            while (b < n && text[b] == ' ') ++b;
            while (n > b && text[n - 1] == ' ') --n;
            width = v.textMeasure->TextWidth(font, text + b, n - b);
            // A fretboard grid needs its own room.
            if (v.ShowChordGrids() && event->GetChordStringCount() > 0) minHalf = MulDiv(u, 7, 4);
          }
          place(mark->offset, width, minHalf);
        }
        place(lengthTicks, 0, 0);
        if (firstLeft >= 0) {
          const int x1 = (m.pxPerWhole * firstOffset + 2 * kTpq) / (4 * kTpq);
          const int lead = (u + 1) / 2 - x1 + firstLeft;
          if (lead < lineWidth) m.leadIn = std::max(m.leadIn, lead);
        }
      }
    }
  }
  if ((m.pxPerWhole != oldPx || m.leadIn != oldLead) && changed != nullptr) *changed = 1;
  x += m.leadIn - (signature ? 0 : u);
  m.startX = x;
  if (slot == 1) {
    int measure = 0, beat = 0, tick = 0;
    if (v.seq != nullptr && v.seq->GetMeterMap() != nullptr) v.seq->GetMeterMap()->TicksToMBT(v.layoutStartTick, &measure, &beat, &tick);
    const int r = v.GetResolution();
    const int pos32 = ((tick + half) / grid << (3 - r)) + m.beatLength32 * std::max(0, beat - 1);
    if (pos32 == 0) {
      v.scrollOrigin[0] = measureStart - (v.pageAligned ? 0 : u / 6);
    } else {
      v.scrollOrigin[0] = ((pos32 * m.pxPerWhole + 16) >> 5) - v.doubleFlatWidth + m.startX - 1;
    }
  }
  return measureStart - v.scrollOrigin[0] <= lineWidth;
}

int CStaffView::LayoutMeasures(int trackFilter, int firstMeasure, int lineWidth, CDC* printDC) {
  if (closing || staffCloseInProgress) return -2;
  if (firstMeasure < 1) firstMeasure = 1;
  std::unique_ptr<CStaffDCTextMeasure> ownMeasure;
  IStaffTextMeasure* const given = textMeasure;
  if (textMeasure == nullptr) {
    ownMeasure = std::make_unique<CStaffDCTextMeasure>(printDC != nullptr ? printDC->GetSafeHdc() : nullptr, staffDoc, lineGap);
    textMeasure = ownMeasure.get();
  }
  struct Restore {
    IStaffTextMeasure*& slot;
    IStaffTextMeasure* value;
    ~Restore() { slot = value; }
  } restore{textMeasure, given};
  try {
    int filter = trackFilter;
    for (;;) {
      CStaffLayout layout(*this);
      if (firstMeasure == 1) pageAligned = true;
      m_layoutPreviousMeasure = firstMeasure - 1;
      layout.PrepareMeasureSlots(filter, firstMeasure - 1);
      if (firstMeasure == 1) layout.LayoutMeasureHorizontally(0, lineWidth, nullptr, true);
      const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
      auto measureTick = [&](int measure) {
        TIME t = 0;
        if (meters != nullptr) meters->MBTToTicks(&t, measure, 1, 0);
        return t;
      };
      const TIME regionStart = measureTick(std::max(firstMeasure - 1, 1));
      int changed = 0;
      int stopSlot = kMeasureSlots;
      for (int m = std::max(1, firstMeasure - preScanMeasures); m < firstMeasure || m - firstMeasure + 1 < kMeasureSlots; ++m) {
        const int slot = m < firstMeasure ? 0 : m - firstMeasure + 1;
        const TIME mStart = measureTick(m);
        const TIME mNext = measureTick(m + 1);
        for (int e = 0; e < trackEntryCount; ++e) {
          const StaffTrackEntry& entry = trackEntries[e];
          if (filter != -1 && entry.track != filter) continue;
          CTrack* track = seq != nullptr ? seq->GetTrack(entry.track) : nullptr;
          if (track == nullptr) continue;
          const int first = entry.firstStaff;
          const int second = entry.splitKey != 0 ? first + 1 : first;
          KVArray<CStream*>* streams = track->GetStreams();
          for (int s = 0; s < streams->GetCount(); ++s) {
            CStream* stream = streams->GetItem(s);
            CXTime startTime, endTime;
            stream->GetTimeRange(&startTime, &endTime, 1);
            const TIME streamStart = UTicksToTicks(startTime.GetUTicks());
            const TIME streamEnd = static_cast<TIME>((endTime.GetUTicks() + kUTicksPerTick / 2) / kUTicksPerTick);
            const int count = stream->GetEventCount();
            for (int i = stream->FindEventAtTIME(std::max(mStart, streamStart), 0); i < count; ++i) {
              TIME tick = 0;
              CEvent* event = stream->GetEventAtTicks(i, &tick);
              if (event == nullptr || tick >= mNext || streamEnd <= tick) break;
              if (tick < std::max(mStart, streamStart)) continue;
              const int kind = event->GetKind();
              if (kind == CEvent::kLyric || kind == CEvent::kExpression) {
                if (tick >= regionStart) {
                  layout.AddEventToMeasure(*event, tick, track, stream, i, first, slot, mStart);
                } else {
                  bool flag = false;
                  if (FirstLineLength(event->GetText(), false, &flag) > 0) {
                    StaffCarried& carried = kind == CEvent::kLyric ? staves[first].carriedLyric : staves[first].carriedExpression;
                    carried = {stream, i, static_cast<BYTE>(flag ? 1 : 0)};
                  }
                }
              } else if (kind == CEvent::kHairpin || kind == CEvent::kNote) {
                TIME at = tick;
                int duration = event->GetDuration();
                if (at + duration < regionStart) continue;
                if (at < regionStart) {
                  duration -= static_cast<int>(regionStart - at);
                  at = regionStart;
                }
                if (at + duration > streamEnd) duration = static_cast<int>(streamEnd - at);
                CEvent copy(*event);
                copy.SetDuration(std::max(0, duration));
                int staff = first;
                if (kind == CEvent::kNote && entry.splitKey != 0 && GetEventKey(*event) < entry.splitKey) staff = second;
                layout.AddEventToMeasure(copy, at, track, stream, i, staff, slot, std::max(mStart, regionStart));
              } else if (kind == CEvent::kChord) {
                if (tick >= regionStart) layout.AddEventToMeasure(*event, tick, track, stream, i, first, slot, mStart);
              } else if (kind == CEvent::kController && event->GetCtrlNum() == 64) {
                if (ShowPedalEvents() && tick >= regionStart) layout.AddEventToMeasure(*event, tick, track, stream, i, second, slot, mStart);
              }
            }
          }
          if (m >= firstMeasure - 1) {
            RunMeasurePasses(first, slot);
            if (entry.splitKey != 0) RunMeasurePasses(second, slot);
          }
        }
        if (m >= firstMeasure - 1) {
          if (!layout.LayoutMeasureHorizontally(slot, lineWidth, &changed, firstMeasure == 1)) {
            stopSlot = slot;
            break;
          }
        }
      }
      measureCount = static_cast<std::int16_t>(std::min(stopSlot - 1, kMaxShownMeasures));
      LayoutStavesVertically(&changed);
      if (changed != 0 && filter != -1) {
        filter = -1;
        continue;
      }
      return static_cast<std::int16_t>(filter);
    }
  } catch (const CStaffHeapError&) {
    if (showWarning) showWarning(kIdsNoMemory, 0);
    // Records half made when the allocation failed are linked nowhere: the whole heap goes.
    FreeLayout();
    heap.Reset();
    if (closeFrame) closeFrame();
    return -2;
  }
}

void CStaffView::LayoutStavesVertically(int* changed) {
  const int g = lineGap, u = noteUnit;
  int y = 0;
  for (int e = 0; e < trackEntryCount; ++e) {
    const StaffTrackEntry& entry = trackEntries[e];
    for (int k = 0; k < (entry.splitKey != 0 ? 2 : 1); ++k) {
      const int staff = entry.firstStaff + k;
      StaffRecord& rec = staves[staff];
      int above = entry.splitKey != 0 && k == 1 ? MulDiv(g, 7, 2) : 4 * g;
      int below = entry.splitKey != 0 && k == 0 ? MulDiv(g, 7, 2) : 4 * g;
      if (changed == nullptr) {
        rec.spaceAbove = above;
        rec.spaceBelow = below;
      } else {
        bool chords = false, grids = false, lyrics = rec.carriedLyric.eventIndex >= 0, pedal = false,
             expression = rec.carriedExpression.eventIndex >= 0 && rec.carriedExpression.flag != 0;
        for (int s = 0; s <= std::min<int>(measureCount, kMeasureSlots - 1); ++s) {
          for (StaffMark* mark = measures[s].marks[staff]; mark != nullptr; mark = mark->next) {
            chords = chords || mark->kind == CEvent::kChord;
            if (mark->kind == CEvent::kChord && ShowChordGrids()) {
              const CEvent* chord = mark->stream->GetChildAt(mark->eventIndex);
              grids = grids || (chord != nullptr && chord->GetChordStringCount() > 0);
            }
            lyrics = lyrics || mark->kind == CEvent::kLyric;
            pedal = pedal || mark->kind == CEvent::kController;
            expression = expression || mark->kind == CEvent::kExpression || mark->kind == CEvent::kHairpin;
          }
        }
        if (chords && staffDoc != nullptr) above += MulDiv(MulDiv(staffDoc->fonts[CStaffDoc::kFontChord].size, 4, 3), g, 128);
        if (grids) above += 3 * g;
        if (lyrics && staffDoc != nullptr) {
          int lyric = MulDiv(MulDiv(staffDoc->fonts[CStaffDoc::kFontLyric].size, 4, 3), g, 128);
          if (pedal) lyric = std::max(lyric, 2 * g);
          below += lyric;
        }
        if (expression && staffDoc != nullptr) {
          below += MulDiv(staffDoc->fonts[CStaffDoc::kFontExpr].size, g, 128);
        } else if (lyrics) {
          below += u;
        }
        if (above > rec.spaceAbove) {
          rec.spaceAbove = above;
          *changed = 1;
        }
        if (below > rec.spaceBelow) {
          rec.spaceBelow = below;
          *changed = 1;
        }
      }
      if (staff == 0) {
        y = rec.spaceAbove + 2 * g;
      } else {
        const StaffRecord& p = staves[staff - 1];
        y += p.spaceBelow + (p.clefCode == kClefPercOneLine ? 0 : 4 * g) + rec.spaceAbove;
      }
      rec.y = y;
      ResetStaffExtents(staff);
    }
  }
  pageHeight = staffCount > 0 ? staves[staffCount - 1].y + staves[staffCount - 1].spaceBelow + 4 * g : 0;
}

int CStaffView::ShownKey(int key, int clefCode, CTrack* track) {
  if (IsPercussion(clefCode)) return 0;
  const int t = track != nullptr ? track->GetStrip().GetKeyOffset() : 0;
  return t % 12 != 0 ? ((key + 5 * t + 1206) % 12) - 6 : key;
}
