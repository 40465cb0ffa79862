// The clips pane's tool commands, keys, double click and the anchor command.
#include <algorithm>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/framework/commandids.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/undo/eventundo.h"
#include "app/undo/undohistory.h"
#include "app/views/appviews.h"
#include "core/clip.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/wndapi.h"
#include "views/clips/clipsview.h"
#include "views/clips/cliptools.h"
#include "views/trackview/mainsdataview.h"
#include "views/trackview/trackviewfactory.h"

namespace {

// The views a double click opens, by the viewer setting (7: the clip's properties).
constexpr UINT kViewers[] = {0, ID_VIEW_LOOPCONSTR, ID_VIEW_EVENTLIST, ID_VIEW_LYRICS, ID_VIEW_PIANOROLL,
                             ID_VIEW_STAFF, ID_VIEW_PANEL};
constexpr UINT kIdClipProperties = 32789;
constexpr UINT kIdFitSelection = 33746;

CClipsView::ViewOpener& Opener() {
  static CClipsView::ViewOpener opener;
  return opener;
}

}  // namespace

void CClipsView::SetViewOpener(ViewOpener opener) { Opener() = std::move(opener); }

// ---- the tool set ----

void CClipsView::SelectOnlyTool(CMouseTool* only) {
  for (auto& [id, tool] : m_tools) tool->m_bActive = tool == only ? TRUE : FALSE;
}

void CClipsView::SelectDefaultTools() {
  for (auto& [id, tool] : m_tools) {
    tool->m_bActive = id == CMouseTool::kCrop || id == CMouseTool::kFade || id == CMouseTool::kEnvelope;
  }
}

bool CClipsView::IsOnlyToolEnabled(CMouseTool* only) const {
  if (only == nullptr || !only->m_bActive) return false;
  return std::none_of(m_tools.begin(), m_tools.end(),
                      [only](const auto& entry) { return entry.second != only && entry.second->m_bActive; });
}

void CClipsView::RefreshToolCursor(CMouseTool* tool, HCURSOR fallback) {
  if (tool == nullptr || m_hWnd == nullptr) return;
  POINT p{};
  CRect window;
  ::GetCursorPos(&p);
  GetWindowRect(&window);
  if (!window.PtInRect(p)) return;
  if (!tool->OnSetCursor(this)) ::SetCursor(fallback);
}

void CClipsView::OnEnvelopeTool() {
  CMouseTool* envelope = GetTool(CMouseTool::kEnvelope);
  if (envelope == nullptr) return;
  CMouseTool* crop = GetTool(CMouseTool::kCrop);
  CMouseTool* fade = GetTool(CMouseTool::kFade);
  const bool cropOn = crop != nullptr && crop->m_bActive, fadeOn = fade != nullptr && fade->m_bActive;
  if (!envelope->m_bActive || (cropOn && fadeOn)) {
    SelectOnlyTool(envelope);
  } else if (!cropOn && !fadeOn) {
    SelectDefaultTools();
  }
  SetEnvelopeEngaged(envelope->m_bEngaged ? FALSE : TRUE);
  RefreshToolCursor(envelope, ::LoadCursor(nullptr, IDC_ARROW));
}

BOOL CClipsView::GetEnvelopeSticky() const {
  const CMouseTool* envelope = GetTool(CMouseTool::kEnvelope);
  return envelope != nullptr ? envelope->m_bEngaged : FALSE;
}

void CClipsView::SetEnvelopeEngaged(BOOL engaged) {
  if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope)) envelope->m_bEngaged = engaged;
  // The bus data pane's tool follows, so that E works in both panes.
  CTrackViewFrame* frame = GetFrame();
  if (auto* buses = frame != nullptr ? dynamic_cast<CMainsDataView*>(frame->GetMainsDataView()) : nullptr)
    buses->SetToolEngaged(engaged);
}

void CClipsView::ToggleTool(int id) {
  CMouseTool* tool = GetTool(id);
  if (tool == nullptr) return;
  if (tool->m_bActive) {
    SelectDefaultTools();
  } else {
    SelectOnlyTool(tool);
  }
  SetEnvelopeEngaged(FALSE);
  RefreshToolCursor(tool, ::LoadCursor(nullptr, IDC_ARROW));
}

void CClipsView::OnSplitTool() { ToggleTool(CMouseTool::kSplit); }
void CClipsView::OnScrubTool() { ToggleTool(CMouseTool::kScrub); }

void CClipsView::OnSelectTool() {
  SelectDefaultTools();
  SetEnvelopeEngaged(FALSE);
}

void CClipsView::SetZoomToolActive(BOOL on) {
  CMouseTool* zoom = GetTool(CMouseTool::kZoom);
  if (on && zoom != nullptr) {
    SelectOnlyTool(zoom);
  } else {
    SelectDefaultTools();
  }
  RefreshToolCursor(zoom, ::LoadCursor(nullptr, IDC_ARROW));
}

// The frame's zoom button and key switch the zoom tool on and off again.
void CClipsView::OnZoomTool() {
  CMouseTool* zoom = GetTool(CMouseTool::kZoom);
  SetZoomToolActive(zoom != nullptr && !zoom->m_bActive ? TRUE : FALSE);
}

void CClipsView::OnUpdateToolCommand(CCmdUI* ui) {
  ui->Enable(TRUE);
  CMouseTool* crop = GetTool(CMouseTool::kCrop);
  CMouseTool* fade = GetTool(CMouseTool::kFade);
  auto on = [this](int id) { return GetTool(id) != nullptr && GetTool(id)->m_bActive; };
  BOOL check = FALSE;
  switch (ui->m_nID) {
    case 33450: check = IsOnlyToolEnabled(GetTool(CMouseTool::kEnvelope)); break;
    case 32811: check = on(CMouseTool::kSplit); break;
    case 32812: check = on(CMouseTool::kScrub); break;
    case 32810: check = crop != nullptr && fade != nullptr && crop->m_bActive && fade->m_bActive; break;
    case 33119: check = on(CMouseTool::kZoom); break;
    default: break;
  }
  ui->SetCheck(check ? 1 : 0);
}

// ---- keys, double click ----

void CClipsView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  for (int id : {CMouseTool::kEnvelope, CMouseTool::kCrop, CMouseTool::kFade}) {
    if (CMouseTool* tool = GetTool(id)) tool->OnKeyDown(this, key, repeat, flags);
  }
  if (CWnd* parent = GetParentFrame()) parent->SetFocus();
  if (key == VK_ESCAPE) OnCancelMode();
  Default();
}

void CClipsView::OnLButtonDblClk(UINT flags, CPoint point) {
  m_hit = ToolViewHit(point, this);
  if (::GetCapture() != nullptr) return;
  if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope)) {
    if (envelope->OnLButtonDblClk(this, flags, point.x, point.y)) return;
  }
  m_bDoubleClickPending = TRUE;
  Default();
}

void CClipsView::RunDoubleClickAction(UINT flags, int x, int y) {
  if (::GetCapture() != nullptr) return;
  const int row = YToRow(y);
  if (row < 0 || row >= GetTrackCount()) return;
  int hitRow = -1;
  CStream* clip = nullptr;
  if (!HitTestClip(x, y, &hitRow, &clip, TRUE, -1, 0) && !HitTestClip(x, y, &hitRow, &clip, FALSE, -1, 0)) return;
  if (clip == nullptr) return;
  CTrackViewFrame* frame = GetFrame();
  if ((flags & MK_SHIFT) != 0) {
    if (frame != nullptr) frame->PostMessage(WM_COMMAND, kIdFitSelection, 0);
    return;
  }
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return;
  if (selection->GetEvtSelCount() > 0) {
    InvalidateSelection();
    selection->DeselectAll();
  }
  if (!selection->IsClipSelected(clip, FALSE)) {
    selection->SelectClip(clip);
    InvalidateSelection();
    BroadcastSelectionChange();
  }
  auto* document = dynamic_cast<CBaseDocument*>(GetDocument());
  if (document != nullptr && !g_bPlaying && clip->GetTrack() != nullptr &&
      document->GetCurrentTrack() != clip->GetTrack()->GetId()) {
    document->SetCurrentTrack(clip->GetTrack()->GetId(), TRUE);
  }
  const int viewer = selection->HasSelectedAudioEvents() ? m_nAudioViewer : m_nMidiViewer;
  if (viewer == 7) {
    SendMessage(WM_COMMAND, kIdClipProperties, 0);
    return;
  }
  if (viewer < 1 || viewer > 6 || document == nullptr) return;
  const BOOL reuse = (flags & MK_CONTROL) == 0 ? TRUE : FALSE;
  if (Opener()) {
    Opener()(document, kViewers[viewer], reuse);
  } else {
    CAppView::OpenView(document, kViewers[viewer], reuse);
  }
  if (CKorvantaDoc* doc = KorvantaDoc(); doc != nullptr && Seq() != nullptr)
    doc->NotifyViews(this, 13, static_cast<LONG>(Seq()->GetNow()));
}

// ---- the anchor ----

void CClipsView::OnSetAnchorToNow() {
  CKorvantaDoc* doc = KorvantaDoc();
  CTrkEvtSelection* selection = Selection();
  if (doc == nullptr || selection == nullptr || m_pRuler == nullptr) return;
  const LONGLONG now = m_pRuler->GetNowTime();
  for (const auto& [key, track] : Rows()) {
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* s = streams->GetItem(i);
      if (!selection->IsClipSelected(s, FALSE) || s->GetContentType() != CStream::kContentAudio) continue;
      if (s->GetOffsetStart().GetUTicks() > now || s->GetEnd().GetUTicks() <= now) continue;
      ITimeConvert* converter = s->GetTimeConverter();
      const LONGLONG nowSamples = CXTime(converter, XTimeUTicks{now}).GetSamples(nullptr, 0);
      const LONGLONG startSamples = s->GetStart().GetSamples(nullptr, 0);
      if (CModifySnapOffset* action =
              CModifySnapOffset::Create(doc, s, static_cast<LONG>(nowSamples - startSamples), this)) {
        doc->GetUndoHistory().Add(action);
      }
      return;
    }
  }
}

void CClipsView::OnUpdateSetAnchorToNow(CCmdUI* ui) {
  CTrkEvtSelection* selection = Selection();
  ui->Enable(selection != nullptr && selection->GetEvtSelCount() > 0 ? TRUE : FALSE);
}

// ---- routing ----

BOOL CClipsView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  const BOOL result = CView::OnCmdMsg(id, code, extra, info);
  // After a command the keys go back to the frame (the pane has none of its own).
  if (code == CN_COMMAND && extra == nullptr && info == nullptr && m_hWnd != nullptr && ::IsWindow(m_hWnd) &&
      ::GetFocus() == m_hWnd) {
    if (CWnd* parent = GetParentFrame()) parent->SetFocus();
  }
  return result;
}
