// Small helpers for building the client's windows in code.
#pragma once

#include <utility>

#include <functional>

#include "mail/common/translator.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

// A control of `form` (its owner) on `parent`, named, placed and captioned.
template <class T>
T* Place(vcl::TComponent* form, vcl::TWinControl* parent, const char* name, int x, int y, int w, int h,
         const char* caption = nullptr) {
  auto* c = new T(form);
  c->SetName(name);
  c->SetBounds(x, y, w, h);
  if (caption) c->SetCaption(caption);
  c->SetParent(parent);
  return c;
}

// A fixed-size dialog window in the middle of the screen.
inline void DialogFrame(vcl::TForm* form, const char* name, const char* caption, int width, int height) {
  form->SetName(name);
  form->SetCaption(caption);
  form->BorderStyle = vcl::TFormBorderStyle::bsDialog;
  form->Position = vcl::TPosition::poScreenCenter;
  form->SetBounds(0, 0, width, height);
}

// "OK" (the default button; its handler or its modal result decides) and "Cancel" (the cancel
// button, ending with mrCancel) side by side from (x, y).
inline std::pair<vcl::TButton*, vcl::TButton*> OkCancel(vcl::TForm* form, const char* okName, const char* cancelName,
                                                        int x, int y) {
  auto* ok = Place<vcl::TButton>(form, form, okName, x, y, 80, 25, "OK");
  ok->Default = true;
  auto* cancel = Place<vcl::TButton>(form, form, cancelName, x + 90, y, 80, 25, "Cancel");
  cancel->Cancel = true;
  cancel->ModalResult = vcl::mrCancel;
  return {ok, cancel};
}

// The window's translator: its texts in the chosen language from now on.
inline TTranslator* AddTranslator(vcl::TComponent* form) {
  auto* t = new TTranslator(form);
  t->SetName("Translator");
  t->Loaded();
  return t;
}

// An action of `list` owned by `owner` that runs `run` (no handler when it is null).
inline vcl::TAction* NewAction(vcl::TComponent* owner, vcl::TActionList* list, const char* name, const char* caption,
                               std::function<void()> run) {
  auto* a = new vcl::TAction(owner);
  a->SetName(name);
  a->SetCaption(caption);
  a->SetActionList(list);
  if (run) a->OnExecute = [run = std::move(run)](vcl::TObject*) { run(); };
  return a;
}

}  // namespace mail
