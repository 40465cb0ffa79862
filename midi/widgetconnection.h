// CWidgetParamConnection: binds one on-screen control (CWidgetAdvise) to an automatable
// parameter. The group's values move the control; the control's gestures go to the group. It
// also carries the control's view of gangs (join, leave, suspend for one gesture, the gang
// colour), of the group's mapped range and of record and punch state.
//
// The group speaks normalised values 0..1, the control floats in its own range: v maps to
// min + (max - min) * v. Server callbacks may arrive on any thread; the connection calls the
// control under its own lock, and a control that must touch its window on the user-interface
// thread defers through CDeferredNotify. The lock is never held across a call into the server.
#pragma once

#include <atomic>

#include "audio/mix/paramconnection.h"
#include "midi/widgetadvise.h"

class CWidgetParamConnection final : public CParamConnection<CWidgetParamConnection> {
 public:
  // E_POINTER for a null out or document; E_OUTOFMEMORY; a failure of registration. On success
  // a registered connection with one reference (the outer object's when one is given).
  static HRESULT Create(CWidgetParamConnection** out, IAutomationDoc* document, IUnknown* outer = nullptr);

  HRESULT Initialize() override { return S_OK; }

  // ---- the control's operations ----
  // Sends a normalised value to the group (enabling it first); with anonymous TRUE the group
  // tells every connection, this one included. E_INVALIDARG outside 0..1; S_FALSE without group.
  HRESULT NotifyValue(double value, BOOL anonymous);
  // Moves the control to the group's current value when it differs.
  HRESULT UpdateWidget();
  // The group's current value in the control's range; E_UNEXPECTED when it is outside 0..1.
  HRESULT GetWidgetValue(double* value);
  HRESULT EnableRecord(BOOL enable);
  // Enables or disables the group only when its state differs.
  HRESULT SetGroupEnabled(BOOL enable);
  // Leaves the group, unless the control detached keeping it advised and keep is TRUE.
  HRESULT UnadviseGroup(BOOL keep);
  // The control goes while the binding may stay.
  HRESULT DetachWidget(BOOL keepAdvised);
  HRESULT GroupHasEnvelope();
  BOOL IsConsoleOnly();
  HRESULT GetGang(IParamGang** gang);
  HRESULT JoinGang(IParamGang* gang);
  // Joins the document's gang at that zero-based position; S_OK and nothing joined past the end.
  HRESULT JoinGangAt(IParamGangs* gangs, int index);
  HRESULT ExitGang();
  // Leaves the gang for one gesture (S_FALSE when already suspended or in no gang) ...
  HRESULT SuspendGang();
  // ... and joins it again (S_FALSE without a suspend).
  HRESULT RejoinGang();
  // One item per gang of the document, ids from firstCommandId, the gang colour as item data;
  // the gang the group is in gets the check mark.
  HRESULT AppendGangMenu(IGangMenu* menu, UINT firstCommandId, IParamGangs* gangs);
  // The group's mapped range in the control's units, and back.
  HRESULT GetMappedRange(double* min, double* max);
  HRESULT SetMappedRange(double min, double max);

  // Set while the group has an envelope; the control then follows the automation by refreshing.
  BOOL HasEnvelope() const { return m_bHasEnvelope.load() ? TRUE : FALSE; }
  CWidgetAdvise* GetWidget();
  void SetWidget(CWidgetAdvise* widget);

  // ---- IParamConnection ----
  HRESULT BindToConnectionGroup() override;
  HRESULT GetParamInfo(_MP_PARAMINFO* info) override;
  HRESULT OnAdvise(IParamConnection* connection) override;
  HRESULT OnUnadvise(IParamConnection* connection) override;
  HRESULT OnNotify(double value) override;
  HRESULT OnModeChange(LONG offsetMode) override;
  HRESULT OnReset() override;
  HRESULT OnEnableGroup(LONG enabled) override;
  HRESULT OnEnableRecord(LONG enabled) override;
  HRESULT OnPunchIn(LONGLONG, PUNCH_TYPE) override;
  HRESULT OnPunchOut(LONGLONG, PUNCH_TYPE) override;
  HRESULT OnGangAdvise(IParamConnectionGroup* group, IParamGang* gang) override;
  HRESULT OnGangUnadvise(IParamConnectionGroup* group, IParamGang* gang) override;

 private:
  friend class CParamConnection<CWidgetParamConnection>;
  CWidgetParamConnection() = default;
  ~CWidgetParamConnection() override;

  // Sets a normalised value on the control under the lock; S_OK without control.
  HRESULT SetWidgetNormalised(double value);
  HRESULT EnvelopeRefreshed();
  bool IsOwnGroup(IParamConnectionGroup* group);

  CWidgetAdvise* m_pWidget = nullptr;  // not counted
  IParamGang* m_pGang = nullptr;
  IParamGang* m_pSuspendedGang = nullptr;
  BOOL m_bKeepAdvised = FALSE;
  std::atomic<bool> m_bHasEnvelope{false};
};

// Makes a connection for a control: names in the system code page, neutral normalised. Described
// inside one Lock pair; on success the control shows the neutral value and *out holds the
// creation reference. The caller binds it unless its type is CONNTYPE_DISABLED. E_INVALIDARG for
// a null out or widget; a failed step releases the connection and is returned.
HRESULT CreateWidgetParamConnection(const char* name, double neutral, const GUID* connectionType,
                                    const GUID* containerID, INT containerNum, const GUID* containerGUID,
                                    const GUID* categoryID, const GUID* categoryClsid, const GUID* parameterType,
                                    const char* parameterName, ULONG parameterNum, CWidgetAdvise* widget,
                                    IAutomationDoc* document, CWidgetParamConnection** out);
