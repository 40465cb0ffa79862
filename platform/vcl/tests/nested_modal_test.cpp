// A form made before another is shown modally, then shown modally from inside it, takes input.
#include <gtest/gtest.h>

#include "headless.h"

#include "platform/ui/testing.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace {

using namespace vcl;
namespace ut = kv::ui::testing;

TEST(NestedModal, AFormShownModallyFromAModalOneTakesClicks) {
  TForm outer(nullptr);
  outer.SetBounds(100, 100, 300, 200);
  auto* open = new TButton(&outer);
  open->SetBounds(10, 10, 80, 25);
  open->SetParent(&outer);
  // Made (with its window) while nothing is modal yet.
  TForm inner(nullptr);
  inner.SetBounds(150, 150, 200, 100);
  auto* ok = new TButton(&inner);
  ok->SetBounds(10, 10, 80, 25);
  ok->SetParent(&inner);
  ok->ModalResult = mrOk;
  TModalResult innerResult = mrNone;
  open->OnClick = [&](TObject*) {
    innerResult = inner.ShowModal();
    outer.ModalResult = mrOk;
  };
  int steps = 0;
  ut::SetModalDriver([&](HWND modal) {
    if (++steps > 4) return false;
    TButton* target = modal == outer.Handle() ? open : ok;
    ut::Click(target->Handle(), 5, 5);
    return true;
  });
  EXPECT_EQ(outer.ShowModal(), mrOk);
  ut::SetModalDriver(nullptr);
  EXPECT_EQ(innerResult, mrOk);
  // The outer form takes input again afterwards.
  EXPECT_TRUE(IsWindowEnabled(outer.Handle()));
}

}  // namespace
