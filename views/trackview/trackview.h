// The track pane: the left pane of the track view's middle row. One strip per ordinary track,
// stacked in track order and kept in step with the clips pane beside it (both share the row's
// vertical scroll bar); the pane follows the document's track hints, runs the meter refresh
// while meters show, and turns clicks, drags and keys on its strips into track selection,
// current-track changes and track moves.
//
// Threads: OnSchedule runs on the scheduler thread under the strip lock (see CTVBaseView);
// everything else runs on the user-interface thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/collections.h"
#include "views/trackview/tvbaseview.h"

// The tag of the pane's saved view state.
KV_GUID(GUID_TrackViewState, 0x8D0E44C1, 0x3BBC, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);

class CBaseDocument;
class CTrack;
class CTrkEvtSelection;
class CTVTrackStrip;
class CUndoComposite;

class CTrackView : public CTVBaseView {
  DECLARE_DYNCREATE(CTrackView)
 public:
  static constexpr UINT kIdRetryMeters = 4;
  static constexpr UINT kRetryMetersMs = 2000;
  static constexpr UINT kIdCmdSnap = 33329;
  static constexpr UINT kIdCmdCenterNow = 33328;
  static constexpr UINT kIdCmdTaller = 33326;
  static constexpr UINT kIdCmdShorter = 33327;
  static constexpr UINT kIdCmdZoomKey = 33324;
  static constexpr UINT kIdCmdGrowAll = 33738;
  static constexpr UINT kIdCmdShrinkAll = 33739;
  static constexpr UINT kIdCmdGrowCurrent = 33743;
  static constexpr UINT kIdCmdShrinkCurrent = 33742;
  static constexpr UINT kIdZoomTool = 33119;
  // The pane's own menu (right click below the strips, or the menu key).
  static constexpr UINT kPaneMenu = 340;
  static constexpr int kDragDistance = 3;
  static constexpr int kLastOrdinaryTrack = 2046;

  CTrackView();
  ~CTrackView() override;

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  void OnDraw(CDC* dc) override;
  // Scroll codes as the splitter gives them (vertical code in the high byte).
  BOOL OnScroll(UINT code, UINT position, BOOL doScroll = TRUE) override;
  BOOL OnScrollBy(CSize size, BOOL doScroll = TRUE) override;

  // ---- strips ----
  // Every missing strip of the sequence's ordinary tracks, laid out once.
  void SyncTrackStates();
  // Every strip anew from the project (only once the document is loaded).
  void Rebuild();
  // The strip of an ordinary track with its state; null when the state is refused.
  CTVTrackStrip* CreateStrip(int index, CTrack* track);
  CTVTrackStrip* TrackStrip(int row) const;
  // The strip of the current track, or null.
  CTVTrackStrip* GetCurrentStrip() const;

  // ---- layout and scrolling ----
  void LayoutStrips(BOOL repaintClips, int clipsTop, BOOL applyPendingTop, int updateNow) override;
  void UpdateScrollRange() override;
  void SetFirstVisible(int row) override;
  void ScrollToRow(int shownRow);
  // The row whose shown strip holds the client y, from the top row on; -1 for none.
  int RowAtY(int y) const;
  // Shown strips before a row; the row of the n-th shown strip (the row count for none).
  int VisibleRowOf(int row) const;
  int StripAtVisibleRow(int n) const;
  // The strip-height resize with Shift: every other selected track's strip takes the height.
  void ApplySizeToAll(int cx, int cy) override;
  void CenterActiveStrip() override;

  // ---- meters ----
  void EnableMeters(BOOL on) override;
  void OnSchedule(int timerId) override;
  int OnStripArmed();
  int OnStripDisarmed();
  // The armed count alone, under the strip lock (a strip changes it while it switches its
  // meter); the meter timer follows with ApplyArmedMeters once the lock is left.
  int ChangeArmedCount(int delta);
  // Every strip's track is the document's track of its index.
  BOOL StripsAreCurrent() override;
  void ApplyArmedMeters(BOOL increased);
  int GetArmedCount() const { return m_nArmedStrips; }
  // The input meters shown or hidden on every audio strip, the refresh stopped around it.
  void ToggleInputMeters();
  // Stored and handed to every strip that is not a MIDI strip.
  void SetInputMeterStyle(int style);
  void SetInputMeterMode(int mode);
  void SetInputMeterRange(int db);
  // With strips: whether some strip shows its input meter.
  void UpdateInputMeterFlag();
  BOOL m_bInputMeters = TRUE;

  int m_nInputMeterStyle = 1;
  int m_nInputMeterMode = 5;
  int m_nInputMeterLocation = 3;
  int m_nInputMeterRangeDb = 60;
  // The scale an older saved layout gives the strips that a pending record builds (off at or below 0).
  double m_dStripScale = -1.0;
  // Whether new track envelopes get linear segments; kept with the view state.
  BOOL m_bLinearEnvelopes = TRUE;

  // ---- view state ----
  static constexpr int kViewStateVersion = 4;
  // The record after the file position: meter settings, and the strips' states unless it goes
  // to the registry. FALSE without a state manager (the record ends after the options then).
  BOOL SaveViewState(CFile* file, BOOL toRegistry);
  void SaveState(CFile* file) override { SaveViewState(file, FALSE); }
  // A record of the pane's tag becomes the pending state (mode 0 project, 1 registry or
  // layout; others skip it); another tag leaves the file where it was. A length that does not
  // fit the bytes left skips the rest and keeps the pending state.
  BOOL LoadViewState(CFile* file, int mode);
  void ReadScratchBlock(CFile* file, int mode) override { LoadViewState(file, mode); }
  // The strips of every ordinary track, with the pending record applied when there is one.
  void BuildStrips(CFile* pending);
  CMemFile& GetPendingState() { return m_scratch; }
  int GetLoadMode() const { return m_nBlockFlag; }

  // ---- selection, mouse and keys ----
  void SelectTrack(int index, BOOL select);
  BOOL IsTrackSelected(int index);
  BOOL IsOtherTrackSelected(int index);
  // keys: MK_CONTROL toggles, MK_SHIFT adds, else the track alone (or none) is selected.
  void OnStripClick(CTVStripBase* strip, UINT keys);
  void ToggleTrackSelection(int index, BOOL newToggle);
  void ToggleSelectAll();
  void BeginRangeSelect(POINT screenPoint);
  void BeginTrackDrag();
  void MakeStripCurrent(CTVStripBase* strip);
  void FixCurrentTrack();
  void FixCurrentAfterRemoval(int removed);
  // ---- track edits ----
  // The track drag's drop: reorders the tracks as one undoable step (recorded in GetMoves).
  virtual void MoveTrack(int from, int to);
  // Commands 33445, 33446 and the Insert key: a new track at the next free index.
  void InsertAudioTrack();
  void InsertMidiTrack();
  // The same at an index (the strip menu's: the strip's own track moves down) with a port.
  void InsertAudioTrack(int index, int port);
  void InsertMidiTrack(int index, int port);
  void InsertTrack();
  // The Delete key: the selected events go at once, when the selection's time range allows it.
  BOOL DeleteSelectedEvents();
  // Opens the index and makes a track of the port there, as one step on the undo history; FALSE
  // (nothing left) on failure.
  BOOL InsertTrackAt(int index, int port, CUndoComposite* composite);
  // The first audio track switches an idle project on the internal clock to the audio clock.
  void UseAudioClock();
  // Command 32785: the selected (or current) tracks go and the gaps close, as one step.
  void DeleteTracks();
  // Command 33520: the selected and current tracks' strips are hidden (one view step).
  void HideTracks();
  // Command 32778: the properties dialog for the current track; FALSE on Cancel.
  BOOL EditTrackProperties();
  // The current track (made when missing) and, with `withSelected`, the other selected ones.
  BOOL GetTracks(BOOL withSelected, CSet<CTrack*>& tracks);
  // The track at the index, made (with its strip) when missing; FALSE when it cannot be made.
  BOOL EnsureTrack(int index, int port, CTrack** track, BOOL* created);
  // "n-" and the instrument on a hardware port's channel, or the port's name.
  void FormatPortName(int port, int channel, CString& text);
  // The document's parameter dump: the clips pane's clip list of every track.
  std::string DumpTrackParameters();
  // The next free index: one past the highest ordinary one (0 without tracks).
  int NextTrackIndex();
  // The properties dialog, replaceable by tests: TRUE on OK after editing the dialog's values.
  using PropertiesPrompt = std::function<BOOL(class CTrackPropsDlg& dialog)>;
  static void InstallPropertiesPrompt(PropertiesPrompt prompt);
  // The track type dialog: TRUE on OK with the type (0 audio, 1 MIDI).
  using TypePrompt = std::function<BOOL(int* type)>;
  static void InstallTypePrompt(TypePrompt prompt);

  afx_msg void OnInsertAudioTrack() { InsertAudioTrack(); }
  afx_msg void OnInsertMidiTrack() { InsertMidiTrack(); }
  afx_msg void OnDeleteTracks() { DeleteTracks(); }
  afx_msg void OnHideTracks() { HideTracks(); }
  afx_msg void OnEditTrackProperties() { EditTrackProperties(); }
  afx_msg void OnUpdateInsertAudio(CCmdUI* ui);
  afx_msg void OnUpdateInsertMidi(CCmdUI* ui);
  afx_msg void OnUpdateDeleteTracks(CCmdUI* ui);
  afx_msg void OnUpdateHideTracks(CCmdUI* ui);
  afx_msg void OnUpdateTrackProperties(CCmdUI* ui);
  void SetActiveStrip(CTVStripBase* strip) override;
  BOOL BeginTrackSelectDrag(CTVStripBase* strip, POINT screenPoint) override;
  BOOL BeginStripDrag(CTVStripBase* strip, POINT screenPoint) override;
  void TrackStripDrag() override;

  int GetDragMode() const { return m_nDragMode; }
  BOOL IsRangeSelecting() const { return m_bRangeSelect; }
  const std::vector<std::pair<int, int>>& GetMoves() const { return m_moves; }
  // The statements the pane's actions formatted, newest last.
  const std::vector<CString>& GetEchoes() const { return m_echoes; }
  // The clips pane's guard against the zoom key (set while its own tool holds the keys).
  static void SetZoomKeyGuard(BOOL (*guard)(CView* clipsPane));
  // The zoom tool is on while its key is held (a lasso then leaves it on).
  BOOL IsZoomKeyDown() const { return m_bZoomKeyDown; }

  // Message handlers, public for the tests that drive the pane without a message loop.
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  // A click on the pane's empty area gives it the keys (the Insert key inserts a track).
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnContextMenu(CWnd* window, CPoint screen);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg LRESULT OnDropFilesMessage(WPARAM wParam, LPARAM lParam);
  afx_msg void OnDestroy();
  afx_msg void OnZoomKey();
  afx_msg void OnSnapKey();
  // G: the time ruler centres on the now time it shows.
  afx_msg void OnCenterNowKey();
  afx_msg void OnTallerKey();
  afx_msg void OnShorterKey();
  afx_msg void OnGrowAll() { ChangeHeights(kIdCmdGrowAll); }
  afx_msg void OnShrinkAll() { ChangeHeights(kIdCmdShrinkAll); }
  afx_msg void OnGrowCurrent() { ChangeHeights(kIdCmdGrowCurrent); }
  afx_msg void OnShrinkCurrent() { ChangeHeights(kIdCmdShrinkCurrent); }
  afx_msg void OnIgnoredKeyId(UINT) {}

 protected:
  DECLARE_MESSAGE_MAP()

  CKorvantaDoc* Document() const;
  CBaseDocument* BaseDocument() const;
  // The ordinary tracks by index.
  std::map<int, CTrack*> Tracks() const;
  BOOL HasTrack(int index) const;
  CTrkEvtSelection* Selection() const;
  CView* ClipsPane() const;
  void NotifySelection();
  // The shown list rebuilt and the strip at index (as a shown position) focused after strips
  // were made.
  void ShowCreated(int index);
  // The scroll's layout: the strips on screen before and after it moved, the others kept.
  void ScrollStrips();
  // What the last layout put on screen; valid while m_bLaidOut.
  std::vector<std::pair<int, CTVStripBase*>> m_onScreen;
  BOOL m_bLaidOut = FALSE;
  // Set while SyncTrackStates makes its strips.
  BOOL m_bCreatingAll = FALSE;
  // Every strip with an input meter, under the strip lock.
  void ForEachInputMeter(const std::function<void(CTVTrackStrip*)>& apply);
  void Echo(const char* format, int a, int b);
  void ChangeHeights(UINT id);
  void ShowDropMarker(int row);
  void CancelDrags();
  // One line of auto-scroll when y leaves the pane; TRUE when the row scrolled.
  BOOL AutoScroll(int* y);
  void PostToFrame(UINT id);
  void MoveCurrentToShownNeighbour(int index);
  int LastRow() const;
  void OnTracksShifted(int first, int delta);
  void OnTracksReordered(const short* table);
  void OnTrackRemoved(int index);
  void RepaintRow(int index);

  int m_nDragMode = 0;
  POINT m_ptDragStart{0, 0};
  BOOL m_bZoomKeyDown = FALSE;
  int m_nDragSource = -1;
  int m_nRangeLastRow = -1;
  BOOL m_bRangeSelect = FALSE;
  BOOL m_bAllSelected = FALSE;
  int m_nArmedStrips = 0;
  std::vector<std::pair<int, int>> m_moves;
  std::vector<CString> m_echoes;
};
