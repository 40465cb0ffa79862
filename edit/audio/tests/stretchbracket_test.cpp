// The commands that stretch audio on the real engine, through the time-stretch filter: Length,
// Fit to time and Transpose cancelled in the progress close the engine's stretch bracket, so the stretches of the next
// command go into files of their own that are complete when it ends.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "audio/timestretch/tests/filter_class.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "platform/mfc/memfile.h"
#include "testing/peers.h"

namespace {

class StretchBracketTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    filter.Register();
    AudCmdTest::SetUp();
  }
  void TearDown() override {
    InstallAppProgressAdvise({});
    AudCmdTest::TearDown();
    filter.Revoke();
    CoUninitialize();
  }
  // A selected second of a 440 Hz tone in a new wave file at the start of the audio track, the
  // range over it.
  void Tone(const std::string& name) {
    std::vector<short> frames(44100);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      frames[i] = static_cast<short>(8000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 44100.0));
    }
    ClipAt(audioTrack, 0, Wave(name + ".wav", 1, frames));
    RangeSamples(0, 44100);
  }
  // The engine's stretch results in the data folder.
  std::vector<std::string> FxFiles() const {
    std::vector<std::string> paths;
    if (DIR* d = ::opendir(engine.data.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::string(e->d_name).rfind("FX", 0) == 0) paths.push_back(engine.data + "/" + e->d_name);
      }
      ::closedir(d);
    }
    return paths;
  }
  // The sizes a RIFF wave's header gives agree with the file, and python3-soundfile reads its
  // frames: "" when so, else what is wrong.
  static std::string Incomplete(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12) return "shorter than a header";
    std::uint32_t riff = 0;
    for (int i = 7; i >= 4; --i) riff = (riff << 8) | bytes[static_cast<std::size_t>(i)];
    if (riff + 8 != bytes.size()) return "RIFF size " + std::to_string(riff) + " of " + std::to_string(bytes.size());
    const std::string frames =
        Shell("/usr/bin/python3 -c 'import soundfile, sys; print(soundfile.info(sys.argv[1]).frames)' '" + path + "'");
    if (std::atol(frames.c_str()) <= 0) return "soundfile: " + frames;
    return "";
  }
  kvtest::TimeStretchFilterClass filter;
};

TEST_F(StretchBracketTest, ACommandCancelledInTheProgressLeavesTheNextStretchItsOwnCompleteFiles) {
  if (!kvtest::HaveSoundfile()) KV_MISSING_PEER("python3-soundfile or python3-numpy is not installed");
  const struct {
    const char* what;
    std::function<BOOL(CSelection*, CSeq*)> run;
  } cancelled[] = {
      {"Length", [](CSelection* selection, CSeq* seq) {
         CCmdLength length(seq);
         length.m_percent.m_value = 150;
         length.m_option3.m_value = 1;
         return length.Execute(selection);
       }},
      {"Fit to time", [](CSelection* selection, CSeq* seq) {
         CCmdFitToTime fit(seq);
         CXTime end(seq->GetTimeConverter());
         end.SetSamples(2 * 44100, 44100);
         fit.m_target.m_value = end;
         fit.m_option1.m_value = 1;
         fit.m_option2.m_value = 1;
         return fit.Execute(selection);
       }},
      {"Transpose", [](CSelection* selection, CSeq*) {
         CCmdTranspose transpose;
         transpose.m_amount.m_value = -3;
         transpose.m_option2.m_value = 1;
         return transpose.Execute(selection);
       }},
  };
  for (const auto& c : cancelled) {
    SCOPED_TRACE(c.what);
    Tone(c.what);
    // The first report of the stretch is answered with Cancel.
    int reports = 0;
    InstallAppProgressAdvise([&reports](int, int total, const char*, UINT) { return total == 0 || ++reports > 1; });
    EXPECT_FALSE(c.run(&Sel(), seq));
    EXPECT_GE(reports, 1);
    InstallAppProgressAdvise({});

    CCmdTranspose transpose;
    transpose.m_amount.m_value = 2;
    transpose.m_option2.m_value = 1;
    ASSERT_TRUE(transpose.Execute(&Sel())) << std::hex << _theAudHR;
    seq->SetLoadFormat(CSeq::kFormatProject);
    CMemFile saved;
    ASSERT_EQ(seq->SaveFile(&saved), 21);

    const std::vector<std::string> files = FxFiles();
    EXPECT_FALSE(files.empty()) << "the transposed clip is read from a stretch result";
    for (const std::string& file : files) EXPECT_EQ(Incomplete(file), "") << file;
    // No bracket is left open.
    EXPECT_FALSE(CAudEvent::EndPolyStretch());
    Sel().DeselectAll();
  }
}

}  // namespace
