// Paste against the sequence clipboard and the dupe-and-swap snapshot, room made for it, the paste
// dialog and its stored options.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/document/seqclipboard.h"
#include "edit/clipboard/tests/clipboard_owner.h"
#include "app/framework/activeseq.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/snapshot.h"
#include "base/ui/uiservices.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/clipdlgs.h"
#include "edit/clipboard/dragdrop.h"
#include "edit/script/kal.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "ui_test_util.h"

namespace {

using kvtest::kBar;
using kvtest::kQuarter;

constexpr const char* kStored[] = {"PasteAdvanced",        "PasteDoWithExisting",  "PasteMarkers",
                                   "PasteTempos",          "PasteAlignToMeasures", "PasteToOneTrack",
                                   "PasteLinkRepetitions", "PasteLinkToSource",    "PasteEventsAndClips",
                                   "PasteClipAutomation",  "PasteTrackBusAutomation", "PasteMeterKey",
                                   "PasteIntoNewOrExistingClips"};

struct Clip {
  TIME start;
  std::vector<TIME> events;
  bool operator==(const Clip&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Clip& c) {
  out << "{" << c.start << ":";
  for (TIME t : c.events) out << " " << t;
  return out << "}";
}

class PasteTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    kv::undo::InstallSnapshotMaker();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    track->SetPort(1);
    owner = kvtest::MakeClipboardOwner();
    CSeqClipboard::SetOwner(owner);
    CSeqClipboard::Get().Clear();
    CCmdCopyProps::Global() = CCmdCopyProps();
    ClearStored();
    DestroyPasteDialog();
  }
  void TearDown() override {
    DestroyPasteDialog();
    ClearStored();
    CSeqClipboard::Get().Clear();
    CSeqClipboard::SetOwner(nullptr);
    DestroyWindow(owner);
    doc->GetUndoHistory().Clear();
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }
  static void ClearStored() {
    CAppRegKey key("PasteOptions", TRUE);
    for (const char* name : kStored) ::RegDeleteValueA(key.GetKey(), name);
    CAppRegKey drop("DragDrop", TRUE);
    for (const char* name : {"DropBehavior", "MeasureAlign", "AskEveryTime", "LinkedClipsWhenPossible"}) {
      ::RegDeleteValueA(drop.GetKey(), name);
    }
    DragDropOptions::Global() = DragDropOptions();
  }
  // The drop options as the page leaves them, without asking.
  static void DropOptions(CCmdPaste::Existing behavior, bool align) {
    LoadDragDropOptions();
    DragDropOptions::Global().behavior.Set(behavior);
    DragDropOptions::Global().measureAlign.m_value = align ? 1 : 0;
    DragDropOptions::Global().askEveryTime.m_value = 0;
  }
  void SelectRange(TIME from, TIME to, std::initializer_list<int> tracks) {
    for (int t : tracks) Sel().SelectTrack(t, TRUE);
    const CXTime f = Ticks(from);
    const CXTime t = Ticks(to);
    Sel().SelectTimeRange(&f, &t);
  }
  // The last n track hints (the drop's own announcement comes last).
  std::vector<std::pair<int, LONG>> TrackHints(std::size_t n = 3) {
    std::vector<std::pair<int, LONG>> out;
    for (const auto& h : doc->sent) {
      const LONG* index = std::get_if<LONG>(&h.payload);
      if (index != nullptr && (h.hint == 14 || h.hint == 17)) out.emplace_back(h.hint, *index);
    }
    doc->sent.clear();
    if (out.size() > n) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(n));
    return out;
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  static std::vector<Clip> ClipsOf(CTrack* on) {
    std::vector<Clip> out;
    KVArray<CStream*>* list = on != nullptr ? on->GetStreams() : nullptr;
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
      // The window's start and the events it shows, in absolute ticks.
      CStream* s = list->GetItem(i);
      CXTime b;
      CXTime e;
      s->GetTimeRange(&b, &e, 1);
      Clip c{b.GetTIME(), {}};
      for (int n = 0; n < s->GetEventCount(); ++n) {
        TIME at = 0;
        (void)s->GetEventAtTicks(n, &at);
        if (at >= b.GetTIME() && at < e.GetTIME()) c.events.push_back(at);
      }
      out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return std::tie(a.start, a.events) < std::tie(b.start, b.events); });
    return out;
  }
  static std::vector<CStream*> Streams(CTrack* on) {
    std::vector<CStream*> out;
    for (int i = 0; on != nullptr && i < on->GetStreams()->GetCount(); ++i) out.push_back(on->GetStreams()->GetItem(i));
    std::sort(out.begin(), out.end(), [](CStream* a, CStream* b) { return a->GetStart().GetTIME() < b->GetStart().GetTIME(); });
    return out;
  }
  // Copies [from, to) of the tracks with linked whole clips, as the menu's copy does.
  void CopyRange(TIME from, TIME to, std::initializer_list<int> tracks) {
    for (int t : tracks) Sel().SelectTrack(t, TRUE);
    const CXTime f = Ticks(from);
    const CXTime t = Ticks(to);
    Sel().SelectTimeRange(&f, &t);
    ASSERT_TRUE(CCmdCopy(seq).Execute(&Sel()));
    Sel().DeselectAll();
  }
  PasteOptions At(TIME at, int toTrack = 0) {
    PasteOptions o;
    o.ask = false;
    o.time = Ticks(at);
    o.track = toTrack;
    return o;
  }
  // The paste as the document runs it: into the history when done.
  bool Paste(const PasteOptions& options) {
    auto paste = std::make_unique<CCmdPaste>(seq, options);
    if (!paste->Run(&Sel())) return false;
    EXPECT_TRUE(paste->CanUndo());
    return doc->GetUndoHistory().Add(paste.release()) != FALSE;
  }
  static std::vector<int> Pitches(CStream* s) {
    std::vector<int> out;
    for (int i = 0; i < s->GetEventCount(); ++i) out.push_back(s->GetEventCopy(i).GetDataByte(0));
    return out;
  }
  void Script(CUndoAction& action, std::vector<int> numbers, kv::script::KalContext* context) {
    std::vector<kv::script::KalItem> items{kv::script::Text("EditPaste40")};
    for (int n : numbers) items.push_back(kv::script::Number(n));
    action.ExecuteScript(&Sel(), static_cast<int>(items.size()), items.data(), context);
  }
  // A control of the sheet's page (pages are children of the sheet).
  static HWND FindChild(HWND d, int id) {
    std::pair<int, HWND> found{id, nullptr};
    ::EnumChildWindows(
        d,
        [](HWND h, LPARAM p) -> BOOL {
          auto* out = reinterpret_cast<std::pair<int, HWND>*>(p);
          if (::GetDlgCtrlID(h) == out->first) {
            out->second = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.second;
  }
  static void Press(HWND d, int id) { ::SendMessageA(::GetDlgItem(d, id), BM_CLICK, 0, 0); }
  static bool Enabled(HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; }
  static bool Shown(HWND d, int id) { return (::GetWindowLongA(::GetDlgItem(d, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  static std::string TextOf(HWND d, int id) {
    char text[128] = {};
    ::GetWindowTextA(::GetDlgItem(d, id), text, sizeof text);
    return text;
  }
  static void SetText(HWND d, int id, const char* text) {
    ::SetWindowTextA(::GetDlgItem(d, id), text);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
  }

  std::unique_ptr<CDocSelection> holder;
  HWND owner = nullptr;
};

// ---- the insert ----

TEST_F(PasteTest, RepetitionsLieEndToEndAndLinkAsAsked) {
  CStream* source = NoteClip(track, 0, 2 * kBar, {0, kBar});
  CopyRange(0, 2 * kBar, {0});
  struct Case {
    bool linkRepetitions;
    bool linkToSource;
    std::vector<bool> sharesSource;
    bool copiesShare;
  };
  for (const Case& c : {Case{true, false, {false, false, false}, true}, Case{false, true, {true, false, false}, false}}) {
    SCOPED_TRACE(c.linkToSource);
    PasteOptions o = At(8 * kBar);
    o.repetitions = 3;
    o.interval = Ticks(2 * kBar);
    o.linkRepetitions = c.linkRepetitions;
    o.linkToSource = c.linkToSource;
    ASSERT_TRUE(Paste(o));
    std::vector<CStream*> all = Streams(track);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{0, {0, kBar}},
                                                 {8 * kBar, {8 * kBar, 9 * kBar}},
                                                 {10 * kBar, {10 * kBar, 11 * kBar}},
                                                 {12 * kBar, {12 * kBar, 13 * kBar}}}));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(all[r + 1]->GetImp() == source->GetImp(), c.sharesSource[r]) << r;
    EXPECT_EQ(all[1]->GetImp() == all[2]->GetImp() && all[2]->GetImp() == all[3]->GetImp(), c.copiesShare);
    doc->GetUndoHistory().Undo();
    EXPECT_EQ(Streams(track).size(), 1u);
  }
}

TEST_F(PasteTest, ClipboardTracksMapFromTheDestinationCappedAtOnePastTheHighest) {
  for (int id = 1; id <= 6; ++id) CTrack::Create(seq, id, 1);
  CTrack* five = seq->GetTrack(5);
  NoteClip(track, 0, kBar, {0});
  NoteClip(seq->GetTrack(1), 0, kBar, {10});
  NoteClip(five, 0, kBar, {20});
  CopyRange(0, kBar, {0, 1, 5});
  for (CStream* s : Streams(five)) CStream::Destroy(s);
  ASSERT_TRUE(Paste(At(4 * kBar, 5)));
  EXPECT_EQ(ClipsOf(five), (std::vector<Clip>{{4 * kBar, {4 * kBar}}}));
  EXPECT_EQ(ClipsOf(seq->GetTrack(6)), (std::vector<Clip>{{4 * kBar, {4 * kBar + 10}}}));
  ASSERT_NE(seq->GetTrack(7), nullptr) << "capped at one past the highest index";
  EXPECT_EQ(ClipsOf(seq->GetTrack(7)), (std::vector<Clip>{{4 * kBar, {4 * kBar + 20}}}));
  EXPECT_EQ(seq->GetTrack(10), nullptr);
  doc->GetUndoHistory().Undo();
  EXPECT_EQ(seq->GetTrack(7), nullptr);
}

TEST_F(PasteTest, PasteToOneTrackMakesOneClipOfBothTracks) {
  CTrack* second = CTrack::Create(seq, 1, 1);
  NoteClip(track, 0, kBar, {0});
  NoteClip(second, 0, kBar, {10});
  CopyRange(0, kBar, {0, 1});
  PasteOptions o = At(2 * kBar, 3);
  o.oneTrack = true;
  ASSERT_TRUE(Paste(o));
  ASSERT_NE(seq->GetTrack(3), nullptr);
  EXPECT_EQ(ClipsOf(seq->GetTrack(3)), (std::vector<Clip>{{2 * kBar, {2 * kBar, 2 * kBar + 10}}}));
}

TEST_F(PasteTest, TranspositionKeepsPitchClassesAndScaleSteps) {
  struct Case {
    const char* name;
    std::vector<int> pitches;
    int amount;
    bool chromatic;
    int key;
    std::vector<int> expected;
  };
  const Case cases[] = {{"above 127", {125, 120}, 10, true, 0, {123, 118}},
                        {"below 0", {3}, -5, true, 0, {10}},
                        {"two steps in D major", {62, 64, 66}, 2, false, 2, {66, 67, 69}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> out;
    for (int p : c.pitches) {
      CEvent note(CEvent::kNote);
      note.SetDataByte(0, static_cast<BYTE>(p));
      note.SetDataByte(1, 0xE4);
      TransposeNote(&note, c.amount, c.chromatic, c.key);
      EXPECT_EQ(note.GetDataByte(1), 0x64) << "the velocity byte's top bit is cleared";
      out.push_back(note.GetDataByte(0));
    }
    EXPECT_EQ(out, c.expected);
  }
  // The pasted copy's notes, not the source's.
  CStream* source = NoteClip(track, 0, kBar, {0});
  CEvent first = source->GetEventCopy(0);
  first.SetDataByte(0, 60);
  source->ReplaceEvent(0, &first);
  CopyRange(0, kBar, {0});
  PasteOptions o = At(2 * kBar);
  o.transpose = 3;
  o.chromatic = true;
  ASSERT_TRUE(Paste(o));
  std::vector<CStream*> all = Streams(track);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Pitches(all[0]), (std::vector<int>{60}));
  EXPECT_EQ(Pitches(all[1]), (std::vector<int>{63}));
}

TEST_F(PasteTest, ReplaceWipesFirstAndOneUndoTakesBothBack) {
  NoteClip(track, 0, 2 * kBar, {0, kBar});
  NoteClip(track, 4 * kBar, 4 * kBar, {0, kBar, 2 * kBar, 3 * kBar});
  CTrack* untouched = CTrack::Create(seq, 3, 1);
  NoteClip(untouched, 4 * kBar, kBar, {0});
  CopyRange(0, 2 * kBar, {0});
  const std::vector<Clip> before = ClipsOf(track);
  PasteOptions o = At(5 * kBar);
  o.existing = CCmdPaste::kReplace;
  o.interval = Ticks(2 * kBar);
  ASSERT_TRUE(Paste(o));
  EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{0, {0, kBar}},
                                               {4 * kBar, {4 * kBar}},
                                               {5 * kBar, {5 * kBar, 6 * kBar}},
                                               {7 * kBar, {7 * kBar}}}));
  EXPECT_EQ(ClipsOf(untouched), (std::vector<Clip>{{4 * kBar, {4 * kBar}}}));
  doc->GetUndoHistory().Undo();
  EXPECT_EQ(ClipsOf(track), before);
  doc->GetUndoHistory().Redo();
  EXPECT_EQ(ClipsOf(track).size(), 4u);
}

TEST_F(PasteTest, RoomIsMadeOnTheTracksThePasteReachesWhateverTheClipboardsFirstTrack) {
  for (int id = 1; id <= 3; ++id) CTrack::Create(seq, id, 1);
  NoteClip(seq->GetTrack(2), 0, kBar, {0});
  NoteClip(seq->GetTrack(3), 0, kBar, {10});
  CopyRange(0, kBar, {2});
  PasteOptions o = At(0, 3);
  o.existing = CCmdPaste::kReplace;
  o.interval = Ticks(kBar);
  ASSERT_TRUE(Paste(o));
  EXPECT_EQ(ClipsOf(seq->GetTrack(3)), (std::vector<Clip>{{0, {0}}}));
}

TEST_F(PasteTest, SlideWithoutClipboardTemposStillMovesTheLaterTempos) {
  NoteClip(track, kBar, kBar, {0});
  NoteClip(track, 4 * kBar, kBar, {0});
  TempoEntry later;
  later.tick = 4 * kBar;
  later.tempo = 9000;
  ASSERT_NE(seq->GetTempoMap()->AddTempo(seq, later, nullptr), 0);
  CopyRange(kBar, 2 * kBar, {0});
  ASSERT_FALSE(CSeqClipboard::Get().m_bTempo);
  PasteOptions o = At(2 * kBar);
  o.existing = CCmdPaste::kSlide;
  o.interval = Ticks(kBar);
  ASSERT_TRUE(Paste(o));
  CTempoMap* tempo = seq->GetTempoMap();
  ASSERT_GE(tempo->GetCount(), 2);
  EXPECT_EQ(tempo->GetEntry(tempo->GetCount() - 1).tick, 5 * kBar);
  EXPECT_EQ(tempo->GetEntry(tempo->GetCount() - 1).tempo, 9000);
  EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{kBar, {kBar}}, {2 * kBar, {2 * kBar}}, {5 * kBar, {5 * kBar}}}));
  doc->GetUndoHistory().Undo();
  ASSERT_EQ(seq->GetTempoMap()->GetCount(), 2);
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(1).tick, 4 * kBar);
}

TEST_F(PasteTest, MarkersBlendOncePerRepetition) {
  Marker m;
  m.time = static_cast<LONGLONG>(kQuarter) * kUTicksPerTick;
  m.SetName("a");
  ASSERT_NE(seq->GetMarkerMap()->Add(m), 0);
  NoteClip(track, 0, kBar, {0});
  CopyRange(0, kBar, {0});
  PasteOptions o = At(4 * kBar);
  o.repetitions = 2;
  o.interval = Ticks(kBar);
  ASSERT_TRUE(Paste(o));
  std::vector<LONGLONG> ticks;
  for (int i = 0; i < seq->GetMarkerMap()->GetCount(); ++i) ticks.push_back(seq->GetMarkerMap()->GetAt(i).time / kUTicksPerTick);
  EXPECT_EQ(ticks, (std::vector<LONGLONG>{kQuarter, 4 * kBar + kQuarter, 5 * kBar + kQuarter}));
}

TEST_F(PasteTest, AlignedIntervalRunsFromBarLineToBarLine) {
  EXPECT_EQ(AlignedInterval(seq, Ticks(kBar + 100), Ticks(kBar)).GetTIME(), kBar);
  EXPECT_EQ(AlignedInterval(seq, Ticks(kBar + 100), Ticks(kBar * 2 - 50)).GetTIME(), 2 * kBar);
  EXPECT_EQ(AlignedInterval(seq, Ticks(0), Ticks(10)).GetTIME(), kBar) << "at least one bar";
}

TEST_F(PasteTest, NothingToPasteIsRefusedAndLeavesTheProject) {
  CCmdPaste empty(seq, At(0));
  EXPECT_FALSE(empty.Run(&Sel()));
  EXPECT_FALSE(kv::edit::IsPasteEnabled(&Sel()));
  NoteClip(track, 0, kBar, {0});
  CopyRange(0, kBar, {0});
  EXPECT_TRUE(kv::edit::IsPasteEnabled(&Sel()));
  PasteOptions none = At(kBar);
  none.events = none.clipAutomation = none.trackAutomation = none.tempos = none.meters = none.markers = false;
  CCmdPaste nothing(seq, none);
  EXPECT_FALSE(nothing.Run(&Sel()));
  EXPECT_EQ(Streams(track).size(), 1u);
}

TEST_F(PasteTest, AnAudioClipboardOfAnotherRateIsRefusedWithTheWarning) {
  struct RateDoc final : CAudDocument {
    KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
    KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
    int GetSampleRate() const override { return 48000; }
  };
  ASSERT_TRUE(CSeqClipboard::Get().Reset(FALSE));
  CSeq* board = CSeqClipboard::Get().GetSeq();
  CTrack* boardTrack = CTrack::Create(board, 0, 1);
  NoteClip(boardTrack, 0, kBar, {0});
  CSeqClipboard::Get().m_bAudio = TRUE;
  CSeqClipboard::Get().SetTimeRange(Ticks(0), Ticks(kBar));
  CAudDocument* own = board->m_pAudDoc;
  RateDoc other;
  board->m_pAudDoc = &other;
  if (seq->m_pAudDoc == nullptr) seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
  kvtest::RecordingService boxes;
  CCmdPaste paste(seq, At(2 * kBar));
  EXPECT_FALSE(paste.Run(&Sel()));
  board->m_pAudDoc = own;
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0],
            "Das Audio-Format in der Zwischenablage entspricht nicht demjenigen des Projekts (Abtastrate oder Bit-Tiefe).");
  EXPECT_TRUE(ClipsOf(track).empty());
}

// ---- envelopes ----

namespace param = kv::param;

const EnvelopeParam kVol{param::kGainA, 0, CONTAINER_TRACK};
const EnvelopeParam kPan{param::kPanA, 0, CONTAINER_TRACK};
const EnvelopeParam kCtl7{param::kMidiController, 7, CONTAINER_TRACK};
const EnvelopeParam kCtl10{param::kMidiController, 10, CONTAINER_TRACK};
const EnvelopeParam kCtl11{param::kMidiController, 11, CONTAINER_TRACK};
const EnvelopeParam kMute{param::kSwitchA, 0, CONTAINER_TRACK};
const EnvelopeParam kMidiMute{param::kSwitchB, 0, CONTAINER_TRACK};
const EnvelopeParam kMainVol{param::kGainA, 0, CONTAINER_MAIN};
const EnvelopeParam kMainPan{param::kPanA, 0, CONTAINER_MAIN};
const EnvelopeParam kAuxVol{param::kGainA, 0, CONTAINER_AUX};
const EnvelopeParam kAuxPan{param::kPanA, 0, CONTAINER_AUX};

struct PastedEnvelope {
  EnvelopeParam param;
  int containerNumber;
  std::vector<TIME> nodes;
  bool operator==(const PastedEnvelope&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PastedEnvelope& e) {
  out << "{" << std::hex << e.param.type.Data1 << " " << e.param.container.Data1 << std::dec << " #" << e.param.index << " in "
      << e.containerNumber << ":";
  for (TIME t : e.nodes) out << " " << t;
  return out << "}";
}

// A document of two virtual main buses; the aux buses follow them in the paste's bus numbers.
struct TwoMainsDoc final : CAudDocument {
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<kvtest::FakeAutomationDoc*>(&automation));
  }
  int GetVirtualBusCount() override { return 2; }
  kvtest::FakeAutomationDoc automation;
  kvtest::CountingGraph graph;
};

class PasteEnvelopeTest : public PasteTest {
 protected:
  void SetUp() override {
    PasteTest::SetUp();
    ASSERT_EQ(seq->m_pAudDoc, nullptr);
    seq->m_pAudDoc = new TwoMainsDoc();
    for (int id = 1; id <= 2; ++id) ASSERT_NE(CTrack::Create(seq, id, 1), nullptr);
  }
  void TearDown() override {
    kv::audio::SetAudDocumentServices(nullptr);
    PasteTest::TearDown();
  }
  // An envelope of one parameter with a segment of a quarter at each start.
  CStream* ParamEnvelope(CTrack* on, const GUID& container, int number, const GUID& type, ULONG index,
                         std::initializer_list<TIME> starts) {
    CStream* stream = NewStream(on);
    EXPECT_EQ(stream->SetEnvelopeTarget(&container, number, &GUID_NULL, &type, index, &CATEGORY_MIXER, &GUID_NULL, FALSE), S_OK);
    for (TIME t : starts) {
      CEvent segment = Segment(t, kQuarter, 0.0, 1.0);
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &segment));
    }
    EXPECT_EQ(stream->SetLength(Ticks(8 * kBar)), S_OK);
    return stream;
  }
  static std::vector<PastedEnvelope> EnvelopesOf(CTrack* on) {
    std::vector<PastedEnvelope> out;
    for (CStream* s : Streams(on)) {
      CParamConnectionEnvelope* connection = s->GetEnvelopeConnection();
      if (s->GetContentType() != CStream::kContentEnvelope || connection == nullptr) continue;
      PastedEnvelope e{};
      GUID id{};
      INT number = 0;
      ULONG index = 0;
      EXPECT_EQ(connection->GetContainerAttributes(&e.param.container, &number, &id), S_OK);
      EXPECT_EQ(connection->GetParameterAttributes(&e.param.type, &index), S_OK);
      e.param.index = static_cast<int>(index);
      e.containerNumber = e.param.container == CONTAINER_TRACK ? 0 : number;
      for (int i = 0; i < s->GetEventCount(); ++i) {
        TIME at = 0;
        (void)s->GetEventAtTicks(i, &at);
        e.nodes.push_back(at);
      }
      out.push_back(e);
    }
    return out;
  }
  void SetKind(CTrack* on, PasteTrackKind kind) { on->SetPort(kind == PasteTrackKind::kAudio ? -1 : 1); }
  // The clipboard holding one track envelope (clipboard track 0, of a kind) with a node at each
  // start, as a copy of [0, 2 bars) leaves it.
  // A fresh clipboard of one track whose streams get envelope connections; null when it cannot be
  // made.
  CTrack* NewBoardTrack() {
    kv::audio::SetAudDocumentServices(nullptr);
    CSeqClipboard& board = CSeqClipboard::Get();
    if (!board.Reset(FALSE)) return nullptr;
    CSeq* boardSeq = board.GetSeq();
    if (boardSeq->m_pAudDoc == nullptr) boardSeq->m_pAudDoc = new kvtest::AutomatedAudDocument();
    return CTrack::Create(boardSeq, 0, 1);
  }
  void BoardEnvelope(PasteTrackKind kind, const GUID& type, ULONG index, std::initializer_list<TIME> nodes) {
    CSeqClipboard& board = CSeqClipboard::Get();
    CTrack* boardTrack = NewBoardTrack();
    ASSERT_NE(boardTrack, nullptr);
    SetKind(boardTrack, kind);
    ParamEnvelope(boardTrack, CONTAINER_TRACK, 0, type, index, nodes);
    ASSERT_EQ(EnvelopesOf(boardTrack).size(), 1u);
    board.m_bTrackAutomation = TRUE;
    board.SetTimeRange(Ticks(0), Ticks(2 * kBar));
    // Working copies share the project's automation document from here on.
    kv::audio::SetAudDocumentServices(&engine);
  }
  kvtest::TestEngine engine;
  void Clear(std::initializer_list<int> tracks) {
    for (int id : tracks) {
      for (CStream* s : Streams(seq->GetTrack(id))) CStream::Destroy(s);
    }
  }
  // The paste to the hidden mains track, as the dialog's bus choice makes it.
  bool PasteToBus(int bus, TIME at) {
    PasteOptions o = At(at);
    o.events = false;
    CCmdPasteImp imp(seq, o);
    imp.m_bBus = true;
    imp.m_bus = bus;
    return imp.Execute(&Sel()) != FALSE;
  }
};

TEST_F(PasteEnvelopeTest, TrackEnvelopesTakeTheParameterOfTheDestinationsKind) {
  using K = PasteTrackKind;
  struct Case {
    K from;
    EnvelopeParam source;
    K to;
    EnvelopeParam pasted;
  };
  const Case cases[] = {
      {K::kAudio, kVol, K::kMidi, kCtl7},     {K::kMidi, kCtl7, K::kAudio, kVol},       {K::kAudio, kPan, K::kMidi, kCtl10},
      {K::kMidi, kCtl10, K::kAudio, kPan},    {K::kAudio, kMute, K::kMidi, kMidiMute},  {K::kMidi, kMidiMute, K::kAudio, kMute},
      // No row: the parameter as it was; the same kind of track: no translation at all.
      {K::kMidi, kCtl11, K::kAudio, kCtl11},  {K::kMidi, kCtl7, K::kMidi, kCtl7},      {K::kAudio, kVol, K::kAudio, kVol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << int(c.from) << " " << c.source.type.Data1 << "#" << c.source.index << " to "
                                      << int(c.to));
    Clear({1});
    SetKind(seq->GetTrack(1), c.to);
    BoardEnvelope(c.from, c.source.type, static_cast<ULONG>(c.source.index), {0});
    // Two repetitions a bar apart: the second merges into the envelope the first made.
    PasteOptions o = At(4 * kBar, 1);
    o.repetitions = 2;
    o.interval = Ticks(kBar);
    ASSERT_TRUE(Paste(o));
    EXPECT_EQ(EnvelopesOf(seq->GetTrack(1)), (std::vector<PastedEnvelope>{{c.pasted, 0, {4 * kBar, 5 * kBar}}}));
    doc->GetUndoHistory().Undo();
    EXPECT_TRUE(EnvelopesOf(seq->GetTrack(1)).empty());
  }
}

TEST(EnvelopeParamMapTest, TranslationsTakeTheFirstRowAndBusRowsOnlyRelate) {
  using K = PasteTrackKind;
  struct Translation {
    EnvelopeParam source;
    K from, to;
    EnvelopeParam made;
  };
  for (const Translation& c : {Translation{kVol, K::kAudio, K::kBus, kMainVol}, Translation{kCtl7, K::kMidi, K::kBus, kMainVol},
                               Translation{kCtl10, K::kMidi, K::kBus, kMainPan}, Translation{kMainPan, K::kBus, K::kMidi, kCtl10},
                               Translation{kAuxVol, K::kBus, K::kAudio, kVol}, Translation{kAuxPan, K::kBus, K::kMidi, kCtl10},
                               Translation{kCtl11, K::kMidi, K::kBus, kCtl11},
                               // A row's kinds must be the tracks' own; the same kind keeps the source's.
                               Translation{kMainVol, K::kBus, K::kBus, kMainVol}, Translation{kCtl7, K::kMidi, K::kMidi, kCtl7},
                               Translation{kCtl7, K::kAudio, K::kMidi, kCtl7}}) {
    EXPECT_EQ(TranslateEnvelopeParam(c.source, c.from, c.to), c.made) << c.source.type.Data1 << "#" << c.source.index;
  }
  struct Relation {
    EnvelopeParam source, existing;
    bool related;
  };
  for (const Relation& c : {Relation{kAuxVol, kMainVol, true}, Relation{kMainPan, kAuxPan, true}, Relation{kVol, kAuxVol, true},
                            Relation{kCtl7, kAuxVol, true}, Relation{kVol, kCtl10, false}, Relation{kMainVol, kMainPan, false},
                            Relation{kCtl11, kVol, false}}) {
    EXPECT_EQ(EnvelopeParamsRelated(c.source, c.existing), c.related)
        << c.source.type.Data1 << "#" << c.source.index << " " << c.existing.type.Data1 << "#" << c.existing.index;
  }
  // A null kind, index -1 and the clip container take anything in.
  const EnvelopeParam any{GUID_NULL, -1, CONTAINER_CLIP};
  EXPECT_TRUE(EnvelopeParamMatches(any, kCtl11));
  EXPECT_TRUE(EnvelopeParamMatches(EnvelopeParam{param::kMidiController, -1, CONTAINER_TRACK}, kCtl11));
  EXPECT_TRUE(EnvelopeParamMatches(kCtl11, EnvelopeParam{param::kMidiController, 11, CONTAINER_CLIP}));
  EXPECT_FALSE(EnvelopeParamMatches(kCtl11, any));
  EXPECT_FALSE(EnvelopeParamMatches(kCtl11, kCtl7));
  EXPECT_FALSE(EnvelopeParamMatches(kVol, kMainVol));
}

TEST_F(PasteEnvelopeTest, NodesMergeIntoTheMatchingEnvelopeElseTheLastRelatedOne) {
  const GUID& ctl = param::kMidiController;
  CTrack* midi = seq->GetTrack(1);
  BoardEnvelope(PasteTrackKind::kAudio, param::kGainA, 0, {0});
  struct Case {
    const char* name;
    std::vector<std::pair<GUID, ULONG>> existing;
    // Which existing envelope takes the nodes; -1: a new one.
    int taker;
  };
  const Case cases[] = {
      {"the volume itself comes first", {{ctl, 7}, {param::kGainA, 0}, {param::kGainA, 0}}, 1},
      {"controller 7 stands for it", {{ctl, 7}, {ctl, 10}}, 0},
      {"the last related one", {{ctl, 7}, {ctl, 10}, {ctl, 7}}, 2},
      {"nothing related", {{ctl, 10}, {param::kPanA, 0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear({1});
    std::vector<CStream*> made;
    // A bar apart, so that sorting by start keeps their order.
    TIME at = 0;
    for (const auto& [type, index] : c.existing) {
      made.push_back(ParamEnvelope(midi, CONTAINER_TRACK, 0, type, index, {0}));
      ASSERT_EQ(made.back()->SetStart(Ticks(at)), S_OK);
      made.back()->SetShown(0);
      at += kQuarter;
    }
    ASSERT_TRUE(Paste(At(2 * kBar, 1)));
    const std::vector<CStream*> after = Streams(midi);
    for (std::size_t i = 0; i < made.size(); ++i) {
      const int expected = static_cast<int>(i) == c.taker ? 2 : 1;
      EXPECT_EQ(made[i]->GetEventCount(), expected) << i;
      EXPECT_EQ(made[i]->GetShown(), expected - 1) << "shown " << i;
    }
    EXPECT_EQ(after.size(), made.size() + (c.taker < 0 ? 1 : 0));
    if (c.taker >= 0) {
      TIME node = 0;
      (void)made[c.taker]->GetEventAtTicks(1, &node);
      EXPECT_EQ(node, 2 * kBar);
    }
    doc->GetUndoHistory().Undo();
    for (CStream* s : made) {
      EXPECT_EQ(s->GetEventCount(), 1);
      EXPECT_EQ(s->GetShown(), 0);
    }
    EXPECT_EQ(Streams(midi).size(), made.size());
  }
}

TEST_F(PasteEnvelopeTest, ABusDestinationNamesTheMainOrAuxBusAndItsEnvelope) {
  CTrack* mains = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
  ASSERT_NE(mains, nullptr);
  BoardEnvelope(PasteTrackKind::kAudio, param::kGainA, 0, {0});
  struct Case {
    int bus;
    std::vector<PastedEnvelope> before;
    std::vector<PastedEnvelope> after;
  };
  const Case cases[] = {
      {0, {}, {{kMainVol, 0, {kBar}}}},
      {1, {}, {{kMainVol, 1, {kBar}}}},
      {2, {}, {{kAuxVol, 0, {kBar}}}},
      // The existing envelope of that bus takes the nodes; one of another bus does not.
      {3, {{kAuxVol, 1, {0}}}, {{kAuxVol, 1, {0, kBar}}}},
      {3, {{kMainVol, 1, {0}}}, {{kMainVol, 1, {0}}, {kAuxVol, 1, {kBar}}}},
      {0, {{kAuxVol, 0, {0}}, {kMainVol, 0, {0}}}, {{kAuxVol, 0, {0}}, {kMainVol, 0, {0, kBar}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bus);
    Clear({CTrack::kHiddenIndex});
    TIME at = 0;
    for (const PastedEnvelope& e : c.before) {
      CStream* s = ParamEnvelope(mains, e.param.container, e.containerNumber, e.param.type, 0, {0});
      ASSERT_EQ(s->SetStart(Ticks(at)), S_OK);
      at += 1;
    }
    ASSERT_TRUE(PasteToBus(c.bus, kBar));
    std::vector<PastedEnvelope> got = EnvelopesOf(mains);
    // Nodes of the ones made before were placed from their own starts.
    for (std::size_t i = 0; i < c.before.size() && i < got.size(); ++i) {
      for (TIME& node : got[i].nodes) node = node < kBar ? 0 : node;
    }
    EXPECT_EQ(got, c.after);
  }
}

TEST_F(PasteEnvelopeTest, WithClipAutomationOffTheClipsArePastedWithoutTheirEnvelopes) {
  // A clip of notes and its envelope on the clipboard, the envelope met first.
  CSeqClipboard& board = CSeqClipboard::Get();
  CTrack* boardTrack = NewBoardTrack();
  ASSERT_NE(boardTrack, nullptr);
  CStream* clipEnvelope = NewStream(boardTrack);
  CStream* notes = NoteClip(boardTrack, 0, kBar, {0, kQuarter});
  ASSERT_EQ(notes->SetClip(clipEnvelope->GetClipPtr()), S_OK);
  ASSERT_EQ(clipEnvelope->SetEnvelopeTarget(&CONTAINER_CLIP, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE), S_OK);
  CEvent node = Segment(0, kQuarter, 0.0, 1.0);
  ASSERT_TRUE(clipEnvelope->InsertEventAt(0, &node));
  ASSERT_EQ(clipEnvelope->SetLength(Ticks(kBar)), S_OK);
  ASSERT_EQ(Streams(boardTrack).front(), clipEnvelope);
  board.m_bMidi = TRUE;
  board.m_bClipAutomation = TRUE;
  board.SetTimeRange(Ticks(0), Ticks(kBar));
  kv::audio::SetAudDocumentServices(&engine);
  for (bool automation : {false, true}) {
    SCOPED_TRACE(automation);
    PasteOptions o = At(2 * kBar, 1);
    o.clipAutomation = automation;
    ASSERT_TRUE(Paste(o));
    std::vector<CStream*> pasted = Streams(seq->GetTrack(1));
    const auto envelopes = std::count_if(pasted.begin(), pasted.end(),
                                         [](CStream* s) { return s->GetContentType() == CStream::kContentEnvelope; });
    EXPECT_EQ(envelopes, automation ? 1 : 0);
    EXPECT_EQ(pasted.size(), automation ? 2u : 1u);
    std::vector<Clip> clips = ClipsOf(seq->GetTrack(1));
    EXPECT_NE(std::find(clips.begin(), clips.end(), Clip{2 * kBar, {2 * kBar, 2 * kBar + kQuarter}}), clips.end());
    doc->GetUndoHistory().Undo();
    EXPECT_TRUE(Streams(seq->GetTrack(1)).empty());
  }
}

// ---- the dialog ----

TEST_F(PasteTest, TheDialogsFirstOpeningTakesDefaultsAndOkStoresThem) {
  NoteClip(track, 0, 2 * kBar, {0});
  CopyRange(0, 2 * kBar, {0});
  {
    CAppRegKey key("PasteOptions", TRUE);
    key.SetDword("PasteDoWithExisting", static_cast<DWORD>(-1));
    key.SetString("PasteMarkers", "ja");
  }
  struct Seen {
    bool blend, newClips, markers, tempos, meters, events, clipAutomation, oneTrackShown;
    std::string button;
  } seen{};
  kvtest::ModalScript script({[&](HWND d) {
    seen.blend = ::IsDlgButtonChecked(d, 1015) == BST_CHECKED;
    seen.newClips = ::IsDlgButtonChecked(d, 1026) == BST_CHECKED;
    seen.markers = ::IsDlgButtonChecked(d, 1010) == BST_CHECKED;
    seen.tempos = ::IsDlgButtonChecked(d, 1008) == BST_CHECKED;
    seen.meters = ::IsDlgButtonChecked(d, 1009) == BST_CHECKED;
    seen.events = ::IsDlgButtonChecked(d, 1007) == BST_CHECKED;
    seen.clipAutomation = ::IsDlgButtonChecked(d, 2064) == BST_CHECKED;
    seen.button = TextOf(d, 442);
    EXPECT_FALSE(Shown(d, 1014)) << "collapsed";
    EXPECT_FALSE(Shown(d, 2065));
    EXPECT_TRUE(Shown(d, 1020));
    Press(d, 442);
    EXPECT_TRUE(Shown(d, 1014));
    EXPECT_EQ(TextOf(d, 442), "Erweitert <<");
    // Repetitions 1 with blend: no interval and no align; 2: align.
    EXPECT_FALSE(Enabled(d, 1024));
    EXPECT_FALSE(Enabled(d, 1014));
    SetText(d, 1020, "2");
    EXPECT_TRUE(Enabled(d, 1014));
    EXPECT_TRUE(Enabled(d, 1024));
    EXPECT_EQ(::SendMessageA(::GetDlgItem(d, 1021), CB_GETCOUNT, 0, 0), 2) << "\"1\" and \"<neu>\"";
    Press(d, 1017);
    Press(d, IDOK);
  }});
  CCmdPaste paste(seq, CCmdPaste::kMenuOptions);
  SetActiveSeq(seq);
  const BOOL pasted = paste.Run(&Sel());
  SetActiveSeq(nullptr);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_TRUE(seen.blend && seen.newClips && seen.markers && seen.tempos && seen.meters && seen.events);
  EXPECT_FALSE(seen.clipAutomation);
  EXPECT_EQ(seen.button, "Erweitert >>");
  EXPECT_EQ(paste.GetOptions().existing, CCmdPaste::kSlide);
  EXPECT_EQ(paste.GetOptions().repetitions, 2);
  CAppRegKey key("PasteOptions", FALSE);
  ASSERT_TRUE(key.IsOpen());
  for (const char* name : kStored) EXPECT_NE(key.GetDword(name, 77), 77u) << name;
  EXPECT_EQ(key.GetDword("PasteDoWithExisting", 77), 2u);
  EXPECT_EQ(key.GetDword("PasteAdvanced", 77), 1u);
  EXPECT_EQ(key.GetDword("PasteMarkers", 77), 1u);

  // Read once per run; a new run reads the stored choice.
  DestroyPasteDialog();
  CEditPasteDlg* dlg = CEditPasteDlg::Get(seq);
  LoadPasteOptions(dlg);
  EXPECT_EQ(dlg->m_existing.Get(), CCmdPaste::kSlide);
  EXPECT_TRUE(dlg->m_bExpanded);
}

TEST_F(PasteTest, TheDialogOffersWhatTheClipboardAllows) {
  NoteClip(track, 0, kBar, {0});
  CopyRange(0, kBar, {0});
  struct Case {
    const char* name;
    bool audio;
    CSeq* model;
    bool existingClips;
    bool linkToSource;
  };
  const Case cases[] = {{"MIDI from this project", false, seq, true, true},
                        {"from another project", false, nullptr, true, false},
                        {"audio", true, seq, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSeqClipboard::Get().m_bAudio = c.audio ? TRUE : FALSE;
    CSeqClipboard::Get().m_pModel = c.model;
    bool existing = !c.existingClips;
    bool link = !c.linkToSource;
    kvtest::ModalScript script({[&](HWND d) {
      Press(d, 442);
      existing = Enabled(d, 1027);
      link = Enabled(d, 1012);
      Press(d, IDCANCEL);
    }});
    SetActiveSeq(seq);
    CCmdPaste paste(seq, CCmdPaste::kMenuOptions);
    EXPECT_FALSE(paste.Run(&Sel())) << "cancelled";
    SetActiveSeq(nullptr);
    EXPECT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(existing, c.existingClips);
    EXPECT_EQ(link, c.linkToSource);
  }
  EXPECT_EQ(Streams(track).size(), 1u);
}

TEST_F(PasteTest, StoredValuesOutOfRangeReadAsTheirDefaults) {
  {
    CAppRegKey key("PasteOptions", TRUE);
    key.SetDword("PasteDoWithExisting", 7);
    key.SetDword("PasteIntoNewOrExistingClips", static_cast<DWORD>(-1));
    key.SetString("PasteTempos", "0");
    key.SetDword("PasteMeterKey", 0);
  }
  CEditPasteDlg* dlg = CEditPasteDlg::Get(seq);
  LoadPasteOptions(dlg);
  EXPECT_EQ(dlg->m_existing.Get(), CCmdPaste::kBlend);
  EXPECT_EQ(dlg->m_method.Get(), CCmdPaste::kNewClips);
  EXPECT_EQ(dlg->m_tempos.m_value, 1);
  EXPECT_EQ(dlg->m_meters.m_value, 0);
}

TEST_F(PasteTest, ScriptsBindTheThreeArgumentListsAndRefuseTrack2048) {
  NoteClip(track, 0, kBar, {0});
  CopyRange(0, kBar, {0});
  kv::script::KalContext context;
  CCmdPaste eleven(seq, CCmdPaste::kMenuOptions);
  Script(eleven, {4 * kBar, 0, 0, 2, kBar, 0, 1, 0, 0, 0}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_EQ(eleven.GetOptions().repetitions, 2);
  EXPECT_EQ(eleven.GetOptions().existing, CCmdPaste::kBlend);
  EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{0, {0}}, {4 * kBar, {4 * kBar}}, {5 * kBar, {5 * kBar}}}));

  CCmdPaste fourteen(seq, CCmdPaste::kMenuOptions);
  Script(fourteen, {8 * kBar, 0, 0, 1, kBar, 0, 1, 0, 0, 0, 1, 5, 0}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_EQ(fourteen.GetOptions().existing, CCmdPaste::kReplace);
  EXPECT_FALSE(fourteen.GetOptions().linkRepetitions);

  CCmdPaste fifteen(seq, CCmdPaste::kMenuOptions);
  Script(fifteen, {8 * kBar, 0, 0, 2, kBar, 0, 1, 0, 0, 0, 0, 0, 0, 1}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_TRUE(fifteen.GetOptions().linkRepetitions);

  // With align the copies lie on bar lines, as in the dialog's run.
  CCmdPaste aligned(seq, CCmdPaste::kMenuOptions);
  Script(aligned, {4 * kBar, 1, 0, 2, kBar / 2, 0, 1, 0, 0, 0, 0, 0, 1}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_EQ(ClipsOf(seq->GetTrack(1)), (std::vector<Clip>{{4 * kBar, {4 * kBar}}, {5 * kBar, {5 * kBar}}}));

  const std::size_t count = Streams(track).size();
  CCmdPaste far(seq, CCmdPaste::kMenuOptions);
  Script(far, {0, 2048, 0, 1, 0, 0, 1, 0, 0, 0}, &context);
  EXPECT_EQ(context.error, kv::script::kErrorRange);
  EXPECT_EQ(Streams(track).size(), count);
}

// ---- drag and drop ----

TEST_F(PasteTest, ThreeTracksDroppedPastTheLastAppendNewTracksThatUndoAnnounces) {
  kv::app::InstallUiServices();  // the step's name from the string table
  CTrack* second = CTrack::Create(seq, 1, 1);
  CTrack* third = CTrack::Create(seq, 2, 1);
  NoteClip(track, 0, kBar, {0});
  NoteClip(second, 0, kBar, {10});
  NoteClip(third, 0, kBar, {20});
  DropOptions(CCmdPaste::kBlend, false);
  SelectRange(0, kBar, {0, 1, 2});
  doc->sent.clear();
  ASSERT_TRUE(CCmdDragDrop::Perform(&Sel(), nullptr, 0, 2, 0, CCmdDragDrop::kCopy | CCmdDragDrop::kNewClips, 0, TRUE));
  EXPECT_EQ(ClipsOf(third), (std::vector<Clip>{{0, {0}}, {0, {20}}}));
  EXPECT_EQ(ClipsOf(seq->GetTrack(3)), (std::vector<Clip>{{0, {10}}}));
  EXPECT_EQ(ClipsOf(seq->GetTrack(4)), (std::vector<Clip>{{0, {20}}}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_NE(doc->GetUndoHistory().GetUndoMenuText().find("Ziehen und kopieren"), std::string::npos)
      << doc->GetUndoHistory().GetUndoMenuText();
  using H = std::pair<int, LONG>;
  EXPECT_EQ(TrackHints(), (std::vector<H>{{14, 2}, {14, 3}, {14, 4}}));
  doc->GetUndoHistory().Undo();
  EXPECT_EQ(seq->GetTrack(3), nullptr);
  EXPECT_EQ(TrackHints(), (std::vector<H>{{17, 3}, {17, 4}, {14, 2}}));
  doc->GetUndoHistory().Redo();
  EXPECT_NE(seq->GetTrack(4), nullptr);
  EXPECT_EQ(TrackHints(), (std::vector<H>{{14, 2}, {14, 3}, {14, 4}}));
}

TEST_F(PasteTest, DropsOutsideTheTracksOrBeforeZeroChangeNothing) {
  CStream* clip = NoteClip(track, kBar, kBar, {0});
  DropOptions(CCmdPaste::kBlend, false);
  SelectRange(kBar, 2 * kBar, {0});
  // A first destination of 2048.
  const CCmdDragDrop::TrackList list{{0, track}, {2048, nullptr}};
  EXPECT_FALSE(CCmdDragDrop::Perform(&Sel(), &list, 0, 1, 0, CCmdDragDrop::kCopy, 0, FALSE));
  // Beyond the view's list without leave to append.
  EXPECT_FALSE(CCmdDragDrop::Perform(&Sel(), &list, 0, 2, 0, CCmdDragDrop::kCopy, 0, FALSE));
  // Before time zero, unless event by event.
  EXPECT_FALSE(CCmdDragDrop::Perform(&Sel(), nullptr, -2LL * kBar * kUTicksPerTick, 0, 0, CCmdDragDrop::kNewClips, 0, TRUE));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{kBar, {kBar}}}));
  Sel().DeselectAll();
  ASSERT_TRUE(Sel().SelectEvent(clip, 0));
  EXPECT_TRUE(CCmdDragDrop::Perform(&Sel(), nullptr, -kQuarter * kUTicksPerTick, 0, 0,
                                    CCmdDragDrop::kEventLevel | CCmdDragDrop::kCopy, 0, TRUE));
  // The clip's window grows to show the event dropped before it.
  EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{kBar - kQuarter, {kBar - kQuarter, kBar}}}));
}

TEST_F(PasteTest, DroppedNotesTransposeChromaticallyOrWithinTheKey) {
  struct Case {
    int flags;
    int amount;
    int expected;
  };
  for (const Case& c : {Case{CCmdDragDrop::kEventLevel | CCmdDragDrop::kChromatic, 14, 74}, Case{CCmdDragDrop::kEventLevel, 2, 64}}) {
    SCOPED_TRACE(c.amount);
    CStream* clip = NoteClip(track, 0, kBar, {0});
    CEvent note = clip->GetEventCopy(0);
    note.SetDataByte(0, 60);
    clip->ReplaceEvent(0, &note);
    DropOptions(CCmdPaste::kBlend, false);
    ASSERT_TRUE(Sel().SelectEvent(clip, 0));
    ASSERT_TRUE(CCmdDragDrop::Perform(&Sel(), nullptr, 0, 0, c.amount, c.flags, 0, FALSE)) << "a move";
    ASSERT_EQ(Streams(track).size(), 1u);
    EXPECT_EQ(Pitches(Streams(track)[0]), (std::vector<int>{c.expected}));
    doc->GetUndoHistory().Undo();
    EXPECT_EQ(Pitches(Streams(track)[0]), (std::vector<int>{60}));
    Sel().DeselectAll();
    for (CStream* s : Streams(track)) CStream::Destroy(s);
    doc->GetUndoHistory().Clear();
  }
}

TEST_F(PasteTest, AMoveWithReplaceAndMeasureAlignWipesWholeBarsFirst) {
  NoteClip(track, 0, kBar, {0, kQuarter});
  CTrack* other = CTrack::Create(seq, 1, 1);
  NoteClip(other, 2 * kBar, 2 * kBar, {0, kQuarter, kBar + kQuarter});
  DropOptions(CCmdPaste::kReplace, true);
  SelectRange(0, kQuarter + 1, {0});
  ASSERT_TRUE(CCmdDragDrop::Perform(&Sel(), nullptr, 2LL * kBar * kUTicksPerTick, 1, 0, CCmdDragDrop::kNewClips, 0, FALSE));
  // The whole bar 3 of the destination went before the paste; bar 4 stays.
  std::vector<TIME> shown;
  for (const Clip& c : ClipsOf(other)) shown.insert(shown.end(), c.events.begin(), c.events.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<TIME>{2 * kBar, 2 * kBar + kQuarter, 3 * kBar + kQuarter}));
  doc->GetUndoHistory().Undo();
  EXPECT_EQ(ClipsOf(other), (std::vector<Clip>{{2 * kBar, {2 * kBar, 2 * kBar + kQuarter, 3 * kBar + kQuarter}}}));
  EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{0, {0, kQuarter}}}));
}

TEST_F(PasteTest, TheDropPageAsksUnlessSuppressedAndKeepsTheLinkedChoiceOfAMove) {
  NoteClip(track, 0, kBar, {0});
  {
    CAppRegKey key("DragDrop", TRUE);
    key.SetDword("DropBehavior", 7);
    key.SetDword("LinkedClipsWhenPossible", 1);
  }
  LoadDragDropOptions();
  EXPECT_EQ(DragDropOptions::Global().behavior.Get(), CCmdPaste::kBlend) << "out of range";
  EXPECT_EQ(DragDropOptions::Global().measureAlign.m_value, 1);
  EXPECT_EQ(DragDropOptions::Global().askEveryTime.m_value, 1);
  SelectRange(0, kBar, {0});
  // Flag 16 suppresses the page.
  {
    kvtest::ModalScript none({});
    ASSERT_TRUE(CCmdDragDrop::Perform(&Sel(), nullptr, 2LL * kBar * kUTicksPerTick, 0, 0,
                                      CCmdDragDrop::kCopy | CCmdDragDrop::kDontAsk | CCmdDragDrop::kNewClips, 0, FALSE));
    EXPECT_EQ(none.StepsRun(), 0);
  }
  // A move asks; its page clears and disables the linked box, and OK keeps the stored choice.
  struct Seen {
    bool linkedEnabled = true, linkedChecked = true, wholeBars = true, align = true, slideAlign = false;
  } seen;
  kvtest::ModalScript ask({[&](HWND d) {
    HWND linked = FindChild(d, 1011);
    seen.linkedEnabled = ::IsWindowEnabled(linked) != FALSE;
    seen.linkedChecked = ::SendMessageA(linked, BM_GETCHECK, 0, 0) == BST_CHECKED;
    seen.wholeBars = ::IsWindowEnabled(FindChild(d, 1019)) != FALSE;
    seen.align = ::IsWindowEnabled(FindChild(d, 1014)) != FALSE;
    ::SendMessageA(FindChild(d, 1017), BM_CLICK, 0, 0);
    seen.slideAlign = ::IsWindowEnabled(FindChild(d, 1014)) != FALSE;
    ::SendMessageA(FindChild(d, 1014), BM_CLICK, 0, 0);
    ::SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  ASSERT_TRUE(CCmdDragDrop::Perform(&Sel(), nullptr, 4LL * kBar * kUTicksPerTick, 0, 0, CCmdDragDrop::kNewClips, 0, FALSE));
  EXPECT_EQ(ask.StepsRun(), 1);
  EXPECT_FALSE(seen.linkedEnabled);
  EXPECT_FALSE(seen.linkedChecked);
  EXPECT_FALSE(seen.wholeBars) << "blend";
  EXPECT_FALSE(seen.align);
  EXPECT_TRUE(seen.slideAlign);
  CAppRegKey key("DragDrop", FALSE);
  EXPECT_EQ(key.GetDword("DropBehavior", 9), 2u);
  EXPECT_EQ(key.GetDword("LinkedClipsWhenPossible", 9), 1u) << "the move's cleared box is not stored";
  EXPECT_EQ(key.GetDword("MeasureAlign", 9), 0u) << "align was clicked off";
  // Ask every time off: no page.
  DragDropOptions::Global().askEveryTime.m_value = 0;
  kvtest::ModalScript none({});
  Sel().DeselectAll();
  SelectRange(4 * kBar, 5 * kBar, {0});
  EXPECT_TRUE(CCmdDragDrop::Perform(&Sel(), nullptr, kBar * kUTicksPerTick, 0, 0, CCmdDragDrop::kCopy, 0, FALSE));
  EXPECT_EQ(none.StepsRun(), 0);
}

}  // namespace
