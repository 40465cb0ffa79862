// The MIDI effect host in playback: the test plug-ins, created by class id into a track's chain,
// transform the pump's windows and the echoed input; a chain stored with its effects' states
// plays the same when read back; the soft-synth pump feeds a synth window by window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/offlinemixdown.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/midifxhost.h"
#include "midi/midiinconnection.h"
#include "midi/playstreams.h"
#include "midi/tests/mvx_plugins_fixture.h"
#include "midi/tests/pump_fixture.h"
#include "midi/transport.h"
#include "platform/com/runtime.h"
#include "platform/mfc/memfile.h"
#include "platform/win/registry.h"
#include "projfile/fxchain.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/automation_stubs.h"
#include "testing/plugins/mvx/mvx_ids.h"

namespace {

class MidiFxPlayTest : public kvtest::PumpTest {
 protected:
  void SetUp() override {
    PumpTest::SetUp();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(kvtest::RegisterMvxPlugins(), S_OK);
  }
  void TearDown() override {
    proc.reset();
    CSeq::Destroy(seq);
    seq = CSeq::Create(nullptr);  // the fixture destroys one
    CoFreeUnusedLibraries();
    CoUninitialize();
    PumpTest::TearDown();
  }

  IFxChain* ChainOf(int track) {
    IFxChain* chain = nullptr;
    EXPECT_TRUE(seq->GetMidiFxInsert(track, nullptr, &chain, TRUE));
    return chain;
  }
  // Inserts the transpose effect at the end of the track's chain, set to the amount.
  void AddTranspose(int track, LONG amount) {
    IFxChain* chain = ChainOf(track);
    FxInfo info;
    info.clsid = CLSID_TestTranspose;
    ASSERT_EQ(chain->Insert(chain->GetCount(), &info), S_OK);
    SetAmount(chain, chain->GetCount() - 1, amount);
  }
  static void SetAmount(IFxChain* chain, int index, LONG amount) {
    IUnknown* effect = nullptr;
    ASSERT_TRUE(chain->GetEffect(index, &effect));
    ITestTranspose* transpose = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_ITestTranspose, reinterpret_cast<void**>(&transpose)), S_OK);
    transpose->SetAmount(amount);
    transpose->Release();
    effect->Release();
  }
  // The keys of the notes the window sends.
  std::vector<int> Keys(std::int32_t from, std::int32_t to) {
    std::vector<int> keys;
    for (const kvtest::Entry& e : Window(from, to)) {
      if (e.kind == 1 && (e.bits & 0xF0) == 0x90 && ((e.bits >> 16) & 0x7F) != 0) keys.push_back((e.bits >> 8) & 0x7F);
    }
    return keys;
  }
  // 120 beats per minute at 48 kHz, with the logging synth made by class id and announced.
  void LogSynthAt48k(IUnknown** synth) {
    ASSERT_EQ(seq->GetTimeServer()->SetSampleRate(48000.0), S_OK);
    TempoEntry fast;
    fast.tempo = 12000;
    ASSERT_NE(seq->GetTempoMap()->ResetToTempo(seq, fast), 0);
    ASSERT_EQ(CoCreateInstance(CLSID_TestLogSynth, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(synth)),
              S_OK);
    seq->OnSoftSynthCreated("Log Synth", *synth, CLSID_TestLogSynth);
  }
  // A track of the synth (id 6) with a note every 240 ticks for four seconds, keys rising; the
  // log lines of the notes of the first two seconds. Empties the log.
  std::vector<std::string> SynthNotesOfFourSeconds() {
    CTrack* track = NewTrack(6, GetMidiOutDeviceCount(), 0);
    CStream* clip = NewClip(track, 0, 7680);
    std::vector<std::string> firstTwo;
    for (TIME t = 0; t < 7680; t += 240) {
      Put(clip, Note(0, 40 + t / 240, 100, 100), t);
      if (t < 3840) firstTwo.push_back("Synth Note " + std::to_string(t) + " " + std::to_string(40 + t / 240) + " 6");
    }
    kvtest::TakeMvxLog();
    return firstTwo;
  }
  // A track on port 1 with notes of key 60 at 0, 960, 1920 and 2880.
  void NotesTrack(int id) {
    CTrack* track = NewTrack(id, 1, 0);
    CStream* clip = NewClip(track, 0, 3840);
    for (TIME t : {0, 960, 1920, 2880}) Put(clip, Note(0, 60, 100, 100), t);
    streams.Add(clip);
  }
};

TEST_F(MidiFxPlayTest, TheTransposeEffectMovesNotesUntilItIsRemovedAndEffectsStack) {
  NotesTrack(3);
  AddTranspose(3, 12);
  EXPECT_EQ(Keys(0, 960), std::vector<int>{72});
  ChainOf(3)->Remove(0);
  EXPECT_EQ(Keys(960, 1920), std::vector<int>{60}) << "removed during play";
  AddTranspose(3, 12);
  AddTranspose(3, 7);
  EXPECT_EQ(Keys(1920, 2880), std::vector<int>{79});
  EXPECT_EQ(kvtest::TakeMvxLogLines("Transpose BeginPlayback").size(), 0u) << "the test's own processor starts nothing";
}

TEST_F(MidiFxPlayTest, EchoedInputPassesTheTracksEffects) {
  NewTrack(4, 1, 3);
  AddTranspose(4, 12);
  proc->SetEchoTrack(4);
  CMidiDataQueue input;
  input.AddMessage(100, 0x403C90);
  proc->ProcessInput(&input, 100);
  const auto calls = loopback->TakeCoreCalls();
  ASSERT_EQ(calls.size(), 1u);
  DWORD message = 0;
  std::memcpy(&message, calls[0].data.data() + 4, 4);
  EXPECT_EQ(message, (1u << 28) | Msg(0x93, 60 + 12, 0x40));
}

TEST_F(MidiFxPlayTest, AStoredChainPlaysTheSameWhenReadBack) {
  NotesTrack(3);
  AddTranspose(3, 5);
  CMemFile file;
  ASSERT_NE(WriteEffectChain(&file, ChainOf(3), 0), 0);
  ChainOf(3)->RemoveAll();
  file.SeekToBegin();
  EXPECT_EQ(ReadEffectChain(&file, ChainOf(3), 2, 1), 21);
  ASSERT_EQ(ChainOf(3)->GetCount(), 1);
  EXPECT_EQ(Keys(0, 960), std::vector<int>{65});

  // A file naming a class that is not a MIDI effect: the effect is left out with a warning.
  CMemFile other;
  FxInfo info;
  info.clsid = CLSID_TestLogSynth;
  ASSERT_EQ(ChainOf(5)->Insert(0, &info), E_FAIL);
  file.SeekToBegin();
  ASSERT_NE(WriteEffectChain(&other, ChainOf(3), 0), 0);
  ASSERT_TRUE(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kv::midi::kMidiFilterKey) == ERROR_SUCCESS);
  other.SeekToBegin();
  EXPECT_EQ(ReadEffectChain(&other, ChainOf(5), 2, 1), 14);
  EXPECT_EQ(ChainOf(5)->GetCount(), 0);
}

// The whole project saved and opened again into a new sequence: the track's effect comes back
// with its amount and the track plays through it.
TEST_F(MidiFxPlayTest, ASavedProjectReopensAndPlaysThroughItsEffect) {
  kvtest::FakeProjectEngine engine;
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new kvtest::FakeDocument();
  if (seq->m_pAudBridge == nullptr) seq->m_pAudBridge = new CSeqAudBridge(seq);
  // The fake document holds no parameter connections: the tracks get plain connection sets.
  kv::midi::RemoveMidiConnectionFactory();
  NotesTrack(3);
  AddTranspose(3, 5);
  int status = 0;
  const std::vector<BYTE> project = kvtest::SaveBytes(seq, &status);

  CSeq* reopened = engine.NewSeq();
  const int loaded = reopened != nullptr ? kvtest::LoadBytes(reopened, project) : 0;
  kv::midi::InstallMidiConnectionFactory();
  ASSERT_EQ(status, 21);
  ASSERT_EQ(loaded, 21);
  engine.made.pop_back();  // the fixture destroys it now
  proc.reset();
  streams.Clear();
  CSeq::Destroy(seq);
  seq = reopened;
  transport.seq = seq;
  proc = std::make_unique<CMidiFxProcessor>(&slow);
  proc->SetSeq(seq);

  ASSERT_EQ(ChainOf(3)->GetCount(), 1);
  CTrack* track = seq->GetTrack(3);
  ASSERT_NE(track, nullptr);
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) streams.Add(track->GetStreams()->GetItem(i));
  EXPECT_EQ(Keys(0, 960), std::vector<int>{65}) << "the amount stored, not the effect's default";
  EXPECT_EQ(Keys(960, 1920), std::vector<int>{65});
}

TEST_F(MidiFxPlayTest, ThePumpFeedsTheSynthWindowByWindowAndEndsItAtReset) {
  IUnknown* synth = nullptr;
  ASSERT_NO_FATAL_FAILURE(LogSynthAt48k(&synth));
  const int port = GetMidiOutDeviceCount();
  CTrack* track = NewTrack(6, port, 0);
  CStream* clip = NewClip(track, 0, 3840);
  for (TIME t : {0, 960, 1920}) Put(clip, Note(0, 60, 100, 100), t);
  kvtest::TakeMvxLogLines("");

  CSoftSynthPump* pump = CTransport::GetSoftSynthPump();
  CTransport::SetSoftSynthPumpSeq(seq);
  ASSERT_EQ(pump->Begin(), S_OK);
  ASSERT_EQ(pump->Pump(24000), S_OK);
  ASSERT_EQ(pump->Pump(24000), S_OK);
  EXPECT_EQ(kvtest::TakeMvxLogLines("Synth"),
            (std::vector<std::string>{"Synth BeginPlayback 0", "Synth PlayEvents 0 959 6", "Synth Note 0 60 6",
                                      "Synth PlayEvents 960 1919 6", "Synth Note 960 60 6"}));
  EXPECT_EQ(pump->IsSilent(48000 * 3, 24000), 1) << "past the notes";
  EXPECT_EQ(pump->IsSilent(48000, 24000), 0) << "the note at 1920";
  ASSERT_EQ(pump->Reset(), S_OK);
  EXPECT_EQ(kvtest::TakeMvxLogLines("Synth EndPlayback").size(), 1u);
  CTransport::SetSoftSynthPumpSeq(nullptr);
  seq->OnSoftSynthDestroyed(synth);
  synth->Release();
}

// A mixdown's pulls: two seconds in blocks that do not fall on ticks, as the offline mixdown asks.
TEST_F(MidiFxPlayTest, TwoSecondsOfUnevenBlocksFeedEachNoteOnceInOrder) {
  IUnknown* synth = nullptr;
  ASSERT_NO_FATAL_FAILURE(LogSynthAt48k(&synth));
  const std::vector<std::string> expected = SynthNotesOfFourSeconds();

  CSoftSynthPump* pump = CTransport::GetSoftSynthPump();
  CTransport::SetSoftSynthPumpSeq(seq);
  ASSERT_EQ(pump->Begin(), S_OK);
  LONG done = 0;
  while (done < 96000) {
    const LONG block = std::min<LONG>(4411, 96000 - done);
    ASSERT_EQ(pump->Pump(block), S_OK);
    done += block;
  }
  ASSERT_EQ(pump->Reset(), S_OK);
  CTransport::SetSoftSynthPumpSeq(nullptr);
  EXPECT_EQ(kvtest::TakeMvxLogLines("Synth Note"), expected);
  seq->OnSoftSynthDestroyed(synth);
  synth->Release();
}

// An audio device with no rendered bus for the offline mixdown: its tracks end at two seconds at
// 48 kHz, blocks are rendered by moving the position, and the automation takes what is sent.
class SilentMixdownHost final : public CAudDocument,
                                public COfflineMixdown::IHost,
                                public COfflineRender::IGraph,
                                public kvtest::AutomationDocStub,
                                public kvtest::AutomationRendererStub {
 public:
  // ---- the document and its automation
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return nullptr; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(static_cast<IAutomationDoc*>(const_cast<SilentMixdownHost*>(this)));
  }
  int GetSampleRate() const override { return 48000; }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IAutomationRenderer) {
      *ppv = static_cast<IAutomationRenderer*>(this);
    } else if (iid == IID_IUnknown || iid == IID_IAutomationDoc) {
      *ppv = static_cast<IAutomationDoc*>(this);
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Begin(LONGLONG) override { return S_OK; }
  HRESULT End() override { return S_OK; }
  HRESULT Send(LONGLONG, LONGLONG, SEND_TYPE) override { return S_OK; }

  // ---- the graph
  CAudDocument* GetDocument() override { return this; }
  BOOL IsStarted() override { return started; }
  HRESULT FinalStop() override { return S_OK; }
  HRESULT Invalidate() override { return S_OK; }
  HRESULT TearDown() override { return S_OK; }
  HRESULT Prepare() override { return S_OK; }
  void ReleaseVirtualMainBusMixer(int) override {}
  int GetPlaybackDeviceCount() override { return 1; }
  int GetDriverID() override { return 0; }

  // ---- the transport
  CAudDocument* GetPlayDocument() override { return this; }
  COfflineRender* GetOfflineRender() override { return &offline; }
  LONG GetTransportPosition() override { return 0; }
  HRESULT PreRoll(LONG at, BOOL) override {
    position = at;
    started = TRUE;
    return S_OK;
  }
  HRESULT Start() override { return S_OK; }
  HRESULT Stop(BOOL) override {
    started = FALSE;
    return S_OK;
  }
  HRESULT GetPosition(LONG* out) override {
    *out = position;
    return S_OK;
  }
  LONG GetBufferLength() override { return 4411; }  // blocks that do not fall on ticks
  HRESULT PrepareSyncRead() override { return S_OK; }
  BOOL IsBeforeEnd(LONG* at, LONG* end) override {
    *at = std::min(position, *end);
    return position < *end ? TRUE : FALSE;
  }
  HRESULT RenderBlock(LONG samples) override {
    position += samples;
    return S_OK;
  }
  HRESULT DoPendingReads() override { return S_OK; }
  HRESULT EndAllStreams() override { return S_OK; }

  COfflineRender offline{this};
  LONG position = 0;
  BOOL started = FALSE;
};

// The offline mixdown of two seconds drives the transport's pump a second ahead of its blocks:
// the synth hears every note once and in order.
TEST_F(MidiFxPlayTest, AnOfflineMixdownFeedsTheSynthEachNoteOnceInOrder) {
  IUnknown* synth = nullptr;
  ASSERT_NO_FATAL_FAILURE(LogSynthAt48k(&synth));
  const std::vector<std::string> expected = SynthNotesOfFourSeconds();

  SilentMixdownHost host;
  COfflineMixdown mixdown(&host);
  CTransport::SetSoftSynthPumpSeq(seq);
  EXPECT_EQ(mixdown.DoOfflineMixdown(2 * 48000, CTransport::GetSoftSynthPump(), 10000000, FALSE), S_OK);
  CTransport::SetSoftSynthPumpSeq(nullptr);
  EXPECT_EQ(host.position, 2 * 48000);

  const std::vector<std::string> heard = kvtest::TakeMvxLogLines("Synth");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), "Synth BeginPlayback 0");
  EXPECT_EQ(heard.back().rfind("Synth EndPlayback", 0), 0u) << "the mixdown's end resets the pump";
  std::vector<std::string> notes;
  std::vector<long> ticks;
  for (const std::string& line : heard) {
    long tick = 0;
    if (std::sscanf(line.c_str(), "Synth Note %ld", &tick) != 1) continue;
    ticks.push_back(tick);
    if (tick < 3840) notes.push_back(line);
  }
  EXPECT_EQ(notes, expected);
  EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()) &&
              std::adjacent_find(ticks.begin(), ticks.end()) == ticks.end())
      << "each note once, in order, also where the pump ran ahead";
  seq->OnSoftSynthDestroyed(synth);
  synth->Release();
}

TEST_F(MidiFxPlayTest, InputOnTheSynthsEchoTrackReachesItsPlayInput) {
  IUnknown* synth = nullptr;
  ASSERT_NO_FATAL_FAILURE(LogSynthAt48k(&synth));
  NewTrack(6, GetMidiOutDeviceCount(), 2);
  AddTranspose(6, 12);
  proc->SetEchoTrack(6);
  kvtest::TakeMvxLog();
  CMidiDataQueue input;
  input.AddMessage(100, 0x403C90);
  proc->ProcessInput(&input, 100);
  EXPECT_EQ(kvtest::TakeMvxLogLines("Synth"), std::vector<std::string>{"Synth PlayInput 6 92 72 64"});
  EXPECT_TRUE(loopback->TakeCoreCalls().empty()) << "nothing goes to the hardware";
  seq->OnSoftSynthDestroyed(synth);
  synth->Release();
}

TEST_F(MidiFxPlayTest, PlugInsReadTheDefinitionsNameListsThroughTheContext) {
  KVComPtr<CNameList> organs = new CRealNameList(128, "Organs", nullptr);
  organs->SetName(5, "Church Organ");
  ASSERT_TRUE(InsertNameList(CNameList::GetPatchLists(), organs.Get()));
  IFxChain* chain = ChainOf(3);
  IMvxInstruments* instruments = nullptr;
  ASSERT_EQ(dynamic_cast<CMidiFxChain*>(chain)->GetContext()->QueryInterface(
                IID_IMvxInstruments, reinterpret_cast<void**>(&instruments)),
            S_OK);
  IMvxNameListSet* sets[3] = {};
  ASSERT_EQ(instruments->GetPatchNameLists(&sets[0]), S_OK);
  ASSERT_EQ(instruments->GetNoteNameLists(&sets[1]), S_OK);
  ASSERT_EQ(instruments->GetControllerNameLists(&sets[2]), S_OK);
  instruments->Release();
  const CNameListSet* own[3] = {&CNameList::GetPatchLists(), &CNameList::GetNoteLists(),
                                &CNameList::GetControllerLists()};
  bool cut = false;
  for (int k = 0; k < 3; ++k) {
    LONG count = -1;
    ASSERT_EQ(sets[k]->GetCount(&count), S_OK);
    EXPECT_EQ(count, own[k]->GetSize());
    IMvxNameList* list = nullptr;
    EXPECT_EQ(sets[k]->GetNameList(count, &list), E_INVALIDARG);
    for (LONG i = 0; i < count; ++i) {
      ASSERT_EQ(sets[k]->GetNameList(i, &list), S_OK);
      CNameList* wrapped = own[k]->GetAt(i).Get();
      char title[256];
      ASSERT_EQ(list->GetTitle(title, sizeof title), S_OK);
      EXPECT_STREQ(title, wrapped->GetTitle());
      LONG numbers = 0;
      ASSERT_EQ(list->GetCount(&numbers), S_OK);
      EXPECT_EQ(numbers, wrapped->GetCount());
      char text[4];
      EXPECT_EQ(list->GetName(numbers, text, sizeof text), E_INVALIDARG);
      EXPECT_EQ(list->GetName(-1, text, sizeof text), E_INVALIDARG);
      for (LONG n = 0; n < numbers && !cut; ++n) {
        CString name;
        wrapped->GetName(name, n);
        if (name.GetLength() <= 3) continue;
        ASSERT_EQ(list->GetName(n, text, sizeof text), S_OK);
        EXPECT_EQ(std::string(text), std::string(static_cast<LPCSTR>(name), 3)) << "cut with its terminator";
        cut = true;
      }
      list->Release();
    }
    sets[k]->Release();
  }
  EXPECT_TRUE(cut) << "no name longer than three characters among the definitions";
  RemoveNameListFromSet(CNameList::GetPatchLists(), organs.Get());
}

TEST_F(MidiFxPlayTest, TheSynthsPortNamesItsPatches) {
  IUnknown* synth = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestLogSynth, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&synth)),
            S_OK);
  seq->OnSoftSynthCreated("Log Synth", synth, CLSID_TestLogSynth);
  IInstrument* instrument = seq->GetInstrument(GetMidiOutDeviceCount(), 0);
  ASSERT_NE(instrument, nullptr);
  KVComPtr<CNameList> patches;
  instrument->GetPatchNames(patches, 0);
  CString name;
  EXPECT_STREQ(patches->GetName(name, 1), "Piano");
  patches = nullptr;
  seq->OnSoftSynthDestroyed(synth);
  synth->Release();
}

}  // namespace
