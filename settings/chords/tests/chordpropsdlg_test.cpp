// "Akkordeigenschaften": the grid's clicks and fret dialog, the strum, and saving, deleting and
// importing through the library, with the library's file in a temporary configuration root.
#include "settings/chords/chordpropsdlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "app/dialogs/singlepropdlg.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "projfile/tests/projfile_fakes.h"
#include "settings/chords/chordlibrary.h"
#include "settings/chords/tests/chord_grips.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvtest::ClickControl;

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

struct Note {
  int key;
  int velocity;
  Clock::time_point at;
};

class ChordDialogTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::SetConfigRootForTesting(dir.Path());
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    seq = engine.NewSeq();
    SetActiveSeq(seq);
    GetChordLibraryState().Reset(true);
    CChordPropsDlg::s_preview = [this](CTrack* track, const CEvent& note) {
      EXPECT_EQ(track, previewTrack);
      notes.push_back({note.GetDataByte(0), note.GetNoteVel(), Clock::now()});
    };
    previewTrack = CTrack::Create(seq, 0, 0);
  }
  void TearDown() override {
    GetChordLibraryState().Reset(true);
    CChordPropsDlg::s_preview = nullptr;
    SetActiveSeq(nullptr);
    CKorvantaDoc::InstallSeqMaker(nullptr);
    kv::SetConfigRootForTesting("");
    kvtest::UiTest::TearDown();
  }
  // The dialog of the running edit and its grid.
  static CChordPropsDlg* Dialog(HWND d) { return static_cast<CChordPropsDlg*>(CWnd::FromHandle(d)); }
  static HWND Grid(HWND d) { return ::GetDlgItem(d, CChordGridControl::kId); }
  // Clicks string s (n strings; s == n: right of them) on row r of the grid.
  static void ClickGrid(HWND d, int s, int r) {
    const CChordGridControl& g = Dialog(d)->m_grid;
    const int n = Dialog(d)->m_pChord->GetChordStringCount();
    const int left = g.x0 - (((n - 1) * g.dx) >> 1);
    const int top = g.y0 - 4 * g.dy;
    kv::ui::testing::Click(Grid(d), left + s * g.dx, top + (r - 1) * g.dy + g.dy / 2);
  }
  static int CheckedTool(HWND d) {
    for (int i = 0; i < 7; ++i)
      if (::IsDlgButtonChecked(d, CChordPropsDlg::kIdFirstFinger + i) == BST_CHECKED) return i;
    return -1;
  }
  static bool Enabled(HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; }
  static void SetText(HWND d, int id, const char* text) { ::SetDlgItemTextA(d, id, text); }
  std::string LibraryPath() const { return dir.File("CHORDS.LIW"); }

  kvtest::FakeProjectEngine engine;
  kvtest::TempDir dir;
  kvtest::RecordingService boxes;
  CSeq* seq = nullptr;
  CTrack* previewTrack = nullptr;
  std::vector<Note> notes;
};

TEST_F(ChordDialogTest, ClicksOnTheGridSetFretsAndFingersAndOKGivesTheGripBack) {
  CEvent chord = MakeChord("Am");
  chord.SetXTime(960);
  std::vector<int> tools;
  kvtest::ModalScript script({
      [&](HWND d) {
        EXPECT_FALSE(Enabled(d, CChordPropsDlg::kIdPlay)) << "no grip yet";
        ClickControl(d, CChordPropsDlg::kIdNewGrid);
      },
      [&](HWND d) {
        EXPECT_TRUE(Enabled(d, CChordPropsDlg::kIdPlay));
        tools.push_back(CheckedTool(d));
        ClickGrid(d, 2, 3);  // finger 1
      },
      [&](HWND d) {
        tools.push_back(CheckedTool(d));
        ClickGrid(d, 3, 2);  // finger 2
      },
      [&](HWND d) {
        tools.push_back(CheckedTool(d));
        ClickControl(d, CChordPropsDlg::kIdFirstFinger + 6);  // X
      },
      [&](HWND d) { ClickGrid(d, 0, 2); },
      [&](HWND d) {
        ClickControl(d, CChordPropsDlg::kIdFirstFinger + 5);  // O
      },
      [&](HWND d) { ClickGrid(d, 1, 4); },
      [&](HWND d) {
        ClickControl(d, CChordPropsDlg::kIdFirstFinger + 3);  // 4
      },
      [&](HWND d) { ClickGrid(d, 4, 0); },  // a finger on row 0: open
      [&](HWND d) { ClickGrid(d, 5, 5); },  // below row 4: nothing
      [&](HWND d) {
        tools.push_back(CheckedTool(d));
        ClickControl(d, IDOK);
      },
  });
  ASSERT_TRUE(EditChordEvent(&chord, previewTrack, nullptr));
  EXPECT_EQ(tools, (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(chord.GetChordStringCount(), 6);
  const std::pair<int, int> expected[6] = {{0, -1}, {0, 0}, {3, 1}, {2, 2}, {0, 0}, {-1, -1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(chord.GetChordFret(i), expected[i].first) << i;
    EXPECT_EQ(chord.GetChordFinger(i), expected[i].second) << i;
  }
  EXPECT_STREQ(chord.GetText(), "Am");
  EXPECT_EQ(chord.GetTime(), 960);
  // Each click sounded its string once through the preview (not the unplayed one), on and off.
  int ons = 0, offs = 0;
  for (const Note& n : notes) (n.velocity == 100 ? ons : offs) += 1;
  EXPECT_EQ(ons, offs);
  EXPECT_GE(ons, 3);
}

TEST_F(ChordDialogTest, TheFretDialogOffersRowPlusElevenAndShiftsTheGrip) {
  struct Case {
    const char* name;
    int row;
    std::vector<const char*> typed;  // refused ones first
    std::pair<int, int> first, second;
  };
  const Case cases[] = {
      {"by -2", 3, {"1"}, {0, -1}, {1, 2}},
      {"by -1", 2, {"1"}, {0, 0}, {2, 2}},
      {"row 2 allows at most 13", 2, {"14", "0", "13"}, {12, 1}, {14, 2}},
  };
  for (const Case& c : cases) {
    CEvent chord = MakeChord("C", {{1, 1}, {3, 2}, {0, 0}, {-1, -1}, {0, -1}, {0, 0}});
    std::vector<std::string> proposed;
    size_t typed = 0;
    std::vector<std::function<void(HWND)>> steps = {[&](HWND d) { ClickGrid(d, 6, c.row); }};
    for (size_t i = 0; i < c.typed.size(); ++i)
      steps.push_back([&](HWND fret) {
        char text[32] = {};
        ::GetDlgItemTextA(fret, CSinglePropDlg::kFieldId, text, sizeof text);
        proposed.push_back(text);
        SetText(fret, CSinglePropDlg::kFieldId, c.typed[typed++]);
        ClickControl(fret, IDOK);
      });
    steps.push_back([&](HWND d) { ClickControl(d, IDOK); });
    kvtest::ModalScript script(steps);
    ASSERT_TRUE(EditChordEvent(&chord, previewTrack, nullptr)) << c.name;
    EXPECT_EQ(proposed.front(), std::to_string(c.row)) << c.name;
    EXPECT_EQ(proposed.size(), c.typed.size()) << c.name << ": the refused numbers keep the dialog open";
    EXPECT_EQ((std::pair<int, int>{chord.GetChordFret(0), chord.GetChordFinger(0)}), c.first) << c.name;
    EXPECT_EQ((std::pair<int, int>{chord.GetChordFret(1), chord.GetChordFinger(1)}), c.second) << c.name;
    EXPECT_EQ(chord.GetChordFret(3), -1) << c.name << ": strings without a fret stay";
    EXPECT_EQ(chord.GetChordFret(4), 0) << c.name;
  }
}

TEST_F(ChordDialogTest, PlayingStrumsSixStringsAndOnlyBeepsForFour) {
  CEvent four = MakeChord("D", {{0, 0}, {2, 1}, {3, 3}, {2, 2}});
  const int beeps = kv::ui::testing::BeepCount();
  {
    kvtest::ModalScript script({[&](HWND d) { ClickControl(d, CChordPropsDlg::kIdPlay); },
                                [&](HWND d) { ClickControl(d, IDCANCEL); }});
    EXPECT_FALSE(EditChordEvent(&four, previewTrack, nullptr));
  }
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_TRUE(notes.empty());

  CEvent six = MakeChord("E", {{0, 0}, {2, 2}, {2, 3}, {1, 1}, {0, -1}, {0, 0}});
  kvtest::ModalScript script({[&](HWND d) { ClickControl(d, CChordPropsDlg::kIdPlay); },
                              [&](HWND d) { ClickControl(d, IDCANCEL); }});
  EXPECT_FALSE(EditChordEvent(&six, previewTrack, nullptr));
  // The not-played string 4 is left out.
  const int keys[5] = {40, 47, 52, 56, 64};
  ASSERT_EQ(notes.size(), 10u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(notes[i].key, keys[i]) << i;
    EXPECT_EQ(notes[i].velocity, 100) << i;
    EXPECT_EQ(notes[5 + i].key, keys[i]) << i;
    EXPECT_EQ(notes[5 + i].velocity, 0) << i;
    if (i > 0) EXPECT_GE(notes[i].at - notes[i - 1].at, std::chrono::milliseconds(166)) << i;
  }
  EXPECT_GE(notes[5].at - notes[4].at, std::chrono::milliseconds(1000));
  EXPECT_EQ(GetChordLibraryState().previewHighlight, nullptr);
}

TEST_F(ChordDialogTest, SavingCreatesTheGroupAndTheFileAndTheNameListOffersTheGripAgain) {
  ASSERT_FALSE(std::filesystem::exists(LibraryPath()));
  CEvent chord = MakeChord("G", {{3, 2}, {2, 1}, {0, 0}, {0, 0}, {0, 0}, {3, 3}});
  kvtest::ModalScript script({
      [&](HWND d) {
        char group[64] = {};
        ::GetDlgItemTextA(d, CChordPropsDlg::kIdGroup, group, sizeof group);
        EXPECT_STREQ(group, "") << "an empty library lists no group";
        EXPECT_TRUE(Enabled(d, CChordPropsDlg::kIdSave));
        ClickControl(d, CChordPropsDlg::kIdSave);
      },
      [&](HWND d) {
        char group[64] = {};
        ::GetDlgItemTextA(d, CChordPropsDlg::kIdGroup, group, sizeof group);
        EXPECT_STREQ(group, "Gitarre");
        EXPECT_EQ(::SendDlgItemMessageA(d, CChordPropsDlg::kIdName, CB_GETCOUNT, 0, 0), 1);
        ClickControl(d, CChordPropsDlg::kIdRemoveGrid);
      },
      [&](HWND d) {
        EXPECT_EQ(Dialog(d)->m_pChord->GetChordStringCount(), 0);
        ::SendDlgItemMessageA(d, CChordPropsDlg::kIdName, CB_SETCURSEL, 0, 0);
        ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CChordPropsDlg::kIdName, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, CChordPropsDlg::kIdName)));
        EXPECT_EQ(Dialog(d)->m_pChord->GetChordStringCount(), 6) << "the grip comes from the library";
        ClickControl(d, IDOK);
      },
  });
  ASSERT_TRUE(EditChordEvent(&chord, previewTrack, nullptr));
  ASSERT_TRUE(std::filesystem::exists(LibraryPath()));
  CSeq* back = LoadChordLibrary(LibraryPath().c_str());
  ASSERT_NE(back, nullptr);
  CStream* clip = GetChordGroupClip(FindChordGroup(back, "Gitarre"));
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->GetEventCount(), 1);
  EXPECT_STREQ(clip->GetChildAt(0)->GetText(), "G");
  EXPECT_TRUE(ChordGridsEqual(*clip->GetChildAt(0), chord));
  CSeq::Destroy(back);
}

TEST_F(ChordDialogTest, DeletingAChordAsksAndSelectsTheOneInItsPlace) {
  ChordLibraryState& state = GetChordLibraryState();
  state.defaultGroup = "Gitarre";
  ASSERT_TRUE(state.Ensure());
  CStream* clip = GetChordGroupClip(MakeChordGroup(state.library, "Gitarre"));
  for (const char* name : {"A", "C", "E"}) ASSERT_EQ(StoreChordInGroup(clip, MakeChord(name, {{0, 0}, {1, 1}})), 1);
  CEvent chord = MakeChord("");
  std::string shown;
  kvtest::ModalScript script({
      [&](HWND d) {
        ::SendDlgItemMessageA(d, CChordPropsDlg::kIdName, CB_SETCURSEL, 2, 0);
        ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CChordPropsDlg::kIdName, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, CChordPropsDlg::kIdName)));
        ClickControl(d, CChordPropsDlg::kIdDelete);
      },
      [&](HWND d) {
        char text[64] = {};
        ::GetDlgItemTextA(d, CChordPropsDlg::kIdName, text, sizeof text);
        shown = text;
        ClickControl(d, IDCANCEL);
      },
  });
  EXPECT_FALSE(EditChordEvent(&chord, previewTrack, nullptr));
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Den Akkord \"E\" aus der Akkordliste \"Gitarre\" löschen?"}));
  EXPECT_EQ(clip->GetEventCount(), 2);
  EXPECT_EQ(shown, "C") << "the last one went: the one before it is selected";
  CSeq* back = LoadChordLibrary(LibraryPath().c_str());
  EXPECT_EQ(GetChordGroupClip(FindChordGroup(back, "Gitarre"))->GetEventCount(), 2) << "saved at once";
  CSeq::Destroy(back);
}

TEST_F(ChordDialogTest, AGroupWithTwoClipsCannotBeSavedIntoAndDeletingAGroupDestroysItsTrack) {
  ChordLibraryState& state = GetChordLibraryState();
  state.defaultGroup = "Gitarre";
  ASSERT_TRUE(state.Ensure());
  CTrack* two = MakeChordGroup(state.library, "Gitarre");
  ASSERT_NE(CStream::Create(two, 1, CStream::kClipStream), nullptr);
  CTrack* jazz = MakeChordGroup(state.library, "Jazz");
  ASSERT_EQ(StoreChordInGroup(GetChordGroupClip(jazz), MakeChord("C7", {{0, 0}})), 1);
  CEvent chord = MakeChord("E", {{0, 0}, {2, 2}, {2, 3}, {1, 1}, {0, 0}, {0, 0}});
  kvtest::ModalScript script({
      [&](HWND d) {
        EXPECT_EQ(::SendDlgItemMessageA(d, CChordPropsDlg::kIdGroup, CB_GETCOUNT, 0, 0), 2) << "both groups listed";
        EXPECT_EQ(::SendDlgItemMessageA(d, CChordPropsDlg::kIdName, CB_GETCOUNT, 0, 0), 0) << "no chords";
        EXPECT_FALSE(Enabled(d, CChordPropsDlg::kIdSave)) << "two clips: nothing to save into";
        EXPECT_FALSE(Enabled(d, CChordPropsDlg::kIdDelete));
        ::SendDlgItemMessageA(d, CChordPropsDlg::kIdGroup, CB_SETCURSEL, 1, 0);
        ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CChordPropsDlg::kIdGroup, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, CChordPropsDlg::kIdGroup)));
        EXPECT_TRUE(Enabled(d, CChordPropsDlg::kIdSave)) << "Jazz has one clip";
        ASSERT_EQ(::SendDlgItemMessageA(d, CChordPropsDlg::kIdName, CB_GETCOUNT, 0, 0), 1);
        ::SendDlgItemMessageA(d, CChordPropsDlg::kIdName, CB_SETCURSEL, 0, 0);
        ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CChordPropsDlg::kIdName, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, CChordPropsDlg::kIdName)));
        ::SetFocus(::GetDlgItem(d, CChordPropsDlg::kIdGroup));
        EXPECT_TRUE(Dialog(d)->m_bGroupHasFocus);
        ClickControl(d, CChordPropsDlg::kIdDelete);
      },
      [&](HWND d) { ClickControl(d, IDCANCEL); },
  });
  EXPECT_FALSE(EditChordEvent(&chord, previewTrack, nullptr));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Akkordliste \"Jazz\" löschen?");
  EXPECT_EQ(FindChordGroup(state.library, "Jazz"), nullptr);
  EXPECT_EQ(state.library->GetChildCount(), 1);
  CSeq* back = LoadChordLibrary(LibraryPath().c_str());
  EXPECT_EQ(FindChordGroup(back, "Jazz"), nullptr) << "the library was saved";
  CSeq::Destroy(back);
}

TEST_F(ChordDialogTest, ImportingMergesAnotherLibraryIntoTheFile) {
  const std::string other = dir.File("andere.liw");
  {
    CSeq* lib = LoadChordLibrary(nullptr);
    CTrack* track = MakeChordGroup(lib, "Gitarre");
    ASSERT_EQ(StoreChordInGroup(GetChordGroupClip(track), MakeChord("A", {{0, -1}, {0, 0}, {2, 1}, {2, 2}, {2, 3}, {0, 0}})), 1);
    ASSERT_TRUE(SaveChordLibrary(lib, other.c_str()));
    CSeq::Destroy(lib);
  }
  boxes.files.push_back(other);
  CEvent chord = MakeChord("E");
  kvtest::ModalScript script({
      [&](HWND d) { ClickControl(d, CChordPropsDlg::kIdImport); },
      [&](HWND d) {
        EXPECT_EQ(::SendDlgItemMessageA(d, CChordPropsDlg::kIdName, CB_GETCOUNT, 0, 0), 1);
        ClickControl(d, IDCANCEL);
      },
  });
  EXPECT_FALSE(EditChordEvent(&chord, previewTrack, nullptr));
  EXPECT_EQ(std::string(GetChordLibraryState().importFolder), dir.Path());
  CSeq* back = LoadChordLibrary(LibraryPath().c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(GetChordGroupClip(FindChordGroup(back, "Gitarre"))->GetEventCount(), 1);
  CSeq::Destroy(back);
}

TEST_F(ChordDialogTest, ADamagedLibraryOffersNoSaveDeleteOrImport) {
  { std::ofstream(LibraryPath(), std::ios::binary) << "KVZR this is not a library"; }
  const std::string bytes = [&] {
    std::ifstream in(LibraryPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  CEvent chord = MakeChord("E", {{0, 0}, {2, 2}, {2, 3}, {1, 1}, {0, 0}, {0, 0}});
  kvtest::ModalScript script({
      [&](HWND d) {
        EXPECT_FALSE(Enabled(d, CChordPropsDlg::kIdSave));
        EXPECT_FALSE(Enabled(d, CChordPropsDlg::kIdDelete));
        EXPECT_FALSE(Enabled(d, CChordPropsDlg::kIdImport));
        EXPECT_TRUE(Enabled(d, CChordPropsDlg::kIdPlay));
        ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CChordPropsDlg::kIdSave, BN_CLICKED), 0);
        ClickControl(d, IDOK);
      },
  });
  ASSERT_TRUE(EditChordEvent(&chord, previewTrack, nullptr)) << "the chord is still edited";
  EXPECT_EQ(boxes.texts.size(), 1u) << "told once";
  std::ifstream in(LibraryPath(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

}  // namespace
