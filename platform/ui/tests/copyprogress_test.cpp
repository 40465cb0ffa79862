// The progress window of a copy: owned, titled and named as asked, its bar following the steps,
// and "Abbrechen" making the next step answer false.
#include "platform/ui/copyprogress.h"

#include "platform/ui/dlgapi.h"
#include "ui_test_util.h"

namespace {

class CopyProgressTest : public kvtest::UiTest {};

std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(CopyProgressTest, ShowsTheOperationAndFollowsTheStepsUntilCancelled) {
  HWND owner = kvtest::MakeTop("owner");
  HWND shown = nullptr;
  {
    kv::ui::CopyProgress progress(owner, "Kopieren der Datei", "take.wav");
    shown = progress.Window();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_EQ(GetWindow(shown, GW_OWNER), owner);
    EXPECT_EQ(TextOf(shown), "Kopieren der Datei");
    EXPECT_EQ(TextOf(GetDlgItem(shown, kv::ui::CopyProgress::kTextId)), "take.wav");
    struct Step {
      std::uint64_t done, total;
      LRESULT permille;
    };
    for (const Step& s : {Step{0, 4000, 0}, Step{1000, 4000, 250}, Step{4000, 4000, 1000}, Step{5, 0, 1000}}) {
      EXPECT_TRUE(progress.Step(s.done, s.total));
      EXPECT_EQ(SendDlgItemMessageA(shown, kv::ui::CopyProgress::kBarId, PBM_GETPOS, 0, 0), s.permille) << s.done;
    }
    kvtest::ClickControl(shown, IDCANCEL);
    Pump();
    EXPECT_FALSE(progress.Step(4000, 4000));
    EXPECT_TRUE(progress.Cancelled());
  }
  EXPECT_FALSE(IsWindow(shown)) << "the window goes with the copy";
  DestroyWindow(owner);
}

}  // namespace
