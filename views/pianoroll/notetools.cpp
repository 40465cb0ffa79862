#include "views/pianoroll/notetools.h"

#include <algorithm>
#include <climits>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/selection/trkevtsel.h"
#include "app/transport/timeruler.h"
#include "app/undo/eventundo.h"
#include "base/ui/drawhelpers.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/clipboard/dragdrop.h"
#include "platform/ui/wnd.h"
#include "app/controls/toolcursors.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorolllabel.h"
#include "views/pianoroll/pianorollview.h"

namespace {

HCURSOR Cursor(const char* name) {
  RegisterToolCursors();
  return ::LoadCursorA(nullptr, name);
}

void Show(LPCSTR system) { ::SetCursor(::LoadCursorA(nullptr, system)); }

bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

CTrack* TrackAt(CPianoRollView* view, int index) {
  CSeq* seq = view->GetSeq();
  return seq != nullptr ? seq->GetTrack(index) : nullptr;
}

// The time of an event relative to its clip's start.
TIME RelativeTo(CStream* stream, TIME absolute) { return absolute - stream->GetStart().GetTIME(); }

}  // namespace

// ---- CNoteTool --------------------------------------------------------------------------------

CNoteTool::CNoteTool(int kind, HCURSOR cursor) : m_nKind(kind), m_hCursor(cursor) {}

CNoteTool::~CNoteTool() {
  if (m_hCursor != nullptr && ::GetCursor() == m_hCursor) Show(IDC_ARROW);
}

void CNoteTool::SetCursor() const { ::SetCursor(m_hCursor != nullptr ? m_hCursor : ::LoadCursorA(nullptr, IDC_ARROW)); }

std::unique_ptr<CNoteTool> CNoteTool::Create(int kind) {
  switch (kind) {
    case kDraw: return std::make_unique<CNoteToolDraw>();
    case kErase: return std::make_unique<CNoteToolErase>();
    case kScrub: return std::make_unique<CNoteToolScrub>();
    case kLine: return std::make_unique<CNoteToolLine>();
    default: return std::make_unique<CNoteToolSelect>();
  }
}

void CNoteTool::Preview(CTrack* track, const CEvent& note) {
  if (CPianoRollLabelView::s_preview) CPianoRollLabelView::s_preview(track, note);
}

bool CNoteTool::HasCapture(CPianoRollView* view) { return view->m_hWnd != nullptr && ::GetCapture() == view->m_hWnd; }

void CNoteTool::ReleaseCaptureOf(CPianoRollView* view) {
  if (HasCapture(view)) ::ReleaseCapture();
}

void CNoteTool::ShowWarning(UINT id) {
  if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(id, 0);
}

// ---- CNoteToolDraw ----------------------------------------------------------------------------

CNoteToolDraw::CNoteToolDraw() : CNoteTool(kDraw, Cursor("PENCIL")) {}
CNoteToolDraw::~CNoteToolDraw() = default;

CTrack* CNoteToolDraw::Track(CPianoRollView* view) const {
  if (m_pStream != nullptr) return m_pStream->GetTrack();
  CPianoRollViewFrame* frame = view->GetFrame();
  return frame != nullptr ? TrackAt(view, frame->GetCurrentTrack()) : nullptr;
}

void CNoteToolDraw::OnLButtonDown(CPianoRollView* view, UINT flags, CPoint point) {
  m_bMoveTime = m_bMovePitch = m_bLength = m_bHideSource = false;
  const CPianoRollView::Hit hit = view->HitTest(point.x, point.y);
  m_pStream = hit.stream;
  m_nIndex = hit.stream != nullptr ? hit.index : -1;
  CEvent note(CEvent::kNote);
  if (hit.stream == nullptr || hit.zone == 0) {
    m_pStream = nullptr;
    note = CEvent(static_cast<int>(CEvent::kNote | (view->GetDefaultChannel() & 0x0F)));
    note.SetDataByte(0, static_cast<BYTE>(view->KeyAtY(point.y)));
    note.SetNoteVel(view->GetDefaultVelocity());
    note.SetDuration(view->GetDefaultLength());
    m_nNoteTime = std::max(0, hit.time);
    m_nRelativeTime = m_nNoteTime;
    m_nTimeOffset = 0;
    m_bMoveTime = m_bMovePitch = true;
  } else {
    TIME time = 0;
    hit.stream->GetEventAtTicks(hit.index, &time);
    note = hit.stream->GetEventCopy(hit.index);
    m_nNoteTime = time;
    m_nRelativeTime = RelativeTo(hit.stream, time);
    if (hit.zone == 3) {
      m_bLength = true;
      m_initial = m_working = note;
      m_savedStartX = hit.stream->GetStartOffset();
      m_savedLengthX = hit.stream->GetLength();
      Show(IDC_SIZEWE);
      OnMouseMove(view, flags, point);
      view->SetCapture();
      return;
    }
    m_nTimeOffset = hit.time - time;
    if (hit.zone == 1) {
      m_bMoveTime = true;
      Show(IDC_SIZEWE);
    } else {
      m_bMovePitch = true;
      Show(IDC_SIZENS);
    }
  }
  m_working = m_initial = note;
  if (m_bMovePitch) {
    m_preview = note;
    Preview(Track(view), m_preview);
  }
  const int h = view->RowHeight();
  CTrack* track = Track(view);
  m_nSpriteX = view->XOfTime(m_nNoteTime);
  m_nSpriteY = h * (point.y / h);
  m_nSpriteW = view->TickToX(view->GetDisplayLength(note.GetDuration(), track));
  m_nSpriteH = h - 1;
  m_nGrabX = point.x - m_nSpriteX;
  m_nGrabY = point.y - m_nSpriteY;
  m_nSnapOffset = m_nSpriteX - view->XOfTime(view->SnapXToTime(m_nSpriteX));
  m_bHideSource = m_pStream != nullptr && (flags & MK_CONTROL) == 0;
  if (m_bHideSource && view->m_hWnd != nullptr) {
    view->UpdateWindow();
    CRect r = GetSpriteRect();
    r.InflateRect(0, 0, 1, 1);
    view->SetSuppressNotes(true);
    view->RedrawWindow(&r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    view->SetSuppressNotes(false);
  }
  GrabAndDraw(view);
  view->ShowPositionInfo(view->SnapXToTime(point.x), view->KeyAtY(point.y), false);
  view->SetCapture();
}

void CNoteToolDraw::GrabAndDraw(CPianoRollView* view) {
  m_bSprite = false;
  if (view->m_hWnd == nullptr || m_nSpriteW <= 0 || m_nSpriteH <= 0) return;
  CClientDC screen(view);
  if (m_background.m_hObject == nullptr) {
    if (!m_background.CreateCompatibleBitmap(&screen, m_nSpriteW, m_nSpriteH) ||
        !m_image.CreateCompatibleBitmap(&screen, m_nSpriteW, m_nSpriteH) ||
        !m_work.CreateCompatibleBitmap(&screen, 2 * m_nSpriteW, 2 * m_nSpriteH)) {
      FreeBitmaps();
      return;
    }
    CDC image;
    image.CreateCompatibleDC(&screen);
    CBitmap* old = image.SelectObject(&m_image);
    image.PatBlt(0, 0, m_nSpriteW, m_nSpriteH, WHITENESS);
    {
      CTrack* track = Track(view);
      CNotePainter painter(&image, track != nullptr && view->IsDrum(track) ? 1 : 0);
      CPianoRollViewFrame* frame = view->GetFrame();
      if (frame != nullptr && track != nullptr) painter.SetFillColor(frame->GetTrackColor(track->GetId()));
      painter.Draw(0, 0, m_nSpriteW, m_nSpriteH);
    }
    image.SelectObject(old);
  }
  CDC memory;
  memory.CreateCompatibleDC(&screen);
  CBitmap* old = memory.SelectObject(&m_background);
  memory.BitBlt(0, 0, m_nSpriteW, m_nSpriteH, &screen, m_nSpriteX, m_nSpriteY, SRCCOPY);
  memory.SelectObject(&m_image);
  screen.BitBlt(m_nSpriteX, m_nSpriteY, m_nSpriteW, m_nSpriteH, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
  m_bSprite = true;
}

void CNoteToolDraw::RemoveSprite(CPianoRollView* view) {
  if (!m_bSprite || view->m_hWnd == nullptr) return;
  CClientDC screen(view);
  CDC memory;
  memory.CreateCompatibleDC(&screen);
  CBitmap* old = memory.SelectObject(&m_background);
  screen.BitBlt(m_nSpriteX, m_nSpriteY, m_nSpriteW, m_nSpriteH, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
  m_bSprite = false;
}

void CNoteToolDraw::MoveSprite(CPianoRollView* view, int x, int y) {
  if (x == m_nSpriteX && y == m_nSpriteY) return;
  const CRect from = GetSpriteRect();
  const CRect to(x, y, x + m_nSpriteW, y + m_nSpriteH);
  CRect overlap;
  if (!m_bSprite || !overlap.IntersectRect(&from, &to)) {
    RemoveSprite(view);
    m_nSpriteX = x;
    m_nSpriteY = y;
    GrabAndDraw(view);
    return;
  }
  // Overlapping places go through the work bitmap and reach the screen in one copy.
  CRect both;
  both.UnionRect(&from, &to);
  CClientDC screen(view);
  CDC work;
  CDC part;
  work.CreateCompatibleDC(&screen);
  part.CreateCompatibleDC(&screen);
  CBitmap* oldWork = work.SelectObject(&m_work);
  CBitmap* oldPart = part.SelectObject(&m_background);
  work.BitBlt(0, 0, both.Width(), both.Height(), &screen, both.left, both.top, SRCCOPY);
  work.BitBlt(from.left - both.left, from.top - both.top, m_nSpriteW, m_nSpriteH, &part, 0, 0, SRCCOPY);
  part.BitBlt(0, 0, m_nSpriteW, m_nSpriteH, &work, to.left - both.left, to.top - both.top, SRCCOPY);
  part.SelectObject(&m_image);
  work.BitBlt(to.left - both.left, to.top - both.top, m_nSpriteW, m_nSpriteH, &part, 0, 0, SRCCOPY);
  screen.BitBlt(both.left, both.top, both.Width(), both.Height(), &work, 0, 0, SRCCOPY);
  part.SelectObject(oldPart);
  work.SelectObject(oldWork);
  m_nSpriteX = x;
  m_nSpriteY = y;
}

void CNoteToolDraw::FreeBitmaps() {
  m_background.DeleteObject();
  m_image.DeleteObject();
  m_work.DeleteObject();
  m_bSprite = false;
}

bool CNoteToolDraw::AutoScroll(CPianoRollView* view, CPoint& point) {
  const CRect& client = view->GetClientRectangle();
  bool scrolled = false;
  if ((m_bMoveTime || m_bLength) && (point.x < 0 || point.x >= client.Width())) {
    const bool left = point.x < 0;
    point.x = left ? 0 : std::max(0, client.Width() - 1);
    if (m_bMoveTime) RemoveSprite(view);
    if (view->ScrollLine(left ? SB_LINELEFT : SB_LINERIGHT, -1)) scrolled = true;
    // The sprite keeps its place on the screen over what now lies under it.
    if (view->m_hWnd != nullptr) view->UpdateWindow();
    if (m_bMoveTime) GrabAndDraw(view);
  }
  if (m_bMovePitch && (point.y < 0 || point.y >= client.Height())) {
    const bool up = point.y < 0;
    point.y = up ? 0 : std::max(0, client.Height() - 1);
    RemoveSprite(view);
    if (view->ScrollLine(-1, up ? SB_LINEUP : SB_LINEDOWN)) scrolled = true;
    if (view->m_hWnd != nullptr) view->UpdateWindow();
    GrabAndDraw(view);
  }
  if (scrolled && view->m_hWnd != nullptr) DelayDragStart(view, view, 100);
  return scrolled;
}

int CNoteToolDraw::DropTime(CPianoRollView* view, int x) const {
  const int t = std::max(0, view->TimeAtX(x) - m_nTimeOffset);
  if (view->IsMoveToMode()) return view->SnapTime(t);
  return std::max(0, view->SnapTime(t) + view->PixelsToTicks(m_nSnapOffset));
}

int CNoteToolDraw::DropKey(CPianoRollView* view, int y) const {
  return view->KeyAtY(view->RowHeight() / 2 - m_nGrabY + y);
}

void CNoteToolDraw::OnMouseMove(CPianoRollView* view, UINT, CPoint point) {
  if (!HasCapture(view)) {
    view->ShowPositionInfo(view->SnapXToTime(point.x), view->KeyAtY(point.y), false);
    const CPianoRollView::Hit hit = view->HitTest(point.x, point.y);
    if (hit.zone == 1 || hit.zone == 3) {
      Show(IDC_SIZEWE);
    } else if (hit.zone == 2) {
      Show(IDC_SIZENS);
    } else {
      SetCursor();
    }
    return;
  }
  AutoScroll(view, point);
  if (m_bLength) {
    LengthDrag(view, point);
  } else {
    MoveDrag(view, point);
  }
}

void CNoteToolDraw::MoveDrag(CPianoRollView* view, CPoint point) {
  int x = point.x;
  int y = point.y;
  if (!m_bMoveTime) {
    x = m_nSpriteX + m_nGrabX;
  } else if (view->IsSnapping()) {
    const int t = view->SnapXToTime(x);
    const int left = view->XOfTime(t) + (view->IsMoveToMode() ? 0 : m_nSnapOffset);
    m_nGrabX = x - left;
    m_nTimeOffset = view->TimeAtX(x) - t;
  }
  if (!m_bMovePitch) {
    y = m_nSpriteY + m_nGrabY;
  } else {
    const int key = DropKey(view, y);
    if (key != (m_working.GetDataByte(0) & 0x7F)) {
      CEvent off = m_preview;
      off.SetDataByte(1, 0);
      Preview(Track(view), off);
      m_working.SetDataByte(0, static_cast<BYTE>(key));
      m_preview = m_working;
      Preview(Track(view), m_preview);
    }
  }
  MoveSprite(view, x - m_nGrabX, y - m_nGrabY);
  const int shown = view->IsMoveToMode() ? view->SnapXToTime(x) : view->SnapXToTime(x) + view->PixelsToTicks(m_nSnapOffset);
  view->ShowPositionInfo(shown, view->KeyAtY(y), false);
}

void CNoteToolDraw::LengthDrag(CPianoRollView* view, CPoint point) {
  const int t = view->TimeAtX(point.x);
  if (t > m_nNoteTime && m_pStream != nullptr && m_nIndex >= 0 && m_nIndex < m_pStream->GetEventCount()) {
    int length = t - m_nNoteTime;
    if (view->IsSnapping()) {
      const int end = view->SnapTime(t);
      length = end > m_nNoteTime ? end - m_nNoteTime : m_initial.GetDuration();
    }
    const int old = m_working.GetDuration();
    if (length != old) {
      m_working.SetDuration(length);
      CEvent copy = m_working;
      m_pStream->SetEventAt(m_nIndex, &copy);
      view->SetDefaultLength(length);
      view->SetDefaults(m_working.GetNoteVel(), m_working.GetChannel());
      if (view->m_hWnd != nullptr) {
        const int h = view->RowHeight();
        const int top = (view->GetTopPitch() - (m_working.GetDataByte(0) & 0x7F)) * h;
        const int a = view->XOfTime(m_nNoteTime + old);
        const int b = view->XOfTime(m_nNoteTime + length);
        CRect strip(std::min(a, b) - 3, top, std::max(a, b) + 3, top + h);
        view->RedrawWindow(&strip, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      }
      view->ShowDurationInfo(true, length);
    }
  }
  view->ShowPositionInfo(view->SnapXToTime(point.x), m_working.GetDataByte(0) & 0x7F, false);
}

void CNoteToolDraw::OnLButtonUp(CPianoRollView* view, UINT flags, CPoint point) {
  if (!HasCapture(view)) return;
  ::ReleaseCapture();
  if (m_bLength) {
    CommitLength(view, flags);
  } else {
    CommitMove(view, flags, point);
  }
  FreeBitmaps();
  m_bMoveTime = m_bMovePitch = m_bLength = false;
}

void CNoteToolDraw::CommitLength(CPianoRollView* view, UINT flags) {
  CKorvantaDoc* doc = view->GetKorvantaDoc();
  const bool valid = m_pStream != nullptr && m_nIndex >= 0 && m_nIndex < m_pStream->GetEventCount();
  if (!valid) {
    view->ShowDurationInfo(false, 0);
    return;
  }
  if (flags == kDelete) {
    // The note goes from its place as it stands now.
    CEvent initial = m_initial;
    m_pStream->SetEventAt(m_nIndex, &initial);
    if (!CRemoveEvent::RemoveUndoable(m_pStream, m_nIndex, view->GetSelection())) ShowWarning(17146);
  } else if (flags == kCancel) {
    CEvent initial = m_initial;
    m_pStream->SetEventAt(m_nIndex, &initial);
    CPianoRollViewFrame* frame = view->GetFrame();
    if (doc != nullptr && frame != nullptr) doc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, LONG{frame->GetCurrentTrack()});
  } else {
    const CEvent edited = m_pStream->GetEventCopy(m_nIndex);
    CEvent initial = m_initial;
    m_pStream->SetEventAt(m_nIndex, &initial);
    if (m_pStream->GetStartOffset().GetUTicks() != m_savedStartX.GetUTicks()) m_pStream->SetStartOffset(m_savedStartX);
    if (m_pStream->GetLength().GetUTicks() != m_savedLengthX.GetUTicks()) m_pStream->SetLength(m_savedLengthX);
    if (edited.GetDuration() != m_initial.GetDuration() &&
        !view->ModifyNote(m_pStream, m_nIndex, m_pStream, edited, view, 1, nullptr)) {
      ShowWarning(17146);
    }
  }
  view->ShowDurationInfo(false, 0);
}

void CNoteToolDraw::CommitMove(CPianoRollView* view, UINT flags, CPoint point) {
  CTrack* track = Track(view);
  if (m_bMovePitch) {
    CEvent off = m_preview;
    off.SetDataByte(1, 0);
    Preview(track, off);
  }
  CKorvantaDoc* doc = view->GetKorvantaDoc();
  CPianoRollViewFrame* frame = view->GetFrame();
  if (flags == kDelete) {
    if (m_bHideSource && m_pStream != nullptr) {
      CRemoveEvent::RemoveUndoable(m_pStream, m_nIndex, view->GetSelection());
    } else {
      RemoveSprite(view);
    }
    return;
  }
  if (flags == kCancel) {
    RemoveSprite(view);
    if (doc != nullptr && frame != nullptr) doc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, LONG{frame->GetCurrentTrack()});
    if (view->m_hWnd != nullptr) view->Invalidate();
    return;
  }
  CEvent final = m_working;
  int time = m_nNoteTime;
  if (m_bMoveTime) time = DropTime(view, point.x);
  if (m_bMovePitch) final.SetDataByte(0, static_cast<BYTE>(DropKey(view, point.y)));
  final.SetEnharmonicSpelling(0);
  const int h = view->RowHeight();
  MoveSprite(view, view->XOfTime(time), (view->GetTopPitch() - (final.GetDataByte(0) & 0x7F)) * h);
  bool done = false;
  if (m_pStream == nullptr || !m_bHideSource) {
    // A new note or a copy goes into the current track's clip for its time.
    CTrack* target = frame != nullptr ? TrackAt(view, frame->GetCurrentTrack()) : nullptr;
    if (target == nullptr) return;
    const LONGLONG at = static_cast<LONGLONG>(time) * kUTicksPerTick;
    CStream* stream = target->FindStreamAt(&at, CStream::kContentMidi);
    // A clip still empty takes its first note too.
    if (stream == nullptr) stream = target->FindStreamAt(&at, CStream::kContentNone);
    if (stream != nullptr && stream->GetContentType() == CStream::kContentAudio) stream = nullptr;
    // The nearest clip may end before the note or begin after it: the note would lie outside
    // its window, never heard nor saved. It gets a clip of its own then.
    if (stream != nullptr) {
      CXTime clipStart;
      CXTime clipEnd;
      stream->GetTimeRange(&clipStart, &clipEnd, 1);
      if (at < clipStart.GetUTicks() || at >= clipEnd.GetUTicks()) stream = nullptr;
    }
    if (stream == nullptr) {
      stream = CStream::Create(target, 1, CStream::kClipStream);
      if (stream == nullptr) return;
      stream->SetStart(CXTime(view->GetSeq()->GetTimeServer(), static_cast<TIME>(time)));
      stream->SetLength(CXTime(view->GetSeq()->GetTimeServer(), static_cast<TIME>(std::max(1, final.GetDuration()))));
    }
    final.SetXTime(RelativeTo(stream, time));
    done = CInsertEvent::InsertUndoable(stream, stream->FindEventAtTIME(time, 0), final, view) != FALSE;
  } else {
    view->InvalidateNote(m_pStream, m_nIndex);
    final.SetXTime(m_nRelativeTime + (time - m_nNoteTime));
    done = view->ModifyNote(m_pStream, m_nIndex, m_pStream, final, view, 1, nullptr) != FALSE;
  }
  if (!done) {
    RemoveSprite(view);
    ShowWarning(17146);
  }
  view->SetDefaultLength(final.GetDuration());
  view->SetDefaults(final.GetNoteVel(), final.GetChannel());
}

// ---- CNoteToolLine, CNoteToolErase ------------------------------------------------------------

CNoteToolLine::CNoteToolLine() : CNoteTool(kLine, Cursor("PENCIL")) {}

CNoteToolErase::CNoteToolErase() : CNoteTool(kErase, Cursor("ERASER")) {}

void CNoteToolErase::OnLButtonDown(CPianoRollView* view, UINT, CPoint point) { view->EraseAt(point); }

void CNoteToolErase::OnMouseMove(CPianoRollView* view, UINT flags, CPoint point) {
  SetCursor();
  if ((flags & MK_LBUTTON) != 0) view->EraseAt(point);
}

// ---- CNoteToolScrub ---------------------------------------------------------------------------

CNoteToolScrub::CNoteToolScrub() : CNoteTool(kScrub, Cursor("SCRUB")) {}

void CNoteToolScrub::OnLButtonDown(CPianoRollView* view, UINT, CPoint point) {
  const int x = std::max(0, static_cast<int>(point.x));
  MoveLine(view, kNoLine, x);
  m_nLineX = x;
  view->SetCapture();
}

void CNoteToolScrub::OnMouseMove(CPianoRollView* view, UINT, CPoint point) {
  SetCursor();
  if (!HasCapture(view)) {
    view->ShowPositionInfo(view->TimeAtX(point.x), view->KeyAtY(point.y), false);
    return;
  }
  const int x = std::max(0, static_cast<int>(point.x));
  if (x == m_nLineX) return;
  MoveLine(view, m_nLineX, x);
  m_nLineX = x;
}

void CNoteToolScrub::OnLButtonUp(CPianoRollView* view, UINT, CPoint) {
  if (!HasCapture(view)) return;
  MoveLine(view, m_nLineX, kNoLine);
  m_nLineX = kNoLine;
  ::ReleaseCapture();
}

void CNoteToolScrub::MoveLine(CPianoRollView* view, int from, int to) {
  if (view->m_hWnd != nullptr) {
    CInvertedDrawing drawing(view, PS_SOLID, 0);
    const int height = view->GetClientRectangle().Height();
    for (int x : {from, to}) {
      if (x == kNoLine) continue;
      drawing.dc.MoveTo(x, 0);
      drawing.dc.LineTo(x, height);
    }
  }
  const int oldTime = from == kNoLine ? 0x7FFFFFFF : view->TimeAtX(from);
  const int newTime = to == kNoLine ? 0x7FFFFFFF : view->TimeAtX(to);
  const int scanEnd = view->RightTime() + view->GetScanBackTicks();
  view->ForEachNote(true, [&](int, CTrack* track, CStream* stream, int index, TIME time, int, int length, bool) {
    const LONGLONG end = static_cast<LONGLONG>(time) + length;
    if (end > scanEnd) return;
    const bool was = time <= oldTime && oldTime < end;
    const bool is = time <= newTime && newTime < end;
    if (was == is) return;
    CEvent note = stream->GetEventCopy(index);
    note.SetDuration(length);
    if (!is) note.SetDataByte(1, 0);
    Preview(track, note);
  });
}

// ---- CNoteToolSelect --------------------------------------------------------------------------

CNoteToolSelect::DropFn CNoteToolSelect::s_drop = [](CPianoRollView* view, LONGLONG timeShift, int keyShift, int flags) {
  CPianoRollViewFrame* frame = view->GetFrame();
  CSeq* seq = view->GetSeq();
  if (frame == nullptr || seq == nullptr) return FALSE;
  CCmdDragDrop::TrackList tracks;
  for (int index : frame->GetTrackList()) {
    if (!frame->IsTrackEditable(index)) continue;
    if (CTrack* track = seq->GetTrack(index)) tracks.emplace_back(index, track);
  }
  std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return CCmdDragDrop::Perform(view->GetSelection(), &tracks, timeShift, 0, keyShift, flags, 0, FALSE);
};

CNoteToolSelect::DeleteFn CNoteToolSelect::s_delete = [](CPianoRollView* view) {
  return view->DeleteSelection() ? TRUE : FALSE;
};

CNoteToolSelect::CNoteToolSelect()
    : CNoteTool(kSelect, ::LoadCursorA(nullptr, IDC_ARROW)),
      m_hMove(Cursor("DRAGMOVE")),
      m_hCopy(Cursor("DRAGCOPY")),
      m_hLasso(Cursor("LASSOZOOM")) {}

CNoteToolSelect::~CNoteToolSelect() {
  const HCURSOR current = ::GetCursor();
  if (current != nullptr && (current == m_hMove || current == m_hCopy || current == m_hLasso)) Show(IDC_ARROW);
}

void CNoteToolSelect::DragCursor(bool copy) { ::SetCursor(copy ? m_hCopy : m_hMove); }

void CNoteToolSelect::OnLButtonDown(CPianoRollView* view, UINT flags, CPoint point) {
  CTrkEvtSelection* selection = view->GetSelection();
  const bool keys = (flags & (MK_SHIFT | MK_CONTROL)) != 0;
  const bool zoom = view->GetZoomMode();
  bool changed = false;
  m_bDrawn = false;
  const CPianoRollView::Hit hit = view->HitTest(point.x, point.y);
  m_pHitStream = hit.stream;
  m_nHitIndex = hit.index;
  if (hit.stream == nullptr) {
    m_nState = kBand;
    view->SetCapture();
    if (!keys && !zoom && selection != nullptr) {
      view->InvalidateSelectedNotes();
      selection->DeselectAll();
      changed = true;
    }
    m_rect = CRect(point, point);
    if (view->m_hWnd != nullptr) view->UpdateWindow();
  } else {
    m_bWasSelected = selection != nullptr && selection->IsEventSelected(hit.stream, hit.index);
    if (!m_bWasSelected && !keys && !zoom && selection != nullptr) {
      view->InvalidateSelectedNotes();
      selection->DeselectAll();
      changed = true;
    }
    if (!m_bWasSelected && selection != nullptr) {
      selection->SelectEvent(hit.stream, hit.index);
      view->InvalidateNote(hit.stream, hit.index);
      changed = true;
    }
    if (view->m_hWnd != nullptr) view->SetTimer(kDragTimer, kDragDelayMs, nullptr);
    m_nState = kPending;
    view->SetCapture();
    // The box of every selected note, computed once.
    CRect box;
    bool any = false;
    if (selection != nullptr) {
      view->ForEachNote(true, [&](int, CTrack*, CStream* stream, int index, TIME, int, int, bool) {
        if (!selection->IsEventSelected(stream, index)) return;
        const CRect r = view->GetNoteRect(stream, index);
        if (!any) {
          box = r;
          any = true;
        } else {
          box.UnionRect(&box, &r);
        }
      });
    }
    if (!any) box = view->GetNoteRect(hit.stream, hit.index);
    m_rect = box;
    m_nOriginX = box.left;
    m_nOriginY = box.top;
    m_nSnapOffset = box.left - view->XOfTime(view->SnapXToTime(box.left));
    m_nGrabX = point.x - box.left;
    m_nGrabY = point.y - box.top;
    if (view->m_hWnd != nullptr) view->UpdateWindow();
    const int shown = view->SnapXToTime(point.x) + (view->IsMoveToMode() ? 0 : view->PixelsToTicks(m_nSnapOffset));
    view->ShowPositionInfo(shown, view->KeyAtY(point.y), false);
    m_bAllowTime = m_bAllowPitch = true;
    if ((flags & MK_SHIFT) != 0) {
      if (hit.zone == 1) m_bAllowPitch = false;
      if (hit.zone == 2) m_bAllowTime = false;
    }
  }
  if (changed) {
    if (CDocSelection* holder = view->GetDocSelection()) holder->NotifyChanged(view);
  }
}

void CNoteToolSelect::OnTimer(CPianoRollView* view, UINT_PTR id) {
  if (id != kDragTimer) return;
  if (view->GetZoomMode()) {
    ::SetCursor(m_hLasso);
  } else if (m_nState == kPending) {
    m_nState = kDragging;
    DragCursor(KeyDown(VK_CONTROL));
    DrawDragOutline(view, m_rect);
    m_bDrawn = true;
  }
  if (view->m_hWnd != nullptr) view->KillTimer(kDragTimer);
}

bool CNoteToolSelect::AutoScroll(CPianoRollView* view, CPoint& point) {
  const CRect& client = view->GetClientRectangle();
  bool scrolled = false;
  if (point.x < 0) {
    point.x = 0;
    if (view->ScrollLine(SB_LINELEFT, -1)) {
      const int dx = view->TickToX(960);
      m_rect.OffsetRect(dx, 0);
      m_nOriginX += dx;
      scrolled = true;
    }
  } else if (point.x > client.right) {
    point.x = client.right - 1;
    if (view->ScrollLine(SB_LINERIGHT, -1)) {
      const int dx = view->TickToX(960);
      m_rect.OffsetRect(-dx, 0);
      m_nOriginX -= dx;
      scrolled = true;
    }
  }
  const int h = view->RowHeight();
  if (point.y < 0) {
    point.y = 0;
    if (view->ScrollLine(-1, SB_LINEUP)) {
      m_rect.OffsetRect(0, h);
      m_nOriginY += h;
      scrolled = true;
    }
  } else if (point.y > client.bottom) {
    point.y = client.bottom - 1;
    if (view->ScrollLine(-1, SB_LINEDOWN)) {
      m_rect.OffsetRect(0, -h);
      m_nOriginY -= h;
      scrolled = true;
    }
  }
  if (scrolled && view->m_hWnd != nullptr) view->UpdateWindow();
  return scrolled;
}

void CNoteToolSelect::OnMouseMove(CPianoRollView* view, UINT flags, CPoint point) {
  if (!HasCapture(view)) {
    view->ShowPositionInfo(view->SnapXToTime(point.x), view->KeyAtY(point.y), false);
    if (view->GetZoomMode()) return static_cast<void>(::SetCursor(m_hLasso));
    if ((flags & MK_SHIFT) != 0) {
      const int zone = view->HitTest(point.x, point.y).zone;
      if (zone == 1) return Show(IDC_SIZEWE);
      if (zone == 2) return Show(IDC_SIZENS);
    }
    return SetCursor();
  }
  if (m_nState == kIdle) return;
  if (m_nState == kPending || m_nState == kDragging) {
    if (!m_bAllowTime) point.x = m_nOriginX + m_nGrabX;
    if (!m_bAllowPitch) point.y = m_nOriginY + m_nGrabY;
  }
  if (m_nState == kPending) {
    const int dx = point.x - m_nGrabX - m_rect.left;
    const int dy = point.y - m_nGrabY - m_rect.top;
    if (std::abs(dx) < kThreshold && std::abs(dy) < kThreshold) return;
    m_nState = kDragging;
    DragCursor((flags & MK_CONTROL) != 0);
    if (view->m_hWnd != nullptr) view->KillTimer(kDragTimer);
  }
  if (m_bDrawn) {
    m_nState == kBand ? DrawRubberBand(view, m_rect) : DrawDragOutline(view, m_rect);
    m_bDrawn = false;
  }
  const bool scrolled = AutoScroll(view, point);
  if (m_nState == kBand) {
    m_rect.right = point.x;
    m_rect.bottom = point.y;
    DrawRubberBand(view, m_rect);
  } else {
    const int w = m_rect.Width();
    const int hgt = m_rect.Height();
    m_rect = CRect(point.x - m_nGrabX, point.y - m_nGrabY, point.x - m_nGrabX + w, point.y - m_nGrabY + hgt);
    DrawDragOutline(view, m_rect);
    ShowDragPosition(view, point);
  }
  m_bDrawn = true;
  if (scrolled && view->m_hWnd != nullptr) DelayDragStart(view, nullptr, 100);
}

void CNoteToolSelect::ShowDragPosition(CPianoRollView* view, CPoint point) const {
  const int t = view->SnapXToTime(m_rect.left) + (view->IsMoveToMode() ? 0 : view->PixelsToTicks(m_nSnapOffset));
  const int grabTime = view->TimeAtX(m_nOriginX + m_nGrabX) - view->TimeAtX(m_nOriginX);
  view->ShowPositionInfo(t + grabTime, view->KeyAtY(point.y), false);
}

void CNoteToolSelect::OnRButtonDown(CPianoRollView* view, UINT, CPoint) {
  if (m_nState != kBand) return;
  if (m_bDrawn) DrawRubberBand(view, m_rect);
  view->SetLassoKind((view->GetLassoKind() + 1) % 3);
  DrawRubberBand(view, m_rect);
  m_bDrawn = true;
}

void CNoteToolSelect::OnControlKey(CPianoRollView*, BOOL down) {
  if (m_nState != kDragging) return;
  const HCURSOR next = down ? m_hCopy : m_hMove;
  // The window layer shows a cursor as soon as it is set.
  if (::GetCursor() != next) ::SetCursor(next);
}

void CNoteToolSelect::OnShiftKey(CPianoRollView* view, BOOL) {
  if (HasCapture(view) || view->m_hWnd == nullptr) return;
  POINT p{};
  if (!::GetCursorPos(&p)) return;
  view->ScreenToClient(&p);
  UINT flags = KeyDown(VK_SHIFT) ? MK_SHIFT : 0;
  if (KeyDown(VK_CONTROL)) flags |= MK_CONTROL;
  OnMouseMove(view, flags, CPoint(p));
}

bool CNoteToolSelect::SelectInBand(CPianoRollView* view, const CRect& band, bool toggle) {
  CTrkEvtSelection* selection = view->GetSelection();
  if (selection == nullptr) return false;
  const int t1 = view->TimeAtX(band.left);
  const int t2 = view->TimeAtX(band.right);
  const int h = view->RowHeight();
  const int high = std::clamp(view->GetTopPitch() - band.top / h - 1, 0, 127);
  const int low = std::clamp(view->GetTopPitch() - band.bottom / h + 1, 0, 127);
  bool changed = false;
  const CTrkEvtSelection::CDeferredRange deferred(selection);
  // From the event at t1 while the time is at most t2.
  view->ForEachNoteBetween(true, t1, t2 + 1, [&](int, CTrack*, CStream* stream, int index, TIME time, int key, int length, bool) {
    if (key < low || key > high || time < t1 || static_cast<LONGLONG>(time) + length > t2) return;
    if (!selection->IsEventSelected(stream, index)) {
      selection->SelectEvent(stream, index);
    } else if (toggle) {
      selection->DeselectEvent(stream, index);
    } else {
      return;
    }
    view->InvalidateNote(stream, index);
    changed = true;
  });
  return changed;
}

void CNoteToolSelect::ZoomLasso(CPianoRollView* view, const CRect& band, int keyLow, int keyHigh, int t1, int t2) {
  CPianoRollViewFrame* frame = view->GetFrame();
  CTimeRulerView* ruler = frame != nullptr ? frame->GetRuler() : nullptr;
  CSeq* seq = view->GetSeq();
  const int kind = view->GetLassoKind();
  if (kind != 1 && seq != nullptr) seq->SetNow((t1 + t2) / 2);
  CWnd* host = frame != nullptr ? frame->GetHost() : nullptr;
  auto command = [&](UINT id) {
    if (host != nullptr && host->GetSafeHwnd() != nullptr) host->SendMessage(WM_COMMAND, id, 0);
  };
  if (band.Width() == 0 || band.Height() == 0) {
    if (KeyDown(VK_MENU)) {
      command(32943);
      command(32941);
    } else {
      command(32942);
      command(32940);
    }
    if (frame != nullptr) frame->CenterPitch(keyLow);
    if (ruler != nullptr && seq != nullptr) ruler->CenterTime(seq->GetNow());
    return;
  }
  if ((kind == 0 || kind == 2) && ruler != nullptr) ruler->ZoomToRange(t1, t2);
  if ((kind == 0 || kind == 1) && frame != nullptr) {
    frame->ZoomToPitchRange(view->GetTopPitch(), view->BottomKey(), keyHigh, keyLow);
    frame->CenterPitch((keyLow + keyHigh) / 2);
  }
}

void CNoteToolSelect::OnLButtonUp(CPianoRollView* view, UINT flags, CPoint point) {
  if (!HasCapture(view)) return;
  point.x = std::max(0, static_cast<int>(point.x));
  point.y = std::max(0, static_cast<int>(point.y));
  const bool copy = flags != kCancel && flags != kDelete && (flags & MK_CONTROL) != 0;
  const bool zoom = view->GetZoomMode();
  CTrkEvtSelection* selection = view->GetSelection();
  bool changed = false;
  bool remove = false;
  const int state = m_nState;
  if (state == kBand) {
    if (m_bDrawn) DrawRubberBand(view, m_rect);
    if (!Cancels(flags)) {
      m_rect.right = point.x;
      m_rect.bottom = point.y;
      m_rect.NormalizeRect();
      const int h = view->RowHeight();
      const int t1 = view->TimeAtX(m_rect.left);
      const int t2 = view->TimeAtX(m_rect.right);
      const int high = std::clamp(view->GetTopPitch() - m_rect.top / h - 1, 0, 127);
      const int low = std::clamp(view->GetTopPitch() - m_rect.bottom / h + 1, 0, 127);
      if (!zoom) {
        changed = SelectInBand(view, m_rect, copy);
      } else {
        ZoomLasso(view, m_rect, low, high, t1, t2);
        changed = true;
      }
    }
  } else if (state == kPending) {
    ::ReleaseCapture();
    if (flags == kDelete) {
      remove = true;
    } else if (flags != kCancel && copy && m_bWasSelected && selection != nullptr && m_pHitStream != nullptr) {
      selection->DeselectEvent(m_pHitStream, m_nHitIndex);
      view->InvalidateNote(m_pHitStream, m_nHitIndex);
      changed = true;
    }
  } else if (state == kDragging) {
    if (m_bDrawn) DrawDragOutline(view, m_rect);
    ::ReleaseCapture();
    if (flags == kDelete) {
      remove = true;
    } else if (flags != kCancel) {
      Drop(view, point, copy);
    }
  }
  if (remove && !KeyDown(VK_CONTROL) && selection != nullptr && selection->HasSelectedEvents() && s_delete) s_delete(view);
  if (zoom && !view->IsZoomKeyHeld()) {
    CPianoRollViewFrame* frame = view->GetFrame();
    CWnd* host = frame != nullptr ? frame->GetHost() : nullptr;
    if (host != nullptr && host->GetSafeHwnd() != nullptr) host->PostMessage(WM_COMMAND, 33119, 0);
  }
  if (changed) {
    CPianoRollViewFrame* frame = view->GetFrame();
    if (frame != nullptr && frame->GetLabelView() != nullptr && frame->GetLabelView()->m_hWnd != nullptr) {
      frame->GetLabelView()->Invalidate();
    }
    if (view->m_hWnd != nullptr) view->Invalidate();
    if (CDocSelection* holder = view->GetDocSelection()) holder->NotifyChanged(view);
  }
  ReleaseCaptureOf(view);
  if (!zoom) SetCursor();
  if (state == kPending && view->m_hWnd != nullptr) view->KillTimer(kDragTimer);
  m_nState = kIdle;
  m_bDrawn = false;
}

void CNoteToolSelect::Drop(CPianoRollView* view, CPoint point, bool copy) {
  const int w = m_rect.Width();
  const int hgt = m_rect.Height();
  m_rect = CRect(point.x - m_nGrabX, point.y - m_nGrabY, point.x - m_nGrabX + w, point.y - m_nGrabY + hgt);
  int timeShift = view->SnapXToTime(m_rect.left) - view->SnapXToTime(m_nOriginX);
  if (view->IsMoveToMode()) timeShift -= view->PixelsToTicks(m_nSnapOffset);
  // The box's left edge stops at the start of the sequence.
  const int leftEdge = view->TimeAtX(m_nOriginX);
  if (timeShift < 0 && leftEdge + timeShift < 0) timeShift = -leftEdge;
  int keyShift = view->KeyAtY(m_rect.top + m_nGrabY) - view->KeyAtY(m_nOriginY + m_nGrabY);
  if (!m_bAllowTime) timeShift = 0;
  if (!m_bAllowPitch) keyShift = 0;
  if (timeShift == 0 && keyShift == 0) return;
  const int options = (copy ? CCmdDragDrop::kCopy : 0) | CCmdDragDrop::kEventLevel | CCmdDragDrop::kChromatic;
  if (s_drop) s_drop(view, static_cast<LONGLONG>(timeShift) * kUTicksPerTick, keyShift, options);
}

CInvertedDrawing::CInvertedDrawing(CWnd* wnd, int penStyle, int penWidth) : dc(wnd) {
  m_pen.CreatePen(penStyle, penWidth, RGB(0, 0, 0));
  m_pOldPen = dc.SelectObject(&m_pen);
  m_pOldBrush = dc.SelectStockObject(NULL_BRUSH);
  m_nOldRop = dc.SetROP2(R2_NOT);
}

CInvertedDrawing::~CInvertedDrawing() {
  dc.SetROP2(m_nOldRop);
  if (m_pOldBrush != nullptr) dc.SelectObject(static_cast<CBrush*>(m_pOldBrush));
  dc.SelectObject(m_pOldPen);
}

void CNoteToolSelect::DrawRubberBand(CPianoRollView* view, const CRect& rect) const {
  if (view->m_hWnd == nullptr) return;
  CInvertedDrawing drawing(view, PS_DOT, 2);
  CDC& dc = drawing.dc;
  CRect r = rect;
  r.NormalizeRect();
  const CRect& client = view->GetClientRectangle();
  if (!view->GetZoomMode()) {
    dc.Rectangle(&r);
  } else if (view->GetLassoKind() == 1) {
    for (int y : {r.top, r.bottom}) {
      dc.MoveTo(0, y);
      dc.LineTo(client.Width(), y);
    }
  } else if (view->GetLassoKind() == 2) {
    for (int x : {r.left, r.right}) {
      dc.MoveTo(x, 0);
      dc.LineTo(x, client.Height());
    }
  } else {
    dc.Rectangle(&r);
    for (int y : {r.top, r.bottom}) {
      dc.MoveTo(0, y);
      dc.LineTo(10, y);
    }
    for (int x : {r.left, r.right}) {
      dc.MoveTo(x, 0);
      dc.LineTo(x, 10);
    }
  }
}

void CNoteToolSelect::DrawDragOutline(CPianoRollView* view, const CRect& rect) const {
  if (view->m_hWnd == nullptr) return;
  CInvertedDrawing drawing(view, PS_SOLID, 3);
  int x = view->XOfTime(view->SnapXToTime(rect.left));
  if (!view->IsMoveToMode()) x += m_nSnapOffset;
  drawing.dc.Rectangle(x, rect.top, x + rect.Width(), rect.bottom);
}
