// The small number boxes of a MIDI track's strip: a caption, the value in a framed box and a spin
// image on the right. Enter, F2, a double click or a click on the spin image opens the in-place
// editor; the plus and minus keys step by one, "]" and "[" by a large step. The boxes have no
// parameter connection: they write their track directly, and each change is one step of the
// document's history.
#pragma once

#include "views/trackview/controls/tvcontrol.h"

class CTrack;

class CTVEditBox : public CTVControl {
 public:
  // The spin image: bitmap 849, one image 9 pixels wide.
  static constexpr UINT kSpinBitmap = 849;

  explicit CTVEditBox(CTVControlSite* site);

  virtual void OpenEditor();
  virtual void GetText(CString& text) = 0;
  virtual void Increment(BOOL large) = 0;
  virtual void Decrement(BOOL large) = 0;

  void Draw(CDC* dc) override;
  HRESULT BeginTouch() override { return 0; }
  HRESULT EndTouch() override { return 0; }
  HRESULT OnLButtonDown(UINT flags, const POINT* point) override;
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

  // The spin image's size (0 before the first box).
  static SIZE GetSpinSize();
  // The area whose click opens the editor.
  RECT GetSpinArea() const;

 protected:
  CTrack* GetTrack() const;
  // Edits `property` over the box grown by 2 pixels at the top and bottom; TRUE when changed.
  BOOL EditInPlace(CProperty* property);
  // After a change: repaint, modified, status text.
  void AfterChange();
};

// The track's key offset, -127..127.
class CTVKeyEditBox : public CTVEditBox {
 public:
  explicit CTVKeyEditBox(CTVControlSite* site);
  void GetText(CString& text) override;
  void GetHintText(CString& text) override;
  void OpenEditor() override;
  void Increment(BOOL large) override;
  void Decrement(BOOL large) override;
  // Stores the offset (values outside -127..127 change nothing) as one step of the history.
  virtual void Apply(int offset);

  // The setter of the step: the track's key offset and its MIDI echo; false when the track is gone.
  static BOOL StoreKeyOffset(CKorvantaDoc* document, int trackIndex, int offset);
};

// The track's time offset in ticks of 960 per quarter note; shown in the project's ticks below a
// quarter note, as measure:beat:tick from it.
class CTVTimeEditBox : public CTVEditBox {
 public:
  explicit CTVTimeEditBox(CTVControlSite* site);
  void GetText(CString& text) override;
  void GetHintText(CString& text) override;
  void OpenEditor() override;
  // Steps stop at the ends of the 32-bit range.
  void Increment(BOOL large) override;
  void Decrement(BOOL large) override;
  virtual void Apply(long ticks);

  static BOOL StoreTimeOffset(CKorvantaDoc* document, int trackIndex, long ticks);
};
