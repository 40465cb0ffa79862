// Driving the client's windows in tests: a dialog service that answers message boxes and file
// dialogs and keeps what they showed, and input helpers for the modal windows.
#pragma once

#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/commdlg.h"
#include "platform/ui/testing.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace mailtest {

struct Boxes : kv::ui::DialogService {
  Boxes() { kv::ui::SetDialogService(this); }
  ~Boxes() override { kv::ui::SetDialogService(nullptr); }
  struct Box {
    std::string text, caption;
    UINT type;
  };
  std::vector<Box> shown;
  std::deque<int> answers;  // IDOK when none is left
  // The file the next file dialog chooses (empty: cancelled), and what it was given.
  std::string file;
  std::string filter, defExt, initialName;
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
    shown.push_back({text, caption, type});
    int a = answers.empty() ? IDOK : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  std::optional<BOOL> FileDialog(bool, OPENFILENAMEA& ofn) override {
    filter.clear();
    for (const char* p = ofn.lpstrFilter; p && *p; p += std::strlen(p) + 1) filter += std::string(p) + ";";
    defExt = ofn.lpstrDefExt ? ofn.lpstrDefExt : "";
    initialName = ofn.lpstrFile ? ofn.lpstrFile : "";
    if (file.empty()) return FALSE;
    return kv::ui::FillFileResult(ofn, file);
  }
};

// Posts a click on the control's middle.
inline void ClickCentre(vcl::TWinControl* c) {
  kv::ui::testing::Click(c->Handle(), c->Width() / 2, c->Height() / 2);
}

// Delivers the keys already typed, so that they reach the control that had the focus.
inline void DeliverTypedKeys() {
  MSG m;
  while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Posts plain ASCII text to the control as key presses (the running loop delivers them). Keys
// find their window when they are taken from the queue, so earlier typing is delivered before the
// focus moves.
inline void Type(vcl::TWinControl* c, const std::string& text) {
  DeliverTypedKeys();
  c->SetFocus();
  for (char ch : text) {
    char s[2] = {ch, 0};
    UINT vk = std::isalpha(static_cast<unsigned char>(ch)) ? static_cast<UINT>(std::toupper(static_cast<unsigned char>(ch)))
              : std::isdigit(static_cast<unsigned char>(ch)) ? static_cast<UINT>(ch)
                                                             : 0xBE;  // any key: the text decides
    kv::ui::testing::TypeKey(vk, s);
  }
}

// A modal driver that runs the steps for each modal window in turn: the step for the window
// shown gets it and returns false when it has nothing more to do (which ends that window as
// cancelled).
class ModalSteps {
 public:
  using Step = std::function<bool(vcl::TWinControl* modal)>;
  ModalSteps() {
    kv::ui::testing::SetModalDriver([this](HWND h) {
      auto* w = vcl::TWinControl::FromHandle(h);
      if (fSteps.empty()) return false;
      Step step = fSteps.front();
      fSteps.pop_front();
      return step(w);
    });
  }
  ~ModalSteps() { kv::ui::testing::SetModalDriver(nullptr); }
  ModalSteps& Then(Step step) {
    fSteps.push_back(std::move(step));
    return *this;
  }
  bool Done() const { return fSteps.empty(); }

 private:
  std::deque<Step> fSteps;
};

}  // namespace mailtest
