// The custom caption and frame painter of dialogs, pages and sheets. Attached to a window; its
// owner deletes it when the window is destroyed. It leaves the framework's own painting in place.
#pragma once

#include "platform/win/types.h"

class CWnd;

class CDialogPainter {
 public:
  CDialogPainter() = default;
  virtual ~CDialogPainter() = default;
  CDialogPainter(const CDialogPainter&) = delete;
  CDialogPainter& operator=(const CDialogPainter&) = delete;
  void Attach(CWnd* window) { m_pWnd = window; }
  CWnd* GetWindow() const { return m_pWnd; }

 private:
  CWnd* m_pWnd = nullptr;
};
