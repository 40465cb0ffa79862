// A MIDI effect applied offline to the selection through the MIDI test plug-ins: the transposed
// notes replace the selected ones in one undo entry, undo and redo swap the versions, a plug-in
// that refuses the host changes nothing, and events of kinds not handed in stay as they were.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/mvx/filter.h"
#include "midi/mvx/mvx.h"
#include "edit/plugins/fxcmds.h"
#include "edit/plugins/fxpropsclose.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/midifxhost.h"
#include "platform/com/runtime.h"
#include "projfile/tests/midi_support.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/automation_stubs.h"
#include "testing/plugins/mvx/mvx_ids.h"
#include "testing/tempdir.h"

namespace {

class MidiFilterTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(config.Path());
    kv::registry::ReloadForTesting();
    SelectionTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(plugtest::CallExport(KV_MVX_PLUGIN_PATH, "DllRegisterServer"), S_OK);
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    CCmdMidiFilter::InstallDialogForTesting([this](CCmdMidiFilter&, IUnknown*) -> INT_PTR {
      ++dialogs;
      return answer;
    });
  }
  void TearDown() override {
    CCmdMidiFilter::InstallDialogForTesting(nullptr);
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
    CoFreeUnusedLibraries();
    CoUninitialize();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  // (absolute tick, kind, first data byte) of every event of the stream.
  static std::vector<std::tuple<TIME, int, int>> Events(CStream* stream) {
    std::vector<std::tuple<TIME, int, int>> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME at = 0;
      CEvent* e = stream->GetEventAtTicks(i, &at);
      out.emplace_back(at, e->GetKind(), e->GetKind() == 0x90 ? e->GetDataByte(0) : -1);
    }
    return out;
  }
  // Notes of the keys at the relative ticks, in a clip starting at `start`.
  CStream* Notes(TIME start, std::vector<std::pair<TIME, int>> notes) {
    CStream* stream = NewStream(track);
    for (const auto& [tick, key] : notes) {
      CEvent note(CEvent::kNote);
      note.SetXTime(tick);
      note.SetDataByte(0, static_cast<BYTE>(key));
      note.SetNoteVel(100);
      note.SetDuration(240);
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &note));
    }
    EXPECT_EQ(stream->SetStart(Ticks(start)), S_OK);
    EXPECT_EQ(stream->SetLength(Ticks(4 * kvtest::kBar)), S_OK);
    return stream;
  }
  void Apply(const CLSID& clsid) { doc->ExecuteCommand(new CCmdMidiFilter(56576, clsid, "Transponieren")); }

  kvtest::TempDir config;
  std::unique_ptr<CDocSelection> holder;
  INT_PTR answer = IDOK;
  int dialogs = 0;
};

using List = std::vector<std::tuple<TIME, int, int>>;

constexpr CLSID kFakeFilter = {0x4E1C7A10, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};

// A MIDI effect of the test's own: it moves what it is handed by `shift` ticks, and with nothing
// handed in makes a note at `generate` (when not negative).
class FakeFilter final : public IMvxEventFilter, public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IMvxEventFilter) *ppv = static_cast<IMvxEventFilter*>(this);
    if (iid == IID_IClassFactory) *ppv = static_cast<IClassFactory*>(this);
    if (*ppv == nullptr) return E_NOINTERFACE;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** ppv) override { return QueryInterface(iid, ppv); }
  HRESULT LockServer(BOOL) override { return S_OK; }
  HRESULT ConnectHost(IUnknown* context) override {
    host = context;
    return S_OK;
  }
  HRESULT DisconnectHost() override {
    if (host != nullptr) host->Release();
    host = nullptr;
    return S_OK;
  }
  HRESULT BeginPlayback(LONG, IMvxEventQueue*) override { return S_OK; }
  HRESULT LoopPlayback(LONG, LONG, IMvxEventQueue*) override { return S_OK; }
  HRESULT EndPlayback(LONG, IMvxEventQueue*) override { return S_OK; }
  HRESULT FilterEvents(LONG, LONG, IMvxEventQueue* in, IMvxEventQueue* out) override {
    LONG count = 0;
    in->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      MvxEventRec r{};
      in->GetAt(i, &r);
      r.time += shift;
      out->Add(&r);
    }
    if (count == 0 && generate >= 0) {
      MvxEventRec r{};
      r.time = generate;
      r.type = kMvxNote;
      r.data[0] = 67;
      r.data[1] = 90;
      r.data[3] = 120;
      out->Add(&r);
    }
    return S_OK;
  }
  HRESULT FilterInput(IMvxDataQueue*, IMvxDataQueue*) override { return S_OK; }
  IUnknown* host = nullptr;
  LONG shift = 0;
  LONG generate = -1;
};

TEST_F(MidiFilterTest, TransposesTheSelectedNotesInOneUndoEntry) {
  CStream* stream = Notes(0, {{0, 60}, {480, 62}, {960, 64}});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sel().SelectEvent(stream, i));
  const List before = Events(stream);
  Apply(CLSID_TestTranspose);
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetUndoMenuText().find("Transponieren") != std::string::npos, true)
      << doc->GetUndoHistory().GetUndoMenuText();
  CStream* now = track->GetStreams()->GetItem(0);
  const List after = {{0, 0x90, 72}, {480, 0x90, 74}, {960, 0x90, 76}};
  EXPECT_EQ(Events(now), after);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Events(track->GetStreams()->GetItem(0)), before);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Events(track->GetStreams()->GetItem(0)), after);

  // Saved as a Standard MIDI file, an independent reader finds the new keys at the old ticks.
  int status = 0;
  const kvtest::Bytes bytes = kvtest::WriteBytes(seq, 1, &status);
  ASSERT_FALSE(bytes.empty());
  const std::string path = config.Path() + "/transposed.mid";
  kvtest::WriteFileBytes(path, bytes);
  // The test command installs python3-mido: without it the check fails instead of passing unseen.
  ASSERT_TRUE(kvtest::HaveMido()) << "python3 with mido is needed to read the file";
  const std::string notes = kvtest::RunPython(
      "import sys, mido\n"
      "f = mido.MidiFile(sys.argv[1])\n"
      "for track in f.tracks:\n"
      "    now = 0\n"
      "    for m in track:\n"
      "        now += m.time\n"
      "        if m.type == 'note_on' and m.velocity > 0:\n"
      "            print(now * 960 // f.ticks_per_beat, m.note)\n",
      {path});
  EXPECT_EQ(notes, "0 72\n480 74\n960 76\n");
}

// Cancel, and a plug-in that refuses the host, change nothing and leave no entry.
TEST_F(MidiFilterTest, CancelOrARefusedHostChangesNothing) {
  CStream* stream = Notes(0, {{0, 60}});
  ASSERT_TRUE(Sel().SelectEvent(stream, 0));
  const List before = Events(stream);
  answer = IDCANCEL;
  Apply(CLSID_TestTranspose);
  EXPECT_EQ(dialogs, 1);
  answer = IDOK;
  Apply(CLSID_TestFailConnect);
  EXPECT_EQ(dialogs, 1);  // no dialog without a host
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_EQ(Events(track->GetStreams()->GetItem(0)), before);
}

// Events of kinds a MIDI effect is not handed stay in their clip as they were; the selection's
// empty time range hands the plug-in the sequence from 0 to its end.
TEST_F(MidiFilterTest, OtherKindsStayAndAnEmptyRangeIsTheWholeSequence) {
  CStream* stream = Notes(960, {{0, 60}});
  for (const auto& [kind, tick] : {std::pair{CEvent::kExpression, 120}, {CEvent::kChord, 240}, {CEvent::kHairpin, 360}}) {
    CEvent event(kind);
    event.SetXTime(tick);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
  }
  for (int i = 0; i < stream->GetEventCount(); ++i) ASSERT_TRUE(Sel().SelectEvent(stream, i));
  SetRangeTicks(Sel(), 500, 500);
  void* library = ::dlopen(KV_MVX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto log = reinterpret_cast<MvxTestLogFn>(::dlsym(library, "MvxTestLog"));
  ASSERT_NE(log, nullptr);
  log(nullptr, 0, 1);
  Apply(CLSID_TestTranspose);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  const List expected = {{960, 0x90, 72}, {1080, CEvent::kExpression, -1}, {1200, CEvent::kChord, -1},
                         {1320, CEvent::kHairpin, -1}};
  List now = Events(track->GetStreams()->GetItem(0));
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, expected);
  char text[2048] = {};
  log(text, sizeof text, 1);
  const std::string lines = text;
  EXPECT_NE(lines.find("Transpose BeginPlayback 0\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Transpose EndPlayback " + std::to_string(seq->GetEndTick(0)) + "\n"), std::string::npos)
      << lines;
  ::dlclose(library);
}

// Output that starts before its clip moves the clip's start there; its other events keep their
// times. A plug-in that makes events from nothing adds a new clip and leaves the selected events.
TEST_F(MidiFilterTest, EarlierOutputGrowsTheClipAndAGeneratorAddsOne) {
  FakeFilter filter;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kFakeFilter, static_cast<IClassFactory*>(&filter), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  CStream* stream = Notes(960, {{0, 60}, {480, 62}});
  ASSERT_TRUE(Sel().SelectEvent(stream, 0));
  filter.shift = -480;
  Apply(kFakeFilter);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  CStream* grown = track->GetStreams()->GetItem(0);
  EXPECT_EQ(Events(grown), (List{{480, 0x90, 60}, {1440, 0x90, 62}}));
  CXTime start(grown->GetStart());
  EXPECT_EQ(start.GetUTicks(), 480LL * kUTicksPerTick);
  EXPECT_EQ(filter.host, nullptr);  // disconnected again

  Sel().DeselectAll();
  Sel().SelectTrack(0, TRUE);
  ASSERT_TRUE(Sel().SelectEvent(grown, 1));
  filter.shift = 0;
  filter.generate = 3840;
  Apply(kFakeFilter);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 2);
  ASSERT_EQ(track->GetStreams()->GetCount(), 2);
  List all;
  for (int i = 0; i < 2; ++i) {
    const List events = Events(track->GetStreams()->GetItem(i));
    all.insert(all.end(), events.begin(), events.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (List{{480, 0x90, 60}, {1440, 0x90, 62}, {3840, 0x90, 67}}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(track->GetStreams()->GetCount(), 1);
  CoRevokeClassObject(cookie);
}

// "MIDI-Effekte anwenden": the track insert's transpose is rendered into the selected track's
// notes in one undo entry; with the option on the effect's property window is closed while it is
// still in the chain, the chain is empty afterwards, also after Undo, and the views hear of it.
TEST_F(MidiFilterTest, ApplyingTheInsertEffectsRendersAndEmptiesTheChain) {
  kv::midi::InstallMidiFxFactory();
  IFxInsert* insert = nullptr;
  IFxChain* chain = nullptr;
  ASSERT_TRUE(seq->GetMidiFxInsert(0, &insert, &chain, TRUE));
  FxInfo info;
  info.clsid = CLSID_TestTranspose;
  ASSERT_EQ(chain->Insert(0, &info), S_OK);
  ASSERT_EQ(chain->GetCount(), 1);
  CStream* stream = Notes(0, {{0, 60}, {480, 62}, {960, 64}});
  (void)stream;
  Sel().SelectTrack(0, TRUE);
  IUnknown* transpose = nullptr;
  ASSERT_TRUE(chain->GetEffect(0, &transpose));
  std::vector<std::pair<IUnknown*, int>> closed;  // each closed window's effect and the chain's size then
  kv::plugins::InstallEffectPropsCloser([&](IUnknown* effect) { closed.emplace_back(effect, chain->GetCount()); });
  auto* command = new CCmdApplyMidiFx();
  command->m_bRemoveFromInserts = TRUE;
  ASSERT_TRUE(command->Execute(&Sel()));
  kv::plugins::InstallEffectPropsCloser(nullptr);
  EXPECT_EQ(closed, (std::vector<std::pair<IUnknown*, int>>{{transpose, 1}}));
  transpose->Release();
  ASSERT_TRUE(doc->GetUndoHistory().Add(command));
  EXPECT_EQ(Events(track->GetStreams()->GetItem(0)), (List{{0, 0x90, 72}, {480, 0x90, 74}, {960, 0x90, 76}}));
  EXPECT_EQ(chain->GetCount(), 0);
  EXPECT_TRUE(std::any_of(doc->sent.begin(), doc->sent.end(), [](const kvtest::SentHint& h) { return h.hint == 22; }));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Events(track->GetStreams()->GetItem(0)), (List{{0, 0x90, 60}, {480, 0x90, 62}, {960, 0x90, 64}}));
  EXPECT_EQ(chain->GetCount(), 0);
  insert->Release();
  kv::midi::RemoveMidiFxFactory();
}

}  // namespace
