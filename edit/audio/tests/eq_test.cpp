// The graphic and parametric EQ commands: the records they send, the engine pass on a real clip
// with undo, the parametric page's second frequency, the script forms and older presets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "edit/audio/audcmdclasses.h"
#include "edit/audio/eqparams.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "edit/script/kal.h"
#include "platform/com/stream.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "ui_test_util.h"

// Found by argument lookup: the record is a global type.
inline bool operator==(const EqParams& a, const EqParams& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline void PrintTo(const EqParams& p, std::ostream* os) {
  *os << "{" << p.filterKind << " " << p.filterType << " " << p.frequency1 << " " << p.frequency2 << " " << p.order
      << " " << p.gainDb << " " << p.stopLevelDb << "}";
}

namespace {

using kv::script::KalContext;
using kv::script::Number;

class EqTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    AudCmdTest::SetUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    kv::ui::testing::SetModalDriver(nullptr);
    AudCmdTest::TearDown();
  }
  static void Reset() {
    GraphEqBandGains() = GraphicEqBands();
    ParamEqSettings() = CParametricEqProps();
  }
};

TEST(EqRecords, OneRecordPerEnabledBandWithAGainAsTheTableSays) {
  GraphicEqBands bands;
  EXPECT_EQ(GraphEqRecords(bands), std::vector<EqParams>{EqParams{}});
  for (int i = 0; i < GraphicEqBands::kCount; ++i) bands.gains[static_cast<std::size_t>(i)].m_value = i - 4;
  bands.SetSampleRate(22050);
  const std::vector<EqParams> all = GraphEqRecords(bands);
  // Band 4 has no gain; the others are there, band 9's edge right at half the rate.
  EXPECT_EQ(all, (std::vector<EqParams>{{1, 0, 43, 0, 2, 0, -4},       {1, 3, 43, 86, 1, 0, -3},
                                         {1, 3, 86, 172, 1, 0, -2},     {1, 3, 172, 344, 1, 0, -1},
                                         {1, 3, 689, 1378, 1, 0, 1},    {1, 3, 1378, 2756, 1, 0, 2},
                                         {1, 3, 2756, 5512, 1, 0, 3},   {1, 3, 5512, 11025, 1, 0, 4},
                                         {1, 1, 11025, 0, 2, 0, 5},     {}}));
  // At 11025 Hz the two top bands keep their gains but are left out.
  bands.SetSampleRate(11025);
  const std::vector<EqParams> low = GraphEqRecords(bands);
  ASSERT_EQ(low.size(), 8u);
  EXPECT_EQ(low[6], (EqParams{1, 3, 2756, 5512, 1, 0, 3}));
  EXPECT_EQ(bands.gains[9].m_value, 5);

  CParametricEqProps p;
  p.filterType.Set(CParametricEqProps::kBandStop);
  p.gain.m_value = 3;
  EXPECT_EQ(ParamEqRecords(p), (std::vector<EqParams>{{2, 3, 2000, 4000, 2, 3, -96}, {}}));
}

TEST_F(EqTest, NoGainLeavesTheAudioAloneAndABandChangesItUntilUndo) {
  std::vector<short> tone(4410);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<short>(i % 20 < 10 ? 8000 : -8000);
  const std::string path = Wave("tone.wav", 1, tone);
  ClipAt(audioTrack, 0, path);
  RangeSamples(0, 4410);
  const std::vector<LONG> before = Read(AudioOf(audioTrack->GetStreams()->GetItem(0)));
  const auto files = kvtest::FilesIn(engine.data);
  const auto bytes = kvtest::Bytes(path);
  {
    CCmdAudGraphEq eq;
    ASSERT_TRUE(eq.Execute(&Sel()));
    EXPECT_EQ(Read(AudioOf(audioTrack->GetStreams()->GetItem(0))), before);
    EXPECT_EQ(kvtest::FilesIn(engine.data), files) << "no engine pass";
  }
  GraphEqBandGains().gains[6].m_value = -24;  // the tone's 2205 Hz lies in band 6
  CCmdAudGraphEq eq;
  ExecuteUndoRedo(eq);
  const std::vector<LONG> after = Read(AudioOf(audioTrack->GetStreams()->GetItem(0)));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  ASSERT_TRUE(eq.Undo());
  EXPECT_EQ(Read(AudioOf(audioTrack->GetStreams()->GetItem(0))), before);
  EXPECT_EQ(kvtest::Bytes(path), bytes) << "the clip's own file is never written";
}

TEST_F(EqTest, TheScriptFormsBindTenAndSixArgumentsAndRefuseOtherCounts) {
  ClipAt(audioTrack, 0, Wave("a.wav", 1, Constant(2000, 5000)));
  RangeSamples(0, 2000);
  {
    KalContext context;
    CCmdAudGraphEq eq;
    Script(eq, {Number(0), Number(1), Number(2), Number(3), Number(4), Number(5), Number(6), Number(7), Number(8),
                Number(9), Number(10)},
           &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(GraphEqBandGains().gains[0].m_value, 1);
    EXPECT_EQ(GraphEqBandGains().gains[9].m_value, 10);
    EXPECT_EQ(eq.GetState(), CUndoAction::kDone);
  }
  for (int count : {10, 12}) {
    KalContext context;
    CCmdAudGraphEq eq;
    std::vector<kv::script::KalItem> items{Number(0)};
    for (int i = 1; i < count; ++i) items.push_back(Number(-1));
    Script(eq, items, &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount) << count;
    EXPECT_NE(eq.GetState(), CUndoAction::kDone);
    EXPECT_EQ(GraphEqBandGains().gains[0].m_value, 1);
  }
  {
    KalContext context;
    CCmdAudParamEq eq;
    // F1 above half the rate is refused.
    Script(eq, {Number(0), Number(30000), Number(3000), Number(4), Number(1), Number(0), Number(-20)}, &context);
    EXPECT_EQ(context.error, kv::script::kErrorRange);
    EXPECT_NE(eq.GetState(), CUndoAction::kDone);
  }
  {
    KalContext context;
    CCmdAudParamEq eq;
    Script(eq, {Number(0), Number(1000), Number(3000), Number(4), Number(1), Number(0), Number(-20)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(ParamEqSettings().frequency1.m_value, 1000);
    EXPECT_EQ(ParamEqSettings().filterType.Get(), CParametricEqProps::kLowPass);
    EXPECT_EQ(ParamEqSettings().filterLevel.m_value, -20);
    EXPECT_EQ(eq.GetState(), CUndoAction::kDone);
  }
  {
    KalContext context;
    CCmdAudParamEq eq;
    Script(eq, {Number(0), Number(1000), Number(3000)}, &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
    EXPECT_NE(eq.GetState(), CUndoAction::kDone);
  }
}

TEST_F(EqTest, ThePassTypesDisableTheSecondFrequencyAlsoAfterAPresetLoads) {
  CParametricEqProps props;
  props.filterType.Set(CParametricEqProps::kBandPass);
  props.frequency1.m_value = 30000;
  CParametricEqDlg page(&props, 44100);
  CGenPropertySheet sheet("Parametrischer EQ", nullptr, 0);
  sheet.AddPage(&page);
  std::vector<int> enabled;  // F2's state after each step
  kv::ui::testing::SetModalDriver([&](HWND) {
    if (!enabled.empty()) return false;
    HWND f2 = page.GetDlgItem(CParametricEqDlg::kFrequency2Id)->m_hWnd;
    HWND label = page.GetDlgItem(CParametricEqDlg::kFrequency2LabelId)->m_hWnd;
    enabled.push_back(::IsWindowEnabled(f2));
    for (int id : {CParametricEqDlg::kHighPassId, CParametricEqDlg::kBandStopId, CParametricEqDlg::kLowPassId}) {
      page.CheckRadioButton(CParametricEqDlg::kHighPassId, CParametricEqDlg::kBandStopId, id);
      ::SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      enabled.push_back(::IsWindowEnabled(f2));
      EXPECT_EQ(::IsWindowEnabled(label), ::IsWindowEnabled(f2));
    }
    // A preset of a band type loads into the values and the controls.
    props.filterType.Set(CParametricEqProps::kBandStop);
    page.UpdateData(FALSE);
    enabled.push_back(::IsWindowEnabled(f2));
    ::PostMessageA(sheet.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  sheet.DoModal();
  EXPECT_EQ(enabled, (std::vector<int>{1, 0, 1, 0, 1}));
  // The frequencies end at half the project's rate.
  EXPECT_EQ(props.frequency1.m_value, 22050);
}

TEST_F(EqTest, OlderPresetsCoverWhatTheirBlockHoldsAndTheRadioIdsBecomeTypes) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  for (int i = 0; i < GraphicEqBands::kCount; ++i) GraphEqBandGains().gains[static_cast<std::size_t>(i)].m_value = 7;
  // Two rows: only the two lowest bands change, an old value beyond the range is held at its end.
  std::int32_t two[2][5] = {{0, 21, -5, -24, 24}, {0, 21, 99, -24, 24}};
  CCmdAudGraphEq graph;
  EXPECT_TRUE(graph.WriteDefaultPresets(reinterpret_cast<LONG_PTR>(two), sizeof two, stream));
  EXPECT_EQ(GraphEqBandGains().gains[0].m_value, -5);
  EXPECT_EQ(GraphEqBandGains().gains[1].m_value, 24);
  EXPECT_EQ(GraphEqBandGains().gains[2].m_value, 0);  // the table's default where the block ends
  stream->Release();

  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  std::int32_t rows[6][5] = {{1299, 9, 1500, 1, 32767}, {1301, 9, 0, 1, 32767},     {1302, 9, 500, 1, 200},
                             {1701, 18, 1703, 1701, 1704}, {1304, 1, 6, -32768, 32767}, {1303, 1, -40, -32768, 32767}};
  CCmdAudParamEq param;
  EXPECT_TRUE(param.WriteDefaultPresets(reinterpret_cast<LONG_PTR>(rows), sizeof rows, stream));
  CParametricEqProps read;
  CParametricEqDlg page(&read, 0);
  LARGE_INTEGER zero{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(page.Load(stream), S_OK);
  stream->Release();
  EXPECT_EQ(read.frequency1.m_value, 1500);
  EXPECT_EQ(read.frequency2.m_value, 1);
  EXPECT_EQ(read.quality.m_value, 200);
  EXPECT_EQ(read.filterType.Get(), CParametricEqProps::kBandPass);
  EXPECT_EQ(read.gain.m_value, 6);
  EXPECT_EQ(read.filterLevel.m_value, -40);
}

}  // namespace
