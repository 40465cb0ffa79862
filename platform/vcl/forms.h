// The application object: the root of the component tree. Forms, data modules and frames that the
// program creates at start are owned by it; it has no name, so paths of the components below it
// start with the form's name. One per process.
#pragma once

#include "platform/vcl/classes.h"

namespace vcl {

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  const std::string& Title() const { return fTitle; }
  void SetTitle(std::string title) { fTitle = std::move(title); }

 private:
  std::string fTitle;
};

// The process's application object (created on first use, lives until the process ends).
TApplication* Application();

}  // namespace vcl
