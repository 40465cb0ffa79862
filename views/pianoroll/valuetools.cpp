#include "views/pianoroll/valuetools.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/undo/composite.h"
#include "app/undo/dupeswapaction.h"
#include "app/undo/eventundo.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "base/ui/drawhelpers.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/combos/controllercombos.h"
#include "views/pianoroll/controllerview.h"
#include "views/pianoroll/notetools.h"
#include "app/controls/toolcursors.h"
#include "views/pianoroll/pianorollframe.h"

using kv::ctrlcombo::kControl;
using kv::ctrlcombo::kNrpn;
using kv::ctrlcombo::kRpn;
using kv::ctrlcombo::kVelocity;
using kv::ctrlcombo::kWheel;

namespace {

constexpr UINT kVelocitiesDrawn = 17195;
constexpr UINT kControllersDrawn = 17196;
constexpr UINT kControllersErased = 17197;

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{kVelocitiesDrawn, "Tonstärken einzeichen"},
                                                {kControllersDrawn, "Controller einzeichnen"},
                                                {kControllersErased, "Controller löschen"}};
    for (const StringTableEntry& entry : kStrings) {
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    }
  });
}

HCURSOR Cursor(const char* name) {
  RegisterToolCursors();
  return ::LoadCursorA(nullptr, name);
}

void NoMemory() { kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.")); }

// Fills the feedback of a stroke in a colour of the program's table.
void Feedback(CControllerView* view, int colour, const CRect& rect) {
  if (view->m_hWnd == nullptr) return;
  CClientDC dc(view);
  CBrush brush;
  brush.CreateSolidBrush(GetScreenColor(colour));
  dc.FillRect(&rect, &brush);
}

void InvertLine(CControllerView* view, CPoint from, CPoint to) {
  if (view->m_hWnd == nullptr || from.x == CValueTool::kNone || to.x == CValueTool::kNone) return;
  CInvertedDrawing drawing(view, PS_SOLID, 2);
  drawing.dc.MoveTo(from.x, from.y);
  drawing.dc.LineTo(to.x, to.y);
}

// One line of auto-scroll through the frame's splitter; whether it scrolled.
bool ScrollLine(CControllerView* view, int horizontal, int vertical) {
  auto* splitter = view->m_hWnd != nullptr ? dynamic_cast<CSplitterWndEx*>(view->GetParent()) : nullptr;
  return splitter != nullptr && splitter->ScrollViewTo(view, horizontal, vertical, 0, TRUE) != FALSE;
}

// The streams of the current track from the event at t1 while the tick is at most t2, within
// each stream's bounds: f(stream, index, tick, event).
template <typename F>
void ForEachInRange(CTrack* track, int t1, int t2, F&& f) {
  if (track == nullptr) return;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    if (stream == nullptr) continue;
    const TIME start = stream->GetStart().GetTIME();
    const TIME end = stream->GetEnd().GetTIME();
    for (int i = stream->FindEventAtTIME(t1, 0); i < stream->GetEventCount(); ++i) {
      TIME tick = 0;
      CEvent* event = stream->GetEventAtTicks(i, &tick);
      if (event == nullptr || tick > t2) break;
      if (tick < start || tick >= end) continue;
      f(stream, i, tick, *event);
    }
  }
}

// New velocities for the current track's notes in t1..t2 (the row at each note's x), as one
// entry, also when no note was there.
void WriteVelocities(CControllerView* view, int t1, int t2, const std::function<int(int x)>& rowAt) {
  RegisterStrings();
  auto composite = std::make_unique<CUndoComposite>(kVelocitiesDrawn);
  struct Change {
    CStream* stream;
    int index;
    CEvent event;
  };
  std::vector<Change> changes;
  ForEachInRange(view->GetCurrentTrack(), t1, t2, [&](CStream* stream, int index, TIME tick, const CEvent& event) {
    if (event.GetKind() != CEvent::kNote) return;
    CEvent changed = event;
    changed.SetNoteVel(std::clamp(view->GetTopValue() - view->GetScale() * rowAt(view->XOfTick(tick)), 1, 127));
    changes.push_back({stream, index, changed});
  });
  for (Change& change : changes) {
    if (CModifyEvent* action = CModifyEvent::Create(change.stream, change.index, change.stream, change.event, view)) {
      composite->Add(action);
    }
  }
  CKorvantaDoc* doc = view->GetKorvantaDoc();
  if (doc != nullptr && doc->GetUndoHistory().Add(composite.get())) composite.release();
}

// The events of the pane's kind in t1..t2 of the current track become the given (x, row) points,
// as one entry.
void WriteValues(CControllerView* view, int t1, int t2, const std::vector<std::pair<int, int>>& points) {
  RegisterStrings();
  CTrack* track = view->GetCurrentTrack();
  if (track == nullptr) return;
  const LONGLONG at = static_cast<LONGLONG>(t1) * kUTicksPerTick;
  CStream* target = track->FindStreamAt(&at, CStream::kContentMidi);
  if (target == nullptr) target = track->FindStreamAt(&at, CStream::kContentNone);
  if (target == nullptr || target->GetContentType() == CStream::kContentAudio) {
    target = CStream::Create(track, 1, CStream::kClipStream);
    if (target == nullptr) return;
    target->SetStart(CXTime(view->GetSeq()->GetTimeServer(), static_cast<TIME>(t1)));
    target->SetLength(CXTime(view->GetSeq()->GetTimeServer(), static_cast<TIME>(t2 - t1 + 1)));
  }
  CTrack* working = nullptr;
  std::map<CStream*, CStream*> copies;
  CUndoDupeAndSwap* action =
      CUndoDupeAndSwap::CreateForTrack(kControllersDrawn, view->GetSelection(), track, &working, &copies);
  if (action == nullptr) return;
  kv::CWaitCursorScope wait;
  for (const auto& [original, copy] : copies) {
    for (int i = copy->GetEventCount() - 1; i >= 0; --i) {
      TIME tick = 0;
      CEvent* event = copy->GetEventAtTicks(i, &tick);
      if (event != nullptr && t1 <= tick && tick <= t2 && view->IsPaneEvent(*event)) copy->RemoveEvents(i, 1, 0);
    }
  }
  const auto found = copies.find(target);
  if (found == copies.end()) {
    delete action;
    return;
  }
  CStream* copy = found->second;
  static constexpr int kKindBytes[] = {CEvent::kNote, CEvent::kWheel, CEvent::kChannelAftertouch, CEvent::kController,
                                       CEvent::kRpn, CEvent::kNrpn};
  const int kind = view->GetKind();
  CEvent model(kKindBytes[std::clamp(kind, 0, 5)] | (view->GetEffectiveChannel() & 0x0F));
  if (kind == kControl || kind == kRpn || kind == kNrpn) model.SetCtrlNum(view->GetNumber());
  const TIME start = copy->GetStart().GetTIME();
  for (const auto& [x, row] : points) {
    const int tick = view->TickAtX(x);
    CEvent event = model;
    const int value = view->GetTopValue() - view->GetScale() * row;
    if (kind == kWheel) {
      const int wheel = std::clamp(value + 1, 0, 16383);
      event.SetDataByte(0, static_cast<BYTE>(wheel & 127));
      event.SetDataByte(1, static_cast<BYTE>(wheel >> 7));
    } else if (kind == 2) {
      event.SetVelocity(std::max(0, value));
    } else {
      event.SetCtrlVal(std::max(0, value));
    }
    event.SetXTime(tick - start);
    if (!CValueToolDraw::s_insert(copy, copy->FindEventAfterTIME(tick), &event)) {
      NoMemory();
      delete action;
      return;
    }
  }
  action->Commit();
}

}  // namespace

std::function<bool(CStream*, int, CEvent*)> CValueToolDraw::s_insert = [](CStream* stream, int index, CEvent* event) {
  return stream->InsertEventAt(index, event) != 0;
};

// ---- CValueTool -------------------------------------------------------------------------------

CValueTool::~CValueTool() {
  if (m_hCursor != nullptr && ::GetCursor() == m_hCursor) ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

void CValueTool::SetCursor() const { ::SetCursor(m_hCursor); }

std::unique_ptr<CValueTool> CValueTool::Create(int kind) {
  switch (kind) {
    case CNoteTool::kDraw: return std::make_unique<CValueToolDraw>();
    case CNoteTool::kErase: return std::make_unique<CValueToolErase>();
    case CNoteTool::kScrub: return std::make_unique<CValueToolScrub>();
    case CNoteTool::kLine: return std::make_unique<CValueToolLine>();
    default: return std::make_unique<CValueToolSelect>();
  }
}

bool CValueTool::HasCapture(CControllerView* view) { return view->m_hWnd != nullptr && ::GetCapture() == view->m_hWnd; }

void CValueTool::Release(CControllerView* view) {
  if (HasCapture(view)) ::ReleaseCapture();
}

// ---- Select -----------------------------------------------------------------------------------

CValueToolSelect::CValueToolSelect() : CValueTool(CNoteTool::kSelect, ::LoadCursorA(nullptr, IDC_ARROW)) {}

void CValueToolSelect::DrawBandRect(CControllerView* view) const {
  if (view->m_hWnd == nullptr) return;
  CInvertedDrawing drawing(view, PS_DOT, 0);
  CRect r(m_anchor, m_corner);
  r.NormalizeRect();
  drawing.dc.Rectangle(&r);
}

void CValueToolSelect::OnLButtonDown(CControllerView* view, UINT flags, CPoint point) {
  const CControllerView::Hit hit = view->HitTest(point.x, point.y);
  CTrkEvtSelection* selection = view->GetSelection();
  if (hit.stream == nullptr) {
    view->SetCapture();
    m_anchor = m_corner = point;
    return;
  }
  if (selection == nullptr) return;
  if ((flags & (MK_SHIFT | MK_CONTROL)) != 0) {
    if (selection->IsEventSelected(hit.stream, hit.index)) {
      selection->DeselectEvent(hit.stream, hit.index);
    } else {
      selection->SelectEvent(hit.stream, hit.index);
    }
  } else {
    selection->DeselectAll();
    view->InvalidateAll();
    selection->SelectEvent(hit.stream, hit.index);
  }
  view->InvalidateEvent(hit.stream, hit.index);
  if (CDocSelection* holder = view->GetDocSelection()) holder->NotifyChanged(view);
}

void CValueToolSelect::OnMouseMove(CControllerView* view, UINT, CPoint point) {
  if (!HasCapture(view)) {
    SetCursor();
    view->ShowPositionText(view->TickAtX(point.x), view->ValueAtY(point.y));
    return;
  }
  DrawBandRect(view);
  const CRect& client = view->GetClientRectangle();
  bool scrolled = false;
  if (point.x < 0) {
    point.x = 0;
    if ((scrolled = ScrollLine(view, SB_LINELEFT, -1))) m_anchor.x += view->XOfTick(view->GetLeftTick() + 960);
  } else if (point.x >= client.Width()) {
    point.x = client.Width() - 1;
    if ((scrolled = ScrollLine(view, SB_LINERIGHT, -1))) m_anchor.x -= view->XOfTick(view->GetLeftTick() + 960);
  }
  if (point.y < 0) {
    point.y = 0;
    if (ScrollLine(view, -1, SB_LINEUP)) {
      m_anchor.y += 1 / view->GetScale();
      scrolled = true;
    }
  } else if (point.y >= client.Height()) {
    point.y = client.Height() - 1;
    if (ScrollLine(view, -1, SB_LINEDOWN)) {
      m_anchor.y -= 1 / view->GetScale();
      scrolled = true;
    }
  }
  m_corner = point;
  if (view->m_hWnd != nullptr) view->UpdateWindow();
  DrawBandRect(view);
  if (scrolled) DelayDragStart(view, nullptr, 100);
}

void CValueToolSelect::OnLButtonUp(CControllerView* view, UINT flags, CPoint point) {
  if (!HasCapture(view)) return;
  ::ReleaseCapture();
  SetCursor();
  if (Cancels(flags)) {
    DrawBandRect(view);
    view->InvalidateAll();
    return;
  }
  CTrkEvtSelection* selection = view->GetSelection();
  if (selection == nullptr) return;
  const bool keys = (flags & (MK_SHIFT | MK_CONTROL)) != 0;
  if (!keys) {
    view->InvalidateAll();
    selection->DeselectAll();
  }
  point.x = std::max(0, static_cast<int>(point.x));
  point.y = std::max(0, static_cast<int>(point.y));
  DrawBandRect(view);
  m_corner = point;
  CRect band(m_anchor, m_corner);
  band.NormalizeRect();
  const int t1 = view->TickAtX(band.left);
  const int t2 = view->TickAtX(band.right);
  const int top = view->GetTopValue();
  const int low = std::clamp(top - static_cast<int>(band.bottom) * view->GetScale(), 0, top);
  const int high = std::clamp(top - static_cast<int>(band.top) * view->GetScale(), 0, top);
  CPianoRollViewFrame* frame = view->GetFrame();
  CSeq* seq = view->GetSeq();
  if (frame != nullptr && seq != nullptr) {
    const CTrkEvtSelection::CDeferredRange deferred(selection);
    std::vector<int> tracks = frame->GetTrackList();
    std::sort(tracks.begin(), tracks.end());
    for (int index : tracks) {
      if (!frame->IsTrackEditable(index)) continue;
      ForEachInRange(seq->GetTrack(index), t1, t2, [&](CStream* stream, int i, TIME tick, const CEvent& event) {
        int v = 0;
        if (tick < t1 || !view->GetEventValue(event, &v) || v < low || v > high) return;
        if (!selection->IsEventSelected(stream, i)) {
          selection->SelectEvent(stream, i);
        } else if ((flags & MK_CONTROL) != 0) {
          selection->DeselectEvent(stream, i);
        } else {
          return;
        }
        view->InvalidateEvent(stream, i);
      });
    }
  }
  if (CDocSelection* holder = view->GetDocSelection()) holder->NotifyChanged(view);
}

// ---- Draw -------------------------------------------------------------------------------------

CValueToolDraw::CValueToolDraw() : CValueTool(CNoteTool::kDraw, Cursor("PENCIL")) {}

void CValueToolDraw::OnLButtonDown(CControllerView* view, UINT flags, CPoint point) {
  const int width = view->GetClientRectangle().Width();
  // A pane without width has no column to draw into.
  if (width <= 0) return;
  m_columns.assign(static_cast<size_t>(width), 0);
  m_nLeftmost = width - 1;
  m_nRightmost = 0;
  m_last = CPoint(kNone, kNone);
  m_bShift = (flags & MK_SHIFT) != 0;
  m_down = point;
  m_nRowLimit = std::min(127, static_cast<int>(view->GetClientRectangle().Height()));
  view->SetCapture();
  OnMouseMove(view, MK_LBUTTON, point);
}

void CValueToolDraw::OnMouseMove(CControllerView* view, UINT, CPoint point) {
  SetCursor();
  view->ShowPositionText(view->TickAtX(point.x), view->ValueAtY(point.y));
  if (!HasCapture(view) || m_columns.empty()) return;
  if (m_bShift) {
    InvertLine(view, m_down, m_last);
    InvertLine(view, m_down, point);
    m_last = point;
    return;
  }
  const int width = static_cast<int>(m_columns.size());
  const int x = std::clamp(static_cast<int>(point.x), 0, width - 1);
  const int y = std::clamp(static_cast<int>(point.y), 0, m_nRowLimit);
  const int lastX = m_last.x == kNone ? x : std::clamp(static_cast<int>(m_last.x), 0, width - 1);
  m_columns[static_cast<size_t>(x)] = y + 1;
  m_nLeftmost = std::min(m_nLeftmost, x);
  m_nRightmost = std::max(m_nRightmost, x);
  if (view->GetKind() == kVelocity) {
    // Velocities hold a value in every column between the crossed ones.
    for (int c = std::min(lastX, x) + 1; c < std::max(lastX, x); ++c) m_columns[static_cast<size_t>(c)] = m_columns[static_cast<size_t>(lastX)];
  }
  Feedback(view, 5, CRect(std::min(lastX, x), y, std::max(lastX, x) + 1, m_nRowLimit + 1));
  m_last = CPoint(x, y);
}

void CValueToolDraw::OnLButtonUp(CControllerView* view, UINT flags, CPoint point) {
  if (!HasCapture(view)) return;
  ::ReleaseCapture();
  view->InvalidateAll();
  if (!Cancels(flags) && !m_columns.empty()) {
    if (m_bShift) {
      const int x = std::clamp(static_cast<int>(point.x), 0, static_cast<int>(m_columns.size()) - 1);
      const int y = std::clamp(static_cast<int>(point.y), 0, m_nRowLimit);
      CommitLine(view, m_down, m_last, x, y);
    } else if (m_nLeftmost <= m_nRightmost) {
      CommitColumns(view);
    }
  }
  m_columns.clear();
}

void CValueToolDraw::CommitColumns(CControllerView* view) {
  const int t1 = view->TickAtX(m_nLeftmost);
  const int t2 = view->TickAtX(m_nRightmost);
  if (view->GetKind() == kVelocity) {
    WriteVelocities(view, t1, t2, [this](int x) {
      const int column = x >= 0 && x < static_cast<int>(m_columns.size()) ? m_columns[static_cast<size_t>(x)] : 0;
      return column - 1;
    });
    return;
  }
  std::vector<std::pair<int, int>> points;
  int used = -1;
  for (int x = m_nLeftmost; x <= m_nRightmost; ++x) {
    const int column = m_columns[static_cast<size_t>(x)];
    if (column == 0 || column == used) continue;
    used = column;
    points.emplace_back(x, column - 1);
  }
  WriteValues(view, t1, t2, points);
}

void CValueToolDraw::CommitLine(CControllerView* view, CPoint start, CPoint last, int endX, int endY) {
  InvertLine(view, start, last);
  const int x1 = std::min(static_cast<int>(start.x), endX);
  const int x2 = std::max(static_cast<int>(start.x), endX);
  const int t1 = view->TickAtX(x1);
  const int t2 = view->TickAtX(x2);
  auto rowAt = [&](int x) {
    if (start.x == endX || start.y == endY) return static_cast<int>(start.y);
    return static_cast<int>(start.y + (endY - start.y) * (x - start.x) / (endX - start.x));
  };
  if (view->GetKind() == kVelocity) {
    WriteVelocities(view, t1, t2, rowAt);
    return;
  }
  std::vector<std::pair<int, int>> points;
  int previous = -1;
  for (int x = x1; x <= x2; ++x) {
    const int row = rowAt(x);
    if (row == previous) continue;
    previous = row;
    points.emplace_back(x, row);
  }
  WriteValues(view, t1, t2, points);
}

// ---- Line -------------------------------------------------------------------------------------

CValueToolLine::CValueToolLine() : CValueTool(CNoteTool::kLine, ::LoadCursorA(nullptr, IDC_CROSS)) {}

void CValueToolLine::OnLButtonDown(CControllerView* view, UINT, CPoint point) {
  m_start = point;
  m_last = CPoint(kNone, kNone);
  m_nRowLimit = std::min(127, static_cast<int>(view->GetClientRectangle().Height()));
  view->SetCapture();
}

void CValueToolLine::OnMouseMove(CControllerView* view, UINT, CPoint point) {
  SetCursor();
  view->ShowPositionText(view->TickAtX(point.x), view->ValueAtY(point.y));
  if (!HasCapture(view)) return;
  InvertLine(view, m_start, m_last);
  InvertLine(view, m_start, point);
  m_last = point;
}

void CValueToolLine::OnLButtonUp(CControllerView* view, UINT flags, CPoint point) {
  if (!HasCapture(view)) return;
  ::ReleaseCapture();
  view->InvalidateAll();
  if (Cancels(flags)) return;
  const int width = view->GetClientRectangle().Width();
  if (width <= 0) return;
  const int x = std::clamp(static_cast<int>(point.x), 0, width - 1);
  const int y = std::clamp(static_cast<int>(point.y), 0, m_nRowLimit);
  CValueToolDraw::CommitLine(view, m_start, m_last, x, y);
}

// ---- Erase ------------------------------------------------------------------------------------

CValueToolErase::CValueToolErase() : CValueTool(CNoteTool::kErase, Cursor("ERASER")), m_hNoDrop(Cursor("NODROP")) {}

CValueToolErase::~CValueToolErase() {
  if (m_hNoDrop != nullptr && ::GetCursor() == m_hNoDrop) ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

void CValueToolErase::OnLButtonDown(CControllerView* view, UINT, CPoint point) {
  if (view->GetKind() == kVelocity) return;
  m_nLeftmost = view->GetClientRectangle().Width();
  m_nRightmost = 0;
  m_nLastX = kNone;
  view->SetCapture();
  OnMouseMove(view, MK_LBUTTON, point);
}

void CValueToolErase::OnMouseMove(CControllerView* view, UINT, CPoint point) {
  if (view->GetKind() == kVelocity) {
    ::SetCursor(m_hNoDrop);
    return;
  }
  view->ShowPositionText(view->TickAtX(point.x), view->ValueAtY(point.y));
  SetCursor();
  if (!HasCapture(view)) return;
  const int x = std::max(0, static_cast<int>(point.x));
  const int y = std::max(0, static_cast<int>(point.y));
  const int lastX = m_nLastX == kNone ? x : m_nLastX;
  m_nLeftmost = std::min(m_nLeftmost, x);
  m_nRightmost = std::max(m_nRightmost, x);
  Feedback(view, 6, CRect(std::min(lastX, x), y, std::max(lastX, x) + 1, view->GetClientRectangle().Height()));
  m_nLastX = x;
}

void CValueToolErase::OnLButtonUp(CControllerView* view, UINT flags, CPoint) {
  if (view->GetKind() == kVelocity) {
    ::SetCursor(m_hNoDrop);
    return;
  }
  if (!HasCapture(view)) return;
  ::ReleaseCapture();
  view->InvalidateAll();
  if (Cancels(flags) || m_nLeftmost > m_nRightmost) return;
  const int t1 = view->TickAtX(m_nLeftmost);
  const int t2 = view->TickAtX(m_nRightmost);
  CTrack* track = view->GetCurrentTrack();
  if (track == nullptr || track->GetStreams()->GetCount() == 0) return;
  RegisterStrings();
  CTrack* working = nullptr;
  std::map<CStream*, CStream*> copies;
  CUndoDupeAndSwap* action =
      CUndoDupeAndSwap::CreateForTrack(kControllersErased, view->GetSelection(), track, &working, &copies);
  if (action == nullptr) return;
  kv::CWaitCursorScope wait;
  for (const auto& [original, copy] : copies) {
    const TIME start = original->GetStart().GetTIME();
    const TIME end = original->GetEnd().GetTIME();
    for (int i = copy->GetEventCount() - 1; i >= 0; --i) {
      TIME tick = 0;
      CEvent* event = copy->GetEventAtTicks(i, &tick);
      if (event == nullptr || tick < start || tick >= end || tick < t1 || tick > t2) continue;
      if (view->IsPaneEvent(*event)) copy->RemoveEvents(i, 1, 0);
    }
  }
  action->Commit();
}

// ---- Scrub ------------------------------------------------------------------------------------

CValueToolScrub::CValueToolScrub() : CValueTool(CNoteTool::kScrub, Cursor("PENCIL")) {}
