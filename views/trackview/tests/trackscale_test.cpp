// The wave scale: its marks for each unit and channel layout, drawn on a recording DC from the row
// records of a stand-in clips pane; and its drag, reset and hit rules in a track view frame.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "app/framework/appregkey.h"
#include "frame_fixture.h"
#include "view_fixture.h"
#include "views/clips/clipsview.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/trackscale.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvoptionsdlg.h"
#include "views/trackview/tvstate.h"

using namespace kvtest;
namespace ut = kv::ui::testing;

namespace {

class FakeClips : public CView, public IClipsPane {
 public:
  void OnDraw(CDC*) override {}
  void GetRowRecords(std::vector<ClipsRowRecord>* out) override { *out = rows; }
  void AdjustWaveZoom(CPoint, CPoint, CPoint) override {}
  int RowAtY(int) override { return 0; }
  int TrackOfRow(int) override { return -1; }
  void GetRowRectangle(int, RECT* out) override { *out = CRect(0, 0, 0, 0); }
  std::vector<ClipsRowRecord> rows;
};

// The labels drawn, by text, with the vertical centres of their boxes.
std::multimap<std::string, int> Labels(kv::ui::CRecordingDC& dc) {
  std::multimap<std::string, int> out;
  for (const std::string& line : dc.Recorder().Lines({"DrawText"})) {
    char text[32] = {};
    int l = 0, t = 0, r = 0, b = 0;
    if (std::sscanf(line.c_str(), "DrawText(\"%31[^\"]\",%d,%d,%d,%d", text, &l, &t, &r, &b) == 5) out.emplace(text, (t + b) / 2);
  }
  return out;
}

struct ScaleCase {
  int unit;
  int channels;
  int height;
  std::multimap<std::string, int> labels;  // offsets from the channel's centre
  int zeroLines;
};

TEST(TrackScale, MarksByUnitAndChannels) {
  const int top = 10;
  const ScaleCase cases[] = {
      // Percent at zoom 1.0 in a 120-pixel mono row: 25, 50 and 75 at 15, 30 and 45 pixels, mirrored.
      {CTrackScale::kPercent, 1, 120,
       {{"%", 0}, {"25", -15}, {"25", 15}, {"50", -30}, {"50", 30}, {"75", -45}, {"75", 45}}, 1},
      // dB marks where the amplitude halves: -6 at 30, -12 at 15 pixels.
      {CTrackScale::kDecibel, 1, 120, {{"dB", 0}, {"-6", -30}, {"-6", 30}, {"-12", -15}, {"-12", 15}}, 1},
      // 45 pixels or less: the zero line alone.
      {CTrackScale::kPercent, 1, 45, {}, 1},
      // The zoom factor above and below the centre.
      {CTrackScale::kZoomFactor, 1, 60, {{"1.0", -6}, {"x", 6}}, 1},
      // Stereo: two scales, each with its own zero line.
      {CTrackScale::kPercent, 2, 80, {}, 2},
  };
  for (const ScaleCase& c : cases) {
    FakeClips clips;
    clips.rows = {ClipsRowRecord{0, 1.0f, c.channels, 0, c.height}};
    CTrackScale scale(nullptr);
    scale.SetClipsPane(&clips);
    scale.m_nUnit = c.unit;
    scale.m_rect = CRect(100, top, 121, top + 400);
    kv::ui::CRecordingDC dc(300, 500);
    scale.Draw(&dc);
    const std::multimap<std::string, int> labels = Labels(dc);
    const int centre = top + c.height / 2;
    std::multimap<std::string, int> offsets;
    for (const auto& [text, y] : labels) offsets.emplace(text, y - centre);
    if (c.unit == CTrackScale::kZoomFactor) {
      // Boxes one character high end and start at the centre.
      ASSERT_EQ(labels.size(), 2u);
      EXPECT_LT(labels.find("1.0")->second, centre);
      EXPECT_GT(labels.find("x")->second, centre);
    } else {
      for (const auto& [text, offset] : c.labels) {
        bool found = false;
        auto [from, to] = offsets.equal_range(text);
        for (auto it = from; it != to; ++it) found = found || std::abs(it->second - offset) <= 1;
        EXPECT_TRUE(found) << c.unit << " " << c.height << ": " << text << " at " << offset;
      }
      EXPECT_EQ(labels.size(), c.labels.size()) << c.unit << " " << c.height;
    }
    int zeroLines = 0;
    std::vector<int> ys;
    for (const std::string& line : dc.Recorder().Lines({"LineTo"})) {
      int x = 0, y = 0;
      if (std::sscanf(line.c_str(), "LineTo(%d,%d)", &x, &y) == 2 && x == 100 + 21 - 1) {
        ++zeroLines;
        ys.push_back(y);
      }
    }
    EXPECT_EQ(zeroLines, c.zeroLines) << c.unit << " " << c.height;
    if (c.channels == 2 && ys.size() == 2) {
      EXPECT_EQ(ys[0], top + c.height / 4);
      EXPECT_EQ(ys[1], top + c.height * 3 / 4);
    }
  }
}

TEST(TrackScale, RangesByUnitAndBitDepth) {
  CTrackScale scale(nullptr);
  scale.m_nUnit = CTrackScale::kDecibel;
  scale.UpdateRange(16);
  EXPECT_EQ(scale.m_fMinimum, -90.0f);
  EXPECT_EQ(scale.m_fMaximum, 0.0f);
  scale.m_nUnit = 7;
  scale.UpdateRange(16);
  EXPECT_EQ(scale.m_fMaximum, 32768.0f);
  scale.m_nUnit = CTrackScale::kPercent;
  scale.UpdateRange(24);
  EXPECT_EQ(scale.m_fMaximum, 100.0f);
}

class WaveScaleFrameTest : public TrackFrameTest {
 protected:
  void SetUp() override {
    TrackFrameTest::SetUp();
    // An audio track, then two MIDI tracks.
    OpenFrame(3, [this] { doc_->m_seq->GetTrack(0)->SetPort(-1); });
    if (frame == nullptr) return;
    states = frame->GetStateManager();
    ASSERT_EQ(states->GetCount(0), 3);
    for (int i = 0; i < 3; ++i) states->SetHeight(0, i, 60, 3);
    frame->GetSplitter().HideWaveScale(TRUE);
    frame->GetSplitter().RecalcLayout();
    scale = frame->GetSplitter().GetWaveScale();
  }
  void Mouse(UINT message, int y) {
    const int x = scale->m_rect.left + 5;
    frame->GetSplitter().SendMessage(message, 0, MAKELPARAM(x, scale->m_rect.top + y));
  }
  double Zoom(int track) {
    StripState s;
    states->GetState(0, track, &s);
    return s.laneZoom;
  }

  CTVStateManager* states = nullptr;
  CTrackScale* scale = nullptr;
};

TEST_F(WaveScaleFrameTest, ADragChangesTheZoomAsOneViewStepAndADoubleClickResetsIt) {
  ASSERT_EQ(frame->GetSplitter().m_cxSplitter, 27);
  EXPECT_EQ(scale->m_rect.left, frame->GetSplitter().GetColumnCur(0) + 6);
  EXPECT_EQ(scale->m_rect.Width(), 21);
  Mouse(WM_LBUTTONDOWN, 40);
  ASSERT_TRUE(frame->GetSplitter().IsScaleDragging());
  Mouse(WM_MOUSEMOVE, 30);
  Mouse(WM_LBUTTONUP, 30);
  EXPECT_NEAR(Zoom(0), 1.0 + 10 * 0.42333335, 1e-5);
  EXPECT_EQ(states->GetUndoCount(), 1);
  // No movement: no step.
  Mouse(WM_LBUTTONDOWN, 40);
  Mouse(WM_LBUTTONUP, 40);
  EXPECT_EQ(states->GetUndoCount(), 1);
  // Down again, limited to 1.0.
  Mouse(WM_LBUTTONDOWN, 10);
  Mouse(WM_MOUSEMOVE, 59);
  Mouse(WM_LBUTTONUP, 59);
  EXPECT_EQ(Zoom(0), 1.0);
  Mouse(WM_LBUTTONDOWN, 40);
  Mouse(WM_MOUSEMOVE, 0);
  Mouse(WM_LBUTTONUP, 0);
  const int steps = states->GetUndoCount();
  Mouse(WM_LBUTTONDBLCLK, 20);
  EXPECT_EQ(Zoom(0), 1.0);
  EXPECT_EQ(states->GetUndoCount(), steps + 1);
  ASSERT_EQ(states->Undo(), S_OK);
  EXPECT_GT(Zoom(0), 1.0);
}

TEST_F(WaveScaleFrameTest, BesideAMidiTrackOrBelowTheLastThePressGoesToTheSplitter) {
  Mouse(WM_MOUSEMOVE, 20);
  EXPECT_EQ(ut::ShownCursorName(), "WAVE_SCALE");
  Mouse(WM_MOUSEMOVE, 80);
  EXPECT_NE(ut::ShownCursorName(), "WAVE_SCALE");
  for (int y : {60 + 20, 180 + 20}) {
    Mouse(WM_LBUTTONDOWN, y);
    EXPECT_FALSE(frame->GetSplitter().IsScaleDragging()) << y;
    Mouse(WM_LBUTTONUP, y);
    EXPECT_EQ(states->GetUndoCount(), 0);
  }
  // Hidden, the scale takes nothing.
  frame->GetSplitter().HideWaveScale(FALSE);
  EXPECT_EQ(frame->GetSplitter().m_cxSplitter, 6);
  frame->GetSplitter().RecalcLayout();
  Mouse(WM_LBUTTONDOWN, 20);
  EXPECT_FALSE(frame->GetSplitter().IsScaleDragging());
  Mouse(WM_LBUTTONUP, 20);
}

TEST_F(WaveScaleFrameTest, ResetWaveScaleSetsOneTrackBackToOne) {
  StripState s;
  states->GetState(0, 0, &s);
  s.laneZoom = 7.0;
  states->SetState(0, 0, &s);
  frame->ResetWaveScale(0);
  EXPECT_EQ(Zoom(0), 1.0);
  EXPECT_EQ(frame->GetVerticalScale(), 1.0f);
}

// The options dialog through the clips pane's command.
class OptionsDialogTest : public WaveScaleFrameTest {
 protected:
  void Run(const std::function<void(HWND)>& edit, UINT button, CWnd* target = nullptr) {
    int calls = 0;
    ut::SetModalDriver([&, edit, button](HWND modal) {
      if (++calls > 1) return false;
      edit(modal);
      ::PostMessageA(modal, WM_COMMAND, button, 0);
      return true;
    });
    (target != nullptr ? target : frame->GetClipsView())->SendMessage(WM_COMMAND, CClipsView::kIdViewOptions);
    ut::SetModalDriver(nullptr);
  }
  static BOOL Checked(HWND modal, int id) {
    return ::SendMessageA(::GetDlgItem(modal, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  static void Check(HWND modal, int id, BOOL on) {
    ::SendMessageA(::GetDlgItem(modal, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
};

TEST_F(OptionsDialogTest, CancelChangesNothingAndOkStoresTheSettings) {
  frame->GetSplitter().HideWaveScale(FALSE);
  BOOL leftShown = FALSE;
  std::string caption;
  Run(
      [&](HWND modal) {
        char text[64] = {};
        ::GetWindowTextA(modal, text, sizeof text);
        caption = text;
        leftShown = Checked(modal, CTrackViewOptionsDlg::kLeftClickBox);
        Check(modal, CTrackViewOptionsDlg::kLeftClickBox, FALSE);
        Check(modal, CTrackViewOptionsDlg::kWaveScaleBox, TRUE);
      },
      IDCANCEL);
  EXPECT_EQ(caption, "Spuransichtsoptionen");
  EXPECT_TRUE(leftShown);  // filled from the frame
  EXPECT_TRUE(frame->m_bSetNowOnLeftClick);
  EXPECT_FALSE(frame->GetSplitter().IsScaleShown());
  EXPECT_EQ(CAppRegKey("Track View", FALSE).GetDword("SetNowOnLeftClick", 7), 7u);

  Run(
      [&](HWND modal) {
        Check(modal, CTrackViewOptionsDlg::kLeftClickBox, FALSE);
        Check(modal, CTrackViewOptionsDlg::kWaveScaleBox, TRUE);
      },
      IDOK, frame->GetTimeRuler());  // the ruler's "Ansichts&optionen..."
  EXPECT_FALSE(frame->m_bSetNowOnLeftClick);
  EXPECT_TRUE(frame->m_bSetNowOnRightClick);
  EXPECT_EQ(CAppRegKey("Track View", FALSE).GetDword("SetNowOnLeftClick", 7), 0u);
  EXPECT_EQ(CAppRegKey("Track View", FALSE).GetDword("SetNowOnRightClick", 7), 1u);
  EXPECT_TRUE(frame->GetSplitter().IsScaleShown());
  EXPECT_EQ(frame->GetSplitter().m_cxSplitter, 27);
  // The viewer choices left alone keep the pane's defaults, stored as they are.
  auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
  EXPECT_EQ(clips->m_nAudioViewer, 1);
  EXPECT_EQ(clips->m_nMidiViewer, 4);
  EXPECT_EQ(static_cast<int>(CAppRegKey("Track View", FALSE).GetDword("AudioViewer", 7)), 1);
}

}  // namespace
