// CPianoRollViewFrame: the piano roll's logic apart from its window. It owns the list of shown
// tracks (in display order) with the visible and edit-disabled sets and the current track, the
// vertical zoom and its history, and the stored layout. The panes read all of it and call back.
// User-interface thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/framework/commandids.h"
#include "app/views/appviews.h"
#include "base/collections.h"
#include "platform/ui/gdi.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

class CDocument;
class CPianoRollViewFrame;
class CObject;
class CFile;
class CControllerView;
class CPianoRollLabelView;
class CPianoRollTrackListView;
class CPianoRollView;
class CSeq;
class CTimeRulerView;
class CWnd;

KV_GUID(CLSID_PianoRollViewOld3, 0x6B3769A1, 0x16BD, 0x11D3, 0x8C, 0x1E, 0xC0, 0x6E, 0x54, 0xC1, 0x01, 0x21);
KV_GUID(CLSID_PianoRollViewOld2, 0xAF938601, 0x3055, 0x11D2, 0xAF, 0x6A, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C);
KV_GUID(CLSID_PianoRollViewOld1, 0x3C01CA00, 0x9009, 0x11D0, 0xBB, 0xF3, 0x00, 0xAA, 0x00, 0xA8, 0x64, 0xA5);

// The stored layout: 32 little-endian 32-bit fields, then the track indices.
struct PianoRollViewData {
  static constexpr int kRecordSize = 128;
  enum Offset : int {
    kPlacement = 0,
    kControllerHeight = 44,
    kTopPitch = 48,
    kHorzZoom = 52,
    kVertZoom = 56,
    kControllerScale = 60,
    kSnapOn = 64,
    kSnapResolution = 68,
    kSnapTimebase = 72,
    kSnapMode = 76,
    kSnapValue2 = 80,
    kSnapValue3 = 84,
    kControllerKind = 88,
    kControllerNumber = 92,
    kControllerChannel = 96,
    kTool = 100,
    kSnapDialogOption = 104,
    kOuterWidth0 = 108,
    kOuterWidth1 = 112,
    kTrackCount = 124,
  };
  std::int32_t Get(int offset) const;
  void Set(int offset, std::int32_t value);

  BYTE bytes[kRecordSize] = {};
  std::vector<int> tracks;

  // Reads and checks a whole record of the class id from size bytes: the current layout or one
  // of the three older ones, converted. False (and nothing kept) for a wrong size, an unknown id,
  // a placement whose length is not 44 or a track index outside 0..2047.
  bool Read(CFile* file, const GUID& classId, DWORD size);
  void Write(CFile* file) const;
};

// The controller pane's share of the stored layout (kept by the frame while it has no pane).
struct PianoRollControllerFields {
  int scale = 0;
  int kind = 0;
  int number = 0;
  int channel = 0;
  int height = 0;
};

class CDocSelection;
class CKorvantaDoc;
class CTrkEvtSelection;
class CView;
class CDC;
class CPen;

// The project document of a pane: its own, else the frame's, else its sequence's; may be null.
CKorvantaDoc* PaneDocument(CView* pane, const CPianoRollViewFrame* frame, CSeq* seq);
// That document's selection holder and selection; null without.
CDocSelection* PaneDocSelection(CView* pane, const CPianoRollViewFrame* frame, CSeq* seq);
CTrkEvtSelection* PaneSelection(CView* pane, const CPianoRollViewFrame* frame, CSeq* seq);

// The beat lines (only while a pixel spans at most 120 ticks) in the pen selected on entry, then
// the measure lines in `measurePen`, between the ticks left and right, from y1 to y2 at the x
// `xOf` gives; with clipX, lines outside the clip's columns are left out.
void DrawTimeGrid(CDC* dc, CSeq* seq, CTimeRulerView* ruler, int left, int right, const std::function<int(int)>& xOf,
                  int y1, int y2, const CRect* clipX, CPen* measurePen);

// The now line of the panes: inverted, so drawn twice it is gone.
void InvertVerticalLine(CDC* dc, int x, int height);
// Erasing a pane's background: its client area in the colour-table entry.
void FillClientWithScreenColor(CWnd* wnd, CDC* dc, int entry);

// A document hint's renumber table (hint 19), else null.
const std::int16_t* HintRemapTable(CObject* hintObject);

// The renumber map of a shift of tracks: param's low 16 bits are the first index (signed), its
// high 16 bits the shift; indices below the first keep their place.
void MakeShiftRenumberMap(LPARAM param, WORD* map);

class CPianoRollViewFrame : public CAppView {
 public:
  static constexpr int kMaxTrackIndex = 2047;
  static constexpr UINT kCommandId = ID_VIEW_PIANOROLL;
  static constexpr int kZoomSteps[] = {2, 3, 4, 6, 8, 12};

  struct CZoomHistoryStep {
    int topPitch;
    int zoom;
  };

  CPianoRollViewFrame();
  ~CPianoRollViewFrame() override;

  // ---- the panes and the document (the host sets them when it makes its panes) ----
  void SetDocument(CDocument* document) { m_pDocument = document; }
  CDocument* GetFrameDocument() const { return m_pDocument; }
  CSeq* GetSeq() const;
  void SetPanes(CPianoRollView* grid, CTimeRulerView* ruler);
  CPianoRollView* GetNoteGrid() const { return m_pGrid; }
  void SetLabelView(CPianoRollLabelView* label);
  CPianoRollLabelView* GetLabelView() const { return m_pLabel; }
  void SetTrackListView(CPianoRollTrackListView* list);
  CPianoRollTrackListView* GetTrackListView() const { return m_pTrackList; }
  // The controller pane (the bottom row); its fields are then stored from it and restored to it.
  void SetControllerView(CControllerView* view) { m_pController = view; }
  CControllerView* GetControllerView() const { return m_pController; }
  CTimeRulerView* GetRuler() const { return m_pRuler; }
  // The window that closes when the last track goes; may be null.
  void SetHost(CWnd* host) { m_pHost = host; }
  CWnd* GetHost() const { return m_pHost; }

  // ---- CBaseAppView / CAppView ----
  CBaseAppViewFactory* GetFactory() override;
  UINT GetCommandID() override { return kCommandId; }
  void GetTitle(CString& title) override;
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL mode) override;
  BOOL SupportsMode(int mode) override { return mode == 1; }

  // ---- tracks ----
  const std::vector<int>& GetTrackList() const { return m_tracks; }
  CSet<int>& GetVisibleSet() { return m_visible; }
  CSet<int>& GetDisabledSet() { return m_disabled; }
  int GetCurrentTrack() const { return m_nCurrentTrack; }
  bool IsTrackShown(int index) const { return m_visible.Contains(index) != 0; }
  bool IsTrackEditable(int index) const { return m_visible.Contains(index) != 0 && m_disabled.Contains(index) == 0; }
  bool IsCurrentTrackEditable() const { return IsTrackEditable(m_nCurrentTrack); }
  // The list and the visible set become the indices (duplicates dropped), the first current.
  void SetTrackList(const std::vector<int>& indices);
  void InitTracks(CBaseDocument* document, BOOL refresh);
  void SetCurrentTrack(int index);
  void ShowTrack(int index, BOOL on);
  void EnableTrackEditing(int index, BOOL on);
  void MoveTrack(int from, int to);
  // 0 when the list is (or becomes) empty (the host is then asked to close), else 1.
  int RemoveTrack(int index);
  // map: the new index of each old index 0..2047.
  void RenumberTracks(const WORD* map);
  // Commands 33314 (-1) and 33315 (+1).
  void ShiftTracks(int delta);
  // The pick-tracks dialog on the listed tracks (32818); OK lists the chosen ones in ascending
  // order, each track made to exist.
  void PickTracks();
  COLORREF GetTrackColor(int index) const;

  // ---- tools ----
  int GetTool() const { return m_nTool; }
  void SelectTool(int code);
  // The zoom tool (33119): switched on, the tool is kept and the Select tool's band zooms;
  // switched off, the kept tool comes back.
  void ToggleZoomTool();

  // ---- vertical zoom ----
  int GetVerticalZoom() const { return m_nVertZoom; }
  // The character height H of the row geometry (the program's line height unless a test sets it).
  int GetCharHeight() const;
  void SetCharHeight(int height) { m_nCharHeight = height; }
  int RowHeight() const { return RowHeightAt(m_nVertZoom); }
  int RowHeightAt(int zoom) const { return (2 * GetCharHeight()) / zoom; }
  void PushZoomHistory();
  void SetVerticalZoom(int zoom);
  // Commands 32942 and 32943: false when refused.
  bool ZoomIn(bool shift);
  bool ZoomOut(bool shift);
  // The zoom step of a fader value; a step other than the current one is applied.
  static int ZoomStepOf(double value);
  void OnVerticalFader(double value);
  void ZoomToPitchRange(int visibleTop, int visibleBottom, int rangeTop, int rangeBottom);
  void CenterPitch(int pitch);
  void ZoomBack();
  const std::vector<CZoomHistoryStep>& GetZoomHistory() const { return m_history; }

  PianoRollControllerFields& GetControllerFields() { return m_controller; }

  // The host's pane sizes: the two outer columns and the controller row. The logic alone keeps
  // them as numbers.
  virtual void GetPaneSizes(int* outer0, int* outer1, int* controller) const;
  virtual void SetPaneSizes(int outer0, int outer1, int controller);

  // Tests and the host ask whether a close was asked for.
  bool IsCloseRequested() const { return m_bCloseRequested; }

 private:
  void RequestClose();
  void AfterTrackListChange();
  void InvalidatePanes();
  // The grid and the keyboard column take the top pitch (within the grid's limits).
  void SetPanesTopPitch(int pitch);
  // Applies a checked record whole.
  void ApplyViewData(const PianoRollViewData& data, BOOL mode);

  std::vector<int> m_tracks;
  CSet<int> m_visible{16, 0, FALSE};
  CSet<int> m_disabled{16, 0, FALSE};
  int m_nCurrentTrack = -1;
  int m_nVertZoom = 2;
  int m_nTool = 6;
  int m_nToolBeforeZoom = 6;
  int m_nCharHeight = 0;
  int m_nOuterWidth0 = 0;
  int m_nOuterWidth1 = 0;
  std::vector<CZoomHistoryStep> m_history;
  PianoRollControllerFields m_controller;
  CDocument* m_pDocument = nullptr;
  CPianoRollView* m_pGrid = nullptr;
  CPianoRollLabelView* m_pLabel = nullptr;
  CPianoRollTrackListView* m_pTrackList = nullptr;
  CControllerView* m_pController = nullptr;
  CTimeRulerView* m_pRuler = nullptr;
  CWnd* m_pHost = nullptr;
  bool m_bCloseRequested = false;
};

// Calls f(track index, track, stream, event index, tick, event) for each event of the frame's
// listed tracks, the first listed last, that are shown (with editableOnly, and not greyed), from
// the tick `from` until before `to`, within its clip.
template <typename F>
void ForEachListedEvent(const CPianoRollViewFrame& frame, CSeq* seq, bool editableOnly, int from, int to, F&& f) {
  if (seq == nullptr) return;
  const std::vector<int>& list = frame.GetTrackList();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const int index = *it;
    if (editableOnly ? !frame.IsTrackEditable(index) : !frame.IsTrackShown(index)) continue;
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream == nullptr || stream->GetContentType() != CStream::kContentMidi) continue;
      const TIME clipStart = stream->GetStart().GetTIME();
      const TIME clipEnd = stream->GetEnd().GetTIME();
      const int count = stream->GetEventCount();
      for (int i = std::max(stream->FindEventAtTIME(from, 0), stream->FindEventAtTIME(clipStart, 0)); i < count; ++i) {
        TIME tick = 0;
        CEvent* event = stream->GetEventAtTicks(i, &tick);
        if (event == nullptr || tick >= to || tick >= clipEnd) break;
        if (tick < clipStart) continue;
        f(index, track, stream, i, tick, *event);
      }
    }
  }
}
