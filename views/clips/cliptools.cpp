#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/framework/baseapp.h"
#include "edit/tools/waveopen.h"
#include "app/ruler/snapgrid.h"
#include "app/ruler/xtimeruler.h"
#include "core/clip.h"
#include "core/loopremix.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/cursors.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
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

// The clip's visible start and end and where its fade-in ends and its fade-out starts, in samples
// of the sequence: the fades measured from the edges, as the pane draws them.
void FadeEnds(CClipEditPreview& preview, CStream* clip, LONGLONG* visible, LONGLONG* end, LONGLONG* inEnd,
              LONGLONG* outStart) {
  LONG in = 0, out = 0;
  preview.GetFades(clip, &in, &out);
  *visible = Samples(clip, preview.GetVisibleStart(clip));
  *end = Samples(clip, preview.GetEnd(clip));
  *inEnd = *visible + in;
  *outStart = *end - out;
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
    : CClipPaneTool(id, doc, toolView, pane) {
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
    LONGLONG visible = 0, end = 0, inEnd = 0, outStart = 0;
    FadeEnds(m_pView->GetPreview(), clip, &visible, &end, &inEnd, &outStart);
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

BOOL CClipPaneTool::OnKeyDown(CWnd* view, UINT key, UINT, UINT) {
  if (key != VK_ESCAPE) return FALSE;
  OnCancelMode(view);
  return TRUE;
}

bool CClipPaneTool::HasCapture() const {
  return m_pView->GetSafeHwnd() != nullptr && ::GetCapture() == m_pView->GetSafeHwnd();
}

void CClipPaneTool::ReleaseCapture() const {
  if (HasCapture()) ::ReleaseCapture();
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
    if (HasCapture()) return FALSE;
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
    ReleaseCapture();
    return FALSE;
  }
  ReleaseCapture();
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
    ReleaseCapture();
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

// ---- the fade tool ---------------------------------------------------------------------------

namespace {

constexpr UINT kCurveMenu = 878;

// The curve of each command: the side (0 fade-in, 1 fade-out, 2 crossfade) and the codes (for a
// crossfade the earlier clip's fade-out, then the later clip's fade-in).
struct CurveCommand {
  UINT id;
  int side;
  LONG first, second;
};
constexpr CurveCommand kCurveCommands[] = {
    {33718, 0, 1, 0},  {33722, 0, -2, 0}, {33720, 0, 2, 0},   {33717, 1, 1, 0},   {33719, 1, -2, 0},
    {33721, 1, 2, 0},  {33725, 2, 1, 1},  {33723, 2, 2, 2},   {33724, 2, -2, -2}, {33727, 2, 2, -2},
    {33726, 2, -2, 2}, {33728, 2, 1, 2},  {33729, 2, 1, -2},  {33731, 2, 2, 1},   {33730, 2, -2, 1},
};

// The item of a menu that shows the curve (any code but slow and fast is linear).
UINT CheckedFor(int side, LONG first, LONG second) {
  auto norm = [](LONG c) { return c == 2 || c == -2 ? c : 1; };
  UINT linear = 0;
  for (const CurveCommand& c : kCurveCommands) {
    if (c.side != side) continue;
    if (c.first == 1 && (side != 2 || c.second == 1)) linear = c.id;
    if (c.first == norm(first) && (side != 2 || c.second == norm(second))) return c.id;
  }
  return linear;
}

UINT RunPopup(CMenu* popup, int x, int y) {
  CWnd* owner = AfxGetMainWnd();
  return static_cast<UINT>(popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, owner));
}

CFadeTool::PopupRunner g_popupRunner = nullptr;

}  // namespace

void RegisterFadeCurveMenu() {
  static bool done = false;
  if (done) return;
  done = true;
  using Item = kv::ui::MenuTemplateItem;
  const std::vector<Item> in{{"L&inear", 33718, 0, {}}, {"&Schneller Verlauf", 33720, 0, {}},
                             {"L&angsamer Verlauf", 33722, 0, {}}};
  const std::vector<Item> out{{"L&inear", 33717, 0, {}}, {"&Schneller Verlauf", 33721, 0, {}},
                              {"L&angsamer Verlauf", 33719, 0, {}}};
  const std::vector<Item> cross{{"L&inear aus - linear ein", 33725, 0, {}},
                                {"&Schnell aus - schnell ein", 33723, 0, {}},
                                {"L&angsam aus - langsam ein", 33724, 0, {}},
                                {"S&chnell aus - langsam ein", 33727, 0, {}},
                                {"&Langsam aus - schnell ein", 33726, 0, {}},
                                {"Li&near aus - schnell ein", 33728, 0, {}},
                                {"Lin&ear aus - langsam ein", 33729, 0, {}},
                                {"Sc&hnell aus - linear ein", 33731, 0, {}},
                                {"Lan&gsam aus - linear ein", 33730, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, kCurveMenu,
                               {Item{"Blenden", 0, 0,
                                     {Item{"Standard-&Einblende", 0, 0, in}, Item{"Standard-&Ausblende", 0, 0, out},
                                      Item{"Standard-&Überblendung", 0, 0, cross}}}});
}

void CFadeTool::SetPopupRunner(PopupRunner runner) { g_popupRunner = runner; }

UINT RunPanePopup(CMenu* popup, int x, int y) { return g_popupRunner != nullptr ? g_popupRunner(popup, x, y) : RunPopup(popup, x, y); }

CFadeTool::CFadeTool(int id, CKorvantaDoc* doc, CToolView* toolView, CClipsView* pane)
    : CClipPaneTool(id, doc, toolView, pane) {
  RegisterClipToolCursors();
  RegisterFadeCurveMenu();
  m_hOut = Load("XFADEOUT");
  m_hIn = Load("XFADEIN");
  m_hCursor = m_hIn;
}

// The cursors are the window layer's shared resources.
CFadeTool::~CFadeTool() = default;

CFadeTool::Handles CFadeTool::FindHandles(int x, int y) {
  Handles hs;
  const int row = m_pView->YToRow(y);
  CTrack* track = m_pView->GetTrackOfRow(row);
  CStream* clip = nullptr;
  if (track == nullptr || !m_pView->FindClipNear(x, track, &clip, CStream::kContentAudio, 0, FALSE, kHandle) ||
      clip == nullptr || clip->GetContentType() != CStream::kContentAudio) {
    return hs;
  }
  CRect r;
  m_pView->GetClipRect(row, clip, &r);
  const int w = r.Width(), h = r.Height();
  const int hw = w < kMinWidth ? (w - kHandle) / 2 : kHandle;
  hs.clip = clip;
  if (hw <= 0) return hs;
  LONGLONG visible = 0, end = 0, inEnd = 0, outStart = 0;
  FadeEnds(m_pView->GetPreview(), clip, &visible, &end, &inEnd, &outStart);
  const int visibleX = m_pView->SampleToX(visible), endX = m_pView->SampleToX(end);
  const int ex = m_pView->SampleToX(inEnd), sx = m_pView->SampleToX(outStart);
  if (outStart != visible) {
    const int fw = ex - visibleX;
    hs.in = fw < hw ? CRect(ex - fw, r.top, ex - fw + hw, r.bottom) : CRect(ex - hw, r.top, ex, r.bottom);
    if (inEnd <= visible) hs.in.bottom = r.top + h / 4;
    hs.hasIn = !hs.in.IsRectEmpty();
  }
  if (inEnd != end) {
    const int fw = endX - sx;
    hs.out = fw < hw ? CRect(sx + fw - hw, r.top, sx + fw, r.bottom) : CRect(sx, r.top, sx + hw, r.bottom);
    if (outStart >= end) hs.out.bottom = r.top + h / 4;
    hs.hasOut = !hs.out.IsRectEmpty();
  }
  return hs;
}

BOOL CFadeTool::OnLButtonDown(CWnd* view, UINT flags, int x, int y) {
  if (view != m_pView) return FALSE;
  if (m_nMode != 0) {
    m_nMode = 0;
    return FALSE;
  }
  const Handles hs = FindHandles(x, y);
  const CPoint p(x, y);
  if (hs.hasOut && hs.out.PtInRect(p)) {
    ::SetCursor(m_hOut);
    m_nMode = 2;
  } else if (hs.hasIn && hs.in.PtInRect(p)) {
    ::SetCursor(m_hIn);
    m_nMode = 1;
  } else {
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    m_pClip = nullptr;
    return FALSE;
  }
  m_pClip = hs.clip;
  m_pSecond = nullptr;
  LONG in = 0, out = 0;
  m_pClip->GetClipPtr()->GetFades(&in, &out);
  m_pressIn = in;
  m_pressOut = out;
  m_bNotMoved = 1;
  m_pressX = x;
  if (m_pView->GetSafeHwnd() != nullptr) m_pView->SetCapture();
  Press(flags, x, y);
  return TRUE;
}

BOOL CFadeTool::OnMouseMove(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnMouseMove(view, flags, x, y);
  if (view != m_pView) return FALSE;
  if (m_nMode == 0) {
    if (HasCapture()) return FALSE;
    if (CClipsView::IsKeyDown(VK_MENU)) return FALSE;
    const Handles hs = FindHandles(x, y);
    const CPoint p(x, y);
    HCURSOR cursor = hs.hasOut && hs.out.PtInRect(p) ? m_hOut : (hs.hasIn && hs.in.PtInRect(p) ? m_hIn : nullptr);
    if (cursor == nullptr) return FALSE;
    ::SetCursor(cursor);
    m_hCursor = cursor;
    return TRUE;
  }
  if (m_bNotMoved != 0) {
    if (std::abs(x - m_pressX) < 2) return TRUE;
    m_bNotMoved = 0;
  }
  CXTimeRulerView* ruler = m_pView->GetRuler();
  LONGLONG t = m_pView->m_tOrigin + ruler->XToTime(x);
  // Fades snap to a grid point within 5 pixels whatever the move mode.
  t = t < 0 ? 0 : ruler->GetSnapGrid().SnapIfNear(t, 5, std::max<LONGLONG>(1, ruler->XToTime(1)));
  CStream* s = m_pClip;
  IClip* clip = s->GetClipPtr();
  const LONGLONG visible = Samples(s, s->GetOffsetStart().GetUTicks());
  const LONGLONG end = Samples(s, s->GetEnd().GetUTicks());
  LONGLONG at = Samples(s, t);
  LONG curveIn = 1, curveOut = 1;
  clip->GetFadeCurves(&curveIn, &curveOut);
  const kv::clips::DefaultCurves curves = kv::clips::GetDefaultCurves();
  if (m_nMode == 2) {
    // A new fade takes the default curve before it is first drawn.
    if (m_pressOut == 0) clip->SetFadeCurves(curveIn, curves.fadeOut);
    at = std::clamp(at, std::min(visible + m_pressIn, end), end);
    clip->SetFades(m_pressIn, static_cast<LONG>(end - at));
  } else {
    if (m_pressIn == 0) clip->SetFadeCurves(curves.fadeIn, curveOut);
    at = std::clamp(at, visible, std::max(visible, end - m_pressOut));
    clip->SetFades(static_cast<LONG>(at - visible), m_pressOut);
  }
  s->SyncFadesFromClip(1);
  m_pView->InvalidateClip(s);
  if (CTrackViewFrame* frame = m_pView->GetFrame()) frame->ShowTimeInStatusBar(t);
  m_pView->AutoScroll(m_pView, CPoint(x, y), TRUE, FALSE, 0);
  return TRUE;
}

void CFadeTool::PutBackPressFades() {
  if (m_pClip == nullptr || m_pClip->GetClipPtr() == nullptr) return;
  m_pClip->GetClipPtr()->SetFades(m_pressIn, m_pressOut);
  m_pClip->SyncFadesFromClip(1);
}

BOOL CFadeTool::OnLButtonUp(CWnd* view, UINT flags, int x, int y) {
  CMouseTool::OnLButtonUp(view, flags, x, y);
  if (m_nMode == 0) return FALSE;
  ReleaseCapture();
  m_nMode = 0;
  if (m_bNotMoved != 0) return FALSE;
  LONG in = 0, out = 0;
  m_pClip->GetClipPtr()->GetFades(&in, &out);
  PutBackPressFades();
  if (!CCmdFadeStream::SetFades(m_pClip, in, out, nullptr)) {
    m_pView->InvalidateClip(m_pClip);
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(kIdsNoMemory, 0);
  }
  return TRUE;
}

void CFadeTool::OnCancelMode(CWnd* view) {
  if (m_nMode != 0) {
    ReleaseCapture();
    m_nMode = 0;
    PutBackPressFades();
    m_pView->InvalidateClip(m_pClip);
    m_pClip = nullptr;
  }
  CMouseTool::OnCancelMode(view);
}

void CFadeTool::OnStreamRemoved(CStream* stream) {
  if (stream == nullptr) return;
  if (stream == m_pClip && m_nMode != 0) OnCancelMode(m_pView);
  if (stream == m_pClip) m_pClip = nullptr;
  if (stream == m_pSecond) m_pSecond = nullptr;
}

BOOL CFadeTool::ShowCurveMenu(int position, UINT checked, int x, int y) {
  m_nChecked = checked;
  CMenu menu;
  if (!menu.LoadMenu(kCurveMenu)) return FALSE;
  CMenu* first = menu.GetSubMenu(0);
  CMenu* popup = first != nullptr ? first->GetSubMenu(position) : nullptr;
  if (popup == nullptr) return FALSE;
  popup->CheckMenuItem(checked, MF_BYCOMMAND | MF_CHECKED);
  const UINT id = RunPanePopup(popup, x, y);
  // The chosen command reaches the pane as any command does.
  if (id != 0 && m_pView->GetSafeHwnd() != nullptr) m_pView->SendMessage(WM_COMMAND, id, 0);
  return TRUE;
}

BOOL CFadeTool::OnContextMenu(CWnd* view, int screenX, int screenY) {
  if (view != m_pView) return FALSE;
  CPoint p(screenX, screenY);
  if (m_pView->GetSafeHwnd() != nullptr) m_pView->ScreenToClient(&p);
  const Handles hs = FindHandles(p.x, p.y);
  LONG in = 1, out = 1;
  if (hs.clip != nullptr && ((hs.hasOut && hs.out.PtInRect(p)) || (hs.hasIn && hs.in.PtInRect(p)))) {
    m_pClip = hs.clip;
    m_pSecond = nullptr;
    m_pClip->GetClipPtr()->GetFadeCurves(&in, &out);
    if (hs.hasOut && hs.out.PtInRect(p)) return ShowCurveMenu(1, CheckedFor(1, out, 0), screenX, screenY);
    return ShowCurveMenu(0, CheckedFor(0, in, 0), screenX, screenY);
  }
  const int row = m_pView->YToRow(p.y);
  CStream* earlier = nullptr;
  CStream* later = nullptr;
  if (!m_pView->FindCrossfadePair(p.x, m_pView->GetTrackOfRow(row), &earlier, &later)) return FALSE;
  CRect a, b, both;
  m_pView->GetClipRect(row, earlier, &a);
  m_pView->GetClipRect(row, later, &b);
  if (!both.IntersectRect(&a, &b) || !both.PtInRect(p)) return FALSE;
  m_pClip = earlier;
  m_pSecond = later;
  LONG laterIn = 1, laterOut = 1;
  earlier->GetClipPtr()->GetFadeCurves(&in, &out);
  later->GetClipPtr()->GetFadeCurves(&laterIn, &laterOut);
  return ShowCurveMenu(2, CheckedFor(2, out, laterIn), screenX, screenY);
}

BOOL CFadeTool::OnCurveCommand(UINT id) {
  const CurveCommand* command = nullptr;
  for (const CurveCommand& c : kCurveCommands) {
    if (c.id == id) command = &c;
  }
  if (command == nullptr) return FALSE;
  if (m_pClip == nullptr || m_pClip->GetClipPtr() == nullptr) return TRUE;
  LONG in = 1, out = 1;
  m_pClip->GetClipPtr()->GetFadeCurves(&in, &out);
  BOOL done;
  if (command->side == 2) {
    if (m_pSecond == nullptr || m_pSecond->GetClipPtr() == nullptr) return TRUE;
    LONG laterIn = 1, laterOut = 1;
    m_pSecond->GetClipPtr()->GetFadeCurves(&laterIn, &laterOut);
    done = CCmdSetFadeCurve::SetCurves(m_pClip, m_pSecond, in, command->first, command->second, laterOut, nullptr);
  } else {
    if (command->side == 0) in = command->first;
    if (command->side == 1) out = command->first;
    done = CCmdSetFadeCurve::SetCurves(m_pClip, nullptr, in, out, 0, 0, nullptr);
  }
  if (!done) {
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(kIdsNoMemory, 0);
  }
  return TRUE;
}
