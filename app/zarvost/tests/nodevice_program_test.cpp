// The program's engine on a machine without audio devices (no JACK server, no device of any kind):
// a project whose audio track's insert takes the test delay is saved and read back by headless
// driver runs, and the loaded project keeps its chain and builds its graph.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/zarvost/tests/audiopath_driver.h"

namespace kvpath {
namespace {

// KV_PATH_STEP "make": a project of one audio track whose insert gets the delay, saved as
// KV_PATH_PROJECT. "load": that project read back; its track's chain holds the delay. Both with the
// engine open on no device at all, and both build the document's graph.
class NoDeviceDriver : public AudioPathDriver {
 protected:
  void SetUp() override {
    AudioPathDriver::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The path driver opened the WAV-file device: open the engine again with none. Devices chosen,
    // though none, so that no JACK server or sound card of the machine is taken instead.
    AudClose();
    kv::media::WaveBackendSetup none;
    none.kind = kv::media::WaveBackendSetup::Kind::kNull;
    none.outputs = 0;
    none.inputs = 0;
    kv::media::SelectWaveBackend(none);
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware) << std::hex << _theAudHR;
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
    ASSERT_NO_FATAL_FAILURE(InstallPlugIns(true));
  }
  // The graph of the project's document, built as playback builds it.
  void Build() {
    CAudEngineDocument* doc = CAudEngineDocument::From(seq->m_pAudDoc);
    ASSERT_NE(doc, nullptr);
    KVComPtr<IAudFilterGraph> graph = doc->GetFilterGraph();
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->Connect(), S_OK) << std::hex << _theAudHR;
  }
};

TEST_F(NoDeviceDriver, DISABLED_Step) {
  const std::string project = Told("KV_PATH_PROJECT");
  if (Told("KV_PATH_STEP") == "make") {
    Make(Told("KV_PATH_SOURCE"));
    DOvChain* chain = InsertChain(seq, true, kTrack);
    ASSERT_NE(chain, nullptr);
    FxInfo info;
    info.clsid = CLSID_TestDelay;
    ASSERT_EQ(chain->Insert(0, &info), S_OK) << std::hex << _theAudHR;
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_NO_FATAL_FAILURE(Save(project));
    return;
  }
  ASSERT_NO_FATAL_FAILURE(Load(project));
  DOvChain* chain = InsertChain(seq, false, kTrack);
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->GetCount(), 1);
  FxInfo info;
  ASSERT_TRUE(chain->GetEffectInfo(0, &info));
  EXPECT_EQ(info.clsid, CLSID_TestDelay);
  ASSERT_NO_FATAL_FAILURE(Build());
}

class NoDeviceProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvnodevice_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    source_ = (dir_ / "source.wav").string();
    ASSERT_TRUE(kvtest::MakeWave(source_, kvtest::Pcm(1, kRate, 16), std::vector<unsigned char>(2 * kSourceFrames, 0x10)));
  }
  void TearDown() override { fs::remove_all(dir_); }
  int Drive(const std::string& step) {
    const std::string log = (dir_ / (step + ".log")).string();
    std::string said;
    const int code = RunDriver("NoDeviceDriver.DISABLED_Step",
                               {{"KV_PATH_STEP", step},
                                {"KV_PATH_KIND", "fx"},
                                {"KV_PATH_OUT", (dir_ / "out.wav").string()},
                                {"KV_PATH_PROJECT", (dir_ / "song.kvp").string()},
                                {"KV_PATH_SOURCE", source_},
                                {"KV_PATH_DATA", (dir_ / "data").string()},
                                {"KV_UI_BACKEND", "headless"}},
                               log, &said);
    if (code != 0) ADD_FAILURE() << step << ":\n" << said;
    return code;
  }

  fs::path dir_;
  std::string source_;
};

TEST_F(NoDeviceProgramTest, InsertedEffectSurvivesSaveAndLoad) {
  ASSERT_EQ(Drive("make"), 0);
  ASSERT_TRUE(fs::exists(dir_ / "song.kvp"));
  EXPECT_EQ(Drive("load"), 0);
}

}  // namespace
}  // namespace kvpath
