// The panel document: the library's lifetime across panels, the settings taken from the host,
// the registries, ids, title and author password, and the track table.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panels/dialogs/messagebox.h"
#include "panels/engine/variable.h"
#include "panels/library/paneldoc.h"
#include "panels/library/tests/doc_fixture.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/memcanvas.h"

using kvtest::DocHost;
using kvtest::DocTest;

TEST_F(DocTest, TheLastPanelEndsTheLibraryAndANewOneStartsItWithoutRegisteringAgain) {
  PanelLibraryState& lib = PanelLib();
  ASSERT_NE(lib.panelFont, nullptr);
  ASSERT_NE(lib.smallFont, nullptr);
  ASSERT_NE(GetPanelPalette(), nullptr);
  EXPECT_FALSE(lib.registrationPending);
  const UINT format = lib.clipboardFormat;
  EXPECT_NE(format, 0u);
  EXPECT_GE(lib.lineHeight, 8);
  EXPECT_GT(lib.charWidth, 0);

  auto second = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(&host), seq);
  const HFONT font = lib.panelFont;
  panel.reset();  // the first of two
  EXPECT_EQ(lib.panelFont, font);
  EXPECT_NE(GetPanelPalette(), nullptr);
  second.reset();  // the last
  EXPECT_EQ(lib.panelFont, nullptr);
  EXPECT_EQ(lib.smallFont, nullptr);
  EXPECT_EQ(GetPanelPalette(), nullptr);
  EXPECT_TRUE(lib.panels.empty());

  panel = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(&host), seq);
  EXPECT_NE(lib.panelFont, nullptr);
  EXPECT_NE(GetPanelPalette(), nullptr);
  EXPECT_EQ(lib.clipboardFormat, format);
  ASSERT_NE(panel->GetRootCluster(), nullptr);
  EXPECT_EQ(panel->GetRootCluster()->GetTrackNumber(), 1);
}

namespace {
// The size of a panel message box's text field for the text, in pixels.
SIZE BoxTextSize(const char* text) {
  SIZE size{};
  kv::ui::testing::SetModalDriver([&size](HWND box) {
    for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      if (::GetDlgCtrlID(c) != -1) continue;
      RECT r;
      ::GetWindowRect(c, &r);
      size = SIZE{r.right - r.left, r.bottom - r.top};
    }
    ::EndDialog(box, IDOK);
    return true;
  });
  kv::panels::CustomMessageBox(nullptr, text, "Frage", MB_OK, 0, 0);
  kv::ui::testing::SetModalDriver(nullptr);
  return size;
}
}  // namespace

TEST_F(DocTest, WhileTheLibraryRunsMessageBoxesMeasureWithItsCharacterMetrics) {
  PanelLibraryState& lib = PanelLib();
  const SIZE running = BoxTextSize("Weiter?");
  kv::panels::SetPanelTextMetrics(lib.charWidth, lib.lineHeight);
  EXPECT_EQ(BoxTextSize("Weiter?").cx, running.cx);
  EXPECT_EQ(BoxTextSize("Weiter?").cy, running.cy);
  // Metrics far from any font's show that the box takes the library's.
  kv::panels::SetPanelTextMetrics(lib.charWidth + 40, lib.lineHeight + 40);
  EXPECT_GT(BoxTextSize("Weiter?").cx, running.cx + 100);
  kv::panels::SetPanelTextMetrics(lib.charWidth, lib.lineHeight);
  // With the last panel the library ends: the system font's metrics again.
  panel.reset();
  kv::panels::SetPanelTextMetrics(0, 0);
  const SIZE system = BoxTextSize("Weiter?");
  panel = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(&host), seq);
  EXPECT_EQ(BoxTextSize("Weiter?").cx, running.cx);
  panel.reset();
  EXPECT_EQ(BoxTextSize("Weiter?").cx, system.cx);
}

TEST_F(DocTest, APanelTakesTheHostsSettingsAndOneWithoutHostLeavesThem) {
  DocHost other;
  other.undoSteps = 40;
  other.baseOctave = -2;
  other.showBitmaps = TRUE;
  auto second = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(&other), seq);
  PanelLibraryState& lib = PanelLib();
  EXPECT_EQ(lib.maxUndoSteps, 40);
  EXPECT_EQ(lib.baseOctave, -2);
  EXPECT_EQ(lib.showWidgetBitmaps, TRUE);
  auto hostless = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(nullptr), seq);
  EXPECT_EQ(lib.maxUndoSteps, 40);
  EXPECT_EQ(lib.baseOctave, -2);
  EXPECT_EQ(lib.showWidgetBitmaps, TRUE);
}

namespace {
// A behaviour node of a kind no registry takes.
class OddNode : public CDependent {
 public:
  explicit OddNode(CPanel* panel) : CDependent(panel) {}
  int GetKind() override { return 9; }
};
}  // namespace

TEST_F(DocTest, RegistriesTakeItemsByKindAndIgnoreTheRest) {
  const int widgets = panel->GetWidgetCount();
  const int actions = panel->GetActionCount();
  panel->Register(nullptr);
  OddNode odd(panel.get());
  panel->Register(&odd);
  EXPECT_EQ(panel->GetWidgetCount(), widgets);
  EXPECT_EQ(panel->GetActionCount(), actions);
  EXPECT_EQ(panel->GetVariableCount(), 0);

  // Of two names differing in case, the one added later comes first and is found.
  CVariable* first = panel->GetVariable("Gain");
  first->AddRef();
  auto* second = new CVariable(panel.get(), "gain");
  second->AddRef();
  EXPECT_EQ(panel->GetVariableAt(0), second);
  EXPECT_EQ(panel->FindVariable("GAIN"), second);
  second->Release();
  first->Release();

  // A widget made in the panel is registered with its two actions; the root's end is refused.
  CWidget* w = Make(3);
  EXPECT_EQ(panel->GetWidgetCount(), widgets + 1);
  EXPECT_EQ(panel->GetActionCount(), actions + 2);
  EXPECT_EQ(panel->OnWidgetDestroyed(panel->GetRootCluster()), 0);
  EXPECT_TRUE(panel->HasWidget(panel->GetRootCluster()));
  EXPECT_EQ(Root()->GetChildCount(), 1);
  delete w;
  EXPECT_EQ(Root()->GetChildCount(), 0);
  EXPECT_EQ(panel->GetWidgetCount(), widgets);
  EXPECT_EQ(panel->GetActionCount(), actions);
}

TEST_F(DocTest, IdsAreHandedOutOnceAndAfreshWhenCleared) {
  CWidget* a = Make(1);
  CWidget* b = Make(2);
  const std::uint32_t id = a->GetId();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(a->GetId(), id);
  EXPECT_NE(b->GetId(), id);
  EXPECT_EQ(panel->FindWidgetById(id), a);
  EXPECT_EQ(panel->FindWidgetById(0), nullptr);
  a->SetId(0);
  const std::uint32_t fresh = a->GetId();
  EXPECT_NE(fresh, 0u);
  EXPECT_NE(fresh, id);
  EXPECT_NE(fresh, b->GetId());
}

TEST_F(DocTest, TitleAndAuthorPassword) {
  panel->SetTitle("Mixer");
  panel->SetTitle(nullptr);
  EXPECT_STREQ(panel->GetTitle(), "");

  EXPECT_TRUE(panel->CheckPassword("anything"));
  panel->SetPassword("   Geheim Wort  ");
  // Leading blanks go, the rest stays; the text itself is never kept.
  EXPECT_TRUE(panel->CheckPassword("Geheim Wort  "));
  EXPECT_FALSE(panel->CheckPassword("Geheim Wort"));
  EXPECT_FALSE(panel->CheckPassword("GEHEIM WORT  "));
  EXPECT_EQ(panel->GetPasswordHash().find("Geheim"), std::string::npos);
  EXPECT_TRUE(IsPanelPasswordHash(panel->GetPasswordHash()));
  // Two hashes of one text differ by their salt and both check.
  const std::string hash = panel->GetPasswordHash();
  panel->SetPassword("Geheim Wort  ");
  EXPECT_NE(panel->GetPasswordHash(), hash);
  CPanel other(seq, nullptr);
  other.SetPasswordHash(hash);
  EXPECT_TRUE(other.CheckPassword("Geheim Wort  "));
  // Older data held the text: it is hashed when taken.
  other.SetPasswordHash("alt");
  EXPECT_TRUE(other.CheckPassword("alt"));
  EXPECT_TRUE(IsPanelPasswordHash(other.GetPasswordHash()));
  panel->SetPassword("  ");
  EXPECT_FALSE(panel->HasPassword());
}

TEST_F(DocTest, TheTrackTableHoldsOnlyTracksOfTheSequence) {
  Track(4);
  Track(1);
  panel->AddTrackById(4);
  panel->AddTrackById(7);  // no such track: dropped
  panel->AddTrackById(1);
  panel->AddTrackById(4);
  ASSERT_EQ(panel->GetTrackTableCount(), 2);
  EXPECT_EQ(panel->GetTrackIdAt(0), 1);
  EXPECT_EQ(panel->GetTrackIdAt(1), 4);
  EXPECT_EQ(panel->GetTrackIdAt(2), -1);
}

TEST_F(DocTest, ModifiedAndFileDirtyFlags) {
  panel->SetModified();
  EXPECT_TRUE(panel->IsModified());
  EXPECT_TRUE(panel->IsFileDirty());
  EXPECT_EQ(host.modified, 1);
  panel->ClearModified();
  EXPECT_FALSE(panel->IsModified());
  EXPECT_TRUE(panel->IsFileDirty());
  panel->ClearFileDirty();
  EXPECT_FALSE(panel->IsFileDirty());
}

TEST_F(DocTest, PointLookupsFindTheInnermostWidgetAndClearingEmptiesThePanel) {
  SetWidgetPosition(Root(), 0, 0, 400, 300);
  CWidget* cluster = Make(0, nullptr, 10, 10, 200, 150);
  CWidget* inner = Make(3, cluster, 20, 20, 30, 100);
  CWidget* outside = Make(1, nullptr, 250, 10, 40, 30);
  EXPECT_EQ(panel->WidgetAt(25, 30), inner);
  EXPECT_EQ(panel->WidgetAt(100, 100), cluster);
  EXPECT_EQ(panel->WidgetAt(260, 20), outside);
  EXPECT_EQ(panel->WidgetAt(390, 290), panel->GetRootCluster());
  EXPECT_EQ(panel->WidgetAt(500, 500), nullptr);
  RECT extent{};
  ASSERT_TRUE(panel->GetExtent(&extent));
  EXPECT_EQ(extent.right, 400);
  panel->AddToSelection(inner);
  CVariable* held = panel->GetVariable("x");
  held->AddRef();
  panel->ClearAll();
  EXPECT_EQ(Root()->GetChildCount(), 0);
  EXPECT_TRUE(panel->GetSelection().empty());
  EXPECT_EQ(panel->GetWidgetCount(), 1);  // the root
  EXPECT_EQ(panel->GetVariableCount(), 0);
  EXPECT_EQ(panel->GetActionCount(), 2);  // the root's own two
  held->Release();  // a variable out of the list ends with its last user
}

// The cluster search finds the innermost cluster; a drag skips the selected ones and whatever
// lies inside them, and the window's form falls back to the root.
TEST_F(DocTest, ClusterSearchFindsTheInnermostClusterAndSkipsTheSelection) {
  SetWidgetPosition(Root(), 0, 0, 400, 300);
  CWidget* outer = Make(0, nullptr, 10, 10, 200, 150);
  CWidget* inner = Make(0, outer, 20, 20, 80, 80);
  CWidget* slider = Make(3, inner, 30, 30, 20, 40);
  EXPECT_EQ(panel->ClusterAt(35, 35, FALSE), inner);  // a plain widget holds no cluster
  EXPECT_EQ(panel->ClusterAt(150, 120, FALSE), outer);
  EXPECT_EQ(panel->ClusterAt(300, 200, FALSE), Root());
  EXPECT_EQ(panel->ClusterAt(500, 500, FALSE), nullptr);
  EXPECT_EQ(panel->ClusterAt(500, 500, FALSE, TRUE), Root());
  panel->AddToSelection(inner);
  EXPECT_EQ(panel->ClusterAt(35, 35, TRUE), outer);
  EXPECT_EQ(panel->ClusterAt(35, 35, FALSE), inner);
  panel->Deselect(inner);
  panel->AddToSelection(outer);
  EXPECT_EQ(panel->ClusterAt(35, 35, TRUE), Root());  // inside a selected cluster
  panel->Deselect(outer);
  // A cluster hidden by its alias holds nothing.
  inner->SetAliasText("page");
  EXPECT_EQ(panel->ClusterAt(35, 35, FALSE), outer);
  (void)slider;
}

// Front and back reorder a cluster's children; the consistency check catches a child listed
// twice and one whose parent link names another cluster.
TEST_F(DocTest, StackingOrderAndTheTreesConsistency) {
  CWidget* a = Make(1);
  CWidget* b = Make(2);
  CWidget* c = Make(3);
  auto order = [&] {
    std::vector<CWidget*> v;
    for (int i = 0; i < Root()->GetChildCount(); ++i) v.push_back(Root()->GetChild(i));
    return v;
  };
  ASSERT_EQ(order(), (std::vector<CWidget*>{a, b, c}));
  EXPECT_TRUE(SendWidgetToBack(a));
  EXPECT_EQ(order(), (std::vector<CWidget*>{b, c, a}));
  EXPECT_TRUE(BringWidgetToFront(a));
  EXPECT_EQ(order(), (std::vector<CWidget*>{a, b, c}));
  EXPECT_TRUE(SendWidgetToBack(b));
  EXPECT_EQ(order(), (std::vector<CWidget*>{a, c, b}));
  // Directly in front of another child, whether it stood before or after it.
  EXPECT_TRUE(Root()->PlaceBefore(b, a));
  EXPECT_EQ(order(), (std::vector<CWidget*>{b, a, c}));
  EXPECT_TRUE(Root()->PlaceBefore(b, c));
  EXPECT_EQ(order(), (std::vector<CWidget*>{a, b, c}));
  EXPECT_TRUE(Root()->PlaceBefore(b, b));
  EXPECT_EQ(order(), (std::vector<CWidget*>{a, b, c}));
  EXPECT_FALSE(SendWidgetToBack(Root()));  // no parent
  CWidget* cluster = Make(0);
  EXPECT_FALSE(Root()->SendToBack(Make(1, cluster)));  // not its child
  EXPECT_TRUE(panel->CheckConsistency());

  CWidget* stray = Make(1, cluster);
  stray->SetParentWidget(Root());  // listed by the cluster, naming the root
  EXPECT_FALSE(panel->CheckConsistency());
  stray->SetParentWidget(cluster);
  EXPECT_TRUE(panel->CheckConsistency());
  Root()->AddChild(c);  // twice in the root
  EXPECT_FALSE(panel->CheckConsistency());
  Root()->RemoveChild(c);  // removes both entries
  Root()->AddChild(c);
  EXPECT_TRUE(panel->CheckConsistency());
}

// A widget's new track or port text lets every widget take its alias's value again: a widget
// moved off what its expression alias gives shows the expression's value once an assignment
// changes.
TEST_F(DocTest, ANewAssignmentReevaluatesThePanel) {
  CWidget* shown = Make(3);
  shown->SetAliasText("level + 1");
  CWidget* other = Make(3);
  panel->GetVariable("level")->SetValue(5, 1, nullptr, 1);
  ASSERT_EQ(shown->GetValue(), 6);
  shown->SetValue(10, 0, nullptr, 1);  // an expression takes nothing back
  ASSERT_EQ(shown->GetValue(), 10);
  panel->BeginDefer();
  other->SetTrackText("2");
  EXPECT_EQ(shown->GetValue(), 10);  // not while deferred
  panel->EndDefer();
  EXPECT_EQ(shown->GetValue(), 6);
  shown->SetValue(20, 0, nullptr, 1);
  other->SetTrackText("3");
  EXPECT_EQ(shown->GetValue(), 6);
  shown->SetValue(30, 0, nullptr, 1);
  other->SetPortText("1");
  EXPECT_EQ(shown->GetValue(), 6);
}

// Edit mode draws the widgets' pictures whatever the setting says.
TEST_F(DocTest, EditModeShowsWidgetPictures) {
  host.showBitmaps = FALSE;
  EXPECT_FALSE(panel->ShowsWidgetPictures());
  panel->SetEditMode(TRUE);
  EXPECT_TRUE(panel->IsEditMode());
  EXPECT_TRUE(panel->ShowsWidgetPictures());
  panel->SetEditMode(FALSE);
  EXPECT_FALSE(panel->ShowsWidgetPictures());
}

TEST_F(DocTest, DrawingPaintsTheTreeFromTheRoot) {
  SetWidgetPosition(Root(), 0, 0, 120, 80);
  Root()->GetControl()->SetBackColor(RGB(0, 0, 255));
  CWidget* cluster = Make(0, nullptr, 20, 20, 40, 30);
  cluster->SetPortNumber(0);  // a cluster without enabled children is drawn hatched
  Make(1, cluster, 25, 25, 20, 20)->SetPortNumber(0);
  Root()->RefreshEnabled();
  cluster->GetControl()->SetBackColor(RGB(255, 0, 0));
  kvtest::Canvas canvas(120, 80);
  panel->Draw(canvas.dc.GetSafeHdc(), nullptr);
  EXPECT_EQ(canvas.At(5, 5), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(55, 45), RGB(255, 0, 0));
}
