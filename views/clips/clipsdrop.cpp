// The clips pane as a drop target: files dropped by the shell (media files become clips, one other
// file is merged and pasted), and clips dragged inside the program (moved or copied within the
// pane, pasted from elsewhere).
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/framework/baseapp.h"
#include "app/framework/importwave.h"
#include "edit/tools/waveopen.h"
#include "app/ruler/snapgrid.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/shell/waveinfo.h"
#include "app/transport/transportcmds.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/dragdrop.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "views/clips/clipsview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvsavedstate.h"
#include "views/trackview/tvstate.h"

namespace {

constexpr UINT kIdsOneFileOnly = 16597;
constexpr int kFileRowHeight = 18;
constexpr UINT kHintDropImport = 31;

std::vector<std::string> DroppedPaths(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Read whole: a path cut short could name another file.
    const UINT length = ::DragQueryFile(drop, i, nullptr, 0);
    std::string path(static_cast<std::size_t>(length) + 1, '\0');
    const UINT copied = ::DragQueryFile(drop, i, path.data(), length + 1);
    path.resize(copied);
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

BOOL CClipsView::IsMediaFileExtension(const char* path) {
  static const char* const kExtensions[] = {".wav", ".mpg", ".mp2", ".mp3", ".mpeg", ".aiff", ".aif", ".asf", ".au", ".snd"};
  if (path == nullptr) return FALSE;
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr || dot[1] == '\0' || std::strchr(dot, '/') != nullptr) return FALSE;
  for (const char* extension : kExtensions) {
    if (::strcasecmp(dot, extension) == 0) return TRUE;
  }
  return FALSE;
}

LONGLONG CClipsView::FileDragLength(const std::string& path) {
  CSeq* seq = Seq();
  WaveFileInfo info;
  if (seq == nullptr || !info.Read(path)) return 0;
  if (info.hasAcid) return info.beats > 0 ? static_cast<LONGLONG>(info.beats) * 960 * kUTicksPerTick : 0;
  CXTime length(seq->GetTimeConverter());
  length.SetSamples(static_cast<LONGLONG>(info.frames), 0);
  return length.GetUTicks();
}

void CClipsView::DropPoint(CPoint point, BOOL ole, LONGLONG* time, int* row) {
  if (ole) {
    *time = XToTime(std::max<int>(point.x, 0) - m_drag.m_nDragOffsetX, TRUE);
  } else {
    const LONGLONG t = RulerTime(std::max<int>(point.x, 0)) + m_tOrigin;
    *time = m_pRuler != nullptr ? m_pRuler->GetSnapGrid().SnapTime(t) : t;
  }
  const int count = GetTrackCount();
  int r = YToRow(point.y);
  if (r >= count) r = count;
  if (r < 1) r = 0;
  *row = r;
}

int CClipsView::RowToDropTrack(int row) {
  const int count = GetTrackCount();
  if (row < count) return RowToTrackKey(row);
  return count > 0 ? RowToTrackKey(count - 1) + 1 + (row - count) : row;
}

// ---- files from the shell ----

LRESULT CClipsView::OnDropFilesMessage(WPARAM wParam, LPARAM) {
  OnDropFiles(reinterpret_cast<HDROP>(wParam));
  return Default();
}

void CClipsView::OnDropFiles(HDROP drop) {
  const std::vector<std::string> paths = DroppedPaths(drop);
  int media = 0, other = 0;
  for (const std::string& path : paths) (IsMediaFileExtension(path.c_str()) ? media : other)++;
  if (other > 1 || (other >= 1 && media >= 1)) {
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(kIdsOneFileOnly, 0);
    ::DragFinish(drop);
    return;
  }
  CKorvantaDoc* document = KorvantaDoc();
  CSeq* seq = Seq();
  if (document == nullptr || seq == nullptr || paths.empty()) {
    ::DragFinish(drop);
    return;
  }
  POINT at{0, 0};
  ::DragQueryPoint(drop, &at);
  LONGLONG time = 0;
  int row = 0;
  DropPoint(CPoint(at), FALSE, &time, &row);
  const CXTime when(seq->GetTimeConverter(), XTimeUTicks{time});
  const BOOL wasPlaying = g_bPlaying;
  if (wasPlaying) OnStop();
  bool done = false;
  if (media > 0) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      document->NotifyViews(this, kHintDropImport, static_cast<LONG>(wasPlaying));
      if (ImportWaveFile(document, paths[i].c_str(), when, row + static_cast<int>(i))) done = true;
    }
  } else if (document->Merge(paths.front().c_str()) && CSeqClipboard::Get().GetSeq() != nullptr &&
             CSeqClipboard::Get().GetSeq()->GetChildren()->GetCount() > 0) {
    // The readers refuse what they cannot parse; a failed merge leaves the project alone.
    PasteOptions options;
    options.time = when;
    options.track = RowToDropTrack(row);
    options.ask = false;
    auto paste = std::make_unique<CCmdPaste>(seq, options);
    if (paste->RunWithoutDialog(Selection(), TRUE) && paste->CanUndo() && document->GetUndoHistory().Add(paste.get())) {
      paste.release();
      done = true;
    }
  }
  if (wasPlaying && done) OnPlay();
  ::DragFinish(drop);
}

BOOL CClipsView::PrepareFileDragFeedback(COleDataObject* data, DWORD, CPoint point) {
  if (data == nullptr || !data->IsDataAvailable(static_cast<CLIPFORMAT>(CF_HDROP))) return FALSE;
  HGLOBAL block = data->GetGlobalData(static_cast<CLIPFORMAT>(CF_HDROP));
  if (block == nullptr) return TRUE;
  const std::vector<std::string> paths = DroppedPaths(reinterpret_cast<HDROP>(block));
  ::GlobalFree(block);
  int media = 0;
  LONGLONG longest = 0;
  for (const std::string& path : paths) {
    if (!IsMediaFileExtension(path.c_str())) continue;
    ++media;
    longest = std::max(longest, FileDragLength(path));
  }
  if (media == 0) return TRUE;
  LONGLONG time = 0;
  int row = 0;
  DropPoint(point, FALSE, &time, &row);
  m_drag.ResetForFileDrag();
  m_drag.m_nBlockWidth = m_pRuler != nullptr ? m_pRuler->TimeToX(longest) : 0;
  m_drag.m_nBlockHeight = kFileRowHeight * media;
  m_drag.m_llDragStartTime = m_drag.m_llSelectionStart = time;
  m_drag.m_llDragEndTime = time + longest;
  m_drag.m_nFirstRow = row;
  m_drag.m_nDragFirstTrack = GetVisibleRowsBefore(row);
  m_drag.m_nDragLastTrack = m_drag.m_nDragFirstTrack + media - 1;
  m_drag.m_nDragTrackSpan = media - 1;
  m_drag.m_nRowsCovered = media;
  return TRUE;
}

// ---- clips dragged inside the program ----

DROPEFFECT CClipsView::OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) {
  m_bDragAccepted = FALSE;
  if (m_pRuler == nullptr) return DROPEFFECT_NONE;
  m_pRuler->GetSnapGrid().BuildPointList(RowToTrackKey(YToRow(point.y)));
  if (data != nullptr && data->IsDataAvailable(static_cast<CLIPFORMAT>(CF_HDROP))) {
    m_bDragAccepted = PrepareFileDragFeedback(data, keyState, point);
    return m_bDragAccepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  m_bDragAccepted = TRUE;
  const bool offered = data != nullptr && (data->IsDataAvailable(static_cast<CLIPFORMAT>(GetDragFormat())) ||
                                           data->IsDataAvailable(static_cast<CLIPFORMAT>(CSeqClipboard::GetSmfFormat())) ||
                                           data->IsDataAvailable(static_cast<CLIPFORMAT>(CSeqClipboard::GetZarvoFormat())));
  if (!offered) {
    m_bDragAccepted = FALSE;
    return DROPEFFECT_NONE;
  }
  CClipsView* source = nullptr;
  if (GetDragSourceView(data, &source)) {
    CSeq* from = source->Seq();
    CSeq* to = Seq();
    // Clips move between projects only at equal sample rates.
    if (from == nullptr || to == nullptr || from->GetSampleRate() != to->GetSampleRate()) {
      m_bDragAccepted = FALSE;
      return DROPEFFECT_NONE;
    }
  }
  CTrackViewFrame* frame = GetFrame();
  CMDIFrameWnd* main = frame != nullptr ? frame->GetMDIFrame() : nullptr;
  if (frame != nullptr && main != nullptr && main->MDIGetActive() != frame) {
    frame->MDIActivate();
    if (m_hWnd != nullptr) UpdateWindow();
  }
  return OnDragOver(data, keyState, point);
}

DROPEFFECT CClipsView::OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) {
  if (m_pRuler == nullptr) return DROPEFFECT_NONE;
  m_pRuler->GetSnapGrid().UpdatePointList(RowToTrackKey(YToRow(point.y)));
  if (!m_bDragAccepted) return DROPEFFECT_NONE;
  CClipsView* source = nullptr;
  GetDragSourceView(data, &source);
  LONGLONG time = 0;
  int row = 0;
  DropPoint(point, TRUE, &time, &row);
  if (CTrackViewFrame* frame = GetFrame()) frame->ShowTimeInStatusBar(time);
  const DROPEFFECT effect = (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  if ((keyState & MK_SHIFT) != 0) time = m_drag.m_llSelectionStart;
  if (time != m_llFeedbackTime || row != m_nFeedbackRow) {
    if (m_nFeedbackShown != 0) DrawDragFrame(FeedbackBand());
    m_llFeedbackTime = time;
    m_nFeedbackRow = row;
    m_nFeedbackY = point.y + RowOrigin();
    DrawDragFrame(FeedbackBand());
  }
  m_nFeedbackShown = static_cast<int>(effect);
  return effect;
}

TimeBand CClipsView::FeedbackBand() {
  ToolViewDragged dragged;
  dragged.range.start = m_drag.m_llDragStartTime;
  dragged.range.end = m_drag.m_llDragEndTime;
  dragged.grabRow = m_drag.m_nDragOriginTrack;
  dragged.rows = m_drag.m_nDragTrackSpan;
  dragged.grabTime = m_drag.m_llDragOriginTime;
  // The pointer's x over the feedback time, in the ruler's pixels from time 0.
  const int x = m_drag.m_nSnapOffset + m_drag.m_nDragOffsetX + (m_pRuler != nullptr ? m_pRuler->TimeToX(m_llFeedbackTime) : 0);
  TimeBand band;
  DragRangeAt(&band, x, m_nFeedbackRow, dragged);
  return band;
}

void CClipsView::OnDragLeave() {
  if (m_nFeedbackShown != 0) DrawDragFrame(FeedbackBand());
  m_nFeedbackShown = 0;
}

DROPEFFECT CClipsView::OnDropEx(COleDataObject* data, DROPEFFECT dropDefault, DROPEFFECT, CPoint point) {
  OnDragLeave();
  if (m_pRuler == nullptr) return DROPEFFECT_NONE;
  m_pRuler->GetSnapGrid().InvalidatePointList();
  if (!m_bDragAccepted || (dropDefault != DROPEFFECT_COPY && dropDefault != DROPEFFECT_MOVE)) return DROPEFFECT_NONE;
  CClipsView* source = nullptr;
  GetDragSourceView(data, &source);
  const bool shift = IsKeyDown(VK_SHIFT);
  LONGLONG time = m_llFeedbackTime;
  if (!shift) time = XToTime(point.x - m_drag.m_nDragOffsetX, TRUE);
  const int row = YToRow(point.y);
  m_nFeedbackY = point.y + RowOrigin();
  CTrkEvtSelection* selection = Selection();
  CSeq* seq = Seq();
  CKorvantaDoc* document = KorvantaDoc();
  if (selection == nullptr || seq == nullptr || document == nullptr) return DROPEFFECT_NONE;
  const bool copy = dropDefault == DROPEFFECT_COPY;
  if (source == this) {
    const LONGLONG start = m_drag.m_llDragStartTime;
    LONGLONG delta = time - XToTime(PaneX(start), TRUE);
    CSnapGrid& grid = m_pRuler->GetSnapGrid();
    if (grid.m_bOn && m_pRuler->m_nMoveMode != 0 && delta != 0) {
      // Move to: the block's start lands on a grid point.
      delta = grid.SnapTime(std::max<LONGLONG>(0, start + delta)) - start;
    }
    CXTime a;
    const LONGLONG from = selection->GetStartTime(a).GetUTicks();
    if (delta < 0 && from + delta < 0) delta = -from;
    if (shift) delta = 0;
    ToolViewDragged dragged;
    dragged.grabRow = m_drag.m_nDragOriginTrack;
    dragged.rows = m_drag.m_nDragTrackSpan;
    ToolViewRange placed;
    DragRangeAt(&placed, 0, row, dragged);
    const int rowDelta = placed.top - m_drag.m_nDragFirstTrack;
    if (delta == 0 && rowDelta == 0) return DROPEFFECT_NONE;
    CCmdDragDrop::TrackList tracks;
    CTVStateManager* manager = Manager();
    const auto rows = Rows();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      StripState state;
      if (manager != nullptr && manager->GetState(0, r, &state) == S_OK && !state.shown) continue;
      tracks.push_back(rows[static_cast<std::size_t>(r)]);
    }
    CCmdDragDrop::Perform(selection, &tracks, delta, rowDelta, 0, copy ? CCmdDragDrop::kCopy : 0, 0, TRUE);
    // The move is done here: the source must not delete what it dragged.
    return DROPEFFECT_COPY;
  }
  CSeqClipboard& board = CSeqClipboard::Get();
  BOOL filled = FALSE;
  if (source != nullptr) {
    filled = CopySelectionToClipboardDoc(dynamic_cast<CKorvantaDoc*>(source->GetDocument()));
  } else {
    CLIPFORMAT format = 0;
    if (data->IsDataAvailable(static_cast<CLIPFORMAT>(CSeqClipboard::GetZarvoFormat()))) {
      format = static_cast<CLIPFORMAT>(CSeqClipboard::GetZarvoFormat());
    } else if (data->IsDataAvailable(static_cast<CLIPFORMAT>(CSeqClipboard::GetSmfFormat()))) {
      format = static_cast<CLIPFORMAT>(CSeqClipboard::GetSmfFormat());
    } else {
      return DROPEFFECT_NONE;
    }
    HGLOBAL block = data->GetGlobalData(format);
    if (block != nullptr) {
      const SIZE_T size = ::GlobalSize(block);
      std::string bytes(static_cast<const char*>(::GlobalLock(block)), size);
      ::GlobalUnlock(block);
      ::GlobalFree(block);
      CMemFile file(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
      try {
        filled = board.ReadData(&file);
      } catch (const CException&) {
        filled = FALSE;
      }
    }
  }
  CSeq* boardSeq = board.GetSeq();
  if (!filled || !board.HasData() || boardSeq == nullptr || boardSeq->GetChildren()->GetCount() < 1) return DROPEFFECT_NONE;
  LoadDragDropOptions();
  DragDropOptions& options = DragDropOptions::Global();
  if (options.askEveryTime.m_value != 0 && !AskDropOptions(copy, FALSE)) return DROPEFFECT_NONE;
  PasteOptions paste;
  paste.time = CXTime(seq->GetTimeConverter(), XTimeUTicks{time});
  paste.track = RowToDropTrack(std::min(row, GetTrackCount()));
  paste.existing = static_cast<int>(options.behavior.Get());
  paste.autoCrossfade = g_bAutoCrossfade != FALSE;
  const kv::trackview::FadeCurveDefaults& curves = kv::trackview::DefaultFadeCurves();
  paste.fadeOutCurve = curves.crossOut;
  paste.fadeInCurve = curves.crossIn;
  paste.ask = false;
  auto command = std::make_unique<CCmdPaste>(seq, paste);
  if (!command->RunWithoutDialog(selection, TRUE) || !document->GetUndoHistory().Add(command.get())) return DROPEFFECT_NONE;
  command.release();
  InvalidateRow(row, nullptr);
  return dropDefault;
}

DROPEFFECT CClipsView::OnDragScroll(DWORD keyState, CPoint point) {
  if ((keyState & MK_SHIFT) == 0) return DROPEFFECT_SCROLL;
  CRect inner = m_rcClient;
  inner.DeflateRect(kDragScrollInset, kDragScrollInset);
  // While Shift holds the time, the pane does not scroll sideways.
  if (point.x < inner.left || point.x >= inner.right) return DROPEFFECT_NONE;
  return DROPEFFECT_SCROLL;
}
