// The look of the application's dialogs: section titles as coloured bars in place of a title text
// and an etched line, a background with a soft shadow at the bottom and, when "NoCaptionDraw" is
// 0, a gradient caption with a painted close button. Property pages get the section titles only.
#pragma once

#include "app/framework/subclass.h"
#include "platform/win/types.h"

class CWnd;
class CDC;

// Copy of the INI setting "NoCaptionDraw": 1 lets the system draw captions.
extern int g_bNoCaptionDraw;

class CDialogPainter : public CSubclassWnd {
  DECLARE_DYNAMIC(CDialogPainter)
 public:
  CDialogPainter() = default;
  ~CDialogPainter() override;

  void Install(CWnd* dialog);
  void Attach(CWnd* window) { Install(window); }
  CWnd* GetWindow() const { return m_pDialog; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // In window coordinates of `windowRect`.
  static RECT GetCloseButtonRect(const RECT& windowRect);
  LRESULT OnNcHitTest(POINT screenPoint);
  void DrawCloseButton(BOOL pushed);
  BOOL OnNcActivate(BOOL active);
  void OnNcPaint();
  // The caption and frame onto a DC of the whole window (origin at its top-left).
  void PaintNonClient(CDC* dc);
  BOOL EraseBackground(CDC* dc);

  BOOL IsTracking() const { return m_bTracking; }
  BOOL IsPressed() const { return m_bPressed; }

 private:
  bool IsPropertyPage() const;
  void FindSectionTitles();
  bool CursorInCloseButton() const;

  CWnd* m_pDialog = nullptr;
  BOOL m_bTracking = FALSE;
  BOOL m_bPressed = FALSE;
  BOOL m_bToolWindow = FALSE;
};

// The procedure of section-title statics.
LRESULT CALLBACK SectionHeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
