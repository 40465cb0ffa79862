// The strip of one main (virtual output) bus in the bus pane: the bus's description, volume,
// balance, mono/stereo switch, hardware output and the effect chain of its effect master, the
// meter of the bus, and the left and right levels older files stored for it.
#pragma once

#include "views/trackview/controls/tvbuttoncontrol.h"
#include "views/trackview/controls/tvcombocontrol.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/controls/tvnamecontrol.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/strips/tvbusstrip.h"

class IFxChain;
class IFxMaster;

// The parameter type of a main bus's mono/stereo switch.
KV_GUID(GUID_TVMainInterleaveKind, 0x03EEC842, 0x853D, 0x47FE, 0x9D, 0x50, 0x31, 0x76, 0x27, 0xA9, 0xB9, 0x31);

class CTVMainStrip final : public CTVBusStrip {
 public:
  static constexpr UINT kIcon = 753, kIconLow = 794;

  CTVMainStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document);
  ~CTVMainStrip() override;

  // ---- the factory ----
  CTVControl* CreateControl(const GUID* kind, CTVControlSite* site, int index) override;
  void DeleteControl(CTVControl* control) override { delete control; }
  void DeleteAllControls() override;

  // ---- strip and site operations ----
  void LayoutControls() override;
  void OnUpdate(int hint) override;
  BOOL ShowEffectProperties() override;
  CString* GetStripName(CString* out) override;
  void DrawHeaderExtras(CDC* dc) override { DrawBusIcon(dc, Icon()); }
  void DrawHeader(CDC* dc) override { DrawBusHeader(dc); }
  HRESULT ConnectMeter() override { return ConnectBusMeter(static_cast<int>(m_dwMeterLocation)); }
  HRESULT RegisterAutomation() override { return S_OK; }
  CTVControl* GetNameControl() override { return &m_name; }

  // Holds the engine's effect master of the bus and hands out its chain; FALSE without one.
  virtual BOOL ConnectFxMaster(IFxChain** chain);
  // The create handler's part after the window; negative when an import failed.
  int BuildControls(int width);
  // Only for projects written before major version 10: the stored left and right levels.
  HRESULT ImportLegacyLevels();
  // The engine's volume method (1 when the configuration cannot tell).
  static int CurrentVolMethod();

  CTVVolumeControl* GetVolumeControl() const { return m_pVolume; }
  CTVMainBalanceControl* GetBalanceControl() const { return m_pBalance; }
  CTVMainBusInterleaveCtrl* GetInterleaveButton() const { return m_pInterleave; }
  CTVFXChainControl& GetEffectBin() { return m_bin; }
  CTVMainAudioPortCtrl& GetOutputControl() { return m_output; }
  CTVMainBusNameCtrl& GetNameField() { return m_name; }
  IFxMaster* GetFxMaster() const { return m_pMaster; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnPaint() { PaintStrip(FALSE); }
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP Icon() const;

  CTVFXChainControl m_bin;
  CTVMainAudioPortCtrl m_output;
  CTVMainBusNameCtrl m_name;
  CTVVolumeControl* m_pVolume = nullptr;
  CTVMainBalanceControl* m_pBalance = nullptr;
  CTVMainBusInterleaveCtrl* m_pInterleave = nullptr;
  IFxMaster* m_pMaster = nullptr;
};
