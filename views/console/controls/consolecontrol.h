// The console's controls bound to automation parameters. CBaseConsoleControl is the control part
// every fader, knob and button of a strip has (owner, id, name, range, where the last value came
// from); CKorvConsoleControl adds the binding: one widget parameter connection in the project's
// automation document, through whose sink the connection moves the control. The window controls
// join a library window with that part; the painted controls are drawn by their owner strip.
//
// Value sources: 0 the control's own mouse or keys, 2 set by the owner (no feedback), 3 through
// the connection (automation, remote control, a gang partner), which the strip never writes back.
//
// The connection calls the sink on whatever thread notifies the parameter's group: the window
// controls only store, invalidate and post there; the record-arm button hands its value to the
// user-interface thread through CDeferredNotify. Everything else runs on the user-interface
// thread.
#pragma once

#include <atomic>

#include "app/controls/faders.h"
#include "app/controls/knob.h"
#include "app/controls/panfaders.h"
#include "app/controls/zoomfader.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "midi/widgetconnection.h"
#include "platform/mfc/cstring.h"
#include "views/console/strips/consolestrip.h"

// The colour that means "no gang colour" everywhere in the console.
constexpr COLORREF kNoGangColour = 0xFF000000;

class CBaseConsoleControl {
 public:
  using EStripControlIds = CBaseConsoleStrip::EStripControlIds;
  // How the strip formats the value in tooltips.
  enum ValueTextKind { kTextName = 0, kTextGain = 1, kTextPan = 2, kTextRoundedUp = 3, kTextTruncated = 4, kTextInterleave = 5 };

  // The kind of MIDI message that remote-controls the control (0 none, 1 note-on, 2 note-on/off,
  // 3 controller, ...; the remote-control settings give the rest).
  enum RemoteType : std::int32_t { kRemoteNone = 0, kRemoteNoteOn = 1, kRemoteLast = 9 };

  CBaseConsoleControl() = default;
  CBaseConsoleControl(const CBaseConsoleControl&) = delete;
  CBaseConsoleControl& operator=(const CBaseConsoleControl&) = delete;
  virtual ~CBaseConsoleControl() = default;

  virtual int GetValueSource() { return m_nValueSource.load(); }
  virtual void OnHostEvent(DWORD /*event*/) {}
  // Stores the source; returns the value as the control holds it.
  virtual float SetValue(float value, int source) {
    m_nValueSource.store(source);
    return value;
  }
  virtual float GetValue() { return 0.0f; }
  // The first call only sets the range.
  virtual void SetRangeOnce(float minimum, float maximum);
  // The window's or drawn control's own value range.
  virtual void GetControlRange(float* minimum, float* maximum) = 0;
  virtual void GetRange(float* minimum, float* maximum);
  virtual void SetRange(float minimum, float maximum);
  virtual void SetDefaultValue(float value) = 0;
  virtual float GetDefaultValue() = 0;
  virtual void SetName(const CString& name) { m_strName = name; }
  virtual void GetName(CString& name) { name = m_strName; }
  virtual void SetGangColor(COLORREF /*colour*/) {}
  virtual void SetFocus() {}
  virtual HRESULT JoinGang(int /*index*/) { return E_NOTIMPL; }
  virtual HRESULT ExitGang() { return E_NOTIMPL; }
  virtual HRESULT GetGang(IParamGang** /*out*/) { return E_NOTIMPL; }
  virtual HRESULT IsGanged() { return E_NOTIMPL; }
  virtual DWORD GetFeatureMask() { return 63; }
  // The lock: a locked control ignores the mouse and is drawn framed. Only the vertical fader and
  // the painted horizontal fader can be locked.
  virtual BOOL GetLock() { return FALSE; }
  virtual void SetLock(BOOL /*lock*/) {}

  void SetValueTextKind(int kind) { m_nValueTextKind = kind; }
  int GetValueTextKind() const { return m_nValueTextKind; }

  // The remote-control settings, copied field by field to and from the remote-control record.
  CPropEnum<RemoteType> m_remoteType{kRemoteNoteOn, kRemoteNone, kRemoteLast};
  CPropPitch m_noteOn{0};
  CPropPitch m_noteOnOff{0};
  CPropInt m_controller{0, 0, 119};
  CPropInt m_rpn{0, 0, 16383};
  CPropInt m_nrpn{0, 0, 16383};
  CPropInt m_port{-1};  // not set
  CPropInt m_channel{0, 0, 15};
  CPropHexText m_sysexStart;
  CPropHexText m_sysexEnd;

  // Written directly by the owner strip.
  CBaseConsoleStrip* m_pOwner = nullptr;
  EStripControlIds m_nId = static_cast<EStripControlIds>(0);
  BOOL m_bHasFocus = FALSE;
  RECT m_rect{};

  // Where a control surface finds the control: strip number, control number, sub-control. Buttons
  // and controls no surface addresses keep (-1, -1, -1).
  struct ControlIdentity {
    int strip = -1;
    int control = -1;
    int sub = -1;
    bool operator==(const ControlIdentity&) const = default;
  };
  ControlIdentity m_identity;

 protected:
  float m_fRangeMin = 0.0f;
  float m_fRangeMax = 0.0f;
  std::atomic<int> m_nValueSource{0};
  CString m_strName;
  BOOL m_bRangeSet = FALSE;
  int m_nValueTextKind = 0;
};

class CKorvConsoleControl : public CBaseConsoleControl {
 public:
  // The connection types and the category of the console's bindings.
  static const GUID kContinuousType;  // {B7BDD956-...}
  static const GUID kSwitchType;      // {86FB67FF-...}: refuses automation record arming
  static const GUID kDisabledType;    // {F35A36A3-...}: in no connection group
  static const GUID kCategory;        // {B7BDD966-...}

  CKorvConsoleControl();
  // The most derived controls unbind in their own destructors, while the connection may still
  // call them from another thread; this one only catches what is left.
  ~CKorvConsoleControl() override;

  // ---- the binding ----
  // S_OK and nothing new when bound already; E_ACCESSDENIED without a console view; a failure
  // of the factory leaves the control unbound. A connection of the disabled type joins no group.
  HRESULT Bind(const char* moduleName, double neutral, const GUID* connectionType, const GUID* containerId,
               int containerNumber, const GUID* containerGuid, const GUID* parameterType, const char* parameterName,
               DWORD parameterNumber);
  void Unbind();
  BOOL IsBound() const { return m_pConnection != nullptr ? TRUE : FALSE; }
  // S_OK and nothing when unbound; S_FALSE when the parameter has no envelope.
  HRESULT RefreshFromParameter();
  // Writes a position in the control's range to the parameter, normalised over that range.
  // E_INVALIDARG for an empty range, not-a-number or a position outside the range.
  HRESULT NotifyPosition(float position);
  HRESULT GetConnection(IParamConnection** out);
  CWidgetParamConnection* GetWidgetConnection() const { return m_pConnection; }
  HRESULT DetachFromGroup();
  CKorvConsoleStrip* GetOwnerStrip() const;
  BOOL IsRecordArmed();
  // S_FALSE and nothing when unbound or while touching.
  HRESULT SetRecordArmed(BOOL armed);
  // A touch gesture punches the parameter in and out; S_FALSE when unbound, already touching
  // (begin) or not touching (end).
  HRESULT BeginTouch();
  HRESULT EndTouch();
  BOOL IsTouching() const { return m_bTouching; }

  // ---- gangs ----
  HRESULT JoinGang(int index) override;
  HRESULT ExitGang() override;
  HRESULT GetGang(IParamGang** out) override;
  HRESULT IsGanged() override;
  HRESULT GetGangColor(COLORREF* out);
  // Leaves the gang for one gesture (Ctrl held) and joins it again afterwards.
  HRESULT SuspendGang();
  HRESULT RejoinGang();

  // The mapped range of the parameter when bound, else the stored one.
  void GetRange(float* minimum, float* maximum) override;
  void SetRange(float minimum, float maximum) override;

  virtual void SetHighlight(BOOL /*highlight*/) {}
  virtual BOOL GetHighlight() { return FALSE; }

  // The sink the connection drives the control through.
  CWidgetAdvise* GetAdvise() { return &m_advise; }

 protected:
  // ---- what the connection calls, on any thread ----
  virtual HRESULT AdviseSetValue(float value);
  virtual HRESULT AdviseDeferred() { return S_OK; }

  BOOL m_bIsSwitch = FALSE;
  CWidgetParamConnection* m_pConnection = nullptr;
  BOOL m_bTouching = FALSE;

 private:
  // A member rather than a base: its range query answers the control's own range, while the
  // control's GetRange answers the parameter's mapped range.
  class Advise final : public CWidgetAdvise {
   public:
    explicit Advise(CKorvConsoleControl* control) : m_pControl(control) {}
    HRESULT GetRange(float* minimum, float* maximum) override;
    HRESULT SetValue(float value) override { return m_pControl->AdviseSetValue(value); }
    HRESULT GetValue(float* value) override;
    HRESULT OnEnableRecord(BOOL) override { return S_OK; }
    HRESULT SetGangColor(void* gangData) override;
    BOOL IsContinuous() override { return m_pControl->m_bIsSwitch ? FALSE : TRUE; }
    HRESULT OnEnableGroup(BOOL) override { return S_OK; }
    HRESULT OnDeferredNotify() override { return m_pControl->AdviseDeferred(); }
    HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
    HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
    HRESULT OnPunch(BOOL) override { return S_OK; }
    HRESULT OnModeChange(BOOL) override { return S_OK; }

   private:
    CKorvConsoleControl* m_pControl;
  };
  Advise m_advise{this};
};

// ---- the window controls: a library window joined with the control part ----

// The keys that start and end a touch: keypad plus and minus (the main keyboard's step keys move
// the value without one).
inline bool IsTouchKey(UINT key) { return key == 107 || key == 109; }


// The part the vertical, pan and horizontal faders share: the window's value, range, default,
// colour and framed flag, and the touch around the window's mouse and key handling.
template <class Window>
class CKorvConsoleWindowControl : public Window, public CKorvConsoleControl {
 public:
  // Unbound while the control's own operations still answer the connection.
  ~CKorvConsoleWindowControl() override { Unbind(); }
  float SetValue(float value, int source) override {
    CBaseConsoleControl::SetValue(value, source);
    Window::SetValue(value, TRUE);
    return Window::GetValue();
  }
  float GetValue() override { return Window::GetValue(); }
  void SetRangeOnce(float minimum, float maximum) override {
    CBaseConsoleControl::SetRangeOnce(minimum, maximum);
    Window::SetMin(minimum);
    Window::SetMax(maximum);
  }
  void GetControlRange(float* minimum, float* maximum) override {
    *minimum = Window::GetMin();
    *maximum = Window::GetMax();
  }
  void SetDefaultValue(float value) override { Window::SetDefault(value); }
  float GetDefaultValue() override { return Window::GetDefault(); }
  void SetGangColor(COLORREF colour) override {
    Window::SetColor(colour);
    if (this->m_hWnd != nullptr) this->Invalidate(TRUE);
  }
  void SetHighlight(BOOL highlight) override {
    this->m_bFramed = highlight;
    if (this->m_hWnd != nullptr) this->Invalidate(TRUE);
  }
  BOOL GetHighlight() override { return this->m_bFramed; }
  void SetFocus() override { CWnd::SetFocus(); }

 protected:
  void OnLButtonDown(UINT flags, CPoint point) {
    BeginTouch();
    Window::OnLButtonDown(flags, point);
  }
  void OnLButtonUp(UINT flags, CPoint point) {
    EndTouch();
    Window::OnLButtonUp(flags, point);
  }
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
};

class CKorvConsoleFader : public CKorvConsoleWindowControl<CMFC_Fader2> {
 public:
  // The window's framed flag is the lock.
  BOOL GetLock() override { return m_bFramed; }
  void SetLock(BOOL lock) override { SetHighlight(lock); }

 protected:
  // Unbinds before the window's own handling.
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

// The volume scale in dB: unit "dB" and thirteen marks from minus infinity to +6 dB, each at the
// whole fader position (of 0..127) of its gain.
void SetDecibelMarkings(CKorvConsoleFader& fader);

class CKorvConsolePanFader : public CKorvConsoleWindowControl<CMFC_PanFader2> {
 protected:
  DECLARE_MESSAGE_MAP()
};

class CKorvConsoleHorzFader : public CKorvConsoleWindowControl<CMFC_HorzFader> {
 protected:
  DECLARE_MESSAGE_MAP()
};

// The knob's window has virtual SetValue and GetValue of its own, so the control part's value
// operations are given in a part of their own and the knob joins the two.
class CKorvConsoleKnobPart : public CKorvConsoleControl {
 public:
  float SetValue(float value, int source) override;
  float GetValue() override { return Knob().CMFC_Knob2::GetValue(); }
  void SetRangeOnce(float minimum, float maximum) override;
  void GetControlRange(float* minimum, float* maximum) override;
  void SetDefaultValue(float value) override { Knob().SetDefault(value); }
  float GetDefaultValue() override { return Knob().GetDefault(); }
  void SetGangColor(COLORREF colour) override;
  void SetHighlight(BOOL highlight) override { Knob().SetFramed(highlight); }
  BOOL GetHighlight() override { return Knob().GetFramed(); }
  void SetFocus() override { Knob().CWnd::SetFocus(); }

 protected:
  virtual CMFC_Knob2& Knob() = 0;
};

class CKorvConsoleKnob : public CMFC_Knob2, public CKorvConsoleKnobPart {
 public:
  ~CKorvConsoleKnob() override { Unbind(); }

 protected:
  CMFC_Knob2& Knob() override { return *this; }
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CKorvConsoleZoomFader : public CZoomFader, public CKorvConsoleControl {
 public:
  // Horizontal over 0..1 at 0 with a step of 0.05, as the console makes it; the strips set their
  // own ranges afterwards.
  CKorvConsoleZoomFader();
  ~CKorvConsoleZoomFader() override { Unbind(); }
  float SetValue(float value, int source) override;
  float GetValue() override { return GetPos(); }
  void SetRangeOnce(float minimum, float maximum) override;
  void GetControlRange(float* minimum, float* maximum) override;
  void SetDefaultValue(float value) override { m_fOwnDefault = value; }
  float GetDefaultValue() override { return m_fOwnDefault; }
  // The label colour; black for the button-face colour.
  void SetGangColor(COLORREF colour) override;

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  float m_fOwnMin = 0.0f;
  float m_fOwnMax = 1.0f;
  float m_fOwnDefault = 0.0f;
};


template <class Window>
void CKorvConsoleWindowControl<Window>::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (IsTouchKey(key)) BeginTouch();
  Window::OnKeyDown(key, repeat, flags);
}

template <class Window>
void CKorvConsoleWindowControl<Window>::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (IsTouchKey(key)) EndTouch();
  Window::OnKeyUp(key, repeat, flags);
}
