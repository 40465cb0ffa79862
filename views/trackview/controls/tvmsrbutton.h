// The mute, solo and record-arm buttons of the track strips' header. Each shows one flag of the
// site's track (the site's context), toggles it on a click, Enter or F2 and reads it back when
// the model changes. The mute button owns a ghost control that carries the mute automation and
// draws a marker while the automation mutes the track.
//
// Their faces are bitmaps shared by every button (by the display's colour count); a face that
// cannot be loaded leaves the frame alone. The current track's buttons that are off are tinted.
#pragma once

#include "views/trackview/controls/tvbuttonbitmaps.h"
#include "views/trackview/controls/tvcontrol.h"

class CTrack;

class CTVMSRButton : public CTVControl {
 public:
  enum Type { kMute = 0, kSolo = 1, kRecord = 2 };
  static constexpr int kWidth = 16;
  static constexpr int kHeight = 14;

  // The shared faces' slots.
  enum Slot { kSlotMuteOff, kSlotMuteOn, kSlotSoloOff, kSlotSoloOn, kSlotRecordOff, kSlotRecordOn, kSlotArchived };

  CTVMSRButton(CTVControlSite* site, int type);
  ~CTVMSRButton() override;
  int GetType() const { return m_nType; }
  static CTVButtonBitmaps& Bitmaps();

  void Draw(CDC* dc) override;
  HRESULT OnLButtonDown(UINT flags, const POINT* point) override;
  HRESULT OnLButtonUp(UINT, const POINT*) override { return S_OK; }
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  void GetHintText(CString& text) override;
  // The user's click: the flag turned over (mute: not on an archived track; arm: not while the
  // transport runs), hint 6 for mute and solo.
  virtual void Toggle();
  BOOL IsOn();

 protected:
  CTrack* GetTrack() const;
  int m_nType;
};

class CTVMuteButton : public CTVMSRButton {
 public:
  explicit CTVMuteButton(CTVControlSite* site);
  ~CTVMuteButton() override;
  CTVLinkedGhostControl* GetGhost() { return &m_ghost; }

  void Draw(CDC* dc) override;
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  // The track's user mute (bit 0 of its recomputed mute flags).
  double GetValue() override;
  void GetHintText(CString& text) override;

 private:
  CTVLinkedGhostControl m_ghost;
};
