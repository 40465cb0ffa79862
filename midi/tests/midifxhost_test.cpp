// The MIDI effect host over the test plug-ins, loaded by class id from their registration: the
// registry readers, chains and inserts of a sequence, the host context, private documents, the
// soft-synth instrument and name lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/seq.h"
#include "core/track.h"
#include "midi/inputthread.h"
#include "midi/midifxhost.h"
#include "midi/mvxdocument.h"
#include "core/mvxqueue.h"
#include "core/seqhost.h"
#include "midi/softinstrument.h"
#include "midi/tests/mvx_plugins_fixture.h"
#include "midi/tests/transport_fake.h"
#include "core/transport_services.h"
#include "platform/com/guid.h"
#include "platform/com/runtime.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/install.h"
#include "testing/fxchain_fake.h"
#include "testing/outsideprogram.h"
#include "testing/plugins/mvx/mvx_ids.h"
#include "testing/tempdir.h"

namespace {

using kvtest::TakeMvxLog;

FxInfo InfoOf(const CLSID& clsid) {
  FxInfo info;
  info.clsid = clsid;
  return info;
}

class MidiFxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.Path());
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(kvtest::RegisterMvxPlugins(), S_OK);
    kv::midi::InstallMidiFxFactory();
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    TakeMvxLog();
  }
  void TearDown() override {
    if (seq != nullptr) CSeq::Destroy(seq);
    kv::midi::RemoveMidiFxFactory();
    CoFreeUnusedLibraries();
    CoUninitialize();
    kv::SetConfigRootForTesting("");
  }

  CMidiFxChain& Chain(int track) {
    IFxChain* chain = nullptr;
    EXPECT_TRUE(seq->GetMidiFxInsert(track, nullptr, &chain, TRUE));
    return *dynamic_cast<CMidiFxChain*>(chain);
  }
  static IUnknown* EffectAt(IFxChain& chain, int index) {
    IUnknown* effect = nullptr;
    if (!chain.GetEffect(index, &effect)) return nullptr;
    effect->Release();  // the chain keeps it
    return effect;
  }
  static std::vector<IUnknown*> Effects(IFxChain& chain) {
    std::vector<IUnknown*> out;
    for (int i = 0; i < chain.GetCount(); ++i) out.push_back(EffectAt(chain, i));
    return out;
  }

  kvtest::TempDir dir;
  CSeq* seq = nullptr;
};

// ---- registry --------------------------------------------------------------------------------------

TEST_F(MidiFxHostTest, TheRegistryListsEffectsAndSoftSynths) {
  EXPECT_EQ(GetMidiFilterCount(), 5);
  // The effects' own registration writes the host's entry of each.
  for (const GUID* c : {&CLSID_TestTranspose, &CLSID_TestPassThrough, &CLSID_TestFailConnect, &CLSID_TestNoPersist,
                        &CLSID_TestUnbuilt}) {
    HKEY entry = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("KorvantaPlugIns\\" + kv::GuidToString(*c)).c_str(), 0, KEY_READ, &entry),
              ERROR_SUCCESS)
        << kv::GuidToString(*c);
    if (entry != nullptr) RegCloseKey(entry);
  }
  // A subkey whose name is no class id counts, but answers nothing.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, (std::string(kv::midi::kMidiFilterKey) + "\\{nonsense}").c_str(), &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(GetMidiFilterCount(), 6);
  std::vector<CLSID> listed;
  int bad = 0;
  for (int i = 0; i < 6; ++i) {
    CLSID clsid = GUID_NULL;
    if (GetMidiFilterClsid(i, &clsid)) {
      listed.push_back(clsid);
    } else {
      ++bad;
    }
  }
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(listed.size(), 5u);
  EXPECT_FALSE(GetMidiFilterClsid(6, nullptr));

  char name[128] = {};
  EXPECT_TRUE(GetPlugInDisplayName(CLSID_TestTranspose, name, sizeof name));
  EXPECT_STREQ(name, "Test Transpose");
  EXPECT_FALSE(GetPlugInDisplayName(CLSID_TestUnbuilt, name, sizeof name));

  ASSERT_EQ(GetMvxSoftSynthCount(), 1);
  CLSID clsid = GUID_NULL;
  char* description = nullptr;
  char* help = nullptr;
  DWORD topic = 0;
  ASSERT_EQ(GetMvxSoftSynthInfo(0, &clsid, &description, &help, &topic), S_OK);
  EXPECT_EQ(clsid, CLSID_TestLogSynth);
  EXPECT_STREQ(description, "Log Synth");
  EXPECT_STREQ(help, "logsynth.hlp");
  EXPECT_EQ(topic, 7u);
  CoTaskMemFree(description);
  CoTaskMemFree(help);
  EXPECT_EQ(GetMvxSoftSynthInfo(1, &clsid, nullptr, nullptr, nullptr), E_FAIL);
}

TEST_F(MidiFxHostTest, ASynthWithoutDescriptionFailsOnlyWhenAskedAndNoKeyAnswersSFalse) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("MvxSoftSynths\\" + kv::GuidToString(CLSID_TestLogSynth)).c_str(), 0,
                          KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueA(key, "Description"), ERROR_SUCCESS);
  RegCloseKey(key);
  CLSID clsid = GUID_NULL;
  char* description = nullptr;
  EXPECT_EQ(GetMvxSoftSynthInfo(0, &clsid, &description, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(description, nullptr);
  DWORD topic = 0;
  EXPECT_EQ(GetMvxSoftSynthInfo(0, &clsid, nullptr, nullptr, &topic), S_OK);
  EXPECT_EQ(topic, 7u);

  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "MvxSoftSynths"), ERROR_SUCCESS);
  EXPECT_EQ(GetMvxSoftSynthCount(), 0);
  EXPECT_EQ(GetMvxSoftSynthInfo(0, &clsid, nullptr, nullptr, nullptr), S_FALSE);
  ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kv::midi::kMidiFilterKey), ERROR_SUCCESS);
  EXPECT_EQ(GetMidiFilterCount(), 0);
}

// ---- chains ----------------------------------------------------------------------------------------

TEST_F(MidiFxHostTest, FourEffectsInASequenceAreTheLimitAndARemovalMakesRoom) {
  CMidiFxChain& a = Chain(1);
  CMidiFxChain& b = Chain(2);
  FxInfo info = InfoOf(CLSID_TestPassThrough);
  ASSERT_EQ(a.Insert(0, &info), S_OK);
  ASSERT_EQ(a.Insert(1, &info), S_OK);
  ASSERT_EQ(b.Insert(0, &info), S_OK);
  ASSERT_EQ(b.Insert(1, &info), S_OK);
  EXPECT_EQ(seq->GetMidiFxCount(), 4);
  EXPECT_EQ(a.Insert(0, &info), E_ACCESSDENIED);
  EXPECT_EQ(b.CheckLimit(), E_ACCESSDENIED);
  EXPECT_TRUE(b.Remove(1));
  EXPECT_EQ(seq->GetMidiFxCount(), 3);
  EXPECT_EQ(a.Insert(2, &info), S_OK);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_FALSE(b.Remove(1));
  EXPECT_FALSE(b.Remove(-1));
}

TEST_F(MidiFxHostTest, InsertionTakesOnlyListedCreatableConnectedStorableEffects) {
  CMidiFxChain& chain = Chain(1);
  FxInfo info = InfoOf(CLSID_TestTranspose);
  ASSERT_EQ(chain.Insert(0, &info), S_OK);
  EXPECT_EQ(chain.Insert(2, &info), E_FAIL) << "count + 1";
  EXPECT_EQ(chain.Insert(-1, &info), E_FAIL);
  EXPECT_EQ(chain.Insert(1, &info), S_OK) << "count appends";
  struct Case {
    const CLSID* clsid;
    const char* why;
  } refused[] = {{&CLSID_TestFailConnect, "ConnectHost fails"},
                 {&CLSID_TestNoPersist, "no IPersistStream"},
                 {&CLSID_TestUnbuilt, "listed, but no class"},
                 {&CLSID_TestLogSynth, "a class, but not listed as a MIDI effect"}};
  for (const Case& c : refused) {
    FxInfo bad = InfoOf(*c.clsid);
    EXPECT_EQ(chain.Insert(0, &bad), E_FAIL) << c.why;
  }
  EXPECT_EQ(chain.GetCount(), 2);
  EXPECT_EQ(seq->GetMidiFxCount(), 2);
  EXPECT_EQ(TakeMvxLog(),
            "Transpose ConnectHost\nTranspose ConnectHost\nFailConnect ConnectHost\nNoPersist ConnectHost\n"
            "NoPersist DisconnectHost\n");

  FxInfo described;
  described.bypass = 5;
  ASSERT_TRUE(chain.GetEffectInfo(1, &described));
  EXPECT_EQ(described.clsid, CLSID_TestTranspose);
  EXPECT_STREQ(described.name, "Test Transpose");
  EXPECT_EQ(described.flagA, 1);
  EXPECT_EQ(described.flagB, 1);
  EXPECT_EQ(described.bypass, 5) << "left as the caller set it";
  EXPECT_FALSE(chain.GetEffectInfo(2, &described));
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_FALSE(chain.GetEffect(2, &none));
  EXPECT_EQ(none, nullptr);

  chain.RemoveAll();
  EXPECT_EQ(chain.GetCount(), 0);
  EXPECT_EQ(seq->GetMidiFxCount(), 0);
  EXPECT_EQ(TakeMvxLog(), "Transpose DisconnectHost\nTranspose DisconnectHost\n");
}

TEST_F(MidiFxHostTest, MovesWithinAChainInsertFirstAndBetweenChainsKeepTheCount) {
  CMidiFxChain& chain = Chain(1);
  FxInfo info = InfoOf(CLSID_TestPassThrough);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(chain.Insert(i, &info), S_OK);
  const std::vector<IUnknown*> e = Effects(chain);
  ASSERT_TRUE(chain.Move(2, &chain, 0));
  EXPECT_EQ(Effects(chain), (std::vector<IUnknown*>{e[2], e[0], e[1]}));
  ASSERT_TRUE(chain.Move(0, &chain, 2));
  EXPECT_EQ(Effects(chain), (std::vector<IUnknown*>{e[0], e[2], e[1]}));
  EXPECT_FALSE(chain.Move(3, &chain, 0));

  CMidiFxChain& other = Chain(2);
  ASSERT_TRUE(chain.Move(1, &other, 0));
  EXPECT_EQ(Effects(chain), (std::vector<IUnknown*>{e[0], e[1]}));
  EXPECT_EQ(Effects(other), (std::vector<IUnknown*>{e[2]}));
  EXPECT_EQ(seq->GetMidiFxCount(), 3);
  EXPECT_EQ(TakeMvxLog().find("Disconnect"), std::string::npos) << "a move keeps the connection";

  class Foreign final : public kvtest::ChainFake {};
  Foreign foreign;
  EXPECT_FALSE(chain.Move(0, &foreign, 0)) << "an audio chain takes no MIDI effect";
  EXPECT_EQ(chain.GetCount(), 2);
}

TEST_F(MidiFxHostTest, TheInsertAnswersItsSlotsAndItsSequenceDisconnectsItsEffects) {
  IFxInsert* insert = nullptr;
  IFxChain* chain = nullptr;
  ASSERT_TRUE(seq->GetMidiFxInsert(3, &insert, &chain, TRUE));
  IFxInsert* asked = nullptr;
  EXPECT_EQ(insert->QueryInterface(IID_IFxInsert, reinterpret_cast<void**>(&asked)), S_OK);
  EXPECT_EQ(asked, insert);
  asked->Release();
  void* other = nullptr;
  EXPECT_EQ(insert->QueryInterface(IID_IPersistStream, &other), E_NOINTERFACE);
  EXPECT_EQ(insert->GetFxChain(), chain);
  insert->SetUserData(9);
  EXPECT_EQ(insert->GetUserData(), 0);
  insert->SetTrack(77);
  EXPECT_EQ(insert->GetTrack(), 77);
  EXPECT_EQ(chain->GetTag(), 0);
  EXPECT_EQ(chain->GetDocument(), nullptr);
  EXPECT_EQ(chain->SetUserInterleaveMode(0, FALSE), E_NOTIMPL);
  insert->Release();

  FxInfo info = InfoOf(CLSID_TestTranspose);
  ASSERT_EQ(chain->Insert(0, &info), S_OK);
  TakeMvxLog();
  CSeq::Destroy(seq);
  seq = nullptr;
  EXPECT_EQ(TakeMvxLog(), "Transpose DisconnectHost\n");
}

TEST_F(MidiFxHostTest, ARemovedEffectGoesOnlyAfterTheReadersOfItsSnapshotLeft) {
  CMidiFxChain& chain = Chain(1);
  FxInfo info = InfoOf(CLSID_TestTranspose);
  ASSERT_EQ(chain.Insert(0, &info), S_OK);
  TakeMvxLog();
  std::atomic<bool> removed{false};
  std::thread writer;
  {
    CMidiFxChain::Reader reader(&chain);
    ASSERT_EQ(reader.Get().count, 1);
    IMvxEventFilter* held = reader.Get().effects[0];
    writer = std::thread([&] {
      chain.Remove(0);
      removed = true;
    });
    // The writer publishes at once but waits for this reader before it lets the effect go.
    while (chain.GetCount() != 0) std::this_thread::yield();
    CMidiFxChain::Reader later(&chain);
    EXPECT_EQ(later.Get().count, 0) << "a reader that comes later sees the new snapshot";
    EXPECT_FALSE(removed.load());
    EXPECT_EQ(TakeMvxLog(), "");
    EXPECT_EQ(held->FilterInput(nullptr, nullptr), S_OK) << "still alive and connected";
  }
  writer.join();
  EXPECT_TRUE(removed.load());
  EXPECT_EQ(TakeMvxLog(), "Transpose DisconnectHost\n");
}

// ---- host context ----------------------------------------------------------------------------------

TEST_F(MidiFxHostTest, TheContextReadsTheSequencesMapsAndOffersASelectionOnlyOffline) {
  CMidiFxContext* context = Chain(1).GetContext();
  ASSERT_NE(context, nullptr);
  void* selection = reinterpret_cast<void*>(1);
  EXPECT_EQ(context->QueryInterface(IID_IMvxSelection, &selection), E_NOINTERFACE);
  EXPECT_EQ(selection, nullptr);
  EXPECT_EQ(context->QueryInterface(IID_IMvxTempoMap, nullptr), E_POINTER);

  EXPECT_EQ(context->GetTimebase(), 960);
  EXPECT_EQ(context->TicksToMillis(960), 600) << "100 beats per minute";
  EXPECT_EQ(context->MillisToTicks(600), 960);
  LONG tick = -1, tempo = -1;
  EXPECT_EQ(context->GetTempoEntry(0, &tick, &tempo), S_OK);
  EXPECT_EQ(tick, 0);
  EXPECT_EQ(tempo, 10000);
  EXPECT_EQ(context->GetTempoEntry(1, &tick, &tempo), E_INVALIDARG);
  EXPECT_EQ(context->GetTempoEntry(0, nullptr, &tempo), E_POINTER);
  LONG beats = -1, unit = -1;
  EXPECT_EQ(context->GetMeterEntry(0, &tick, &beats, &unit), S_OK);
  EXPECT_EQ(std::vector<LONG>({tick, beats, unit}), std::vector<LONG>({0, 4, 2}));
  LONG measure = 0, beat = 0, inBeat = 0;
  EXPECT_EQ(context->TicksToMBT(3840 + 960 + 5, &measure, &beat, &inBeat), S_OK);
  EXPECT_EQ(std::vector<LONG>({measure, beat, inBeat}), std::vector<LONG>({2, 2, 5}));
  EXPECT_EQ(context->MBTToTicks(2, 2, 5), 3840 + 960 + 5);
  LONG key = -1;
  EXPECT_EQ(context->GetKeySigEntry(0, &tick, &key), S_OK);
  EXPECT_EQ(key, 0);

  const LONG values[5] = {100, 200, 110, 190, 230};
  IUnknown* offline = kv::midi::MidiFxFactory()->CreateContext(seq, TRUE, values);
  ASSERT_NE(offline, nullptr);
  IMvxSelection* range = nullptr;
  ASSERT_EQ(offline->QueryInterface(IID_IMvxSelection, reinterpret_cast<void**>(&range)), S_OK);
  EXPECT_EQ(std::vector<LONG>({range->GetFrom(), range->GetThru(), range->GetFirstEventTime(),
                               range->GetLastEventTime(), range->GetLastEventEnd()}),
            std::vector<LONG>(values, values + 5));
  range->Release();
  offline->Release();
}

TEST_F(MidiFxHostTest, PulsesEndWithTheContextAndAnEndWithoutBeginDoesNothing) {
  const LONG before = GetInputPulseClients();
  IUnknown* context = kv::midi::MidiFxFactory()->CreateContext(seq, FALSE, nullptr);
  IMvxInputPulse* pulse = nullptr;
  ASSERT_EQ(context->QueryInterface(IID_IMvxInputPulse, reinterpret_cast<void**>(&pulse)), S_OK);
  LONG period = 0;
  EXPECT_EQ(pulse->GetPulsePeriod(&period), S_OK);
  EXPECT_EQ(period, 500);
  EXPECT_EQ(pulse->EndPulse(), S_OK);
  EXPECT_EQ(GetInputPulseClients(), before) << "no pulse was begun";
  pulse->BeginPulse();
  pulse->BeginPulse();
  EXPECT_EQ(GetInputPulseClients(), before + 2);
  pulse->Release();
  context->Release();
  EXPECT_EQ(GetInputPulseClients(), before);
}

TEST_F(MidiFxHostTest, AContextKeptPastItsSequenceAnswersFail) {
  IUnknown* context = kv::midi::MidiFxFactory()->CreateContext(seq, FALSE, nullptr);
  IMvxTempoMap* tempo = nullptr;
  IMvxMeterMap* meter = nullptr;
  ASSERT_EQ(context->QueryInterface(IID_IMvxTempoMap, reinterpret_cast<void**>(&tempo)), S_OK);
  ASSERT_EQ(context->QueryInterface(IID_IMvxMeterMap, reinterpret_cast<void**>(&meter)), S_OK);
  CSeq::Destroy(seq);
  seq = nullptr;
  LONG tick = 0, value = 0, unit = 0;
  EXPECT_EQ(tempo->GetTempoEntry(0, &tick, &value), E_FAIL);
  EXPECT_EQ(tempo->GetTempoCount(), 0);
  EXPECT_EQ(tempo->TicksToMillis(960), 0);
  EXPECT_EQ(meter->GetMeterEntry(0, &tick, &value, &unit), E_FAIL);
  EXPECT_EQ(meter->GetMeterCount(), 0);
  meter->Release();
  tempo->Release();
  context->Release();
}

// ---- private documents -----------------------------------------------------------------------------

class MvxDocumentTest : public MidiFxHostTest {
 protected:
  IMvxDocument* NewDocument() {
    IUnknown* context = kv::midi::MidiFxFactory()->CreateContext(seq, FALSE, nullptr);
    IMvxDocumentFactory* factory = nullptr;
    EXPECT_EQ(context->QueryInterface(IID_IMvxDocumentFactory, reinterpret_cast<void**>(&factory)), S_OK);
    context->Release();
    IMvxDocument* document = nullptr;
    EXPECT_EQ(factory->CreateDocument(reinterpret_cast<IUnknown*>(factory), IID_IMvxDocument,
                                      reinterpret_cast<void**>(&document)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateDocument(nullptr, IID_IMvxDocument, reinterpret_cast<void**>(&document)), S_OK);
    EXPECT_EQ(factory->Lock(TRUE), E_NOTIMPL);
    factory->Release();
    return document;
  }
  static IStream* StreamOf(const std::string& bytes) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
  }
  kvtest::TransportSeq transport;
};

TEST_F(MvxDocumentTest, WithoutAnActiveSequenceADocumentIsInert) {
  IMvxDocument* document = NewDocument();
  IStream* stream = StreamOf("MThd");
  EXPECT_EQ(document->Load(stream), E_FAIL);
  IMvxTempoMap* tempo = nullptr;
  EXPECT_EQ(document->GetTempoMap(&tempo), E_FAIL);
  EXPECT_EQ(document->Load(nullptr), E_POINTER);
  stream->Release();
  document->Release();
}

TEST_F(MvxDocumentTest, AMidoFileReadsBackItsTempoMarkerAndNotes) {
  transport.seq = seq;
  kv::midi::SetTransportServices(&transport);
  const std::string path = dir.Path() + "/song.mid";
  const std::string script =
      "import mido, sys\n"
      "f = mido.MidiFile(ticks_per_beat=960)\n"
      "t = mido.MidiTrack(); f.tracks.append(t)\n"
      "t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))\n"
      "t.append(mido.MetaMessage('marker', text='Vers', time=1920))\n"
      "n = mido.MidiTrack(); f.tracks.append(n)\n"
      "n.append(mido.Message('note_on', note=60, velocity=90, time=0))\n"
      "n.append(mido.Message('note_off', note=60, velocity=0, time=480))\n"
      "n.append(mido.Message('note_on', note=64, velocity=80, time=480))\n"
      "n.append(mido.Message('note_off', note=64, velocity=0, time=960))\n"
      "f.save(sys.argv[1])\n";
  std::ofstream(dir.Path() + "/make.py") << script;
  ASSERT_EQ(kvtest::System("/usr/bin/python3 " + dir.Path() + "/make.py " + path), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The program installs the MIDI file reader at start-up.
  kv::projfile::InstallProjectFiles();
  IMvxDocument* document = NewDocument();
  IStream* junk = StreamOf("this is not a MIDI file at all");
  EXPECT_EQ(document->Load(junk), STG_E_READFAULT);
  junk->Release();
  IStream* stream = StreamOf(bytes);
  ASSERT_EQ(document->Load(stream), S_OK);
  stream->Release();

  IMvxTempoMap* tempo = nullptr;
  ASSERT_EQ(document->GetTempoMap(&tempo), S_OK);
  LONG tick = -1, value = -1;
  EXPECT_EQ(tempo->GetTempoEntry(0, &tick, &value), S_OK);
  EXPECT_EQ(value, 12000);
  EXPECT_EQ(tempo->TicksToMillis(960), 500);
  tempo->Release();

  IMvxMarkerMap* markers = nullptr;
  ASSERT_EQ(document->GetMarkerMap(&markers), S_OK);
  ASSERT_EQ(markers->GetMarkerCount(), 1);
  EXPECT_EQ(markers->FindMarkerIndex(2000), 0);
  LONG format = -1;
  WCHAR* name = nullptr;
  ASSERT_EQ(markers->GetMarkerEntry(0, &tick, &format, &name), S_OK);
  EXPECT_EQ(tick, 1920);
  EXPECT_EQ(format, 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Vers");
  CoTaskMemFree(name);
  EXPECT_EQ(markers->GetMarkerEntry(1, &tick, &format, &name), E_INVALIDARG);
  markers->Release();

  IMvxMeterMap* meters = nullptr;
  ASSERT_EQ(document->GetMeterMap(&meters), S_OK);
  LONG beats = 0, unit = 0;
  EXPECT_EQ(meters->GetMeterEntry(0, &tick, &beats, &unit), S_OK);
  EXPECT_EQ(beats, 4);
  meters->Release();

  IMvxEventQueue* events = nullptr;
  EXPECT_EQ(document->GetTrackEvents(99, &events), E_INVALIDARG);
  // The notes are on the file's second track, whichever number the reader gave it.
  std::vector<std::pair<LONG, int>> notes;
  for (LONG number = 0; number < 4 && notes.empty(); ++number) {
    if (document->GetTrackEvents(number, &events) != S_OK) continue;
    LONG count = 0;
    events->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      MvxEventRec r{};
      events->GetAt(i, &r);
      if (r.type == kMvxNote) notes.emplace_back(r.time, r.data[0]);
    }
    events->Release();
  }
  EXPECT_EQ(notes, (std::vector<std::pair<LONG, int>>{{0, 60}, {960, 64}}));
  document->Release();
  kv::midi::SetTransportServices(nullptr);
}

// ---- soft synth names ------------------------------------------------------------------------------

TEST_F(MidiFxHostTest, TheSynthsInstrumentNamesItsPatchesAndFallsBackToNumbers) {
  IUnknown* synth = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestLogSynth, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&synth)),
            S_OK);
  seq->OnSoftSynthCreated("Log Synth", synth, CLSID_TestLogSynth);
  IInstrument* instrument = seq->GetSoftSynthOutput(0)->GetInstrument();
  ASSERT_NE(instrument, nullptr);
  EXPECT_STREQ(instrument->GetName(), "Log Synth");
  EXPECT_TRUE(instrument->IsTransient());
  EXPECT_EQ(instrument->IsDrum(0, 127), TRUE);
  EXPECT_EQ(instrument->IsDrum(0, 1), FALSE);
  int* banks = nullptr;
  int count = 0;
  ASSERT_TRUE(instrument->GetBanks(&banks, &count));
  EXPECT_EQ(count, 1);
  CoTaskMemFree(banks);

  KVComPtr<CNameList> patches;
  instrument->GetPatchNames(patches, 0);
  ASSERT_NE(patches.Get(), nullptr);
  CString text;
  EXPECT_STREQ(patches->GetName(text, 1), "Piano");
  EXPECT_STREQ(patches->GetName(text, 3), "3");
  EXPECT_STREQ(patches->GetName(text, -1), "---");
  EXPECT_STREQ(patches->GetTitle(), "Log Synth Patches");
  EXPECT_TRUE(patches->HasNames(false));
  EXPECT_TRUE(patches->HasName(2, false));
  EXPECT_FALSE(patches->HasName(3, false));
  int number = -1;
  EXPECT_TRUE(patches->FindNumber("piano", number));
  EXPECT_EQ(number, 1);
  EXPECT_FALSE(patches->FindNumber("organ", number));
  int position = -1;
  std::vector<std::string> listed;
  while (patches->GetNext(position, number, text)) listed.push_back(std::to_string(number) + " " + (LPCSTR)text);
  EXPECT_EQ(listed, (std::vector<std::string>{"1 Piano", "2 Strings"}));

  KVComPtr<CNameList> notes, controllers, rpns, otherBank;
  instrument->GetNoteNames(notes, 0, 0);
  instrument->GetControllerNames(controllers);
  instrument->GetRpnNames(rpns);
  instrument->GetPatchNames(otherBank, 5);
  EXPECT_STREQ(notes->GetName(text, 60), "60") << "a synth without note names";
  EXPECT_FALSE(notes->HasNames(false));
  EXPECT_EQ(notes->GetCount(), 128);
  EXPECT_EQ(controllers->GetCount(), 128);
  EXPECT_EQ(rpns->GetCount(), 16383);
  EXPECT_EQ(patches->GetCount(), 16383);
  EXPECT_STREQ(otherBank->GetName(text, 1), "1");

  // The instrument's synth reference goes with the output.
  seq->OnSoftSynthDestroyed(synth);
  patches = nullptr;
  notes = nullptr;
  controllers = nullptr;
  rpns = nullptr;
  otherBank = nullptr;
  EXPECT_EQ(synth->Release(), 0u);
}

}  // namespace
