// The video view's frames: floated from the MDI area it moves into a frame of its own, which
// stores the view's record, and docked it is an MDI child again. A scrub finds the view in either
// frame through the view registry.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/appframes.h"
#include "platform/mfc/memfile.h"
#include "view_fixture.h"
#include "views/auxviews/video/videofollow.h"
#include "views/auxviews/video/videoview.h"

namespace {

class VideoFramesTest : public kvtest::ViewTest {};

TEST_F(VideoFramesTest, TheViewFloatsInAFrameOfItsOwnAndDocksAgain) {
  CBaseAppView* opened = GetVideoViewFactory().CreateView(doc_, nullptr);
  ASSERT_NE(opened, nullptr);
  opened->ShowViewFrame(0);
  Pump();
  auto* frame = dynamic_cast<CVideoViewMDIFrame*>(opened);
  ASSERT_NE(frame, nullptr);
  // The system menu's item floats it.
  frame->SendMessage(WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
  Pump();
  auto* floating = dynamic_cast<CVideoViewFloatingFrame*>(GetVideoViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(floating, nullptr);
  CVideoView* view = floating->GetVideoView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(floating->GetActiveView(), view);

  // The same record as in the MDI frame: 80 bytes and the face "Arial" with its NUL.
  view->SetTimeFormat(kv::video::kFrameNumber);
  CMemFile file;
  ASSERT_TRUE(floating->SaveViewData(&file, FALSE));
  EXPECT_EQ(file.GetLength(), 86u);
  view->SetTimeFormat(kv::video::kSmpte);
  file.SeekToBegin();
  EXPECT_FALSE(floating->RestoreViewData(&file, &CLSID_VideoView, 79, TRUE));
  EXPECT_EQ(view->GetTimeFormat(), kv::video::kSmpte);
  file.SeekToBegin();
  EXPECT_TRUE(floating->RestoreViewData(&file, &CLSID_VideoView, 86, TRUE));
  EXPECT_EQ(view->GetTimeFormat(), kv::video::kFrameNumber);

  floating->OnDockRequest();
  Pump();
  auto* docked = dynamic_cast<CVideoViewMDIFrame*>(GetVideoViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(docked, nullptr);
  ASSERT_NE(docked->GetVideoView(), nullptr);
  docked->DestroyWindow();
  Pump();
}

TEST_F(VideoFramesTest, AScrubFindsTheOpenViewInEitherFrame) {
  EXPECT_EQ(kv::video::FindVideoFollower(doc_), nullptr) << "not registered";
  ViewFactoryRegistry().SetAt(static_cast<int>(ID_VIEW_VIDEO), &GetVideoViewFactory());
  EXPECT_EQ(kv::video::FindVideoFollower(doc_), nullptr) << "no view open";
  auto* frame = dynamic_cast<CVideoViewMDIFrame*>(GetVideoViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(frame, nullptr);
  frame->ShowViewFrame(0);
  Pump();
  EXPECT_EQ(kv::video::FindVideoFollower(doc_), static_cast<IVideoFollower*>(frame->GetVideoView()));
  EXPECT_EQ(kv::video::FindVideoFollower(nullptr), nullptr);
  frame->SendMessage(WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
  Pump();
  auto* floating = dynamic_cast<CVideoViewFloatingFrame*>(GetVideoViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(floating, nullptr);
  IVideoFollower* follower = kv::video::FindVideoFollower(doc_);
  EXPECT_EQ(follower, static_cast<IVideoFollower*>(floating->GetVideoView()));
  // Without a project's video both leave the view as it is.
  ASSERT_NE(follower, nullptr);
  follower->ShowFrameAt(960);
  follower->Refresh(FALSE);
  ViewFactoryRegistry().RemoveKey(static_cast<int>(ID_VIEW_VIDEO));
  floating->DestroyWindow();
  Pump();
}

}  // namespace
