#include "views/staff/stafftool.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/controls/toolcursors.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/composite.h"
#include "app/undo/eventundo.h"
#include "app/undo/markertempo.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/staff/staffpalette.h"

namespace {

HCURSOR Cursor(const char* name) {
  RegisterToolCursors();
  return ::LoadCursorA(nullptr, name);
}

void ShowCursor(CStaffView* view, const char* name) {
  if (view->tool.showCursor) view->tool.showCursor(name);
}
bool HasCapture(CStaffView* view) { return view->tool.hasCapture && view->tool.hasCapture(); }
void Capture(CStaffView* view, bool take) {
  if (view->tool.capture) view->tool.capture(take);
}
void MovePointer(CStaffView* view, int x, int y) {
  if (view->tool.movePointer) view->tool.movePointer(x, y);
}
void Beep(CStaffView* view) {
  if (view->tool.beep) view->tool.beep();
}
bool KeyHeld(CStaffView* view, int key) { return view->tool.keyHeld && view->tool.keyHeld(key); }
void Preview(CStaffView* view, CTrack* track, const CEvent& event) {
  if (view->tool.preview && track != nullptr) view->tool.preview(track, event);
}
void SelectionChanged(CStaffView* view) {
  if (view->tool.selectionChanged) view->tool.selectionChanged();
}

// The hit test with the hit mode of a kind (the select and erase tools look at
// notes).
int Hit(CStaffView* view, int x, int y, StaffHit* hit, bool items, bool chromatic, bool snap, int mode = CEvent::kNote) {
  const BYTE saved = view->hitMode;
  view->hitMode = static_cast<BYTE>(mode);
  const int code = view->HitTest(view->FirstShownMeasure(), x, y, hit, chromatic, snap, items);
  view->hitMode = saved;
  return code;
}

CEvent* EventOf(const StaffHit& hit) {
  return hit.item.stream != nullptr && hit.item.eventIndex >= 0 ? hit.item.stream->GetChildAt(hit.item.eventIndex) : nullptr;
}

TIME AbsoluteTime(CStream* stream, int index) {
  TIME at = 0;
  stream->GetEventAtTicks(index, &at);
  return at;
}

TIME StreamStart(CStream* stream) { return stream->GetStart().GetTIME(); }

// The index where an event at an absolute time goes: after every event at or
// before it.
int InsertIndex(CStream* stream, TIME time) {
  int index = stream->GetEventCount();
  while (index > 0 && AbsoluteTime(stream, index - 1) > time) --index;
  return index;
}

// The event's entry in a shown track's row, -1 when its track is not shown.
int TrackRowOf(CStaffView* view, CStream* stream) {
  const std::uint16_t entry = view->FindTrackEntry(stream);
  return entry == 0xFFFF ? -1 : entry;
}

// The events one click inserts (a note, a triplet group, a pedal mark with its
// release), filed as one undo entry.
class InsertBatch {
 public:
  ~InsertBatch() {
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
      (*it)->Undo();
      delete *it;
    }
  }
  bool Add(CTrack* track, TIME time, CEvent event) { return AddTo(CStaffView::FindOrCreateClipAt(track, time), time, event); }
  bool AddTo(CStream* stream, TIME time, CEvent event) {
    if (stream == nullptr) return false;
    event.SetXTime(time - StreamStart(stream));
    auto* action = new CInsertEvent(stream, InsertIndex(stream, time), event);
    if (!action->Do(nullptr)) {
      delete action;
      return false;
    }
    m_seq = stream->GetSeq();
    m_done.push_back(action);
    return true;
  }
  void File() {
    if (m_done.empty()) return;
    CUndoAction* entry = m_done.front();
    if (m_done.size() > 1) {
      auto* composite = new CUndoComposite(m_done.front()->GetName());
      for (CInsertEvent* action : m_done) composite->Add(action);
      entry = composite;
    }
    m_done.clear();
    kv::undo::FileAction(m_seq, entry);
  }

 private:
  std::vector<CInsertEvent*> m_done;
  CSeq* m_seq = nullptr;
};

// A note's row: its key, on a percussion staff the displayed note of the
// track's layout.
int DisplayKey(CStaffView* view, int staff, CTrack* track, const CEvent& note) {
  const int key = CStaffView::GetEventKey(note);
  const int clef = staff >= 0 && staff < view->staffCount ? view->staves[staff].clefCode : 0;
  if (track == nullptr || (clef != kClefPerc && clef != kClefPercOneLine)) return key;
  return CStaffView::GetPercDisplayKey(track, key, nullptr, note.GetVelocity());
}

// Every MIDI stream of every shown track, with its track entry.
template <typename F>
void ForEachShownMidiStream(CStaffView* view, F&& f) {
  for (int entry = 0; entry < view->trackEntryCount; ++entry) {
    CTrack* track = view->seq != nullptr ? view->seq->GetTrack(view->trackEntries[entry].track) : nullptr;
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream->GetContentType() == CStream::kContentMidi) f(entry, track, stream);
    }
  }
}

// The row of a band edge: below the staff the lyric row, above it the chord row, else the pitch.
int BandRow(CStaffView* view, const StaffHit& hit, int y) {
  const StaffRecord& staff = view->staves[std::min<int>(hit.staff, kMaxStaves - 1)];
  const int py = y + view->scrollOrigin[1];
  if (py > staff.bottomExtent) return StaffSelectionExtent::kRowLyric;
  if (py < staff.topExtent) return StaffSelectionExtent::kRowChord;
  return DisplayKey(view, hit.staff, hit.track, [&] {
    CEvent note(CEvent::kNote);
    note.SetDataByte(0, static_cast<BYTE>(std::clamp(hit.pitch, 0, 127)));
    note.SetVelocity(100);
    return note;
  }());
}

// Past an edge of the client the page scrolls a step and the point is held inside; the scroll
// goes on while the button stays down out there.
// The client y of the line of a staff that a row refers to: the bottom extent for the rows
// below the staff, the top extent for those above it, else the top line.
int RowLineY(CStaffView* view, int staff, int row) {
  const StaffRecord& s = view->staves[std::clamp(staff, 0, kMaxStaves - 1)];
  return (row < 0 ? s.bottomExtent : row >= 128 ? s.topExtent : s.y) - view->scrollOrigin[1];
}

// With a drag's staff and row, a sideways scroll that moves that staff's line takes the pointer
// along with it.
bool AutoScroll(CStaffView* view, int* x, int* y, int staff = -1, int row = 0) {
  bool scrolled = false;
  if (*x < 0 || *x >= view->clientWidth) {
    const int lineBefore = staff >= 0 ? RowLineY(view, staff, row) : 0;
    scrolled = view->ScrollHorz(*x < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    *x = std::clamp(*x, 0, std::max(0, view->clientWidth - 1));
    const int moved = scrolled && staff >= 0 ? RowLineY(view, staff, row) - lineBefore : 0;
    POINT at{};
    if (moved != 0 && view->tool.pointer && view->tool.pointer(&at)) {
      *y += moved;
      MovePointer(view, at.x, at.y + moved);
    }
  } else if (*y < 0 || *y >= view->clientHeight) {
    scrolled = view->ScrollVert(*y < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    *y = std::clamp(*y, 0, std::max(0, view->clientHeight - 1));
  }
  if (scrolled && view->tool.delayDragStart) view->tool.delayDragStart();
  return scrolled;
}

}  // namespace

// ---- CStaffTool
// ------------------------------------------------------------------------------

#define KV_STAFF_FORWARD(call) \
  if (CStaffView* page = pageOf != nullptr ? pageOf(window) : nullptr) call

void CStaffTool::OnLButtonDown(CWnd* window, UINT flags, int x, int y) { KV_STAFF_FORWARD(OnLButtonDown(page, flags, x, y)); }
void CStaffTool::OnMouseMove(CWnd* window, UINT flags, int x, int y) { KV_STAFF_FORWARD(OnMouseMove(page, flags, x, y)); }
void CStaffTool::OnLButtonUp(CWnd* window, UINT flags, int x, int y) { KV_STAFF_FORWARD(OnLButtonUp(page, flags, x, y)); }
void CStaffTool::OnCancelMode(CWnd* window) { KV_STAFF_FORWARD(OnCancelMode(page)); }
void CStaffTool::OnControlKey(CWnd* window, BOOL down) { KV_STAFF_FORWARD(OnControlKey(page, down != FALSE)); }
void CStaffTool::OnTimer(CWnd* window, UINT_PTR id) { KV_STAFF_FORWARD(OnTimer(page, id)); }
#undef KV_STAFF_FORWARD

void CStaffTool::Refresh(CStaffView* view) {
  POINT at{};
  if (HasCapture(view) && view->tool.pointer && view->tool.pointer(&at)) OnMouseMove(view, 0, at.x, at.y);
}

std::unique_ptr<CStaffTool> CStaffTool::Create(UINT command) {
  switch (command) {
    case kv::staffview::kCmdSelectTool: return std::make_unique<CStaffToolSelect>();
    case kv::staffview::kCmdDrawTool: return std::make_unique<CStaffToolDraw>();
    case kv::staffview::kCmdEraseTool: return std::make_unique<CStaffToolErase>();
    case kv::staffview::kCmdScrubTool: return std::make_unique<CStaffToolScrub>();
    default: return nullptr;
  }
}

bool CStaffTool::IsItem(int code) {
  return code == kHitNote || code == kHitLyric || code == kHitChord || code == kHitExpression || code == kHitHairpin ||
         code == kHitPedal;
}

void CStaffTool::ShowHitInfo(CStaffView* view, int code, const StaffHit& hit) {
  if (code >= kHitNote && code <= kHitFree) {
    int pitch = hit.pitch;
    if (code != kHitFree) {
      const CEvent* e = EventOf(hit);
      pitch = e != nullptr ? CStaffView::GetEventKey(*e) : pitch;
    }
    view->ShowNoteInfo(hit.time, hit.staff, pitch);
  } else {
    view->ShowNoteInfo(hit.time, -1, -1);
  }
}

int CStaffTool::RowOf(CStaffView* view, int code, const StaffHit& hit) {
  using E = StaffSelectionExtent;
  switch (code) {
    case kHitNote:
    case kHitTiedNote: {
      const CEvent* e = EventOf(hit);
      if (e == nullptr) return hit.pitch;
      return DisplayKey(view, hit.staff, hit.track, *e);
    }
    case kHitLyric: return E::kRowLyric;
    case kHitChord: return E::kRowChord;
    case kHitExpression:
    case kHitHairpin: return E::kRowExpression;
    case kHitPedal: return E::kRowPedal;
    default: return hit.pitch;
  }
}

// ---- the select tool
// -------------------------------------------------------------------------

CStaffToolSelect::CStaffToolSelect() : CStaffTool(::LoadCursorA(nullptr, IDC_ARROW)) {}

StaffSelectionExtent CStaffToolSelect::ComputeExtent(CStaffView* view) {
  using E = StaffSelectionExtent;
  constexpr int kLow = static_cast<int>(0x80000000u), kHigh = 0x7FFFFFFF;
  StaffSelectionExtent x;
  x.firstTime = 0x7FFFFFFF, x.lastTime = 0;
  x.topEntry = 32767, x.bottomEntry = -32768;
  int lowest = kHigh, highest = kLow;
  int top[3] = {kLow, kLow, kLow}, bottom[3] = {kHigh, kHigh, kHigh};  // notes, other items, pedal marks
  CTrkEvtSelection* selection = view->selection ? view->selection() : nullptr;
  if (selection != nullptr && view->GetTrackSet() != nullptr) {
    ForEachShownMidiStream(view, [&](int entry, CTrack* track, CStream* stream) {
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        if (!selection->IsEventSelected(stream, i)) continue;
        TIME at = 0;
        const CEvent* e = stream->GetEventAtTicks(i, &at);
        int group = 1, row = E::kRowLyric;
        switch (e->GetKind()) {
          case CEvent::kNote:
            group = 0;
            row = DisplayKey(view, view->trackEntries[entry].firstStaff, track, *e);
            lowest = std::min(lowest, CStaffView::GetEventKey(*e));
            highest = std::max(highest, CStaffView::GetEventKey(*e));
            break;
          case CEvent::kController:
            if (e->GetDataByte(0) == 64) group = 2, row = E::kRowPedal;
            break;
          case CEvent::kExpression:
          case CEvent::kHairpin: row = E::kRowExpression; break;
          case CEvent::kChord: row = E::kRowChord; break;
          default: break;
        }
        x.firstTime = std::min(x.firstTime, at);
        const TIME end = e->GetKind() == CEvent::kHairpin ? at + e->GetDuration() : at;
        x.lastTime = std::max(x.lastTime, end);
        if (entry < x.topEntry) {
          x.topEntry = entry;
          std::fill(top, top + 3, kLow);
        }
        if (entry == x.topEntry) top[group] = std::max(top[group], row);
        if (entry > x.bottomEntry) {
          x.bottomEntry = entry;
          std::fill(bottom, bottom + 3, kHigh);
        }
        if (entry == x.bottomEntry) bottom[group] = std::min(bottom[group], row);
      }
    });
  }
  const auto kept = [](int v) { return v == kLow || v == kHigh ? E::kNoRow : v; };
  x.topNote = kept(top[0]), x.topOther = kept(top[1]), x.topPedal = kept(top[2]);
  x.bottomNote = kept(bottom[0]), x.bottomOther = kept(bottom[1]), x.bottomPedal = kept(bottom[2]);
  // The lowest and highest pitch ride in the note rows' neighbours of the
  // outline: keep them here.
  x.lowestPitch = lowest == kHigh ? E::kNoRow : lowest;
  x.highestPitch = highest == kLow ? E::kNoRow : highest;
  return x;
}

void CStaffToolSelect::OnLButtonDown(CStaffView* view, UINT flags, int x, int y) {
  chromatic = false;
  StaffHit hit;
  const int code = Hit(view, x, y, &hit, true, false, false);
  CTrkEvtSelection* selection = view->selection ? view->selection() : nullptr;
  const bool modifiers = (flags & (MK_SHIFT | MK_CONTROL)) != 0;
  bool changed = false;
  if (IsItem(code) && hit.item.stream != nullptr) {
    const int row = RowOf(view, code, hit);
    MovePointer(view, hit.anchorX, hit.anchorY);
    wasSelected = selection != nullptr && selection->IsEventSelected(hit.item.stream, hit.item.eventIndex);
    if (selection != nullptr && !wasSelected) {
      if (!modifiers) selection->DeselectAll();
      selection->SelectEvent(hit.item.stream, hit.item.eventIndex);
      changed = true;
    }
    mode = 1;
    if (view->tool.setTimer) view->tool.setTimer(kTimerDrag, 300);
    Capture(view, true);
    pressedCode = code;
    pressedHit = hit;
    anchor = Position{hit.time, hit.trackEntry, hit.staff, row, hit.item.step};
    current = anchor;
  } else {
    mode = 3;
    Capture(view, true);
    anchor = Position{hit.time, hit.trackEntry, hit.staff, BandRow(view, hit, y), hit.item.step};
    current = anchor;
    m_anchorY = y + view->scrollOrigin[1];
    m_currentY = m_anchorY;
    m_band = RECT{x, y, x, y};
    m_bandX = x;
    m_bandShown = false;
    if (!modifiers && selection != nullptr && !selection->IsEventSelectionEmpty()) {
      selection->DeselectAll();
      changed = true;
    }
  }
  if (changed) SelectionChanged(view);
}

bool CStaffToolSelect::SelectBand(CStaffView* view, CTrkEvtSelection* selection, bool ctrl) {
  using E = StaffSelectionExtent;
  constexpr int kAbove = 0x7FFFFFFF, kBelow = static_cast<int>(0x80000000u);
  struct Edge {
    TIME time;
    int staff, row, y;
  };
  Edge a{anchor.time, anchor.staff, anchor.row, m_anchorY}, b{current.time, current.staff, current.row, m_currentY};
  TIME start = std::min(a.time, b.time), end = std::max(a.time, b.time);
  // Top to bottom: a lower staff index is higher, then a larger row.
  const auto order = [](int staff, int row) { return (static_cast<long long>(staff) << 33) - row; };
  if (order(b.staff, b.row) < order(a.staff, a.row)) std::swap(a, b);
  const int g = view->lineGap;
  const auto size = [&](int font) { return view->staffDoc != nullptr ? view->staffDoc->fonts[font].size : StaffFontDesc{}.size; };
  const StaffRecord& upper = view->staves[std::min(a.staff, kMaxStaves - 1)];
  const StaffRecord& lower = view->staves[std::min(b.staff, kMaxStaves - 1)];
  // The edges' rows refined by the band of the staff they lie in.
  if (a.row == E::kRowLyric) {
    const int bottom = upper.bottomExtent;
    if (a.y <= bottom + ::MulDiv(::MulDiv(size(CStaffDoc::kFontLyric), 2, 3), g, 128)) {
    } else if (a.y <= bottom + 2 * (g / 2)) {
      a.row = E::kRowPedal;
    } else if (a.y > bottom + 2 * g + ::MulDiv(::MulDiv(size(CStaffDoc::kFontExpr), 1, 2), g, 128)) {
      a.row = kBelow;
    } else {
      a.row = E::kRowExpression;
    }
  } else if (a.row == E::kRowChord) {
    a.row = a.y <= upper.topExtent - 6 * g ? E::kRowChordGrid : E::kRowChord;
  }
  if (b.row == E::kRowLyric) {
    const int bottom = lower.bottomExtent;
    if (b.y >= bottom + 2 * g + ::MulDiv(size(CStaffDoc::kFontExpr), g, 128)) {
      b.row = E::kRowExpression;
    } else if (b.y >= bottom + 2 * g + g / 2) {
      b.row = E::kRowPedal;
    }
  } else if (b.row == E::kRowChord) {
    if (b.y < lower.topExtent - g - ::MulDiv(::MulDiv(size(CStaffDoc::kFontChord), 1, 3), g, 128)) b.row = kAbove;
  }
  // Items drawn at a bar line belong to the band that starts or ends there.
  const CMeterMap* meters = view->seq != nullptr ? view->seq->GetMeterMap() : nullptr;
  const auto measureStart = [&](TIME t) {
    TIME at = 0;
    if (meters != nullptr) meters->MBTToTicks(&at, std::max(1, meters->TicksToMeasure(t)), 1, 0);
    return at;
  };
  const int half = view->staffDoc != nullptr ? view->staffDoc->halfStepTicks : view->HalfStepTicks();
  if (start == measureStart(start)) start -= half;
  if (end == measureStart(end)) end -= half + 1;
  bool changed = false;
  ForEachShownMidiStream(view, [&](int entry, CTrack* track, CStream* stream) {
    const StaffTrackEntry& te = view->trackEntries[entry];
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME at = 0;
      const CEvent* e = stream->GetEventAtTicks(i, &at);
      if (at > end) break;
      if (at < start) continue;
      int staff = te.firstStaff, row = 0;
      switch (e->GetKind()) {
        case CEvent::kNote:
          row = DisplayKey(view, staff, track, *e);
          if (te.splitKey != 0 && CStaffView::GetEventKey(*e) < te.splitKey) ++staff;
          break;
        case CEvent::kController:
          if (e->GetDataByte(0) != 64 || !view->ShowPedalEvents()) continue;
          row = E::kRowPedal;
          if (te.splitKey != 0) ++staff;
          break;
        case CEvent::kLyric: row = E::kRowLyric; break;
        case CEvent::kChord: row = E::kRowChord; break;
        case CEvent::kExpression:
        case CEvent::kHairpin: row = E::kRowExpression; break;
        default: continue;
      }
      const TIME itemEnd = e->GetKind() == CEvent::kHairpin ? at + e->GetDuration() : at;
      const long long v = order(staff, row);
      if (v < order(a.staff, a.row) || v > order(b.staff, b.row) || itemEnd > end) continue;
      if (!selection->IsEventSelected(stream, i)) {
        selection->SelectEvent(stream, i);
        changed = true;
      } else if (ctrl) {
        selection->DeselectEvent(stream, i);
        changed = true;
      }
    }
  });
  return changed;
}

void CStaffToolSelect::StartDrag(CStaffView* view, bool ctrl) {
  if (view->tool.killTimer) view->tool.killTimer(kTimerDrag);
  mode = 2;
  ShowCursor(view, ctrl ? "DRAGCOPY" : "DRAGMOVE");
  extent = ComputeExtent(view);
  grabOffset = -1;
  m_outlineShown = false;
  dropAllowed = true;
  view->PickUpInsertSettings(pressedCode, pressedHit);
}

void CStaffToolSelect::DrawOutline(CStaffView* view, bool show) {
  if (show == m_outlineShown) return;
  if (show) {
    m_outline = view->ComputeSelectionOutline(extent);
    OffsetRect(&m_outline, -view->scrollOrigin[0], -view->scrollOrigin[1]);
  }
  if (view->tool.xorFrame) view->tool.xorFrame(m_outline);
  m_outlineShown = show;
}

void CStaffToolSelect::OnMouseMove(CStaffView* view, UINT flags, int x, int y) {
  StaffHit hit;
  if (mode == 0) {
    ShowCursor(view, nullptr);
    ShowHitInfo(view, Hit(view, x, y, &hit, true, chromatic, false), hit);
    return;
  }
  if (mode == 1) {
    if (std::abs(x - pressedHit.anchorX) < 3 && std::abs(y - pressedHit.anchorY) < 3) return;
    StartDrag(view, (flags & MK_CONTROL) != 0);
  }
  if (AutoScroll(view, &x, &y, current.staff, current.row)) {
    // The page moved under the outline and the band: both are drawn anew.
    m_outlineShown = false;
    m_bandShown = false;
  }
  if (mode == 3) {
    const int code = Hit(view, x, y, &hit, false, chromatic, false);
    ShowHitInfo(view, code, hit);
    if (m_bandShown && view->tool.xorFrame) view->tool.xorFrame(m_band);
    current = Position{hit.time, hit.trackEntry, hit.staff, BandRow(view, hit, y), hit.item.step};
    m_currentY = y + view->scrollOrigin[1];
    const int ay = m_anchorY - view->scrollOrigin[1];
    m_band = RECT{std::min(x, m_bandX), std::min(y, ay), std::max(x, m_bandX) + 1, std::max(y, ay) + 1};
    if (view->tool.xorFrame) view->tool.xorFrame(m_band);
    m_bandShown = true;
    return;
  }
  const bool snap = view->snapEnabled != 0;
  const int code = Hit(view, x, y, &hit, false, chromatic, snap);
  if (grabOffset < 0) {
    grabOffset = 0;
    if (snap) {
      StaffHit at;
      Hit(view, pressedHit.anchorX, pressedHit.anchorY, &at, false, false, true);
      grabOffset = pressedHit.time - at.time;
    }
  }
  const bool note = pressedCode == kHitNote;
  const auto refuse = [&] {
    ShowCursor(view, "NODROP");
    dropAllowed = false;
  };
  if (code != kHitFree && !(code == kHitNoNote && !note)) {
    refuse();
    return;
  }
  const TIME time = hit.time + grabOffset;
  const int row = note ? hit.pitch : anchor.row;
  const TIME dt = time - current.time;
  const int dTrack = hit.trackEntry - current.trackRow, dRow = row - current.row;
  if (dt != 0 || dTrack != 0 || dRow != 0) {
    const bool hasNotes = extent.lowestPitch != StaffSelectionExtent::kNoRow;
    if (extent.firstTime + dt < 0 || extent.topEntry + dTrack < 0 || extent.bottomEntry + dTrack > view->trackEntryCount - 1 ||
        (hasNotes && (extent.lowestPitch + dRow < 0 || extent.highestPitch + dRow > 127))) {
      refuse();
      return;
    }
    DrawOutline(view, false);
    extent.firstTime += dt, extent.lastTime += dt;
    extent.topEntry += dTrack, extent.bottomEntry += dTrack;
    if (hasNotes) extent.lowestPitch += dRow, extent.highestPitch += dRow;
    if (extent.topNote != StaffSelectionExtent::kNoRow) extent.topNote += dRow;
    if (extent.bottomNote != StaffSelectionExtent::kNoRow) extent.bottomNote += dRow;
    current = Position{time, hit.trackEntry, hit.staff, row, hit.item.step};
  }
  view->ShowNoteInfo(time, note ? hit.staff : -1, note ? hit.pitch : -1);
  ShowCursor(view, (flags & MK_CONTROL) != 0 ? "DRAGCOPY" : "DRAGMOVE");
  dropAllowed = true;
  DrawOutline(view, true);
}

void CStaffToolSelect::OnTimer(CStaffView* view, UINT_PTR id) {
  if (view->tool.killTimer) view->tool.killTimer(id);
  if (id == kTimerDrag && mode == 1) StartDrag(view, KeyHeld(view, VK_CONTROL));
}

void CStaffToolSelect::OnControlKey(CStaffView* view, bool down) {
  if (mode != 2) return;
  ShowCursor(view, down ? "DRAGCOPY" : "DRAGMOVE");
}

void CStaffToolSelect::OnLButtonUp(CStaffView* view, UINT flags, int, int) {
  CTrkEvtSelection* selection = view->selection ? view->selection() : nullptr;
  const bool synthetic = flags == kCancel || flags == kDelete;
  const bool ctrl = synthetic ? KeyHeld(view, VK_CONTROL) : (flags & MK_CONTROL) != 0;
  bool changed = false;
  if (mode == 3) {
    if (m_bandShown && view->tool.xorFrame) view->tool.xorFrame(m_band);
    m_bandShown = false;
    if (!synthetic && selection != nullptr) changed = SelectBand(view, selection, ctrl);
  } else if (mode == 1 && !synthetic && ctrl && wasSelected && selection != nullptr) {
    selection->DeselectEvent(pressedHit.item.stream, pressedHit.item.eventIndex);
    changed = true;
  } else if (mode == 2) {
    DrawOutline(view, false);
    if (dropAllowed && flags != kCancel) {
      if (flags == kDelete) {
        if (!ctrl && view->tool.deleteSelection) view->tool.deleteSelection();
      } else {
        const TIME dt = current.time - anchor.time;
        const int dTrack = current.trackRow - anchor.trackRow;
        int dPitch = 0;
        if (pressedCode == kHitNote) dPitch = chromatic ? current.row - anchor.row : current.step - anchor.step;
        if ((dt != 0 || dTrack != 0 || dPitch != 0) && view->tool.dragDrop) {
          view->tool.dragDrop(dt, dTrack, dPitch, 0x20 | (ctrl ? 1 : 0) | (chromatic ? 8 : 0));
        }
      }
    }
  }
  Capture(view, false);
  ShowCursor(view, nullptr);
  if (mode == 1 && view->tool.killTimer) view->tool.killTimer(kTimerDrag);
  mode = 0;
  chromatic = false;
  if (changed) SelectionChanged(view);
}

// ---- the draw tool
// ---------------------------------------------------------------------------

CEvent& CStaffToolDraw::ChordTemplate() {
  static CEvent chord = [] {
    CEvent e(CEvent::kChord);
    e.SetText("C");
    return e;
  }();
  return chord;
}

CEvent& CStaffToolDraw::LastPedal() {
  static CEvent pedal;
  return pedal;
}

CStaffToolDraw::CStaffToolDraw() : CStaffTool(Cursor("PENCIL")) {}

namespace {
int PaletteKind(CStaffView* view) {
  return view->paletteButton != nullptr ? view->paletteButton->GetEventKind() : static_cast<int>(CEvent::kNote);
}
bool FreeCode(int code) {
  return code == kHitFree || code == kHitLyricNote || code == kHitChordFree || code == kHitExpressionFree ||
         code == kHitHairpinFree || code == kHitPedalFree;
}
// The palette command of an item's kind.
UINT ModeCommandOf(int code) {
  switch (code) {
    case kHitLyric: return kv::staffview::kCmdLyric;
    case kHitChord: return kv::staffview::kCmdChord;
    case kHitExpression: return kv::staffview::kCmdDynamic;
    case kHitHairpin: return kv::staffview::kCmdHairpin;
    case kHitPedal: return kv::staffview::kCmdPedal;
    default: return 0;
  }
}
}  // namespace

void CStaffToolDraw::Refresh(CStaffView* view) {
  if (HasCapture(view)) {
    moved = true;
    feedbackHit.time = 0x7FFFFFFF;
  }
  CStaffTool::Refresh(view);
}

void CStaffToolDraw::OnLButtonDown(CStaffView* view, UINT flags, int x, int y) {
  scrolled = false;
  chromatic = false;
  StaffHit hit;
  const int code = Hit(view, x, y, &hit, true, false, view->snapEnabled != 0, PaletteKind(view));
  const bool ctrl = (flags & MK_CONTROL) != 0;
  if (code == kHitTiedNote) {
    if (view->showWarning) view->showWarning(kIdsFirstTiedHead, 0);
    return;
  }
  if (IsItem(code)) {
    CEvent* event = EventOf(hit);
    if (event == nullptr) return;
    if (code != kHitNote) {
      if (code == kHitChord) ChordTemplate() = *event;
      if (code == kHitHairpin) CStaffView::HairpinTemplate() = *event;
      if (code == kHitPedal) {
        LastPedal() = *event;
        if ((event->GetDataByte(1) & 127) >= 64) CStaffView::PedalDownTemplate() = *event;
        view->insertChannel = static_cast<BYTE>(event->GetChannel());
      }
      view->OnPaletteCommand(ModeCommandOf(code));
    }
    MovePointer(view, hit.anchorX, hit.anchorY);
    ShowCursor(view, ctrl ? "DRAGCOPY" : "DRAGMOVE");
    pickedCode = code;
    pickedHit = hit;
    pickedKind = ctrl ? 0 : static_cast<BYTE>(event->GetKind());
    if (code == kHitNote && !ctrl) {
      view->pickedStream = hit.item.stream;
      view->pickedEventIndex = hit.item.eventIndex;
      if (view->invalidateAll) view->invalidateAll();
    }
    view->PickUpInsertSettings(code, hit);
    moved = false;
  } else if (FreeCode(code)) {
    if (code == kHitPedalFree) LastPedal() = CEvent();
    ShowCursor(view, "DRAGCOPY");
    pickedCode = code;
    pickedHit = hit;
    pickedKind = 0;
    moved = true;
  } else {
    Beep(view);
    return;
  }
  Capture(view, true);
  feedbackKind = 0;
  ShowFeedback(view, code, hit);
}

void CStaffToolDraw::ShowFeedback(CStaffView* view, int code, const StaffHit& hit) {
  EraseFeedback(view);
  const int u = view->noteUnit, g = view->lineGap;
  const StaffRecord& staff = view->staves[std::min<int>(hit.staff, kMaxStaves - 1)];
  const int oy = view->scrollOrigin[1];
  switch (code) {
    case kHitFree:
    case kHitNote: {
      // The note over a column five units wide whose screen is kept.
      m_feedback = RECT{hit.anchorX - u / 2 - 2 * u, 0, hit.anchorX - u / 2 + 3 * u, view->clientHeight};
      CEvent note(CEvent::kNote);
      note.SetChannel(view->insertChannel);
      note.SetDataByte(0, static_cast<BYTE>(std::clamp(hit.pitch, 0, 127)));
      note.SetVelocity(view->insertVelocity);
      note.SetDuration(view->insertDuration);
      Preview(view, hit.track, note);
      m_sounding = note;
      m_soundingTrack = hit.track;
      if (view->tool.showNote) {
        view->tool.showNote(m_feedback, hit.staff, hit.anchorX + view->scrollOrigin[0], hit.item.step, view->insertValue32);
        m_noteShown = true;
      }
      m_feedbackShown = true;
      feedbackHit = hit;
      feedbackCode = code;
      feedbackKind = 1;
      return;
    }
    case kHitLyricNote:
    case kHitLyric:
      m_feedback = RECT{hit.anchorX - 2 * u, staff.bottomExtent - oy, hit.anchorX + 2 * u, staff.bottomExtent - oy + 2 * g};
      break;
    case kHitExpressionFree:
    case kHitExpression:
    case kHitHairpinFree:
    case kHitHairpin:
      m_feedback = RECT{hit.anchorX - u, staff.bottomExtent + 2 * g - oy, hit.anchorX + 2 * u, staff.bottomExtent + 4 * g - oy};
      break;
    case kHitChordFree:
    case kHitChord:
      m_feedback = RECT{hit.anchorX - 2 * u, staff.topExtent - 3 * g - oy, hit.anchorX + 2 * u, staff.topExtent - g - oy};
      break;
    case kHitPedalFree:
    case kHitPedal:
      m_feedback =
          RECT{hit.anchorX - u, staff.bottomExtent + g / 2 - oy, hit.anchorX + u, staff.bottomExtent + g / 2 + 3 * g - oy};
      break;
    default: return;
  }
  if (view->tool.xorFrame) view->tool.xorFrame(m_feedback);
  m_feedbackShown = true;
  feedbackHit = hit;
  feedbackCode = code;
  feedbackKind = 1;
}

void CStaffToolDraw::EraseFeedback(CStaffView* view) {
  if (m_soundingTrack != nullptr) {
    CEvent off(m_sounding);
    off.SetVelocity(0);
    Preview(view, m_soundingTrack, off);
    m_soundingTrack = nullptr;
  }
  if (m_noteShown) {
    if (view->tool.hideNote) view->tool.hideNote();
  } else if (m_feedbackShown && view->tool.xorFrame) {
    view->tool.xorFrame(m_feedback);
  }
  m_noteShown = false;
  m_feedbackShown = false;
  feedbackKind = 0;
}

void CStaffToolDraw::OnMouseMove(CStaffView* view, UINT flags, int x, int y) {
  StaffHit hit;
  const bool snap = view->snapEnabled != 0;
  if (!HasCapture(view)) {
    const int code = Hit(view, x, y, &hit, true, chromatic, snap, PaletteKind(view));
    if (IsItem(code)) {
      ShowCursor(view, IDC_ARROW);
    } else if (FreeCode(code)) {
      ShowCursor(view, nullptr);
    } else {
      ShowCursor(view, "NODROP");
    }
    ShowHitInfo(view, code, hit);
    return;
  }
  if (x < 0 || y < 0 || x >= view->clientWidth || y >= view->clientHeight) {
    ShowCursor(view, "NODROP");
    EraseFeedback(view);
    moved = true;
    const bool sideways = x < 0 || x >= view->clientWidth;
    if (AutoScroll(view, &x, &y) && sideways) scrolled = true;
    TIME at = 0;
    view->XToTime(&at, x, snap);
    view->ShowNoteInfo(at, -1, -1);
    return;
  }
  const int code = Hit(view, x, y, &hit, false, chromatic, snap, PaletteKind(view));
  if (!FreeCode(code)) {
    if (code == kHitNoNote) view->ShowNoteInfo(hit.time, -1, -1);
    ShowCursor(view, "NODROP");
    EraseFeedback(view);
    moved = true;
    return;
  }
  ShowCursor(view, pickedKind == 0 ? "DRAGCOPY" : "DRAGMOVE");
  const bool noteMode = code == kHitFree;
  bool positionChanged, timeChanged;
  if (noteMode) {
    positionChanged = !moved ? hit.item.step != feedbackHit.item.step : (feedbackKind != 0 && hit.pitch != feedbackHit.pitch);
  } else {
    positionChanged = hit.staff != feedbackHit.staff;
  }
  if (!moved) {
    timeChanged = std::abs(hit.time - pickedHit.time) > view->HalfStepTicks();
  } else {
    timeChanged = hit.time != feedbackHit.time;
  }
  (void)flags;
  if (feedbackKind == 0 || positionChanged || timeChanged) {
    ShowFeedback(view, code, hit);
    ShowHitInfo(view, code, hit);
    moved = true;
  }
}

void CStaffToolDraw::OnLButtonUp(CStaffView* view, UINT flags, int x, int y) {
  if (!HasCapture(view)) return;
  Capture(view, false);
  EraseFeedback(view);
  const bool hadPicked = view->pickedStream != nullptr;
  view->pickedStream = nullptr;
  view->pickedEventIndex = -1;
  const BYTE kind = pickedKind;
  const auto cancel = [&] {
    if (hadPicked && view->invalidateAll) view->invalidateAll();
  };
  if (flags == kCancel) return cancel();
  if (flags == kDelete) {
    if (kind != 0 && pickedHit.item.stream != nullptr) {
      if (!CRemoveEvent::RemoveUndoable(pickedHit.item.stream, pickedHit.item.eventIndex,
                                        view->selection ? view->selection() : nullptr))
        view->FailEdit();
    }
    return;
  }
  StaffHit hit;
  const int code = Hit(view, x, y, &hit, false, chromatic, view->snapEnabled != 0, PaletteKind(view));
  const CEvent* picked = kind != 0 ? EventOf(pickedHit) : nullptr;
  CEvent event;
  switch (code) {
    case kHitFree:
      event = CEvent(CEvent::kNote);
      event.SetChannel(view->insertChannel);
      event.SetDataByte(0, static_cast<BYTE>(std::clamp(hit.pitch, 0, 127)));
      event.SetVelocity(view->insertVelocity);
      event.SetDuration(view->insertDuration);
      break;
    case kHitLyricNote: event = picked != nullptr ? *picked : CEvent(CEvent::kLyric); break;
    case kHitChordFree: event = ChordTemplate(); break;
    case kHitExpressionFree: event = picked != nullptr ? *picked : CEvent(CEvent::kExpression); break;
    case kHitHairpinFree: event = CStaffView::HairpinTemplate(); break;
    case kHitPedalFree:
      event = CStaffView::PedalDownTemplate();
      event.SetChannel(view->insertChannel);
      if (LastPedal().GetKind() != 0) event.SetDataByte(1, LastPedal().GetDataByte(1));
      break;
    default: return cancel();
  }
  MovePointer(view, hit.anchorX, hit.anchorY);
  CTrack* track = hit.track;
  if (track == nullptr) return;
  if (kind == 0) {
    if (code == kHitLyricNote || code == kHitExpressionFree) return EnterText(view, code == kHitExpressionFree, hit);
    InsertBatch batch;
    if (!batch.Add(track, hit.time, event)) return view->FailEdit();
    if (code == kHitFree && view->insertGrid == '0') {
      const int value = std::max(1, static_cast<int>(view->insertValue32));
      const int slot = std::clamp<int>(hit.measureColumn, 1, kMeasureSlots - 1);
      const TIME measureStart = view->SlotStartTick(slot);
      const int step = std::max(1, view->StepTicks());
      const TIME rounded = (hit.time - measureStart + step / 2) / step * step;
      const int position32 = static_cast<int>(rounded / (CStaffDoc::kTicksPerQuarter / 8));
      if (position32 % (2 * value) == 0) {
        // The start of a triplet group: the group's other two notes come with
        // it.
        const TIME d = (CStaffDoc::kTicksPerQuarter / 12) * value;
        for (int k = 1; k <= 2; ++k)
          if (!batch.Add(track, hit.time + k * d, event)) return view->FailEdit();
      }
    }
    if (code == kHitPedalFree && LastPedal().GetKind() == 0) {
      CEvent up(event);
      up.SetDataByte(1, 0);
      if (!batch.Add(track, hit.time + 2 * CStaffDoc::kTicksPerQuarter, up)) return view->FailEdit();
    }
    batch.File();
    return;
  }
  // Moving the picked item.
  if (picked == nullptr) return;
  const bool differs = hit.staff != pickedHit.staff || hit.time != pickedHit.time ||
                       (code == kHitFree && hit.pitch != CStaffView::GetEventKey(*picked));
  if (!moved || !differs) {
    cancel();
    // A click on a lyric or a mark without a drag edits its text.
    if (!moved && (pickedCode == kHitLyric || pickedCode == kHitExpression))
      EnterText(view, pickedCode == kHitExpression, pickedHit);
    return;
  }
  if (code == kHitFree || code == kHitHairpinFree) event.SetDuration(picked->GetDuration());
  if (code == kHitFree) {
    event.SetChannel(picked->GetChannel());
    event.SetVelocity(picked->GetVelocity());
  }
  CStream* target = CStaffView::FindOrCreateClipAt(track, hit.time);
  if (target == nullptr) return view->FailEdit();
  event.SetXTime(hit.time - StreamStart(target));
  if (!view->ModifyEvent(pickedHit.item.stream, pickedHit.item.eventIndex, target, event)) view->FailEdit();
}

// ---- typed lyrics and expression marks
// ------------------------------------------------------------------

namespace {
// A lyric within this many ticks after a note's start belongs to the note.
constexpr TIME kTextReach = (CStaffDoc::kTicksPerQuarter + 8) / 16;
// Lyrics keep at most 32 characters; an existing text is compared on its first 31.
constexpr int kLyricLength = 32, kTextCompared = 31;

struct Placed {
  CStream* stream = nullptr;
  int index = -1;
  TIME tick = 0;
  explicit operator bool() const { return stream != nullptr; }
};

// The track's events of a kind, all its streams merged in time.
std::vector<Placed> EventsOfKind(CTrack* track, int kind) {
  std::vector<Placed> out;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    for (int i = 0; stream != nullptr && i < stream->GetEventCount(); ++i) {
      TIME tick = 0;
      const CEvent* e = stream->GetEventAtTicks(i, &tick);
      if (e != nullptr && CEvent::KindOf(e->GetKind()) == kind) out.push_back({stream, i, tick});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.tick < b.tick; });
  return out;
}

Placed FirstIn(const std::vector<Placed>& events, TIME from, TIME to) {
  for (const Placed& p : events)
    if (p.tick >= from && p.tick < to) return p;
  return {};
}

// Where the entry goes next: the note (with its lyric) or lone lyric after or before `at`, or the
// next or previous expression mark. False when there is none.
bool NextTextPosition(CTrack* track, bool expression, TIME at, int direction, TIME* next, Placed* text, CStream** noteStream) {
  if (expression) {
    const std::vector<Placed> marks = EventsOfKind(track, CEvent::kExpression);
    Placed found;
    for (const Placed& p : marks) {
      if (direction > 0 && p.tick > at) {
        found = p;
        break;
      }
      if (direction < 0 && p.tick < at) found = p;
    }
    if (!found) return false;
    *next = found.tick;
    *text = found;
    return true;
  }
  const std::vector<Placed> notes = EventsOfKind(track, CEvent::kNote);
  const std::vector<Placed> lyrics = EventsOfKind(track, CEvent::kLyric);
  Placed note, lyric;
  if (direction > 0) {
    note = FirstIn(notes, at + kTextReach, 0x7FFFFFFF);
    lyric = FirstIn(lyrics, at + kTextReach, 0x7FFFFFFF);
    if (lyric && (!note || lyric.tick < note.tick)) note = {};
  } else {
    for (const Placed& p : notes)
      if (p.tick <= at - kTextReach) note = p;
    for (const Placed& p : lyrics)
      if (p.tick <= at - kTextReach) lyric = p;
    if (lyric && note && lyric.tick < note.tick + kTextReach) lyric = {};
    if (lyric) note = {};
  }
  if (note) {
    *next = note.tick;
    *text = FirstIn(lyrics, note.tick, note.tick + kTextReach);
    *noteStream = note.stream;
    return true;
  }
  if (!lyric) return false;
  *next = lyric.tick;
  *text = lyric;
  *noteStream = lyric.stream;
  return true;
}
}  // namespace

void CStaffToolDraw::EnterText(CStaffView* view, bool expression, const StaffHit& hit) {
  CTrack* track = hit.track;
  if (track == nullptr || !view->tool.editText) return;
  const int kind = expression ? CEvent::kExpression : CEvent::kLyric;
  // The position: the hit's lyric or mark, else the note's time (a lyric) or the hit's time.
  Placed text;
  CStream* noteStream = nullptr;
  TIME at = hit.time;
  if (const CEvent* item = EventOf(hit); item != nullptr) {
    at = AbsoluteTime(hit.item.stream, hit.item.eventIndex);
    if (CEvent::KindOf(item->GetKind()) == kind) {
      text = {hit.item.stream, hit.item.eventIndex, at};
    } else {
      noteStream = hit.item.stream;
    }
    if (noteStream == nullptr) noteStream = hit.item.stream;
  }
  const int staffIndex = std::clamp<int>(hit.staff, 0, kMaxStaves - 1);
  int x = hit.anchorX;
  for (;;) {
    const StaffRecord& staff = view->staves[staffIndex];
    const int u = view->noteUnit, g = view->lineGap;
    const int width = (expression ? 10 : 8) * u;
    // The top edge lies where the caret wedge on it points up at the note or mark.
    const int fontSize = view->staffDoc != nullptr ? view->staffDoc->fonts[expression ? CStaffDoc::kFontExpr : CStaffDoc::kFontLyric].size
                                                   : StaffFontDesc{}.size;
    const int top = staff.bottomExtent + (expression ? 2 * g : 0) + ::MulDiv(::MulDiv(fontSize, 3, 2) + 3 * g, g, 128) -
                    view->scrollOrigin[1];
    const RECT box{x - width / 2, top, x - width / 2 + width, top + 2 * g};
    CString typed;
    const CEvent* existing = text ? text.stream->GetChildAt(text.index) : nullptr;
    if (existing != nullptr && existing->GetText() != nullptr) typed = CString(existing->GetText()).Left(kTextCompared);
    UINT key = 0;
    if (!view->tool.editText(box, expression, &typed, &key)) break;
    if (!expression && typed.GetLength() > kLyricLength) typed = typed.Left(kLyricLength);
    CTrkEvtSelection* chosen = view->selection ? view->selection() : nullptr;
    if (typed.IsEmpty()) {
      if (existing != nullptr) {
        if (!CRemoveEvent::RemoveUndoable(text.stream, text.index, chosen)) return view->FailEdit();
        text = {};
      }
    } else if (existing == nullptr) {
      CEvent event(static_cast<BYTE>(kind));
      event.SetText(typed.GetString());
      InsertBatch batch;
      const bool added = expression || noteStream == nullptr ? batch.Add(track, at, event) : batch.AddTo(noteStream, at, event);
      if (!added) return view->FailEdit();
      batch.File();
    } else if (CString(existing->GetText()).Left(kTextCompared) != typed.Left(kTextCompared)) {
      CEvent event(*existing);
      event.SetText(typed.GetString());
      if (!view->ModifyEvent(text.stream, text.index, text.stream, event)) return view->FailEdit();
    }
    // The key that ended the edit decides where it goes on.
    const bool shift = view->tool.keyHeld && view->tool.keyHeld(VK_SHIFT);
    int direction = 0;
    if (key == VK_TAB) direction = shift ? -1 : 1;
    if (key == ' ' || key == '-' || key == VK_RIGHT) direction = 1;
    if (key == VK_LEFT) direction = -1;
    if (direction == 0) break;
    TIME next = at;
    Placed nextText;
    CStream* nextNotes = noteStream;
    if (NextTextPosition(track, expression, at, direction, &next, &nextText, &nextNotes)) {
      at = next;
      text = nextText;
      noteStream = nextNotes;
    } else {
      Beep(view);
      // The text just stored is the one the entry shows again.
      text = expression ? FirstIn(EventsOfKind(track, kind), at, at + 1)
                        : FirstIn(EventsOfKind(track, kind), at, at + kTextReach);
    }
    const std::int32_t pageX = view->TimeToX(at, true);
    if (pageX == kNoX) break;
    x = pageX - view->scrollOrigin[0];
  }
  if (view->invalidateAll) view->invalidateAll();
  if (view->tool.handFocusToFrame) view->tool.handFocusToFrame();
}

// ---- the erase tool
// --------------------------------------------------------------------------

CStaffToolErase::CStaffToolErase() : CStaffTool(Cursor("ERASER")) {}

void CStaffToolErase::OnLButtonDown(CStaffView* view, UINT flags, int x, int y) { OnMouseMove(view, flags | MK_LBUTTON, x, y); }

void CStaffToolErase::OnMouseMove(CStaffView* view, UINT flags, int x, int y) {
  ShowCursor(view, nullptr);
  StaffHit hit;
  const int code = Hit(view, x, y, &hit, true, false, view->snapEnabled != 0);
  ShowHitInfo(view, code, hit);
  if ((flags & MK_LBUTTON) == 0 || !IsItem(code) || hit.item.stream == nullptr) return;
  if (!CRemoveEvent::RemoveUndoable(hit.item.stream, hit.item.eventIndex, view->selection ? view->selection() : nullptr))
    view->FailEdit();
}

// ---- the scrub tool
// --------------------------------------------------------------------------

namespace {
// The notes a scrub gesture may meet, taken once for the gesture: a step then tests plain spans
// instead of walking the streams' events. A change of the shown streams, of the scan's start or a
// step past the taken range takes them anew.
struct ScrubSource {
  CTrack* track;
  CStream* stream;
  int count;
  bool operator==(const ScrubSource&) const = default;
};
struct ScrubSpan {
  TIME at, end;
};
// Where a span's note lies: its source and its index there.
struct ScrubNote {
  int source, index;
};
struct ScrubState {
  TIME lastTime = 0x7FFFFFFF;
  TIME lastScanStart = 0x7FFFFFFF;
  int lineX = kNoX;
  std::vector<ScrubSource> sources;
  std::vector<ScrubSpan> spans;
  std::vector<ScrubNote> notes;
  TIME spansFrom = 0x7FFFFFFF, spansTo = 0x7FFFFFFF;
  int spansMinimum = -1;
  void Forget() {
    sources.clear();
    spans.clear();
    notes.clear();
    spansFrom = spansTo = 0x7FFFFFFF;
    spansMinimum = -1;
  }
};
ScrubState g_scrub;
}  // namespace

CStaffToolScrub::CStaffToolScrub() : CStaffTool(Cursor("SCRUB")) {}

void CStaffToolScrub::OnLButtonDown(CStaffView* view, UINT, int x, int) {
  Capture(view, true);
  view->scrubbing = true;
  ScrubStep(view, x, false);
}

void CStaffToolScrub::OnMouseMove(CStaffView* view, UINT, int x, int y) {
  ShowCursor(view, nullptr);
  if (!HasCapture(view)) return;
  const bool scrolledNow = AutoScroll(view, &x, &y);
  ScrubStep(view, x, scrolledNow);
  view->ShowNoteInfo(-1, -1, -1);
}

void CStaffToolScrub::OnLButtonUp(CStaffView* view, UINT, int, int) {
  if (!HasCapture(view)) return;
  ScrubStep(view, kNoX, false);
  view->scrubbing = false;
  Capture(view, false);
}

void CStaffToolScrub::ScrubStep(CStaffView* view, int x, bool keepLine) {
  TIME time = 0x7FFFFFFF;
  if (x != kNoX) view->XToTime(&time, x, false);
  ScrubToTime(view, time, x, keepLine);
}

void CStaffToolScrub::ForgetNotes() { g_scrub.Forget(); }

void CStaffToolScrub::ScrubToTime(CStaffView* view, TIME time, int x, bool keepLine) {
  constexpr TIME kNone = 0x7FFFFFFF;
  ScrubState& st = g_scrub;
  // The scan starts some measures before the page, so that long notes begun
  // earlier are met.
  TIME scanStart = 0;
  const CMeterMap* meters = view->seq != nullptr ? view->seq->GetMeterMap() : nullptr;
  if (meters != nullptr) {
    const int measure = std::max(1, view->FirstShownMeasure() - view->preScanMeasures);
    meters->MBTToTicks(&scanStart, measure, 1, 0);
  }
  const TIME from = st.lastScanStart == kNone ? scanStart : std::min(scanStart, st.lastScanStart);
  TIME to = time;
  if (time == kNone)
    to = st.lastTime;
  else if (st.lastTime != kNone && st.lineX != kNoX)
    to = std::max(time, st.lastTime);
  const TIME last = keepLine ? kNone : st.lastTime;
  bool notesUnchanged = true;
  if (time != st.lastTime && to != kNone && view->GetTrackSet() != nullptr) {
    const int minimum = view->staffDoc != nullptr && view->staffDoc->minHiliteDur != 0
                            ? view->staffDoc->minHiliteDur
                            : (view->staffDoc != nullptr ? view->staffDoc->halfStepTicks : view->HalfStepTicks()) + 1;
    std::vector<ScrubSource> sources;
    ForEachShownMidiStream(view, [&](int, CTrack* track, CStream* stream) {
      sources.push_back({track, stream, stream->GetEventCount()});
    });
    if (sources != st.sources || from != st.spansFrom || to > st.spansTo || minimum != st.spansMinimum) {
      // Taken a little beyond this step, so that the next steps to the right find them too.
      const long long ahead = std::max<long long>(static_cast<long long>(to) - from, 4 * 3840);
      const TIME reach = static_cast<TIME>(std::min<long long>(static_cast<long long>(to) + ahead, kNone - 1));
      st.Forget();
      st.sources = std::move(sources);
      st.spansFrom = from;
      st.spansTo = reach;
      st.spansMinimum = minimum;
      for (int source = 0; source < static_cast<int>(st.sources.size()); ++source) {
        CStream* stream = st.sources[static_cast<std::size_t>(source)].stream;
        const int count = stream->GetEventCount();
        if (count == 0) continue;
        // MIDI events keep musical times: one offset makes them absolute.
        TIME first = 0;
        const CEvent* head = stream->GetEventAtTicks(0, &first);
        const TIME base = first - head->GetTime();
        const auto timeOf = [&](int i) { return base + stream->GetChildAt(i)->GetTime(); };
        int lo = 0, hi = count;
        while (lo < hi) {
          const int mid = (lo + hi) / 2;
          if (timeOf(mid) < from) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        for (int i = lo; i < count; ++i) {
          const CEvent* e = stream->GetChildAt(i);
          const TIME at = base + e->GetTime();
          if (at > reach) break;
          if (e->GetKind() != CEvent::kNote) continue;
          const TIME end = at + std::max(e->GetDuration(), minimum);
          if (end <= from) continue;
          st.spans.push_back({at, end});
          st.notes.push_back({source, i});
        }
      }
      // In time order across the streams, so that a step stops at the first span past its range.
      std::vector<std::size_t> order(st.spans.size());
      for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return st.spans[a].at < st.spans[b].at; });
      std::vector<ScrubSpan> spans;
      std::vector<ScrubNote> notes;
      spans.reserve(order.size());
      notes.reserve(order.size());
      for (const std::size_t n : order) {
        spans.push_back(st.spans[n]);
        notes.push_back(st.notes[n]);
      }
      st.spans = std::move(spans);
      st.notes = std::move(notes);
    }
    // A note passed over between the two times sounds and stops in the same step. Spans that
    // begin after this step's range neither sound nor are passed over.
    const bool lastValid = last != kNone, timeValid = time != kNone, both = lastValid && timeValid;
    const TIME low = std::min(last, time), high = std::max(last, time);
    // The tests first, into a list of what changed: the previews may reach anything, so the
    // test loop keeps to locals.
    std::vector<std::size_t> changed;
    {
      const ScrubSpan* spans = st.spans.data();
      const std::size_t count = st.spans.size();
      for (std::size_t n = 0; n < count; ++n) {
        const ScrubSpan span = spans[n];
        if (span.at > to) break;
        const bool before = lastValid & (span.at <= last) & (last < span.end);
        const bool now = timeValid & (span.at <= time) & (time < span.end);
        const bool crossed = both & (low < span.at) & (span.end <= high);
        if ((before != now) | crossed) changed.push_back(n);
      }
    }
    for (const std::size_t n : changed) {
      const ScrubSpan& span = st.spans[n];
      const bool before = lastValid && span.at <= last && last < span.end;
      const bool now = timeValid && span.at <= time && time < span.end;
      const ScrubNote& note = st.notes[n];
      const ScrubSource& source = st.sources[static_cast<std::size_t>(note.source)];
      const CEvent& event = *source.stream->GetChildAt(note.index);
      // A note starts as it stands; only its stop needs a copy, with velocity 0.
      if (now || before == now) Preview(view, source.track, event);
      if (!now) {
        CEvent stop(event);
        stop.SetVelocity(0);
        Preview(view, source.track, stop);
      }
      notesUnchanged = false;
    }
  }
  int oldLine = st.lineX;
  if (keepLine) {
    oldLine = kNoX;
    notesUnchanged = false;
  }
  if (view->tool.repaintHighlight && time != last) view->tool.repaintHighlight(last, time, notesUnchanged);
  if (view->tool.scrubLine && (oldLine != kNoX || x != kNoX)) view->tool.scrubLine(oldLine, x);
  st.lineX = x;
  st.lastTime = time;
  st.lastScanStart = time == kNone ? kNone : scanStart;
  if (time == kNone) st.Forget();
}
