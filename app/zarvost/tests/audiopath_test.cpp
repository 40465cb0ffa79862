// The whole path of a project's audio through separate processes: a headless driver puts a
// sox-made wave file on an audio track at one second, plays the project onto the WAV-file device
// and saves it; other runs of the driver load what was saved (after consolidating it, after
// converting it to 24 bits, as a bundle) and play it again. Every play writes the same file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/source/stepplay.h"
#include "audio/engine/wavecore.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "edit/audio/audioformat.h"
#include "midi/tests/playseq_fixture.h"
#include "platform/com/runtime.h"
#include "platform/mfc/file.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "projfile/bundle.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr LONG kRate = 44100;
constexpr LONG kAt = kRate;  // one second
constexpr LONG kSourceFrames = 22050;

// What a driver run is told, through its environment.
std::string Told(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The document side a save and the audio commands talk to.
class DriverHost final : public IAudioFormatHost {
 public:
  void ClearHistoryAndClipboard(CSeq*) override {}
  void SetModified(CSeq*, BOOL) override {}
  void NotifyAudioRewritten(CSeq*) override {}
  std::string GetPathName(CSeq*) override { return path; }
  BOOL SaveModified(CSeq*) override { return TRUE; }
  std::string path;
};

// One run of the driver: the engine open on the stepped WAV-file device writing KV_PATH_OUT, the
// built-in automation server, the engine's documents; KV_PATH_STEP says what it does.
class AudioPathDriver : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    if (Told("KV_PATH_STEP").empty()) GTEST_SKIP() << "run by AudioPathTest only";
    kvtest::EngineFilesTest::SetUp();
    // Every run works on one data folder, as the program's settings keep it.
    WriteIni("[Aud]\nDataDir=" + Told("KV_PATH_DATA") + "\n");
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IClassFactory* factory = nullptr;
    ASSERT_EQ(AutomationServer().GetClassObject(CLSID_AutomationDoc, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(::CoRegisterClassObject(CLSID_AutomationDoc, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    factory->Release();
    AudClose();
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kWavFile;
    s.stepped = true;
    s.outputs = 1;
    s.outputFile = Told("KV_PATH_OUT");
    // The device set wants an input beside the output: the source serves.
    s.inputs = 1;
    s.inputFile = Told("KV_PATH_SOURCE");
    kv::media::SelectWaveBackend(s);
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    WritePrivateProfileStringA("Wave", "Fs", "2", kAudIniName);
    WritePrivateProfileStringA("Wave", "BitsPerSample", "16", kAudIniName);
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudOk) << std::hex << _theAudHR;
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
    SetAudioFormatHost(&host);
  }
  void TearDown() override {
    if (Told("KV_PATH_STEP").empty()) return;
    SetAudioFormatHost(nullptr);
    kv::ui::testing::SetModalDriver(nullptr);
    if (seq != nullptr) CSeq::Destroy(seq);
    clip.reset();
    kv::audio::SetAudDocumentServices(nullptr);
    ::CoRevokeClassObject(cookie);
    kvtest::EngineFilesTest::TearDown();
    kv::media::SelectWaveBackend({});
    ::CoUninitialize();
  }

  // A new project of one audio track holding the source file at one second.
  void Make(const std::string& source) {
    seq = kvtest::MakePlaySeq();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::Create(seq, 1, 0);
    // An audio track: its port names the first audio bus.
    track->GetStrip().SetPort(-1);
    CStream* stream = CStream::Create(track, 4, CStream::kClipStream);
    // The sequencer's clip spans two seconds: the engine plays the audio inside it.
    stream->SetStart(CXTime(seq->GetTimeConverter(), 0));
    stream->SetLength(CXTime(seq->GetTimeConverter(), 4 * seq->m_nTimebase));
    clip.reset(CAudClip::CreateClip());
    ASSERT_TRUE(clip->ImportRiffWave(seq->m_pAudDoc, source.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
    CEvent event(CEvent::kAudio);
    event.SetAudEvent(clip.get());
    // 120 beats a minute: two beats.
    event.SetXTime(2 * seq->m_nTimebase);
    ASSERT_GE(stream->InsertEventAt(0, &event), 0);
  }
  // The project or bundle read from the file.
  void Load(const std::string& path) {
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    int status = 0;
    if (fs::path(path).extension() == ".kvb") {
      ASSERT_EQ(kv::projfile::LoadBundle(seq, path.c_str(), &status), 1);
    } else {
      CFile file;
      ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
      status = seq->LoadFile(&file, path.c_str());
      file.Close();
    }
    ASSERT_EQ(status, 21);
    host.path = path;

  }
  // Played from 0 until the transport passed the source's end.
  void Play() {
    CAudEngineDocument* doc = CAudEngineDocument::From(seq->m_pAudDoc);
    ASSERT_NE(doc, nullptr);
    KVComPtr<IAudFilterGraph> graph = doc->GetFilterGraph();
    ASSERT_TRUE(graph);
    if (doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    for (auto [kind, number] : {std::pair{&CONTAINER_TRACK, 1}, std::pair{&CONTAINER_MAIN, 0}}) {
      INT handle = 0;
      GUID k = *kind;
      HRESULT had = automation->GetContainerHandle(&k, number, &handle);
      if (had != S_OK) ASSERT_EQ(automation->CreateContainerHandle(&k, number, &handle), S_OK);
    }
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
    ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
    srctest::StepUntil(graph.Get(), kAt + kSourceFrames);
    ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  }
  // The implementation of the clip on track 1, as the engine plays it.
  CAudClip* PlayedClip() {
    CAudEngineDocument* doc = CAudEngineDocument::From(seq->m_pAudDoc);
    CAudEngineTrack* track = doc != nullptr ? doc->GetTrack(1, FALSE) : nullptr;
    if (track == nullptr || track->GetLength() != 1) return nullptr;
    LONG at = -1;
    CAudEvent* event = nullptr;
    track->GetAt(0, &at, &event);
    EXPECT_EQ(at, kAt);
    return dynamic_cast<CAudClip*>(event);
  }
  CFileRef* PlayedFile() {
    CAudClip* played = PlayedClip();
    CRegion* region = played != nullptr ? played->GetImp()->GetRegion(0) : nullptr;
    return region != nullptr ? region->GetFileRef() : nullptr;
  }
  void Save(const std::string& path) {
    seq->SetLoadFormat(CSeq::kFormatProject);
    ASSERT_EQ(seq->SaveFile(path.c_str()), 21);
  }

  DWORD cookie = 0;
  CSeq* seq = nullptr;
  struct ClipDeleter {
    void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
  };
  std::unique_ptr<CAudClip, ClipDeleter> clip;
  DriverHost host;
};

// KV_PATH_STEP: "make" (KV_PATH_SOURCE at one second, played, saved as KV_PATH_PROJECT), "play"
// (KV_PATH_PROJECT loaded and played), "consolidate" and "deepen" (loaded, its audio consolidated
// or converted to 24 bits, played, saved again), "bundle" (loaded, saved as the bundle
// KV_PATH_BUNDLE).
TEST_F(AudioPathDriver, DISABLED_Step) {
  const std::string step = Told("KV_PATH_STEP");
  const std::string project = Told("KV_PATH_PROJECT");
  if (step == "make") {
    ASSERT_NO_FATAL_FAILURE(Make(Told("KV_PATH_SOURCE")));
  } else {
    ASSERT_NO_FATAL_FAILURE(Load(project));
  }
  ASSERT_NE(PlayedFile(), nullptr);
  const std::string before = PlayedFile()->GetFileName();
  if (step == "consolidate") {
    ASSERT_EQ(ConsolidateAudioData(seq), 1);
    ASSERT_NE(PlayedFile(), nullptr);
    const std::string after = PlayedFile()->GetFileName();
    EXPECT_NE(after, before) << "a new file";
    EXPECT_EQ(after.rfind(Told("KV_PATH_DATA") + "/", 0), 0u) << after << " lies in the data folder";
  } else if (step == "deepen") {
    kv::ui::testing::SetModalDriver([](HWND modal) {
      ::SendDlgItemMessageA(modal, CChangeAudioFormatDlg::kBitDepthCombo, CB_SETCURSEL, 1, 0);
      PostMessageA(modal, WM_COMMAND, IDOK, 0);
      return true;
    });
    ASSERT_EQ(ChangeAudioBitDepth(seq), 1);
    EXPECT_EQ(seq->m_pAudDoc->GetBitDepth(), 24);
    ASSERT_NE(PlayedClip(), nullptr);
    EXPECT_EQ(PlayedClip()->GetImp()->GetWaveFormat()->wBitsPerSample, 24);
  } else if (step == "bundle") {
    bool written = false;
    ASSERT_EQ(SaveBundle(seq, Told("KV_PATH_BUNDLE").c_str(), &written), 1);
    EXPECT_TRUE(written);
    return;
  }
  if (fs::path(project).extension() == ".kvb") EXPECT_TRUE(PlayedFile()->IsBundle()) << before;
  ASSERT_NO_FATAL_FAILURE(Play());
  if (step != "play") ASSERT_NO_FATAL_FAILURE(Save(project));
}

class AudioPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kvtest::HaveSox()) GTEST_SKIP() << "sox is not installed";
    dir = fs::temp_directory_path() / ("kvaudiopath_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    source = (dir / "source.wav").string();
    project = (dir / "song.kvp").string();
    ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + source + "' synth 0.5 sine 440 vol 0.5 2>/dev/null"),
              0);
    SF_INFO info{};
    SNDFILE* file = sf_open(source.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    samples.resize(static_cast<std::size_t>(kSourceFrames));
    const sf_count_t read = sf_read_short(file, samples.data(), kSourceFrames);
    sf_close(file);
    ASSERT_EQ(info.frames, kSourceFrames);
    ASSERT_EQ(read, kSourceFrames);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // One run of the driver; its exit status.
  int Drive(const std::string& step, const std::string& out, const std::map<std::string, std::string>& more = {}) {
    std::map<std::string, std::string> told{{"KV_PATH_STEP", step},
                                            {"KV_PATH_OUT", out},
                                            {"KV_PATH_PROJECT", project},
                                            {"KV_PATH_SOURCE", source},
                                            {"KV_PATH_DATA", (dir / "data").string()},
                                            {"KV_UI_BACKEND", "headless"}};
    for (const auto& [name, value] : more) told[name] = value;
    std::vector<std::string> env;
    for (const auto& [name, value] : told) env.push_back(name + "=" + value);
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      bool mine = false;
      for (const std::string& set : env) mine = mine || v.rfind(set.substr(0, set.find('=') + 1), 0) == 0;
      if (!mine) env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=AudioPathDriver.DISABLED_Step";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string brief = "--gtest_brief=1";
    char* argv[] = {self.data(), filter.data(), disabled.data(), brief.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }

  // Both channels of a played file, as 16-bit values.
  static void ReadPlayed(const std::string& path, std::vector<short>* left, std::vector<short>* right) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(info.samplerate, kRate);
    ASSERT_EQ(info.channels, 2);
    std::vector<short> frames(static_cast<std::size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(file, frames.data(), info.frames), info.frames);
    sf_close(file);
    for (sf_count_t f = 0; f < info.frames; ++f) {
      left->push_back(frames[static_cast<std::size_t>(2 * f)]);
      right->push_back(frames[static_cast<std::size_t>(2 * f + 1)]);
    }
  }
  // The played file holds silence before one second and the source on both channels from there.
  void ExpectSourceAtOneSecond(const std::string& path, std::vector<short>* played) {
    std::vector<short> left, right;
    ReadPlayed(path, &left, &right);
    ASSERT_GE(left.size(), static_cast<std::size_t>(kAt + kSourceFrames)) << path;
    EXPECT_EQ(std::vector<short>(left.begin(), left.begin() + kAt), std::vector<short>(static_cast<std::size_t>(kAt), 0))
        << path;
    EXPECT_EQ(std::vector<short>(left.begin() + kAt, left.begin() + kAt + kSourceFrames), samples) << path;
    EXPECT_EQ(left, right) << path;
    left.resize(static_cast<std::size_t>(kAt + kSourceFrames));
    *played = left;
  }

  fs::path dir;
  std::string source, project;
  std::vector<short> samples;
};

// Made, played and saved by one process, loaded and played by a second: both files hold the
// source's samples on both channels from one second, and agree bit for bit.
TEST_F(AudioPathTest, ASavedProjectPlaysTheSameInAFreshProcess) {
  const std::string first = (dir / "first.wav").string(), second = (dir / "second.wav").string();
  ASSERT_EQ(Drive("make", first), 0);
  ASSERT_EQ(Drive("play", second), 0);
  std::vector<short> a, b;
  ASSERT_NO_FATAL_FAILURE(ExpectSourceAtOneSecond(first, &a));
  ASSERT_NO_FATAL_FAILURE(ExpectSourceAtOneSecond(second, &b));
  EXPECT_EQ(a, b);
}

// Consolidated, converted to 24 bits and saved as a bundle, each in a run of its own and each
// loaded again by a further run: every play writes what the first one wrote.
TEST_F(AudioPathTest, ConsolidatedConvertedAndBundledTheProjectPlaysTheSame) {
  const std::string first = (dir / "first.wav").string();
  ASSERT_EQ(Drive("make", first), 0);
  std::vector<short> made;
  ASSERT_NO_FATAL_FAILURE(ExpectSourceAtOneSecond(first, &made));
  const std::string bundle = (dir / "song.kvb").string();
  struct Run {
    const char* step;
    const char* what;
    bool fromBundle;
  };
  const Run runs[] = {{"consolidate", "consolidated", false}, {"play", "loaded after consolidating", false},
                      {"deepen", "converted to 24 bits", false}, {"play", "loaded after converting", false},
                      {"bundle", "", false},                    {"play", "loaded from the bundle", true}};
  int n = 0;
  for (const Run& run : runs) {
    const std::string out = (dir / ("run" + std::to_string(n++) + ".wav")).string();
    std::map<std::string, std::string> more{{"KV_PATH_BUNDLE", bundle}};
    if (run.fromBundle) more["KV_PATH_PROJECT"] = bundle;
    ASSERT_EQ(Drive(run.step, out, more), 0) << run.step;
    if (*run.what == 0) continue;
    std::vector<short> played;
    ASSERT_NO_FATAL_FAILURE(ExpectSourceAtOneSecond(out, &played)) << run.what;
    EXPECT_EQ(played, made) << run.what;
  }
}

}  // namespace
