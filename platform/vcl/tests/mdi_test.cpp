// Multiple-document forms: child forms inside the main form's client area, their activation,
// arrangement, maximising and closing; headless.
#include <gtest/gtest.h>

#include "headless.h"

#include <string>
#include <vector>

#include "platform/ui/testing.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace {

using namespace vcl;
namespace ut = kv::ui::testing;

// A child form as the programs write them: style and controls set in its constructor.
class TChildForm : public TForm {
 public:
  TChildForm(TComponent* owner, const std::string& caption, std::vector<std::string>* log) : TForm(owner) {
    FormStyle = TFormStyle::fsMDIChild;
    Position = TPosition::poDefault;
    SetCaption(caption);
    SetBounds(0, 0, 200, 150);
    list = new TListBox(this);
    list->Align = TAlign::alClient;
    list->SetParent(this);
    OnActivate = [this, log](TObject*) { log->push_back("activate " + Caption()); };
    OnDeactivate = [this, log](TObject*) { log->push_back("deactivate " + Caption()); };
  }
  TListBox* list;
};

class MdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main = new TForm(Application());
    main->SetName("frmMain");
    main->FormStyle = TFormStyle::fsMDIForm;
    main->SetBounds(0, 0, 640, 480);
    status = new TStatusBar(main);
    status->SetParent(main);
    Application()->SetMainForm(main);
    main->Show();
  }
  void TearDown() override {
    for (auto* c : children) delete c;
    delete main;
    ut::PumpMessages();
  }
  TChildForm* Child(const std::string& caption) {
    auto* c = new TChildForm(Application(), caption, &log);
    children.push_back(c);
    c->Show();
    ut::PumpMessages();
    return c;
  }
  static RECT RectIn(HWND h, HWND parent) {
    RECT r{};
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  TForm* main = nullptr;
  TStatusBar* status = nullptr;
  std::vector<TChildForm*> children;
  std::vector<std::string> log;
};

TEST_F(MdiTest, ChildFormsLiveInTheClientAreaLeftByTheAlignedControls) {
  HWND client = main->ClientHandle();
  ASSERT_NE(client, nullptr);
  RECT area{}, c{};
  GetClientRect(main->Handle(), &area);
  c = RectIn(client, main->Handle());
  EXPECT_EQ(c.left, 0);
  EXPECT_EQ(c.top, 0);
  EXPECT_EQ(c.right, area.right);
  EXPECT_EQ(c.bottom, area.bottom - status->Height()) << "the status bar keeps its strip";

  TChildForm* a = Child("Log");
  EXPECT_EQ(GetParent(a->Handle()), client);
  EXPECT_EQ(GetParent(a->list->Handle()), a->Handle()) << "controls made before the child window moved into it";
  EXPECT_TRUE(IsWindowVisible(a->list->Handle()));
  EXPECT_EQ(a->Caption(), "Log");
  TChildForm* b = Child("Second");
  EXPECT_EQ(main->MDIChildCount(), 2);
  EXPECT_EQ(main->MDIChildren(0), b) << "the active child comes first";
  EXPECT_EQ(main->MDIChildren(1), a);
  EXPECT_EQ(main->ActiveMDIChild(), b);
  EXPECT_THROW(main->MDIChildren(2), Exception);
  EXPECT_EQ(log, (std::vector<std::string>{"activate Log", "deactivate Log", "activate Second"}));

  // A click into the other child activates it.
  log.clear();
  ut::Click(a->list->Handle(), 10, 10);
  ut::PumpMessages();
  EXPECT_EQ(main->ActiveMDIChild(), a);
  EXPECT_EQ(log, (std::vector<std::string>{"deactivate Second", "activate Log"}));
  main->Next();
  EXPECT_EQ(main->ActiveMDIChild(), b);
}

TEST_F(MdiTest, CascadeAndTileArrangeTheChildren) {
  std::vector<TChildForm*> kids{Child("1"), Child("2"), Child("3")};
  RECT area{};
  GetClientRect(main->ClientHandle(), &area);
  main->Cascade();
  std::vector<RECT> at;
  for (auto* k : kids) at.push_back(RectIn(k->Handle(), main->ClientHandle()));
  // The active child ends on top, furthest down the cascade.
  EXPECT_LT(at[0].left, at[1].left);
  EXPECT_LT(at[1].left, at[2].left);
  EXPECT_EQ(at[1].top - at[0].top, at[2].top - at[1].top);

  struct Case {
    TTileMode mode;
    bool rows;  // side by side in rows (horizontal) or in columns (vertical)
  };
  for (Case c : {Case{TTileMode::tbHorizontal, true}, Case{TTileMode::tbVertical, false}}) {
    main->TileMode = c.mode;
    main->Tile();
    int covered = 0;
    for (auto* k : kids) {
      RECT r = RectIn(k->Handle(), main->ClientHandle());
      if (c.rows) {
        EXPECT_EQ(r.right - r.left, area.right);
        covered += r.bottom - r.top;
      } else {
        EXPECT_EQ(r.bottom - r.top, area.bottom);
        covered += r.right - r.left;
      }
    }
    EXPECT_NEAR(covered, c.rows ? area.bottom : area.right, 2);
  }
}

TEST_F(MdiTest, MaximisedChildFillsTheClientAndClosingFollowsOnClose) {
  TChildForm* other = Child("Other");
  // Without an OnClose a child is minimised.
  other->Close();
  EXPECT_EQ(other->WindowState(), TWindowState::wsMinimized);
  EXPECT_TRUE(IsWindowVisible(other->Handle()));
  auto* logForm = new TChildForm(Application(), "Log", &log);
  logForm->SetWindowState(TWindowState::wsMaximized);
  logForm->Show();
  ut::PumpMessages();
  EXPECT_EQ(logForm->WindowState(), TWindowState::wsMaximized);
  RECT client{}, inner{};
  GetClientRect(main->ClientHandle(), &client);
  GetClientRect(logForm->Handle(), &inner);
  EXPECT_EQ(inner.right, client.right);
  EXPECT_EQ(inner.bottom, client.bottom);

  // What the collector's main window does when it shows: close every child; the log window
  // frees itself.
  bool freed = false;
  logForm->OnClose = [&](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
  logForm->OnDestroy = [&](TObject*) { freed = true; };
  for (int i = main->MDIChildCount() - 1; i >= 0; --i) main->MDIChildren(i)->Close();
  Application()->ProcessMessages();
  EXPECT_TRUE(freed);
  EXPECT_EQ(main->MDIChildCount(), 1);
  EXPECT_EQ(main->ActiveMDIChild(), other);
  EXPECT_TRUE(IsWindow(main->Handle())) << "closing a child leaves the program running";
  EXPECT_FALSE(Application()->Terminated());
}

TEST(MdiWithoutAFrame, ChildFormNeedsAnMdiMainForm) {
  auto* plain = new TForm(Application());
  Application()->SetMainForm(plain);
  std::vector<std::string> log;
  auto* child = new TChildForm(Application(), "Orphan", &log);
  EXPECT_THROW(child->Show(), Exception);
  EXPECT_EQ(plain->ClientHandle(), nullptr);
  EXPECT_EQ(plain->MDIChildCount(), 0);
  plain->Cascade();  // nothing to arrange: no effect
  delete child;
  delete plain;
}

}  // namespace
