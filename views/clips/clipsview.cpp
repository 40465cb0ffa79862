#include "views/clips/clipsview.h"

#include <algorithm>

#include "app/framework/basedoc.h"
#include "core/seq.h"
#include "core/track.h"
#include "settings/appregkey.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvoptionsdlg.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNCREATE(CClipsView, CView)
BEGIN_MESSAGE_MAP(CClipsView, CView)
ON_COMMAND(CClipsView::kIdViewOptions, OnViewOptions)
END_MESSAGE_MAP()

void RegisterClipsPane() { CTrackViewFrame::SetClipsPaneClass(RUNTIME_CLASS(CClipsView)); }

CClipsView::CClipsView() {
  CAppRegKey key("Track View", FALSE);
  m_bDrawClipNames = key.GetDword("DrawClipNames", 1) != 0 ? TRUE : FALSE;
  m_bDrawClipContents = key.GetDword("DrawClipContents", 1) != 0 ? TRUE : FALSE;
  m_bAudioAsDb = key.GetDword("AudioAsDb", 0) != 0 ? TRUE : FALSE;
  m_nAudioViewer = static_cast<int>(key.GetDword("AudioViewer", static_cast<DWORD>(-1)));
  m_nMidiViewer = static_cast<int>(key.GetDword("MidiViewer", static_cast<DWORD>(-1)));
}

void CClipsView::OnDraw(CDC* dc) {
  CRect rect;
  GetClientRect(&rect);
  dc->FillSolidRect(&rect, RGB(160, 160, 164));
}

CTrackViewFrame* CClipsView::GetFrame() {
  for (CWnd* w = GetParent(); w != nullptr; w = w->GetParent())
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(w)) return frame;
  return nullptr;
}

CTVStateManager* CClipsView::Manager() {
  CTrackViewFrame* frame = GetFrame();
  return frame != nullptr ? frame->GetStateManager() : nullptr;
}

int CClipsView::GetRowHeight(int row) {
  CTVStateManager* manager = Manager();
  StripState state;
  if (manager == nullptr || manager->GetState(0, row, &state) != S_OK) return kRowPastEndHeight;
  return state.shown ? state.height : 0;
}

int CClipsView::RowToY(int row) {
  CTrackViewFrame* frame = GetFrame();
  CTVStateManager* manager = Manager();
  if (frame == nullptr || manager == nullptr) return row * kRowPastEndHeight;
  const int count = manager->GetCount(0);
  if (row <= count) {
    int top = 0;
    return manager->GetTop(0, row, &top) == S_OK ? top : 0;
  }
  int bottom = 0;
  manager->GetTop(0, count, &bottom);
  return bottom + (row - count) * kRowPastEndHeight;
}

int CClipsView::YToRow(int y) {
  CTrackViewFrame* frame = GetFrame();
  return frame != nullptr ? frame->YToTrackIndex(y) : y / kRowPastEndHeight;
}

int CClipsView::RowsHeight(int n) { return RowToY(n) - RowToY(0); }

int CClipsView::GetVisibleRowsBefore(int row) {
  CTVStateManager* manager = Manager();
  if (manager == nullptr) return row;
  int shown = 0;
  for (int i = 0; i < row; ++i) {
    StripState state;
    if (manager->GetState(0, i, &state) != S_OK) break;
    if (state.shown) ++shown;
  }
  return shown;
}

int CClipsView::GetShownRow(int position) {
  CTVStateManager* manager = Manager();
  int row = -1;
  if (manager == nullptr || manager->GetNthShown(0, position, nullptr, &row) != S_OK) return -1;
  return row;
}

void CClipsView::GetRowRect(int row, RECT* out) {
  CRect client(0, 0, 0, 0);
  if (m_hWnd != nullptr) GetClientRect(&client);
  const int top = RowToY(row);
  *out = CRect(0, top, client.right, top + GetRowHeight(row));
}

CTrack* CClipsView::GetTrackAt(int, int y) {
  auto* document = dynamic_cast<CBaseDocument*>(GetDocument());
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr ? seq->GetTrack(TrackOfRow(YToRow(y))) : nullptr;
}

int CClipsView::TrackOfRow(int row) {
  CTVStateManager* manager = Manager();
  if (manager == nullptr || row < 0 || row >= manager->GetCount(0)) return -1;
  return RowToTrackIndex(row);
}

void CClipsView::InvalidateRow(int row, const RECT*) {
  if (m_hWnd == nullptr) return;
  CRect r;
  GetRowRect(row, &r);
  InvalidateRect(&r, TRUE);
}

void CClipsView::GetRowRecords(std::vector<ClipsRowRecord>* rows) {
  rows->clear();
  CTVStateManager* manager = Manager();
  auto* document = dynamic_cast<CBaseDocument*>(GetDocument());
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (manager == nullptr || seq == nullptr) return;
  for (int row = 0, n = manager->GetCount(0); row < n; ++row) {
    StripState state;
    if (manager->GetState(0, row, &state) != S_OK) break;
    CTrack* track = seq->GetTrack(TrackOfRow(row));
    if (!state.shown || track == nullptr || !track->IsAudio()) continue;
    ClipsRowRecord record;
    record.zoom = static_cast<float>(state.laneZoom);
    record.channels = 1;
    record.top = state.top;
    record.height = state.height;
    rows->push_back(record);
  }
}

void CClipsView::AdjustWaveZoom(CPoint start, CPoint previous, CPoint point) {
  CTVStateManager* manager = Manager();
  const int row = YToRow(start.y);
  StripState state;
  if (manager == nullptr || manager->GetState(0, row, &state) != S_OK) return;
  const float moved = static_cast<float>(previous.y - point.y) * kWaveZoomPerPixel;
  const double zoom = std::clamp(static_cast<float>(state.laneZoom) + moved, kMinWaveZoom, kMaxWaveZoom);
  if (zoom == state.laneZoom) return;
  state.laneZoom = zoom;
  manager->SetState(0, row, &state);
  InvalidateRow(row, nullptr);
}

void CClipsView::FillOptions(CTrackViewOptionsDlg* dialog) {
  dialog->m_nAudioView = m_nAudioViewer;
  dialog->m_nMidiView = m_nMidiViewer;
  dialog->m_bClipNames.m_value = m_bDrawClipNames;
  dialog->m_bClipContents.m_value = m_bDrawClipContents;
  dialog->m_bAudioAsDb.m_value = m_bAudioAsDb;
  if (CTrackViewFrame* frame = GetFrame()) {
    dialog->m_bVerticalRules.m_value = frame->m_bVerticalRules;
    dialog->m_bLeftClickSetsNow.m_value = frame->m_bSetNowOnLeftClick;
    dialog->m_bRightClickSetsNow.m_value = frame->m_bSetNowOnRightClick;
    dialog->m_bWaveScale.m_value = frame->GetSplitter().IsScaleShown();
  }
}

void CClipsView::StoreOptions(const CTrackViewOptionsDlg& dialog) {
  CTrackViewFrame* frame = GetFrame();
  if (frame != nullptr) {
    frame->SetSetNowOnLeftClick(dialog.m_bLeftClickSetsNow.m_value != 0);
    frame->SetSetNowOnRightClick(dialog.m_bRightClickSetsNow.m_value != 0);
    frame->SetVerticalRules(dialog.m_bVerticalRules.m_value != 0);
  }
  const BOOL audioAsDbChanged = (dialog.m_bAudioAsDb.m_value != 0) != (m_bAudioAsDb != 0);
  m_bDrawClipNames = dialog.m_bClipNames.m_value != 0;
  m_bDrawClipContents = dialog.m_bClipContents.m_value != 0;
  m_bAudioAsDb = dialog.m_bAudioAsDb.m_value != 0;
  m_nAudioViewer = dialog.m_nAudioView;
  m_nMidiViewer = dialog.m_nMidiView;
  CAppRegKey key("Track View", TRUE);
  key.SetDword("DrawClipNames", m_bDrawClipNames ? 1 : 0);
  key.SetDword("DrawClipContents", m_bDrawClipContents ? 1 : 0);
  key.SetDword("AudioAsDb", m_bAudioAsDb ? 1 : 0);
  key.SetDword("AudioViewer", static_cast<DWORD>(m_nAudioViewer));
  key.SetDword("MidiViewer", static_cast<DWORD>(m_nMidiViewer));
  if (frame == nullptr) return;
  if (audioAsDbChanged)
    if (CTrackView* tracks = frame->GetTrackView()) tracks->Invalidate(TRUE);
  frame->GetSplitter().HideWaveScale(dialog.m_bWaveScale.m_value != 0);
  frame->GetSplitter().RecalcLayoutKeepingBusRow(TRUE);
  Invalidate(TRUE);
  if (CView* data = frame->GetMainsDataView()) data->Invalidate(TRUE);
}

void CClipsView::OnViewOptions() {
  CTrackViewOptionsDlg dialog(this);
  FillOptions(&dialog);
  if (dialog.DoModal() == IDOK) StoreOptions(dialog);
}
