// The conversion of older work files: the level helpers under both volume methods, and through a
// load of revision 9 the tracks beyond index 255 and the audio tracks' trims.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/base/audprogress.h"
#include "core/fadertaper.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workconvert.h"

namespace {

using kv::projfile::VelocityToGain;
using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

TEST(WorkLevelsTest, OldLevelsBecomeGainsByTheVolumeMethod) {
  const struct {
    int velocity;
    double method0;
  } cases[] = {{0, 0.0},  {1, 2 / 32768.0}, {6, 7 / 32768.0}, {7, 8 / std::ldexp(1.0, 15)}, {95, 0.5},
               {103, 1.0}, {111, 2.0},       {119, 4.0},       {126, 7.5},                    {127, 8.0},
               {-1, 1.0},  {128, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(VelocityToGain(c.velocity, 0), c.method0) << c.velocity;
  EXPECT_DOUBLE_EQ(VelocityToGain(103, 1), 1.0);
  EXPECT_DOUBLE_EQ(VelocityToGain(51, 1), std::pow(51 / 103.0, 2));
  EXPECT_DOUBLE_EQ(VelocityToGain(120, 1), std::pow(120 / 103.0, 6));
  EXPECT_DOUBLE_EQ(VelocityToGain(200, 1), 1.0);
}

TEST(WorkLevelsTest, FaderPositionsAndPans) {
  kvtest::FakeProjectEngine engine;  // volume method 0
  EXPECT_FLOAT_EQ(kv::projfile::VelocityToFaderPos(127), GainToFaderPos(1.0f));
  EXPECT_FLOAT_EQ(kv::projfile::VelocityToFaderPos(0), GainToFaderPos(0.0f));
  EXPECT_FLOAT_EQ(kv::projfile::VelocityToFaderPos(300), GainToFaderPos(1.0f));
  float level = 0;
  float pan = 0;
  kv::projfile::VelocityPairToFaderPan(127, 103, &level, &pan);
  EXPECT_FLOAT_EQ(level, GainToFaderPos(8.0f));
  EXPECT_FLOAT_EQ(pan, 0.0625f);
  kv::projfile::VelocityPairToFaderPan(103, 127, &level, &pan);
  EXPECT_FLOAT_EQ(level, GainToFaderPos(8.0f));
  EXPECT_FLOAT_EQ(pan, 1.0f - 0.0625f);
  EXPECT_FLOAT_EQ(kv::projfile::ConvertWorkVolume(1.0), GainToFaderPos(1.0f));
  EXPECT_FLOAT_EQ(kv::projfile::ConvertWorkVolume(0.5), GainToFaderPos(64 * 64 / 16129.0f));
  kv::projfile::VelocityPairToFaderPan(90, 90, &level, &pan);
  EXPECT_FLOAT_EQ(pan, 0.5f);
}

class WorkConvertTest : public ::testing::Test {
 protected:
  // A strip record that stores the trim of an audio track as a double.
  static WorkBody Trim(unsigned index, double trim) {
    std::int64_t bits = 0;
    std::memcpy(&bits, &trim, sizeof bits);
    return WorkBody().U32(1).U16(index).I64(bits).Str("");
  }
  int Load(const WorkFileBuilder& file) { return kvtest::LoadBytes(seq, file.Bytes()); }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = engine.NewSeq();
};

TEST_F(WorkConvertTest, TracksBeyondIndex255AreDroppedAndTheHiddenTrackStays) {
  WorkFileBuilder file;
  file.Revision(9);
  for (unsigned index : {0u, 255u, 300u, 2047u}) {
    WorkFileBuilder::TrackHeader h;
    h.index = index;
    file.Record(0x5C, WorkFileBuilder::Header(h));
  }
  ASSERT_EQ(Load(file.End()), 21);
  EXPECT_NE(seq->GetTrack(0), nullptr);
  EXPECT_NE(seq->GetTrack(255), nullptr);
  EXPECT_EQ(seq->GetTrack(300), nullptr);
  ASSERT_NE(seq->GetTrack(2047), nullptr);

  // From revision 10 on nothing is converted.
  seq = engine.NewSeq();
  WorkFileBuilder newer;
  newer.Revision(10);
  WorkFileBuilder::TrackHeader h;
  h.index = 300;
  newer.Record(0x5C, WorkFileBuilder::Header(h));
  ASSERT_EQ(Load(newer.End()), 21);
  EXPECT_NE(seq->GetTrack(300), nullptr);
}

TEST_F(WorkConvertTest, AudioTrimsAndVolumesBecomeTheNewLevels) {
  const struct {
    double stored;
    double trim;
  } cases[] = {{0.5, 0.5}, {0.6, 1.0}, {0.0, 0.0}, {(95 + 24) / 254.0, (20 * std::log10(0.5)) / 36 + 0.5}};
  for (const auto& c : cases) {
    seq = engine.NewSeq();
    WorkFileBuilder file;
    file.Revision(9);
    WorkFileBuilder::TrackHeader audio;
    audio.index = 0;
    audio.port = -1;
    audio.volume = 127;
    file.Record(0x24, WorkFileBuilder::Header(audio));
    file.Record(0x6F, Trim(0, c.stored));
    WorkFileBuilder::TrackHeader midi;
    midi.index = 1;
    midi.volume = 64;
    file.Record(0x24, WorkFileBuilder::Header(midi));
    ASSERT_EQ(Load(file.End()), 21);
    const CXStrip& strip = seq->GetTrack(0)->GetStrip();
    EXPECT_NEAR(strip.GetTrim(), c.trim, 1e-6) << c.stored;
  }
}

// A progress display that cancels after a number of reports.
class CancellingProgress final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG done, LONG total, const char* text, int flag) override {
    if (done == 0 && total == 0) return 1;
    caption = text;
    cancellable = flag == kAudProgressCancel;
    return ++reports > goOn ? 0 : 1;
  }
  int goOn = 0;
  int reports = 0;
  std::string caption;
  bool cancellable = false;
};

TEST_F(WorkConvertTest, CancellingTheConversionGivesStatusTwo) {
  CancellingProgress progress;
  AudSetProgressAdvise(&progress);
  WorkFileBuilder file;
  file.Revision(9);
  for (unsigned index : {0u, 1u}) {
    WorkFileBuilder::TrackHeader h;
    h.index = index;
    h.port = -1;
    file.Record(0x24, WorkFileBuilder::Header(h));
    file.Record(0x6F, Trim(index, 0.6));
  }
  file.End();
  progress.goOn = 1;  // the first track is converted, then the user cancels
  EXPECT_EQ(Load(file), 2);
  EXPECT_EQ(progress.caption, "Konvertiere Daten aus \xC3\xA4lterem Format");
  EXPECT_TRUE(progress.cancellable);
  EXPECT_NEAR(seq->GetTrack(0)->GetStrip().GetTrim(), 1.0, 1e-6);
  EXPECT_NEAR(seq->GetTrack(1)->GetStrip().GetTrim(), 0.6, 1e-6);

  seq = engine.NewSeq();
  progress.goOn = 100;
  EXPECT_EQ(Load(file), 21);
  AudSetProgressAdvise(nullptr);
}

}  // namespace
