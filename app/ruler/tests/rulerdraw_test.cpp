// Painting of the time ruler, recorded: scales, flags with their labels and colours.
#include "ruler_frame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/shell/screencolor.h"
#include "core/seqsettings.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/smpte.h"
#include "core/tempomap.h"
#include "platform/ui/recorder.h"

namespace {

using kvtest::RulerPlainPane;

class RulerDrawTest : public kvtest::RulerFrameTest {
 protected:
  void SetUp() override {
    kvtest::RulerFrameTest::SetUp();
    MakeFrame([](int r, int c) -> const CRuntimeClass* { return r == 0 && c == 1 ? nullptr : RUNTIME_CLASS(RulerPlainPane); });
    ruler->m_tLeft = 0;
  }
  std::vector<std::string> Draw(const std::vector<std::string>& names) {
    CRect client;
    ruler->GetClientRect(&client);
    kv::ui::CRecordingDC dc(client.Width(), client.Height());
    kv::ui::DrawRecorder recorder;
    kv::ui::SetDcRecorder(dc.GetSafeHdc(), &recorder);
    ruler->OnDraw(&dc);
    kv::ui::SetDcRecorder(dc.GetSafeHdc(), nullptr);
    return names.empty() ? recorder.Lines() : recorder.Lines(names);
  }
  static std::string Hex(COLORREF c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
  }
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(RulerDrawTest, MarkerFlagsWithPitchNamesAndColours) {
  CMarkerMap* markers = doc->GetSeq()->GetMarkerMap();
  Marker intro;
  intro.time = 960 * kUTicksPerTick;  // x 10
  intro.pitch = 3;
  intro.SetName("Intro");
  markers->Add(intro);
  Marker plain;
  plain.time = 4 * 960 * kUTicksPerTick;  // x 40
  markers->Add(plain);
  const std::vector<std::string> lines = Draw({"SetTextColor", "Polygon", "TextOut"});
  const std::string pitchColour = Hex(GetScreenColor(19));
  const std::string markerColour = Hex(GetScreenColor(18));
  // The pitch marker: its colour, the pennant, then "C Intro" beside it.
  auto at = std::find(lines.begin(), lines.end(), "SetTextColor(" + pitchColour + ")");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "Polygon(10,2 10,12 20,2)");
  EXPECT_EQ(*(at + 2), "TextOut(22,1,\"C Intro\")");
  // The plain marker: pennant, no text.
  at = std::find(lines.begin(), lines.end(), "SetTextColor(" + markerColour + ")");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "Polygon(40,2 40,12 50,2)");
  EXPECT_TRUE(at + 2 == lines.end() || at[2].rfind("TextOut(52,", 0) != 0);
  EXPECT_EQ(CXTimeRulerView::MarkerLabel(plain), "");
}

TEST_F(RulerDrawTest, LoopAndPunchFlagsOnlyWhenSwitchedOn) {
  CSeq* seq = doc->GetSeq();
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_llLoopStart = 960 * kUTicksPerTick;
  shuttle.m_llLoopEnd = 2 * 960 * kUTicksPerTick;
  seq->SetShuttleProps(shuttle);
  seq->m_punchIn = 3 * 960 * kUTicksPerTick;
  seq->m_punchOut = 5 * 960 * kUTicksPerTick;
  EXPECT_TRUE(Draw({"Polygon"}).empty());
  shuttle.m_bEndlessLoop = 1;  // one of the two switches is enough
  seq->SetShuttleProps(shuttle);
  seq->m_bAutoPunch = 1;
  EXPECT_EQ(Draw({"Polygon"}), (std::vector<std::string>{"Polygon(10,2 10,12 20,2)", "Polygon(20,2 20,12 10,2)",
                                                         "Polygon(30,2 30,12 40,2)", "Polygon(50,2 50,12 40,2)"}));
}

TEST_F(RulerDrawTest, MeasureStyleSwitchesAtTwiceTheLabelWidth) {
  kv::ui::CRecordingDC probe(10, 10);
  probe.SelectObject(&g_fontSmall);
  const int w = static_cast<int>(probe.GetTextExtent("00000").cx);
  ASSERT_GT(w, 0);
  // Measures just narrower than two label widths: framed cells of labelled measures.
  ruler->SetZoom((2.0f * static_cast<float>(w) - 0.5f) / 4.0f);
  ruler->m_tLeft = 0;
  std::vector<std::string> lines = Draw({"Draw3dRect", "ExtTextOut"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Draw3dRect(0,", 0), 0u) << lines[0];
  // From two label widths on: every measure labelled, every beat ticked, no frames.
  ruler->SetZoom((2.0f * static_cast<float>(w) + 0.5f) / 4.0f);
  ruler->m_tLeft = 0;
  lines = Draw({"Draw3dRect", "ExtTextOut"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "ExtTextOut(2,8,0,null,\"1\")");
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Draw3dRect", 0) == 0; }));
}

TEST_F(RulerDrawTest, DropFrameLabelsCountThirtyFrames) {
  CTempoMap* tempo = doc->GetSeq()->GetTempoMap();
  tempo->SetSmpteFormat(kSmpte2997Drop);
  ruler->m_nDisplayFormat = 2;
  ruler->SetZoom(400.0f);
  ruler->m_tLeft = 0;
  const std::vector<std::string> lines = Draw({"TextOut"});
  auto has = [&](const char* label) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(label) != std::string::npos; });
  };
  EXPECT_TRUE(has("00:00:00:25")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has("00:00:01:00")) << ::testing::PrintToString(lines);
}

}  // namespace
