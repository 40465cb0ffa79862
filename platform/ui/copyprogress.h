// The progress window of a file copied or moved for the user: a modeless window owned by the
// given window, titled as the operation, naming the file, with a progress bar and "Abbrechen".
// The copying code reports each step, which also lets the window's messages through; a step
// after Abbrechen answers false. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/wndapi.h"

namespace kv::ui {

class CopyProgress {
 public:
  static constexpr UINT kTemplateId = 30901;
  static constexpr UINT kTextId = 1001;
  static constexpr UINT kBarId = 1002;

  CopyProgress(HWND owner, const std::string& title, const std::string& text);
  ~CopyProgress();
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // `done` of `total` bytes moved; false once the user has cancelled.
  bool Step(std::uint64_t done, std::uint64_t total);
  bool Cancelled() const { return m_cancelled; }
  HWND Window() const { return m_window; }

 private:
  static INT_PTR Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_window = nullptr;
  bool m_cancelled = false;
};

}  // namespace kv::ui
