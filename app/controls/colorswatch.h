// A colour field on a dialog's static control: its paint fills the client area with one colour;
// setting the colour does not repaint by itself.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CColorSwatch : public CWnd {
 public:
  COLORREF m_colour = 0;
  // A new swatch subclassed onto the dialog's control; it deletes itself when the window goes.
  // Null without the control.
  static CColorSwatch* Attach(CWnd* dialog, int id);
  // The swatch on the dialog's control, null when none was attached.
  static CColorSwatch* Of(const CWnd* dialog, int id);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
