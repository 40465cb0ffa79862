// The Format dialog: clef, split and percussion choices act at once on the track; the check
// boxes and the saved settings only with "Schließen".
#include <gtest/gtest.h>

#include "core/layouts.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/testing.h"
#include "settings/options/percbindingspage.h"
#include "ui_test_util.h"
#include "views/staff/formatdlg.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

using kvtest::AddNote;
using kvtest::ModalScript;

class FormatDlgTest : public kvtest::StaffSeqTest {
 protected:
  void SetUp() override {
    StaffSeqTest::SetUp();
    view->markModified = [this] { ++modified; };
    view->formatApplied = [this] { ++applied; };
    view->pedalDisplayChanged = [this] { ++pedalTold; };
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    StaffSeqTest::TearDown();
  }
  // Tracks with the given clefs (-127 with a split at 60), shown.
  void Show(std::initializer_list<int> clefs) {
    int n = 0;
    auto* set = new CStaffView::TrackSet(16, 0, FALSE);
    for (int clef : clefs) {
      Stream(n);
      Track(n)->m_nStaffClef = clef;
      Track(n)->m_nStaffSplitKey = clef == -127 ? 60 : 0;
      set->SetAt(n, Track(n));
      ++n;
    }
    ASSERT_TRUE(view->AssignStaves(set));
  }
  static void Select(HWND dialog, int id, int index, bool list = false) {
    ::SendDlgItemMessageA(dialog, id, list ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, list ? LBN_SELCHANGE : CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
  }
  int modified = 0;
  int applied = 0;
  int pedalTold = 0;
};

TEST_F(FormatDlgTest, ClefChoicesMoveTheStaves) {
  Show({10, 10, -2});
  // Treble and bass for the middle track: a staff more, the later entry moves down.
  ASSERT_TRUE(view->ApplyClefChoice(1, 2));
  EXPECT_EQ(view->staffCount, 4);
  EXPECT_EQ(view->trackEntries[1].splitKey, 60);
  EXPECT_EQ(view->staves[1].clefCode, 10);
  EXPECT_EQ(view->staves[2].clefCode, -2);
  EXPECT_EQ(view->staves[2].topLineStep, 33);
  EXPECT_EQ(view->trackEntries[2].firstStaff, 3);
  EXPECT_EQ(view->staves[3].clefCode, -2);
  EXPECT_EQ(Track(1)->m_nStaffClef, -127);
  EXPECT_EQ(Track(1)->m_nStaffSplitKey, 60);
  EXPECT_FALSE(view->ApplyClefChoice(1, 2)) << "already split";
  // Alto removes the second staff again.
  ASSERT_TRUE(view->ApplyClefChoice(1, 3));
  EXPECT_EQ(view->staffCount, 3);
  EXPECT_EQ(view->staves[1].clefCode, 4);
  EXPECT_EQ(view->staves[1].topLineStep, 39);
  EXPECT_EQ(view->trackEntries[2].firstStaff, 2);
  EXPECT_EQ(view->staves[2].clefCode, -2);
  EXPECT_EQ(Track(1)->m_nStaffClef, 4);
  EXPECT_EQ(Track(1)->m_nStaffSplitKey, 0);
  EXPECT_EQ(modified, 2);
  const int tops[9] = {45, 33, 45, 39, 37, 38, 26, 45, 37};
  const int codes[9] = {10, -2, 10, 4, 2, 3, -9, 127, 126};
  for (int i : {0, 1, 3, 4, 5, 6, 7, 8}) {
    ASSERT_TRUE(view->ApplyClefChoice(0, i));
    EXPECT_EQ(view->staves[0].clefCode, codes[i]) << i;
    EXPECT_EQ(view->staves[0].topLineStep, tops[i]) << i;
    EXPECT_EQ(view->ClefListIndex(0), i);
    EXPECT_EQ(Track(0)->GetPercLayout() != nullptr, i >= 7) << i;
  }
}

TEST_F(FormatDlgTest, PercussionChosenAgainReplacesAUserMapping) {
  Show({10});
  ASSERT_TRUE(view->ApplyClefChoice(0, 7));
  CPercLayout* layout = Track(0)->GetPercLayout();
  ASSERT_NE(layout, nullptr);
  layout->SetMapping(36, 90, 3, 0, 0);  // the user's own
  ASSERT_TRUE(view->ApplyClefChoice(0, 7));
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(0), 36, nullptr, 100), 65);
}

TEST_F(FormatDlgTest, ASplitBeyondTwentyFourStavesWarnsAndChangesNothing) {
  std::initializer_list<int> clefs = {-127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, 10, 10};
  Show(clefs);
  ASSERT_EQ(view->staffCount, 24);
  const StaffRecord before = view->staves[23];
  EXPECT_FALSE(view->ApplyClefChoice(11, 2));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], std::make_pair(16584, 24));
  EXPECT_EQ(view->staffCount, 24);
  EXPECT_EQ(view->trackEntries[11].splitKey, 0);
  EXPECT_EQ(view->staves[23].clefCode, before.clefCode);
  EXPECT_EQ(Track(11)->m_nStaffClef, 10);
  EXPECT_EQ(modified, 0);
}

TEST_F(FormatDlgTest, TheSplitFieldTakesItsKeyOnLeavingIt) {
  Show({-127, 10});
  ModalScript script({[&](HWND d) {
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kIdSplit)));
    EXPECT_EQ(::SendDlgItemMessageA(d, CStaffLayoutDlg::kIdClef, CB_GETCURSEL, 0, 0), 2);
    CPropPitch lowest(0, 0);
    CString text;
    lowest.Format(text, seq);
    ::SetDlgItemTextA(d, CStaffLayoutDlg::kIdSplit, text);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CStaffLayoutDlg::kIdSplit, EN_KILLFOCUS),
                   reinterpret_cast<LPARAM>(::GetDlgItem(d, CStaffLayoutDlg::kIdSplit)));
    Select(d, CStaffLayoutDlg::kIdTracks, 1, true);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kIdSplit)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kIdPercussion)));
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(view->RunFormatDialog(nullptr), IDCANCEL);
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(view->trackEntries[0].splitKey, 1);
  EXPECT_EQ(Track(0)->m_nStaffSplitKey, 1);
  EXPECT_EQ(Track(0)->m_nStaffClef, -127);
  EXPECT_EQ(modified, 1);
}

TEST_F(FormatDlgTest, CancelKeepsAClefChangeButDropsTheCheckBoxes) {
  Show({10});
  doc->beamRests = 0;
  ModalScript script({[&](HWND d) {
    char name[64] = {};
    ::SendDlgItemMessageA(d, CStaffLayoutDlg::kIdTracks, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(name));
    EXPECT_STREQ(name, "Unbenannt -- 1");
    EXPECT_TRUE(view->drawingSuspended);
    Select(d, CStaffLayoutDlg::kIdClef, 1);
    kvtest::ClickControl(d, CStaffLayoutDlg::kIdBeamRests);
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(view->RunFormatDialog(nullptr), IDCANCEL);
  EXPECT_EQ(Track(0)->m_nStaffClef, -2);
  EXPECT_EQ(view->staves[0].clefCode, -2);
  EXPECT_EQ(doc->beamRests, 0);
  EXPECT_FALSE(view->drawingSuspended);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(CStaffDoc().beamRests, 0) << "nothing saved";
}

TEST_F(FormatDlgTest, CloseWritesBackAndSavesTheCheckBoxes) {
  Show({10});
  view->paintPending = true;
  ModalScript script({[&](HWND d) {
    kvtest::ClickControl(d, CStaffLayoutDlg::kIdPedal);
    kvtest::ClickControl(d, CStaffLayoutDlg::kIdBeamRests);
    kvtest::ClickControl(d, IDOK);
  }});
  EXPECT_EQ(view->RunFormatDialog(nullptr), 1);
  EXPECT_EQ(doc->showPedalEvents, 0);
  EXPECT_EQ(doc->beamRests, 1);
  EXPECT_EQ(pedalTold, 1);
  EXPECT_EQ(applied, 1);
  EXPECT_FALSE(view->paintPending);
  CStaffDoc loaded;
  EXPECT_EQ(loaded.beamRests, 1);
  EXPECT_EQ(loaded.showPedalEvents, 0);
}

TEST_F(FormatDlgTest, ThePercussionSheetEditsACopyThatCancelRestores) {
  Show({127});
  ASSERT_NE(Track(0)->GetPercLayout(), nullptr);
  INT_PTR answer = IDCANCEL;
  int sheets = 0;
  view->runPercussionSheet = [&](CWnd*, CTrack* track) {
    ++sheets;
    track->GetPercLayout()->SetMapping(36, 90, 3, 0, 0);
    return answer;
  };
  auto press = [&] {
    ModalScript script({[&](HWND d) {
      EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, CStaffLayoutDlg::kIdPercussion)));
      kvtest::ClickControl(d, CStaffLayoutDlg::kIdPercussion);
    },
                        [&](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
    view->RunFormatDialog(nullptr);
  };
  press();
  EXPECT_EQ(sheets, 1);
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(0), 36, nullptr, 100), 65) << "restored";
  EXPECT_EQ(modified, 0);
  answer = IDOK;
  press();
  EXPECT_EQ(CStaffView::GetPercDisplayKey(Track(0), 36, nullptr, 100), 90);
  EXPECT_EQ(modified, 1);
}

TEST_F(FormatDlgTest, ThePercussionPageMapsANoteThatOkKeepsAndCancelDrops) {
  Show({127});
  using P = CPercussionBindingsPropPage;
  const auto choose = [](HWND page, int id, int data) {
    const int count = static_cast<int>(::SendDlgItemMessageA(page, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      if (::SendDlgItemMessageA(page, id, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data)
        ::SendDlgItemMessageA(page, id, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
  };
  const int sizeBefore = view->pointSize;
  std::string caption;
  std::vector<INT_PTR> results;
  view->runPercussionSheet = [&](CWnd* parent, CTrack* track) {
    results.push_back(RunPercussionSheet(view.get(), parent, track));
    return results.back();
  };
  // The real sheet: note, position, "&X und Raute", "&Zuordnen", then OK or Cancel.
  const auto map = [&](int note, bool ok) {
    ModalScript script({[&](HWND d) { kvtest::ClickControl(d, CStaffLayoutDlg::kIdPercussion); },
                        [&](HWND sheet) {
                          char text[128] = {};
                          ::GetWindowTextA(sheet, text, sizeof text);
                          caption = text;
                          auto* s = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet));
                          ASSERT_NE(s, nullptr);
                          HWND page = s->GetActivePage()->GetSafeHwnd();
                          kv::ui::testing::PumpMessages();
                          EXPECT_EQ(view->pointSize, 26) << "the preview's size";
                          choose(page, P::kIdNotes, note);
                          choose(page, P::kIdPositions, 79);
                          ::SendDlgItemMessageA(page, P::kIdFirstHead + 1, BM_CLICK, 0, 0);
                          ::SendDlgItemMessageA(page, P::kIdMap, BM_CLICK, 0, 0);
                          ::SendMessageA(sheet, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
                        },
                        [&](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
    view->RunFormatDialog(nullptr);
  };
  // The drum layout the clef choice made maps notes 35 to 59 only.
  ASSERT_EQ(Track(0)->GetPercLayout()->HasMapping(70), 0);
  map(70, true);
  EXPECT_EQ(caption, "Perkussionsnotenzuordnung -- 1");
  int head = -1, mark = -1, circle = -1;
  CPercLayout* layout = Track(0)->GetPercLayout();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetMapping(70, &head, &mark, &circle), 79);
  EXPECT_EQ(head, 1);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(view->pointSize, sizeBefore) << "given back";
  map(71, false);
  layout = Track(0)->GetPercLayout();
  EXPECT_EQ(layout->HasMapping(71), 0);
  EXPECT_EQ(results, std::vector<INT_PTR>({IDOK, IDCANCEL}));
  EXPECT_EQ(layout->GetMapping(70, &head, &mark, &circle), 79);
  EXPECT_EQ(modified, 1);
}

TEST_F(FormatDlgTest, TheFontButtonEditsTheChosenFont) {
  Show({10});
  int remade = 0;
  view->recreateFonts = [&] { ++remade; };
  view->chooseFont = [](CWnd*, StaffFontDesc* font) {
    font->face = "Chosen";
    font->size = 320;
    return TRUE;
  };
  ModalScript script({[&](HWND d) {
    Select(d, CStaffLayoutDlg::kIdFontList, 2);
    kvtest::ClickControl(d, CStaffLayoutDlg::kIdFont);
  },
                      [&](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
  view->RunFormatDialog(nullptr);
  EXPECT_STREQ(doc->fonts[CStaffDoc::kFontLyric].face, "Chosen");
  EXPECT_EQ(doc->fonts[CStaffDoc::kFontLyric].size, 320);
  EXPECT_EQ(remade, 1);
}

}  // namespace
