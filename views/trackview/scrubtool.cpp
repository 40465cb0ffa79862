#include "views/trackview/scrubtool.h"

#include <algorithm>

#include "app/document/korvantadoc.h"
#include "app/ruler/xtimeruler.h"
#include "app/shell/hwswitch.h"
#include "app/shell/transportflags.h"
#include "audio/engine/audtransport.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/docview.h"
#include "platform/ui/wndapi.h"
#include "views/auxviews/video/videofollow.h"
#include "views/trackview/strips/tvtrackstrip.h"
#include "views/trackview/trackviewfactory.h"

namespace {
CScrubTool::VideoFinder& Finder() {
  static CScrubTool::VideoFinder finder;
  return finder;
}
}  // namespace

void CScrubTool::SetVideoFinder(VideoFinder finder) { Finder() = std::move(finder); }

IVideoFollower* CScrubTool::FindVideoView() const {
  return Finder() ? Finder()(m_pDoc) : kv::video::FindVideoFollower(m_pDoc);
}

CScrubTool::CScrubTool(CToolView* pane, CKorvantaDoc* doc) : CMouseTool(kScrub, ::LoadCursor(nullptr, "SCRUB"), doc, pane) {}

CScrubTool::~CScrubTool() {
  // A tool that goes mid-scrub leaves neither the engine scrubbing nor the project muted.
  if (m_bButtonDown) OnCancelMode(nullptr);
}

void CScrubTool::MuteAll(BOOL mute) {
  if (m_pDoc == nullptr) return;
  for (const auto& [key, track] : m_pDoc->GetTrackMap()) {
    if (track != nullptr) track->ChangeMuteFlags(mute ? kScrubMute : 0, mute ? 0 : kScrubMute);
  }
}

void CScrubTool::MuteRow(int row, BOOL mute) {
  if (row < 0 || m_pPane == nullptr) return;
  if (CTrack* track = m_pPane->GetRowTrack(row)) track->ChangeMuteFlags(mute ? kScrubMute : 0, mute ? 0 : kScrubMute);
}

CXTime CScrubTool::EnginePosition() const {
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  CXTime t(seq != nullptr ? seq->GetTimeConverter() : nullptr);
  t.SetSamples(CAudTransport::GetPosition(), 0);
  return t;
}

BOOL CScrubTool::OnLButtonDown(CWnd* view, UINT flags, int x, int y) {
  if (g_bPlaying || g_bRecording || m_pPane == nullptr) return FALSE;
  SetActiveHardwareDoc(m_pDoc);
  m_pVideoView = FindVideoView();
  m_bOnRuler = dynamic_cast<CXTimeRulerView*>(view) != nullptr ? TRUE : FALSE;
  MuteAll(TRUE);
  CTrackViewFrame* frame = m_pPane->GetFrame();
  if (m_bOnRuler) {
    // On the ruler every audio track of the track pane is heard.
    if (CTrackView* tracks = frame != nullptr ? frame->GetTrackView() : nullptr; tracks != nullptr && m_pDoc != nullptr) {
      for (const auto& [key, track] : m_pDoc->GetTrackMap()) {
        auto* strip = dynamic_cast<CTVTrackStrip*>(tracks->GetStrip(key, TRUE));
        if (strip == nullptr || strip->GetKindOfStrip() != kStripAudioTrack) continue;
        if (CTrack* own = strip->GetTrack()) own->ChangeMuteFlags(0, kScrubMute);
      }
    }
    CRect window;
    if (view != nullptr && view->GetSafeHwnd() != nullptr) {
      view->GetWindowRect(&window);
      const RECT keep{0, window.top, ::GetSystemMetrics(SM_CXVIRTUALSCREEN), window.bottom};
      ::ClipCursor(&keep);
    }
  }
  CAudTransport::EnableScrubbing(1, m_pPane->XToSample(std::max(x, 0)));
  Press(flags, x, y);
  if (view != nullptr && view->GetSafeHwnd() != nullptr) view->SetCapture();
  m_pTimerWnd = nullptr;
  if (m_bOnRuler) {
    m_pTimerWnd = frame != nullptr ? frame->GetClipsView() : nullptr;
  } else if (view != nullptr && view == dynamic_cast<CWnd*>(m_pPane)) {
    m_pTimerWnd = view;
  }
  if (m_pTimerWnd != nullptr && m_pTimerWnd->GetSafeHwnd() != nullptr) m_pTimerWnd->SetTimer(kTimerId, kTimerPeriod, nullptr);
  m_nAudibleRow = -1;
  OnMouseMove(view, flags, x, y);
  return TRUE;
}

BOOL CScrubTool::OnMouseMove(CWnd* view, UINT flags, int x, int y) {
  ::SetCursor(m_hCursor);
  if (!m_bButtonDown || m_pPane == nullptr) return TRUE;
  CMouseTool::OnMouseMove(view, flags, x, y);
  if (!m_bOnRuler) {
    int row = m_pPane->YToRow(y);
    // Below the last track no track is heard.
    if (row < 0 || m_pPane->GetRowTrack(row) == nullptr) row = -1;
    if (row != m_nAudibleRow) {
      MuteRow(m_nAudibleRow, TRUE);
      m_nAudibleRow = row;
      MuteRow(row, FALSE);
    }
  }
  CAudTransport::ScrubTo(m_pPane->XToSample(std::max(x, 0)));
  CAudTransport::PumpData();
  return TRUE;
}

void CScrubTool::OnTimer(CWnd*, UINT_PTR id) {
  if (id != kTimerId) return;
  CAudTransport::PumpData();
  if (m_pDoc == nullptr) return;
  const LONGLONG uticks = EnginePosition().GetUTicks();
  const LONGLONG ticks = (uticks >> 16) + ((uticks & 0x8000) != 0 ? 1 : 0);
  m_pDoc->NotifyViews(nullptr, 13, static_cast<LONG>(ticks));
  // Found again: the view may have closed since the scrub began.
  if (m_pVideoView != nullptr && (m_pVideoView = FindVideoView()) != nullptr)
    m_pVideoView->ShowFrameAt(static_cast<TIME>(ticks));
}

BOOL CScrubTool::OnLButtonUp(CWnd* view, UINT, int, int) {
  if (!m_bButtonDown) return FALSE;
  if (CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr) seq->SetNowTime(EnginePosition());
  OnCancelMode(view);
  MuteAll(FALSE);
  return TRUE;
}

void CScrubTool::OnCancelMode(CWnd*) {
  if (!m_bButtonDown) return;
  ::ReleaseCapture();
  Release();
  if (m_pTimerWnd != nullptr && m_pTimerWnd->GetSafeHwnd() != nullptr) m_pTimerWnd->KillTimer(kTimerId);
  m_pTimerWnd = nullptr;
  CAudTransport::EnableScrubbing(0, 0);
  // The view attaches its window again only when its track has clips.
  if (m_pVideoView != nullptr && (m_pVideoView = FindVideoView()) != nullptr) m_pVideoView->Refresh(FALSE);
  m_pVideoView = nullptr;
  ::ClipCursor(nullptr);
  // A scrub that ends without a release must not leave the project silent.
  MuteAll(FALSE);
}
