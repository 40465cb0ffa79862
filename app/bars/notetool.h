// The base of the mouse tools of the note views (piano roll, controller lanes, grids, staff): a
// view forwards its mouse, key and timer messages to its current tool, which does the editing.
// The base fixes the operations and their defaults and owns the tool's cursor handle (it does
// not destroy it). The tempo graph keeps a tool base of its own, hence the namespace.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/win/types.h"

class CWnd;

namespace kv::noteview {

class CTool {
 public:
  explicit CTool(HCURSOR cursor) : m_hCursor(cursor) {}
  // A tool whose cursor is showing leaves the arrow behind; any other cursor stays.
  virtual ~CTool();
  CTool(const CTool&) = delete;
  CTool& operator=(const CTool&) = delete;

  virtual void OnLButtonDown(CWnd* /*view*/, UINT /*flags*/, int /*x*/, int /*y*/) {}
  virtual void OnRButtonDown(CWnd* /*view*/, UINT /*flags*/, int /*x*/, int /*y*/) {}
  virtual void OnLButtonDblClk(CWnd* /*view*/, UINT /*flags*/, int /*x*/, int /*y*/) {}
  virtual void OnMouseMove(CWnd* /*view*/, UINT /*flags*/, int /*x*/, int /*y*/) { SetCursor(); }
  // Both release the mouse capture, only when the view holds it.
  virtual void OnLButtonUp(CWnd* view, UINT flags, int x, int y);
  virtual void OnCancelMode(CWnd* view);
  virtual void OnControlKey(CWnd* /*view*/, BOOL /*pressed*/) {}
  virtual void OnShiftKey(CWnd* /*view*/, BOOL /*pressed*/) {}
  virtual void OnTimer(CWnd* /*view*/, UINT_PTR /*id*/) {}

  // Makes the tool's cursor current; without one nothing changes.
  void SetCursor();
  HCURSOR GetCursor() const { return m_hCursor; }

 protected:
  static void ReleaseCaptureOf(CWnd* view);

 private:
  HCURSOR m_hCursor;
};

}  // namespace kv::noteview
