#include "views/trackview/splittool.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/cursors.h"
#include "platform/ui/docview.h"
#include "platform/ui/wndapi.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/trackviewfactory.h"

namespace kv::trackview {

ToolViewRange RangeFromPoint(CToolView* pane, const ToolViewHit& press, int pressRowY, int x, int y) {
  ToolViewRange range;
  range.start = press.time;
  range.end = pane->XToTime(x, FALSE);
  // Rows scrolled since the press move the press's y with them.
  range.top = press.row >= 0 ? press.y + (pane->RowToY(press.row) - pressRowY) : press.y;
  range.bottom = y;
  if (range.end < range.start) std::swap(range.start, range.end);
  if (range.bottom < range.top) std::swap(range.top, range.bottom);
  return range;
}

void ApplyClickRule(ToolViewRange* range, const ToolViewHit& press, int x) {
  if (std::abs(x - press.x) < 2) range->end = range->start;
}

}  // namespace kv::trackview

namespace {

constexpr int kAutoScrollMargin = 24;

using kv::trackview::ApplyClickRule;
using kv::trackview::RangeFromPoint;

IClipsPane* ClipsPaneOf(CToolView* pane) { return dynamic_cast<IClipsPane*>(pane); }

// Capture, focus and the feedback of a range that starts.
void BeginRange(CWnd* view, CToolView* pane, const ToolViewRange& range) {
  if (view != nullptr && view->GetSafeHwnd() != nullptr) {
    view->SetCapture();
    view->SetFocus();
    view->UpdateWindow();
  }
  pane->InvertRange(range);
}

void ReleaseCaptureOf(CWnd* view) {
  if (view != nullptr && view->GetSafeHwnd() != nullptr && ::GetCapture() == view->GetSafeHwnd()) ::ReleaseCapture();
}

// The clips of the track at the time (container bounds), last found last.
std::vector<CStream*> ClipsAt(CTrack* track, LONGLONG t) {
  KVArray<CStream*> found;
  if (track != nullptr) track->GetStreamsAt(&t, &found, 1, -1);
  std::vector<CStream*> out;
  for (int i = 0; i < found.GetCount(); ++i) out.push_back(found.GetItem(i));
  return out;
}

CAudEvent* FirstAudioEvent(CStream* clip) {
  if (clip == nullptr || clip->GetEventCount() == 0) return nullptr;
  LONGLONG at = 0;
  CEvent* event = clip->GetEventAtUTicks(0, &at);
  return event != nullptr ? event->GetAudEvent() : nullptr;
}

}  // namespace

// ---- split ----

void RegisterSplitToolCursor() {
  static const bool once = [] {
    // Open scissors: two crossing blades above two rings, the hot spot where the blades cross.
    kv::ui::CursorPicture picture;
    picture.width = picture.height = 16;
    picture.argb.assign(16 * 16, 0);
    auto dot = [&](int x, int y, std::uint32_t c) {
      if (x >= 0 && y >= 0 && x < 16 && y < 16) picture.argb[static_cast<size_t>(y * 16 + x)] = c;
    };
    for (int i = 0; i < 8; ++i) {
      dot(3 + i, i, 0xFF000000u), dot(12 - i, i, 0xFF000000u);
      dot(4 + i, i, 0xFFFFFFFFu), dot(11 - i, i, 0xFFFFFFFFu);
    }
    for (int cx : {4, 11})
      for (int a = -2; a <= 2; ++a) dot(cx + a, 11, 0xFF000000u), dot(cx + a, 15, 0xFF000000u), dot(cx - 2, 13 + a / 2, 0xFF000000u),
          dot(cx + 2, 13 + a / 2, 0xFF000000u);
    picture.hotSpot = POINT{7, 4};
    kv::ui::RegisterCursorResource("SCISSORS", std::move(picture));
    return true;
  }();
  (void)once;
}

CSplitTool::CSplitTool(CToolView* pane, CKorvantaDoc* doc)
    : CMouseTool(kSplit, (RegisterSplitToolCursor(), ::LoadCursor(nullptr, "SCISSORS")), doc, pane) {}

BOOL CSplitTool::OnLButtonDown(CWnd* view, UINT flags, int x, int y) {
  if (m_pPane == nullptr) return FALSE;
  m_pPane->ClearClipSelection();
  if (CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr) {
    if (CTrkEvtSelection* selection = holder->GetSelection()) selection->DeselectAll();
    holder->NotifyChanged(nullptr);
  }
  CTrack* track = m_pPane->GetTrackAt(x, y);
  if (track == nullptr) return FALSE;
  const LONGLONG t = m_pPane->XToTime(x, FALSE);
  // Clips that hold only envelopes are not cut: the pane takes the click.
  bool content = false;
  for (CStream* clip : ClipsAt(track, t)) {
    const int type = clip->GetContentType();
    content = content || type == CStream::kContentMidi || type == CStream::kContentAudio;
  }
  if (!content) return FALSE;
  Press(flags, x, y);
  ToolViewRange& range = m_pPane->m_dragRange;
  range = ToolViewRange{t, t, y, y};
  m_pPane->GetRowBand(&range, y);
  m_pPane->SnapRange(&range, 0);
  m_pPane->SnapToZeroCrossings(&range);
  range.end = range.start;
  m_nPressRowY = m_pPane->RowToY(m_press.row);
  BeginRange(view, m_pPane, range);
  return TRUE;
}

BOOL CSplitTool::OnMouseMove(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnMouseMove(view, flags, x, y);
  ::SetCursor(m_hCursor);
  if (!m_bButtonDown || m_pPane == nullptr) return TRUE;
  m_pPane->InvertRange(m_pPane->m_dragRange);
  m_pPane->AutoScroll(view, CPoint(x, y), FALSE, FALSE, kAutoScrollMargin);
  m_pPane->InvertRange(Track(x, y));
  return TRUE;
}

BOOL CSplitTool::OnLButtonUp(CWnd* view, UINT, int x, int y) {
  if (m_bButtonDown && m_pPane != nullptr) {
    m_pPane->InvertRange(m_pPane->m_dragRange);
    const ToolViewRange range = Track(x, y);
    if (IClipsPane* clips = ClipsPaneOf(m_pPane)) clips->SplitRange(range, m_press.row);
  }
  Release();
  ReleaseCaptureOf(view);
  return TRUE;
}

const ToolViewRange& CSplitTool::Track(int x, int y) {
  ToolViewRange range = RangeFromPoint(m_pPane, m_press, m_nPressRowY, x, y);
  m_pPane->GetRowBand(&range, y);
  m_pPane->SnapRange(&range, 2);
  m_pPane->SnapToZeroCrossings(&range);
  ApplyClickRule(&range, m_press, x);
  m_pPane->m_dragRange = range;
  return m_pPane->m_dragRange;
}

// ---- zoom ----

CZoomTool::CZoomTool(CToolView* pane, CKorvantaDoc* doc)
    : CMouseTool(kZoom, nullptr, doc, pane),
      m_hMagnify(::LoadCursor(nullptr, "ZOOM_MAGNIFY")),
      m_hLasso(::LoadCursor(nullptr, "LASSOZOOM")) {}

// The cursors are the resource table's shared ones: nothing to free.
CZoomTool::~CZoomTool() = default;

BOOL CZoomTool::OnLButtonDown(CWnd* view, UINT flags, int x, int y) {
  Press(flags, x, y);
  m_nGesture = 0;
  if (m_pPane == nullptr) return FALSE;
  const int row = m_pPane->YToRow(y);
  CTrack* track = m_pPane->GetRowTrack(row);
  // A row without a track takes the click and nothing follows.
  m_nGesture = 1;
  if (track == nullptr) return TRUE;
  const LONGLONG t = m_pPane->XToTime(x, FALSE);
  m_nChannelMode = 0;
  const std::vector<CStream*> clips = ClipsAt(track, t);
  if (!clips.empty()) {
    CAudEvent* audio = FirstAudioEvent(clips.back());
    if (audio == nullptr) {
      m_nGesture = 0;
      return FALSE;
    }
    if (CXTimeRulerView* ruler = m_pPane->GetRuler()) ruler->m_nLineStepFactor = 1;
    const int top = m_pPane->RowToY(row), height = m_pPane->GetRowHeight(row);
    if (audio->GetInterleave() != 2) {
      m_nChannelMode = 3;
    } else {
      m_nChannelMode = y >= top + height / 2 ? 2 : 1;
    }
  }
  m_nPressRowY = m_pPane->RowToY(m_press.row);
  ToolViewRange& range = m_pPane->m_dragRange;
  range = ToolViewRange{t, t, y, y};
  if (!ByChannel()) {
    m_pPane->GetRowBand(&range, y);
    m_pPane->SnapRange(&range, 0);
  } else if (IClipsPane* clips = ClipsPaneOf(m_pPane)) {
    clips->GetChannelRange(&range, row, CPoint(x, y), m_nChannelMode);
  }
  range.end = range.start;
  m_nGesture = 2;
  BeginRange(view, m_pPane, range);
  return TRUE;
}

BOOL CZoomTool::OnMouseMove(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnMouseMove(view, flags, x, y);
  if (m_pPane == nullptr) return TRUE;
  const bool gesture = m_bButtonDown && m_nGesture == 2;
  ToolViewRange range = m_pPane->m_dragRange;
  if (gesture) {
    m_pPane->InvertRange(range);
    m_pPane->AutoScroll(view, CPoint(x, y), FALSE, FALSE, kAutoScrollMargin);
    range = RangeFromPoint(m_pPane, m_press, m_nPressRowY, x, y);
  }
  // While recording the rows and the cursor stay as they are; the feedback still follows.
  if (!g_bRecording) {
    CTrack* pressed = m_bButtonDown ? m_pPane->GetRowTrack(m_press.row) : nullptr;
    ::SetCursor(m_nShift != 0 && pressed != nullptr && pressed->IsAudio() ? m_hMagnify : m_hLasso);
    if (!gesture) return TRUE;
    if (ByChannel()) {
      if (IClipsPane* clips = ClipsPaneOf(m_pPane)) clips->GetChannelRange(&range, m_press.row, CPoint(x, y), m_nChannelMode);
    } else {
      m_pPane->GetRowBand(&range, y);
    }
    m_pPane->SnapRange(&range, 3);
  }
  if (!gesture) return TRUE;
  ApplyClickRule(&range, m_press, x);
  m_pPane->m_dragRange = range;
  m_pPane->InvertRange(range);
  return TRUE;
}

BOOL CZoomTool::OnLButtonUp(CWnd* view, UINT, int x, int y) {
  const int gesture = m_bButtonDown ? m_nGesture : 0;
  if (gesture == 2 && m_pPane != nullptr) {
    m_pPane->InvertRange(m_pPane->m_dragRange);
    ToolViewRange range = RangeFromPoint(m_pPane, m_press, m_nPressRowY, x, y);
    IClipsPane* clips = ClipsPaneOf(m_pPane);
    if (!ByChannel()) {
      m_pPane->GetRowBand(&range, y);
      m_pPane->SnapRange(&range, 3);
      m_pPane->SnapToZeroCrossings(&range);
    } else {
      if (clips != nullptr) clips->GetChannelRange(&range, m_press.row, CPoint(x, y), m_nChannelMode);
      m_pPane->SnapRange(&range, 3);
    }
    ApplyClickRule(&range, m_press, x);
    m_pPane->m_dragRange = range;
    const BOOL alt = m_nAlt != 0 ? TRUE : FALSE;
    const bool byChannel = ByChannel();
    const int channel = m_nChannelMode, row = m_press.row;
    Release();
    ReleaseCaptureOf(view);
    m_nChannelMode = 0;
    m_nGesture = 0;
    if (clips != nullptr) {
      if (byChannel) {
        clips->ZoomWaveToRange(range, row, channel);
      } else {
        clips->ZoomToRange(range, row, CPoint(x, y), alt);
      }
    }
    return TRUE;
  }
  Release();
  ReleaseCaptureOf(view);
  m_nChannelMode = 0;
  m_nGesture = 0;
  return gesture != 0 ? TRUE : FALSE;
}

void CZoomTool::OnCancelMode(CWnd* view) {
  CMouseTool::OnCancelMode(view);
  m_nChannelMode = 0;
  m_nGesture = 0;
}
