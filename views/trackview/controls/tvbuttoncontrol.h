// The framed on/off buttons of the audio and bus strips: an aux send's enable and pre/post
// switch, the phase switch, the track's interleave (automatic, mono, stereo) and the main bus's
// channel count. Each shows one setting, turns it on a click released inside, Enter, F2 or a
// double click, and takes it back from the model with source 2.
#pragma once

#include "views/trackview/controls/tvbuttonbitmaps.h"
#include "views/trackview/controls/tvcontrol.h"

class CTrack;
class CSeq;

class CTVButtonControl : public CTVControl {
 public:
  explicit CTVButtonControl(CTVControlSite* site);

  void Draw(CDC* dc) override;
  void SetSize(const SIZE* size, BOOL redraw) override;
  void SetPosition(const POINT* point, BOOL redraw) override;
  HRESULT OnLButtonUp(UINT flags, const POINT* point) override;
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) override;
  virtual void Toggle() = 0;

  const RECT& GetInnerRect() const { return m_rcInner; }
  const RECT& GetIndicatorRect() const { return m_rcIndicator; }
  void SetIndicator(BOOL lit, COLORREF colour);
  const CString& GetCaption() const { return m_strCaption; }

 protected:
  CTrack* GetTrack() const;
  CSeq* GetSeq() const;
  // The model's flag shown (source 2) and handed to the bound connection.
  void ShowModelFlag(int flag);
  // The base's frame, lit indicator and overlays.
  void DrawFrame(CDC* dc);

  CString m_strCaption;
  RECT m_rcInner{0, 0, 0, 0};
  RECT m_rcIndicator{0, 0, 0, 0};
  BOOL m_bIndicator = FALSE;
  COLORREF m_crIndicator = 0;

 private:
  void UpdateRects();
};

// Whether the track sends to aux bus `aux`.
class CTVAuxEnableButton : public CTVButtonControl {
 public:
  CTVAuxEnableButton(CTVControlSite* site, int aux);
  int GetAuxIndex() const { return m_nAux; }
  void Draw(CDC* dc) override;
  void UpdateFromModel() override;
  void GetHintText(CString& text) override;
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  void Toggle() override;

 private:
  int m_nAux;
};

// Whether the send to aux bus `aux` is taken after the fader ("Post") or before it ("Pre").
class CTVAuxPrePostButton : public CTVButtonControl {
 public:
  CTVAuxPrePostButton(CTVControlSite* site, int aux);
  int GetAuxIndex() const { return m_nAux; }
  void Draw(CDC* dc) override;
  void UpdateFromModel() override;
  void GetHintText(CString& text) override;
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  void Toggle() override;

 private:
  int m_nAux;
};

// The engine track's phase: on is in phase, off inverted.
class CTVPhaseButton : public CTVButtonControl {
 public:
  explicit CTVPhaseButton(CTVControlSite* site);
  ~CTVPhaseButton() override;
  void Draw(CDC* dc) override;
  void GetHintText(CString& text) override;
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  void Toggle() override;
  static CTVButtonBitmaps& Bitmaps();
  enum Slot { kSlotOn, kSlotOff };
};

// The track's interleave: up to 0.33 automatic, up to 0.66 mono, above stereo. A state the
// engine refuses is passed over.
class CTVInterleaveButton : public CTVButtonControl {
 public:
  explicit CTVInterleaveButton(CTVControlSite* site);
  ~CTVInterleaveButton() override;
  void Draw(CDC* dc) override;
  void GetHintText(CString& text) override;
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  void Toggle() override;
  static CTVButtonBitmaps& Bitmaps();
  enum Slot { kSlotMono, kSlotStereo, kSlotAutoMono, kSlotAutoStereo };
  // 0 automatic, 1 mono, 2 stereo.
  static int StateOf(double value);

 protected:
  // The engine track's playback channel count (1 without one).
  int PlaybackChannels() const;
};

// A main bus's channel count: on is stereo, off mono.
class CTVMainBusInterleaveCtrl : public CTVInterleaveButton {
 public:
  CTVMainBusInterleaveCtrl(CTVControlSite* site, int bus);
  int GetBusIndex() const { return m_nBus; }
  void Draw(CDC* dc) override;
  void GetHintText(CString& text) override;
  using CTVControl::SetValue;
  double SetValue(double value, int source) override;
  void Toggle() override;

 private:
  int m_nBus;
};
