// The clips pane of the track view (row 1, column 1 of its frame): one row per track of the
// document's track map, its heights those of the track strips; every clip a box over time with its
// fades, name and marks; the now line; the hit tests the mouse tools ask; clip selection and the
// clip dump that automation reaches through the frame.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/selection/selection.h"
#include "app/selection/shapecache.h"
#include "platform/ui/afxole.h"
#include "platform/ui/docview.h"
#include "views/clips/clipsdrag.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/mousetool.h"
#include "views/trackview/toolview.h"

class CCommand;
class CFile;
class CBaseDocument;
class CMeterMap;
class CKorvantaDoc;
class CTrkEvtSelection;
class CUndoComposite;
class CTVStateManager;
class CTrackViewOptionsDlg;

// The rubber band of the pane: two times and two client y coordinates.
using TimeBand = ToolViewRange;

// The pending geometry of the one clip a tool drags; every reading of a clip's geometry by the
// pane goes through it, so a dragged clip is drawn and hit where it will end up. Around a paint
// the pending values are written into the clip and taken out again.
class CClipEditPreview {
 public:
  // Makes the clip the previewed one with these values (times bound to the clip's converter).
  void Set(CStream* clip, const CXTime& start, const CXTime& startOffset, const CXTime& length, LONG fadeIn,
           LONG fadeOut);
  void Clear() { m_pClip = nullptr; }
  CStream* GetClip() const { return m_pClip; }
  // A paint inside a paint writes once and restores at the outermost restore; a looping groove
  // clip is never written.
  void Apply();
  void Restore();
  int GetDepth() const { return m_nDepth; }

  CXTime GetStart(CStream* stream) const;
  CXTime GetStartOffset(CStream* stream) const;
  CXTime GetLength(CStream* stream) const;
  // Start plus start offset, and the end, as UTicks.
  LONGLONG GetVisibleStart(CStream* stream) const;
  LONGLONG GetEnd(CStream* stream) const;
  LONGLONG GetEndUTicks(CStream* stream) const { return GetEnd(stream); }
  // Fade lengths in samples; 0 for the previewed clip, else what the clip's IClip answers
  // (E_FAIL and zero fades without one).
  HRESULT GetFades(CStream* stream, LONG* fadeIn, LONG* fadeOut) const;
  // Absolute sample positions of the fade-in's end and the fade-out's start.
  HRESULT GetFadePositions(CStream* stream, LONG* fadeInEnd, LONG* fadeOutStart) const;

  // The automatic crossfade of the previewed clip with the audio clips of the track it overlaps
  // (side 1: only its start edge moves, 2: only its end, other: both). The neighbour changed last
  // goes to *right or *left with its fades before the change in *neighbourIn, *neighbourOut.
  void AutoCrossfade(LONG curveIn, LONG curveOut, CStream** right, CStream** left, CTrack* track, int side,
                     LONG* neighbourIn, LONG* neighbourOut, const std::vector<CStream*>* ignore);

 private:
  CStream* m_pClip = nullptr;
  CXTime m_start;
  CXTime m_startOffset;
  CXTime m_length;
  LONG m_fadeIn = 0;
  LONG m_fadeOut = 0;
  CXTime m_savedOffset;
  CXTime m_savedLength;
  LONG m_savedIn = 0;
  LONG m_savedOut = 0;
  int m_nDepth = 0;
};

class CAudEvent;
class CEvent;
class CClipsView;

// What a clip dragged out of the pane offers: the pane's private format (its token) and the
// selection as the program's sequence format and as a Standard MIDI File, each rendered only when
// a target asks.
class CClipsViewDataSource : public COleDataSource {
 public:
  explicit CClipsViewDataSource(CClipsView* pane);
  BOOL OnRenderGlobalData(CLIPFORMAT format, HGLOBAL* data) override;
  // The source pane while it lives.
  CClipsView* GetPane() const;

 private:
  DWORD m_dwToken;
};

// The pane's one buffer of waveform data, as wide as the virtual screen: 8 bytes a pixel column.
class CWaveBuffer {
 public:
  // A second call leaves an existing buffer alone.
  void Allocate(int capacity);
  int GetCapacity() const { return m_capacity; }
  // With more samples in [first, end) than count, count picture columns at the scale; else the
  // raw samples (32-bit mono, 16-bit interleaved stereo, of more channels the first two). nullptr
  // on failure, *id then naming a picture the engine still renders (or 0).
  const LONG* Fill(const CAudEvent* event, LONG first, LONG end, float scale, int count, LONG_PTR* id);

 private:
  std::vector<LONG> m_data;
  int m_capacity = 0;
};

// Rows whose waveform pictures are still being rendered, polled on timer 2 until each row's
// pictures are all ready, then repainted once.
class CPendingPictures {
 public:
  static constexpr UINT_PTR kTimerId = 2;
  static constexpr UINT kPeriod = 200;
  explicit CPendingPictures(CClipsView* owner) : m_pOwner(owner) {}
  void Add(int row, LONG_PTR id);
  void OnTimer();
  bool IsTimerActive() const { return m_bTimerActive; }
  const std::map<int, std::set<LONG_PTR>>& GetPending() const { return m_pending; }
  // Tests answer whether a picture is ready; nullptr puts back the engine's answer.
  static void SetReadyCheck(std::function<bool(LONG_PTR)> check);

 private:
  CClipsView* m_pOwner;
  std::map<int, std::set<LONG_PTR>> m_pending;
  bool m_bTimerActive = false;
};

// Pen and centre lines of one clip's waveforms, set up from its first audio event's rectangle.
class CWaveformPainter {
 public:
  CWaveformPainter() = default;
  CWaveformPainter(const CWaveformPainter&) = delete;
  CWaveformPainter& operator=(const CWaveformPainter&) = delete;
  ~CWaveformPainter();
  void Setup(float zoom, COLORREF colour, const RECT& rect);
  bool IsSetUp() const { return m_pen != nullptr; }
  float zoom = 1.0f;
  HPEN m_pen = nullptr;
  int height = 0;
  int centre = 0;
  int upperCentre = 0;
  int lowerCentre = 0;
};

class CClipsView : public CView, public CToolView, public IForEachTrack, public IClipsPane {
  DECLARE_DYNCREATE(CClipsView)
 public:
  static constexpr UINT kIdViewOptions = 32791;
  static constexpr float kWaveZoomPerPixel = 0.42333335f;
  static constexpr float kMinWaveZoom = 1.0f;
  static constexpr float kMaxWaveZoom = 128.0f;
  static constexpr int kDumpTracks = 2048;

  CClipsView();
  ~CClipsView() override;

  // ---- settings ----
  // The processor type the settings' defaults depend on (386, 486, anything else); tests inject
  // one, nullptr puts back the default (a fast processor).
  static void SetProcessorTypeSource(std::function<int()> source);
  static bool IsFastProcessor();
  // Live panes sharing the GDI objects.
  static int GetSharedGdiCount();
  static UINT GetDragFormat();
  // The drag loop a press on a clip runs (null: the window layer's); tests put their own in.
  using DragLoop = std::function<DROPEFFECT(CClipsView* pane, COleDataSource* source)>;
  static void SetDragLoop(DragLoop loop);
  // The key state the gestures read for Alt (and drops for Shift); tests put their own in.
  static void SetKeyStateSource(SHORT (*source)(int virtualKey));
  static bool IsKeyDown(int virtualKey);

  // ---- life cycle ----
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

  // ---- rows (the document's track map; heights those of the strips) ----
  CTrackViewFrame* GetFrame() override;
  void DeselectAll() override {}
  void GetRowRect(int row, RECT* out) override;
  CTrack* GetTrackAt(int x, int y) override;
  CTrack* GetRowTrack(int row) override { return GetTrackOfRow(row); }
  CShapeCache* FindRowCache(int row, CStream* stream) override;
  bool GetRowCaches(int row, ShapeCacheList** caches, RECT* rect) override;
  void GetStreamRect(CStream* stream, RECT* out) override;
  LONGLONG XToSample(int x) override;
  int SampleToX(LONGLONG sample) override;
  int TicksToPixels(int ticks) override { return m_pRuler != nullptr ? m_pRuler->TicksToPixels(ticks) : 0; }
  int PixelsToTicks(int pixels) override { return m_pRuler != nullptr ? m_pRuler->PixelsToTicks(pixels) : 0; }
  double YToValue(int row, int y) override;
  int ValueToY(int row, double value) override;
  int RowsHeight(int n) override;
  int YToRow(int y) override;
  int RowToY(int row) override;
  // The track pane's rows scroll both panes of the row: repaint at the new top row. The ruler
  // moves the time (ScrollRequest).
  BOOL OnScroll(UINT code, UINT position, BOOL doScroll = TRUE) override;
  BOOL OnScrollBy(CSize size, BOOL doScroll = TRUE) override;
  int GetRowHeight(int row) override;
  int GetVisibleRowsBefore(int row) override;
  int GetShownRow(int position) override;
  int TrackIndexToRow(int key) override { return RowOfTrack(key); }
  int RowToTrackIndex(int row) override { return RowToTrackKey(row); }
  void InvalidateRange(int row, LONGLONG from, LONGLONG thru, const RECT* validate, const RECT* inflate) override;
  void InvalidateRow(int row, const RECT* validate) override;
  // With rebuild (and no tool inside a mouse-move call) the row's shape caches are built anew.
  void InvalidateRow(int row, BOOL rebuild, const RECT* validate);
  void RepaintClip(CStream* stream) override { InvalidateClip(stream); }
  void ClearClipSelection() override {}
  void SetCurrentClip(CStream* stream) override { m_pFocusClip = stream; }
  CStream* GetCurrentClip() override { return m_pFocusClip; }
  void SetRangeSelecting() override { m_bRangeSelecting = TRUE; }
  void InvertRange(const ToolViewRange& band) override;
  // With the grid's zero-crossing option on, each end of the band moves to the nearest zero
  // crossing of the audio clip under it (the start by the row at its top, the end at its bottom).
  void SnapToZeroCrossings(ToolViewRange* band) override;
  void GetChannelExtent(int, int) override {}

  int GetTrackCount();
  CTrack* GetTrackOfRow(int row);
  int RowToTrackKey(int row);
  int RowOfTrack(int key);

  // ---- geometry and hit tests ----
  LONGLONG GetRightEdgeTime();
  void GetClipXRange(CStream* stream, int* x0, int* x1);
  // The same against a right limit found once (a paint's client rectangle does not change).
  void GetClipXRange(CStream* stream, LONGLONG limit, int* x0, int* x1);
  void GetClipRect(int row, CStream* stream, RECT* out);
  LONGLONG GetClipStart(CStream* stream) { return m_preview.GetVisibleStart(stream); }
  LONGLONG GetClipEnd(CStream* stream) { return m_preview.GetEnd(stream); }
  // Filter F with mode 0: only type F; 1: only types other than F; F = -1 with mode 0: any.
  bool FindClipAt(LONGLONG t, CTrack* track, CStream** out, int filter, int mode, BOOL considerHidden);
  bool FindClipNear(int x, CTrack* track, CStream** out, int filter, int mode, BOOL considerHidden, int width);
  CStream* GetFocusStreamOfType(int filter, int mode);
  bool FindCrossfadePair(int x, CTrack* track, CStream** earlier, CStream** later);
  bool HitTestClip(int x, int y, int* row, CStream** out, BOOL inset, int filter, int mode);
  void InvalidateClip(CStream* stream);
  // Repaints the selected range on every selected track.
  void InvalidateSelection();
  void RepaintSelection() { InvalidateSelection(); }
  // The visitor of the selected tracks.
  int Visit(CSelection* selection, CTrack* track) override { return OnSelectedTrack(selection, track); }
  int OnSelectedTrack(CSelection* selection, CTrack* track);
  void DrawDragFrame(const TimeBand& band);
  // The frame's vertical zoom level: where its track-size fader last stood (0 without a frame).
  int GetVerticalZoomLevel();
  void DrawRubberBand(const TimeBand& band);

  // ---- selection ----
  BOOL SelectClipByIndex(int key, long index, BOOL clearFirst);
  BOOL DeselectClipByIndex(int key, long index, BOOL clearAll);
  BOOL SelectClipsInBand(int firstRow, int lastRow, LONGLONG x0, LONGLONG x1, BOOL toggle);

  // ---- drawing ----
  void DrawClipName(CDC* dc, const std::string& text, const RECT& box, int indent, COLORREF textColour,
                    COLORREF background);
  void DrawFades(CDC* dc, CStream* stream, const RECT& box, BOOL selected, BOOL fadeOutInText);
  void DrawNowLine(CDC* dc, LONGLONG now);
  void DrawClipFrame(CDC* dc, CStream* stream, const RECT& box, BOOL selected);
  void DrawTrimMarks(CDC* dc, CStream* stream, const RECT& box, BOOL selected);
  void DrawLoopMarks(CDC* dc, CStream* stream, const RECT& box, BOOL selected);
  // What a clip holds, inside its box: a miniature of its MIDI events or its waveforms.
  void DrawClipContents(CDC* dc, int row, CStream* stream, const RECT& box, COLORREF text, COLORREF background);
  // The checker over the rectangle's middle half: a waveform still being rendered.
  void DrawPictureNotReady(CDC* dc, const RECT& rect);
  void DrawWaveGuides(CDC* dc, const RECT& rect, int channels, const CWaveformPainter* painter);
  // The range [first, end) of the event whose sample 0 lies at origin (samples of the project).
  void DrawWaveform(CDC* dc, const RECT& rect, const CAudEvent* event, LONGLONG origin, LONGLONG first,
                    LONGLONG end, float scale, const CWaveformPainter* painter);
  // The range cut at the tempo changes inside it, each piece at its tempo segment's scale.
  void DrawWaveformByTempo(CDC* dc, const RECT& rect, const CAudEvent* event, LONGLONG origin, LONGLONG first,
                           LONGLONG end, const CWaveformPainter* painter);
  // The ruler's samples a pixel at t, 1.0 without a ruler.
  float GetSegmentScale(LONGLONG t);
  // A groove clip's samples a pixel (its loop's, when looping); 1.0 for other clips.
  float GetGrooveScale(CStream* stream);
  // Note-shaped marks at the sample positions of every even index, along the pane's top.
  // (sample position, level) pairs.
  void ShowPulseMarkers(const KVArray<LONG>& pairs) override;
  void ClearPulseMarkers() override;
  void DrawPulseMarks(CDC* dc);
  BOOL ArePulseMarksShown() const { return m_bPulseMarks; }
  // The strip at the top that pulse marks take.
  void GetPulseStrip(RECT* out);
  CWaveBuffer& GetWaveBuffer() { return m_waveBuffer; }
  CPendingPictures& GetPendingPictures() { return m_pending; }
  afx_msg void OnTimer(UINT_PTR id);
  // The text a clip is named by: a groove clip's transposition follows its name.
  static std::string ClipLabel(CStream* stream);

  // ---- gestures ----
  // Ends the gesture: tools cancelled, capture and band released, the idle cursor.
  afx_msg void OnCancelMode();
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  // The tools' menus first (the fade tool's curve menus).
  afx_msg void OnContextMenu(CWnd* wnd, CPoint screen);
  // The curve commands 33717 to 33731, for the fade tool's remembered clips.
  afx_msg void OnFadeCurve(UINT id);

  // ---- tools, keys and the clip commands ----
  void SelectOnlyTool(CMouseTool* tool);
  // The crop, fade and envelope tools on, every other tool off.
  void SelectDefaultTools();
  bool IsOnlyToolEnabled(CMouseTool* tool) const;
  // The tool's cursor (else the fallback) when the pointer is over the pane.
  void RefreshToolCursor(CMouseTool* tool, HCURSOR fallback);
  afx_msg void OnEnvelopeTool();
  // ---- envelope commands (clipsenvcmds.cpp) ----
  // An item of the context track's envelope menu: a plug-in's picker, else show or hide the
  // parameter's envelope, or create it (one undo step) and show it.
  afx_msg void OnEnvelopeMenuCommand(UINT id);
  // The volume (pan) envelope of the current track: Gain (Pan) of an audio track, controller 7
  // (10) of a MIDI track.
  afx_msg void OnShowVolumeEnvelope();
  // "&MIDI...": a new envelope of the MIDI message chosen in the MIDI envelope dialog, with its
  // output connection; only for a MIDI context track.
  afx_msg void OnCreateMidiEnvelope();
  afx_msg void OnUpdateCreateMidiEnvelope(CCmdUI* ui);
  void CreateMidiConnectionForEnvelope(CStream* stream, const GUID& kind, ULONG number, int channel,
                                       CUndoComposite* composite);
  afx_msg void OnShowPanEnvelope();
  void ShowAllEnvelopes(BOOL show);
  // Sets the shown flag of the track's envelopes of the parameter; hiding first deselects the
  // envelope's events and nodes.
  void SetTrackEnvelopeShown(CTrack* track, const GUID& kind, ULONG number, const GUID* instance, BOOL show);
  void ShowEnvelopesOfTracks(int first, int last, BOOL show);
  afx_msg void OnSplitTool();
  afx_msg void OnScrubTool();
  afx_msg void OnSelectTool();
  afx_msg void OnZoomTool();
  void SetZoomToolActive(BOOL on);
  afx_msg void OnUpdateToolCommand(CCmdUI* ui);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  // Run by the release after a double click: the clip's viewer opens.
  void RunDoubleClickAction(UINT flags, int x, int y);
  // How the double click opens a view (document, view command, reuse); tests put their own in,
  // nullptr puts back the view framework's.
  using ViewOpener = std::function<void(CBaseDocument* document, UINT command, BOOL reuse)>;
  static void SetViewOpener(ViewOpener opener);
  afx_msg void OnSetAnchorToNow();

  // ---- the context menu and the clip commands (clipsmenu.cpp) ----
  static constexpr UINT kContextMenu = 339;
  static constexpr UINT kFirstEnvelopeCommand = 55296;
  // The track under the last context-menu click; null below the tracks.
  CTrack* GetContextTrack() const { return m_pContextTrack; }
  void SetContextTrack(CTrack* track) { m_pContextTrack = track; }
  // The GUID of the clip of the content type at a client point (the last one found); GUID_NULL
  // when none.
  GUID GetClipIdAt(int x, int y, int contentType);
  // Runs the command with its dialog on the selection: the history takes it when it is done,
  // otherwise it is deleted.
  void RunCommand(CCommand* command);
  // Files a command that ran (done: the history takes it) or deletes it.
  void FileCommand(CCommand* command, BOOL ran);
  afx_msg void OnClipProperties();
  afx_msg void OnSplitClips();
  afx_msg void OnSplitClipsAtNow();
  afx_msg void OnCreateClips();
  afx_msg void OnBounceToClips();
  afx_msg void OnUnlinkClips();
  afx_msg void OnUpdateNeedsSelection(CCmdUI* ui);
  afx_msg void OnUpdateCreateClips(CCmdUI* ui);
  afx_msg void OnUpdateUnlinkClips(CCmdUI* ui);
  CTrack* m_pContextTrack = nullptr;
  afx_msg void OnUpdateSetAnchorToNow(CCmdUI* ui);
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  // The envelope tool engaged by its own command: it keeps its cursor over the whole pane, lassoes
  // nodes on empty room and starts a drag after the hold time.
  BOOL GetEnvelopeSticky() const;
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnMouseLeave();
  // Records the geometry of the selected block for a drag started at the point.
  void RecordDragGeometry(CPoint point, BOOL shift);
  const CClipsDragFields& GetDragFields() const { return m_drag; }
  const TimeBand& GetBand() const { return m_band; }
  int GetMouseMode() const { return m_nMouseMode; }
  int GetPressRow() const { return m_nPressRow; }
  // 0 rows and time, 1 rows only, 2 time only.
  int m_nLassoAxis = 0;
  BOOL m_bDoubleClickPending = FALSE;

  // ---- lassos of the split and zoom tools (on the band) ----
  void SplitAtBand();
  // Alt: zoom out at a click; -1 reads the key now.
  void ZoomToBand(CPoint point, BOOL select, int alt = -1);
  // Channel mode 1 the upper channel, 2 the lower, 3 the whole row; other modes no channel.
  void ZoomToChannelBand(int channelMode);
  void GetChannelBand(TimeBand* out, CPoint point, int channelMode);
  void SetBand(const TimeBand& band, int pressRow) {
    m_band = band;
    m_nPressRow = pressRow;
  }
  // The split and zoom tools' ranges, handed over at their release.
  void SplitRange(const ToolViewRange& range, int pressRow) override {
    SetBand(range, pressRow);
    SplitAtBand();
  }
  void ZoomToRange(const ToolViewRange& range, int pressRow, CPoint point, BOOL alt) override {
    SetBand(range, pressRow);
    ZoomToBand(point, FALSE, alt ? 1 : 0);
  }
  void ZoomWaveToRange(const ToolViewRange& range, int pressRow, int channelMode) override {
    SetBand(range, pressRow);
    ZoomToChannelBand(channelMode);
  }
  void GetChannelRange(ToolViewRange* range, int pressRow, CPoint point, int channelMode) override {
    m_nPressRow = pressRow;
    GetChannelBand(range, point, channelMode);
  }

  // ---- the drop target ----
  static constexpr int kDragScrollInset = 11;
  void OnDropFiles(HDROP drop);
  afx_msg LRESULT OnDropFilesMessage(WPARAM wParam, LPARAM lParam);
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave() override;
  DROPEFFECT OnDropEx(COleDataObject* data, DROPEFFECT dropDefault, DROPEFFECT allowed, CPoint point) override;
  DROPEFFECT OnDragScroll(DWORD keyState, CPoint point);
  // Sizes the feedback of a file list: the longest media file, one row each; TRUE whenever the
  // data is a file list.
  BOOL PrepareFileDragFeedback(COleDataObject* data, DWORD keyState, CPoint point);
  // Compared from the last '.', case ignored: the ten media extensions.
  static BOOL IsMediaFileExtension(const char* path);
  // A dragged file's length in UTicks from its header (a loop's beats, else its frames); 0 when
  // the header cannot be read.
  LONGLONG FileDragLength(const std::string& path);
  // The drop time (snapped; OLE drops less the block's pointer offset) and row (the track count
  // below the last track).
  void DropPoint(CPoint point, BOOL ole, LONGLONG* time, int* row);
  BOOL IsDragAccepted() const { return m_bDragAccepted; }
  int GetFeedbackShown() const { return m_nFeedbackShown; }
  LONGLONG GetFeedbackTime() const { return m_llFeedbackTime; }
  int GetFeedbackRow() const { return m_nFeedbackRow; }
  // Where the feedback frame stands: the dragged block held at the pointer's offset over the
  // feedback time and row, moved by the snap offset.
  TimeBand FeedbackBand();

  // ---- the drag source ----
  // Copies the document's selection into the clipboard sequence for a drag (no undo entry).
  BOOL CopySelectionToClipboardDoc(CKorvantaDoc* document);
  // The pane the dragged data comes from (its geometry taken over when it is another pane), or
  // FALSE without one: no token, a block of another length, an unknown or destroyed pane.
  BOOL GetDragSourceView(COleDataObject* data, CClipsView** source);
  // The pane's token in the private format, and the live pane of a token.
  DWORD GetDragToken() const { return m_dwDragToken; }
  static CClipsView* FromDragToken(DWORD token);

  // ---- the dump ----
  std::string GetClipsDumpText();
  // With a file, the dump goes into it; without, into "ClipsViewDump.txt" of the dump folder.
  // 0, or -1 when it could not be written.
  int DumpClips(CFile* file);

  // ---- what the frame forwards (automation) ----
  BOOL AutomationSelectClip(int key, long index, BOOL add) override { return SelectClipByIndex(key, index, !add); }
  BOOL AutomationUnselectClip(int key, long index) override { return DeselectClipByIndex(key, index, FALSE); }
  void AutomationUnselectAllClips() override { DeselectClipByIndex(-1, -1, TRUE); }
  void AutomationRefreshClips() override;
  std::string AutomationClipsDump() override { return GetClipsDumpText(); }

  // ---- the time ruler's presses for the tools ----
  BOOL RulerPress(CWnd* ruler, UINT flags, CPoint point) override;
  BOOL RulerBusy() override;
  void RulerMove(CWnd* ruler, UINT flags, CPoint point) override;
  void RulerUp(CWnd* ruler, UINT flags, CPoint point) override;

  // ---- the wave scale's side ----
  void GetRowRecords(std::vector<ClipsRowRecord>* rows) override;
  void AdjustWaveZoom(CPoint start, CPoint previous, CPoint point) override;
  int RowAtY(int y) override { return YToRow(y); }
  // The y of the track pane's top row within the rows' stack.
  int RowOrigin();
  int TrackOfRow(int row) override;
  void GetRowRectangle(int row, RECT* out) override { GetRowRect(row, out); }

  // Fills the dialog as the options command does, and stores an accepted one.
  void FillOptions(CTrackViewOptionsDlg* dialog);
  void StoreOptions(const CTrackViewOptionsDlg& dialog);

  // A stream leaves the project: the tools end their gestures on it, the focus clip and the preview
  // forget it.
  void OnStreamRemoved(CStream* stream);

  // ---- envelope lines and their shape caches (clipsenvelopes.cpp) ----
  // The shown track envelopes among the streams over the row; a clip's shown envelopes in its box.
  void DrawTrackEnvelopes(CDC* dc, int row, const std::vector<CStream*>& streams);
  void DrawClipEnvelopes(CDC* dc, CStream* dataStream, int row);
  // Finds or makes the stream's cache by its parameter identity, builds it when needed, draws it.
  void DrawEnvelope(CDC* dc, CStream* stream, const RECT& rect, int row);
  // The cache's nodes anew from the stream; false when its first event is not a shape.
  bool BuildShapeCache(CTrack* track, CShapeCache* cache, CStream* stream);
  // One cache for each envelope stream of the track, each built; caches of other streams go.
  void RebuildShapeCaches(CTrack* track);
  CShapeCache* FindShapeCache(CStream* stream);
  // From the key on, clip and empty caches go (all of them with all) and the rest is rebuilt
  // when next drawn.
  void PurgeShapeCaches(int firstKey, bool all);
  void OnTrackChanged(int key);
  // The nodes' selected marks from the document's event selection, for keys first .. end - 1.
  void UpdateNodeSelection(int first, int end);
  void RecolourShapeCaches();
  // The caches kept under a track key; null when there are none.
  ShapeCacheList* GetShapeCaches(int key);
  int FirstVisibleRow();
  // Whether the focus clip is still a clip of a row; one that is not is forgotten.
  bool IsFocusClipLive();
  CClipEditPreview& GetPreview() { return m_preview; }
  CStream* GetFocusClip() const { return m_pFocusClip; }
  CMouseTool* GetTool(int id) const;
  // Puts a tool in place of the one with its id (keeping whether it is on): the track view's own
  // tools replace the stand-ins.
  void ReplaceTool(std::unique_ptr<CMouseTool> tool);
  const std::map<int, CMouseTool*>& GetTools() const { return m_tools; }

  CMouseTool* m_pCurrentTool = nullptr;
  // While set the Z key does not switch the zoom tool.
  BOOL m_bZoomKeyGuard = FALSE;
  // "Track View" settings of the pane, and the two of the INI file.
  BOOL m_bDrawClipNames = TRUE;
  BOOL m_bDrawClipContents = TRUE;
  BOOL m_bDrawPlayingAudio = TRUE;
  BOOL m_bAudioAsDb = TRUE;
  int m_nAudioViewer = 1;
  int m_nMidiViewer = 4;
  int m_nScanBack = 128;
  HCURSOR m_cursors[6] = {};

 protected:
  afx_msg void OnViewOptions();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnDestroy();
  // A press on a clip: selection, then the drag loop; the press's effect decides the rest.
  void PressOnClip(UINT flags, CPoint point, CStream* clip, BOOL shift, BOOL ctrl, BOOL alt);
  // A press off the clips or with Alt: the time selection extended, or a rubber band begun.
  void PressOffClips(UINT flags, CPoint point, BOOL shift, BOOL ctrl, BOOL alt);
  // Draws (and by drawing again erases) the band as the gesture draws it.
  void DrawBand(const TimeBand& band, BOOL alt);
  // The click time (max(x, 0)) snapped, put to a zero crossing; TRUE when it differs from now.
  BOOL SnappedClickTime(int x, int y, LONGLONG* t);
  void SelectTracksAndRange(int first, int last, LONGLONG from, LONGLONG thru);
  void ClearSelection();
  // The clip and its linked copies in this project selected, or taken out.
  void SelectClipWithCopies(CStream* clip, BOOL select);
  BOOL IsAltDown() const;
  // The track index a drop row stands for (past the last track: the next index).
  int RowToDropTrack(int row);
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  LONGLONG NowTime();
  DECLARE_MESSAGE_MAP()

 private:
  CTVStateManager* Manager();
  CKorvantaDoc* KorvantaDoc();
  CSeq* Seq();
  CTrkEvtSelection* Selection();
  void BroadcastSelectionChange();
  void ShowCurrentTrackEnvelope(bool volume);
  // The row repainted, the selection refreshed and told.
  void AfterEnvelopeCommand(CTrack* track);
  // (key, track) of each row.
  using RowList = std::vector<std::pair<int, CTrack*>>;
  RowList Rows();
  static CTrack* TrackOfRow(const RowList& rows, int row);
  static int KeyOfRow(const RowList& rows, int row);
  int PaneX(LONGLONG t) const;
  // The latest time whose pane pixel lies left of x (LLONG_MIN when none is known).
  LONGLONG LatestTimeLeftOf(int x) const;
  LONGLONG RulerTime(int x) const;
  bool FindClipIn(LONGLONG t, CTrack* track, CStream** out, int filter, int mode, BOOL considerHidden, int width);
  // What every row of one paint reads: the selection with its time range and the meter map,
  // looked up once for the paint.
  struct PaintContext {
    CTrkEvtSelection* selection = nullptr;
    CMeterMap* meters = nullptr;
    LONGLONG selFrom = 0, selThru = 0;
    LONGLONG clipLimit = 0;  // the right edge of GetClipXRange
    RowList rows;            // the rows, listed once a paint
  };
  void DrawRow(CDC* dc, int row, const RECT& rowRect, const RECT& clipBox, const PaintContext& paint);
  // The clip drawn before the one being drawn, kept while it has a fade-out.
  struct PreviousClip {
    CStream* stream = nullptr;
    CRect box;
    COLORREF background = 0, text = 0;
    BOOL selected = FALSE;
  };
  void DrawOneClip(CDC* dc, int row, CStream* stream, int key, BOOL trackSelected, const RECT& rowRect, const RECT& clipBox,
                   const PaintContext& paint, PreviousClip* previous);
  void DrawGapDots(CDC* dc, CMeterMap* meters, LONGLONG from, LONGLONG thru, LONGLONG prevEnd, LONGLONG nextStart,
                   const RECT& rowRect, BOOL trackSelected, int selLeft, int selRight);
  void RemoveTool(int id);
  // Hint 12: the range on the track's row, and its clips reaching past the range's end.
  void InvalidateSelectedRange(int key, LONGLONG from, LONGLONG thru);
  // Hint 13: the now line leaves its last time and shows at the new one where either is in view.
  void MoveNowLine(LONG ticks);
  // The clips with events of a track in list order with their times and the running maximum of
  // their ends, for the hit test; rebuilt after every hint or when the count changes.
  struct ClipIndex {
    struct Entry {
      CStream* stream;
      LONGLONG start, end, maxEnd;
    };
    std::vector<Entry> entries;
    // Time buckets of 2^bucketShift UTicks from the first start, about one clip a bucket:
    // buckets[k] is the first clip starting at or after the bucket's beginning, so a lookup
    // costs the same on a track of any length and reads only the clips of one bucket.
    std::vector<int> buckets;
    LONGLONG bucketOrigin = 0;
    int bucketShift = 0;
    // The first clip starting after t.
    std::size_t FirstStartAfter(LONGLONG t) const;
    int count = 0;
    bool valid = false;
    bool sorted = true;
  };
  // The track's index, or nullptr where the clips are not in start order or one is previewed.
  const ClipIndex* IndexOfTrack(CTrack* track);

  // One audio event of a clip: its span cut to what shows, drawn with the clip's painter.
  void DrawAudioEvent(CDC* dc, int row, CStream* stream, CEvent* event, LONGLONG at, const RECT& box, COLORREF text,
                      CWaveformPainter* painter);
  CClipEditPreview m_preview;
  CWaveBuffer m_waveBuffer;
  // The off-screen picture the rows are painted into.
  CBitmap m_rowBitmap;
  CSize m_rowBitmapSize;
  CPendingPictures m_pending{this};
  BOOL m_bPulseMarks = FALSE;
  KVArray<LONG> m_pulses;
  CStream* m_pFocusClip = nullptr;
  // The split and scrub commands: the tool alone, or back to the default set.
  void ToggleTool(int id);
  // Engages or releases the envelope tool here and in the bus data pane.
  void SetEnvelopeEngaged(BOOL engaged);
  // Gesture state.
  TimeBand m_band;
  int m_nMouseMode = 0;
  int m_nPressRow = 0;
  int m_nPressListY = 0;
  BOOL m_bAltAtPress = FALSE;
  BOOL m_bSuppressStatusTime = FALSE;
  std::atomic<int> m_nToolCalls{0};
  CClipsDragFields m_drag;
  // The drop feedback: shown (its effect), where it was last drawn (-1: not yet).
  BOOL m_bDragAccepted = FALSE;
  int m_nFeedbackShown = 0;
  LONGLONG m_llFeedbackTime = -1;
  int m_nFeedbackRow = -1;
  int m_nFeedbackY = -1;
  COleDropTarget m_dropTarget;
  // The tool that took the time ruler's last press.
  CMouseTool* m_pRulerTool = nullptr;
  DWORD m_dwDragToken = 0;
  std::map<int, CMouseTool*> m_tools;
  std::vector<std::unique_ptr<CMouseTool>> m_ownedTools;
  std::map<CTrack*, ClipIndex> m_clipIndex;
  // The envelope caches per track key.
  std::map<int, ShapeCacheList> m_shapeCaches;
  void DropShapeCache(CStream* stream);
};

// The track view frame makes its clips pane of this class.
void RegisterClipsPane();
