// Opening views by command through the registered factories, and the names layouts may have.
#include <iterator>

#include "app/framework/appframe.h"
#include "app/views/appviews.h"
#include "edit/audio/fxprops/effectpropsview.h"
#include "panels/host/panelview.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/lyrics/lyricsframe.h"
#include "views/auxviews/markers/markersview.h"
#include "views/auxviews/meterkey/meterkeyview.h"
#include "views/auxviews/sysx/sysxview.h"
#include "views/auxviews/video/videoview.h"
#include "views/console/view/consoleviews.h"
#include "views/factories/viewfactories.h"
#include "views/eventlist/eventlistviews.h"
#include "views/pianoroll/pianorollviews.h"
#include "views/staff/staffframe.h"
#include "views/trackview/trackviewfactory.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

class AppViewsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_TRUE(RegisterViewFactories());
  }
  CMDIChildWnd* ChildOf(CAppView* view) { return view != nullptr ? view->GetChildFrame() : nullptr; }
  CMDIChildWnd* Active(BOOL* maximized = nullptr) { return main_->MDIGetActive(maximized); }
};

TEST_F(AppViewsTest, TheKindsAreRegisteredWithTheirConstantAnswers) {
  struct Row {
    UINT id;
    GUID classId;
    GUID category;
    UINT icon, name, accelerators;
    BOOL single;
  };
  const Row rows[] = {
      {32801, CLSID_EventView, GUID_ViewCategoryA, 410, 18178, 509, FALSE},
      {32803, CLSID_PianoRollView, GUID_ViewCategoryA, 415, 18177, 198, FALSE},
      {32882, CLSID_TempoView, GUID_ViewCategoryA, 418, 18182, 371, TRUE},
      {33434, CLSID_LoopConstrView, GUID_ViewCategoryB, 682, 18292, 683, FALSE},
      {32809, CLSID_KorvConsoleView, GUID_MDIHost, 420, 0, 508, TRUE},
      {32880, CLSID_QuadexConsoleView, GUID_MDIHost, 598, 0, 615, TRUE},
      {32842, CLSID_FileInfoView, GUID_ViewCategoryB, 422, 0, 510, TRUE},
      {33428, CLSID_TrackView, GUID_MDIHost, 0, 0, 196, TRUE},
      {32876, CLSID_LyricsView, GUID_ViewCategoryB, 412, 18175, 511, FALSE},
      {32885, CLSID_SysxView, GUID_ViewCategoryB, 417, 18183, 399, TRUE},
      {32883, CLSID_MeterKeyView, GUID_ViewCategoryA, 414, 18181, 400, TRUE},
      {32826, CLSID_MarkersView, GUID_ViewCategoryB, 413, 18176, 398, TRUE},
      {32877, CLSID_PanelView, GUID_ViewCategoryA, 419, 18184, 396, FALSE},
      {32875, CLSID_StaffView, GUID_ViewCategoryA, 416, 18179, 386, FALSE},
      {32904, CLSID_VideoView, GUID_ViewCategoryB, 551, 18173, 550, TRUE},
  };
  // The rows and the effect windows, so that a project's saved ones reopen; the effects open them.
  EXPECT_EQ(ViewFactoryRegistry().GetCount(), static_cast<int>(std::size(rows)) + 1);
  CBaseAppViewFactory* effects = nullptr;
  ASSERT_TRUE(ViewFactoryRegistry().Lookup(static_cast<int>(ID_VIEW_EFFECTPROPS), &effects));
  EXPECT_EQ(effects, &CEffectPropsViewFactory::GetInstance());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    CBaseAppViewFactory* factory = nullptr;
    ASSERT_TRUE(ViewFactoryRegistry().Lookup(static_cast<int>(row.id), &factory));
    GUID id{}, category{};
    factory->GetClassID(&id);
    factory->GetCategoryID(&category);
    EXPECT_EQ(id, row.classId);
    EXPECT_EQ(category, row.category);
    EXPECT_EQ(factory->GetIconID(), row.icon);
    EXPECT_EQ(factory->GetNameStringID(), row.name);
    EXPECT_EQ(factory->GetAcceleratorID(), row.accelerators);
    EXPECT_EQ(factory->IsSingleInstance(), row.single);
    // The piano roll, tempo, lyrics, Sysex and video views float in frames of their own; the others in their MDI
    // frame.
    const bool ownFloating =
        row.id == 32803 || row.id == 32882 || row.id == 32876 || row.id == 32885 || row.id == 32904;
    EXPECT_EQ(factory->GetFrameClass(&GUID_FloatingFrame) != factory->GetFrameClass(&GUID_MDIChildFrame), ownFloating);
    EXPECT_TRUE(factory->SupportsMode(0) && factory->SupportsMode(2) && !factory->SupportsMode(1));
  }
  // Kinds whose factories are not registered open nothing.
  for (UINT unregistered : {32886u}) EXPECT_EQ(CAppView::OpenView(doc_, unregistered, TRUE), nullptr);
}

TEST_F(AppViewsTest, TheEventListIsReusedUnlessShiftMadeANewLockedOne) {
  CAppView* first = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(dynamic_cast<CEventViewMDIFrame*>(first) != nullptr);
  EXPECT_EQ(first->GetFrame()->GetLocked(), 0);
  EXPECT_EQ(CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE), first);

  CAppView* shifted = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, FALSE);
  ASSERT_NE(shifted, nullptr);
  EXPECT_NE(shifted, first);
  EXPECT_EQ(shifted->GetFrame()->GetLocked(), 1);
  EXPECT_EQ(Active(), ChildOf(shifted));

  // Without Shift the unlocked one comes forward again; once it is locked too, a new one is made.
  EXPECT_EQ(CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE), first);
  EXPECT_EQ(Active(), ChildOf(first));
  first->GetFrame()->SetLocked(1);
  CAppView* third = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third, first);
  EXPECT_NE(third, shifted);
  EXPECT_EQ(third->GetFrame()->GetLocked(), 0);
  // Another kind's view of the same document is never taken for it.
  CAppView* roll = CAppView::OpenView(doc_, ID_VIEW_PIANOROLL, TRUE);
  ASSERT_NE(roll, nullptr);
  EXPECT_NE(roll, third);
}

TEST_F(AppViewsTest, TheViewCommandMakesANewLockedViewWhileShiftIsHeld) {
  CAppView* first = OnViewCommand(doc_, ID_VIEW_EVENTLIST);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OnViewCommand(doc_, ID_VIEW_EVENTLIST), first);
  kv::ui::testing::PressKey(VK_SHIFT);
  CAppView* shifted = OnViewCommand(doc_, ID_VIEW_EVENTLIST);
  // Kinds that do not follow the selection ignore Shift.
  CAppView* tempo = OnViewCommand(doc_, ID_VIEW_TEMPO);
  CAppView* tempoAgain = OnViewCommand(doc_, ID_VIEW_TEMPO);
  kv::ui::testing::ReleaseKey(VK_SHIFT);
  ASSERT_NE(shifted, nullptr);
  EXPECT_NE(shifted, first);
  EXPECT_EQ(shifted->GetFrame()->GetLocked(), 1);
  EXPECT_EQ(tempo, tempoAgain);
  EXPECT_EQ(tempo->GetFrame()->GetLocked(), 0);
}

TEST_F(AppViewsTest, AnOpenTempoViewComesForwardShownLikeTheActiveChild) {
  CAppView* tempo = CAppView::OpenView(doc_, ID_VIEW_TEMPO, TRUE);
  ASSERT_NE(tempo, nullptr);
  CAppView* events = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  ASSERT_NE(events, nullptr);
  main_->MDIMaximize(ChildOf(events));
  BOOL maximized = FALSE;
  ASSERT_EQ(Active(&maximized), ChildOf(events));
  ASSERT_TRUE(maximized);

  EXPECT_EQ(CAppView::OpenView(doc_, ID_VIEW_TEMPO, TRUE), tempo);
  EXPECT_EQ(Active(&maximized), ChildOf(tempo));
  EXPECT_TRUE(maximized);
  EXPECT_TRUE(ChildOf(tempo)->IsZoomed());

  // Restored when the active child is not maximised.
  main_->MDIRestore(ChildOf(tempo));
  ASSERT_EQ(CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE), events);
  EXPECT_FALSE(ChildOf(events)->IsZoomed());
  EXPECT_EQ(CAppView::OpenView(doc_, ID_VIEW_TEMPO, TRUE), tempo);
  EXPECT_FALSE(ChildOf(tempo)->IsZoomed());
  EXPECT_EQ(Active(), ChildOf(tempo));
}

TEST_F(AppViewsTest, WithoutTrackViewThereIsNoTrackViewAndNoTrackIds) {
  doc_->AddTracks(3);
  CAppView* events = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(CAppView::FindTrackView(doc_), nullptr);
  CSet<CTrack*> tracks(16, 0, FALSE);
  EXPECT_FALSE(CAppView::GetTrackViewTracks(doc_, 1, tracks));
  std::vector<int> ids;
  EXPECT_TRUE(events->GetTrackIds(doc_, ids));
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(events->GetTrackIds().empty());
}

TEST_F(AppViewsTest, BothConsolesShareTheirFrameClassButKeepTheirOwnFactory) {
  CAppView* console = CAppView::OpenView(doc_, ID_VIEW_CONSOLE, TRUE);
  CAppView* quadex = CAppView::OpenView(doc_, ID_VIEW_QUADEXCONSOLE, TRUE);
  ASSERT_NE(console, nullptr);
  ASSERT_NE(quadex, nullptr);
  EXPECT_NE(console, quadex);
  EXPECT_EQ(console->GetFactory(), &GetKorvConsoleViewFactory());
  EXPECT_EQ(quadex->GetFactory(), &GetQuadexConsoleViewFactory());
  EXPECT_EQ(console->GetCommandID(), ID_VIEW_CONSOLE);
  EXPECT_EQ(quadex->GetCommandID(), ID_VIEW_QUADEXCONSOLE);
  EXPECT_EQ(CAppView::OpenView(doc_, ID_VIEW_CONSOLE, TRUE), console);
}

TEST_F(AppViewsTest, LayoutNamesAreTrimmedAndMayNotLeaveTheirFolder) {
  struct Case {
    const char* name;
    bool valid;
    const char* trimmed;
  };
  const Case cases[] = {
      {"  Mix A  ", true, "Mix A"}, {"Mix", true, "Mix"},    {"a.b", false, "a.b"},     {"", false, ""},
      {"   ", false, ""},           {"../x", false, "../x"}, {"a\\b", false, "a\\b"},   {"a/b", false, "a/b"},
      {"x:y", false, "x:y"},        {"a*", false, "a*"},     {"<a>", false, "<a>"},     {"a|b", false, "a|b"},
      {"a,b", false, "a,b"},        {"a;b", false, "a;b"},   {"a=b", false, "a=b"},     {"a+b", false, "a+b"},
      {"a\"b", false, "a\"b"},      {"[a]", false, "[a]"},   {"a?", false, "a?"},       {"Mix-2 (alt)", true, "Mix-2 (alt)"},
  };
  for (const Case& c : cases) {
    CString name(c.name);
    EXPECT_EQ(IsValidLayoutName(name), c.valid) << c.name;
    EXPECT_STREQ(name.GetString(), c.trimmed);
  }
}

}  // namespace
