// The strip base: every strip of the console is a child window of a console view. The base holds
// the strip's drawn records keyed by control id (sorted, so walks go in ascending id order), its
// title, its place in the view, the shared button pictures, the background that runs on across
// strips, value tooltips, and the operations through which the view drives every strip. The
// meter operations are also called from the view's meter tick on the scheduler thread while the
// view holds its strip lock; the base's own ones touch no state.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/properties/propeditctrl.h"
#include "automation/automation.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CBaseConsoleControl;
class CBaseConsoleView;
namespace kv::docauto {
class IConsoleSelector;
}
class CAuxStripContainer;
class COurToolTipCtrl;
class CPatchPointCtrl;
class CToolTipCtrl;

class CBaseConsoleStrip : public CWnd {
 public:
  // The ids of the strips' child controls and drawn records.
  enum EStripControlIds : int {
    kTitle = 500,
    kEffectsBin = 501,
    kPatchRow = 502,
    kChorus = 537,
    kReverb = 538,
    kMute = 539,
    kSolo = 540,
    kVolume = 541,
    kVolumeRight = 542,
    kPan = 543,
    kPanValue = 544,
    kTrim = 545,
    kTrimValue = 546,
    kAuxSendLevel = 600,
    kAuxReturnLevel = 700,
    kAuxSendPan = 800,
    kAuxReturnBalance = 900,
    kPeakLeft = 1200,
    kPeakRight = 1201,
    kMeter = 1202,
    kRecordArm = 1204,
    kInput = 1205,
    kMidiChannel = 1206,
    kOutput = 1207,
    kOutputPort = 1208,
    kBank = 1209,
    kSendBusName = 1211,
    kSendPrePost = 1212,
    kSendMute = 1213,
    kSendPan = 1214,
    kSendLevel = 1215,
    kPhase = 1216,
    kSendPanValue = 1217,
    kSendLevelValue = 1218,
    kVolumeValue = 1219,
    kVolumeRightValue = 1220,
    kInterleave = 1222,
  };

  // The strip kinds.
  enum : int { kMidiTrack = 0, kAudioTrack = 1, kAuxBus = 2, kAuxContainer = 3, kMainBus = 4, kQuaxChannel = 5, kQuaxBus = 6 };

  // One drawn record of the strip.
  struct ControlInfo {
    EStripControlIds id;
    RECT rect;
    CString* text;  // owned
    BOOL selected;
    DWORD data;  // the owning strip's
  };

  // The shared button pictures, in this order.
  enum ButtonBitmap : int {
    kSoloOn,
    kSoloOff,
    kMuteOn,
    kMuteOff,
    kArmOn,
    kArmOff,
    kArchived,
    kPhaseOut,
    kPhaseIn,
    kInterleaveStereo,
    kInterleaveMono,
    kInterleaveAutoStereo,
    kInterleaveAutoMono,
    kButtonBitmapCount
  };

  // Without a view: the controls' tests own strips of their own.
  CBaseConsoleStrip() : CBaseConsoleStrip(nullptr, kMidiTrack) {}
  CBaseConsoleStrip(CBaseConsoleView* view, int kind);
  ~CBaseConsoleStrip() override;

  virtual BOOL CreateControls(BOOL withTitle);
  virtual void OnUpdate(CWnd* /*sender*/, DWORD /*hint*/, DWORD /*parameter*/) {}
  // A drawn button's value changed: code 2 when it came through the parameter connection, 3 from
  // the user.
  virtual void ApplyButtonState(EStripControlIds /*id*/, DWORD /*code*/) {}
  // A drawn control's highlight changed.
  virtual void SetStripOption(EStripControlIds /*id*/) {}
  // A drawn control took the keyboard focus.
  virtual void SelectControl(EStripControlIds /*id*/, BOOL /*select*/) {}
  virtual void ClearArmed() { m_nArmed = 0; }
  virtual DWORD IsArmed() { return m_nArmed; }
  virtual BOOL IsContainer() { return FALSE; }
  virtual SIZE GetExtent() { return SIZE{0, 0}; }
  virtual void ClearMeterPeakHold() {}
  virtual void ResetMeters() {}
  virtual void UpdateMeters() {}
  virtual int GetMeterRange() { return 24; }
  virtual int GetMeterScaleStep() { return 2; }
  virtual void SetPlaybackMeterRange(int /*db*/) {}
  virtual void SetPlaybackMeterFlags(DWORD /*flags*/) {}
  virtual void ResetMeterPeaks() {}
  virtual void SetMeterEnable(DWORD /*flags*/) {}
  virtual void RestartMeters(DWORD /*tap*/) {}
  virtual void SetMeterOption(DWORD /*flags*/) {}
  virtual void SetRecordMeterRange(int /*db*/) {}
  virtual void SetRecordMeterFlags(DWORD /*flags*/) {}
  virtual int GetInterleaveSetting() { return 0; }
  virtual int GetAutoInterleave() { return 2; }
  virtual void ResetUpdateStamp() { m_dwUpdateStamp = 0; }
  virtual void OnAllStripsUpdated() {}
  virtual void MoveStrip(int x, int y, BOOL resize);
  virtual void SetStripHeight(int height);
  virtual void UpdateTitleWidth();
  virtual void SetBackgroundColor(COLORREF colour) { m_crBackground = colour; }
  virtual void SetShowRecordMeters(DWORD show) { m_dwShowRecordMeters = show; }
  virtual void SetShowPlaybackMeters(DWORD show) { m_dwShowPlaybackMeters = show; }
  virtual void SetPeakOnly(DWORD peakOnly) { m_dwPeakOnly = peakOnly; }
  virtual void HideStrip();
  virtual void ShowStrip();
  virtual BOOL ShowSection(DWORD /*which*/, DWORD /*how*/) { return FALSE; }
  virtual void FocusStrip(BOOL first);
  virtual BOOL FocusNext(EStripControlIds /*current*/) { return TRUE; }
  virtual BOOL FocusPrevious(EStripControlIds /*current*/) { return TRUE; }
  virtual void CollectContinuousControls(std::vector<CBaseConsoleControl*>& /*list*/) {}
  virtual void CollectAllControls(std::vector<CBaseConsoleControl*>& /*list*/) {}
  virtual BOOL RefreshControls() { return TRUE; }
  virtual void SetIndex(int /*index*/) {}
  virtual int GetIndex() { return -1; }
  virtual int GetModelIndex() { return -1; }
  virtual CBaseConsoleControl* GetControl(EStripControlIds /*id*/) { return nullptr; }
  // The selector record of an id (input, output) as automation reaches it; null without one.
  virtual kv::docauto::IConsoleSelector* GetSelector(EStripControlIds /*id*/) { return nullptr; }
  virtual DWORD GetControlFlags(EStripControlIds /*id*/) { return 0; }
  virtual int GetTitleHeight();
  virtual void PaintBackground(CDC* dc);
  // The text of a tip without a fixed text in m_tips, worked out when it is asked (value tips).
  virtual BOOL GetToolText(EStripControlIds /*id*/, CString& /*text*/) { return FALSE; }
  // The strip's effects bin, null without one.
  virtual CPatchPointCtrl* GetPatchPoint() { return nullptr; }

  int GetKind() const { return m_nKind; }
  const CString& GetName() const { return m_strName; }
  void SetName(const CString& name);
  BOOL IsCreated() const { return m_bCreated; }
  BOOL IsLaidOut() const { return m_bLaidOut; }
  BOOL IsStripVisible() const { return m_bVisible; }
  BOOL IsFocused() const { return m_bFocused; }
  int GetWidth() const { return m_nWidth; }
  COLORREF GetBackgroundColor() const { return m_crBackground; }
  DWORD GetShowRecordMeters() const { return m_dwShowRecordMeters; }
  DWORD GetShowPlaybackMeters() const { return m_dwShowPlaybackMeters; }
  DWORD GetPeakOnly() const { return m_dwPeakOnly; }
  CBaseConsoleView* GetView() const { return m_pView; }
  CAuxStripContainer* GetContainer() const { return m_pContainer; }
  void SetContainer(CAuxStripContainer* container) { m_pContainer = container; }
  RECT GetStripRect() const { return m_rcStrip; }
  // The record of an id, or null.
  ControlInfo* FindRecord(EStripControlIds id) const;
  // The first record (in id order) whose rectangle holds the client point, 0 when none does.
  EStripControlIds RecordAt(POINT point) const;
  // The first selected record, 0 when none is.
  EStripControlIds GetSelectedRecord() const;
  // Takes the record (and its text); one record per id.
  void AddRecord(ControlInfo* record);
  // The tooltip text of a bound control: its name, " = " and its value text.
  BOOL FormatControlTip(EStripControlIds id, CString& text);
  EStripControlIds IdFromWindow(HWND window) const;
  // What the tip of a control or record shows: for the title the strip name, else its fixed
  // text or the strip's worked-out one; at most the 79 characters the tip's buffer holds. Empty:
  // no tip.
  CString GetTipText(EStripControlIds id);
  // The strip's tip window; null until the pointer first came over the strip.
  CToolTipCtrl* GetToolTipCtrl() const;
  // Mouse messages over the strip and its children reach its tip window; a move brings the tools
  // in line with the records and child windows first.
  BOOL PreTranslateMessage(MSG* msg) override;
  // Tab walks the focus from the control (Shift+Tab backwards), Escape hands it to the view;
  // TRUE when either key was down.
  BOOL HandleNavigationKey(EStripControlIds current);
  // Tab on a selected record walks on from it (Shift+Tab back); whether the key was Tab.
  BOOL TabFromRecord(EStripControlIds current, UINT key);
  // The context menu of a control at the rectangle's centre (screen): the button menu or the
  // fader-like one; with Ctrl down the strip's menu, also without a control.
  void ShowControlMenu(const RECT& rect, CBaseConsoleControl* control, BOOL button);
  // Enters a child window under its id; a fader, knob, zoom fader or lamp among them gets the
  // console's palette.
  void MapWindow(HWND window, EStripControlIds id);
  void DrawTitleRecord(CDC* dc, const ControlInfo& record);
  void PaintTitle(CDC* dc);
  // A menu record: the menu button's face with the record's text in black; a selected record
  // has a dotted black frame.
  void DrawButtonRecord(CDC* dc, const ControlInfo& record);
  // A picture copied into the record; a selected record has a dotted white frame along `focus`,
  // or without one along the record less two pixels at top and bottom.
  void DrawBitmapRecord(CDC* dc, const ControlInfo& record, HBITMAP bitmap, const RECT* focus);

  // Process-wide: the button pictures, loaded with the first strip and freed with the last.
  static HBITMAP GetButtonBitmap(ButtonBitmap which);
  static int LivingStripsForTesting();
  // The cached size of the console background, read at the first background paint.
  static SIZE BackgroundSizeForTesting();

 protected:
  friend void ClearRecordSelection(CBaseConsoleStrip* strip);
  afx_msg void OnPaint();
  // The paint covers the whole strip.
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

  // One tool over each record and one for each mapped child window, made with the tip window
  // the first time the pointer comes over the strip: a tip window per strip made with the strips
  // would slow down opening a console of many tracks. Records move with every layout, so their
  // tools follow them here rather than in every layout step.
  void SyncToolTips();
  // The tip of another strip that the pointer left goes away.
  void TakeTipHover();

  // The strip's effects bin at the rect: white for the selected effect, cyan for the others, on
  // the strip's colour in the console's font, entered in the handle map. Whether it was made.
  BOOL CreateEffectsBin(CPatchPointCtrl& bin, const RECT& rect);
  static void LoadButtonBitmaps();
  static void FreeButtonBitmaps();
  // The records in ascending id order.
  std::map<int, ControlInfo*> m_controls;
  BOOL m_bCreated = FALSE;
  BOOL m_bLaidOut = FALSE;
  int m_nKind;
  CString m_strName;
  BOOL m_bVisible = TRUE;
  DWORD m_nArmed = 0;
  BOOL m_bFocused = FALSE;
  RECT m_rcStrip{0, 0, 0, 0};
  RECT m_rcCursor{0, 0, 0, 0};
  int m_nWidth = 0;
  COLORREF m_crBackground;
  DWORD m_dwShowRecordMeters = 1;
  DWORD m_dwShowPlaybackMeters = 0;
  DWORD m_dwPeakOnly = 0;
  CBaseConsoleView* m_pView;
  CAuxStripContainer* m_pContainer = nullptr;
  DWORD m_dwUpdateStamp = 0;
  CWnd* m_pFirstFocus = nullptr;
  CWnd* m_pLastFocus = nullptr;
  std::map<HWND, EStripControlIds> m_handles;
  // The fixed tip texts of controls and records, by id.
  std::map<int, CString> m_tips;
  std::unique_ptr<COurToolTipCtrl> m_pToolTip;
  std::map<int, RECT> m_recordTools;
  std::set<HWND> m_windowTools;
};

// Clears the first selected record of the strip (invalidated with erase); nothing when none is.
void ClearRecordSelection(CBaseConsoleStrip* strip);

// A track's 0..1 volume or pan as the whole step of a 0..127 fader it is nearest to: a bias of a
// half step left on the value would read one step high.
inline float WholeStep(double value) { return static_cast<float>(std::floor(value * 127.0 + 0.5)); }

// The application's halftone palette as the console hands it to its controls and selects it for
// its paints; null until the application made it (a true-colour display realises nothing of it).
HPALETTE GetConsolePalette();
// Hands the console's palette to a fader, pan fader, knob, zoom fader or lamp; other windows
// keep theirs.
void HandConsolePalette(CWnd* window);

// The one-line editor that opens over a strip's title for a rename. Tab tells the strip first,
// as a command of the title (id 500, code 1) from this window, and then ends the edit as the cell
// editor does.
class CMyEdit : public CCellPropEditCtrl {
 public:
  using CCellPropEditCtrl::CCellPropEditCtrl;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A strip of the console view over a project.
// The keys that with Ctrl start a control gesture: 0, plus and minus of the main keyboard and the
// keypad, and the brackets.
bool IsGestureKey(UINT key);

class CKorvConsoleStrip : public CBaseConsoleStrip {
 public:
  CKorvConsoleStrip() = default;
  CKorvConsoleStrip(CBaseConsoleView* view, int kind) : CBaseConsoleStrip(view, kind) {}
  // The view's automation document with a reference for the caller; null without a view.
  virtual IAutomationDoc* GetAutomationDoc();
  // Marks the view's project document modified.
  virtual void SetDocumentModified();
  // Ctrl with a left press, or with a key press of 0, plus, minus or a bracket, takes the bound
  // control of the id out of its gang until the left release or key release that ends the
  // gesture. message is the window message number (or the control's notification code, which
  // uses the same numbers).
  void OnGangGesture(EStripControlIds id, UINT message, UINT key);
  // Before the window goes: the strip's controls leave their groups, so that nothing the
  // automation notifies reaches the strip any more.
  virtual void OnDestroyStrip() {}

 protected:
  // The left release ends the gesture of the record under the point.
  void EndGestureAt(POINT point);
  // A key release ends the gesture of the selected record and goes on to the view's window.
  void ForwardKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};
