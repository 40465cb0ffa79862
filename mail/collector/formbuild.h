// Building the collector's forms in code: a named control placed on its parent.
#pragma once

#include <string>

#include "platform/vcl/controls.h"

namespace mail {

template <class T>
T* MakeControl(vcl::TComponent* owner, vcl::TWinControl* parent, const std::string& name, int left, int top, int width,
               int height, const std::string& caption = {}) {
  T* control = new T(owner);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  if (!caption.empty()) control->SetCaption(caption);
  return control;
}

// A whole number typed into an edit; `fallback` when the text is none.
int EditNumber(const std::string& text, int fallback);

}  // namespace mail
