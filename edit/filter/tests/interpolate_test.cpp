// Interpolate's mapping, its two sheets, undo and older presets; Go-Search and Search Next over
// the track view's tracks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/framework/activeseq.h"
#include "app/framework/basedoc.h"
#include "app/views/appviews.h"
#include "edit/filter/eventfilter.h"
#include "edit/filter/interpolate.h"
#include "edit/filter/tests/filter_events.h"
#include "edit/kal/tests/kal_fixture.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/ui/dlgapi.h"
#include "ui_test_util.h"

using namespace kv::filter;

namespace {

// The track view's answer: the tracks it was given.
class TrackViewProbe final : public CAppView {
 public:
  TrackViewProbe() : CAppView(33428) {}
  CBaseAppViewFactory* GetFactory() override { return nullptr; }
  BOOL GetTracks(int, CSet<CTrack*>& out) override {
    for (CTrack* t : tracks) out.Add(t);
    return TRUE;
  }
  std::vector<CTrack*> tracks;
};

class InterpolateTest : public kvtest::KalTest {
 protected:
  void SetUp() override {
    kvtest::KalTest::SetUp();
    SetActiveSeq(seq);
    ResetEventFilters(-1, 1);
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    SetTrackView(doc.get(), nullptr);
    SetActiveSeq(nullptr);
    ResetEventFilters(-1, 1);
    g_LastFoundTime = 2147483647;
    kvtest::KalTest::TearDown();
  }
  static void Ranges(int range, std::uint32_t s1, std::uint32_t s2, std::uint32_t r1, std::uint32_t r2) {
    GetEventFilter(kSearch)->ranges[range] = {s1, s2, 0};
    GetEventFilter(kReplace)->ranges[range] = {r1, r2, 0};
  }
  // The track's stream: the working copy takes the project's place after the command.
  CStream* FirstStream() { return track->GetStreams()->GetCount() > 0 ? track->GetStreams()->GetItem(0) : nullptr; }
  static std::vector<std::string> Events(CStream* stream) {
    std::vector<std::string> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CEvent e = stream->GetEventCopy(i);
      char text[80];
      std::snprintf(text, sizeof text, "%lld %02X %08X %u", static_cast<long long>(e.GetTimeUTicks()), e.GetKindByte(),
                    static_cast<unsigned>(e.GetDataByte(0) | e.GetDataByte(1) << 8 | e.GetDataWord2() << 16), e.GetSecondValue());
      out.emplace_back(text);
    }
    return out;
  }
};

TEST_F(InterpolateTest, ValuesMapLinearlyFromTheSearchOntoTheReplaceRange) {
  struct Case {
    std::uint32_t s1, s2, r1, r2;
    int velocity, expected;
  };
  const Case cases[] = {{0, 127, 127, 0, 100, 27}, {0, 127, 127, 0, 0, 127}, {40, 80, 60, 100, 50, 70},
                        {40, 40, 60, 100, 40, 60}, {40, 40, 60, 100, 90, 60}, {0, 10, 0, 127, 100, 127}};
  for (const Case& c : cases) {
    Ranges(kVelocity, c.s1, c.s2, c.r1, c.r2);
    CEvent e = kvtest::FilterNote(60, c.velocity);
    InterpolateEvent(&e);
    EXPECT_EQ(e.GetNoteVel(), c.expected) << c.s1 << ".." << c.s2 << " -> " << c.r1 << ".." << c.r2 << " of " << c.velocity;
  }
  // Durations need the product in 64 bits.
  Ranges(kDuration, 0, 65535, 0, 65535);
  CEvent longNote = kvtest::FilterNote(60, 64, 40000);
  InterpolateEvent(&longNote);
  EXPECT_EQ(longNote.GetDuration(), 40000);
}

TEST_F(InterpolateTest, KeysTakeTheTargetsSpellingOrKeepTheirOctave) {
  // A single target key with the spelling finishing gave it.
  Ranges(kKey, 60, 72, 64, 64);
  CEvtFiltPropPage page(seq, &GetEventFilterPropertySet(), kReplace);
  page.FinishFilter();
  const std::uint32_t spelled = GetEventFilter(kReplace)->ranges[kKey].first;
  EXPECT_EQ(spelled & 0xFF, 64u);
  for (int key : {60, 66, 72}) {
    CEvent e = kvtest::FilterNote(key);
    InterpolateEvent(&e);
    EXPECT_EQ(e.GetDataByte(0) & 0x7F, 64) << key;
    EXPECT_EQ(e.GetEnharmonicSpelling(), static_cast<int>((spelled >> 8) & 3)) << key;
  }
  EXPECT_EQ(GetEventFilter(kReplace)->ranges[kKey].first, spelled);  // the bounds keep their spelling

  // C sharp in any octave: each note keeps its octave.
  Ranges(kKey, 0, 127, 0x80 | 1, 0);
  for (auto [key, expected] : {std::pair{60, 61}, {71, 61}, {12, 13}, {127, 121}}) {
    CEvent e = kvtest::FilterNote(key);
    InterpolateEvent(&e);
    EXPECT_EQ(e.GetDataByte(0), expected) << key;
  }
}

TEST_F(InterpolateTest, MappedValuesStayInsideTheirFields) {
  // An excluding search range lets values outside the bounds through, which map past the target.
  GetEventFilter(kSearch)->ranges[kChannel] = {0, 1, 0};
  GetEventFilter(kReplace)->ranges[kChannel] = {0, 10, 0};
  CEvent e = kvtest::FilterNote(60, 64, 960, 0, 3);
  InterpolateEvent(&e);
  EXPECT_EQ(e.GetKindByte(), 0x9F);  // the channel stopped at 15; the kind is intact
  Ranges(kChannel, 0, 0, 9, 9);
  CEvent first = kvtest::FilterNote(60, 64, 960, 0, 0);
  InterpolateEvent(&first);
  EXPECT_EQ(first.GetKindByte(), 0x99);

  Ranges(kKey, 0, 10, 0, 127);
  CEvent high = kvtest::FilterNote(20);
  InterpolateEvent(&high);
  EXPECT_LE(high.GetDataByte(0), 127);
  EXPECT_EQ(high.GetDataByte(0) % 12, 254 % 12);  // folded down by octaves

  Ranges(kDuration, 100, 200, 200, 100);
  CEvent shortNote = kvtest::FilterNote(60, 64, 10000);
  InterpolateEvent(&shortNote);
  EXPECT_EQ(shortNote.GetDuration(), 0);

  // The bank -1 (none) stays with the full ranges both sides.
  CEvent patch(CEvent::kPatch);
  Ranges(kBank, 0, 16384, 0, 16384);
  InterpolateEvent(&patch);
  EXPECT_EQ(static_cast<std::int16_t>(patch.GetDataWord2()), -1);
}

TEST_F(InterpolateTest, CancelOnTheReplacePageGoesBackToSearch) {
  CStream* clip = NoteClip(track, 0, kvtest::kBar, {0, kvtest::kQuarter});
  Sel().SelectTrack(0, TRUE);
  ASSERT_TRUE(Sel().SelectAllEvents(clip));
  // Search, Cancel on replace, search again, then replace the velocities with 100.
  std::vector<std::string> titles;
  int step = 0;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    if (step == 4) return false;
    char text[128] = {};
    ::GetWindowTextA(modal, text, sizeof text);
    titles.emplace_back(text);
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(modal));
    if (step == 3 && sheet != nullptr) {
      const HWND page = sheet->GetPage(0)->m_hWnd;
      ::SetDlgItemTextA(page, 1511, "100");
      ::SetDlgItemTextA(page, 1512, "100");
    }
    ::PostMessageA(modal, WM_COMMAND, MAKEWPARAM(step == 1 ? IDCANCEL : IDOK, BN_CLICKED), 0);
    ++step;
    return true;
  });
  CCmdInterpolate command;
  EXPECT_TRUE(command.RunInteractive(&Sel()));
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(titles, (std::vector<std::string>{"Event-Filter - Suchen", "Event-Filter - Ersetzen", "Event-Filter - Suchen",
                                              "Event-Filter - Ersetzen"}));
  CStream* now = FirstStream();
  for (int i = 0; i < now->GetEventCount(); ++i) EXPECT_EQ(now->GetEventCopy(i).GetNoteVel(), 100) << i;
  command.Undo();

  // Cancel on the search page ends the command.
  kv::ui::testing::SetModalDriver([](HWND) { return false; });
  CCmdInterpolate cancelled;
  EXPECT_FALSE(cancelled.RunInteractive(&Sel()));
}

TEST_F(InterpolateTest, ExecutesOnTheSelectionAndUndoRestoresTheBytes) {
  CStream* clip = NoteClip(track, 0, kvtest::kBar, {0, kvtest::kQuarter});
  CEvent controller(CEvent::kController, 7, 100);
  controller.SetXTime(2 * kvtest::kQuarter);
  ASSERT_TRUE(clip->InsertEventAt(2, &controller));
  Sel().SelectTrack(0, TRUE);
  ASSERT_TRUE(Sel().SelectAllEvents(clip));
  const std::vector<std::string> before = Events(clip);
  Ranges(kVelocity, 0, 127, 127, 0);
  CCmdInterpolate command;
  ASSERT_TRUE(command.Execute(&Sel()));
  CStream* now = FirstStream();
  ASSERT_NE(now, nullptr);
  const std::vector<std::string> after = Events(now);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(now->GetEventCopy(0).GetNoteVel(), 63);
  EXPECT_EQ(now->GetEventCopy(2).GetCtrlVal(), 100);  // the controller's ranges are the defaults
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(Events(FirstStream()), before);
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(Events(FirstStream()), after);
  command.Undo();
}

TEST_F(InterpolateTest, OlderPresetsBecomeTheSixtyEightValues) {
  std::vector<BYTE> block(1360, 0);
  const std::vector<EventFilterPropertySet::Entry>& order = GetEventFilterPropertySet().Order();
  auto put = [&](int row, std::int32_t value) { std::memcpy(&block[static_cast<std::size_t>(row) * 20 + 8], &value, 4); };
  int bankRow = -1, durationRow = -1;
  for (int row = 0; row < 68; ++row) {
    if (order[static_cast<std::size_t>(row)].controlId == 1546) bankRow = row;
    if (order[static_cast<std::size_t>(row)].controlId == 1515) durationRow = row;
  }
  ASSERT_GE(bankRow, 0);
  put(bankRow, 5);
  put(durationRow, 0x12345);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  EXPECT_FALSE(CCmdInterpolate::ConvertOldPreset(block.data(), 1359, stream));
  ASSERT_TRUE(CCmdInterpolate::ConvertOldPreset(block.data(), block.size(), stream));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  int count = 0;
  std::vector<LONG> values;
  for (;;) {
    kv::CVariant value;
    if (FAILED(kv::ReadVariant(stream, &value))) break;
    values.push_back(value.Get().lVal);
    ++count;
  }
  stream->Release();
  EXPECT_EQ(count, 68);
  EXPECT_EQ(values[static_cast<std::size_t>(bankRow)], 4);
  EXPECT_EQ(values[static_cast<std::size_t>(durationRow)], 0x2345);
}

// ---- search -------------------------------------------------------------------------------------

TEST_F(InterpolateTest, SearchMovesTheNowTimeAndSearchNextMovesOn) {
  NoteClip(track, 0, 4 * kvtest::kBar, {0, kvtest::kQuarter, 3 * kvtest::kQuarter});
  TrackViewProbe view;
  view.tracks = {track};
  SetTrackView(doc.get(), &view);
  kvtest::RecordingService boxes;
  seq->SetNow(0);
  EXPECT_EQ(GotoSearch(doc.get(), FALSE), 1);
  EXPECT_EQ(seq->GetNow(), 0);
  EXPECT_EQ(GotoSearchNext(doc.get()), 1);
  EXPECT_EQ(seq->GetNow(), kvtest::kQuarter);
  EXPECT_EQ(GotoSearchNext(doc.get()), 1);
  EXPECT_EQ(seq->GetNow(), 3 * kvtest::kQuarter);
  EXPECT_TRUE(boxes.texts.empty());

  // Nothing after: asked to wrap; Yes finds the first one again.
  boxes.answers = {IDYES};
  EXPECT_EQ(GotoSearchNext(doc.get()), 1);
  EXPECT_EQ(seq->GetNow(), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Das gesuchte Event konnte nicht gefunden werden. Von Anfang an suchen?");
}

TEST_F(InterpolateTest, ASearchWithoutAHitLeavesTheNowTime) {
  NoteClip(track, 0, 4 * kvtest::kBar, {0});
  TrackViewProbe view;
  view.tracks = {track};
  SetTrackView(doc.get(), &view);
  GetEventFilter(kSearch)->include[kIncNote] = 0;
  kvtest::RecordingService boxes;
  boxes.answers = {IDYES, IDOK};
  seq->SetNow(480);
  EXPECT_EQ(GotoSearch(doc.get(), FALSE), 0);
  EXPECT_EQ(seq->GetNow(), 480);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Das gesuchte Event konnte nicht gefunden werden. Von Anfang an suchen?",
                                                   "Das gesuchte Event ist nicht vorhanden."}));
  EXPECT_EQ(g_LastFoundTime, 2147483647);

  // No track view: nothing is searched, but the question and the warning come.
  SetTrackView(doc.get(), nullptr);
  GetEventFilter(kSearch)->include[kIncNote] = 1;
  boxes.texts.clear();
  boxes.answers = {IDYES, IDOK};
  EXPECT_EQ(GotoSearchNext(doc.get()), 0);
  EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(InterpolateTest, GoSearchShowsTheSheetTheWordWithAnArgumentDoesNot) {
  NoteClip(track, 0, 4 * kvtest::kBar, {kvtest::kQuarter});
  TrackViewProbe view;
  view.tracks = {track};
  SetTrackView(doc.get(), &view);
  int sheets = 0;
  kv::ui::testing::SetModalDriver([&](HWND) {
    ++sheets;
    return false;
  });
  seq->SetNow(0);
  EXPECT_EQ(Run("(GotoSearch 1)"), "1 ");
  EXPECT_EQ(seq->GetNow(), kvtest::kQuarter);
  EXPECT_EQ(sheets, 0);
  EXPECT_EQ(ErrorOf("(GotoSearch 1 2)"), kv::kal::kErrArgCount);
  EXPECT_EQ(ErrorOf("(GotoSearchNext 1)"), kv::kal::kErrArgCount);
  // The command's sheet, cancelled: nothing is searched.
  seq->SetNow(0);
  EXPECT_EQ(GotoSearch(doc.get()), 0);
  EXPECT_EQ(sheets, 1);
  EXPECT_EQ(seq->GetNow(), 0);
}

// The bare words answer for themselves: the sheet, then the search's long; Cancel answers
// nothing. The menu commands are not run for them.
TEST_F(InterpolateTest, TheBareSearchWordsAnswerTheirSearch) {
  NoteClip(track, 0, 4 * kvtest::kBar, {kvtest::kQuarter, 3 * kvtest::kQuarter});
  TrackViewProbe view;
  view.tracks = {track};
  SetTrackView(doc.get(), &view);
  int menus = 0;
  kv::kal::InstallMenuSender([&](CKorvantaDoc*, UINT) { return ++menus; });
  int sheets = 0;
  bool ok = true;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    ++sheets;
    if (!ok) return false;
    ::PostMessageA(modal, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
  });
  seq->SetNow(0);
  int error = -1;
  kv::kal::KalValue found = Eval("(GotoSearch)", &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(found.type, kv::kal::kLong);
  EXPECT_EQ(found.bits, 1u);
  EXPECT_EQ(seq->GetNow(), kvtest::kQuarter);
  EXPECT_EQ(sheets, 1);
  kv::kal::KalValue next = Eval("(GotoSearchNext)", &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(next.type, kv::kal::kLong);
  EXPECT_EQ(next.bits, 1u);
  EXPECT_EQ(seq->GetNow(), 3 * kvtest::kQuarter);
  EXPECT_EQ(sheets, 1);

  sheets = 0;
  ok = false;
  seq->SetNow(0);
  kv::kal::KalValue cancelled = Eval("(GotoSearch)", &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(cancelled.type, kv::kal::kNil);
  EXPECT_EQ(sheets, 1);
  EXPECT_EQ(seq->GetNow(), 0);
  EXPECT_EQ(menus, 0);
  kv::ui::testing::SetModalDriver(nullptr);
  kv::kal::InstallMenuSender(nullptr);
}

}  // namespace
