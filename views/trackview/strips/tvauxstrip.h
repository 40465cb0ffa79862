// The strip of one aux bus (an effect loop of the engine) in the bus pane: the loop's name, its
// send master level and balance, its return level and balance, its output and its effect chain,
// the meter of its return, and the levels older files stored for the bus.
#pragma once

#include "views/trackview/controls/tvcombocontrol.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/controls/tvnamecontrol.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/strips/tvbusstrip.h"

class IFxLoop;

class CTVAuxStrip final : public CTVBusStrip {
 public:
  static constexpr UINT kIcon = 752, kIconLow = 793;
  static constexpr int kMeterPoint = 9;

  CTVAuxStrip(int auxIndex, CTVBaseView* pane, CKorvantaDoc* document);
  ~CTVAuxStrip() override;

  // ---- the factory ----
  CTVControl* CreateControl(const GUID* kind, CTVControlSite* site, int index) override;
  void DeleteControl(CTVControl* control) override { delete control; }
  void DeleteAllControls() override;

  // ---- strip and site operations ----
  void GetContainerGuid(GUID* out) override;
  void LayoutControls() override;
  void OnUpdate(int hint) override;
  BOOL ShowEffectProperties() override;
  CString* GetStripName(CString* out) override;
  void DrawHeaderExtras(CDC* dc) override { DrawBusIcon(dc, Icon()); }
  void DrawHeader(CDC* dc) override { DrawBusHeader(dc); }
  HRESULT ConnectMeter() override { return ConnectBusMeter(kMeterPoint); }
  CTVControl* GetNameControl() override { return &m_name; }
  void SetName(const CString& name) override;
  void RenameBus(const CString* name) override;

  // Holds the engine's loop of the bus and shows its name, output and effect chain.
  void BindAuxBus(int index);
  // The create handler's part after the window: the controls made, sized and added, the meter
  // window made (with a window) and the older levels imported; negative when an import failed.
  int BuildControls(int width);
  // Only for projects written before major version 10: the stored aux controller values.
  HRESULT ImportLegacyLevels();

  // The loop's output as an audio bus, and the output from a port (nothing when unchanged).
  int GetOutputBus();
  void SetOutputPort(void* unused, int port);
  // The output of the aux bus's effect loop as a port (-1 main bus 0, -2 bus 1, ...); FALSE
  // without a loop.
  static BOOL ReadOutputPort(CKorvantaDoc* document, int aux, int* port);
  // Routes the loop to the bus the port names; an output it has already is not set again.
  static BOOL StoreOutputPort(CKorvantaDoc* document, int aux, int port);

  IFxLoop* GetLoop() const { return m_pLoop; }
  int GetCachedOutputBus() const { return m_nOutputBus; }
  CTVAuxMasterSendControl* GetSendMaster() const { return m_pSend; }
  CTVAuxRetControl* GetReturnLevel() const { return m_pReturn; }
  CTVAuxSendBalanceControl* GetSendBalance() const { return m_pSendBalance; }
  CTVAuxReturnBalanceControl* GetReturnBalance() const { return m_pReturnBalance; }
  CTVFXChainControl& GetEffectBin() { return m_bin; }
  CTVAuxPortCtrl& GetOutputControl() { return m_output; }
  CTVAuxBusNameControl& GetNameField() { return m_name; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnPaint() { PaintStrip(TRUE); }
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP Icon() const;

  int m_nOutputBus = 0;
  DWORD m_dwLoopCaps = 0;
  IFxLoop* m_pLoop = nullptr;
  CTVAuxMasterSendControl* m_pSend = nullptr;
  CTVAuxRetControl* m_pReturn = nullptr;
  CTVAuxSendBalanceControl* m_pSendBalance = nullptr;
  CTVAuxReturnBalanceControl* m_pReturnBalance = nullptr;
  CTVFXChainControl m_bin;
  CTVAuxPortCtrl m_output;
  CTVAuxBusNameControl m_name;
};
