// The two image buttons at the right end of every strip's header: one minimizes the strip to its
// header row, the other maximizes it to its pane's height; each acts as "restore" while its
// state is in force (the strip sets that through SetRestoreState whenever its size mode changes).
#pragma once

#include "views/trackview/controls/tvcontrol.h"

class CTVStripBase;

class CTVSizeButton : public CTVControl {
 public:
  // The shared image list: 16-pixel images of bitmap 746, magenta transparent; 0 minimize,
  // 1 maximize, 2 restore.
  static constexpr UINT kBitmap = 746;
  static constexpr int kWidth = 16;
  static constexpr int kHeight = 13;

  explicit CTVSizeButton(CTVStripBase* strip);
  void SetRestoreState(BOOL restore);
  BOOL GetRestoreState() const { return m_bRestore; }
  virtual void Click() {}
  void DrawImage(CDC* dc, int image);

  HRESULT OnLButtonUp(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  BOOL IsHot() const { return m_bHot; }

 protected:
  CTVStripBase* m_pStrip;
  BOOL m_bRestore = FALSE;
};

class CTVMinimizeButton : public CTVSizeButton {
 public:
  using CTVSizeButton::CTVSizeButton;
  void Draw(CDC* dc) override { DrawImage(dc, m_bRestore ? 2 : 0); }
  void GetHintText(CString& text) override;
  void Click() override;
};

class CTVMaximizeButton : public CTVSizeButton {
 public:
  using CTVSizeButton::CTVSizeButton;
  void Draw(CDC* dc) override { DrawImage(dc, m_bRestore ? 2 : 1); }
  void GetHintText(CString& text) override;
  void Click() override;
};
