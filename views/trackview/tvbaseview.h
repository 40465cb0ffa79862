// The base of the two strip panes of the track view (the track pane and the bus pane): the list
// of the pane's strips and of the shown ones, the vertical layout kept in the frame's strip state
// manager, resizing strips by their edges, the all-strip size operations, keyboard travel
// between strips, the active strip, the level-meter timer, the document's update hints and the
// connections kept alive while the strips are rebuilt.
//
// Threads: the scheduler thread calls OnSchedule every 40 ms while the meter timer runs; it holds
// the scheduler's timer lock and takes the strip lock. So the user-interface thread never adds or
// removes the timer while it holds the strip lock (lock order: timer lock, then strip lock).
// UpdateMeters, RebuildShownList and DeleteAllStrips take the strip lock (it is re-entrant);
// everything else runs on the user-interface thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "base/schedule.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/docview.h"

class CFile;
class CKorvantaDoc;
class CTrackViewFrame;
class CTVStateManager;
class CTVStripBase;
class CWidgetParamConnection;

// One strip as the track manager lists it: its position, its name and whether it is shown.
struct CStripInfo {
  int kind = 0;
  int position = 0;
  CString name;
  BOOL shown = TRUE;
  BOOL selected = FALSE;
  CTVStripBase* strip = nullptr;
};

class CTVBaseView : public CView, public IScheduleClient {
  DECLARE_DYNAMIC(CTVBaseView)
 public:
  static constexpr int kMeterPeriod = 40;
  static constexpr int kMinimisedHeight = 18;

  explicit CTVBaseView(int kind = 0);
  ~CTVBaseView() override;

  // The track view frame above the pane, or null.
  CTrackViewFrame* GetTrackViewFrame() const;
  virtual CTVStateManager* GetStateManager() const;
  // The frame's detail level (0 or 1); 1 without a frame.
  virtual int GetDetailLevel() const;
  // all FALSE: the shown strips of the pane's kind; TRUE: all its strips; 0 without a manager.
  int GetStripCount(BOOL all) const;
  // 0 the track pane, 1 the bus pane.
  virtual int GetKind() const { return m_nKind; }
  void OnDraw(CDC* dc) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  BOOL OnScrollBy(CSize size, BOOL doScroll = TRUE) override;

  // ---- the pane's operations ----
  // Places the shown strip windows from the states' tops (the base places them one under the
  // other from the first visible one); without strip windows the pane is redrawn.
  virtual void LayoutStrips(BOOL reposition, int fromY, BOOL ensureActive, int flags);
  virtual void ApplySizeToAll(int cx, int cy);
  // The strips in position order, and their visibility as the list wants it: one view-undo step;
  // FALSE when nothing changed or the step could not be recorded.
  virtual void ListStrips(std::vector<CStripInfo>* list) const;
  virtual BOOL ApplyShownStates(const std::vector<CStripInfo>& list);
  // Whether list entries of that kind are this pane's.
  virtual BOOL ListsKind(int kind) const { return kind == GetKind() ? TRUE : FALSE; }
  virtual void SetScrollPosition(int) {}
  // The top row a vertical scroll code (high byte of `code`) asks for, within the shown strips.
  int ScrollTarget(UINT code, UINT position) const;
  // The first shown strip at the pane's top, kept in the pane and in the state manager.
  virtual void SetFirstVisible(int shownIndex);
  virtual void ReadScratchBlock(CFile* file, int flag);
  virtual void SaveState(CFile*) {}
  virtual void UpdateScrollRange() {}
  virtual void BeginStripResize(CTVStripBase* strip, POINT screenPoint, BOOL topEdge);
  virtual void ToggleStripMinimized(CTVStripBase* strip, BOOL topEdge);
  virtual BOOL TrackEdgeHover(CTVStripBase* strip, int x, int y, BOOL topEdge);
  virtual BOOL BeginStripDrag(CTVStripBase*, POINT) { return FALSE; }
  virtual void TrackStripDrag() {}
  virtual BOOL BeginTrackSelectDrag(CTVStripBase*, POINT) { return FALSE; }
  virtual void TrackTrackSelectDrag() {}
  virtual void ApplyNameWidth(int width);
  virtual void RefreshNameWidth();
  virtual BOOL GetMeterDefault() { return m_bMetersShown; }
  virtual void ToggleAllMeters() {}
  virtual void SetActiveStrip(CTVStripBase* strip);
  virtual void FocusNextStrip(CTVStripBase* strip);
  virtual void FocusPrevStrip(CTVStripBase* strip);
  virtual void FocusStripBelow(CTVStripBase* strip, const GUID* parameterType, const GUID* controlGuid,
                               int parameterNumber);
  virtual void FocusStripAbove(CTVStripBase* strip, const GUID* parameterType, const GUID* controlGuid,
                               int parameterNumber);
  virtual BOOL IsActiveStrip(CTVStripBase* strip) { return strip == m_pActive ? TRUE : FALSE; }
  // Starts the meter timer when strips exist, stops it otherwise.
  virtual void EnableMeters(BOOL on);
  virtual void CenterActiveStrip() {}
  virtual void LoadState(CFile*) {}
  // The playback meters of the pane (tvbasemeters.cpp): shown or not, and their style (bit 0
  // labels, bit 1 hold peak), mode (bit 0 peak, bit 1 RMS, bit 2 set: peaks not stored), range in
  // dB and tap; each setter stores the value and hands it to every strip with such a meter.
  BOOL GetMetersShown() const { return m_bMetersShown; }
  void ToggleMeters();
  void SetMeterStyle(DWORD style);
  void SetMeterMode(DWORD mode);
  void SetMeterRange(int db);
  void SetMeterLocation(DWORD location);
  // A strip's own visibility changed (its menu's hide command): one view-undo step.
  virtual void OnStripShownChanged(CTVStripBase* strip);

  // ---- strips ----
  // Files a strip under a position (the pane owns it from then on).
  void SetStrip(int position, CTVStripBase* strip);
  CTVStripBase* GetStrip(int index, BOOL byPosition) const;
  void SetActiveStripAt(int shownIndex);
  CTVStripBase* GetActiveStrip() const { return m_pActive; }
  int GetStripPosition(CTVStripBase* strip, BOOL shownOnly) const;
  int GetStripHeight(int position) const;
  BOOL IsStripFullyVisible(CTVStripBase* strip);
  BOOL IsStripPartlyVisible(CTVStripBase* strip);
  void ScrollToStrip(CTVStripBase* strip, BOOL rememberTop);
  void ApplyStripSize(CTVStripBase* strip);
  void EndStripResize();
  BOOL IsResizing() const { return m_bResizing; }
  void RebuildShownList();
  void BroadcastHint(int hint);
  // Every strip lays its controls out again; nothing while the strips are not the document's
  // (StripsAreCurrent).
  void RelayoutAllStrips();
  // Whether the strips belong to what the document holds now (a project being loaded replaces it
  // before the pane rebuilds them).
  virtual BOOL StripsAreCurrent() { return TRUE; }
  void UpdateMeterDefault();
  void UpdateMeters();
  // The index of the strip's focus control among its controls (-1 for none), and the strip's
  // control at such an index taking the focus (nothing past its controls).
  static int FocusIndexOf(CTVStripBase* strip);
  static void FocusControlAt(CTVStripBase* strip, int index);
  void ActivateStripAtControl(CTVStripBase* strip, class CTVControl* control);
  int PageDownTarget(int first) const;
  int PageUpTarget(int first) const;
  int CenteredTop(int shownIndex) const;
  void KeepConnections();
  void ReleaseKeptConnections();
  int GetKeptCount() const { return static_cast<int>(m_kept.size()); }
  void DeleteAllStrips();
  void SetStripsReady(BOOL ready) { m_bStripsReady = ready; }
  std::recursive_mutex& GetStripLock() { return m_stripLock; }

  // ---- all strips' sizes ----
  void ScaleStripHeight(int position, float factor);
  // Minimised (one view-undo step of its own), maximised to the client height, grown or shrunk
  // by a factor of their heights (at least 2 pixels).
  void MinimizeAll();
  void MaximizeAll();
  void GrowAll(double factor);
  void ShrinkAll(double factor);
  BOOL CanGrowAny() const;
  BOOL CanShrinkAny() const;
  int GetFirstVisible() const { return m_nFirstVisible; }
  int GetClientHeight() const;

  // ---- meters ----
  BOOL StartMeterTimer();
  // Whether a timer was running.
  BOOL StopMeterTimer();
  BOOL IsMeterTimerRunning() const { return m_nMeterTimer != 0; }
  // The scheduler's tick: under the strip lock, UpdateMeters.
  void OnSchedule(int timerId) override;
  // Tests: the scheduler the timer goes to (null: the process's).
  static void SetSchedulerForTesting(CScheduleThread* scheduler);
  BOOL m_bMetersShown = TRUE;
  DWORD m_dwMeterOptions = 1;
  DWORD m_dwMeterEnable = 1;
  int m_nMeterRange = 60;
  DWORD m_dwMeterLocation = 0;

  // The transport's notifications, over every base view of the document.
  static void OnTransportStart(CKorvantaDoc* document);
  static void OnTransportStop(CKorvantaDoc* document);

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnDestroy();
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

  // The name a strip shows in the track manager.
  virtual CString StripName(int position) const;
  // The position of every strip state of the pane's kind, in order.
  std::vector<int> Positions() const;
  void SetStateHeight(int position, int height, int sizeMode);
  // The strip whose edge a resize at the strip's top or bottom edge moves.
  CTVStripBase* ResizeTarget(CTVStripBase* strip, BOOL topEdge, int* position) const;
  // The strip's top in the pane's client coordinates.
  int StripTopInPane(CTVStripBase* strip) const;
  // The next shown strip in that direction (wrapping) that has such a control gets the focus.
  void FocusStripToward(CTVStripBase* strip, int direction, const GUID* parameterType, const GUID* controlGuid,
                        int parameterNumber);
  // The shown strips a meter tick looks at: those from the first visible one down to the client
  // bottom, as the last layout left them (all before the first layout).
  void UpdateMeterRange();
  // A shown strip's state height, 0 when there is none.
  int ShownHeight(int shownIndex) const;

  BOOL m_bStripsReady = FALSE;
  int m_nFirstVisible = 0;
  mutable std::recursive_mutex m_stripLock;
  std::map<int, CTVStripBase*> m_strips;
  std::vector<CTVStripBase*> m_shown;
  int m_nMeterFirst = 0;
  int m_nMeterEnd = -1;  // -1: to the end
  CTVStripBase* m_pActive = nullptr;
  RECT m_rcClient{0, 0, 0, 0};
  std::atomic<int> m_nMeterTimer{0};
  CScheduleThread* m_pScheduler = nullptr;
  CMemFile m_scratch{1024};
  int m_nBlockFlag = 1;
  BOOL m_bResizing = FALSE;
  CTVStripBase* m_pTopStrip = nullptr;
  CTVStripBase* m_pResized = nullptr;
  int m_nResizedPosition = -1;
  int m_nLastY = 0;
  std::vector<CWidgetParamConnection*> m_kept;
  int m_nKind;
};
