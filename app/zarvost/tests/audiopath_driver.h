// The headless driver of the whole-path tests: a run of the test program itself, told by its
// environment what to do with a project, with the engine open on the stepped WAV-file device.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/clipimp.h"
#include "audio/base/dxconfig.h"
#include "audio/base/fileref.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/fxchain.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "audio/engine/tests/source/stepplay.h"
#include "audio/engine/wavecore.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/audio/audioformat.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/tests/playseq_fixture.h"
#include "platform/com/runtime.h"
#include "platform/mfc/file.h"
#include "platform/ui/testing.h"
#include "projfile/bundle.h"
#include "testing/plugins/delay/delay_ids.h"
#include "testing/plugins/gain/gain_ids.h"

extern char** environ;

namespace kvpath {

namespace fs = std::filesystem;

inline constexpr LONG kRate = 44100;
inline constexpr LONG kAt = kRate;  // one second
inline constexpr LONG kSourceFrames = 22050;
// The project's audio track is its first: the program opens a project with track 0 current, and a
// start whose current track is missing is refused.
inline constexpr int kTrack = 0;

// What a driver run is told, through its environment.
inline std::string Told(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The media server, the gain and its property pages registered into the current configuration,
// as their installation does.
inline void RegisterGainWithPages() {
  ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
  ASSERT_EQ(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
  ASSERT_EQ(plugtest::CallExport(KV_GAIN_PAGES_PATH, "DllRegisterServer"), S_OK);
}

// PX Gain, built against KVDXPX1, registered from outside as its installer does: through
// KVDXPX1's RegisterAX, which writes its class, mapper and plug-in entries.
inline void RegisterPxGain() {
  ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
  void* library = ::dlopen(KV_DXPX1_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto registerAX = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "RegisterAX"));
  const int registered = registerAX != nullptr ? registerAX(KV_PXGAIN_PLUGIN_PATH) : 0;
  ::CoFreeUnusedLibraries();
  ::dlclose(library);
  ASSERT_EQ(registered, 1);
}

// Whether the window step's effect is PX Gain (KV_PATH_EFFECT "px") rather than the test gain.
inline bool WindowOfPxGain() {
  const char* effect = std::getenv("KV_PATH_EFFECT");
  return effect != nullptr && std::string(effect) == "px";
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
    if (Told("KV_PATH_STEP").empty()) GTEST_SKIP() << "run by ProgramAudioPathTest only";
    kvtest::EngineFilesTest::SetUp();
    // Every run works on one data folder, as the program's settings keep it. The disk buffer is
    // large enough for the reader to fill all that is played before the start: the stepped
    // device's passes do not wait for a fill a busy machine would make late.
    WriteIni("[Aud]\nDataDir=" + Told("KV_PATH_DATA") + "\nDiskBufSize=2048\n");
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(ServeAutomationClasses(&served), S_OK);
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
    const bool fx = Told("KV_PATH_KIND") == "fx";
    WritePrivateProfileStringA("Wave", "Fs", fx ? "3" : "2", kAudIniName);
    WritePrivateProfileStringA("Wave", "BitsPerSample", fx ? "24" : "16", kAudIniName);
    // New projects and their imports take the configured file depth.
    WritePrivateProfileStringA("Wave", "FileBitDepth", fx ? "24" : "16", kAudIniName);
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudOk) << std::hex << _theAudHR;
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
    SetAudioFormatHost(&host);
    if (fx) ASSERT_NO_FATAL_FAILURE(InstallPlugIns(Told("KV_PATH_DROP") != "delay"));
    if (Told("KV_PATH_KIND") == "window") {
      ASSERT_NO_FATAL_FAILURE(RegisterGainWithPages());
      if (WindowOfPxGain()) ASSERT_NO_FATAL_FAILURE(RegisterPxGain());
      // The engine learns of them as the program's start-up tells it: through the audio plug-in manager.
      ASSERT_TRUE(CAudioPlugInManager::GetInstance()->EnumPlugIns());
    }
  }
  // The test gain and delay registered with the media server and announced to the engine, as the
  // plug-in manager does at start-up; without the delay when it is left out.
  void InstallPlugIns(bool delay) {
    ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
    ASSERT_EQ(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
    if (delay) ASSERT_EQ(plugtest::CallExport(KV_DELAY_PLUGIN_PATH, "DllRegisterServer"), S_OK);
    CDXConfig* config = CAudExtension::GetConfig();
    ASSERT_NE(config, nullptr);
    struct Entry {
      const CLSID* clsid;
      const char16_t* name;
    };
    for (const Entry& e : {Entry{&CLSID_TestGain, u"Gain"}, Entry{&CLSID_TestDelay, u"Delay"}}) {
      if (!delay && e.clsid == &CLSID_TestDelay) continue;
      ASSERT_EQ(config->AddPlugInFilter(*e.clsid, reinterpret_cast<const WCHAR*>(e.name)), S_OK);
    }
  }
  void TearDown() override {
    if (Told("KV_PATH_STEP").empty()) return;
    SetAudioFormatHost(nullptr);
    kv::ui::testing::SetModalDriver(nullptr);
    if (seq != nullptr) CSeq::Destroy(seq);
    clips.clear();
    kv::audio::SetAudDocumentServices(nullptr);
    RevokeAutomationClasses(&served);
    kvtest::EngineFilesTest::TearDown();
    kv::media::SelectWaveBackend({});
    ::CoUninitialize();
  }

  // A new project of one audio track holding the source file at one second.
  void Make(const std::string& source) {
    seq = kvtest::MakePlaySeq();
    ASSERT_NE(seq, nullptr);
    // 120 beats a minute: two beats.
    AddAudioTrack(kTrack, source, 2 * seq->m_nTimebase);
  }
  // An audio track (its port names the first audio bus) holding the wave file imported at the tick.
  CTrack* AddAudioTrack(int id, const std::string& wave, TIME at) {
    CTrack* track = CTrack::Create(seq, id, 0);
    track->GetStrip().SetPort(-1);
    CStream* stream = CStream::Create(track, 4, CStream::kClipStream);
    // The sequencer's clip spans sixteen beats: the engine plays the audio inside it, and the
    // longest source ends within them.
    stream->SetStart(CXTime(seq->GetTimeConverter(), 0));
    stream->SetLength(CXTime(seq->GetTimeConverter(), 16 * seq->m_nTimebase));
    clips.emplace_back(CAudClip::CreateClip());
    CAudClip* clip = clips.back().get();
    EXPECT_TRUE(clip->ImportRiffWave(seq->m_pAudDoc, wave.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
    CEvent event(CEvent::kAudio);
    event.SetAudEvent(clip);
    event.SetXTime(at);
    EXPECT_GE(stream->InsertEventAt(0, &event), 0);
    return track;
  }
  // The wave file imported as one more event of the track's clip, at the tick.
  void AddEvent(CTrack* track, const std::string& wave, TIME at) {
    ASSERT_NE(track, nullptr);
    CStream* stream = track->GetStreams()->GetItem(0);
    clips.emplace_back(CAudClip::CreateClip());
    CAudClip* clip = clips.back().get();
    ASSERT_TRUE(clip->ImportRiffWave(seq->m_pAudDoc, wave.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
    CEvent event(CEvent::kAudio);
    event.SetAudEvent(clip);
    event.SetXTime(at);
    ASSERT_GE(stream->InsertEventAt(stream->GetEventCount(), &event), 0);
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
  // Played from 0 until the transport passed `until`.
  void Play(LONG until = kAt + kSourceFrames) {
    CAudEngineDocument* doc = CAudEngineDocument::From(seq->m_pAudDoc);
    ASSERT_NE(doc, nullptr);
    KVComPtr<IAudFilterGraph> graph = doc->GetFilterGraph();
    ASSERT_TRUE(graph);
    if (doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    // The mixers' parameters bind to the containers the console shows.
    for (auto [kind, number] : {std::pair{&CONTAINER_TRACK, kTrack}, std::pair{&CONTAINER_TRACK, 1}, std::pair{&CONTAINER_TRACK, 2},
                                std::pair{&CONTAINER_MAIN, 0}, std::pair{&CONTAINER_AUX, 0}}) {
      INT handle = 0;
      GUID k = *kind;
      HRESULT had = automation->GetContainerHandle(&k, number, &handle);
      if (had != S_OK) ASSERT_EQ(automation->CreateContainerHandle(&k, number, &handle), S_OK);
    }
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
    ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
    srctest::StepUntil(graph.Get(), until);
    ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  }
  // The implementation of the clip on the audio track, as the engine plays it.
  CAudClip* PlayedClip() {
    CAudEngineDocument* doc = CAudEngineDocument::From(seq->m_pAudDoc);
    CAudEngineTrack* track = doc != nullptr ? doc->GetTrack(kTrack, FALSE) : nullptr;
    if (track == nullptr || track->GetLength() < 1) return nullptr;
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

  std::vector<DWORD> served;
  CSeq* seq = nullptr;
  struct ClipDeleter {
    void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
  };
  std::vector<std::unique_ptr<CAudClip, ClipDeleter>> clips;
  DriverHost host;
};

// The chain of the track's insert, made when asked; null without one.
inline DOvChain* InsertChain(CSeq* seq, bool create, int number = 1) {
  CTrack* track = seq->GetTrack(number);
  IFxInsert* insert = nullptr;
  IFxChain* chain = nullptr;
  if (track == nullptr || !track->GetStrip().GetFxInsert(&insert, &chain, create ? 1 : 0, nullptr)) return nullptr;
  if (insert != nullptr) insert->Release();
  return static_cast<DOvChain*>(chain);
}

// Runs the driver test `test` (a disabled one, "Suite.DISABLED_Name") of this program in a fresh
// process whose environment is this one's with `told` over it; its output goes to `log`. 0 when
// the one test ran and passed, else the exit status (1 for a run that passed nothing); `said`
// gets the output.
inline int RunDriver(const std::string& test, const std::map<std::string, std::string>& told, const std::string& log,
                     std::string* said) {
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
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string brief = "--gtest_brief=1";
  char* argv[] = {self.data(), filter.data(), disabled.data(), brief.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  std::ifstream in(log);
  *said = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (code == 0 && said->find("[  PASSED  ] 1 test.") != std::string::npos) return 0;
  return code == 0 ? 1 : code;
}

}  // namespace kvpath
