#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/framework/baseapp.h"
#include "app/framework/tools/waveopen.h"
#include "app/ruler/snapgrid.h"
#include "app/ruler/xtimeruler.h"
#include "core/clip.h"
#include "core/loopremix.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/cursors.h"
#include "platform/ui/wndapi.h"
#include "views/clips/clipedits.h"
#include "views/clips/cliptools.h"
#include "views/trackview/trackviewfactory.h"

namespace {

constexpr int kHandle = 6;
constexpr int kMinWidth = 18;
constexpr UINT kIdsNoMemory = 17146;

// A cursor picture: a vertical bar with a bracket opening to one side, marks telling the kinds apart.
kv::ui::CursorPicture EdgePicture(int side, int marks) {
  kv::ui::CursorPicture p;
  p.width = p.height = 16;
  p.argb.assign(16 * 16, 0);
  auto dot = [&](int x, int y) {
    if (x >= 0 && x < 16 && y >= 0 && y < 16) p.argb[static_cast<size_t>(y * 16 + x)] = 0xFF000000u;
  };
  for (int y = 2; y < 14; ++y) dot(7, y);
  if (side != 0) {
    for (int i = 1; i <= 4; ++i) {
      dot(7 + side * i, 2);
      dot(7 + side * i, 13);
    }
  } else {
    for (int x = 3; x <= 11; ++x) dot(x, 8);
  }
  for (int i = 0; i < marks; ++i) dot(7 - side * (2 + 2 * i), 4);
  p.hotSpot = POINT{7, 8};
  return p;
}

kv::ui::CursorPicture FadePicture(bool in) {
  kv::ui::CursorPicture p;
  p.width = p.height = 16;
  p.argb.assign(16 * 16, 0);
  for (int i = 0; i < 14; ++i) {
    const int y = in ? 14 - i : 1 + i;
    p.argb[static_cast<size_t>(y * 16 + 1 + i)] = 0xFF000000u;
    p.argb[static_cast<size_t>(15 * 16 + 1 + i)] = 0xFF000000u;
  }
  p.hotSpot = POINT{8, 8};
  return p;
}

HCURSOR Load(const char* name) { return ::LoadCursor(nullptr, name); }

LONGLONG Samples(CStream* s, LONGLONG uticks) {
  return CXTime(s->GetTimeConverter(), XTimeUTicks{uticks}).GetSamples(nullptr, 0);
}

LONGLONG SampleTime(CStream* s, LONGLONG samples) {
  CXTime t(s->GetTimeConverter());
  t.SetSamples(samples, 0);
  return t.GetUTicks();
}

}  // namespace

void RegisterClipToolCursors() {
  static bool done = false;
  if (done) return;
  done = true;
  kv::ui::RegisterCursorResource("SLIPSTART", EdgePicture(1, 0));
  kv::ui::RegisterCursorResource("SLIPEND", EdgePicture(-1, 0));
  kv::ui::RegisterCursorResource("SLIPSTARTHOLD", EdgePicture(1, 1));
  kv::ui::RegisterCursorResource("SLIPENDHOLD", EdgePicture(-1, 1));
  kv::ui::RegisterCursorResource("SLIPSTARTNOHOLD", EdgePicture(1, 2));
  kv::ui::RegisterCursorResource("SLIPENDNOHOLD", EdgePicture(-1, 2));
  kv::ui::RegisterCursorResource("SLIPMIDDLE", EdgePicture(0, 0));
  kv::ui::RegisterCursorResource("XFADEIN", FadePicture(true));
  kv::ui::RegisterCursorResource("XFADEOUT", FadePicture(false));
}

CCropTool::CCropTool(int id, CKorvantaDoc* doc, CToolView* toolView, CClipsView* pane)
    : CMouseTool(id, nullptr, doc, toolView), m_pView(pane) {
  RegisterClipToolCursors();
  m_hStart = Load("SLIPSTART");
  m_hEnd = Load("SLIPEND");
  m_hStartHold = Load("SLIPSTARTHOLD");
  m_hEndHold = Load("SLIPENDHOLD");
  m_hStartNoHold = Load("SLIPSTARTNOHOLD");
  m_hEndNoHold = Load("SLIPENDNOHOLD");
  m_hMiddle = Load("SLIPMIDDLE");
  m_hCursor = m_hStart;
}

// The cursors are the window layer's shared resources.
CCropTool::~CCropTool() = default;

bool CCropTool::ShiftAlt() const { return CClipsView::IsKeyDown(VK_SHIFT) && CClipsView::IsKeyDown(VK_MENU); }

HCURSOR CCropTool::EdgeCursor(bool start, bool fade, bool hold) const {
  if (!fade) return start ? m_hStart : m_hEnd;
  if (hold) return start ? m_hStartHold : m_hEndHold;
  return start ? m_hStartNoHold : m_hEndNoHold;
}

CCropTool::Zones CCropTool::FindZones(int x, int y) {
  Zones z;
  const int row = m_pView->YToRow(y);
  CTrack* track = m_pView->GetTrackOfRow(row);
  if (track == nullptr) return z;
  CStream* clip = nullptr;
  if (!m_pView->FindClipNear(x, track, &clip, CStream::kContentEnvelope, 1, FALSE, kHandle) || clip == nullptr) return z;
  CRect r;
  m_pView->GetClipRect(row, clip, &r);
  const int w = r.Width(), h = r.Height();
  int l = r.left, right = r.right;
  if (w < kMinWidth) {
    const int k = (kMinWidth - w) / 2;
    l = r.left - k;
    right = r.right + (kMinWidth - w - k) / 2;
  }
  z.clip = clip;
  z.start = CRect(l, r.top, l + kHandle, r.bottom);
  z.end = CRect(right - kHandle, r.top, right, r.bottom);
  z.middle = CRect(r.left + kHandle, r.top, r.right - kHandle, r.bottom);
  z.hasStart = z.hasEnd = true;
  if (clip->GetContentType() == CStream::kContentAudio) {
    CClipEditPreview& preview = m_pView->GetPreview();
    LONG inEnd = 0, outStart = 0;
    preview.GetFadePositions(clip, &inEnd, &outStart);
    const LONGLONG visible = Samples(clip, preview.GetVisibleStart(clip));
    const LONGLONG end = Samples(clip, preview.GetEnd(clip));
    // Without a fade the top quarter is the fade tool's handle.
    auto shape = [&](CRect* zone, bool hasFade, bool* fadeFlag, bool* hold, bool* has) {
      if (!hasFade) {
        zone->top = r.bottom - 3 * h / 4;
        *has = !zone->IsRectEmpty();
        return;
      }
      *fadeFlag = true;
      *hold = CRect(zone->left, r.bottom - h / 4, zone->right, r.bottom).PtInRect(CPoint(x, y)) != FALSE;
    };
    shape(&z.start, inEnd > visible, &z.startFade, &z.startHold, &z.hasStart);
    shape(&z.end, outStart < end, &z.endFade, &z.endHold, &z.hasEnd);
  }
  return z;
}

BOOL CCropTool::OnKeyDown(CWnd* view, UINT key, UINT, UINT) {
  if (key != VK_ESCAPE) return FALSE;
  OnCancelMode(view);
  return TRUE;
}

BOOL CCropTool::OnLButtonDown(CWnd* view, UINT flags, int x, int y) {
  if (view != m_pView) return FALSE;
  if (m_nMode != kNone) {
    m_nMode = kNone;
    return FALSE;
  }
  const Zones z = FindZones(x, y);
  const CPoint p(x, y);
  const bool sa = ShiftAlt();
  const bool looped = z.clip != nullptr && z.clip->IsLoopEnabled() != 0;
  int mode = kNone;
  HCURSOR cursor = nullptr;
  bool hold = false;
  if (z.clip != nullptr) {
    if (!sa && z.hasEnd && z.end.PtInRect(p)) {
      mode = kTrimEnd;
      cursor = EdgeCursor(false, z.endFade, z.endHold);
      hold = z.endHold;
    } else if (!sa && z.hasStart && z.start.PtInRect(p)) {
      mode = kTrimStart;
      cursor = EdgeCursor(true, z.startFade, z.startHold);
      hold = z.startHold;
    } else if (sa && !looped) {
      if (z.middle.PtInRect(p)) {
        mode = kSlip;
        cursor = m_hMiddle;
      } else if (z.hasEnd && z.end.PtInRect(p)) {
        mode = kSlideEnd;
        cursor = m_hEnd;
      } else if (z.hasStart && z.start.PtInRect(p)) {
        mode = kSlideStart;
        cursor = m_hStart;
      }
    } else if (sa && looped) {
      return FALSE;
    }
  }
  if (mode == kNone) {
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    m_pStream = nullptr;
    return FALSE;
  }
  ::SetCursor(cursor);
  CStream* s = z.clip;
  m_pStream = s;
  m_pView->SetCurrentClip(s);
  m_pView->InvalidateClip(s);
  m_nMode = mode;
  m_bNotMoved = 1;
  m_pressX = m_lastX = x;
  m_pressOrigin = m_pView->m_tOrigin;
  CClipEditPreview& preview = m_pView->GetPreview();
  if (mode == kTrimEnd || mode == kSlideEnd) {
    m_edgeTime = preview.GetEnd(s);
  } else if (mode == kSlip) {
    m_edgeTime = m_pView->m_tOrigin + m_pView->GetRuler()->XToTime(x);
  } else {
    m_edgeTime = preview.GetVisibleStart(s);
  }
  LONG in = 0, out = 0;
  if (IClip* clip = s->GetClipPtr()) clip->GetFades(&in, &out);
  m_pressIn = in;
  m_pressOut = out;
  m_bHold = hold ? 1 : 0;
  m_pNeighbour = nullptr;
  if (m_pView->GetSafeHwnd() != nullptr) m_pView->SetCapture();
  m_pendingStart = s->GetStart();
  m_pendingOffset = s->GetStartOffset();
  m_pendingLength = s->GetLength();
  m_pendingIn = in;
  m_pendingOut = out;
  Press(flags, x, y);
  return TRUE;
}

void CCropTool::Step(int x) {
  CStream* s = m_pStream;
  CXTimeRulerView* ruler = m_pView->GetRuler();
  ITimeConvert* conv = s->GetTimeConverter();
  LONGLONG t = m_pView->m_tOrigin + ruler->XToTime(x);
  const LONGLONG pixel = std::max<LONGLONG>(1, ruler->XToTime(1));
  CSnapGrid& grid = ruler->GetSnapGrid();
  const bool edge = m_nMode != kSlip;
  if (edge) {
    if (ruler->m_nMoveMode != 0) {
      t = t < 0 ? 0 : grid.SnapIfNear(t, 6, pixel);
    } else {
      // Move by: the distance travelled snaps, so an edge off the grid moves in whole steps.
      const LONGLONG d = t - m_edgeTime;
      const LONGLONG snapped = grid.SnapIfNear(std::llabs(d), 6, pixel);
      t = m_edgeTime + (d < 0 ? -snapped : snapped);
    }
    if (t < 0) t = 0;
  }
  const bool seconds = s->GetStartOffset().IsSeconds();
  const LONGLONG start = s->GetStart().GetUTicks();
  const LONGLONG offset = s->GetOffsetStart().GetUTicks() - start;
  const LONGLONG visible = start + offset;
  const LONGLONG end = s->GetEnd().GetUTicks();
  LONGLONG newStart = start, newOffset = offset, newLength = end - visible;
  switch (m_nMode) {
    case kTrimEnd:
      newLength = std::max<LONGLONG>(0, t - visible);
      break;
    case kTrimStart:
      newOffset = t - start;
      newLength = end - t;
      if (newLength < 0) {
        newOffset = end - start;
        newLength = 0;
      }
      break;
    case kSlideStart: {
      const LONGLONG d = t - m_edgeTime;
      newStart = start + d;
      newLength = (end - visible) - d;
      if (newLength < 0) {
        newStart += newLength;
        newLength = 0;
      }
      break;
    }
    case kSlideEnd: {
      const LONGLONG d = t - m_edgeTime;
      newStart = start + d;
      newOffset = offset - d;
      newLength = t - visible;
      if (newLength < 0) {
        newStart -= newLength;
        newOffset += newLength;
        newLength = 0;
      }
      break;
    }
    case kSlip: {
      LONGLONG d = ruler->XToTime(x - m_pressX) - m_pressOrigin + m_pView->m_tOrigin;
      if (grid.m_bOn) {
        const int ticks = static_cast<int>(d / kUTicksPerTick);
        const int snapped = grid.SnapTicksIfNear(std::abs(ticks), 6, std::max(1, ruler->PixelsToTicks(1)));
        d = static_cast<LONGLONG>(ticks < 0 ? -snapped : snapped) * kUTicksPerTick;
      }
      const LONGLONG eventsEnd = s->GetEventsEndTime(0, FALSE).GetUTicks();
      d = std::min(d, end - start);
      d = std::max(d, visible - eventsEnd);
      newStart = start + d;
      newOffset = offset - d;
      break;
    }
    default:
      return;
  }
  // Fades, in samples, of an edge drag.
  if (edge && s->GetContentType() == CStream::kContentAudio) {
    const LONGLONG vis = Samples(s, newStart + newOffset), fin = Samples(s, newStart + newOffset + newLength);
    const LONGLONG oldVis = Samples(s, visible), oldEnd = Samples(s, end);
    LONGLONG in = m_pressIn, out = m_pressOut;
    const LONGLONG inEnd = vis + m_pressIn, outStart = fin - m_pressOut;
    if (m_nMode == kTrimStart || m_nMode == kSlideStart) {
      if (m_bHold) {
        in = std::max<LONGLONG>(0, m_pressIn + (oldVis - vis));
      } else {
        in = std::max<LONGLONG>(0, m_pressIn - std::max<LONGLONG>(0, inEnd - outStart));
      }
      if (outStart < vis) out = fin - vis;
    } else {
      if (m_bHold) {
        out = std::max<LONGLONG>(0, m_pressOut + (fin - oldEnd));
      } else {
        out = std::max<LONGLONG>(0, m_pressOut - std::max<LONGLONG>(0, inEnd - outStart));
      }
      if (inEnd > fin) in = fin - vis;
    }
    m_pendingIn = static_cast<LONG>(in);
    m_pendingOut = static_cast<LONG>(out);
  }
  // The times in the form the stream's start offset has.
  m_pendingStart = CXTime(conv, XTimeUTicks{newStart});
  m_pendingOffset = CXTime(conv, XTimeUTicks{newOffset});
  m_pendingLength = CXTime(conv, XTimeUTicks{newLength});
  if (seconds) {
    m_pendingOffset.ConvertToSeconds(&m_pendingStart);
    const CXTime vis(conv, XTimeUTicks{newStart + newOffset});
    m_pendingLength.ConvertToSeconds(&vis);
  }
  m_pView->GetPreview().Set(s, m_pendingStart, m_pendingOffset, m_pendingLength, m_pendingIn, m_pendingOut);
  Crossfade();
  if (CTrackViewFrame* frame = m_pView->GetFrame()) frame->ShowTimeInStatusBar(t);
}

void CCropTool::RestoreNeighbour() {
  if (m_pNeighbour == nullptr) return;
  if (IClip* clip = m_pNeighbour->GetClipPtr()) clip->SetFades(m_neighbourIn, m_neighbourOut);
  m_pView->InvalidateClip(m_pNeighbour);
}

void CCropTool::Crossfade() {
  if (!g_bAutoCrossfade || m_pStream->GetContentType() != CStream::kContentAudio) return;
  const int side = m_nMode == kTrimStart || m_nMode == kSlideStart ? 1 : (m_nMode == kTrimEnd || m_nMode == kSlideEnd ? 2 : 0);
  RestoreNeighbour();
  const kv::clips::DefaultCurves curves = kv::clips::GetDefaultCurves();
  CStream* right = nullptr;
  CStream* left = nullptr;
  LONG in = 0, out = 0;
  m_pView->GetPreview().AutoCrossfade(curves.crossIn, curves.crossOut, &right, &left, nullptr, side, &in, &out, nullptr);
  for (CStream* n : {left, right}) {
    if (n != nullptr) m_pView->InvalidateClip(n);
  }
  if (m_pNeighbour == nullptr && (left != nullptr || right != nullptr)) {
    m_pNeighbour = right != nullptr ? right : left;
    m_neighbourIn = in;
    m_neighbourOut = out;
  }
  m_pView->GetPreview().GetFades(m_pStream, &m_pendingIn, &m_pendingOut);
}

void CCropTool::Redraw(int x) {
  if (m_pView->GetSafeHwnd() == nullptr || m_pStream == nullptr || m_pStream->GetTrack() == nullptr) return;
  CRect r;
  m_pView->GetClipRect(m_pView->RowOfTrack(m_pStream->GetTrack()->GetId()), m_pStream, &r);
  r.left = std::min<LONG>(r.left, std::min(m_lastX, x) - 7);
  r.right = std::max<LONG>(r.right, std::max(m_lastX, x) + 7);
  r.right += 2;
  r.bottom += 1;
  m_pView->InvalidateRect(&r, TRUE);
}

BOOL CCropTool::OnMouseMove(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnMouseMove(view, flags, x, y);
  if (view != m_pView) return FALSE;
  if (m_nMode == kNone) {
    if (m_pView->GetSafeHwnd() != nullptr && ::GetCapture() == m_pView->GetSafeHwnd()) return FALSE;
    const bool alt = CClipsView::IsKeyDown(VK_MENU), shift = CClipsView::IsKeyDown(VK_SHIFT);
    if (alt && !shift) return FALSE;
    const Zones z = FindZones(x, y);
    if (z.clip == nullptr) return FALSE;
    const CPoint p(x, y);
    HCURSOR cursor = nullptr;
    if (z.hasEnd && z.end.PtInRect(p)) {
      cursor = EdgeCursor(false, z.endFade, z.endHold);
    } else if (z.hasStart && z.start.PtInRect(p)) {
      cursor = EdgeCursor(true, z.startFade, z.startHold);
    } else if (alt && shift && z.middle.PtInRect(p) && z.clip->IsLoopEnabled() == 0) {
      cursor = m_hMiddle;
    }
    if (cursor == nullptr) return FALSE;
    ::SetCursor(cursor);
    m_hCursor = cursor;
    if (CTrackViewFrame* frame = m_pView->GetFrame())
      frame->ShowTimeInStatusBar(m_pView->m_tOrigin + m_pView->GetRuler()->XToTime(x));
    return TRUE;
  }
  if (m_bNotMoved != 0) {
    if (std::abs(x - m_pressX) < 2) return TRUE;
    m_bNotMoved = 0;
  }
  if (m_pStream->IsLoopEnabled() != 0 && (m_nMode == kSlip || m_nMode == kSlideStart || m_nMode == kSlideEnd))
    return FALSE;
  Step(x);
  Redraw(x);
  m_lastX = x;
  m_pView->AutoScroll(m_pView, CPoint(x, y), TRUE, FALSE, 0);
  return TRUE;
}

BOOL CCropTool::OnLButtonUp(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnLButtonUp(view, flags, x, y);
  if (m_nMode == kNone) return FALSE;
  if (m_bNotMoved != 0) {
    m_nMode = kNone;
    if (m_pView->GetSafeHwnd() != nullptr && ::GetCapture() == m_pView->GetSafeHwnd()) ::ReleaseCapture();
    return FALSE;
  }
  if (m_pView->GetSafeHwnd() != nullptr && ::GetCapture() == m_pView->GetSafeHwnd()) ::ReleaseCapture();
  CStream* s = m_pStream;
  LONG neighbourIn = 0, neighbourOut = 0;
  if (m_pNeighbour != nullptr) {
    if (IClip* clip = m_pNeighbour->GetClipPtr()) {
      clip->GetFades(&neighbourIn, &neighbourOut);
      clip->SetFades(m_neighbourIn, m_neighbourOut);
    }
  }
  CClipEditPreview& preview = m_pView->GetPreview();
  if (preview.GetClip() == s) preview.GetFades(s, &m_pendingIn, &m_pendingOut);
  preview.Clear();
  const int mode = m_nMode;
  m_nMode = kNone;
  m_pStream = nullptr;
  if (!((mode == kSlideStart || mode == kSlideEnd) && s->IsLoopEnabled() != 0)) {
    if (!CCmdCropStream::Crop(s, m_pendingStart, m_pendingOffset, m_pendingLength, m_pendingIn, m_pendingOut,
                              m_pNeighbour, neighbourIn, neighbourOut, nullptr)) {
      m_pView->InvalidateClip(s);
      if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(kIdsNoMemory, 0);
    }
  }
  m_pNeighbour = nullptr;
  return TRUE;
}

void CCropTool::OnCancelMode(CWnd* view) {
  if (m_nMode != kNone) {
    if (m_pView->GetSafeHwnd() != nullptr && ::GetCapture() == m_pView->GetSafeHwnd()) ::ReleaseCapture();
    RestoreNeighbour();
    m_pNeighbour = nullptr;
    m_pView->GetPreview().Clear();
    Redraw(m_lastX);
    m_pView->InvalidateClip(m_pStream);
    m_pStream = nullptr;
    m_nMode = kNone;
    m_bNotMoved = 0;
  }
  CMouseTool::OnCancelMode(view);
}

void CCropTool::OnStreamRemoved(CStream* stream) {
  if (stream != nullptr && (stream == m_pStream || stream == m_pNeighbour)) {
    if (stream == m_pNeighbour) m_pNeighbour = nullptr;
    OnCancelMode(m_pView);
  }
}
