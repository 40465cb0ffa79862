// The offline mixdown commands over a recording engine: the range, the render copy and its
// clean-up, the names of the rendered files, the engine's failures, the shared settings put back,
// and the bounce to tracks with its undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "app/undo/snapshot.h"
#include "audio/mix/trackparams.h"
#include "base/ui/uiservices.h"
#include "core/tests/audio_fakes.h"
#include "core/tests/mixer_fakes.h"
#include "audio/engine/audtransport.h"
#include "audio/base/audchannels.h"
#include "audio/mix/fxbus.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "edit/audio/tests/mixdown_fixture.h"
#include "core/tests/stream_fixture.h"
#include "testing/automation_stubs.h"
#include "edit/audio/audioexport.h"
#include "edit/audio/mixdowncmds.h"
#include "edit/audio/mixdowndlg.h"
#include "edit/doccmds/clipcmds.h"
#include "edit/plugins/fxcmds.h"
#include "edit/plugins/fxpropsclose.h"
#include "core/seqaudbridge.h"
#include "testing/fxchain_fake.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "core/audiobus.h"
#include "midi/inputthread.h"
#include "midi/midiports.h"
#include "midi/transport.h"
#include "platform/com/taskmem.h"
#include "platform/ui/commctrl.h"
#include "ui_test_util.h"
#include "testing/auddocservices_stub.h"

namespace {

using kvtest::ModalScript;

// A level (volume or pan) with its value and offset.
class LevelGroup final : public kvtest::Unowned<kvtest::ConnectionGroupStub> {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetConnectionCount(ULONG* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT GetValue(double* v) override {
    *v = value;
    return S_OK;
  }
  HRESULT GetCurrentValue(double* v) override { return GetValue(v); }
  HRESULT GetOffsetValue(double* v) override {
    *v = offset;
    return S_OK;
  }
  HRESULT NotifyEx(IParamConnection*, double v, double o) override {
    value = v;
    offset = o;
    return S_OK;
  }
  double value = 0.25, offset = 0.25;
};

// The levels of tracks and main buses by container, number and parameter, and the time-out punch.
class Levels final : public kvtest::Unowned<kvtest::ConnectionGroupsStub> {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT FindByAttribute(GUID*, GUID* container, INT number, GUID*, GUID*, GUID*, GUID* type, ULONG, LPWSTR,
                          IEnumParamConnectionGroups** out, ULONG* count) override {
    *out = nullptr;
    *count = 0;
    if (*type != GUID_ParamGain && *type != GUID_ParamPan) return S_FALSE;
    IParamConnectionGroup* group = &Of(*container == CONTAINER_MAIN, number, *type == GUID_ParamPan);
    *out = new kvtest::VectorEnum<IEnumParamConnectionGroups, IParamConnectionGroup>({group});
    *count = 1;
    return S_OK;
  }
  HRESULT GetTimeoutPunchEnable(LONG* on) override {
    *on = punch;
    return S_OK;
  }
  HRESULT SetTimeoutPunchEnable(LONG on) override {
    punch = on;
    return S_OK;
  }
  LevelGroup& Of(bool bus, int number, bool pan) { return groups[{bus, number, pan}]; }
  std::map<std::tuple<bool, int, bool>, LevelGroup> groups;
  LONG punch = 0;
};

Levels g_levels;

// The render modes set, one after the other.
class RenderModes final : public kvtest::Unowned<kvtest::AutomationDocStub> {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IParamConnectionGroups) return E_NOINTERFACE;
    *ppv = static_cast<IParamConnectionGroups*>(&g_levels);
    return S_OK;
  }
  HRESULT SetRenderMode(AUTOMATION_RENDERMODE mode) override {
    modes.push_back(static_cast<int>(mode));
    return S_OK;
  }
  HRESULT GetRenderMode(AUTOMATION_RENDERMODE* mode) override {
    *mode = static_cast<AUTOMATION_RENDERMODE>(modes.empty() ? 0x30F : modes.back());
    return S_OK;
  }
  std::vector<int> modes;
};

RenderModes g_modes;
kvtest::CountingGraph g_graph;

// An audio document with named main buses, each routed to output 0.
class BusDoc final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&g_graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(&g_modes); }
  int GetVirtualBusCount() override { return static_cast<int>(names.size()); }
  CString GetVirtualBusDescription(int bus) override {
    return bus >= 0 && bus < static_cast<int>(names.size()) ? CString(names[static_cast<std::size_t>(bus)].c_str()) : CString();
  }
  int GetVirtualBusHardwareDest(int bus) override { return bus < static_cast<int>(dest.size()) ? dest[bus] : -1; }
  void SetVirtualBusHardwareDest(int bus, int output) override {
    if (bus >= 0 && bus < static_cast<int>(dest.size())) dest[bus] = output;
  }
  IFxMaster* GetFxMaster(int index) override { return index == 0 ? master : nullptr; }
  int DestroyFxInsert(int index) override {
    if (destroyedInserts != nullptr) destroyedInserts->push_back(index);
    return 1;
  }
  IFxLoop* GetFxLoop(int index) override {
    const auto found = loops.find(index);
    return found != loops.end() ? found->second : nullptr;
  }
  IFxInsert* GetFxInsert(int trackIndex, int) override {
    const auto found = inserts.find(trackIndex);
    return found != inserts.end() ? found->second : nullptr;
  }
  std::vector<std::string> names{"Main/Out", "Zwei"};
  std::vector<int> dest{0, 0};
  std::map<int, IFxInsert*> inserts;  // by track index
  std::map<int, IFxLoop*> loops;      // by aux bus, the test's
  IFxMaster* master = nullptr;         // of main bus 0, the test's
  std::vector<int>* destroyedInserts = nullptr;  // the track indexes, shared by the copies
};

// Copies of the document for the render copy; every copy is counted while it lives.
class CopyingServices final : public kvtest::AudDocumentServicesStub {
 public:
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc*, LONG, int) override { return new BusDoc(); }
  CAudDocument* CreateCopy(const CAudDocument* from) override {
    if (refuseCopy) return nullptr;
    auto* copy = new BusDoc(*static_cast<const BusDoc*>(from));
    copies.push_back(copy);
    return copy;
  }
  CAudTrack* CreateTrack() override { return new kvtest::ListTrack(); }
  void BindTrack(CAudTrack*, CAudDocument*) override {}
  CAudTrack* GetTrack(CAudDocument*, int id, int) override {
    const auto found = engineTracks.find(id);
    return found != engineTracks.end() ? found->second : nullptr;
  }
  bool refuseCopy = false;
  std::vector<CAudDocument*> copies;
  std::map<int, CAudTrack*> engineTracks;  // by track id, the test's
};

// The engine's offline mixdown as a log of calls; the render's result, the clips it hands back
// and the outputs it refuses are set by the test.
class RecordingEngine final : public kv::edit::IMixdownEngine {
 public:
  BOOL EnableOfflineMixdown(int index, int on, int virtualMains) override {
    calls.push_back((on ? "enable " : "disable ") + std::to_string(index) + " " + std::to_string(virtualMains));
    if (on) enabled.push_back(index);
    return on && index == refuseIndex ? FALSE : TRUE;
  }
  BOOL SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flags) override {
    formats.push_back(*format);
    formatFlags = flags;
    return TRUE;
  }
  LONG DoOfflineMixdown(LONG length, CSoftSynthPump*, LONGLONG time, int) override {
    rendered.push_back(length);
    times.push_back(time);
    if (failFromRender >= 0 && static_cast<int>(rendered.size()) > failFromRender) return CCmdAudMixdown::kCannotWriteFile;
    activeDuringRender = CTransport::GetTransportSeq();
    midiInDuringRender = ::IsMidiInputEnabled();
    punchDuringRender = g_levels.punch;
    levelsDuringRender.clear();
    for (auto& [key, group] : g_levels.groups) levelsDuringRender[key] = {group.value, group.offset};
    if (CTrack* probe = activeDuringRender != nullptr ? activeDuringRender->GetTrack(1) : nullptr) {
      soloInCopy = probe->GetStrip().GetSolo();
      armInCopy = probe->GetStrip().GetArm();
      trimInCopy = probe->GetStrip().GetTrim();
      archiveInCopy = probe->GetStrip().GetArchive();
    }
    if (CTrack* notes = activeDuringRender != nullptr ? activeDuringRender->GetTrack(0) : nullptr) {
      noteDurations.clear();
      archiveOfNotes = notes->GetStrip().GetArchive();
      for (int s = 0; s < notes->GetStreams()->GetCount(); ++s) {
        CStream* stream = notes->GetStreams()->GetItem(s);
        for (int e = 0; e < stream->GetEventCount(); ++e) noteDurations.push_back(stream->GetChildAt(e)->GetDuration());
      }
    }
    if (duringRender) duringRender();
    return result;
  }
  BOOL SetOfflineMixdownFiles(int index, const char* left, const char* right) override {
    files.push_back(std::to_string(index) + " " + (left != nullptr ? left : "-") + " " + (right != nullptr ? right : "-"));
    return TRUE;
  }
  BOOL GetOfflineMixdownFiles(int index, char** left, char** right) override {
    if (renderedFiles.empty()) {
      *left = Dup("out" + std::to_string(index) + ".wav");
      *right = nullptr;
      return TRUE;
    }
    *left = Dup(renderedFiles[0]);
    *right = renderedFiles.size() > 1 ? Dup(renderedFiles[1]) : nullptr;
    return TRUE;
  }
  BOOL GetOfflineMixdownEvents(int index, CAudEvent** left, CAudEvent** right) override {
    if (index != 0 && !separate) return FALSE;
    *left = new kvtest::AudioClip(clipSamples);
    *right = separate ? new kvtest::AudioClip(clipSamples) : nullptr;
    return TRUE;
  }
  int GetOutputCount() override { return 1; }
  static char* Dup(const std::string& text) {
    char* out = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
  }

  std::vector<std::string> calls, files;
  std::vector<int> enabled;
  std::vector<tWAVEFORMATEX> formats;
  std::vector<LONG> rendered;
  std::vector<LONGLONG> times;  // the reference times handed over
  int formatFlags = -1;
  LONG result = 0;
  int refuseIndex = -1;
  int failFromRender = -1;  // renders after this many fail
  bool separate = false;
  LONG clipSamples = 44100;
  CSeq* activeDuringRender = nullptr;
  BOOL midiInDuringRender = TRUE;
  // Track 1 of the copy as it renders.
  int soloInCopy = -1, armInCopy = -1;
  double trimInCopy = -1;
  int archiveInCopy = -1, archiveOfNotes = -1;
  LONG punchDuringRender = -1;
  std::map<std::tuple<bool, int, bool>, std::pair<double, double>> levelsDuringRender;
  std::vector<int> noteDurations;  // of track 0
  std::vector<std::string> renderedFiles;  // the names handed back, else "out<index>.wav"
  std::function<void()> duringRender;
};

// A bounce of the target kind, and its run without a dialog.
std::unique_ptr<CCmdAudMixdown> MakeBounce(int kind) {
  if (kind == CMixdownParams::kTargetFile) return std::make_unique<CCmdAudBounceToFile>();
  if (kind == CMixdownParams::kTargetTracks) return std::make_unique<CCmdAudBounceToTrack>();
  return std::make_unique<CCmdAudBounceToClip>();
}
BOOL RunWithoutDialog(CCmdAudMixdown& command, CSelection* selection) {
  switch (command.GetTargetKind()) {
    case CMixdownParams::kTargetFile: return static_cast<CCmdAudBounceToFile&>(command).ExecuteWithoutDialog(selection);
    case CMixdownParams::kTargetTracks: return static_cast<CCmdAudBounceToTrack&>(command).ExecuteWithoutDialog(selection);
    default: return static_cast<CCmdAudBounceToClip&>(command).ExecuteWithoutDialog(selection);
  }
}

class MixdownTest : public kvtest::MixdownFixture {
 protected:
  MixdownTest() : MixdownFixture(services, engine) {}
  void SetUp() override {
    savedBuses = kv::midi::g_virtualMainCount.load();
    kv::midi::g_virtualMainCount = 2;
    g_modes.modes.clear();
    g_levels.groups.clear();
    g_levels.punch = 0;
    SetUpWith(new BusDoc());
    audioTrack = CTrack::Create(seq, 1, 0);
    audioTrack->SetPort(-1);
  }
  void TearDown() override {
    MixdownFixture::TearDown();
    kv::midi::g_virtualMainCount = savedBuses;
  }

  CopyingServices services;
  RecordingEngine engine;
  int savedBuses = -1;
  CTrack* audioTrack = nullptr;
};

TEST_F(MixdownTest, TheWholeProjectRendersWhenNoTimeRangeIsSelected) {
  NoteClip(track, 0, 4 * 960, {0, 960}, 960);
  AudioClipAt(audioTrack, 960, 1.0, 0.0, 1.0);
  CCmdAudBounceToFile command;
  command.GetParams().filePath = "/tmp/mix.wav";
  command.GetParams().eachSourceOwnMix = 0;
  EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
  const MixdownRangeRecord& range = MixdownRange();
  EXPECT_EQ(range.startSample, 0);
  EXPECT_EQ(range.startTick, 0);
  EXPECT_EQ(range.endTick, seq->GetEndTick(0));
  ASSERT_EQ(engine.rendered.size(), 1u);
  EXPECT_EQ(engine.rendered[0], seq->GetTempoMap()->TicksToSamples(range.endTick, 44100));
  // A stereo 16-bit render at the project's rate; the file named as asked.
  ASSERT_EQ(engine.formats.size(), 1u);
  EXPECT_EQ(engine.formats[0].nChannels, 2);
  EXPECT_EQ(engine.formats[0].nSamplesPerSec, 44100u);
  EXPECT_EQ(engine.formats[0].wBitsPerSample, 16);
  EXPECT_EQ(engine.formats[0].nBlockAlign, 4);
  EXPECT_EQ(engine.formats[0].nAvgBytesPerSec, 4u * 44100u);
  EXPECT_EQ(engine.files, std::vector<std::string>{"0 /tmp/mix.wav -"});
  // The copy rendered and is gone; the project's sequence is active again.
  ASSERT_EQ(services.copies.size(), 1u);
  EXPECT_NE(engine.activeDuringRender, seq);
  EXPECT_EQ(CTransport::GetTransportSeq(), seq);
  EXPECT_EQ(command.GetRenderCopy(), nullptr);
  EXPECT_EQ(engine.calls.back(), "disable 0 0");
  EXPECT_FALSE(command.CanUndo());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(MixdownTest, ATimeRangeCutsTheRenderCopyOnly) {
  // Notes at 0 and 960 lasting three beats; the range ends at beat 2.
  CStream* clip = NoteClip(track, 0, 4 * 960, {0, 960, 3 * 960}, 3 * 960);
  // Audio of three beats, crossing the range's end too.
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 4.0);
  ASSERT_EQ(audio->SetLength(Ticks(3 * 960)), S_OK);
  const LONG endSample = seq->GetTempoMap()->TicksToSamples(2 * 960, 44100);
  auto endOf = [](CStream* stream) { return static_cast<LONG>(stream->GetEndTime().GetSamples(nullptr, 44100)); };
  LONG audioEnd = -1;
  engine.duringRender = [&] {
    CTrack* copy = CTransport::GetTransportSeq()->GetTrack(1);
    const bool one = copy->GetStreams()->GetCount() == 1 && copy->GetStreams()->GetItem(0)->GetEventCount() == 1;
    audioEnd = one ? endOf(copy->GetStreams()->GetItem(0)) : -1;
  };
  const LONG projectEnd = endOf(audio);
  struct Case {
    const char* what;
    bool selectEvents;
    std::vector<int> durations;
    int archivedAudio;
  };
  const Case cases[] = {{"without tracks every track renders", false, {2 * 960, 960}, 0},
                        {"the track of the selected events renders", true, {2 * 960, 960}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sel().DeselectAll();
    if (c.selectEvents) {
      for (int i = 0; i < clip->GetEventCount(); ++i) Sel().SelectEvent(clip, i);
    }
    SetRangeTicks(Sel(), 0, 2 * 960);
    CCmdAudBounceToFile command;
    command.GetParams().filePath = "/tmp/x.wav";
    command.GetParams().eachSourceOwnMix = 0;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    EXPECT_EQ(MixdownRange().startTick, 0);
    EXPECT_EQ(MixdownRange().endTick, 2 * 960);
    EXPECT_EQ(engine.rendered.back(), seq->GetTempoMap()->TicksToSamples(2 * 960, 44100));
    // The note crossing the end ends there; the note after the range is gone.
    EXPECT_EQ(engine.noteDurations, c.durations);
    EXPECT_EQ(engine.archiveOfNotes, 0);
    EXPECT_EQ(engine.archiveInCopy, c.archivedAudio);
    if (c.archivedAudio == 0) EXPECT_EQ(audioEnd, endSample) << "the audio ends where the range ends";
    EXPECT_EQ(clip->GetChildAt(0)->GetDuration(), 3 * 960);
    EXPECT_EQ(clip->GetEventCount(), 3);
    EXPECT_EQ(endOf(audio), projectEnd) << "the project's audio as it was";
  }
  EXPECT_GT(projectEnd, endSample);
}

TEST_F(MixdownTest, TheRenderGetsTheTimingSourcesReferenceTimeAtTheRangesStart) {
  AudioClipAt(audioTrack, 0, 4.0, 0.0, 4.0);
  for (TIME from : {TIME{0}, TIME{960}, TIME{3 * 960}}) {
    SetRangeTicks(Sel(), from, 4 * 960);
    CCmdAudBounceToFile command;
    command.GetParams().filePath = "/tmp/x.wav";
    command.GetParams().eachSourceOwnMix = 0;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    ASSERT_FALSE(engine.times.empty());
    EXPECT_EQ(engine.times.back(), seq->GetTempoMap()->TicksToRefTime(from)) << from;
  }
  EXPECT_EQ(engine.times.back(), 18'000'000) << "three beats at 100";
  CTransport::SetActiveSeq(nullptr, FALSE);
  EXPECT_EQ(GetTransportReferenceTime(), 0) << "no timing source";
}

TEST_F(MixdownTest, EachBusItsOwnMixNamesFourMonoFilesAfterTheBusses) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  CCmdAudBounceToFile command;
  CMixdownParams& params = command.GetParams();
  params.filePath = "/tmp/mix*.wav";
  params.channelFormat = 1;
  params.sources.SetAt(0, 0);
  params.sources.SetAt(1, 1);
  EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
  EXPECT_EQ(engine.files, (std::vector<std::string>{"0 /tmp/mix-Main_Out-L.wav /tmp/mix-Main_Out-R.wav",
                                                    "1 /tmp/mix-Zwei-L.wav /tmp/mix-Zwei-R.wav"}));
  EXPECT_EQ(engine.formatFlags, 1);
  // The exporters read one channel for each file.
  EXPECT_EQ(MixdownRange().format.nChannels, 1);
  EXPECT_EQ(MixdownRange().format.nBlockAlign, 2);
  EXPECT_EQ(MixdownRange().format.nAvgBytesPerSec, 2u * 44100u);
}

TEST_F(MixdownTest, AnMp3ExportEncodesEachRenderedFileAndDeletesIt) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  char pattern[] = "/tmp/kvmp3XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::filesystem::create_directories(dir / "out");
  kv::edit::SetProgramFolderText(dir.string());
  const std::filesystem::path encoder = dir / kv::edit::kDefaultMp3Encoder;
  for (int exitCode : {0, 3}) {
    SCOPED_TRACE(exitCode);
    std::ofstream(encoder) << "#!/bin/sh\nfor a; do case \"$a\" in /o:*) echo \"${a#/o:}\" >> '" << (dir / "log").string()
                           << "';; esac; done\nexit " << exitCode << "\n";
    std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);
    std::filesystem::remove(dir / "log");
    engine.renderedFiles = {(dir / "mix-L.mp3.TMP.WAV").string(), (dir / "mix-R.mp3.TMP.WAV").string()};
    for (const std::string& name : engine.renderedFiles) std::ofstream(name) << "RIFF";
    CCmdAudBounceToFile command;
    CMixdownParams& params = command.GetParams();
    params.fileType = 4;
    params.filePath = (dir / "out" / "mix*.mp3").string().c_str();
    params.channelFormat = 1;
    params.eachSourceOwnMix = 0;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    std::ifstream log(dir / "log");
    std::vector<std::string> targets;
    for (std::string line; std::getline(log, line);) targets.push_back(line);
    EXPECT_EQ(targets, (std::vector<std::string>{(dir / "out" / "mix-L.mp3").string(), (dir / "out" / "mix-R.mp3").string()}));
    for (const std::string& name : engine.renderedFiles) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    // The render goes to temporary files named after the target.
    ASSERT_FALSE(engine.files.empty());
    EXPECT_NE(engine.files.back().find("mix-L.mp3.TMP.WAV "), std::string::npos) << engine.files.back();
    EXPECT_NE(engine.files.back().find("mix-R.mp3.TMP.WAV"), std::string::npos) << engine.files.back();
  }
  kv::edit::SetProgramFolderText("");
  std::filesystem::remove_all(dir);
}

TEST_F(MixdownTest, FailuresWarnAndTakeTheRenderDown) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  struct Case {
    const char* what;
    LONG result;
    bool noBus;
    bool refuseCopy;
    const char* message;  // null: none
  };
  const Case cases[] = {
      {"disk full", CCmdAudMixdown::kCannotWriteFile, false, false,
       "Abmischen abgebrochen.\nKann Ausgabedatei nicht schrieben. Eventuell ist die Audio-Festplatte voll."},
      {"stopped by the user", 1, false, false, nullptr},
      {"no bus chosen", 0, true, false, "Fehler beim Erzeugen der Audio-Mixdatei."},
      {"no render copy", 0, false, true, "Fehler beim Erzeugen der Audio-Mixdatei."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.texts.clear();
    engine.calls.clear();
    engine.result = c.result;
    services.refuseCopy = c.refuseCopy;
    ::SetMidiInputEnabled(TRUE);
    CCmdAudBounceToFile command;
    command.GetParams().filePath = "/tmp/mix*.wav";
    if (!c.noBus) command.GetParams().sources.SetAt(1, 1);
    EXPECT_FALSE(command.ExecuteWithoutDialog(&Sel()));
    if (c.message != nullptr) {
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0], c.message);
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
    EXPECT_EQ(command.GetRenderCopy(), nullptr);
    EXPECT_EQ(CTransport::GetTransportSeq(), seq);
    EXPECT_TRUE(::IsMidiInputEnabled());
    if (!c.refuseCopy) {
      // Every bus of the copy is switched off again.
      EXPECT_NE(std::find(engine.calls.begin(), engine.calls.end(), "disable 1 1"), engine.calls.end());
    }
  }
}

TEST_F(MixdownTest, ExcludedPartsAreSwitchedOffOnlyWhileTheCopyRenders) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  audioTrack->GetStrip().SetSolo(1);
  seq->SetNow(480);
  ::SetMidiInputEnabled(TRUE);
  CCmdAudBounceToFile command;
  CMixdownParams& params = command.GetParams();
  params.filePath = "/tmp/x.wav";
  params.eachSourceOwnMix = 0;
  params.trackMuteSolo = 0;
  params.trackTrim = 0;
  params.trackAutomation = 0;
  audioTrack->GetStrip().SetTrim(0.75);
  EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
  EXPECT_EQ(engine.soloInCopy, 0);
  // Without track automation the render mode lacks its bit (2) while the copy renders; the mode
  // before is put back.
  EXPECT_EQ(g_modes.modes, (std::vector<int>{0x30D, 0x30F}));
  EXPECT_DOUBLE_EQ(engine.trimInCopy, 0.5);
  EXPECT_FALSE(engine.midiInDuringRender);
  EXPECT_TRUE(::IsMidiInputEnabled());
  EXPECT_EQ(seq->GetNow(), 480);
  EXPECT_EQ(audioTrack->GetStrip().GetSolo(), 1);
  EXPECT_DOUBLE_EQ(audioTrack->GetStrip().GetTrim(), 0.75);
}

// The engine transport's loop and position as the mixdown leaves them.
class LoopingTransport final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return 0; }
  int IsLoopEnabled() const override { return loop; }
  LONG GetLoopFrom() const override { return loop ? from : -1; }
  LONG GetLoopThru() const override { return loop ? thru : -1; }
  int EnableLoopPlay(LONG f, LONG t) override {
    loop = 1;
    from = f;
    thru = t;
    return 1;
  }
  int DisableLoopPlay() override {
    loop = 0;
    return 1;
  }
  int SetPosition(LONG at) override {
    position = at;
    return 1;
  }
  int loop = 0;
  LONG from = -1, thru = -1, position = -1;
};

TEST_F(MixdownTest, LoopPlayIsOffWhileTheCopyRendersFromTheRangesStartAndOnAgainAfterwards) {
  AudioClipAt(audioTrack, 0, 4.0, 0.0, 4.0);
  LoopingTransport transport;
  kv::audio::SetAudPlayState(&transport);
  const std::unique_ptr<void, void (*)(void*)> uninstall(&transport, [](void*) { kv::audio::SetAudPlayState(nullptr); });
  // The project loops over its first bar; the transport takes the loop from it.
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bStopAtEnd = 1;
  shuttle.m_bEndlessLoop = 1;
  shuttle.m_llLoopStart = 0;
  shuttle.m_llLoopEnd = LONGLONG{4 * 960} << 16;
  seq->SetShuttleProps(shuttle);
  CTransport::SetActiveSeq(seq, FALSE);
  const auto loop = std::make_pair(transport.from, transport.thru);
  ASSERT_EQ(loop, std::make_pair(LONG{0}, seq->GetTempoMap()->TicksToSamples(4 * 960, 44100)));
  for (LONG result : {LONG{0}, CCmdAudMixdown::kCannotWriteFile}) {
    SCOPED_TRACE(result);
    engine.result = result;
    SetRangeTicks(Sel(), 960, 2 * 960);
    int loopDuringRender = -1;
    LONG positionDuringRender = -1;
    engine.duringRender = [&] {
      loopDuringRender = transport.loop;
      positionDuringRender = transport.position;
    };
    CCmdAudBounceToFile command;
    command.GetParams().filePath = "/tmp/x.wav";
    command.GetParams().eachSourceOwnMix = 0;
    EXPECT_EQ(command.ExecuteWithoutDialog(&Sel()), result == 0 ? TRUE : FALSE);
    EXPECT_EQ(loopDuringRender, 0);
    EXPECT_EQ(positionDuringRender, seq->GetTempoMap()->TicksToSamples(960, 44100));
    EXPECT_EQ(transport.loop, 1);
    EXPECT_EQ(std::make_pair(transport.from, transport.thru), loop);
    EXPECT_TRUE(seq->GetShuttleProps().IsLoopOn());
  }
}

// (A track's levels are those of its mixer connections, which this engine does not make.)
TEST_F(MixdownTest, WithoutBusAutomationTheBusLevelsAreNeutralWhileTheCopyRenders) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  g_levels.punch = 1;
  CCmdAudBounceToFile command;
  CMixdownParams& params = command.GetParams();
  params.filePath = "/tmp/x.wav";
  params.eachSourceOwnMix = 0;
  params.busAutomation = 0;
  EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
  const double unity = 101.0 / 127.0;
  using Key = std::tuple<bool, int, bool>;
  const std::map<Key, std::pair<double, double>> neutral = {{Key{true, 0, false}, {unity, unity}},
                                                            {Key{true, 0, true}, {0.5, 0.5}},
                                                            {Key{true, 1, false}, {unity, unity}},
                                                            {Key{true, 1, true}, {0.5, 0.5}}};
  EXPECT_EQ(engine.levelsDuringRender, neutral);
  EXPECT_EQ(engine.punchDuringRender, 0);
  // Afterwards every fader shows its value again, and the punch is back.
  for (const auto& [key, group] : g_levels.groups) {
    EXPECT_EQ(group.value, 0.25);
    EXPECT_EQ(group.offset, 0.25);
  }
  EXPECT_EQ(g_levels.punch, 1);
}

TEST_F(MixdownTest, ABounceToTracksWithoutClipAutomationRendersWithoutTrim) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  audioTrack->GetStrip().SetTrim(0.75);
  for (int clipAutomation : {1, 0}) {
    CCmdAudBounceToTrack command;
    command.GetParams().eachSourceOwnMix = 0;
    command.GetParams().clipAutomation = clipAutomation;
    command.GetParams().destinationTrack = 4;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    EXPECT_DOUBLE_EQ(engine.trimInCopy, clipAutomation ? 0.75 : 0.5) << clipAutomation;
    EXPECT_DOUBLE_EQ(audioTrack->GetStrip().GetTrim(), 0.75);
    EXPECT_TRUE(command.Undo());
  }
}

TEST_F(MixdownTest, ABounceToTracksAddsTracksThatUndoTakesAway) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  struct Case {
    int format;
    std::vector<double> pans;
  };
  const Case cases[] = {{0, {0.5}}, {1, {0.0, 1.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    engine.separate = c.format == 1;
    const std::string before = State();
    const std::string bytesBefore = ProjectBytes();
    CCmdAudBounceToTrack command;
    CMixdownParams& params = command.GetParams();
    params.eachSourceOwnMix = 0;
    params.channelFormat = c.format;
    params.destinationTrack = 4;
    params.sources.SetAt(0, 0);
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    EXPECT_TRUE(command.CanUndo());
    EXPECT_EQ(command.GetName(), "Abmischen");
    for (std::size_t i = 0; i < c.pans.size(); ++i) {
      CTrack* made = seq->GetTrack(4 + static_cast<int>(i));
      ASSERT_NE(made, nullptr) << i;
      EXPECT_EQ(made->GetPort(), -1);
      ASSERT_EQ(made->GetStreams()->GetCount(), 1);
      CStream* clip = made->GetStreams()->GetItem(0);
      ASSERT_EQ(clip->GetEventCount(), 1);
      EXPECT_EQ(clip->GetChildAt(0)->GetAudEvent()->GetDuration(), 44100);
    }
    EXPECT_EQ(seq->GetTrack(4 + static_cast<int>(c.pans.size())), nullptr);
    const std::string after = State();
    EXPECT_TRUE(command.Undo());
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(ProjectBytes() == bytesBefore) << "the file after undo";
    EXPECT_EQ(seq->GetTrack(4), nullptr);
    EXPECT_TRUE(command.Redo());
    EXPECT_EQ(State(), after);
    EXPECT_TRUE(command.Undo());
  }
}

// ---- levels over the engine's document and the automation server ----------------------------

// The tracks' levels are groups of the automation server's document, which the render copy shares
// with the project.
class MixdownLevelsTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    AudCmdTest::SetUp();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(AutomationServer().GetClassObject(CLSID_NamedGuids, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_NamedGuids, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &namesCookie), S_OK);
    factory->Release();
    kv::app::InstallUiServices();
    kv::undo::InstallSnapshotMaker();
    kv::edit::SetMixdownEngine(&render);
    kv::ui::SetDialogService(&boxes);
    CTransport::SetActiveSeq(seq, FALSE);
    ASSERT_EQ(audioTrack->CreateMixerConnections(), S_OK);
    second = CTrack::Create(seq, 2, 0);
    second->SetPort(-1);
    ClipAt(audioTrack, 0, Wave("one.wav", 2, Constant(44100, 1000, 2)));
  }
  void TearDown() override {
    CTransport::SetActiveSeq(nullptr, FALSE);
    kv::ui::SetDialogService(nullptr);
    kv::edit::SetMixdownEngine(nullptr);
    CDuperSwapper::InstallMaker(nullptr);
    AudCmdTest::TearDown();
    CoRevokeClassObject(namesCookie);
  }
  using Levels = std::vector<std::pair<double, double>>;
  // Volume and pan of every audio track of the sequence, in index order.
  static Levels LevelsOf(CSeq* of) {
    Levels out;
    for (int i = 0; i < of->GetChildren()->GetCount(); ++i) {
      CTrack* t = of->GetChildren()->GetItem(i);
      if (t->IsAudio()) out.emplace_back(t->GetStrip().GetVolume(), t->GetStrip().GetPan());
    }
    return out;
  }

  RecordingEngine render;
  kvtest::RecordingService boxes;
  DWORD namesCookie = 0;
  CTrack* second = nullptr;
};

TEST_F(MixdownLevelsTest, WithoutTrackAutomationTracksRenderAtUnityAndCentreAndGetTheirFadersBack) {
  audioTrack->GetStrip().SetVolume(0.25);
  audioTrack->GetStrip().SetPan(0.1);
  second->GetStrip().SetVolume(1.0);
  second->GetStrip().SetPan(0.9);
  const Levels before = LevelsOf(seq);
  ASSERT_EQ(before, (Levels{{0.25, 0.1}, {1.0, 0.9}}));
  for (int trackAutomation : {1, 0}) {
    SCOPED_TRACE(trackAutomation);
    Levels during;
    render.duringRender = [&] { during = LevelsOf(CTransport::GetTransportSeq()); };
    CCmdAudBounceToFile command;
    command.GetParams().filePath = (engine.data + "/mix.wav").c_str();
    command.GetParams().eachSourceOwnMix = 0;
    command.GetParams().trackAutomation = trackAutomation;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    const double unity = 101.0 / 127.0;
    EXPECT_EQ(during, trackAutomation ? before : (Levels{{unity, 0.5}, {unity, 0.5}}));
    EXPECT_EQ(LevelsOf(seq), before);
  }
}

TEST_F(MixdownLevelsTest, NewTracksStartAtUnityCentredOrPannedToTheirSideAndUndoTakesThemAway) {
  struct Case {
    int format;
    Levels made;
  };
  const double unity = 101.0 / 127.0;
  const Case cases[] = {{0, {{unity, 0.5}}}, {1, {{unity, 0.0}, {unity, 1.0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    render.separate = c.format == 1;
    const Levels before = LevelsOf(seq);
    CCmdAudBounceToTrack command;
    CMixdownParams& params = command.GetParams();
    params.eachSourceOwnMix = 0;
    params.channelFormat = c.format;
    params.destinationTrack = 4;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    Levels made = LevelsOf(seq);
    made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(before.size()));
    EXPECT_EQ(made, c.made);
    EXPECT_TRUE(command.Undo());
    EXPECT_EQ(LevelsOf(seq), before);
    EXPECT_TRUE(command.Redo());
    made = LevelsOf(seq);
    made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(before.size()));
    EXPECT_EQ(made, c.made) << "after redo";
    EXPECT_TRUE(command.Undo());
  }
}

// A clip bounce leaves out the audio tracks with nothing to play; every track of the copy ends with
// the last of its audio left, the project's tracks as they were.
TEST_F(MixdownLevelsTest, AClipBounceLeavesSilentTracksOutAndTheCopysTracksEndWithTheRange) {
  ASSERT_EQ(audioTrack->GetAudTrack()->GetDuration(), 44100);
  ASSERT_EQ(second->GetAudTrack()->GetDuration(), 0);
  for (int kind : {CMixdownParams::kTargetFile, CMixdownParams::kTargetClips}) {
    const std::unique_ptr<CCmdAudMixdown> command = MakeBounce(kind);
    const bool clips = kind == CMixdownParams::kTargetClips;
    SCOPED_TRACE(clips ? "clip" : "file");
    // Half the clip, no track chosen: every track renders in the range.
    Sel().DeselectAll();
    RangeSamples(0, 22050);
    int archived[2] = {-1, -1};
    LONG duration = -1;
    render.duringRender = [&] {
      CSeq* copy = CTransport::GetTransportSeq();
      for (int id : {1, 2}) archived[id - 1] = copy->GetTrack(id)->GetStrip().GetArchive();
      duration = copy->GetTrack(1)->GetAudTrack()->GetDuration();
    };
    CMixdownParams& params = command->GetParams();
    params.eachSourceOwnMix = 0;
    params.sources.SetAt(0, 0);
    params.filePath = (engine.data + "/mix.wav").c_str();
    params.destinationTrack = 1;
    EXPECT_TRUE(RunWithoutDialog(*command, &Sel()));
    EXPECT_EQ(archived[0], 0);
    EXPECT_EQ(archived[1], clips ? 1 : 0) << "the empty track";
    EXPECT_EQ(duration, 22050);
    if (clips) EXPECT_TRUE(command->Undo());
    EXPECT_EQ(audioTrack->GetAudTrack()->GetDuration(), 44100);
    EXPECT_EQ(second->GetStrip().GetArchive(), 0);
  }
}

// ---- the dialogs ------------------------------------------------------------------------------

class MixdownDlgTest : public MixdownTest {
 protected:
  // Audio tracks on the given buses (track ids from 1), named "Spur <id>".
  void AudioOn(std::initializer_list<int> buses) {
    int id = 1;
    for (int bus : buses) {
      CTrack* made = id == 1 ? audioTrack : CTrack::Create(seq, id, 0);
      made->SetPort(-1 - bus);
      made->SetName(("Spur " + std::to_string(id)).c_str());
      ++id;
    }
    doc->RebuildTrackMap();
  }
  static std::vector<std::string> Entries(HWND d, int id, UINT countMessage, UINT textMessage) {
    std::vector<std::string> out;
    HWND control = ::GetDlgItem(d, id);
    for (int i = 0; i < ::SendMessageA(control, countMessage, 0, 0); ++i) {
      char text[96] = {};
      ::SendMessageA(control, textMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  static void LeaveList(HWND d) {
    HWND list = ::GetDlgItem(d, CMixDlgHlpr::kSourceListId);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CMixDlgHlpr::kSourceListId, LBN_KILLFOCUS), reinterpret_cast<LPARAM>(list));
  }
  static bool Enabled(HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; }
  // The source list of the bounce dialog as it opens (names and bus indexes); cancelled.
  std::pair<std::vector<std::string>, std::vector<int>> Sources() {
    std::pair<std::vector<std::string>, std::vector<int>> out;
    CMixdownDlg dialog(doc.get(), &params, nullptr);
    ModalScript script({[&](HWND d) {
      out.first = Entries(d, CMixDlgHlpr::kSourceListId, LB_GETCOUNT, LB_GETTEXT);
      for (int i = 0; i < static_cast<int>(out.first.size()); ++i) {
        out.second.push_back(static_cast<int>(::SendDlgItemMessageA(d, CMixDlgHlpr::kSourceListId, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
      }
      ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    return out;
  }

  CMixdownParams params;
};

TEST_F(MixdownDlgTest, OneSourceLeftSwitchesOffEachItsOwnMixAndNoneLeftSelectsTheFirst) {
  AudioOn({0, 1});
  bool enabledAtStart = false, enabledWithOne = true;
  int checkedWithOne = -1, selectedAfterNone = -1;
  CMixdownDlg dialog(doc.get(), &params, nullptr);
  ModalScript script({[&](HWND d) {
    HWND list = ::GetDlgItem(d, CMixDlgHlpr::kSourceListId);
    enabledAtStart = Enabled(d, CMixDlgHlpr::kEachSourceId);
    ::SendMessageA(list, LB_SETSEL, FALSE, 1);
    LeaveList(d);
    enabledWithOne = Enabled(d, CMixDlgHlpr::kEachSourceId);
    checkedWithOne = static_cast<int>(::IsDlgButtonChecked(d, CMixDlgHlpr::kEachSourceId));
    ::SendMessageA(list, LB_SETSEL, FALSE, -1);
    LeaveList(d);
    selectedAfterNone = static_cast<int>(::SendMessageA(list, LB_GETSEL, 0, 0));
    ::PostMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(enabledAtStart);
  EXPECT_FALSE(enabledWithOne);
  EXPECT_EQ(checkedWithOne, BST_UNCHECKED);
  EXPECT_GT(selectedAfterNone, 0);
  EXPECT_EQ(params.eachSourceOwnMix, 0);
  EXPECT_EQ(params.sources.GetCount(), 1);
  int bus = -1;
  EXPECT_TRUE(params.sources.Lookup(0, &bus));
}

// For the scope of a test: a bridge over the project's audio document, as the engine's projects
// have, through which the tracks reach the engine tracks given (declared after them).
class ScopedBridge {
 public:
  ScopedBridge(CSeq* seq, CopyingServices& services, std::map<int, CAudTrack*> tracks)
      : m_seq(seq), m_services(services), m_saved(seq->m_pAudBridge) {
    m_services.engineTracks = std::move(tracks);
    seq->m_pAudBridge = CSeqAudBridge::Create(seq);
  }
  ~ScopedBridge() {
    delete m_seq->m_pAudBridge;
    m_seq->m_pAudBridge = m_saved;
    m_services.engineTracks.clear();
  }

 private:
  CSeq* m_seq;
  CopyingServices& m_services;
  CSeqAudBridge* m_saved;
};

// An aux bus that returns into a main bus.
class AuxReturn final : public kvtest::Unowned<IFxLoop>, public kv::audio::IFxBusServices,
                        public kv::audio::IAudChannelServices {
 public:
  explicit AuxReturn(int into) : output(into) {
    kv::audio::SetFxBusServices(this);
    kv::audio::SetAudChannelServices(this);
  }
  ~AuxReturn() override {
    kv::audio::SetFxBusServices(nullptr);
    kv::audio::SetAudChannelServices(nullptr);
  }
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int to) override { output = to; }
  int GetOutput() override { return output; }
  void SetIndex(int) override {}
  IFxFactory* GetFxFactory() override { return nullptr; }
  int GetFxLoopCount() override { return 1; }
  int GetFxMasterCount() override { return masters; }
  int GetInputCount() override { return 0; }
  int GetAuxBusCount() override { return 1; }
  // An effect chain that keeps its bypass switch.
  class Chain final : public kvtest::ChainFake {
   public:
    BOOL GetBypass() override { return bypass; }
    void SetBypass(BOOL on) override { bypass = on; }
    BOOL bypass = FALSE;
  };
  // A main bus's effect master.
  class Master final : public kvtest::Unowned<IFxMaster> {
   public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    IFxChain* GetFxChain() override { return &chain; }
    void SetOutput(int) override {}
    int GetOutput() override { return 0; }
    Chain chain;
  };
  int output;
  int masters = 0;
  Chain chain;
};

// An engine track that sends to the aux buses of its mask.
class SendingTrack final : public CAudTrack {
 public:
  explicit SendingTrack(DWORD sends) : mask(sends) {}
  int GetUseAuxBus(int aux) override { return (mask >> aux) & 1u; }
  void SetUseAuxBus(int aux, int on) override { mask = on ? mask | (1u << aux) : mask & ~(1u << aux); }
  int GetInPhase() override { return inPhase; }
  void SetInPhase(int flag) override { inPhase = flag; }
  int inPhase = 1;
  int SetUserInterleaveMode(int, int) override { return 1; }
  void SetPostFaderSend(int, int) override {}
  int GetPostFaderSend(int) override { return 0; }
  DWORD mask;
};

TEST_F(MixdownDlgTest, ATrackSendingToAnAuxBusAddsTheBusItReturnsInto) {
  AudioOn({0});
  AuxReturn aux(1);
  static_cast<BusDoc*>(seq->m_pAudDoc)->loops[0] = &aux;
  SendingTrack sending(0);
  const ScopedBridge bridge(seq, services, {{1, &sending}});
  struct Case {
    DWORD sends;
    int returnsInto;
    std::vector<std::string> names;
    std::vector<int> buses;
  };
  const std::string main = GetPortName(-1, seq), second = GetPortName(-2, seq);
  const Case cases[] = {{0, 1, {main}, {0}}, {1, 1, {main, second}, {0, 1}}, {1, 0, {main}, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sends * 10 + c.returnsInto);
    sending.mask = c.sends;
    aux.output = c.returnsInto;
    EXPECT_EQ(Sources(), std::make_pair(c.names, c.buses));
  }
}

// Without a range the audible tracks count; with one, the tracks the selection holds, muted or not.
TEST_F(MixdownDlgTest, TheSourcesAreTheAudibleTracksBusesOrThoseOfTheSelectedTracks) {
  AudioOn({0, 1});
  CTrack* second = seq->GetTrack(2);
  second->SetMute(TRUE);
  const std::string main = GetPortName(-1, seq), other = GetPortName(-2, seq);
  struct Case {
    const char* what;
    bool ranged;
    std::vector<int> selected;
    std::vector<std::string> names;
  };
  const Case cases[] = {{"audible", false, {}, {main}},
                        {"the first selected", true, {1}, {main}},
                        {"the muted one selected", true, {2}, {other}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sel().DeselectAll();
    for (int id : c.selected) Sel().SelectTrack(id, TRUE);
    if (c.ranged) SetRangeTicks(Sel(), 0, 4 * 960);
    EXPECT_EQ(Sources().first, c.names);
  }
}

// Without track effects the copy's inserts go; without aux returns the sends stop and the aux
// chains are bypassed; without main-bus effects the masters' chains are: only while the copy
// renders, every send and switch as before afterwards.
TEST_F(MixdownTest, ExcludedEffectsAndReturnsAreOffOnlyWhileTheCopyRenders) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  AuxReturn aux(0);
  AuxReturn::Master master;
  aux.masters = 1;
  std::vector<int> destroyed;
  auto* audio = static_cast<BusDoc*>(seq->m_pAudDoc);
  audio->loops[0] = &aux;
  audio->master = &master;
  audio->destroyedInserts = &destroyed;
  SendingTrack sending(1);
  const ScopedBridge bridge(seq, services, {{1, &sending}});
  for (int include : {1, 0}) {
    SCOPED_TRACE(include);
    destroyed.clear();
    DWORD sendsDuringRender = 99;
    BOOL auxBypassDuringRender = -1, masterBypassDuringRender = -1;
    std::vector<int> destroyedBeforeRender;
    engine.duringRender = [&] {
      destroyedBeforeRender = destroyed;
      sendsDuringRender = sending.mask;
      auxBypassDuringRender = aux.chain.bypass;
      masterBypassDuringRender = master.chain.bypass;
    };
    CCmdAudBounceToFile command;
    CMixdownParams& params = command.GetParams();
    params.filePath = "/tmp/x.wav";
    params.eachSourceOwnMix = 0;
    params.trackEffects = params.auxReturns = params.busEffects = include;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    EXPECT_EQ(sendsDuringRender, include ? 1u : 0u);
    EXPECT_EQ(auxBypassDuringRender, include ? FALSE : TRUE);
    EXPECT_EQ(masterBypassDuringRender, include ? FALSE : TRUE);
    // (The copy's inserts go with the copy in any case.)
    EXPECT_EQ(destroyedBeforeRender, include ? std::vector<int>{} : (std::vector<int>{0, 1}));
    EXPECT_EQ(sending.mask, 1u);
    EXPECT_FALSE(aux.chain.bypass);
    EXPECT_FALSE(master.chain.bypass);
  }
}

// The clip bounce renders archived tracks and inverted phases as they are not: only in the copy.
TEST_F(MixdownTest, WithoutArchiveAndPhaseTheCopyRendersEveryTrackInPhase) {
  AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  SendingTrack engineTrack(0);
  engineTrack.inPhase = 0;
  const ScopedBridge bridge(seq, services, {{1, &engineTrack}});
  audioTrack->GetStrip().SetArchive(1);
  for (int include : {1, 0}) {
    SCOPED_TRACE(include);
    int phaseDuringRender = -1;
    engine.duringRender = [&] { phaseDuringRender = engineTrack.inPhase; };
    CCmdAudBounceToFile command;
    CMixdownParams& params = command.GetParams();
    params.filePath = "/tmp/x.wav";
    params.eachSourceOwnMix = 0;
    params.trackArchive = params.trackPhase = include;
    EXPECT_TRUE(command.ExecuteWithoutDialog(&Sel()));
    EXPECT_EQ(engine.archiveInCopy, include);
    EXPECT_EQ(phaseDuringRender, include ? 0 : 1);
    EXPECT_EQ(engineTrack.inPhase, 0);
    EXPECT_EQ(audioTrack->GetStrip().GetArchive(), 1);
  }
}

TEST_F(MixdownDlgTest, TheDestinationOffersANewTrackWhileOneMayBeAdded) {
  struct Case {
    int audioTracks;
    std::vector<std::string> entries;
    int chosenData;
  };
  const Case cases[] = {{1, {"<2> Spur 1", "<3> Neue Spur"}, 2},
                        {8, {"<2> Spur 1", "<3> Spur 2", "<4> Spur 3", "<5> Spur 4", "<6> Spur 5", "<7> Spur 6", "<8> Spur 7",
                             "<9> Spur 8"},
                         1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audioTracks);
    for (int id = 1; id <= c.audioTracks; ++id) {
      CTrack* made = seq->GetTrack(id) != nullptr ? seq->GetTrack(id) : CTrack::Create(seq, id, 0);
      made->SetPort(-1);
      made->SetName(("Spur " + std::to_string(id)).c_str());
    }
    doc->RebuildTrackMap();
    std::vector<std::string> entries;
    CMixdownDlg dialog(doc.get(), &params, nullptr);
    ModalScript script({[&](HWND d) {
      entries = Entries(d, CMixdownDlg::kDestinationId, CB_GETCOUNT, CB_GETLBTEXT);
      ::PostMessageA(d, WM_COMMAND, IDOK, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(params.destinationTrack, c.chosenData);
  }
}

TEST_F(MixdownDlgTest, ASelectedRangeShowsInTheCaption) {
  AudioOn({0});
  Sel().SelectTrack(1, TRUE);
  SetRangeTicks(Sel(), 0, 2 * 4 * 960);
  std::string caption;
  CMixdownDlg dialog(doc.get(), &params, nullptr);
  ModalScript script({[&](HWND d) {
    char text[128] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(caption, "In Spur(en) abmischen - [Angewählt 1:1:0 - 3:1:0]");
}

TEST_F(MixdownDlgTest, NothingToMixWarnsAndEndsCancelled) {
  audioTrack->SetMute(TRUE);
  doc->RebuildTrackMap();
  CMixdownDlg dialog(doc.get(), &params, nullptr);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Keine Audiodaten zum Abmischen vorhanden!");
}

TEST_F(MixdownDlgTest, TheOptionsDialogsMonoEntryIsOneMonoResult) {
  AudioOn({0});
  struct Case {
    int entry, format;
  };
  for (const Case c : {Case{1, 2}, Case{0, 0}}) {
    std::vector<std::string> entries;
    CMixdownOptionsDlg dialog(doc.get(), &params, nullptr);
    ModalScript script({[&](HWND d) {
      entries = Entries(d, CMixdownDlg::kChannelFormatId, CB_GETCOUNT, CB_GETLBTEXT);
      ::SendDlgItemMessageA(d, CMixdownDlg::kChannelFormatId, CB_SETCURSEL, static_cast<WPARAM>(c.entry), 0);
      ::CheckDlgButton(d, 1905, BST_UNCHECKED);
      ::PostMessageA(d, WM_COMMAND, IDOK, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(entries, (std::vector<std::string>{"Stereo abmischen", "Mono abmischen"}));
    EXPECT_EQ(params.channelFormat, c.format);
    EXPECT_EQ(params.trackAutomation, 0);
  }
}

// ---- bounce to clips ---------------------------------------------------------------------------

// A second of audio, of two interleaved channels unless told otherwise.
class SecondClip final : public CAudEvent {
 public:
  explicit SecondClip(unsigned channels = 2, int stretchable = 0) : channels(channels), stretchable(stretchable) {}
  CAudEvent* CreateClone() const override { return new SecondClip(*this); }
  LONG GetDuration() const override { return 44100; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return stretchable; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  unsigned GetInterleave() const override { return channels; }
  unsigned channels;
  int stretchable;
};

class BounceToClipsTest : public MixdownTest {
 protected:
  // Notes of velocity 100 at the relative ticks, each lasting `duration`.
  CStream* Notes(CTrack* on, TIME at, TIME length, std::initializer_list<TIME> notes, int duration) {
    CStream* clip = NoteClip(on, at, length, notes, duration);
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      CEvent stored = *clip->GetChildAt(i);
      stored.SetVelocity(100);
      clip->SetEventAt(i, &stored);
    }
    return clip;
  }
  static std::vector<std::pair<TIME, int>> TimesAndDurations(CStream* clip) {
    std::vector<std::pair<TIME, int>> out;
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      const CEvent e = clip->GetEventCopy(i);
      out.emplace_back(e.GetTime(), e.GetDuration());
    }
    return out;
  }
  void SelectEvents(CStream* clip) {
    for (int i = 0; i < clip->GetEventCount(); ++i) ASSERT_TRUE(Sel().SelectEvent(clip, i));
  }
};

TEST_F(BounceToClipsTest, EachTracksMidiClipsBecomeOneAndUndoBringsThemBack) {
  CTrack* other = CTrack::Create(seq, 2, 0);
  other->SetPort(1);
  // The second clip's last note sticks out of its window and ends at the window's end.
  CStream* a = Notes(track, 0, 960, {0, 480}, 240);
  CStream* b = Notes(track, 1920, 960, {0, 720}, 480);
  CStream* c = Notes(other, 960, 960, {240}, 240);
  for (CStream* clip : {a, b, c}) SelectEvents(clip);
  const std::string before = State();
  auto* command = new CCmdBounceToClips();
  ASSERT_TRUE(command->Run(&Sel()));
  ASSERT_TRUE(command->CanUndo());
  EXPECT_EQ(command->GetName(), "Abmischen in Clip(s)");
  ASSERT_EQ(track->GetStreams()->GetCount(), 1);
  ASSERT_EQ(other->GetStreams()->GetCount(), 1);
  CStream* merged = track->GetStreams()->GetItem(0);
  EXPECT_EQ(TimesAndDurations(merged),
            (std::vector<std::pair<TIME, int>>{{0, 240}, {480, 240}, {1920, 480}, {2640, 240}}));
  EXPECT_EQ(TimesAndDurations(other->GetStreams()->GetItem(0)), (std::vector<std::pair<TIME, int>>{{1200, 240}}));
  const std::string after = State();
  EXPECT_TRUE(command->Undo());
  EXPECT_EQ(State(), before);
  EXPECT_TRUE(command->Redo());
  EXPECT_EQ(State(), after);
  EXPECT_TRUE(command->Undo());
  delete command;
}

TEST_F(BounceToClipsTest, MergingDropsWhatLiesOutsideTheWindowAndBakesTheVelocityEnvelope) {
  // The window shows [960, 1920); the first note lies before it (trimmed away).
  CStream* clip = Notes(track, 960, 960, {-240, 0, 480}, 960);
  struct Case {
    double envelope;  // < 0: none
    std::vector<int> velocities;
  };
  const Case cases[] = {{-1, {100, 100}}, {1.0, {127, 127}}, {0.5, {100, 100}}, {0.0, {1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope);
    CStream* envelope = nullptr;
    if (c.envelope >= 0) {
      envelope = NewStream(track);
      ASSERT_EQ(envelope->SetLength(Ticks(8 * 960)), S_OK);
      CEvent flat = Segment(0, 8 * 960, c.envelope, c.envelope);
      ASSERT_TRUE(envelope->InsertEventAt(0, &flat));
    }
    CStream* target = NewStream(track);
    ASSERT_TRUE(MergeStreamIntoClip(clip, envelope, target));
    ASSERT_EQ(target->GetEventCount(), 2);
    std::vector<int> velocities;
    for (int i = 0; i < 2; ++i) velocities.push_back(target->GetChildAt(i)->GetVelocity());
    EXPECT_EQ(velocities, c.velocities);
    // The second note is cut at the window's end.
    EXPECT_EQ(TimesAndDurations(target), (std::vector<std::pair<TIME, int>>{{960, 960}, {1440, 480}}));
    CStream::Destroy(target);
    if (envelope != nullptr) CStream::Destroy(envelope);
  }
}

TEST_F(BounceToClipsTest, AudioClipsRenderMonoUnlessOneIsStereo) {
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    CStream* mono = AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
    CStream* second = NewStream(audioTrack);
    if (stereo) {
      SecondClip clip;
      CEvent event(clip);
      event.SetTimeUTicks(0);
      ASSERT_TRUE(second->InsertEventAt(0, &event));
    } else {
      kvtest::AudioClip clip(44100);
      CEvent event(clip);
      event.SetTimeUTicks(0);
      ASSERT_TRUE(second->InsertEventAt(0, &event));
    }
    ASSERT_EQ(second->SetStart(Ticks(4 * 960)), S_OK);
    ASSERT_EQ(second->SetLength(Seconds(1.0)), S_OK);
    Sel().DeselectAll();
    SelectEvents(mono);
    SelectEvents(second);
    engine.formats.clear();
    doc->sent.clear();
    auto* command = new CCmdBounceToClips();
    ASSERT_TRUE(command->Run(&Sel()));
    // The views hear of the track once, from the delete of the old clips.
    EXPECT_EQ(std::count_if(doc->sent.begin(), doc->sent.end(),
                            [&](const auto& sent) {
                              return sent.hint == kv::hint::kTrackContentChanged &&
                                     sent.payload == kv::hint::Payload(static_cast<LONG>(audioTrack->GetId()));
                            }),
              1);
    ASSERT_EQ(engine.formats.size(), 1u);
    EXPECT_EQ(engine.formats[0].nChannels, stereo ? 2 : 1);
    // The two old clips are gone; the rendered one is the track's only clip.
    ASSERT_EQ(audioTrack->GetStreams()->GetCount(), 1);
    EXPECT_EQ(audioTrack->GetStreams()->GetItem(0)->GetChildAt(0)->GetAudEvent()->GetDuration(), 44100);
    EXPECT_TRUE(command->Undo());
    EXPECT_EQ(audioTrack->GetStreams()->GetCount(), 2);
    delete command;
    for (CStream* clip : {mono, second}) CStream::Destroy(clip);
  }
}

// The bounce of one track's clips leaves the views to the command that bounces them all: its swaps
// on execute, undo and redo tell them nothing; the bounce to tracks, on the same base, does.
TEST_F(BounceToClipsTest, TheClipBouncesSwapsTellTheViewsNothing) {
  CStream* clip = AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  SelectEvents(clip);
  auto trackHints = [&] {
    return std::count_if(doc->sent.begin(), doc->sent.end(), [](const auto& s) {
      return s.hint == kv::hint::kTrackContentChanged || s.hint == kv::hint::kTrackChanged ||
             s.hint == kv::hint::kStreamCreatedOrDestroyed || s.hint == kv::hint::kTrackRemoved;
    });
  };
  for (int kind : {CMixdownParams::kTargetClips, CMixdownParams::kTargetTracks}) {
    const std::unique_ptr<CCmdAudMixdown> command = MakeBounce(kind);
    const bool clips = kind == CMixdownParams::kTargetClips;
    SCOPED_TRACE(clips ? "clip" : "track");
    CMixdownParams& params = command->GetParams();
    params.eachSourceOwnMix = 0;
    params.sources.SetAt(0, 0);
    params.channelFormat = 2;
    params.destinationTrack = clips ? 1 : 4;
    doc->sent.clear();
    ASSERT_TRUE(RunWithoutDialog(*command, &Sel()));
    ASSERT_EQ(seq->GetTrack(params.destinationTrack)->GetStreams()->GetCount(), clips ? 2 : 1) << "the new clip is there";
    EXPECT_EQ(trackHints() == 0, clips);
    doc->sent.clear();
    ASSERT_TRUE(command->Undo());
    EXPECT_EQ(trackHints() == 0, clips) << "undo";
    doc->sent.clear();
    ASSERT_TRUE(command->Redo());
    EXPECT_EQ(trackHints() == 0, clips) << "redo";
    ASSERT_TRUE(command->Undo());
  }
}

TEST_F(BounceToClipsTest, AFailingAudioBounceTakesTheMidiPartBack) {
  Notes(track, 0, 960, {0}, 240);
  Notes(track, 960, 960, {0}, 240);
  CStream* audio = AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  for (int s = 0; s < track->GetStreams()->GetCount(); ++s) SelectEvents(track->GetStreams()->GetItem(s));
  SelectEvents(audio);
  const std::string before = State();
  engine.result = CCmdAudMixdown::kCannotWriteFile;
  CCmdBounceToClips command;
  EXPECT_FALSE(command.Run(&Sel()));
  EXPECT_FALSE(command.CanUndo());
  EXPECT_EQ(State(), before);
  EXPECT_EQ(track->GetStreams()->GetCount(), 2);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].rfind("Abmischen abgebrochen.", 0), 0u);
}

// One effect in a track's insert: its chain empties when asked; closing its window is noted.
class EffectInsert final : public kvtest::Unowned<IFxInsert> {
 public:
  class Effect final : public kvtest::Unowned<IUnknown> {
   public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
  };
  class Chain final : public kvtest::ChainFake {
   public:
    int GetCount() override { return count; }
    BOOL GetEffect(int index, IUnknown** out) override {
      *out = index >= 0 && index < count ? &effect : nullptr;
      return *out != nullptr ? TRUE : FALSE;
    }
    void RemoveAll() override { count = 0; }
    int count = 1;
    Effect effect;
  };
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  Chain chain;
};

// The track inserts' effects rendered into the selected clips of track 1, whose insert holds one.
class ApplyAudioFxTest : public BounceToClipsTest {
 protected:
  void SetUp() override {
    BounceToClipsTest::SetUp();
    static_cast<BusDoc*>(seq->m_pAudDoc)->inserts[1] = &insert;
    // The track strips find their inserts through a bridge over this project's document.
    savedBridge = seq->m_pAudBridge;
    seq->m_pAudBridge = CSeqAudBridge::Create(seq);
    kv::plugins::InstallEffectPropsCloser([this](IUnknown* effect) { closed.push_back(effect); });
  }
  void TearDown() override {
    kv::plugins::InstallEffectPropsCloser(nullptr);
    Sel().DeselectAll();
    for (CTrack* on : {track, audioTrack}) {
      while (on->GetStreams()->GetCount() > 0) CStream::Destroy(on->GetStreams()->GetItem(0));
    }
    delete seq->m_pAudBridge;
    seq->m_pAudBridge = savedBridge;
    BounceToClipsTest::TearDown();
  }
  std::vector<CStream*> Clips() const {
    std::vector<CStream*> out;
    for (int s = 0; s < audioTrack->GetStreams()->GetCount(); ++s) out.push_back(audioTrack->GetStreams()->GetItem(s));
    return out;
  }
  int HintsOf(int hint) const {
    return static_cast<int>(std::count_if(doc->sent.begin(), doc->sent.end(), [hint](const auto& s) { return s.hint == hint; }));
  }

  EffectInsert insert;
  CSeqAudBridge* savedBridge = nullptr;
  std::vector<IUnknown*> closed;
};

TEST_F(ApplyAudioFxTest, EachClipIsReplacedByItsRenderingAndUndoBringsTheClipsBackButNotTheEffects) {
  engine.clipSamples = 22050;
  CStream* first = AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  CStream* second = AudioClipAt(audioTrack, 4 * 960, 1.0, 0.0, 1.0);
  SelectEvents(first);
  SelectEvents(second);
  const std::string before = State();
  doc->sent.clear();
  EXPECT_TRUE(kv::plugins::TrackInsertHasEffects(audioTrack));
  EXPECT_FALSE(kv::plugins::TrackInsertHasEffects(track)) << "the MIDI track's insert is empty";
  CCmdApplyAudioFx command;
  EXPECT_EQ(command.GetName(), "Audio-Effekte anwenden");
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(engine.rendered.size(), 2u) << "one render per clip";
  const std::vector<CStream*> made = Clips();
  ASSERT_EQ(made.size(), 2u);
  for (CStream* clip : made) {
    EXPECT_NE(clip, first);
    EXPECT_NE(clip, second);
    EXPECT_EQ(clip->GetChildAt(0)->GetAudEvent()->GetDuration(), 22050);
    EXPECT_TRUE(Sel().FindEvtSel(clip) != nullptr && !Sel().FindEvtSel(clip)->IsEmpty()) << "the new clips are selected";
  }
  EXPECT_EQ(insert.chain.count, 0) << "the insert is emptied";
  EXPECT_FALSE(kv::plugins::TrackInsertHasEffects(audioTrack));
  EXPECT_EQ(closed, std::vector<IUnknown*>{&insert.chain.effect}) << "its window closed first";
  EXPECT_EQ(HintsOf(22), 1);
  const std::string after = State();
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(State(), before);
  EXPECT_EQ(insert.chain.count, 0) << "the effects stay removed";
  EXPECT_FALSE(command.Undo());
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(State(), after);
  ASSERT_TRUE(command.Undo());
}

TEST_F(ApplyAudioFxTest, StretchableAudioStaysAndWithoutTheRemoveFlagTheEffectsStay) {
  CStream* loop = NewStream(audioTrack);
  SecondClip groove(1, 1);
  CEvent event(groove);
  event.SetTimeUTicks(0);
  ASSERT_TRUE(loop->InsertEventAt(0, &event));
  ASSERT_EQ(loop->SetLength(Seconds(1.0)), S_OK);
  CStream* plain = AudioClipAt(audioTrack, 4 * 960, 1.0, 0.0, 1.0);
  SelectEvents(loop);
  SelectEvents(plain);
  CCmdApplyAudioFx command;
  command.m_bRemoveFromInserts = FALSE;
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(engine.rendered.size(), 1u);
  const std::vector<CStream*> clips = Clips();
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_TRUE(std::find(clips.begin(), clips.end(), loop) != clips.end()) << "the loop as it was";
  EXPECT_TRUE(std::find(clips.begin(), clips.end(), plain) == clips.end());
  EXPECT_EQ(insert.chain.count, 1);
  EXPECT_TRUE(closed.empty());
  ASSERT_TRUE(command.Undo());
}

TEST_F(ApplyAudioFxTest, AFailedBounceOfTheSecondClipUndoesTheFirstAndLeavesNothing) {
  CStream* first = AudioClipAt(audioTrack, 0, 1.0, 0.0, 1.0);
  CStream* second = AudioClipAt(audioTrack, 4 * 960, 1.0, 0.0, 1.0);
  SelectEvents(first);
  SelectEvents(second);
  const std::string before = State();
  engine.failFromRender = 1;
  CCmdApplyAudioFx command;
  EXPECT_FALSE(command.Execute(&Sel()));
  EXPECT_FALSE(command.CanUndo());
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Clips(), (std::vector<CStream*>{first, second}));
  EXPECT_EQ(insert.chain.count, 1) << "nothing removed";
}

TEST(MixdownFileNames, SeveralResultsUnderANameWithoutAStarKeepApart) {
  BusDoc audio;
  struct Case {
    int ownMix, format, sources, bus;
    BOOL right;
    const char* pattern;
    const char* name;
  };
  const Case cases[] = {{1, 1, 2, 0, TRUE, "/a/mix.wav", "/a/mix-Main_Out-R.wav"},
                        {0, 1, 1, 0, FALSE, "/a/mix.wav", "/a/mix-L.wav"},
                        {1, 0, 2, 1, FALSE, "/a.b/mix", "/a.b/mix-Zwei"},
                        {1, 0, 1, 0, FALSE, "/a/mix.wav", "/a/mix.wav"},
                        {0, 0, 2, 0, FALSE, "/a/mix.wav", "/a/mix.wav"},
                        {1, 1, 2, 1, FALSE, "/a/mix*.wav", "/a/mix-Zwei-L.wav"}};
  for (const Case& c : cases) {
    CMixdownParams params;
    params.eachSourceOwnMix = c.ownMix;
    params.channelFormat = c.format;
    for (int i = 0; i < c.sources; ++i) params.sources.SetAt(i, i);
    CString name = c.pattern;
    MakeMixdownFileName(name, &audio, params, c.bus, c.right);
    EXPECT_STREQ(name.GetString(), c.name) << c.pattern << " " << c.ownMix << c.format << c.sources;
  }
}

TEST(MixdownParamSwap, ANullGroupIsRefused) {
  std::pair<double, double> pair{0.5, 0.5};
  EXPECT_EQ(SwapParamGroupValue(nullptr, pair), E_INVALIDARG);
  EXPECT_EQ(pair.first, 0.5);
}

}  // namespace
