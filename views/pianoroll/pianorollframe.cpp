#include "views/pianoroll/pianorollframe.h"

#include <algorithm>
#include <cstring>

#include "app/document/docfile.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/transport/timeruler.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/dialogs/trackdlgs.h"
#include "platform/mfc/file.h"
#include "platform/ui/docview.h"
#include "views/pianoroll/controllerview.h"
#include "views/pianoroll/pianorolllabel.h"
#include "views/pianoroll/pianorolltracklist.h"
#include "views/pianoroll/pianorollview.h"
#include "views/pianoroll/pianorollviews.h"

namespace {

constexpr int kPlacementLength = 44;

bool ValidIndex(std::int32_t index) { return index >= 0 && index <= CPianoRollViewFrame::kMaxTrackIndex; }

// The stored count of track indices fills the record after its head exactly. The count is held to
// the track limit before the size is reckoned, or a large one wraps the size round to the head's.
bool ListFits(std::int32_t count, DWORD size, DWORD head) {
  if (count < 0 || count > CPianoRollViewFrame::kMaxTrackIndex + 1) return false;
  return size == head + 4u * static_cast<DWORD>(count);
}

}  // namespace

// ---- the stored record ------------------------------------------------------------------------

std::int32_t PianoRollViewData::Get(int offset) const {
  std::int32_t v = 0;
  std::memcpy(&v, bytes + offset, 4);
  return v;
}

void PianoRollViewData::Set(int offset, std::int32_t value) { std::memcpy(bytes + offset, &value, 4); }

bool PianoRollViewData::Read(CFile* file, const GUID& classId, DWORD size) {
  tracks.clear();
  std::memset(bytes, 0, sizeof bytes);
  // Every layout is at most its head and 2048 indices; nothing larger is read at all.
  if (file == nullptr || size > kRecordSize + 4u * (CPianoRollViewFrame::kMaxTrackIndex + 1)) return false;
  std::vector<BYTE> in(size);
  try {
    if (size != 0 && file->Read(in.data(), size) != size) return false;
  } catch (...) {
    return false;
  }
  auto at = [&in](DWORD offset) {
    std::int32_t v = 0;
    std::memcpy(&v, in.data() + offset, 4);
    return v;
  };
  auto copy = [&](int to, DWORD from, DWORD count) { std::memcpy(bytes + to, in.data() + from, count); };
  int single = -1;
  bool atFront = false;
  DWORD listAt = 0;
  DWORD count = 0;
  if (classId == CLSID_PianoRollView) {
    if (size < kRecordSize) return false;
    const std::int32_t n = at(kTrackCount);
    if (!ListFits(n, size, kRecordSize)) return false;
    copy(0, 0, kRecordSize);
    listAt = kRecordSize;
    count = static_cast<DWORD>(n);
  } else if (classId == CLSID_PianoRollViewOld3) {
    if (size < 116) return false;
    const std::int32_t n = at(112);
    if (!ListFits(n, size, 116)) return false;
    copy(0, 0, 76);
    copy(88, 76, 40);
    listAt = 116;
    count = static_cast<DWORD>(n);
  } else if (classId == CLSID_PianoRollViewOld2 || classId == CLSID_PianoRollViewOld1) {
    const bool old2 = classId == CLSID_PianoRollViewOld2;
    if (size != (old2 ? 100u : 96u)) return false;
    copy(0, 0, 44);
    copy(44, 48, 32);
    copy(88, 80, old2 ? 20 : 16);
    single = at(44);
    if (!ValidIndex(single)) return false;
    atFront = old2;
  } else {
    return false;
  }
  if (Get(kPlacement) != kPlacementLength) return false;
  for (DWORD i = 0; i < count; ++i) {
    const std::int32_t index = at(listAt + 4 * i);
    if (!ValidIndex(index)) return false;
    tracks.push_back(index);
  }
  if (single >= 0) {
    if (atFront) {
      tracks.insert(tracks.begin(), single);
    } else {
      tracks.push_back(single);
    }
  }
  Set(kTrackCount, static_cast<std::int32_t>(tracks.size()));
  return true;
}

void PianoRollViewData::Write(CFile* file) const {
  file->Write(bytes, kRecordSize);
  for (int index : tracks) {
    const std::int32_t v = index;
    file->Write(&v, 4);
  }
}

CKorvantaDoc* PaneDocument(CView* pane, const CPianoRollViewFrame* frame, CSeq* seq) {
  if (auto* doc = pane != nullptr ? dynamic_cast<CKorvantaDoc*>(pane->GetDocument()) : nullptr) return doc;
  if (auto* doc = frame != nullptr ? dynamic_cast<CKorvantaDoc*>(frame->GetFrameDocument()) : nullptr) return doc;
  return CKorvantaDoc::FromSeq(seq);
}

CDocSelection* PaneDocSelection(CView* pane, const CPianoRollViewFrame* frame, CSeq* seq) {
  CKorvantaDoc* doc = PaneDocument(pane, frame, seq);
  return doc != nullptr ? doc->GetDocSelection() : nullptr;
}

CTrkEvtSelection* PaneSelection(CView* pane, const CPianoRollViewFrame* frame, CSeq* seq) {
  CDocSelection* holder = PaneDocSelection(pane, frame, seq);
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

void DrawTimeGrid(CDC* dc, CSeq* seq, CTimeRulerView* ruler, int left, int right, const std::function<int(int)>& xOf,
                  int y1, int y2, const CRect* clipX, CPen* measurePen) {
  CMeterMap* meter = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meter == nullptr || ruler == nullptr) return;
  auto line = [&](TIME t) {
    const int x = xOf(t);
    if (clipX != nullptr && (x < clipX->left || x >= clipX->right)) return;
    dc->MoveTo(x, y1);
    dc->LineTo(x, y2);
  };
  // One pixel over 120 ticks leaves beats too dense to read; measures always show.
  if (ruler->PixelsToTicks(1) <= 120) {
    TIME t = 0;
    meter->GetNextBeatTick(std::max(0, left - 1), &t);
    for (TIME previous = -1; t < right && t > previous; previous = t, meter->GetNextBeatTick(t, &t)) line(t);
  }
  dc->SelectObject(measurePen);
  TIME t = 0;
  meter->GetNextMeasureTick(std::max(0, left - 1), &t);
  for (TIME previous = -1; t < right && t > previous; previous = t, meter->GetNextMeasureTick(t, &t)) line(t);
}

void InvertVerticalLine(CDC* dc, int x, int height) {
  const int old = dc->SetROP2(R2_NOT);
  dc->MoveTo(x, 0);
  dc->LineTo(x, height);
  dc->SetROP2(old);
}

void FillClientWithScreenColor(CWnd* wnd, CDC* dc, int entry) {
  CRect r;
  wnd->GetClientRect(&r);
  CBrush brush;
  brush.CreateSolidBrush(GetScreenColor(entry));
  dc->FillRect(&r, &brush);
}

const std::int16_t* HintRemapTable(CObject* hintObject) {
  if (auto* hint = dynamic_cast<CHintObject*>(hintObject)) {
    const auto* table = std::get_if<std::shared_ptr<const kv::hint::TrackRemapTable>>(&hint->GetPayload());
    if (table != nullptr && *table != nullptr) return (*table)->data();
  }
  return nullptr;
}

void MakeShiftRenumberMap(LPARAM param, WORD* map) {
  const int first = static_cast<std::int16_t>(param & 0xFFFF);
  const int shift = static_cast<std::int16_t>((param >> 16) & 0xFFFF);
  for (int i = 0; i <= CPianoRollViewFrame::kMaxTrackIndex; ++i) map[i] = static_cast<WORD>(i < first ? i : i + shift);
}

// ---- the frame --------------------------------------------------------------------------------

CPianoRollViewFrame::CPianoRollViewFrame() : CAppView(kCommandId) {}

CPianoRollViewFrame::~CPianoRollViewFrame() = default;

CBaseAppViewFactory* CPianoRollViewFrame::GetFactory() { return &GetPianoRollViewFactory(); }

CSeq* CPianoRollViewFrame::GetSeq() const {
  auto* doc = dynamic_cast<CBaseDocument*>(m_pDocument);
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

void CPianoRollViewFrame::SetPanes(CPianoRollView* grid, CTimeRulerView* ruler) {
  m_pGrid = grid;
  m_pRuler = ruler;
  if (m_pGrid != nullptr) m_pGrid->Attach(this, ruler);
}

void CPianoRollViewFrame::SetLabelView(CPianoRollLabelView* label) {
  m_pLabel = label;
  if (m_pLabel != nullptr) m_pLabel->Attach(this, m_pGrid);
}

void CPianoRollViewFrame::SetTrackListView(CPianoRollTrackListView* list) {
  m_pTrackList = list;
  if (m_pTrackList != nullptr) m_pTrackList->SetFrame(this);
}

int CPianoRollViewFrame::GetCharHeight() const { return m_nCharHeight > 0 ? m_nCharHeight : std::max(1, g_nLineHeight); }

void CPianoRollViewFrame::GetTitle(CString& title) {
  title.Empty();
  if (m_pDocument != nullptr) title = m_pDocument->GetTitle();
  title += " - ";
  CSeq* seq = GetSeq();
  CTrack* track = seq != nullptr ? seq->GetTrack(m_nCurrentTrack) : nullptr;
  if (track == nullptr) return;
  title += kv::doc::Text(17240, "Piano-Roll");
  title += " - ";
  if (m_tracks.size() == 1) {
    CString one;
    one.Format(kv::doc::Text(17232, "Spur %d %s").GetString(), m_nCurrentTrack + 1, track->GetName());
    title += one;
  } else {
    title += kv::doc::Text(17275, "Mehrere Spuren");
  }
}

BOOL CPianoRollViewFrame::GetTracks(int kind, CSet<CTrack*>& tracks) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return TRUE;
  if (kind == 0) {
    if (CTrack* track = seq->GetTrack(m_nCurrentTrack)) tracks.Add(track);
    return TRUE;
  }
  for (int index : m_tracks) {
    if (CTrack* track = seq->GetTrack(index)) tracks.Add(track);
  }
  return TRUE;
}

// ---- tracks -----------------------------------------------------------------------------------

void CPianoRollViewFrame::SetTrackList(const std::vector<int>& indices) {
  m_tracks.clear();
  m_visible.RemoveAll();
  m_disabled.RemoveAll();
  for (int index : indices) {
    if (std::find(m_tracks.begin(), m_tracks.end(), index) != m_tracks.end()) continue;
    m_tracks.push_back(index);
    m_visible.Add(index);
  }
  m_nCurrentTrack = m_tracks.empty() ? -1 : m_tracks.front();
}

void CPianoRollViewFrame::InitTracks(CBaseDocument* document, BOOL refresh) {
  m_tracks.clear();
  m_visible.RemoveAll();
  m_disabled.RemoveAll();
  m_nCurrentTrack = -1;
  CSet<CTrack*> tracks(16, 0, FALSE);
  if (document != nullptr && CAppView::GetTrackViewTracks(document, 1, tracks)) {
    for (int i = 0; i < tracks.GetCount(); ++i) {
      CTrack* track = tracks.GetAt(i);
      if (track == nullptr) continue;
      const int index = track->GetId();
      if (std::find(m_tracks.begin(), m_tracks.end(), index) != m_tracks.end()) continue;
      m_tracks.insert(std::upper_bound(m_tracks.begin(), m_tracks.end(), index), index);
      m_visible.Add(index);
      if (index == document->GetCurrentTrack()) m_nCurrentTrack = index;
    }
  }
  if (m_nCurrentTrack == -1 && !m_tracks.empty()) m_nCurrentTrack = m_tracks.front();
  if (refresh) AfterTrackListChange();
}

void CPianoRollViewFrame::SetCurrentTrack(int index) {
  if (index == m_nCurrentTrack || std::find(m_tracks.begin(), m_tracks.end(), index) == m_tracks.end()) return;
  m_nCurrentTrack = index;
  if (m_pGrid != nullptr) m_pGrid->OnCurrentTrackChanged();
  if (m_pController != nullptr) m_pController->OnCurrentTrackChanged();
  InvalidatePanes();
  if (m_pTrackList != nullptr) m_pTrackList->SelectCurrent();
}

void CPianoRollViewFrame::ShowTrack(int index, BOOL on) {
  const int changed = on ? m_visible.Add(index, TRUE) : m_visible.Remove(index);
  if (changed > 0) InvalidatePanes();
}

void CPianoRollViewFrame::EnableTrackEditing(int index, BOOL on) {
  const int changed = on ? m_disabled.Add(index, TRUE) : m_disabled.Remove(index);
  if (changed > 0) InvalidatePanes();
}

void CPianoRollViewFrame::MoveTrack(int from, int to) {
  const int count = static_cast<int>(m_tracks.size());
  if (from < 0 || from >= count || to < 0 || to > count) return;
  const int entry = m_tracks[static_cast<size_t>(from)];
  m_tracks.erase(m_tracks.begin() + from);
  if (from < to) --to;
  m_tracks.insert(m_tracks.begin() + to, entry);
  InvalidatePanes();
}

int CPianoRollViewFrame::RemoveTrack(int index) {
  if (index == -1) {
    m_tracks.clear();
    m_visible.RemoveAll();
    m_disabled.RemoveAll();
  } else {
    if (m_tracks.empty()) return 0;
    auto it = std::find(m_tracks.begin(), m_tracks.end(), index);
    if (it == m_tracks.end()) return 1;
    m_tracks.erase(it);
    m_visible.Remove(index);
    m_disabled.Remove(index);
  }
  if (m_tracks.empty()) {
    m_nCurrentTrack = -1;
    RequestClose();
    return 0;
  }
  if (index == m_nCurrentTrack) m_nCurrentTrack = m_tracks.front();
  return 1;
}

void CPianoRollViewFrame::RenumberTracks(const WORD* map) {
  if (map == nullptr) return;
  auto mapped = [map](int index) { return ValidIndex(index) ? static_cast<int>(map[index]) : index; };
  std::vector<int> visible;
  std::vector<int> disabled;
  for (int i = 0; i < m_visible.GetCount(); ++i) visible.push_back(mapped(m_visible.GetAt(i)));
  for (int i = 0; i < m_disabled.GetCount(); ++i) disabled.push_back(mapped(m_disabled.GetAt(i)));
  for (int& index : m_tracks) index = mapped(index);
  m_visible.RemoveAll();
  m_disabled.RemoveAll();
  for (int index : visible) m_visible.Add(index);
  for (int index : disabled) m_disabled.Add(index);
  m_nCurrentTrack = mapped(m_nCurrentTrack);
  if (std::find(m_tracks.begin(), m_tracks.end(), m_nCurrentTrack) == m_tracks.end()) {
    m_nCurrentTrack = m_tracks.empty() ? -1 : m_tracks.front();
  }
  if (m_pGrid != nullptr) m_pGrid->OnCurrentTrackChanged();
}

void CPianoRollViewFrame::ShiftTracks(int delta) {
  CSeq* seq = GetSeq();
  if (seq == nullptr || (delta != 1 && delta != -1)) return;
  std::vector<int> former(m_tracks);
  std::sort(former.begin(), former.end());
  std::vector<int> next;
  for (int index : former) {
    const int shifted = index + delta;
    // The renumber map has 2048 entries: an index past it could never be renumbered.
    if (seq->GetTrack(index) == nullptr || !ValidIndex(shifted)) continue;
    if (seq->GetTrack(shifted) == nullptr) CTrack::Create(seq, shifted, 0);
    if (seq->GetTrack(shifted) != nullptr) next.push_back(shifted);
  }
  if (next.empty()) {
    // Stepping back past the first track shows the last ordinary one, as the other note views do.
    const int fallback = delta > 0 ? 0 : seq->GetChildCount() - 2;
    if (seq->GetTrack(fallback) != nullptr) next.push_back(fallback);
  }
  SetTrackList(next);
  AfterTrackListChange();
}

void CPianoRollViewFrame::PickTracks() {
  std::vector<int> next;
  if (!PickShownTracks(GetSeq(), m_tracks, m_pHost, &next)) return;
  SetTrackList(next);
  AfterTrackListChange();
}

COLORREF CPianoRollViewFrame::GetTrackColor(int index) const {
  return m_disabled.Contains(index) ? RGB(0xC0, 0xC0, 0xC0) : GetCycleColor(index);
}

void CPianoRollViewFrame::RequestClose() {
  m_bCloseRequested = true;
  if (m_pHost != nullptr && m_pHost->GetSafeHwnd() != nullptr) m_pHost->PostMessage(WM_CLOSE, 0, 0);
}

void CPianoRollViewFrame::AfterTrackListChange() {
  if (m_pGrid != nullptr) m_pGrid->OnCurrentTrackChanged();
  if (m_pTrackList != nullptr) m_pTrackList->Fill();
  InvalidatePanes();
  if (m_pHost != nullptr && m_pHost->GetSafeHwnd() != nullptr) {
    CString title;
    GetTitle(title);
    m_pHost->SetWindowText(title);
  }
}

void CPianoRollViewFrame::InvalidatePanes() {
  if (m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr) m_pGrid->Invalidate();
  if (m_pLabel != nullptr && m_pLabel->GetSafeHwnd() != nullptr) m_pLabel->Invalidate();
  if (m_pController != nullptr) m_pController->InvalidateAll();
}

void CPianoRollViewFrame::SetPanesTopPitch(int pitch) {
  if (m_pGrid != nullptr) {
    m_pGrid->SetTopPitch(pitch);
    m_pGrid->UpdateVScrollBar();
    pitch = m_pGrid->GetTopPitch();
  }
  if (m_pLabel != nullptr) {
    m_pLabel->SetTopPitch(pitch);
    m_pLabel->UpdateVScrollBar();
  }
  InvalidatePanes();
}

// ---- tools ------------------------------------------------------------------------------------

void CPianoRollViewFrame::SelectTool(int code) {
  if (code < 5 || code > 9) code = 5;
  m_nTool = code;
  if (m_pGrid != nullptr) m_pGrid->SetTool(code);
  if (m_pController != nullptr) m_pController->SetTool(code);
}

void CPianoRollViewFrame::ToggleZoomTool() {
  if (m_pGrid == nullptr) return;
  if (m_pGrid->GetZoomMode()) {
    m_pGrid->SetZoomMode(false);
    SelectTool(m_nToolBeforeZoom);
    return;
  }
  m_nToolBeforeZoom = m_nTool;
  SelectTool(5);
  m_pGrid->SetZoomMode(true);
}

// ---- vertical zoom ----------------------------------------------------------------------------

void CPianoRollViewFrame::PushZoomHistory() {
  try {
    m_history.insert(m_history.begin(), CZoomHistoryStep{m_pGrid != nullptr ? m_pGrid->GetTopPitch() : 72, m_nVertZoom});
  } catch (...) {
    // Without memory the step is not recorded; the zoom itself still changes.
  }
}

void CPianoRollViewFrame::SetVerticalZoom(int zoom) {
  PushZoomHistory();
  const int height = m_pGrid != nullptr ? m_pGrid->GetClientRectangle().Height() : 0;
  auto half = [&](int z) { return (height / 2) / std::max(1, RowHeightAt(z)); };
  const int oldTop = m_pGrid != nullptr ? m_pGrid->GetTopPitch() : 72;
  const int top = std::min(127, (oldTop - half(m_nVertZoom)) + half(zoom));
  m_nVertZoom = zoom;
  SetPanesTopPitch(top);
}

bool CPianoRollViewFrame::ZoomIn(bool shift) {
  if (m_nVertZoom <= 2) return false;
  int next = 2;
  if (!shift) {
    const auto* it = std::find(std::begin(kZoomSteps), std::end(kZoomSteps), m_nVertZoom);
    next = it != std::begin(kZoomSteps) && it != std::end(kZoomSteps) ? *(it - 1) : 2;
  }
  SetVerticalZoom(next);
  return true;
}

bool CPianoRollViewFrame::ZoomOut(bool shift) {
  if (m_nVertZoom >= 12 || RowHeight() <= 0) return false;
  int next = 12;
  if (!shift) {
    const auto* it = std::find(std::begin(kZoomSteps), std::end(kZoomSteps), m_nVertZoom);
    next = it != std::end(kZoomSteps) && it + 1 != std::end(kZoomSteps) ? *(it + 1) : 12;
  }
  SetVerticalZoom(next);
  return true;
}

int CPianoRollViewFrame::ZoomStepOf(double value) {
  if (value < 2.5) return 2;
  if (value < 3.5) return 3;
  if (value < 5) return 4;
  if (value < 7) return 6;
  if (value < 10) return 8;
  return 12;
}

void CPianoRollViewFrame::OnVerticalFader(double value) {
  const int step = ZoomStepOf(value);
  if (step != m_nVertZoom) SetVerticalZoom(step);
}

void CPianoRollViewFrame::ZoomToPitchRange(int visibleTop, int visibleBottom, int rangeTop, int rangeBottom) {
  PushZoomHistory();
  const int span = visibleTop - visibleBottom;
  const double r = span != 0 ? static_cast<double>(rangeTop - rangeBottom) / span * m_nVertZoom : m_nVertZoom;
  m_nVertZoom = ZoomStepOf(r);
  SetPanesTopPitch(rangeTop);
}

void CPianoRollViewFrame::CenterPitch(int pitch) {
  if (m_pGrid == nullptr) return;
  const int half = (m_pGrid->GetClientRectangle().Height() / 2) / std::max(1, RowHeight());
  // -1 is raised by the grid's scroll limits to the lowest top: the bottom rows show.
  SetPanesTopPitch(pitch > half ? std::min(pitch + half, 127) : -1);
}

void CPianoRollViewFrame::ZoomBack() {
  if (m_history.empty()) return;
  const CZoomHistoryStep step = m_history.front();
  m_history.erase(m_history.begin());
  m_nVertZoom = step.zoom;
  SetPanesTopPitch(step.topPitch);
}

void CPianoRollViewFrame::GetPaneSizes(int* outer0, int* outer1, int* controller) const {
  *outer0 = m_nOuterWidth0;
  *outer1 = m_nOuterWidth1;
  *controller = m_controller.height;
}

void CPianoRollViewFrame::SetPaneSizes(int outer0, int outer1, int controller) {
  m_nOuterWidth0 = outer0;
  m_nOuterWidth1 = outer1;
  m_controller.height = controller;
}

// ---- stored layout ----------------------------------------------------------------------------

BOOL CPianoRollViewFrame::SaveViewData(CFile* file, BOOL) {
  if (file == nullptr) return FALSE;
  PianoRollViewData data;
  WINDOWPLACEMENT placement{};
  placement.length = kPlacementLength;
  if (m_pHost != nullptr && m_pHost->GetSafeHwnd() != nullptr) m_pHost->GetWindowPlacement(&placement);
  placement.length = kPlacementLength;
  std::memcpy(data.bytes, &placement, sizeof placement);
  data.Set(PianoRollViewData::kHorzZoom, m_pRuler != nullptr ? m_pRuler->GetZoom() : 0);
  data.Set(PianoRollViewData::kVertZoom, m_nVertZoom);
  data.Set(PianoRollViewData::kTool, m_nTool);
  if (m_pGrid != nullptr) m_pGrid->SaveViewData(data.bytes);
  if (m_pController != nullptr) m_pController->SaveViewData(m_controller);
  data.Set(PianoRollViewData::kControllerScale, m_controller.scale);
  data.Set(PianoRollViewData::kControllerKind, m_controller.kind);
  data.Set(PianoRollViewData::kControllerNumber, m_controller.number);
  data.Set(PianoRollViewData::kControllerChannel, m_controller.channel);
  int outer0 = 0;
  int outer1 = 0;
  int controller = 0;
  GetPaneSizes(&outer0, &outer1, &controller);
  data.Set(PianoRollViewData::kControllerHeight, controller);
  data.Set(PianoRollViewData::kOuterWidth0, outer0);
  data.Set(PianoRollViewData::kOuterWidth1, outer1);
  if (m_pRuler != nullptr) {
    const CSnapGrid& grid = m_pRuler->m_grid;
    data.Set(PianoRollViewData::kSnapDialogOption, m_pRuler->m_nSnapDialogValue);
    data.Set(PianoRollViewData::kSnapResolution, grid.m_bOn ? grid.m_nResolution : 1);
    data.Set(PianoRollViewData::kSnapMode, grid.GetMode());
    data.Set(PianoRollViewData::kSnapValue2, grid.m_bOn ? static_cast<std::int32_t>(grid.m_rtInterval) : 1);
    data.Set(PianoRollViewData::kSnapValue3, grid.m_bOn ? grid.GetZeroCrossing() : 0);
  }
  data.tracks = m_tracks;
  data.Set(PianoRollViewData::kTrackCount, static_cast<std::int32_t>(m_tracks.size()));
  try {
    data.Write(file);
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

BOOL CPianoRollViewFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL mode) {
  if (classId == nullptr) return FALSE;
  PianoRollViewData data;
  if (!data.Read(file, *classId, size)) return FALSE;
  // Keeping the current tracks needs some: a piano roll that shows none takes the record's.
  if (mode != 0 && m_tracks.empty()) mode = 0;
  if (mode == 0) {
    // Every listed track must exist before anything of the record is applied.
    CSeq* seq = GetSeq();
    for (int index : data.tracks) {
      if (seq == nullptr || seq->GetTrack(index) == nullptr) return FALSE;
    }
  }
  ApplyViewData(data, mode);
  return TRUE;
}

void CPianoRollViewFrame::ApplyViewData(const PianoRollViewData& data, BOOL mode) {
  if (mode == 0) {
    SetTrackList(data.tracks);
    if (m_pGrid != nullptr) m_pGrid->OnCurrentTrackChanged();
    if (m_pTrackList != nullptr) m_pTrackList->Fill();
  }
  if (m_pHost != nullptr && m_pHost->GetSafeHwnd() != nullptr) {
    WINDOWPLACEMENT placement{};
    std::memcpy(&placement, data.bytes, sizeof placement);
    if (CBaseAppView* view = CBaseAppView::FromWnd(m_pHost)) view->CalcInitialFrameRect(&placement);
  }
  if (m_pRuler != nullptr && data.Get(PianoRollViewData::kHorzZoom) > 0) {
    m_pRuler->SetZoom(std::clamp(data.Get(PianoRollViewData::kHorzZoom), 1, 400));
  }
  const int zoom = data.Get(PianoRollViewData::kVertZoom);
  if (std::find(std::begin(kZoomSteps), std::end(kZoomSteps), zoom) != std::end(kZoomSteps)) m_nVertZoom = zoom;
  SelectTool(data.Get(PianoRollViewData::kTool));
  if (m_pGrid != nullptr) m_pGrid->RestoreViewData(data.bytes, mode);
  m_controller.scale = data.Get(PianoRollViewData::kControllerScale);
  m_controller.kind = data.Get(PianoRollViewData::kControllerKind);
  m_controller.number = data.Get(PianoRollViewData::kControllerNumber);
  if (m_pController != nullptr) m_pController->RestoreViewData(m_controller);
  const int controller = std::max(0, data.Get(PianoRollViewData::kControllerHeight));
  if (m_pRuler != nullptr) {
    CSnapGrid& grid = m_pRuler->m_grid;
    m_pRuler->m_nSnapDialogValue = data.Get(PianoRollViewData::kSnapDialogOption);
    const int resolution = data.Get(PianoRollViewData::kSnapResolution);
    grid.m_bOn = resolution > 1 || resolution == -1 ? TRUE : FALSE;
    if (grid.m_bOn) grid.m_nResolution = resolution;
    grid.SetMode(data.Get(PianoRollViewData::kSnapMode));
    grid.m_rtInterval = data.Get(PianoRollViewData::kSnapValue2);
    grid.SetZeroCrossing(data.Get(PianoRollViewData::kSnapValue3) != 0 ? TRUE : FALSE);
  }
  const int width0 = data.Get(PianoRollViewData::kOuterWidth0);
  const int width1 = data.Get(PianoRollViewData::kOuterWidth1);
  int outer0 = 0;
  int outer1 = 0;
  int oldController = 0;
  GetPaneSizes(&outer0, &outer1, &oldController);
  if (width0 > 0 && width1 > 0) {
    SetPaneSizes(width0, width1, controller);
  } else {
    // No stored widths: the track list is hidden.
    SetPaneSizes(outer0 + outer1, 0, controller);
  }
  if (m_pGrid != nullptr) {
    if (m_pRuler != nullptr && m_pRuler->GetSafeHwnd() != nullptr && GetSeq() != nullptr) m_pRuler->CenterTime(GetSeq()->GetNow());
    SetPanesTopPitch(m_pGrid->FitTopPitch());
  }
}
