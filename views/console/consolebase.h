// The console view base: what every mixing console shares and what does not depend on which
// strips exist. Two lists of strip records (all strips, and the shown ones that take part in the
// layout) under one strip lock, the horizontal row of strip windows with its scroll bars and
// keys, the view-wide meter settings and their distribution to the strips, the start and stop of
// the meter refresh on the scheduler thread, and the registry of living console views that the
// transport's notifications walk.
//
// Threads: the view lives on the user-interface thread; the scheduler thread calls OnSchedule,
// which the derived view runs under the strip lock. StartMetering and StopMetering are never
// called while the strip lock is held (removing a timer waits for a running tick, which takes
// that lock). The settings the tick reads are atomics.
#pragma once

#include <atomic>
#include <list>
#include <unordered_map>
#include <vector>

#include "app/framework/appview.h"
#include "base/schedule.h"
#include "base/threadmsg.h"
#include "platform/ui/docview.h"
#include "platform/ui/gdi.h"
#include "views/console/strips/consolestrip.h"

class CBaseConsoleControl;
class CDocument;
struct IAutomationDoc;

// The view's record of one strip.
struct SStripInfo {
  CBaseConsoleStrip* strip;  // owned by the view
  BOOL hiddenByKind;
  BOOL shown;
};
using CStripInfoList = std::list<SStripInfo*>;

class CBaseConsoleView : public CView, public CBaseAppView, public IScheduleClient {
  DECLARE_DYNAMIC(CBaseConsoleView)
 public:
  explicit CBaseConsoleView(UINT commandId);
  ~CBaseConsoleView() override;

  BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* createParam = nullptr) override;
  void OnDraw(CDC* dc) override;
  BOOL RestoreViewData(CFile*, const GUID*, DWORD, BOOL) override { return TRUE; }

  virtual UINT GetAcceleratorID() = 0;
  // With a reference for the caller; null without an audio document.
  virtual IAutomationDoc* GetAutomationDocument() { return nullptr; }
  virtual SIZE GetToolBarSize() = 0;
  virtual void ShowControlMenu(CBaseConsoleControl* /*control*/, int /*x*/, int /*y*/) {}
  virtual void ShowButtonMenu(CBaseConsoleControl* /*control*/, int /*x*/, int /*y*/) {}
  virtual void ShowStripMenu(CBaseConsoleStrip* strip, int x, int y) = 0;
  virtual CBaseConsoleControl* FindControl(int /*kind*/, int /*id*/, int /*stripIndex*/) { return nullptr; }
  virtual void ShowSectionInAllStrips(DWORD which, DWORD how);
  virtual void OnActiveDocumentChanged(CDocument* /*newDoc*/, CDocument* /*oldDoc*/) {}
  virtual BOOL CreateStrips() = 0;
  virtual void OnRecordStart() { OnPlayStart(); }
  virtual void OnRecordStop() { OnPlayStop(); }
  virtual void OnPlayStart() = 0;
  virtual void OnPlayStop() = 0;
  virtual BOOL IsTransportPlaying() = 0;
  virtual void ApplyMeterVisibility();
  virtual void EnableMeters(BOOL on) = 0;
  virtual void OnNowChanged(DWORD parameter) = 0;
  virtual void BroadcastUpdate(CView* sender, DWORD hint, DWORD parameter, BOOL visibleOnly) = 0;
  virtual void OnDestroyView() = 0;
  virtual void OnStartupTimer(UINT_PTR timerId) = 0;
  virtual void AssignRemoteControl() {}
  virtual void RemoveRemoteControl() {}
  // Marks the project modified (settings and gang changes).
  virtual void SetDocumentModified() {}

  // ---- strips and layout ----
  CStripInfoList& GetAllStrips() { return m_allStrips; }
  CStripInfoList& GetLayoutStrips() { return m_layoutStrips; }
  void LockStrips() { EnterCriticalSection(m_stripLock); }
  void UnlockStrips() { LeaveCriticalSection(m_stripLock); }
  void SetKindShown(int kind, BOOL show);
  void RebuildLayoutList();
  void RecalcLayout(BOOL keepOrigin);
  void UpdateScrollBars(BOOL force, BOOL grewWide, BOOL grewHigh);
  BOOL SetScrollBar(int bar, int position, int page, int limit);
  CBaseConsoleStrip* HitTestStrip(int x, int y);
  SStripInfo* FindStripInfo(CBaseConsoleStrip* strip);
  int GetStripOffset(CBaseConsoleStrip* strip);
  BOOL IsStripVisibleInView(CBaseConsoleStrip* strip);
  void ResetOtherStripsPeaks(CBaseConsoleStrip* strip);
  // With the strip lock held (the meter tick): the shown layout strips that the row's last
  // layout puts inside the client width, from the geometry the layout keeps; no window calls,
  // no allocation.
  template <class F>
  void ForStripsInView(F f) {
    const int count = static_cast<int>(m_rowStrips.size());
    if (count == 0) return;
    // The first strip whose right edge lies past the scroll position.
    int lo = 0;
    int hi = count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (m_rowLefts[static_cast<size_t>(mid) + 1] - m_rowScroll <= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    for (int i = lo; i < count && m_rowLefts[static_cast<size_t>(i)] - m_rowScroll < m_rowClientWidth; ++i) {
      CBaseConsoleStrip* strip = m_rowStrips[static_cast<size_t>(i)];
      if (strip->IsStripVisible()) f(strip);
    }
  }
  void FitFrameToStrips();
  // Forgets every pointer of the view to a strip that is about to be deleted.
  virtual void ForgetStrip(CBaseConsoleStrip* strip);

  // ---- meters ----
  void StartMetering();
  // TRUE when a refresh had been running.
  BOOL StopMetering();
  BOOL IsMetering() const { return m_nMeterTimer.load() != 0; }
  void SetPlaybackMeterOptions(DWORD value);
  void SetPlaybackMeterFlags(DWORD value);
  void SetPlaybackMeterRange(DWORD value);
  void SetPlaybackMeterTap(DWORD value);
  void SetRecordMeterOptions(DWORD value);
  void SetRecordMeterFlags(DWORD value);
  void SetRecordMeterRange(DWORD value);
  void SetRecordMeterTap(DWORD value) { m_dwRecordMeterTap = value; }
  void SetMainMeterOptions(DWORD value);
  void SetMainMeterFlags(DWORD value);
  void SetMainMeterRange(DWORD value);
  void SetMainMeterTap(DWORD value);
  // Menu 880's pop-up of a meter group (kv::console::MeterGroup) at a screen point, owned by
  // `owner`; the chosen item changes the group's settings.
  void ShowMeterMenu(int group, int x, int y, CWnd* owner);
  // Changes the group's settings by a command of menu 880 and hands them back to the strips:
  // record meters the range (range items only), options, flags, tap; the others the range,
  // tap, options, flags.
  void ApplyMeterChoice(int group, UINT id);
  // The three level toggles and peak only: flip the setting, apply, mark the project modified.
  void ToggleShowRecordLevels();
  void ToggleShowPlaybackLevels();
  void ToggleShowMainLevels();
  void TogglePeakOnly();

  // ---- for the strips ----
  CFont* GetConsoleFont() { return &m_font; }
  int GetLineHeight() const { return m_nLineHeight; }
  int GetCharWidth() const { return m_nCharWidth; }
  static void FormatGain(CString& out, float gain);
  CBaseConsoleControl* GetContextControl() const { return m_pContextControl; }
  void SetContextControl(CBaseConsoleControl* control) { m_pContextControl = control; }
  void ClearContextControl() { m_pContextControl = nullptr; }
  CBaseConsoleStrip* GetContextStrip() const { return m_pContextStrip; }
  void SetContextStrip(CBaseConsoleStrip* strip) { m_pContextStrip = strip; }

  // ---- transport notifications: every console view of `document`, in the registry's order ----
  static void NotifyRecordStart(CDocument* document);
  static void NotifyRecordStop(CDocument* document);
  static void NotifyPlayStart(CDocument* document);
  static void NotifyPlayStop(CDocument* document);
  static const std::vector<CBaseConsoleView*>& GetRegistry();
  static UINT GetStripClipboardFormat();
  // The scheduler the meter refresh registers with (tests use their own).
  static void SetSchedulerForTesting(CScheduleThread* scheduler);

  // The settings, initial values as a new console has them.
  std::atomic<DWORD> m_dwShowPlaybackLevels{1};
  DWORD m_dwPlaybackMeterOptions = 1;
  DWORD m_dwPlaybackMeterFlags = 5;
  DWORD m_dwPlaybackMeterRange = 60;
  DWORD m_dwPlaybackMeterTap = 2;
  std::atomic<DWORD> m_dwShowRecordLevels{1};
  DWORD m_dwRecordMeterOptions = 1;
  DWORD m_dwRecordMeterFlags = 5;
  DWORD m_dwRecordMeterRange = 60;
  DWORD m_dwRecordMeterTap = 3;
  std::atomic<DWORD> m_dwShowMainLevels{1};
  DWORD m_dwMainMeterOptions = 1;
  DWORD m_dwMainMeterFlags = 5;
  DWORD m_dwMainMeterRange = 60;
  DWORD m_dwMainMeterTap = 6;
  std::atomic<DWORD> m_dwPeakOnly{0};
  DWORD m_dwMeterPeriod = 40;
  DWORD m_dwResizableElements = 1;

  GUID m_layoutVersion{};
  std::atomic<BOOL> m_bInitialized{FALSE};
  BOOL m_bStartupDone = FALSE;
  int m_nTotalWidth = 0;
  int m_nStripHeight = 0;
  COLORREF m_crMidiStrip;
  COLORREF m_crAudioStrip;
  COLORREF m_crAuxStrip;
  COLORREF m_crMainStrip;
  BOOL m_bSkipNextSizeScroll = FALSE;
  int m_nHorzPos = 0;
  int m_nVertPos = 0;
  int m_nHorzLimit = 0;
  int m_nVertLimit = 0;
  int m_nLastWidth = 0;
  int m_nLastHeight = 0;
  int m_nHorzPage = 0;
  int m_nVertPage = 0;
  BOOL m_bLayoutInProgress = FALSE;
  // Set while the vertical bar is shown or hidden.
  BOOL m_bShowingVertBar = FALSE;

  // Message handlers (the derived views route the same messages here).
  void HandleHScroll(UINT code, int thumb);
  void HandleVScroll(UINT code, int thumb);
  void HandleKeyDown(UINT key);

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnHScroll(UINT code, UINT thumb, CScrollBar*) { HandleHScroll(code, static_cast<int>(thumb)); }
  afx_msg void OnVScroll(UINT code, UINT thumb, CScrollBar*) { HandleVScroll(code, static_cast<int>(thumb)); }
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id) { OnStartupTimer(id); }
  afx_msg void OnGangCommand(UINT id);
  afx_msg void OnExitGang();
  // The properties dialog of the context control's gang; nothing without one.
  afx_msg void OnGangProperties();
  afx_msg void OnToggleRecordLevels() { ToggleShowRecordLevels(); }
  afx_msg void OnTogglePlaybackLevels() { ToggleShowPlaybackLevels(); }
  afx_msg void OnToggleMainLevels() { ToggleShowMainLevels(); }
  afx_msg void OnTogglePeakOnly() { TogglePeakOnly(); }
  afx_msg void OnUpdateRecordLevels(CCmdUI* ui);
  afx_msg void OnUpdatePlaybackLevels(CCmdUI* ui);
  afx_msg void OnUpdateMainLevels(CCmdUI* ui);
  afx_msg void OnUpdatePeakOnly(CCmdUI* ui);
  afx_msg void OnAssignRemote() { AssignRemoteControl(); }
  afx_msg void OnRemoveRemote() { RemoveRemoteControl(); }
  DECLARE_MESSAGE_MAP()

  void ToggleSetting(std::atomic<DWORD>& setting);
  // One horizontal step d (positive moves the content right).
  void ScrollHorizontallyBy(int d);

  std::atomic<int> m_nMeterTimer{0};
  CScheduleThread* m_pScheduler = nullptr;
  CStripInfoList m_allStrips;
  CStripInfoList m_layoutStrips;
  CHeapCriticalSection m_stripLock;
  // The row as the last layout left it (guarded by the strip lock): the layout strips, their
  // lefts with the total width last, the scroll position and the client width.
  std::vector<CBaseConsoleStrip*> m_rowStrips;
  std::vector<int> m_rowLefts{0};
  int m_rowScroll = 0;
  int m_rowClientWidth = 0;
  // Each row strip's offset from the row's start, for painting (UI thread only).
  std::unordered_map<const CBaseConsoleStrip*, int> m_rowOffsets;
  // Takes the row's geometry for the meter tick.
  void KeepRowGeometry();
  CBaseConsoleControl* m_pContextControl = nullptr;
  CBaseConsoleStrip* m_pContextStrip = nullptr;
  CFont m_font;
  int m_nCharWidth = 6;
  int m_nLineHeight = 13;
};

// Stops the meter refresh for its scope: with restart mode the view's EnableMeters(TRUE) runs at
// the end, else the refresh restarts only when it had been running.
class CMeterPause {
 public:
  CMeterPause(CBaseConsoleView* view, BOOL restart);
  ~CMeterPause();
  CMeterPause(const CMeterPause&) = delete;
  CMeterPause& operator=(const CMeterPause&) = delete;

 private:
  CBaseConsoleView* m_pView;
  BOOL m_bRestart;
  BOOL m_bWasRunning;
};
