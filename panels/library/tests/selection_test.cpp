// The panel's selection and its edits: order, the clipboard, deleting, moving and copying by a
// drag, the edge clamps, and damaged clipboard data.
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "panels/clusters/sharedbitmap.h"
#include "panels/library/tests/doc_fixture.h"
#include "platform/ui/dlgapi.h"

using kvtest::DocTest;

namespace {

RECT Frame(CWidget* w) { return w->GetControl()->GetFrame(); }

std::string ClipboardPayload() {
  std::string bytes;
  if (::OpenClipboard(nullptr)) {
    kv::ui::GetClipboardBytes(PanelLib().clipboardFormat, bytes);
    ::CloseClipboard();
  }
  return bytes;
}

void PutOnClipboard(const std::string& bytes) {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  ASSERT_TRUE(kv::ui::SetClipboardBytes(PanelLib().clipboardFormat, bytes.data(), bytes.size()));
  ::CloseClipboard();
}

std::int32_t Count(const std::string& payload) {
  std::int32_t count = -1;
  if (payload.size() >= 4) std::memcpy(&count, payload.data(), 4);
  return count;
}

}  // namespace

class SelectionTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    ::OpenClipboard(nullptr);
    ::EmptyClipboard();
    ::CloseClipboard();
  }
};

TEST_F(SelectionTest, ThreeWidgetsSelectedInAnyOrderCopyAndPasteInTheRootsOrderSelectedAndInFront) {
  CWidget* a = Make(1, nullptr, 10, 10, 30, 30);
  CWidget* b = Make(2, nullptr, 50, 10, 30, 30);
  CWidget* c = Make(3, nullptr, 90, 10, 30, 30);
  for (CWidget* w : {c, a, b}) EXPECT_TRUE(panel->ToggleSelect(w));
  ASSERT_EQ(panel->GetSelectionCount(), 3);
  EXPECT_EQ(panel->GetSelectedAt(0), a);
  EXPECT_EQ(panel->GetSelectedAt(1), b);
  EXPECT_EQ(panel->GetSelectedAt(2), c);
  EXPECT_EQ(panel->GetSelectedAt(3), nullptr);

  ASSERT_TRUE(panel->CanCopy());
  ASSERT_TRUE(panel->Copy());
  EXPECT_EQ(Count(ClipboardPayload()), 3);
  ASSERT_TRUE(panel->CanPaste());
  ASSERT_TRUE(panel->Paste());
  ASSERT_EQ(Root()->GetChildCount(), 6);
  ASSERT_EQ(panel->GetSelectionCount(), 3);
  const int types[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    CWidget* pasted = Root()->GetChild(i);
    EXPECT_EQ(panel->GetSelectedAt(i), pasted);
    EXPECT_NE(pasted, a);
    EXPECT_NE(pasted, b);
    EXPECT_NE(pasted, c);
    EXPECT_EQ(pasted->GetControl()->GetType(), types[i]);
  }
  EXPECT_EQ(Frame(Root()->GetChild(1)).left, 50);
  EXPECT_TRUE(panel->IsModified());
  EXPECT_TRUE(panel->CheckConsistency());

  // Toggling again deselects; a member of a selected cluster counts as selected.
  EXPECT_FALSE(panel->ToggleSelect(Root()->GetChild(0)));
  EXPECT_EQ(panel->GetSelectionCount(), 2);
  EXPECT_FALSE(panel->ToggleSelect(nullptr));
}

TEST_F(SelectionTest, CutDeletesOnlyWhatWentOnTheClipboard) {
  CWidget* a = Make(1);
  // An empty selection puts an empty payload on the clipboard and deletes nothing.
  EXPECT_FALSE(panel->CanCopy());
  EXPECT_TRUE(panel->Cut());
  EXPECT_EQ(Count(ClipboardPayload()), 0);
  EXPECT_EQ(Root()->GetChildCount(), 1);

  // While another thread holds the clipboard the copy fails, and the cut deletes nothing.
  panel->ToggleSelect(a);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    ::OpenClipboard(nullptr);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    ::CloseClipboard();
  });
  while (stage != 1) std::this_thread::yield();
  const BOOL cut = panel->Cut();
  stage = 2;
  holder.join();
  EXPECT_FALSE(cut);
  EXPECT_EQ(Root()->GetChildCount(), 1);
  EXPECT_EQ(panel->GetSelectionCount(), 1);

  EXPECT_TRUE(panel->Cut());
  EXPECT_EQ(Root()->GetChildCount(), 0);
  EXPECT_EQ(panel->GetSelectionCount(), 0);
  EXPECT_EQ(Count(ClipboardPayload()), 1);
}

TEST_F(SelectionTest, DeletingASelectionHoldingTheRootLeavesOnlyTheRoot) {
  CWidget* strip = Make(0, nullptr, 5, 5, 60, 200);
  CWidget* inner = Make(3, strip, 10, 20, 30, 100);
  Make(1, nullptr, 100, 5, 30, 30);
  panel->ToggleSelect(inner);
  panel->ToggleSelect(Root());
  EXPECT_EQ(panel->GetFirstSelected(), Root());  // the root comes first in the order
  EXPECT_TRUE(panel->IsSelected(inner));
  EXPECT_TRUE(panel->IsSelected(strip));
  EXPECT_FALSE(panel->IsDirectlySelected(strip));
  panel->DeleteSelection();
  EXPECT_EQ(Root()->GetChildCount(), 0);
  EXPECT_EQ(panel->GetWidgetCount(), 1);
  EXPECT_EQ(panel->GetSelectionCount(), 0);
  EXPECT_NE(panel->GetRootCluster(), nullptr);
}

TEST_F(SelectionTest, ADragCopyLeavesTheOldIdAtTheOldPlaceAndTheMovedWidgetTakesAFreshOne) {
  CWidget* w = Make(3, nullptr, 10, 10, 30, 60);
  const std::uint32_t id = w->GetId();
  panel->ToggleSelect(w);
  panel->MoveSelection(40, 5, 0, 0, TRUE);
  ASSERT_EQ(Root()->GetChildCount(), 2);
  CWidget* copy = panel->FindWidgetById(id);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, w);
  EXPECT_EQ(Frame(copy).left, 10);
  EXPECT_EQ(Frame(w).left, 50);
  EXPECT_EQ(Frame(w).top, 15);
  EXPECT_EQ(w->GetStoredId(), 0u);
  EXPECT_NE(w->GetId(), id);
  EXPECT_EQ(panel->GetFirstSelected(), w);

  // A plain move into a cluster puts the widget into it; the root cannot be copied.
  CWidget* strip = Make(0, nullptr, 200, 0, 100, 200);
  Root()->NormalizeParent(strip, 0);
  panel->MoveSelection(160, 20, 0, 0, FALSE);
  EXPECT_EQ(w->GetParentWidget(), strip);
  panel->DeselectAll();
  panel->ToggleSelect(Root());
  const int widgets = panel->GetWidgetCount();
  panel->MoveSelection(10, 0, 0, 0, TRUE);
  EXPECT_EQ(panel->GetWidgetCount(), widgets);
  EXPECT_TRUE(panel->CheckConsistency());
}

TEST_F(SelectionTest, EdgeClampsKeepFourPixelsAndClustersAroundTheirMembers) {
  CWidget* w = Make(3, nullptr, 10, 10, 10, 10);
  panel->ToggleSelect(w);
  struct Case {
    int (CPanel::*clamp)(int) const;
    int proposed, allowed;
  } cases[] = {
      {&CPanel::ClampDragRight, -8, -6}, {&CPanel::ClampDragRight, 5, 5},  {&CPanel::ClampDragLeft, 8, 6},
      {&CPanel::ClampDragLeft, -3, -3},  {&CPanel::ClampDragBottom, -9, -6}, {&CPanel::ClampDragTop, 7, 6},
  };
  for (const Case& c : cases) EXPECT_EQ((panel.get()->*c.clamp)(c.proposed), c.allowed) << c.proposed;
  panel->MoveSelection(0, 0, panel->ClampDragRight(-8), 0, FALSE);
  EXPECT_EQ(Frame(w).right - Frame(w).left, 4);

  panel->DeselectAll();
  CWidget* strip = Make(0, nullptr, 100, 100, 200, 200);
  Make(1, strip, 130, 120, 40, 40);
  panel->ToggleSelect(strip);
  const RECT f = Frame(strip);
  EXPECT_EQ(panel->ClampDragRight(-500), 170 - f.right);
  EXPECT_EQ(panel->ClampDragLeft(500), 130 - f.left);
  EXPECT_EQ(panel->ClampDragBottom(-500), 160 - f.bottom);
  EXPECT_EQ(panel->ClampDragTop(500), 120 - f.top);
}

TEST_F(SelectionTest, APasteFromAnotherPanelBringsItsSharedPicture) {
  CSharedBitmap picture;
  ASSERT_TRUE(kvtest::LoadTwoByTwoPicture(&picture));
  {
    CPanel other(static_cast<IConsoluxHostApp*>(&host), seq);
    CWidget* w = CreateWidget(7, &other, other.GetRootCluster());
    SetWidgetPosition(w, 10, 10, 30, 30);
    w->GetControl()->SetForeBitmap(picture);
    other.ToggleSelect(w);
    ASSERT_TRUE(other.Copy());
  }
  ASSERT_TRUE(panel->Paste());
  ASSERT_EQ(Root()->GetChildCount(), 1);
  const CSharedBitmap& pasted = Root()->GetChild(0)->GetControl()->ForeBitmap();
  ASSERT_TRUE(pasted.IsLoaded());
  EXPECT_EQ(pasted.GetWidth(), 2);
}

TEST_F(SelectionTest, DamagedClipboardDataPastesNothingOrValidWidgets) {
  CWidget* strip = Make(0, nullptr, 5, 5, 80, 200);
  CWidget* slider = Make(3, strip, 10, 20, 30, 100);
  CWidget* knob = Make(2, nullptr, 100, 5, 40, 40);
  slider->JoinGroup(knob, false);
  panel->ToggleSelect(strip);
  panel->ToggleSelect(knob);
  ASSERT_TRUE(panel->Copy());
  const std::string seed = ClipboardPayload();
  ASSERT_EQ(Count(seed), 2);
  std::mt19937 rng(154);
  int pasted = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = seed;
    if (round % 3 == 0) {
      bytes.resize(rng() % bytes.size());
    } else if (round % 3 == 1) {
      for (int i = 1 + static_cast<int>(rng() % 5); i > 0; --i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    } else {
      const std::uint32_t values[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 100000};
      const std::uint32_t v = values[rng() % 4];
      std::memcpy(&bytes[rng() % (bytes.size() - 4)], &v, 4);
    }
    PutOnClipboard(bytes);
    if (panel->Paste()) ++pasted;
    ASSERT_TRUE(panel->CheckConsistency()) << "round " << round;
    EXPECT_TRUE(PanelLib().loadMap.empty());
    EXPECT_TRUE(PanelLib().bitmapLoadTable.empty());
    if (panel->GetWidgetCount() > 60) {
      panel->DeselectAll();
      panel->ToggleSelect(Root());
      panel->DeleteSelection();
    }
  }
  EXPECT_GT(pasted, 0);
}
