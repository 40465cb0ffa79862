// The windowless controls of the track view's strips and the container every strip is.
//
// CTVControl is the base of every strip control and at the same time the sink (CWidgetAdvise)
// through which its one parameter connection drives it. A value the connection pushes is shown,
// never written back; a user's change goes to the connection bracketed by a punch-in and a
// punch-out. The connection calls the sink on any thread: off the user-interface thread a control
// stores value and flags under its own lock and asks CDeferredNotify to repaint it on the
// user-interface thread (controls register when made and leave when destroyed, so a control gone
// before the delivery is never called). Everything else runs on the user-interface thread.
//
// CTVControlSite owns its controls (in insertion order) and is implemented by the strips; the
// strip-specific operations are left to them.
#pragma once

#include <vector>

#include "base/threadmsg.h"
#include "midi/widgetconnection.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxole.h"
#include "platform/ui/gdi.h"

class CDC;
class CFile;
class CKorvantaDoc;
class CProperty;
class CToolTipCtrl;
class CTVControl;
class CTVControlSite;
class CWnd;

// The tag of a control's saved record.
KV_GUID(GUID_TVControlState, 0x3699B8A1, 0x3BCF, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
// The category of the strips' connections, shared with the console's controls.
KV_GUID(GUID_TVControlCategory, 0xB7BDD966, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

// The saved record of a control: 40 bytes, little-endian.
#pragma pack(push, 1)
struct ControlStateRecord {
  GUID tag;
  std::int32_t version;
  std::int32_t left, top, right, bottom;
  std::uint32_t header;
};
#pragma pack(pop)
static_assert(sizeof(ControlStateRecord) == 40);
// The largest coordinate a stored record may give.
constexpr std::int32_t kMaxStoredCoordinate = 32767;

class CTVControlFactory {
 public:
  virtual ~CTVControlFactory() = default;
  // Null in the base.
  virtual CTVControl* CreateControl(const GUID* kind, CTVControlSite* site, int index);
  virtual void DeleteControl(CTVControl* control);
};

class CTVControl : public CWidgetAdvise {
 public:
  // The shared bitmap of the controls' small images (9 x 9 each, white transparent): 0 the drop
  // arrow, 1 the drop arrow disabled, 2 and 3 the left arrow, 4 and 5 the right arrow.
  static constexpr UINT kImageBitmap = 763;
  static constexpr UINT kIdsFontFace = 26729;
  static constexpr int kImageWidth = 9;

  explicit CTVControl(CTVControlSite* site);
  CTVControl(const CTVControl&) = delete;
  CTVControl& operator=(const CTVControl&) = delete;

  // ---- CWidgetAdvise: called by the connection, on any thread ----
  HRESULT GetRange(float* minimum, float* maximum) override;
  // SetValue(value, 2), or stored and repainted later off the user-interface thread.
  HRESULT SetValue(float value) override;
  HRESULT GetValue(float* value) override;
  HRESULT OnEnableRecord(BOOL enabled) override;
  HRESULT SetGangColor(void* gangData) override;
  BOOL IsContinuous() override;
  HRESULT OnEnableGroup(BOOL enabled) override;
  // Repaints the control; CDeferredNotify calls it on the user-interface thread.
  HRESULT OnDeferredNotify() override;
  HRESULT OnUnadvise(IParamConnection* other) override;
  HRESULT OnAdvise(IParamConnection* other) override;
  HRESULT OnPunch(BOOL punchIn) override;
  HRESULT OnModeChange(BOOL mode) override;

  // ---- the control's own operations ----
  virtual void UpdateColors();
  virtual ~CTVControl();
  virtual void Draw(CDC* dc) = 0;
  virtual void SetFocus(BOOL focused, BOOL redraw);
  virtual void UpdateFromModel() {}
  // Source 0 (the user) goes to the connection; the result of that call, or 1 without one. Any
  // other source only shows the flag and returns 0.
  virtual int SetRecordEnabled(BOOL enabled, int source, BOOL redraw);
  virtual BOOL IsRecordEnabled();
  // A connection whose type is not the placeholder.
  virtual BOOL IsConnected();
  virtual void SetSize(const SIZE* size, BOOL redraw);
  virtual void SetPosition(const POINT* point, BOOL redraw);
  virtual void GetHintText(CString& text);
  virtual BOOL GetParenthesizeWhenDisabled();
  virtual void SetParenthesizeWhenDisabled(BOOL on);
  virtual HRESULT DisableGroup(BOOL disable);
  virtual BOOL IsDisabled();
  virtual CWidgetParamConnection* GetConnection();
  virtual HRESULT QueryConnection(IParamConnection** out);
  // 0 without connection or when a condition fails, 1 when the group has no envelope.
  virtual int UpdateFromConnection();
  virtual HRESULT EndTouch();
  virtual HRESULT BeginTouch();
  virtual BOOL IsHeaderControl();
  virtual void SetHeaderControl(DWORD header);
  virtual BOOL IsTracking();
  virtual BOOL HitTest(const POINT* point);
  virtual int OnHook(int) { return 0; }
  virtual HRESULT OnLButtonDown(UINT flags, const POINT* point);
  virtual HRESULT OnLButtonUp(UINT flags, const POINT* point);
  virtual void OnRButtonDown(UINT flags, const POINT* point);
  virtual void OnRButtonUp(UINT flags, const POINT* point);
  virtual void OnLButtonDblClk(UINT flags, const POINT* point);
  virtual void OnMouseMove(UINT flags, const POINT* point);
  // 1 for the six step keys (numeric plus and minus, "=", "-", "[" and "]"), 0 for others.
  virtual int OnKeyDown(UINT virtualKey, UINT repeat, UINT flags);
  virtual int OnKeyUp(UINT virtualKey, UINT repeat, UINT flags);
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual BOOL OnDropData(const POINT* point, COleDataObject* data, DROPEFFECT effect);
  virtual BOOL CanAcceptData(const POINT* point, COleDataObject* data);
  virtual BOOL CanDropAt(const POINT* point, COleDataObject* data);
  virtual void GetLabel(CString& label);
  virtual void SetLabel(LPCSTR label);
  // Source 2: from the connection, never written back. Returns the stored value.
  virtual double SetValue(double value, int source);
  virtual double GetValue();
  virtual void SetDefaultValue(double value);
  virtual double GetDefaultValue();
  // E_INVALIDARG unless minimum < maximum.
  virtual HRESULT SetRange(double minimum, double maximum);
  virtual void GetDisplayRange(double* low, double* high);
  // Reads a whole, sound record or nothing: otherwise the file is back where it was.
  virtual void LoadState(CFile* file);
  virtual void SaveState(CFile* file);
  virtual double GetStep();
  virtual double GetLargeStep();
  virtual void EndTracking();
  virtual double DisplayToNormal(double display);
  virtual double NormalToDisplay(double normal);
  virtual void GetStatusText(CString& text);
  virtual void DrawFocusFrame(CDC* dc);
  virtual void DrawRecordFrame(CDC* dc);
  virtual COLORREF GetLabelColor();
  virtual COLORREF GetValueTextColor();

  // ---- non-virtual ----
  // E_ACCESSDENIED without an audio document; S_OK and nothing made when connected already.
  HRESULT Connect(LPCSTR name, double neutral, double initialOffset, const GUID* connectionType,
                  const GUID* containerId, DWORD containerNumber, const GUID* parameterType, LPCSTR parameterName,
                  DWORD parameterNumber);
  void SetParameterAttributes(const GUID* parameterType, DWORD parameterNumber);
  BOOL IsParameterType(const GUID* type) const;
  const GUID& GetParameterType() const { return m_guidParamType; }
  DWORD GetParameterNumber() const { return m_dwParamNumber; }
  HRESULT NotifyConnection(double value);
  HRESULT SetMappedMinimumToValue();
  HRESULT SetMappedMaximumToValue();
  HRESULT JoinGang(int index);
  HRESULT LeaveGang();
  void SetVisible(BOOL visible, BOOL refresh);
  BOOL IsVisible() const { return m_bVisible; }
  void GetSize(SIZE* size) const;
  void UpdateToolRect();

  int GetId() const { return m_nId; }
  const RECT& GetRect() const { return m_rect; }
  BOOL IsDirty() const { return m_bDirty; }
  void SetDirty(BOOL dirty) { m_bDirty = dirty; }
  BOOL IsFocused() const { return m_bFocused; }
  BOOL IsPunchedIn() const { return m_bPunchedIn; }
  BOOL IsGanged() const { return m_bGanged; }
  COLORREF GetGangColor() const { return m_crGang; }
  int GetMode() const { return m_nMode; }
  DWORD GetLevelMask() const { return m_dwLevelMask; }
  void SetLevelMask(DWORD mask) { m_dwLevelMask = mask; }
  const GUID& GetControlGuid() const { return m_guidControl; }
  void SetControlGuid(const GUID& guid) { m_guidControl = guid; }
  CTVControlSite* GetSite() const { return m_pSite; }

  // ---- the shared drawing resources; null before the first control and after the last ----
  static CPen* GetRedPen();
  static CPen* GetBlackPen();
  static CPen* GetWideRedPen();
  static CFont* GetControlFont();
  static CImageList* GetImageList();
  static int GetCharHeight();
  static int GetAveCharWidth();
  static int GetEightCharWidth();
  // Tests: the control font's character height and average width while controls exist.
  static void SetFontMetricsForTesting(int charHeight, int aveCharWidth);
  static COLORREF GetFaceColor();
  static COLORREF GetHighlightColor();
  static COLORREF GetShadowColor();
  static COLORREF GetEditFrameColor();

 protected:
  // Repaints through the site on the user-interface thread, through CDeferredNotify elsewhere.
  void Repaint();
  // Clamps into the range.
  double Clamp(double value) const;
  // The status text in the strip pane's window text, as after a touch.
  void ShowStatusText();
  // Whether a point lies in the band of `width` + 2 pixels at the control's right end (full
  // height), where the drop-down and number fields open.
  BOOL InRightBand(const POINT* point, int width) const;

  int m_nId;
  DWORD m_dwHeader = 0;
  BOOL m_bTracking = FALSE;
  BOOL m_bVisible = TRUE;
  BOOL m_bFocused = FALSE;
  BOOL m_bHot = FALSE;
  BOOL m_bDirty = TRUE;
  int m_nMode = 0;
  RECT m_rect{0, 0, 0, 0};
  POINT m_ptPress{0, 0};
  POINT m_ptLast{0, 0};
  CTVControlSite* m_pSite;
  double m_dValue = -1.0;
  double m_dDefault = 0.0;
  double m_dDefaultOther = 0.0;
  double m_dMin = 0.0;
  double m_dMax = 1.0;
  double m_dDisplayLow = 0.0;
  double m_dDisplayHigh = 127.0;
  double m_dDisplayLowOther = -127.0;
  double m_dDisplayHighOther = 127.0;
  BOOL m_bTwoState = FALSE;
  CString m_strLabel;
  CWidgetParamConnection* m_pConnection = nullptr;
  BOOL m_bPunchedIn = FALSE;
  DWORD m_dwLevelMask = 7;
  GUID m_guidParamType = GUID_NULL;
  DWORD m_dwParamNumber = 0;
  GUID m_guidControl = GUID_NULL;
  BOOL m_bGanged = FALSE;
  BOOL m_bRecordEnabled = FALSE;
  BOOL m_bParenthesize = FALSE;
  BOOL m_bDisabled = FALSE;
  COLORREF m_crGang = 0;
  // Guards value and flags against the connection's threads.
  mutable CHeapCriticalSection m_lock;
};

// An invisible control that carries a second connection and shows its changes on another control.
// Never in a site's list, never drawn.
class CTVLinkedGhostControl : public CTVControl {
 public:
  CTVLinkedGhostControl(CTVControlSite* site, CTVControl* linked);
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  HRESULT OnAdvise(IParamConnection* other) override;
  HRESULT OnUnadvise(IParamConnection* other) override;
  void Draw(CDC*) override {}
  CTVControl* GetLinkedControl() const { return m_pLinked; }

 private:
  CTVControl* m_pLinked;
};

class CTVControlSite : public CTVControlFactory {
 public:
  CTVControlSite(CKorvantaDoc* document, void* context);
  ~CTVControlSite() override;
  CTVControlSite(const CTVControlSite&) = delete;
  CTVControlSite& operator=(const CTVControlSite&) = delete;

  // Empty when there are no controls; hidden ones count.
  virtual void GetControlsBounds(RECT* out);
  virtual void InvalidateStrip() = 0;
  virtual void UpdateControlsFromModel();
  virtual BOOL IsTrackStrip() = 0;
  virtual BOOL IsCurrentTrack() = 0;
  virtual BOOL IsTrackSelected() = 0;
  virtual int GetStripIndex() = 0;
  virtual void GetContainerGuid(GUID* out) = 0;
  virtual void GetNameText(CString& text) = 0;
  virtual CToolTipCtrl* GetToolTipCtrl() = 0;
  virtual void ClientToScreen(POINT* point) = 0;
  virtual void ScreenToClient(POINT* point) = 0;
  virtual CWnd* GetStripWindow() = 0;
  virtual void LayoutControls() = 0;
  virtual void RenameBus(const CString*) {}
  virtual BOOL EditPropertyInPlace(CProperty* property, const RECT* rect, BOOL* changed) = 0;
  virtual void InvalidateControl(CTVControl* control) = 0;
  virtual void NotifyViews(int hint, int value) = 0;
  virtual void SetDocumentModified() = 0;
  virtual CTVControl* GetFocusControl();
  virtual void SetFocusControl(CTVControl* control);
  // The neighbour in list order, wrapping; null when the list is empty or lacks the control.
  virtual CTVControl* GetNextControl(CTVControl* control);
  virtual CTVControl* GetPrevControl(CTVControl* control);
  virtual void OnSiteHook1(int) {}
  virtual void OnSiteHook2(int) {}
  virtual void OnSiteHook3(int) {}
  virtual void AddControl(CTVControl* control);
  virtual void DeleteAllControls();
  // Unlinks only.
  virtual void RemoveControl(CTVControl* control);

  int TakeNextId() { return m_nNextId++; }
  CKorvantaDoc* GetDocument() const { return m_pDocument; }
  void* GetContext() const { return m_pContext; }
  const std::vector<CTVControl*>& GetControls() const { return m_controls; }

 protected:
  int m_nNextId = 10;
  CKorvantaDoc* m_pDocument;
  CTVControl* m_pFocus = nullptr;
  std::vector<CTVControl*> m_controls;
  void* m_pContext;
};

// The strip's drop target: forwards drags to one control (the strip's effect bin).
class CTVDropTarget : public COleDropTarget {
 public:
  void SetTarget(CTVControl* control) { m_pTarget = control; }
  CTVControl* GetTarget() const { return m_pTarget; }
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;

 private:
  BOOL m_bDropAllowed = FALSE;
  CTVControl* m_pTarget = nullptr;
};

// The keys of the number and drop-down fields: Enter and F2 open the field, the plus and minus
// keys of both blocks step, "]" and "[" step large.
enum class FieldKey { kNone, kOpen, kUp, kDown, kLargeUp, kLargeDown };
FieldKey ClassifyFieldKey(UINT key);

// The name of a named parameter GUID from the automation library; empty when unknown.
CString GetNamedGuidName(const GUID* guid);
// Lets the one NamedGuids object go (the next call makes it anew).
void ReleaseNamedGuids();
