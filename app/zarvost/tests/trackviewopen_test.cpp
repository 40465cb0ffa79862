// A project opened by the program comes up in its track view: six panes, the zoom buttons and
// faders, a strip state for each track, and its bars, bus row and fitting at work.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/controls/chkbit.h"
#include "app/controls/zoomfader.h"
#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/zarvost/tests/project_fixture.h"
#include "projfile/tests/projfile_fakes.h"
#include "views/factories/viewfactories.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace {

class TrackViewOpenTest : public ZarvostProjectTest {};

TEST_F(TrackViewOpenTest, TheProjectWindowIsTheTrackViewWithItsPanesAndControls) {
  ASSERT_NE(OpenFrame(), nullptr);
  const std::string path = WriteTrackFile(root_ / "ten.mid", 10);
  auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(path.c_str(), TRUE));
  ASSERT_NE(doc, nullptr);
  kv::ui::testing::PumpMessages();
  auto* view = dynamic_cast<CTrackViewFrame*>(GetTrackViewFactory().LookupView(doc));
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->GetTrackView(), nullptr);
  EXPECT_NE(view->GetClipsView(), nullptr);
  EXPECT_NE(view->GetTimeRuler(), nullptr);
  EXPECT_NE(view->GetMainsView(), nullptr);
  EXPECT_NE(view->GetMainsDataView(), nullptr);
  int buttons = 0;
  for (UINT id : {32940u, 32941u, 33119u, 32942u, 32943u, 33550u, 33551u, 33486u}) buttons += view->GetButton(id) != nullptr;
  EXPECT_EQ(buttons, 8);
  int faders = 0;
  for (UINT id : {33124u, 33553u, 33125u}) faders += view->GetFader(id) != nullptr;
  EXPECT_EQ(faders, 3);
  CTVStateManager* states = view->GetStateManager();
  // A strip state per ordinary track: the hidden bus-automation track has none.
  ASSERT_EQ(states->GetCount(0), static_cast<int>(doc->GetTrackMap().size()));
  ASSERT_GE(states->GetCount(0), 10);

  frame->SetWindowPos(nullptr, 0, 0, 1000, 760, SWP_NOZORDER | SWP_NOACTIVATE);
  view->SetWindowPos(nullptr, 0, 0, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  kv::ui::testing::PumpMessages();
  // The bar between the track and the clips pane widens the track pane to 500 pixels and back.
  CTrackFrameSplitterWnd& split = view->GetSplitter();
  const int before = split.GetColumnCur(0);
  view->OnDoubleClick(201);
  EXPECT_EQ(split.GetColumnCur(0), 500);
  view->OnDoubleClick(201);
  EXPECT_EQ(split.GetColumnCur(0), before);
  // The bus toggle shows the bus row, hides it and shows it at its height again.
  view->SendMessage(WM_COMMAND, CTrackViewFrame::kIdBusToggle);
  const int busRow = split.GetRowCur(2);
  EXPECT_GT(busRow, 0);
  view->SendMessage(WM_COMMAND, CTrackViewFrame::kIdBusToggle);
  EXPECT_EQ(split.GetRowCur(2), 0);
  view->SendMessage(WM_COMMAND, CTrackViewFrame::kIdBusToggle);
  EXPECT_EQ(split.GetRowCur(2), busRow);
  // Fit tracks: every shown strip gets the clips pane's height shared out, at least 18.
  view->SendMessage(WM_COMMAND, CTrackViewFrame::kIdFitTracks);
  CRect clips;
  view->GetClipsView()->GetClientRect(&clips);
  const int share = std::max(18, clips.Height() / states->GetShownCount(0));
  StripState first;
  states->GetState(0, 0, &first);
  EXPECT_EQ(first.height, share);
  EXPECT_EQ(states->GetUndoCount(), 1);

  // Only the selected tracks: the others are hidden and the two share the pane, one view step.
  CDocSelection* holder = doc->GetDocSelection();
  ASSERT_NE(holder, nullptr);
  CTrkEvtSelection* selection = holder->GetSelection();
  ASSERT_NE(selection, nullptr);
  selection->SelectTrack(2, TRUE);
  selection->SelectTrack(3, TRUE);
  view->SendMessage(WM_COMMAND, CTrackViewFrame::kIdShowSelected);
  EXPECT_EQ(states->GetShownCount(0), 2);
  StripState third;
  states->GetState(0, 2, &third);
  EXPECT_EQ(third.height, std::max(18, clips.Height() / 2));
  EXPECT_EQ(states->GetUndoCount(), 2);
  view->SendMessage(WM_COMMAND, CTrackViewFrame::kIdUndoView);
  EXPECT_EQ(states->GetShownCount(0), states->GetCount(0));

  doc->OnCloseDocument();
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(CKorvantaDocTemplate::Get()->GetDocuments().empty());
}

}  // namespace
