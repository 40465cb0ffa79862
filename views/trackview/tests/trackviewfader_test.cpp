// The track row's size fader takes the smallest and tallest of the track pane's listed strips
// when a drag begins; a listed row without a strip cancels the drag, which then changes nothing
// and leaves no step in the view history.
#include <vector>

#include "app/controls/zoomfader.h"
#include "frame_fixture.h"
#include "views/trackview/trackpanes.h"
#include "views/trackview/tvstate.h"

using namespace kvtest;

namespace {

class TrackViewFaderTest : public TrackFrameTest {
 protected:
  void SetUp() override {
    TrackFrameTest::SetUp();
    OpenFrame(10);
    states = frame->GetStateManager();
    ASSERT_NE(states, nullptr);
  }
  void Fader(float value, UINT code) {
    CZoomFader* fader = frame->GetFader(CTrackViewFrame::kIdTrackFader);
    fader->SetPos(value, FALSE);
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(CTrackViewFrame::kIdTrackFader, code), reinterpret_cast<LPARAM>(fader->m_hWnd));
  }
  std::vector<int> Heights(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
      StripState s;
      states->GetState(0, i, &s);
      out.push_back(s.height);
    }
    return out;
  }

  CTVStateManager* states = nullptr;
};

TEST_F(TrackViewFaderTest, ADragShrinksTheListedStripsAndARowWithoutAStripCancelsIt) {
  // Taller than the header, so that a shrink shows.
  frame->SendMessage(WM_COMMAND, CTrackViewFrame::kIdTallerTracks);
  const std::vector<int> tall = Heights(10);
  ASSERT_GT(tall[0], 18);
  struct Case {
    const char* what;
    bool rowWithoutStrip;
    bool shrinks;
  };
  const Case cases[] = {{"every row has its strip", false, true}, {"a row without a strip", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rowWithoutStrip) {
      // A row kept for a strip that is not there (none has index 10), taller than any.
      StripState orphan;
      orphan.height = 300;
      orphan.sizeMode = 3;
      ASSERT_EQ(states->Insert(0, 10, &orphan), S_OK);
    }
    const int steps = states->GetUndoCount();
    Fader(50.0f, CZoomFader::kNotifyDragBegin);
    Fader(60.0f, CZoomFader::kNotifyChanged);
    Fader(60.0f, CZoomFader::kNotifyDragEnd);
    const std::vector<int> after = Heights(10);
    if (c.shrinks) {
      EXPECT_LT(after[0], tall[0]);
      EXPECT_EQ(states->GetUndoCount(), steps + 1);
      // Back to the tall strips for the next case.
      frame->SendMessage(WM_COMMAND, CTrackViewFrame::kIdUndoView);
      ASSERT_EQ(Heights(10), tall);
    } else {
      EXPECT_EQ(after, tall);
      EXPECT_EQ(states->GetUndoCount(), steps);
    }
  }
}

}  // namespace
