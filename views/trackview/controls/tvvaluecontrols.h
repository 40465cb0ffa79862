// The value sliders of the strips: volume, trim and velocity offset, pan and balance, aux send
// and return levels and a generic MIDI value. Volumes and aux levels are fader positions of the
// volume taper shown in dB; pans and balances have their centre at half the range.
//
// Sliders bound to a connection move live parameters and file no undo step. Trim and velocity
// offset are track settings written straight into the track: each gesture (press to release, a
// key, an entry) that changes one files one undo step of old and new value, whose undo and redo
// run the same setter.
#pragma once

#include "views/trackview/controls/tvhorizgradient.h"

class CKorvantaDoc;
class CTrack;

// ---- volume, trim and velocity ----

class CTVVolumeControl : public CTVHorizGradient {
 public:
  explicit CTVVolumeControl(CTVControlSite* site);
  void UpdateColors() override;
  CString FormatValue(double value) override;
  void GetHintText(CString& text) override;
  BOOL EditValue() override;
};

class CTVMidiVolumeControl : public CTVVolumeControl {
 public:
  explicit CTVMidiVolumeControl(CTVControlSite* site);
  CString FormatValue(double value) override;
  void GetHintText(CString& text) override;
  BOOL EditValue() override;
};

// A slider over a setting of the site's track (the site's context), with the undo steps of its
// gestures.
class CTVTrackSettingControl : public CTVHorizGradient {
 public:
  enum Setting { kTrim = 0, kVelocityOffset = 1 };
  CTVTrackSettingControl(CTVControlSite* site, Setting setting);
  ~CTVTrackSettingControl() override;

  HRESULT OnLButtonDown(UINT flags, const POINT* point) override;
  HRESULT OnLButtonUp(UINT flags, const POINT* point) override;
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) override;
  void EndTracking() override;
  // A user's change (source 0) goes into the track.
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  BOOL EditValue() override;
  void UpdateFromModel() override;

  // Writes a value of the control's range into the track of the project (trim: the position,
  // velocity: the offset), marks the project modified and tells the views (hint 6). False when
  // the track is gone.
  static BOOL ApplySetting(CKorvantaDoc* document, int trackIndex, Setting setting, double value);
  // The track's stored setting as a value of 0..1.
  static double ReadSetting(CTrack* track, Setting setting);

 protected:
  CTrack* GetTrack() const;
  // Runs the setter for a user's change (source 0).
  void StoreSetting(double value);
  void BeginGesture();
  void EndGesture();

  Setting m_setting;
  BOOL m_bInGesture = FALSE;
  double m_dBefore = 0.0;
};

class CTVVolumeTrimControl : public CTVTrackSettingControl {
 public:
  explicit CTVVolumeTrimControl(CTVControlSite* site);
  void UpdateColors() override;
  CString FormatValue(double value) override;
  void GetHintText(CString& text) override;
  BOOL EditValue() override;
};

class CTVVelocityTrimControl : public CTVTrackSettingControl {
 public:
  explicit CTVVelocityTrimControl(CTVControlSite* site);
  void UpdateColors() override;
  CString FormatValue(double value) override;
  void GetHintText(CString& text) override;
  double GetStep() override { return (m_dMax - m_dMin) / 254.0; }
  double GetLargeStep() override { return (m_dMax - m_dMin) / 64.0; }
  double GetDragDelta(const POINT* point) override;
};

// ---- pan and balance ----

class CTVBasePanControl : public CTVHorizGradient {
 public:
  CTVBasePanControl(CTVControlSite* site, int style);
  double GetStep() override { return (m_dMax - m_dMin) * 0.005; }
  double GetLargeStep() override { return (m_dMax - m_dMin) * 0.05; }
  CString FormatValue(double value) override;
  BOOL EditValue() override;
};

class CTVTrackPanControl : public CTVBasePanControl {
 public:
  explicit CTVTrackPanControl(CTVControlSite* site);
  void UpdateColors() override;
  void GetHintText(CString& text) override;
};

class CTVMainBalanceControl : public CTVTrackPanControl {
 public:
  explicit CTVMainBalanceControl(CTVControlSite* site);
  void GetHintText(CString& text) override;
};

class CTVAuxPanControl : public CTVBasePanControl {
 public:
  CTVAuxPanControl(CTVControlSite* site, int aux);
  void UpdateColors() override;
  void GetHintText(CString& text) override;
  int GetAux() const { return m_nAux; }

 protected:
  // The hint: the string `id` filled with aux + 1, " = ", the value text.
  void AuxHint(UINT id, CString& text);
  int m_nAux;
};

class CTVAuxSendBalanceControl : public CTVAuxPanControl {
 public:
  CTVAuxSendBalanceControl(CTVControlSite* site, int aux);
  void GetHintText(CString& text) override;
};

class CTVAuxReturnBalanceControl : public CTVAuxPanControl {
 public:
  CTVAuxReturnBalanceControl(CTVControlSite* site, int aux);
  void GetHintText(CString& text) override;
};

// ---- aux levels and generic MIDI values ----

class CTVAuxControl : public CTVHorizGradient {
 public:
  CTVAuxControl(CTVControlSite* site, int aux);
  void UpdateColors() override;
  CString FormatValue(double value) override;
  void GetHintText(CString& text) override;
  BOOL EditValue() override;
  int GetAux() const { return m_nAux; }

 protected:
  CTVAuxControl(CTVControlSite* site, int aux, UINT labelId, UINT hintId);
  int m_nAux;
  UINT m_nHintId;
};

class CTVAuxMasterSendControl : public CTVAuxControl {
 public:
  CTVAuxMasterSendControl(CTVControlSite* site, int aux);
};

class CTVAuxRetControl : public CTVAuxControl {
 public:
  CTVAuxRetControl(CTVControlSite* site, int aux);
};

class CTVGenericMidiControl : public CTVHorizGradient {
 public:
  CTVGenericMidiControl(CTVControlSite* site, int hintId, int colorIndex);
  void UpdateColors() override;
  CString FormatValue(double value) override;
  void GetHintText(CString& text) override;

 private:
  int m_nHintId;
  int m_nColorIndex;
};
