// The whole path of a project's audio through separate processes: a headless driver puts a
// sox-made wave file on an audio track at one second, plays the project onto the WAV-file device
// and saves it; other runs of the driver load what was saved (after consolidating it, after
// converting it to 24 bits, as a bundle) and play it again. Every play writes the same file.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Before the window layer's menu header, whose name macros would rename the view's methods.
#include "edit/audio/fxprops/effectpropsview.h"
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
#include "app/zarvost/tests/audiopath_driver.h"
#include "app/zarvost/tests/zarvost_fixture.h"
#include "testing/jackaudiocapture.h"
#include "testing/jackd.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/xvfb.h"
#include "audio/base/dxconfig.h"
#include "base/regkey.h"
#include "audio/engine/fxchain.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "platform/com/guid.h"
#include "platform/win/registry.h"
#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/zarvost/korvantaapp.h"
#include "edit/plugins/pluginmanager.h"
#include "app/zarvost/mainframe.h"
#include "base/ui/uiservices.h"
#include "platform/win/config.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/pxgain/pxgain_ids.h"
#include "ui_test_util.h"
#include "views/factories/viewfactories.h"
#include "app/views/appviews.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using namespace kvpath;
using namespace std::chrono_literals;

// KV_PATH_STEP: "make" (KV_PATH_SOURCE at one second, played, saved as KV_PATH_PROJECT), "play"
// (KV_PATH_PROJECT loaded and played), "consolidate" and "deepen" (loaded, its audio consolidated
// or converted to 24 bits, played, saved again), "bundle" (loaded, saved as the bundle
// KV_PATH_BUNDLE).
TEST_F(AudioPathDriver, DISABLED_Step) {
  const std::string step = Told("KV_PATH_STEP");
  const std::string project = Told("KV_PATH_PROJECT");
  if (step == "make") {
    ASSERT_NO_FATAL_FAILURE(Make(Told("KV_PATH_SOURCE")));
    // A second audio track with its own file at the start, on the same bus.
    if (!Told("KV_PATH_SECOND").empty()) AddAudioTrack(kTrack + 1, Told("KV_PATH_SECOND"), 0);
    // KV_PATH_TITLE: the project's title.
    if (!Told("KV_PATH_TITLE").empty()) seq->m_title = Told("KV_PATH_TITLE").c_str();
    // KV_PATH_ABUT: the source once more on the same clip, right after the first (three seconds on).
    if (!Told("KV_PATH_ABUT").empty()) ASSERT_NO_FATAL_FAILURE(AddEvent(seq->GetTrack(kTrack), Told("KV_PATH_SOURCE"), 8 * seq->m_nTimebase));
  } else {
    ASSERT_NO_FATAL_FAILURE(Load(project));
  }
  if (step == "tracks") {
    // The saved project's tracks, each with its port and its clips' audio events.
    std::ofstream out(Told("KV_PATH_OUT"));
    for (int i = 0; i < seq->GetChildren()->GetCount(); ++i) {
      CTrack* track = seq->GetChildren()->GetItem(i);
      int events = 0;
      for (int s = 0; s < track->GetStreams()->GetCount(); ++s) events += track->GetStreams()->GetItem(s)->GetAudioEventCount();
      out << track->GetPort() << ' ' << events << '\n';
    }
    return;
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

// The sines (a quarter of a second), their first echo and part of the second at 48 kHz.
constexpr LONG kFxFrames = 28000;
constexpr LONG kFxSoundFrames = 12000;

// The chain of aux loop 0.
DOvChain* LoopChain(CSeq* seq) {
  IFxChain* chain = nullptr;
  if (!seq->GetFxLoop(0, nullptr, &chain, 0) || chain == nullptr) return nullptr;
  return static_cast<DOvChain*>(chain);
}

// The values of the effect's first parameters.
std::vector<float> ParamsOf(DOvChain* chain, int index, int count) {
  std::vector<float> values;
  CEffect* effect = chain->GetEffectObject(index);
  IMediaParams* params = nullptr;
  if (effect == nullptr ||
      effect->GetPlugInObject()->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)) != S_OK) {
    return values;
  }
  for (int i = 0; i < count; ++i) {
    float v = -1;
    params->GetParam(static_cast<DWORD>(i), &v);
    values.push_back(v);
  }
  params->Release();
  return values;
}

struct StoredEffect {
  const CLSID* clsid;
  std::vector<float> values;
};
// The delay (250 ms, feedback 0.5, wet) and the gain (0.5), as both chains hold them.
const StoredEffect kStoredEffects[] = {{&CLSID_TestDelay, {250.0f, 0.5f, 1.0f}}, {&CLSID_TestGain, {0.5f}}};

// The chain holds the stored effects with their values, the delay left out when it was.
void ExpectStoredEffects(DOvChain* chain, bool withDelay, const char* which) {
  ASSERT_NE(chain, nullptr) << which;
  std::vector<const StoredEffect*> wanted;
  for (const StoredEffect& e : kStoredEffects) {
    if (withDelay || e.clsid != &CLSID_TestDelay) wanted.push_back(&e);
  }
  ASSERT_EQ(chain->GetCount(), static_cast<int>(wanted.size())) << which;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    FxInfo info;
    ASSERT_TRUE(chain->GetEffectInfo(static_cast<int>(i), &info)) << which;
    EXPECT_EQ(info.clsid, *wanted[i]->clsid) << which << " " << i;
    EXPECT_EQ(ParamsOf(chain, static_cast<int>(i), static_cast<int>(wanted[i]->values.size())), wanted[i]->values)
        << which << " " << i;
  }
}

// KV_PATH_STEP "fxmake": a 24-bit 48 kHz project of two tracks (KV_PATH_MONO, KV_PATH_STEREO at
// 0); the first track's insert and aux loop 0 each hold the delay and the gain; played and saved.
// "fxplay": loaded and played; both chains and the effects' values as saved, or with
// KV_PATH_DROP=delay (the delay not installed) warning 14 and the gain alone.
TEST_F(AudioPathDriver, DISABLED_FxStep) {
  const std::string step = Told("KV_PATH_STEP");
  const std::string project = Told("KV_PATH_PROJECT");
  const bool dropped = Told("KV_PATH_DROP") == "delay";
  if (step == "fxmake") {
    seq = kvtest::MakePlaySeq();
    ASSERT_NE(seq, nullptr);
    AddAudioTrack(1, Told("KV_PATH_MONO"), 0);
    AddAudioTrack(2, Told("KV_PATH_STEREO"), 0);
    for (DOvChain* chain : {InsertChain(seq, true), LoopChain(seq)}) {
      ASSERT_NE(chain, nullptr);
      for (const StoredEffect& e : kStoredEffects) {
        FxInfo info;
        info.clsid = *e.clsid;
        const int index = chain->GetCount();
        ASSERT_EQ(chain->Insert(index, &info), S_OK) << std::hex << _theAudHR;
        IMediaParams* params = nullptr;
        ASSERT_EQ(chain->GetEffectObject(index)->GetPlugInObject()->QueryInterface(IID_IMediaParams,
                                                                                 reinterpret_cast<void**>(&params)),
                  S_OK);
        for (std::size_t i = 0; i < e.values.size(); ++i) {
          EXPECT_EQ(params->SetParam(static_cast<DWORD>(i), e.values[i]), S_OK);
        }
        params->Release();
      }
    }
  } else {
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    CFile file;
    ASSERT_TRUE(file.Open(project.c_str(), CFile::modeRead));
    EXPECT_EQ(seq->LoadFile(&file, project.c_str()), 21);
    file.Close();
    std::vector<int> warnings;
    for (int i = 0; i < seq->GetLoadWarnings().GetCount(); ++i) warnings.push_back(seq->GetLoadWarnings().GetAt(i));
    if (dropped) {
      EXPECT_NE(std::find(warnings.begin(), warnings.end(), 14), warnings.end()) << "warning 14";
    } else {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStoredEffects(InsertChain(seq, false), !dropped, "the track's insert"));
    ASSERT_NO_FATAL_FAILURE(ExpectStoredEffects(LoopChain(seq), !dropped, "the aux loop"));
  }
  ASSERT_NO_FATAL_FAILURE(Play(kFxFrames));
  if (step == "fxmake") ASSERT_NO_FATAL_FAILURE(Save(project));
}

// KV_PATH_STEP "applymake": a project of one audio track holding KV_PATH_SOURCE at 0, its insert
// holding the test gain at 0.5; saved. "applied": loaded; KV_PATH_OUT gets the number of effects
// in the track's insert, then the file each audio event of the track plays, one a line.
TEST_F(AudioPathDriver, DISABLED_ApplyFxStep) {
  const std::string project = Told("KV_PATH_PROJECT");
  if (Told("KV_PATH_STEP") == "applymake") {
    seq = kvtest::MakePlaySeq();
    ASSERT_NE(seq, nullptr);
    AddAudioTrack(kTrack, Told("KV_PATH_SOURCE"), 0);
    DOvChain* chain = InsertChain(seq, true, kTrack);
    ASSERT_NE(chain, nullptr);
    FxInfo info;
    info.clsid = CLSID_TestGain;
    ASSERT_EQ(chain->Insert(0, &info), S_OK) << std::hex << _theAudHR;
    IMediaParams* params = nullptr;
    ASSERT_EQ(chain->GetEffectObject(0)->GetPlugInObject()->QueryInterface(IID_IMediaParams,
                                                                         reinterpret_cast<void**>(&params)),
              S_OK);
    EXPECT_EQ(params->SetParam(0, 0.5f), S_OK);
    params->Release();
    ASSERT_NO_FATAL_FAILURE(Save(project));
    return;
  }
  ASSERT_NO_FATAL_FAILURE(Load(project));
  DOvChain* chain = InsertChain(seq, false, kTrack);
  std::ofstream out(Told("KV_PATH_OUT"));
  out << (chain != nullptr ? chain->GetCount() : 0) << '\n';
  CTrack* track = seq->GetTrack(kTrack);
  ASSERT_NE(track, nullptr);
  for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
    CStream* stream = track->GetStreams()->GetItem(s);
    for (int e = 0; e < stream->GetEventCount(); ++e) {
      CAudClip* clip = dynamic_cast<CAudClip*>(stream->GetChildAt(e)->GetAudEvent());
      CRegion* region = clip != nullptr ? clip->GetImp()->GetRegion(0) : nullptr;
      if (region != nullptr && region->GetFileRef() != nullptr) out << region->GetFileRef()->GetFileName() << '\n';
    }
  }
}

// KV_PATH_PROJECT loaded: the gain of its first track's first insert effect into KV_PATH_OUT.
TEST_F(AudioPathDriver, DISABLED_GainOfStep) {
  seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  const std::string project = Told("KV_PATH_PROJECT");
  CFile file;
  ASSERT_TRUE(file.Open(project.c_str(), CFile::modeRead));
  EXPECT_EQ(seq->LoadFile(&file, project.c_str()), 21);
  file.Close();
  DOvChain* chain = InsertChain(seq, false, kTrack);
  ASSERT_NE(chain, nullptr);
  ASSERT_GT(chain->GetCount(), 0);
  std::ofstream(Told("KV_PATH_OUT")) << ParamsOf(chain, 0, 1).at(0) << '\n';
}

// The first track's name, as the effect window's caption shows it.
constexpr const char* kWindowTrackName = "Stimme";

using kvtest::FindDescendant;

// KV_PATH_KIND "window": a project of one audio track (KV_PATH_SOURCE) whose insert holds the
// gain, saved as KV_PATH_PROJECT; then opened as the program's document, the gain's properties
// window shown and the project saved again with it open. KV_PATH_SPOTS receives where in that
// window (from its top left) the reset button's middle and the gain page's field lie.
TEST_F(AudioPathDriver, DISABLED_WindowStep) {
  const std::string project = Told("KV_PATH_PROJECT");
  ASSERT_NO_FATAL_FAILURE(Make(Told("KV_PATH_SOURCE")));
  seq->GetTrack(kTrack)->SetName(kWindowTrackName);
  DOvChain* chain = InsertChain(seq, true, kTrack);
  ASSERT_NE(chain, nullptr);
  FxInfo gain;
  gain.clsid = WindowOfPxGain() ? CLSID_PxGain : CLSID_TestGain;
  ASSERT_EQ(chain->Insert(0, &gain), S_OK) << std::hex << _theAudHR;
  ASSERT_NO_FATAL_FAILURE(Save(project));
  CSeq::Destroy(seq);
  seq = nullptr;
  clips.clear();

  // The program's document on a main frame of the program's.
  kv::zarvost::RegisterProgramResources();
  kv::app::InstallUiServices();
  CKorvantaApp& app = TestApp();
  app.m_pszRegistryKey = "Korvanta Music Software\\Korvanta ZARVO Start";
  app.m_pszProfileName = "1.0";
  CBaseAppViewFactory* registered = nullptr;
  if (!ViewFactoryRegistry().Lookup(static_cast<int>(ID_VIEW_EFFECTPROPS), &registered)) ASSERT_TRUE(RegisterViewFactories());
  auto* main = new CMainFrame;
  ASSERT_TRUE(main->LoadFrame(CMainFrame::kResourceId, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
  app.m_pMainWnd = main;
  main->ShowWindow(SW_SHOW);
  kv::ui::testing::PumpMessages();
  auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(project.c_str(), TRUE));
  ASSERT_NE(doc, nullptr);
  kv::ui::testing::PumpMessages();
  IFxChain* opened = EffectChains().FindChain(doc, kInsertTrack, kTrack);
  ASSERT_NE(opened, nullptr);
  FxInsertInfo info{};
  IUnknown* effect = nullptr;
  ASSERT_TRUE(opened->GetEffectInfo(0, &info));
  ASSERT_TRUE(opened->GetEffect(0, &effect));
  CFrameWnd* frame = CEffectPropsViewFactory::GetInstance().ShowEffectProps(doc, effect, info, kInsertTrack);
  ASSERT_NE(frame, nullptr);
  frame->SetWindowPos(nullptr, 220, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  kv::ui::testing::PumpMessages();
  auto* part = dynamic_cast<CEffectPropsFrame*>(frame);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->m_pView, nullptr);
  RECT window{}, reset{}, field{};
  frame->GetWindowRect(&window);
  HWND button = ::GetDlgItem(part->m_pView->m_hWnd, CEffectPropsView::kResetId);
  HWND edit = FindDescendant(part->m_pView->m_hWnd, WindowOfPxGain() ? kPxGainSliderId : kTestGainPageEditId);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(edit, nullptr);
  ::GetWindowRect(button, &reset);
  ::GetWindowRect(edit, &field);
  std::ofstream(Told("KV_PATH_SPOTS")) << (reset.left + reset.right) / 2 - window.left << ' '
                                       << (reset.top + reset.bottom) / 2 - window.top << ' ' << field.left - window.left
                                       << ' ' << field.top - window.top << ' ' << field.right - window.left << ' '
                                       << field.bottom - window.top << '\n';
  ASSERT_TRUE(doc->DoSave(project.c_str(), TRUE));
  frame->DestroyWindow();
  kv::ui::testing::PumpMessages();
  doc->OnCloseDocument();
  main->DestroyWindow();
  app.m_pMainWnd = nullptr;
  kv::ui::testing::PumpMessages();
}

class ProgramAudioPathTest : public ::testing::Test {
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
  int Drive(const std::string& step, const std::string& out, const std::map<std::string, std::string>& more = {},
            const char* test = "DISABLED_Step") {
    std::map<std::string, std::string> told{{"KV_PATH_STEP", step},
                                            {"KV_PATH_OUT", out},
                                            {"KV_PATH_PROJECT", project},
                                            {"KV_PATH_SOURCE", source},
                                            {"KV_PATH_DATA", (dir / "data").string()},
                                            {"KV_UI_BACKEND", "headless"}};
    for (const auto& [name, value] : more) told[name] = value;
    const std::string log = (dir / ("driver" + std::to_string(runs++) + ".log")).string();
    std::string said;
    const int code = RunDriver(std::string("AudioPathDriver.") + test, told, log, &said);
    if (code != 0) ADD_FAILURE() << step << ":\n" << said;
    return code;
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
  int runs = 0;
  std::string source, project;
  std::vector<short> samples;
};

// Made, played and saved by one process, loaded and played by a second: both files hold the
// source's samples on both channels from one second, and agree bit for bit.
TEST_F(ProgramAudioPathTest, ASavedProjectPlaysTheSameInAFreshProcess) {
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
TEST_F(ProgramAudioPathTest, ConsolidatedConvertedAndBundledTheProjectPlaysTheSame) {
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

// Two sox-made tracks in a 24-bit 48 kHz project whose first track's insert and first aux loop hold
// the delay and the gain, saved by one run and loaded by others.
class ProgramAudioPathFxTest : public ProgramAudioPathTest {
 protected:
  void SetUp() override {
    ProgramAudioPathTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mono = (dir / "sine440.wav").string();
    stereo = (dir / "sine1k.wav").string();
    const std::string sound = " synth " + std::to_string(kFxSoundFrames) + "s ";
    const std::string pad = " pad 0 " + std::to_string(kFxFrames + 9600 - kFxSoundFrames) + "s";
    ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 24 -c 1 '" + mono + "'" + sound + "sine 440 vol 0.25" + pad), 0);
    ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 24 -c 2 '" + stereo + "'" + sound +
                          "sine 1000 sine 1000 vol 0.25 remix 1v1 2v0.6" + pad),
              0);
  }
  int DriveFx(const std::string& step, const std::string& out, std::map<std::string, std::string> more = {}) {
    more["KV_PATH_KIND"] = "fx";
    more["KV_PATH_MONO"] = mono;
    more["KV_PATH_STEREO"] = stereo;
    more["KV_PATH_SOURCE"] = mono;
    return Drive(step, out, more, "DISABLED_FxStep");
  }
  // Both channels of a played file as floats, and of a source (the mono one on both).
  static std::vector<float> Frames(const std::string& path, int* channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> out(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, out.data(), info.frames);
    sf_close(file);
    *channels = info.channels;
    return out;
  }
  std::string mono, stereo;
};

// Loaded in a fresh process, the project has its insert's and its loop's chains with the effects'
// values, and plays bit for bit what the first process played; with the delay no longer installed
// it loads with warning 14 and plays the rest: the first track through the gain alone.
TEST_F(ProgramAudioPathFxTest, ChainsAndOutputSurviveAFreshProcess) {
  const std::string first = (dir / "fx1.wav").string(), second = (dir / "fx2.wav").string(),
                    third = (dir / "fx3.wav").string();
  ASSERT_EQ(DriveFx("fxmake", first), 0);
  ASSERT_EQ(DriveFx("fxplay", second), 0);
  int channels = 0;
  const std::vector<float> a = Frames(first, &channels);
  ASSERT_EQ(channels, 2);
  const std::vector<float> b = Frames(second, &channels);
  ASSERT_GE(a.size(), static_cast<std::size_t>(2 * kFxFrames));
  ASSERT_GE(b.size(), static_cast<std::size_t>(2 * kFxFrames));
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2 * kFxFrames, b.begin())) << "the second play differs";

  ASSERT_EQ(DriveFx("fxplay", third, {{"KV_PATH_DROP", "delay"}}), 0);
  const std::vector<float> c = Frames(third, &channels);
  int monoChannels = 0, stereoChannels = 0;
  const std::vector<float> m = Frames(mono, &monoChannels), s = Frames(stereo, &stereoChannels);
  ASSERT_EQ(monoChannels, 1);
  ASSERT_EQ(stereoChannels, 2);
  ASSERT_GE(m.size(), static_cast<std::size_t>(kFxFrames));
  ASSERT_GE(s.size(), static_cast<std::size_t>(2 * kFxFrames));
  ASSERT_GE(c.size(), static_cast<std::size_t>(2 * kFxFrames));
  double worst = 0, echoes = 0;
  for (std::size_t f = 0; f < static_cast<std::size_t>(kFxFrames); ++f) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const double want = 0.5 * m[f] + s[2 * f + ch];
      worst = std::max(worst, std::abs(c[2 * f + ch] - want));
      echoes = std::max(echoes, std::abs(a[2 * f + ch] - want));
    }
  }
  EXPECT_GT(echoes, 0.05) << "the saved project's delay was heard";
  EXPECT_LE(worst, 1e-6) << "the first track through the gain of 0.5, the second as it is";
}

// The program itself on a display of its own, its engine on the WAV-file device as AUD.INI chooses
// it (or on the JACK server, where the test's own client hears it), its MIDI on a JACK server of
// its own: a project the driver made of a three-second source at one second, opened from the
// command line, played and stopped by the space bar.
class ProgramAudioPathOnScreenTest : public ProgramAudioPathTest {
 protected:
  static constexpr LONG kLongFrames = 3 * kRate;

  void SetUp() override {
    ProgramAudioPathTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (kvtest::XvfbServer::FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd2 is not installed";
    longSource = (dir / "long.wav").string();
    ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + longSource + "' synth 3 sine 330 vol 0.5 2>/dev/null"), 0);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    // Definitions of the user's own, empty: start-up reads these instead of those installed beside the program.
    std::ofstream(dir / "config" / "MASTER.INS") << "; no instruments\n";
    ASSERT_TRUE(xvfb.Start(kvtest::XvfbServer::FindProgram("Xvfb"), "1024x768x24"));
    server = "kvaudiopath" + std::to_string(::getpid());
    {
      kvtest::JackStartLock lock;
      jackd = kvtest::SpawnJackd(server, kRate, 256);
    }
    ASSERT_NE(jackd, 0);
  }
  void TearDown() override {
    if (program > 0 && ::kill(program, 0) == 0) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
    kvtest::EndJackd(jackd);
    xvfb.Stop();
    ProgramAudioPathTest::TearDown();
  }

  // The settings a user gives the engine: the driver's data folder, the WAV-file device writing
  // `out` (its input reads the source), 44.1 kHz, and further [Wave] lines (SmpteMode=0 keeps the
  // audio on its own clock: following the sequencer's clock stretches it).
  void WriteAudIni(const std::string& out, const std::string& more) {
    std::ofstream(dir / "config" / "AUD.INI") << "[Aud]\nDataDir=" << (dir / "data").string() << "\n[Wave]\nDevices=wavefile\nWaveOutFile="
                                              << out << "\nWaveInFile=" << longSource << "\nFs=2\n" << more;
  }
  // The settings of a play on the test's JACK server: the driver's data folder and 44.1 kHz, the
  // engine on its own clock.
  void WriteJackAudIni() {
    std::ofstream(dir / "config" / "AUD.INI") << "[Aud]\nDataDir=" << (dir / "data").string() << "\n[Wave]\nDevices=jack\nJackServer="
                                              << server << "\nFs=2\nSmpteMode=0\n";
  }
  // Space plays the open project from its start onto JACK while the test's client, wired to the
  // program's main outputs, hears it; space stops once three seconds were heard after the play
  // began (the source lies at one second and lasts half a second). The loudest sample of each
  // channel heard. The client lives in a process of its own: a JACK client leaves state behind in
  // its process, and the later tests' forked clients, taking it over, found no server.
  void PlayAndCapture(float loudest[2]) {
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::_exit(HearInChild(toChild[0], fromChild[1]));
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ASSERT_GT(child, 0);
    struct Ends {
      int to, from;
      pid_t child;
      ~Ends() {
        ::close(to);
        ::close(from);
        ::waitpid(child, nullptr, 0);
      }
    } ends{toChild[1], fromChild[0], child};
    ASSERT_EQ(ReadLine(ends.from), "ready") << "the test's JACK client found no server or outputs\n" << Log();
    X("xdotool mousemove 600 400 click 1");
    X("xdotool key space");
    ASSERT_EQ(AwaitAnswer("Playing", "Yes"), "Yes") << Log();
    ASSERT_EQ(::write(ends.to, "go\n", 3), 3);
    const std::string heard = ReadLine(ends.from);
    X("xdotool key space");
    EXPECT_EQ(AwaitAnswer("Playing", "No"), "No") << Log();
    ASSERT_EQ(std::sscanf(heard.c_str(), "%f %f", &loudest[0], &loudest[1]), 2) << "the client heard too little: " << heard;
  }
  // The client's side: "ready" once it hears the outputs, then on "go" the loudest samples.
  int HearInChild(int in, int out) const {
    kvtest::JackAudioCapture capture;
    if (!capture.Open(server)) return 2;
    for (int c = 0; c < 2; ++c) {
      const std::string output = c == 0 ? "kvwave:out_1_L" : "kvwave:out_1_R";
      bool up = false;
      for (int i = 0; i < 1500 && !(up = jack_port_by_name(capture.Get(), output.c_str()) != nullptr); ++i) {
        std::this_thread::sleep_for(20ms);
      }
      if (!up || jack_connect(capture.Get(), output.c_str(), capture.PortName(c).c_str()) != 0) return 3;
    }
    capture.Capture(true);
    if (::write(out, "ready\n", 6) != 6 || ReadLine(in) != "go") return 4;
    const std::size_t enough = capture.Captured() + 3 * kRate;
    for (int i = 0; i < 3000 && capture.Captured() < enough; ++i) std::this_thread::sleep_for(20ms);
    capture.Capture(false);
    if (capture.Captured() < enough) return 5;
    float loudest[2] = {0, 0};
    for (int c = 0; c < 2; ++c) {
      for (std::size_t f = 0; f < capture.Captured(); ++f) loudest[c] = std::max(loudest[c], std::abs(capture.Channel(c)[f]));
    }
    char said[64];
    const int n = std::snprintf(said, sizeof said, "%.9g %.9g\n", loudest[0], loudest[1]);
    return ::write(out, said, static_cast<std::size_t>(n)) == n ? 0 : 6;
  }
  // A line from the pipe without its newline; what came before the end when the writer went.
  static std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // The play heard the source at `gain` times its level on both channels. The source's samples
  // are 16-bit and the engine may carry a halved odd one rounded to that depth: one step of 16 bits
  // apart.
  void ExpectHeard(double gain, const char* which) {
    float loudest[2] = {-1, -1};
    ASSERT_NO_FATAL_FAILURE(PlayAndCapture(loudest));
    int peak = 0;
    for (short v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    ASSERT_GT(peak, 16000);
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(loudest[c], gain * peak / 32768.0, 1.0 / 32768) << which << ", channel " << c;
  }
  std::vector<short> LongSource() const {
    SF_INFO info{};
    SNDFILE* file = sf_open(longSource.c_str(), SFM_READ, &info);
    std::vector<short> samples(static_cast<std::size_t>(kLongFrames));
    if (file == nullptr || sf_read_short(file, samples.data(), kLongFrames) != kLongFrames) samples.clear();
    if (file != nullptr) sf_close(file);
    return samples;
  }
  // The program opened with the project: space with the pointer on the project plays; once the
  // device has written past the source's first half second, space stops; File, Exit ends it
  // cleanly, no dropout reported on the way.
  void PlayAndStop(const std::string& played) {
    ASSERT_NO_FATAL_FAILURE(Launch());

    X("xdotool mousemove 380 200 click 1");
    X("xdotool key space");
    ASSERT_EQ(AwaitAnswer("Playing", "Yes"), "Yes") << Log();
    const std::uintmax_t enough = kAt + kSourceFrames + 4096;
    for (int i = 0; i < 3000 && WrittenFrames(played) < enough; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_GE(WrittenFrames(played), enough) << Log();
    X("xdotool key space");
    EXPECT_EQ(AwaitAnswer("Playing", "No"), "No") << Log();
    const std::string shown = X("xdotool search --onlyvisible --name 'Audio-Dropout'");
    EXPECT_TRUE(shown.empty()) << "a dropout was reported\n" << Log();

    X("xdotool mousemove 600 400 click 1");
    ASSERT_NO_FATAL_FAILURE(ExitFromFileMenu());
  }
  // The program opened with the project, its main window up and the engine answering.
  void Launch() {
    kvtest::NameMidiInputForStart((dir / "config").string());
    kvtest::MarkCoreProfiledForStart((dir / "config").string());
    program = kvtest::Spawn({"/bin/sh", "-c", "exec '" + std::string(ZARVOST_PROGRAM) + "' '" + project + "' >'" +
                                                  (dir / "program.log").string() + "' 2>&1"},
                            {"DISPLAY=" + xvfb.Name(), "JACK_DEFAULT_SERVER=" + server, "KV_CONFIG_ROOT=" + (dir / "config").string(),
                             "XDG_RUNTIME_DIR=" + (dir / "run").string(), "XDG_DATA_HOME=" + (dir / "xdg").string()});
    ASSERT_GT(program, 0);
    // Within a minute: a program held up before it shows the project fails the test.
    ASSERT_FALSE(AwaitWindow("'song\\.kvp'").empty()) << Log();
    ASSERT_EQ(AwaitAnswer("Playing", "No"), "No") << Log();
  }
  // The first shown window whose name matches, or empty after a minute.
  std::string AwaitWindow(const std::string& name) const {
    std::string found;
    for (int i = 0; i < 3000 && (found = X("xdotool search --onlyvisible --name " + name)).empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    return found.substr(0, found.find('\n'));
  }
  // The save question's box once shown, else empty after half a minute.
  std::string AwaitSaveQuestion() const {
    std::string question;
    for (int i = 0; i < 1500 && question.empty(); ++i) {
      const std::string box = X("xdotool search --onlyvisible --class '^#32770$' | head -n 1");
      if (!box.empty() && X("xdotool getwindowname " + box) == "ZARVO Start\n") question = box.substr(0, box.find('\n'));
      if (question.empty()) std::this_thread::sleep_for(20ms);
    }
    return question;
  }
  // File, Exit: the program ends cleanly; with `discard` the project was changed since its last
  // save and the save question is answered No.
  void ExitFromFileMenu(bool discard = false) {
    const std::string menus = X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l");
    X("xdotool key alt+d");
    for (int i = 0; i < 1500 && X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l") == menus; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    X("xdotool key b");
    if (discard) {
      const std::string question = AwaitSaveQuestion();
      ASSERT_FALSE(question.empty()) << "no save question\n" << Log();
      X("xdotool mousemove --window " + question + " 10 10");
      X("xdotool key alt+n");
    }
    const int status = kvtest::WaitForEnd(program, 30s);
    program = 0;
    ASSERT_EQ(status, 0) << Log();
    const std::string log = Log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
  }
  std::string X(const std::string& command) const { return kvtest::RunX(xvfb.Name(), command); }
  // Alt and the menu's letter, then the keys once the menu is shown (`menus`: the number of top
  // windows before).
  void MenuKeys(const std::string& menus, const char* bar, const std::string& keys) const {
    const auto shown = [&] { return X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l"); };
    // A menu chosen from just before may still be on the screen: its going comes first, or the
    // keys would reach it instead of this one.
    for (int i = 0; i < 1500 && shown() != menus; ++i) std::this_thread::sleep_for(20ms);
    X(std::string("xdotool key alt+") + bar);
    for (int i = 0; i < 1500 && shown() == menus; ++i) std::this_thread::sleep_for(20ms);
    X("xdotool key " + keys);
  }
  // The program's answer to a request once it is `wanted`, else the last one after a minute.
  std::string AwaitAnswer(const std::string& item, const std::string& wanted) const {
    std::string answer;
    for (int i = 0; i < 3000 && (answer = AskProgram(dir / "run", item)) != wanted; ++i) std::this_thread::sleep_for(20ms);
    return answer;
  }
  std::string Log() const {
    std::ifstream in(dir / "program.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Frames the device has written so far (16-bit stereo after the 44-byte header).
  static std::uintmax_t WrittenFrames(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec || size < 44 ? 0 : (size - 44) / 4;
  }

  // move: rather than reset and cancel, PX Gain's slider moved to gain 0.5, the project closed
  // from the File menu with its save question answered yes, and played by a fresh run with the
  // engine on the test's JACK server.
  void ReopenAndResetEffectWindow(const std::string& effectName, bool pxGain, bool move = false);

  kvtest::XvfbServer xvfb;
  std::string server, longSource;
  pid_t jackd = 0;
  pid_t program = 0;
};

// The program plays onto the WAV-file device bit for bit what the headless run played: silence,
// then the source on both channels from one second, over all that both files hold.
TEST_F(ProgramAudioPathOnScreenTest, PlayAndStopByKeysWriteWhatTheHeadlessRunPlayed) {
  const std::string headless = (dir / "headless.wav").string(), played = (dir / "program.wav").string();
  ASSERT_EQ(Drive("make", headless, {{"KV_PATH_SOURCE", longSource}}), 0);
  WriteAudIni(played, "SmpteMode=0\n");
  ASSERT_NO_FATAL_FAILURE(PlayAndStop(played));

  std::vector<short> hl, hr, pl, pr;
  ASSERT_NO_FATAL_FAILURE(ReadPlayed(headless, &hl, &hr));
  ASSERT_NO_FATAL_FAILURE(ReadPlayed(played, &pl, &pr));
  const std::size_t both = std::min(hl.size(), pl.size());
  ASSERT_GE(both, static_cast<std::size_t>(kAt + kSourceFrames));
  EXPECT_TRUE(std::equal(hl.begin(), hl.begin() + static_cast<std::ptrdiff_t>(both), pl.begin())) << "left";
  EXPECT_TRUE(std::equal(hr.begin(), hr.begin() + static_cast<std::ptrdiff_t>(both), pr.begin())) << "right";
  // What both hold: silence, then the source on both channels.
  const std::vector<short> source = LongSource();
  ASSERT_EQ(source.size(), static_cast<std::size_t>(kLongFrames));
  EXPECT_EQ(std::count(pl.begin(), pl.begin() + kAt, 0), kAt);
  EXPECT_TRUE(std::equal(pl.begin() + kAt, pl.begin() + static_cast<std::ptrdiff_t>(both), source.begin())) << "the source from one second";
  EXPECT_TRUE(std::equal(pl.begin(), pl.begin() + static_cast<std::ptrdiff_t>(both), pr.begin())) << "both channels";
}

// Projekt > "Audio-Datei exportieren..." on a project of two sox-made clips opens the export
// dialog; a typed name and OK write the mix that soxi reads. "In Spur(en) abmischen..." opens its
// dialog, and OK adds an audio track holding the mix; Ctrl+Z takes it away again (each state
// saved and read back by a driver run).
TEST_F(ProgramAudioPathOnScreenTest, TheProjectMenuExportsAndBouncesTheMix) {
  if (kvtest::XvfbServer::FindProgram("soxi").empty()) KV_MISSING_PEER("soxi is not installed");
  const std::string second = (dir / "second.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 2 '" + second + "' synth 1 sine 660 vol 0.3 2>/dev/null"), 0);
  ASSERT_EQ(Drive("make", (dir / "made.wav").string(), {{"KV_PATH_SECOND", second}, {"KV_PATH_TITLE", "Abendlied"}}), 0);
  WriteAudIni((dir / "played.wav").string(), "SmpteMode=0\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  X("xdotool mousemove 380 200 click 1");
  const std::string menus = X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l");
  auto projectMenu = [&](const char* key) {
    X("xdotool key alt+p");
    for (int i = 0; i < 1500 && X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l") == menus; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    X(std::string("xdotool key ") + key);
  };

  fs::create_directories(dir / "out");
  projectMenu("x");
  const std::string exportDialog = AwaitWindow("'Audio exportieren'");
  ASSERT_FALSE(exportDialog.empty()) << Log();
  X("xdotool windowfocus --sync " + exportDialog);
  // A "*" would be a filter here: the dialog puts it in itself where several files are made.
  X("xdotool type --delay 10 '" + (dir / "out" / "mix.wav").string() + "'");
  X("xdotool key Return");
  const fs::path mix = dir / "out" / "mix.wav";
  for (int i = 0; i < 3000 && (!fs::exists(mix) || !X("xdotool search --onlyvisible --name 'Audio exportieren'").empty()); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(fs::exists(mix)) << Log();
  std::string said;
  for (const auto& [option, want] : {std::pair{"-c", "2"}, std::pair{"-r", "44100"}, std::pair{"-b", "16"}}) {
    ASSERT_EQ(kvtest::Run(std::string("soxi ") + option + " '" + mix.string() + "' > '" + (dir / "soxi").string() + "'"), 0);
    std::ifstream in(dir / "soxi");
    std::getline(in, said);
    EXPECT_EQ(said, want) << option;
  }
  ASSERT_EQ(kvtest::Run("soxi -s '" + mix.string() + "' > '" + (dir / "soxi").string() + "'"), 0);
  std::ifstream frames(dir / "soxi");
  long long length = 0;
  frames >> length;
  EXPECT_GE(length, kAt + kSourceFrames);

  // The Windows Media type asks for its encoding settings; OK writes the mix as WMA version 2
  // with the project's title.
  if (kvtest::XvfbServer::FindProgram("ffprobe").empty()) KV_MISSING_PEER("ffprobe is not installed");
  projectMenu("x");
  const std::string wmaDialog = AwaitWindow("'Audio exportieren'");
  ASSERT_FALSE(wmaDialog.empty()) << Log();
  X("xdotool windowfocus --sync " + wmaDialog);
  X("xdotool type --delay 10 '" + (dir / "out" / "mix.wma").string() + "'");
  X("xdotool key alt+t Home Down Down Return");
  const std::string options = AwaitWindow("'Kodierungseinstellungen f.*r Microsoft Audio'");
  ASSERT_FALSE(options.empty()) << Log();
  X("xdotool windowfocus --sync " + options);
  X("xdotool key Return");
  const fs::path wma = dir / "out" / "mix.wma";
  for (int i = 0; i < 3000 && (!fs::exists(wma) || !X("xdotool search --onlyvisible --name 'Kodierungseinstellungen'").empty()); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(fs::exists(wma)) << Log();
  std::string probed;
  ASSERT_EQ(kvtest::Run("ffprobe -v error -show_entries stream=codec_name:format_tags=title -of default=nw=1 '" + wma.string() +
                            "' > '" + (dir / "probe").string() + "'"),
            0);
  {
    std::ifstream in(dir / "probe");
    probed.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(probed.find("codec_name=wmav2"), std::string::npos) << probed;
  EXPECT_NE(probed.find("TAG:title=Abendlied"), std::string::npos) << probed;

  // The audio tracks holding a clip, as the driver reads the project back after Ctrl+S; asked
  // again while the program is still busy with the last step (at most 30 times).
  auto savedAudioTracks = [&](int wanted) {
    int count = -1;
    for (int attempt = 0; attempt < 30 && count != wanted; ++attempt) {
      X("xdotool key ctrl+s");
      const std::string out = (dir / "tracks.txt").string();
      fs::remove(out);
      if (Drive("tracks", out) != 0) return -1;
      std::ifstream in(out);
      count = 0;
      for (std::string line; std::getline(in, line);) count += line == "-1 1" ? 1 : 0;
    }
    return count;
  };
  EXPECT_EQ(savedAudioTracks(2), 2);
  projectMenu("parenright");
  const std::string bounceDialog = AwaitWindow("'In Spur\\(en\\) abmischen'");
  ASSERT_FALSE(bounceDialog.empty()) << Log();
  X("xdotool windowfocus --sync " + bounceDialog);
  X("xdotool key Return");
  EXPECT_EQ(savedAudioTracks(3), 3) << Log();
  X("xdotool key ctrl+z");
  EXPECT_EQ(savedAudioTracks(2), 2) << Log();
  X("xdotool mousemove 600 400 click 1");
  ASSERT_NO_FATAL_FAILURE(ExitFromFileMenu());
}

// Projekt, "Audio-Effekte anwenden" on a project whose one audio track holds a sox-made second of
// stereo and the gain at 0.5 in its insert, everything selected: OK renders the clip through the
// gain into a new clip and empties the insert; saved, the new clip's file is the source halved
// (within one step of 16 bits), two channels at 44.1 kHz, and the project read back has no effect
// in the insert. The delete of the rendered source, on the track the render exchanged, once
// left a freed clip in the engine's track.
TEST_F(ProgramAudioPathOnScreenTest, ApplyingTheAudioEffectsRendersTheInsertIntoANewClip) {
  if (kvtest::XvfbServer::FindProgram("soxi").empty()) KV_MISSING_PEER("soxi is not installed");
  if (kvtest::Run("/usr/bin/python3 -c 'import soundfile, numpy' 2>/dev/null") != 0) {
    KV_MISSING_PEER("python3-soundfile or python3-numpy is not installed");
  }
  const std::string stereo = (dir / "stereo.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 2 '" + stereo + "' synth 1 sine 440 sine 660 vol 0.5 2>/dev/null"), 0);
  // The program finds the gain in its own configuration.
  kv::SetConfigRootForTesting((dir / "config").string());
  kv::registry::ReloadForTesting();
  RegisterGainWithPages();
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Drive("applymake", (dir / "made.txt").string(), {{"KV_PATH_SOURCE", stereo}, {"KV_PATH_KIND", "window"}},
                  "DISABLED_ApplyFxStep"),
            0);
  WriteAudIni((dir / "played.wav").string(), "SmpteMode=0\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  X("xdotool mousemove 380 200 click 1");
  // The pointer leaves the place where the menus open: resting over an item, it would choose
  // where the keys start.
  X("xdotool mousemove 900 650");
  const std::string menus = X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l");
  auto menu = [&](const char* bar, const std::string& keys) { MenuKeys(menus, bar, keys); };
  // Bearbeiten, Auswählen, Alles; then Projekt and down to "Audio-Effekte anwenden" (the menu
  // leaves out what the project cannot use).
  menu("b", "u a");
  menu("p", "Down Down Down Down");
  X("xdotool key Return");
  const std::string confirm = AwaitWindow("'^Audio-Effekte anwenden$'");
  ASSERT_FALSE(confirm.empty()) << Log();
  X("xdotool windowfocus --sync " + confirm);
  X("xdotool key Return");
  // Saved until the driver reads the insert emptied and the new clip's file.
  const std::string out = (dir / "applied.txt").string();
  int effects = -1;
  std::string file;
  for (int attempt = 0; attempt < 30 && !(effects == 0 && !file.empty()); ++attempt) {
    X("xdotool key ctrl+s");
    fs::remove(out);
    if (Drive("applied", out, {{"KV_PATH_KIND", "window"}}, "DISABLED_ApplyFxStep") != 0) continue;
    std::ifstream in(out);
    in >> effects;
    file.clear();
    std::getline(in, file);
    std::getline(in, file);
    if (!(effects == 0 && !file.empty())) std::this_thread::sleep_for(200ms);
  }
  ASSERT_EQ(effects, 0) << Log();
  ASSERT_FALSE(file.empty()) << Log();
  EXPECT_NE(fs::path(file).filename(), fs::path(stereo).filename()) << "a new file";
  std::string said;
  for (const auto& [option, want] : {std::pair{"-c", "2"}, std::pair{"-r", "44100"}}) {
    ASSERT_EQ(kvtest::Run(std::string("soxi ") + option + " '" + file + "' > '" + (dir / "soxi").string() + "'"), 0);
    std::ifstream in(dir / "soxi");
    std::getline(in, said);
    EXPECT_EQ(said, want) << option;
  }
  const std::string script = (dir / "half.py").string();
  std::ofstream(script) << "import sys, numpy, soundfile\n"
                           "made, _ = soundfile.read(sys.argv[1], dtype='int16', always_2d=True)\n"
                           "source, _ = soundfile.read(sys.argv[2], dtype='int16', always_2d=True)\n"
                           "n = min(len(made), len(source))\n"
                           "ok = n >= len(source) - 1 and made.shape[1] == 2 and numpy.abs(made[:n].astype(float) - "
                           "0.5 * source[:n]).max() <= 1.0\n"
                           "sys.exit(0 if ok else 1)\n";
  EXPECT_EQ(kvtest::Run("/usr/bin/python3 '" + script + "' '" + file + "' '" + stereo + "'"), 0) << "the source halved";
  ASSERT_NO_FATAL_FAILURE(ExitFromFileMenu());
}

// Projekt, "&Verbinden..." on a project whose clip holds the sox-made source twice, one right
// after the other, all selected: the saved project holds one audio event, and Ctrl+Z brings
// back the two (each state saved and read back by a driver run).
TEST_F(ProgramAudioPathOnScreenTest, TheProjectMenusJoinMakesOneEventAndUndoBringsBackTheTwo) {
  ASSERT_EQ(Drive("make", (dir / "made.wav").string(), {{"KV_PATH_SOURCE", longSource}, {"KV_PATH_ABUT", "1"}}), 0);
  WriteAudIni((dir / "played.wav").string(), "SmpteMode=0\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  X("xdotool mousemove 380 200 click 1");
  const std::string menus = X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l");
  auto menu = [&](const char* bar, const std::string& keys) { MenuKeys(menus, bar, keys); };
  // The audio events of the audio track, as the driver reads the project back after Ctrl+S;
  // asked again while the program is still busy with the last step (at most 30 times).
  auto savedEvents = [&](int wanted) {
    int events = -1;
    for (int attempt = 0; attempt < 30 && events != wanted; ++attempt) {
      X("xdotool key ctrl+s");
      const std::string out = (dir / "tracks.txt").string();
      fs::remove(out);
      if (Drive("tracks", out) != 0) return -1;
      std::ifstream in(out);
      for (int port = 0, n = 0; in >> port >> n;) {
        if (port == -1) events = n;
      }
    }
    return events;
  };
  EXPECT_EQ(savedEvents(2), 2);
  // Bearbeiten, Auswählen, Alles; then Projekt, Verbinden.
  menu("b", "u a");
  menu("p", "v");
  EXPECT_EQ(savedEvents(1), 1) << Log();
  X("xdotool key ctrl+z");
  EXPECT_EQ(savedEvents(2), 2) << Log();
  X("xdotool mousemove 600 400 click 1");
  ASSERT_NO_FATAL_FAILURE(ExitFromFileMenu());
}

// With the settings as they come the engine follows the sequencer's clock, lengthening and
// shortening its blocks by the drift: the play runs on without a dropout, silent until the
// source starts about one second in.
TEST_F(ProgramAudioPathOnScreenTest, FollowingTheSequencersClockThePlayRunsWithoutADropout) {
  const std::string headless = (dir / "headless.wav").string(), played = (dir / "program.wav").string();
  ASSERT_EQ(Drive("make", headless, {{"KV_PATH_SOURCE", longSource}}), 0);
  WriteAudIni(played, "");
  ASSERT_NO_FATAL_FAILURE(PlayAndStop(played));
  std::vector<short> pl, pr;
  ASSERT_NO_FATAL_FAILURE(ReadPlayed(played, &pl, &pr));
  const auto first = std::find_if(pl.begin(), pl.end(), [](short v) { return v != 0; }) - pl.begin();
  EXPECT_NEAR(static_cast<double>(first), static_cast<double>(kAt), kRate / 20.0) << "the source within 50 ms of one second";
}

// A project saved with an effect's properties window open on its first track's insert: the program
// reopens the window at its place, named after the effect, the track and the project, with the
// effect's page drawn (its control stands out from the page around it); "Rücksetzen und
// Abbrechen" closes it and the program runs on.
void ProgramAudioPathOnScreenTest::ReopenAndResetEffectWindow(const std::string& effectName, bool pxGain, bool move) {
  if (kvtest::XvfbServer::FindProgram("import").empty()) KV_MISSING_PEER("ImageMagick is not installed");
  // The program finds the plug-ins in its own configuration.
  kv::SetConfigRootForTesting((dir / "config").string());
  kv::registry::ReloadForTesting();
  RegisterGainWithPages();
  if (pxGain) RegisterPxGain();
  // A server cycle lost on a loaded machine is no dropout notice for this test to answer.
  if (move) {
    CRegKeyBase("Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\Audio Dropout", TRUE, HKEY_CURRENT_USER)
        .SetDword("Show Dropout Dialog", 0);
  }
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
  ASSERT_FALSE(HasFatalFailure());
  const std::string spots = (dir / "spots.txt").string();
  ASSERT_EQ(Drive("window", (dir / "made.wav").string(),
                  {{"KV_PATH_KIND", "window"}, {"KV_PATH_SPOTS", spots}, {"KV_PATH_EFFECT", pxGain ? "px" : ""}},
                  "DISABLED_WindowStep"),
            0);
  int resetX = 0, resetY = 0, left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_TRUE(std::ifstream(spots) >> resetX >> resetY >> left >> top >> right >> bottom);
  ASSERT_GT(left, 8);
  ASSERT_GT(right - left, 8);
  if (move) {
    WriteJackAudIni();
  } else {
    WriteAudIni((dir / "program.wav").string(), "SmpteMode=0\n");
  }
  ASSERT_NO_FATAL_FAILURE(Launch());

  const std::string title = "'^1-" + effectName + " \\[1: " + kWindowTrackName + "\\] - song\\.kvp$'";
  const std::string window = AwaitWindow(title);
  ASSERT_FALSE(window.empty()) << Log();
  // Its page drawn: the gain's field stands out from the page around it.
  const fs::path picture = dir / "window.ppm";
  int fieldInside[3] = {}, around[3] = {};
  bool drawn = false;
  std::string magic;
  int width = 0, height = 0, most = 0;
  for (int i = 0; i < 100 && !drawn; ++i) {
    X("import -window " + window + " -depth 8 ppm:'" + picture.string() + "'");
    std::ifstream in(picture, std::ios::binary);
    if (!(in >> magic >> width >> height >> most) || magic != "P6" || most != 255) continue;
    in.get();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())) || right >= width ||
        bottom >= height) {
      continue;
    }
    // Some pixel of the control's middle row differs from the page beside it.
    const int y = (top + bottom) / 2;
    for (int c = 0; c < 3; ++c) around[c] = rgb[(static_cast<std::size_t>(y) * width + left - 4) * 3 + c];
    for (int x = left + 1; x < right - 1 && !drawn; ++x) {
      for (int c = 0; c < 3; ++c) fieldInside[c] = rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c];
      drawn = !std::equal(fieldInside, fieldInside + 3, around);
    }
    if (!drawn) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(drawn) << magic << " " << width << "x" << height << " " << left << "," << top << "-" << right << ","
                     << bottom << ": the field " << fieldInside[0] << "," << fieldInside[1] << "," << fieldInside[2]
                     << " against the page " << around[0] << "," << around[1] << "," << around[2];

  const std::string geometry = X("xdotool getwindowgeometry --shell " + window);
  int x = -1, y = -1;
  ASSERT_EQ(std::sscanf(geometry.substr(geometry.find("X=")).c_str(), "X=%d\nY=%d", &x, &y), 2) << geometry;
  if (move) {
    // Five clicks into the track left of the thumb, each a page (a tenth of the gain) down: from
    // the middle (gain 1) to 0.5.
    const int height = bottom - top, row = y + (top + bottom) / 2;
    X("xdotool mousemove --sync " + std::to_string(x + left + height + 4) + " " + std::to_string(row) +
      " click --repeat 5 1");
    // Nothing but the slider changed the project since it was loaded: File, Close asks whether to
    // save it, and Enter (yes) saves it under its name, no file dialog on the way.
    const auto written = fs::last_write_time(project);
    X("xdotool mousemove 600 400 click 1");
    const std::string before = X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l");
    X("xdotool key alt+d");
    for (int i = 0; i < 1500 && X("xdotool search --onlyvisible --maxdepth 1 --name '' | wc -l") == before; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    X("xdotool key i");
    // The question is a message box, not the main window that the closed project leaves named so.
    const std::string question = AwaitSaveQuestion();
    ASSERT_FALSE(question.empty()) << "no save question: the project was not marked modified\n" << Log();
    X("xdotool mousemove --window " + question + " 10 10");
    X("xdotool key Return");
    for (int i = 0; i < 1500 && fs::last_write_time(project) == written; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_NE(fs::last_write_time(project), written) << "the project was not saved\n" << Log();
    bool closed = false;
    for (int i = 0; i < 1500 && !(closed = X("xdotool search --onlyvisible --name " + title).empty()); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(closed) << "the project's effect window stayed\n" << Log();
    EXPECT_TRUE(X("xdotool search --onlyvisible --name 'Speichern unter'").empty());
    ASSERT_NO_FATAL_FAILURE(ExitFromFileMenu());
    const std::string gain = (dir / "gain.txt").string();
    ASSERT_EQ(Drive("gainof", gain, {{"KV_PATH_KIND", "window"}, {"KV_PATH_EFFECT", "px"}}, "DISABLED_GainOfStep"), 0);
    float stored = -1;
    ASSERT_TRUE(std::ifstream(gain) >> stored);
    EXPECT_FLOAT_EQ(stored, 0.5f) << "the saved project's PX Gain";

    // A fresh run of the program on the saved project: the test's JACK client hears the source at
    // half its level; five clicks right of the thumb take the gain back to 1, and the next play is
    // heard at the source's own level.
    ASSERT_NO_FATAL_FAILURE(Launch());
    const std::string reopened = AwaitWindow(title);
    ASSERT_FALSE(reopened.empty()) << Log();
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(0.5, "played by a fresh run"));
    X("xdotool mousemove --sync " + std::to_string(x + right - height - 4) + " " + std::to_string(row) + " click --repeat 5 1");
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(1.0, "after the slider moved back"));
    // The slider moved after the last save: the end asks, and No leaves the saved gain alone.
    ASSERT_NO_FATAL_FAILURE(ExitFromFileMenu(true));
    return;
  }
  X("xdotool mousemove --sync " + std::to_string(x + resetX) + " " + std::to_string(y + resetY) + " click 1");
  bool gone = false;
  for (int i = 0; i < 1500 && !(gone = X("xdotool search --onlyvisible --name " + title).empty()); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << Log();
  EXPECT_EQ(::kill(program, 0), 0) << Log();
  EXPECT_EQ(AwaitAnswer("Playing", "No"), "No") << Log();
  ASSERT_NO_FATAL_FAILURE(ExitFromFileMenu());
}


TEST_F(ProgramAudioPathOnScreenTest, ASavedEffectWindowReopensWithItsPageAndResetAndCancelClosesIt) {
  ReopenAndResetEffectWindow("Test Gain", false);
}

// The same with PX Gain, whose page is KVDXPX1's proxy over the plug-in's dialog template: the
// slider is drawn in the reopened window.
TEST_F(ProgramAudioPathOnScreenTest, APxGainWindowReopensWithTheProxysPageAndResetAndCancelClosesIt) {
  ReopenAndResetEffectWindow("PX Gain", true);
}

// Clicks into PX Gain's slider in the reopened window set the gain and mark the project: closing it
// asks to save, the saved project holds the new state, and a fresh run of the program plays it at
// half the level, as the test's JACK client hears; moved back, the slider gives the full level.
TEST_F(ProgramAudioPathOnScreenTest, MovingPxGainsSliderMarksTheProjectAndAFreshRunPlaysTheSavedGain) {
  ReopenAndResetEffectWindow("PX Gain", true, true);
}

}  // namespace
