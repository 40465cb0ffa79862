// The track view's factory and its frame, which is its own application view.
#include "views/trackview/trackviewfactory.h"

#include "app/framework/basedoc.h"
#include "view_fixture.h"
#include "views/clips/clipsview.h"

using namespace kvtest;

namespace {

class TrackViewFactoryTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterClipsPane();
    factories_.Add(ID_VIEW_TRACKVIEW, &GetTrackViewFactory());
  }
};

TEST(TrackViewFactory, AcceptsTheCurrentAndThreeOlderClassIdsOnly) {
  CTrackViewFactory& factory = GetTrackViewFactory();
  GUID id;
  factory.GetClassID(&id);
  EXPECT_EQ(id, CLSID_TrackView);
  for (const GUID& g : {CLSID_TrackView, CLSID_TrackViewOlder1, CLSID_TrackViewOlder2, CLSID_TrackViewOlder3}) {
    EXPECT_TRUE(factory.MatchesClassID(&g, 0));
    EXPECT_TRUE(factory.MatchesClassID(&g, 12345));
    GUID near = g;
    near.Data4[7] ^= 1;
    EXPECT_FALSE(factory.MatchesClassID(&near, 0));
  }
  EXPECT_FALSE(factory.MatchesClassID(&GUID_NULL, 0));
  EXPECT_FALSE(factory.MatchesClassID(&GUID_MDIHost, 0));
  for (const GUID* kind : {static_cast<const GUID*>(nullptr), &GUID_MDIChildFrame, &GUID_FloatingFrame}) {
    EXPECT_EQ(factory.GetFrameClass(kind), RUNTIME_CLASS(CTrackViewFrame));
  }
  EXPECT_EQ(factory.GetViewClass(), RUNTIME_CLASS(CTrackView));
  GUID category;
  EXPECT_EQ(*factory.GetCategoryID(&category), GUID_MDIHost);
  EXPECT_EQ(factory.GetAcceleratorID(), 196u);
  EXPECT_TRUE(factory.IsSingleInstance());
  EXPECT_TRUE(factory.SupportsMode(0));
  EXPECT_FALSE(factory.SupportsMode(1));
  EXPECT_TRUE(factory.SupportsMode(2));
}

TEST_F(TrackViewFactoryTest, ASecondOpenFindsTheDocumentsTrackViewEvenForAFloatingKind) {
  CTrackViewFactory& factory = GetTrackViewFactory();
  CBaseAppView* view = factory.CreateView(doc_, &GUID_FloatingFrame);
  ASSERT_NE(view, nullptr);
  auto* frame = dynamic_cast<CTrackViewFrame*>(view);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(view->GetFrame(), static_cast<CBaseAppFrame*>(frame));
  view->ShowViewFrame(0);
  EXPECT_TRUE(frame->m_bViewDataLoaded);  // its first activation loaded its data from the registry
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_EQ(view->GetChildFrame(), frame);
  EXPECT_EQ(view->GetView(), frame->GetTrackView());
  EXPECT_EQ(CBaseAppView::FromWnd(frame->GetTrackView()), view);
  EXPECT_EQ(factory.FindView(doc_), view);
  EXPECT_EQ(factory.CreateView(doc_, nullptr), view);
  EXPECT_EQ(ChildViews().size(), 0u);  // no note views
  int children = 0;
  for (HWND h = ::GetWindow(main_->m_hWndMDIClient, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) ++children;
  EXPECT_EQ(children, 1);
  EXPECT_EQ(view->GetCommandID(), ID_VIEW_TRACKVIEW);
  CString title;
  doc_->SetTitle("Projekt");
  view->GetTitle(title);
  EXPECT_EQ(title, "Projekt - Spur");
  EXPECT_FALSE(frame->SupportsMode(0));
  EXPECT_TRUE(frame->SupportsMode(2));

  // It cannot float, so closing the document's views leaves it; closing it forgets it.
  CloseDocumentViews(doc_);
  Pump();
  EXPECT_EQ(factory.FindView(doc_), view);
  frame->Close();
  Pump();
  EXPECT_EQ(factory.FindView(doc_), nullptr);
  EXPECT_EQ(factory.LookupView(doc_), nullptr);
}

}  // namespace
