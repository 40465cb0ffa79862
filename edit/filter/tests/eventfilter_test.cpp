// The event filters: their table, the matching rule, the script words that change them and the
// page on which the user edits one of them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/framework/activeseq.h"
#include "edit/filter/eventfilter.h"
#include "edit/filter/interpolate.h"
#include "edit/filter/tests/filter_events.h"
#include "edit/kal/tests/kal_fixture.h"
#include "edit/plugins/presetaudition.h"
#include "platform/com/stream.h"
#include "platform/ui/dlgapi.h"
#include "ui_test_util.h"

using namespace kv::filter;

namespace {

CEvent Wheel(int value) { return CEvent(CEvent::kWheel, value); }

class EventFilterTest : public kvtest::KalTest {
 protected:
  void SetUp() override {
    kvtest::KalTest::SetUp();
    // The page's fields format times in the active project.
    SetActiveSeq(seq);
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    kv::ui::testing::SetModalDriver(nullptr);
    ResetEventFilters(-1, 1);
    kvtest::KalTest::TearDown();
  }

  // Shows the filter sheet on `index`; `act` runs on the page's window, then the sheet ends with
  // `button`. The sheet's answer.
  INT_PTR ShowPage(CEvtFiltPropPage& page, const std::function<void(HWND)>& act, int button = IDOK) {
    bool done = false;
    kv::ui::testing::SetModalDriver([&](HWND modal) {
      if (done) return false;
      done = true;
      act(page.m_hWnd);
      ::PostMessageA(modal, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      return true;
    });
    CPresetAuditionPropertySheet sheet(doc.get(), &kv::edit::kPresetsInterpolate, nullptr, nullptr, nullptr, 0);
    sheet.AddPage(&page);
    sheet.SetTitle(FilterSheetTitle(kIdsSearchTitle).c_str());
    kvtest::RecordingService boxes;
    const INT_PTR answer = sheet.DoModal();
    kv::ui::testing::SetModalDriver(nullptr);
    for (const std::string& text : boxes.texts) ADD_FAILURE() << "message: " << text;
    EXPECT_TRUE(done);
    return answer;
  }

  static std::string Text(HWND page, int id) {
    char text[64] = {};
    ::GetDlgItemTextA(page, id, text, sizeof text);
    return text;
  }
  // A click as the page receives it.
  static void Click(HWND page, int id) {
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
  }
  static bool Enabled(HWND page, int id) { return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; }
};

TEST_F(EventFilterTest, TheTableIsMadeOnFirstUseWithEveryKindIncluded) {
  FreeEventFilters();
  const CEvent note = kvtest::FilterNote(60);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &note));
  const EventFilterDef* def = GetEventFilter(kSearch);
  for (std::uint32_t flag : def->include) EXPECT_EQ(flag, 1u);
  EXPECT_EQ(def->ranges[kDuration].second, 2147483647u);
  EXPECT_EQ(def->ranges[kBank].second, 16384u);
  EXPECT_EQ(def->ranges[kChannel].second, 15u);
  EXPECT_EQ(def->ranges[kTick].second, 959u);
  // Outside 0..2 everything passes and nothing is changed.
  EXPECT_TRUE(EventMatchesFilter(3, &note));
  EXPECT_EQ(ResetEventFilters(5, 0), 0);
  EXPECT_EQ(SetEventFilterKind(3, 144, 0), 0);
  EXPECT_EQ(SetEventFilterKind(1, 12, 0), 0);
  EXPECT_EQ(SetEventFilterRange(1, 18, 0, 0, 0), 0);
  EXPECT_EQ(def->include[kIncNote], 1u);
}

TEST_F(EventFilterTest, BoundsInEitherOrderAndTheExcludeFlag) {
  struct Case {
    std::uint32_t first, second, exclude, value;
    int passes;
  };
  const Case cases[] = {{100, 20, 0, 20, 1},  {100, 20, 0, 100, 1}, {100, 20, 0, 19, 0}, {100, 20, 0, 101, 0},
                        {20, 100, 0, 60, 1},  {100, 20, 1, 20, 0},  {100, 20, 1, 100, 0}, {100, 20, 1, 19, 1},
                        {100, 20, 1, 101, 1}, {0, 2147483647, 0, 0x80000000u, 0}};
  EventFilterDef* def = GetEventFilter(kSearch);
  for (const Case& c : cases) {
    def->ranges[kVelocity] = {c.first, c.second, c.exclude};
    EXPECT_EQ(InFilterRange(c.value, def, kVelocity), c.passes) << c.first << ".." << c.second << " x" << c.exclude << " " << c.value;
  }
  def->ranges[kVelocity] = {100, 20, 1};
  const CEvent inside = kvtest::FilterNote(60, 20);
  const CEvent outside = kvtest::FilterNote(60, 101);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &inside));
  EXPECT_TRUE(EventMatchesFilter(kSearch, &outside));
}

TEST_F(EventFilterTest, AKeyOfAnyOctaveMatchesItsPitchClassOnly) {
  // C sharp in any octave; the second bound and the exclude flag do not count then.
  ASSERT_EQ(SetEventFilterRange(kSearch, kKey, 1, 0x180 | 1, 0), 1);
  for (int key : {1, 13, 61, 73, 121}) {
    const CEvent e = kvtest::FilterNote(key);
    EXPECT_TRUE(EventMatchesFilter(kSearch, &e)) << key;
  }
  for (int key : {0, 60, 62, 72}) {
    const CEvent e = kvtest::FilterNote(key);
    EXPECT_FALSE(EventMatchesFilter(kSearch, &e)) << key;
  }
  // The spelling byte is set aside during the test and stays.
  EXPECT_EQ(GetEventFilter(kSearch)->ranges[kKey].first, 0x181u);
  CEvent aftertouch(CEvent::kKeyAftertouch, 61, 10);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &aftertouch));  // its own key range is the default
}

TEST_F(EventFilterTest, OtherKindsPassOnTheirIncludeFlagAlone) {
  EventFilterDef* def = GetEventFilter(kSearch);
  def->ranges[kChannel] = {0, 15, 1};  // no channel passes
  def->ranges[kTick] = {0, 0, 1};
  CEvent text(CEvent::kText, "Vers");
  CEvent sysx(CEvent::kSysxBank, 3);
  kvtest::AudioClip clip(44100);
  CEvent audio(clip);
  const CEvent note = kvtest::FilterNote(60);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &note, seq));
  for (const CEvent* e : {&text, &sysx, &audio}) EXPECT_TRUE(EventMatchesFilter(kSearch, e, seq)) << e->GetKind();
  ASSERT_EQ(SetEventFilterKind(kSearch, 1, 0), 1);  // text
  ASSERT_EQ(SetEventFilterKind(kSearch, 0, 0), 1);  // sysx bank
  ASSERT_EQ(SetEventFilterKind(kSearch, 3, 0), 1);  // audio (its code is MCI's kind)
  for (const CEvent* e : {&text, &sysx, &audio}) EXPECT_FALSE(EventMatchesFilter(kSearch, e, seq)) << e->GetKind();
  EXPECT_EQ(def->include[kIncAudio], 0u);
  EXPECT_EQ(def->include[kIncMci], 1u);
}

TEST_F(EventFilterTest, BeatAndTickComeFromTheEventsSequence) {
  MeterKeyEntry half;
  half.beatsPerMeasure = 2;
  half.beatValueExponent = 1;
  ASSERT_TRUE(seq->GetMeterMap()->AddMeter(half));
  ASSERT_EQ(seq->GetMeterMap()->GetTicksPerBeatAt(0), 1920);
  const CEvent firstHalf = kvtest::FilterNote(60, 64, 10, 959);
  const CEvent secondHalf = kvtest::FilterNote(60, 64, 10, 960);
  const CEvent nextBeat = kvtest::FilterNote(60, 64, 10, 1920);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &firstHalf, seq));
  EXPECT_FALSE(EventMatchesFilter(kSearch, &secondHalf, seq));
  EXPECT_TRUE(EventMatchesFilter(kSearch, &nextBeat, seq));
  // Without a sequence the position is not tested.
  EXPECT_TRUE(EventMatchesFilter(kSearch, &secondHalf));
  SetEventFilterRange(kSearch, kBeat, 0, 2, 2);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &firstHalf, seq));
  EXPECT_TRUE(EventMatchesFilter(kSearch, &nextBeat, seq));
}

TEST_F(EventFilterTest, PatchBankWheelAndChannel) {
  CEvent patch(CEvent::kPatch);  // bank -1: none
  EXPECT_TRUE(EventMatchesFilter(kSearch, &patch));
  SetEventFilterRange(kSearch, kBank, 0, 1, 16384);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &patch));
  patch.SetDataWord2(0);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &patch));

  CEvent onTen = kvtest::FilterNote(60, 64, 10, 0, 9);
  SetEventFilterRange(kSearch, kChannel, 0, 0, 0);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &onTen));
  SetEventFilterRange(kSearch, kChannel, 0, 9, 9);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &onTen));
}

// RPN and NRPN: each its own include flag and 14-bit number and value ranges, and the channel.
TEST_F(EventFilterTest, RpnAndNrpnPassOnTheirOwnNumbersValuesAndChannel) {
  auto make = [](int kind, int number, int value) {
    CEvent e(static_cast<BYTE>(kind | 2));
    e.SetCtrlNum(number);
    e.SetCtrlVal(value, 1);  // the flag bit is no part of the value
    return e;
  };
  const CEvent rpn = make(CEvent::kRpn, 300, 5000);
  const CEvent nrpn = make(CEvent::kNrpn, 300, 5000);
  ASSERT_EQ(rpn.GetCtrlNum(), 300);
  ASSERT_EQ(nrpn.GetCtrlVal(), 5000);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &rpn));
  EXPECT_TRUE(EventMatchesFilter(kSearch, &nrpn));
  SetEventFilterRange(kSearch, kRpnNum, 0, 0, 299);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &rpn));
  EXPECT_TRUE(EventMatchesFilter(kSearch, &nrpn));
  SetEventFilterRange(kSearch, kNrpnVal, 1, 5000, 6000);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &nrpn));
  SetEventFilterRange(kSearch, kNrpnVal, 0, 4999, 5000);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &nrpn));
  GetEventFilter(kSearch)->include[kIncNrpn] = 0;
  EXPECT_FALSE(EventMatchesFilter(kSearch, &nrpn));
  GetEventFilter(kSearch)->include[kIncNrpn] = 1;
  SetEventFilterRange(kSearch, kChannel, 0, 3, 15);
  EXPECT_FALSE(EventMatchesFilter(kSearch, &nrpn));
  SetEventFilterRange(kSearch, kChannel, 0, 2, 2);
  EXPECT_TRUE(EventMatchesFilter(kSearch, &nrpn));
}

TEST_F(EventFilterTest, TheScriptWordsChangeTheFilters) {
  Run("(SetFilterRange 1 9 0 8000 8400)");
  for (auto [value, passes] : {std::pair{7999, true}, {8000, false}, {8400, false}, {8401, true}}) {
    const CEvent e = Wheel(value);
    EXPECT_EQ(EventMatchesFilter(kSearch, &e) != 0, passes) << value;
  }
  EXPECT_EQ(GetEventFilter(kSelect)->ranges[kWheel].exclude, 0u);

  Run("(ResetFilter -1 0)");
  for (int n = 0; n < 3; ++n) {
    for (std::uint32_t flag : GetEventFilter(n)->include) EXPECT_EQ(flag, 0u) << n;
    EXPECT_EQ(GetEventFilter(n)->ranges[kWheel].exclude, 0u);
  }
  Run("(ResetFilter 2 1)");
  EXPECT_EQ(GetEventFilter(kReplace)->include[kIncNote], 1u);
  EXPECT_EQ(GetEventFilter(kSearch)->include[kIncNote], 0u);
  EXPECT_EQ(ErrorOf("(ResetFilter 1)"), kv::kal::kErrArgCount);
}

TEST_F(EventFilterTest, SetFilterKindReappliesTheSelectFilter) {
  CStream* clip = NoteClip(track, 0, kvtest::kBar, {0, kvtest::kQuarter});
  CEvent controller(CEvent::kController, 7, 100);
  controller.SetXTime(2 * kvtest::kQuarter);
  ASSERT_TRUE(clip->InsertEventAt(2, &controller));
  Sel().SelectTrack(0, TRUE);
  ASSERT_TRUE(Sel().SelectAllEvents(clip));
  ASSERT_TRUE(Sel().IsEventSelected(clip, 2));
  Run("(SetFilterKind 0 176 0)");
  EXPECT_EQ(GetEventFilter(kSelect)->include[kIncController], 0u);
  EXPECT_FALSE(Sel().IsEventSelected(clip, 2));
  EXPECT_TRUE(Sel().IsEventSelected(clip, 0));
}

// ---- the page ------------------------------------------------------------------------------------

TEST_F(EventFilterTest, ConfirmingAnUnchangedPageKeepsTheDefinition) {
  const EventFilterDef before = *GetEventFilter(kSearch);
  CEvtFiltPropPage page(seq, &GetEventFilterPropertySet(), kSearch);
  std::string duration;
  EXPECT_EQ(ShowPage(page, [&](HWND p) {
    duration = Text(p, 1515);
  }), IDOK);
  page.FinishFilter();
  const EventFilterDef& after = *GetEventFilter(kSearch);
  // The durations stay 32-bit: the longest note still passes.
  EXPECT_EQ(after.ranges[kDuration].second, 2147483647u);
  for (int r = 0; r < kRangeCount; ++r) {
    if (r == kBeat) continue;  // the page offers the meter's beats
    EXPECT_EQ(after.ranges[r].first, before.ranges[r].first) << r;
    EXPECT_EQ(after.ranges[r].second, before.ranges[r].second) << r;
    EXPECT_EQ(after.ranges[r].exclude, before.ranges[r].exclude) << r;
  }
  EXPECT_EQ(after.ranges[kBeat].second, 4u);
  for (int k = 0; k < kKindCount; ++k) EXPECT_EQ(after.include[k], before.include[k]) << k;
}

TEST_F(EventFilterTest, TicksAreShownInTheProjectsTimebase) {
  ASSERT_EQ(seq->SetTimebase(120), S_OK);
  CEvtFiltPropPage page(seq, &GetEventFilterPropertySet(), kSearch);
  std::string low, high, wheel, bank, channel;
  EXPECT_EQ(ShowPage(page, [&](HWND p) {
              low = Text(p, 1572), high = Text(p, 1573), wheel = Text(p, 1557), bank = Text(p, 1546);
              channel = Text(p, 1569);
              ::SetDlgItemTextA(p, 1573, "60");
            }),
            IDOK);
  EXPECT_EQ(low, "0");
  EXPECT_EQ(high, "119");
  EXPECT_EQ(wheel, "-8192");
  EXPECT_EQ(bank, "-1");
  EXPECT_EQ(channel, "16");
  EXPECT_EQ(GetEventFilter(kSearch)->ranges[kTick].second, 480u);
  EXPECT_EQ(GetEventFilter(kSearch)->ranges[kWheel].first, 0u);
  EXPECT_EQ(GetEventFilter(kSearch)->ranges[kBank].first, 0u);
  EXPECT_EQ(GetEventFilter(kSearch)->ranges[kChannel].second, 15u);
}

TEST_F(EventFilterTest, TheReplacePageEditsOnlyTheBoundsOfIncludedKinds) {
  EventFilterDef* def = GetEventFilter(kReplace);
  def->include[kIncController] = 0;
  def->ranges[kVelocity] = {5, 6, 0};
  CEvtFiltPropPage page(seq, &GetEventFilterPropertySet(), kReplace);
  bool includeBoxes = true, beatTick = true, none = true, exclude = true, controller = true, velocity = false;
  EXPECT_EQ(ShowPage(page, [&](HWND p) {
              includeBoxes = Enabled(p, 1506) || Enabled(p, 1523) || Enabled(p, 1562);
              beatTick = Enabled(p, 1570) || Enabled(p, 1573);
              none = Enabled(p, CEvtFiltPropPage::kNoneId);
              exclude = Enabled(p, 1510);
              controller = Enabled(p, 1525);
              velocity = Enabled(p, 1511);
              Click(p, CEvtFiltPropPage::kNoneId);  // nothing on the replace page
              Click(p, CEvtFiltPropPage::kAllId);   // ranges only
            }),
            IDOK);
  EXPECT_FALSE(includeBoxes);
  EXPECT_FALSE(beatTick);
  EXPECT_FALSE(none);
  EXPECT_FALSE(exclude);
  EXPECT_FALSE(controller);
  EXPECT_TRUE(velocity);
  EXPECT_EQ(def->include[kIncController], 0u);
  EXPECT_EQ(def->include[kIncNote], 1u);
  EXPECT_EQ(def->ranges[kVelocity].first, 0u);
  EXPECT_EQ(def->ranges[kVelocity].second, 127u);
}

TEST_F(EventFilterTest, KeineExcludesEveryKindOnTheSearchPage) {
  CEvtFiltPropPage page(seq, &GetEventFilterPropertySet(), kSearch);
  bool noteBound = true;
  EXPECT_EQ(ShowPage(page, [&](HWND p) {
              Click(p, CEvtFiltPropPage::kNoneId);
              noteBound = Enabled(p, 1508);
            }),
            IDOK);
  EXPECT_FALSE(noteBound);
  for (std::uint32_t flag : GetEventFilter(kSearch)->include) EXPECT_EQ(flag, 0u);
}

TEST_F(EventFilterTest, TheSixtyNineValuesRoundTripThroughAPreset) {
  EventFilterPropertySet& set = GetEventFilterPropertySet();
  ASSERT_EQ(set.Order().size(), 69u);
  EXPECT_EQ(set.Order().back().controlId, 1575);  // the shape box, which older presets lack
  CEvtFiltPropPage page(seq, &set, kSearch);
  std::vector<std::int32_t> values;
  int n = 0;
  for (const auto& e : set.Order()) {
    std::int32_t v = EventFilterPropertySet::Get(e.property);
    if (dynamic_cast<CPropBool*>(e.property) != nullptr) v = (n % 3) == 0 ? 1 : 0;
    else if (dynamic_cast<CPropWord*>(e.property) != nullptr) v = std::max<std::int32_t>(v - n % 2, 1);
    else if (dynamic_cast<CPropDur*>(e.property) != nullptr) v = 100000 + n;
    else if (dynamic_cast<CPropInt*>(e.property) != nullptr) v = n;
    // Key bounds in the forms the page stores: C# in any octave, and a spelt Db5.
    else if (dynamic_cast<CPropPitch*>(e.property) != nullptr) v = (n % 2) == 0 ? 128 + 1 + 2 * 256 : 61 + 256;
    else v = 60 + n % 12;
    EventFilterPropertySet::Set(e.property, v);
    values.push_back(v);
    ++n;
  }
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(page.Save(stream, FALSE), S_OK);
  for (const auto& e : set.Order()) EventFilterPropertySet::Set(e.property, 0);
  LARGE_INTEGER zero{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(page.Load(stream), S_OK);
  stream->Release();
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(EventFilterPropertySet::Get(set.Order()[i].property), values[i]) << i;
}

}  // namespace
