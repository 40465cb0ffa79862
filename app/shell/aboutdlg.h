// The about box: the program's name, version and comment in the bold interface font, its
// copyright, the about picture above and the program icon beside the texts.
#pragma once

#include "platform/ui/afxdlg.h"

class CAboutDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 134;
  static constexpr int kIconId = 1000;
  static constexpr int kTitleId = 1001;
  static constexpr int kCopyrightId = 1002;
  static constexpr int kPicturePlaceId = 1005;
  static constexpr UINT kPictureBitmap = 337;
  static constexpr UINT kProgramIcon = 156;

  // `gradient`: the application's "GradientBackgrounds" setting.
  explicit CAboutDlg(CWnd* parent = nullptr, bool gradient = true);
  ~CAboutDlg() override;
  BOOL OnInitDialog() override;

  // "ProductName ProductVersion Comments" of the program, the parts present joined by blanks.
  static CString TitleText();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The placeholder's rectangle in client coordinates.
  RECT PlaceOf(int id) const;
  void EraseBackground(HDC dc);
  void Paint(HDC dc);

  bool m_bGradient;
  HBITMAP m_hPicture = nullptr;
  HICON m_hIcon = nullptr;
};
