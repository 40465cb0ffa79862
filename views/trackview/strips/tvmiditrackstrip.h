// The strip of a MIDI track in the track pane. Its factory makes the controller sliders
// (volume 7, pan 10, chorus 93, reverb 91) bound to the track's controller parameters, the
// velocity offset, the key and time offset boxes and the channel, bank and patch fields; it embeds
// the effect bin of the track's MIDI effects and the input and port fields, and lays them out in
// rows by the frame's detail level. It has no level meter.
#pragma once

#include "views/trackview/controls/tvcombocontrol.h"
#include "views/trackview/controls/tveditbox.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/controls/tvmidicombos.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/strips/tvtrackstrip.h"

// The kinds of the MIDI strip's unconnected controls.
KV_GUID(GUID_TVVelocityKind, 0x27C8CB6B, 0x388A, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_TVTimeOffsetKind, 0x27C8CB6C, 0x388A, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_TVBankKind, 0x27C8CB61, 0x388A, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_TVPatchKind, 0x27C8CB67, 0x388A, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_TVChannelKind, 0x27C8CB6D, 0x388A, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);

class CTVMidiTrackStrip final : public CTVTrackStrip {
 public:
  static constexpr UINT kIcon = 754, kIconLow = 791;

  CTVMidiTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document);
  ~CTVMidiTrackStrip() override;

  CTVControl* CreateControl(const GUID* kind, CTVControlSite* site, int index) override;
  void DeleteControl(CTVControl* control) override { delete control; }
  void LayoutControls() override;
  // The embedded controls leave the list first: they are members, never deleted.
  void DeleteAllControls() override;
  void OnUpdate(int hint) override;
  void ResetMeter() override {}
  int GetMeterHeight() override { return 0; }
  BOOL ShowEffectProperties() override;
  void DrawHeaderExtras(CDC* dc) override;
  void PrepareStripMenu(CMenu* menu, int x, int y) override;

  // Whether the header drew its icon at the last paint.
  BOOL DrewIcon() const { return m_bDrewIcon; }
  CTVMidiVolumeControl* GetVolumeControl() const { return m_pVolume; }
  CTVVelocityTrimControl* GetVelocityControl() const { return m_pVelocity; }
  CTVTrackPanControl* GetPanControl() const { return m_pPan; }
  CTVGenericMidiControl* GetChorusControl() const { return m_pChorus; }
  CTVGenericMidiControl* GetReverbControl() const { return m_pReverb; }
  CTVKeyEditBox* GetKeyBox() const { return m_pKey; }
  CTVTimeEditBox* GetTimeBox() const { return m_pTime; }
  CTVChannelControl* GetChannelControl() const { return m_pChannel; }
  CTVBankControl* GetBankControl() const { return m_pBank; }
  CTVPatchControl* GetPatchControl() const { return m_pPatch; }
  CTVFXChainControl& GetEffectBin() { return m_bin; }
  CTVMidiSourceCtrl& GetInputControl() { return m_input; }
  CTVMidiPortCtrl& GetPortControl() { return m_port; }

  // The create handler's part after the window: the controls made, sized and added, the effect
  // bin bound, the meter window made (with a window) and the header's automation connected.
  void BuildControls(int width);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()

 private:
  CTVMidiVolumeControl* m_pVolume = nullptr;
  CTVVelocityTrimControl* m_pVelocity = nullptr;
  CTVTrackPanControl* m_pPan = nullptr;
  CTVGenericMidiControl* m_pChorus = nullptr;
  CTVGenericMidiControl* m_pReverb = nullptr;
  CTVFXChainControl m_bin;
  CTVKeyEditBox* m_pKey = nullptr;
  CTVTimeEditBox* m_pTime = nullptr;
  CTVChannelControl* m_pChannel = nullptr;
  CTVBankControl* m_pBank = nullptr;
  CTVPatchControl* m_pPatch = nullptr;
  CTVMidiSourceCtrl m_input;
  CTVMidiPortCtrl m_port;
  BOOL m_bDrewIcon = FALSE;
};
