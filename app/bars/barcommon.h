// What the transport window and the main frame's tool bars share: the sequence they show, the
// display colours of their time fields, the in-place editor over a field, the command update of
// their own controls, and the now slider's arithmetic.
#pragma once

#include "core/xtime.h"
#include "platform/ui/bars.h"
#include "platform/ui/wnd.h"

class CSeq;
class CCellPropEditCtrl;
class CProperty;

// The sequence the transport controls show: the transport's while playing, else the active
// document's. May be null.
CSeq* GetTransportSeq();

// The main frame's reading of the system's high-contrast switch: while set, time fields keep the
// normal edit colours.
extern BOOL g_bHighContrast;

// A tool bar that stays on its dock: a press or double click is the window's own, never the
// start of a drag off the frame.
class CNonFloatingToolBar : public CToolBar {
 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

namespace kv::bars {

// The colours of a display field: for CTLCOLOR_EDIT (unless high contrast is on) `text` on black
// with the stock black brush; otherwise `base`.
HBRUSH DisplayFieldColor(CDC* dc, UINT ctlColor, HBRUSH base, COLORREF text);

// Runs the command update of every child control of `bar` (by its id) against the bar's own
// update handlers.
void UpdateOwnControls(CWnd* bar);

// Hands the keyboard focus back to the main window.
void FocusMainWindow();

// Runs `editor` in place over the field `fieldId` of `bar`: the editor is g_nLineHeight + 4 high
// and centred on the field, which is hidden meanwhile. The editor's property holds the value when
// TRUE comes back; `endKey` (when given) receives the key that ended the edit.
BOOL EditFieldInPlace(CWnd* bar, UINT fieldId, CCellPropEditCtrl& editor, CSeq* seq, UINT* endKey = nullptr);
// The same with an editor made here for `property`, bound to the sequence's document.
BOOL EditFieldInPlace(CWnd* bar, UINT fieldId, CProperty& property, CSeq* seq, UINT* endKey = nullptr);

// Item `index` of `bar` becomes a separator `width` pixels wide with the id `id`, the place of a
// control; its rectangle.
CRect SetToolBarSeparator(CToolBar& bar, int index, UINT id, int width);

// The last measure the now slider shows: the measure of the sequence's last tick, at least 2.
int NowSliderLimit(CSeq* seq);
// The slider position of a now time: its measure, not above the limit.
int NowSliderPos(CSeq* seq, TIME now, int limit);

// What a scroll code of the now slider does.
enum class SliderMove { kNothing, kRewind, kSetNow };
// The new now time for a scroll code (TB_*) and thumb position.
SliderMove NowForSliderCode(CSeq* seq, UINT code, UINT pos, TIME* now);

}  // namespace kv::bars
