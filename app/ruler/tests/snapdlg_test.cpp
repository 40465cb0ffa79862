// The snap-grid dialog driven by injected input: note values in the project's timebase, typed
// tick counts and names, the refused count, the absolute units and the reduced dialog.
#include "ui_test_util.h"

#include <memory>

#include "app/document/korvantadoc.h"
#include "app/ruler/snapdlg.h"
#include "app/ruler/snapgrid.h"
#include "base/threadmsg.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/smpte.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/ui/afxctl.h"

namespace {

using kvtest::ModalScript;
using kvtest::TypeText;

std::string Text(HWND dialog, int id) {
  char text[128] = {0};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

class SnapDlgTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::app::InstallUiServices();
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    ASSERT_EQ(doc->GetSeq()->GetTimeServer()->SetTimebase(480), S_OK);
    grid.SetDocument(doc.get());
    grid.m_nResolution = 960;
  }
  void TearDown() override {
    doc.reset();
    kvtest::UiTest::TearDown();
  }
  // Types into the note-value box and presses OK.
  static void TypeNote(HWND d, const char* text) {
    SetFocus(GetDlgItem(d, CSnapDlg::kIdNoteValue));
    SetDlgItemTextA(d, CSnapDlg::kIdNoteValue, "");
    TypeText(text);
    kvtest::PumpUntil([&] { return Text(d, CSnapDlg::kIdNoteValue) == text; });
    SendMessageA(d, WM_COMMAND, IDOK, 0);
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSnapGrid grid{FALSE, FALSE};
  int moveMode = 1;
};

TEST_F(SnapDlgTest, NoteValuesAndTickCountsInTheProjectTimebase) {
  struct Case {
    const char* typed;
    int resolution;
  };
  for (const Case c : {Case{"240", 480}, Case{"viertel", 960}, Case{"TAKT", CSnapGrid::kOneMeasure}, Case{"16383", 32766}}) {
    grid.m_nResolution = 960;
    std::string shown;
    ModalScript script({[&](HWND d) {
      shown = Text(d, CSnapDlg::kIdNoteValue);
      TypeNote(d, c.typed);
    }});
    ASSERT_TRUE(grid.DoDialog(-1, -1, &moveMode, nullptr)) << c.typed;
    EXPECT_EQ(shown, "Viertel");
    EXPECT_EQ(grid.m_nResolution, c.resolution) << c.typed;
    EXPECT_EQ(grid.GetMode(), CSnapGrid::kMusical);
  }
  grid.m_nResolution = 100;
  std::string shown;
  ModalScript script({[&](HWND d) {
    shown = Text(d, CSnapDlg::kIdNoteValue);
    SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_FALSE(grid.DoDialog(-1, -1, &moveMode, nullptr));
  EXPECT_EQ(shown, "50");
  EXPECT_EQ(grid.m_nResolution, 100);
}

TEST_F(SnapDlgTest, RefusedCountSaysSoAndStaysSelected) {
  kvtest::RecordingService service;
  bool stayed = false;
  DWORD selection = 0;
  ModalScript script({[&](HWND d) { TypeNote(d, "0"); },
                      [&](HWND d) {
                        stayed = IsWindowVisible(d) != FALSE;
                        selection = static_cast<DWORD>(SendDlgItemMessageA(d, CSnapDlg::kIdNoteValue, CB_GETEDITSEL, 0, 0));
                        TypeNote(d, "20000");
                      },
                      [&](HWND d) { TypeNote(d, "2"); }});
  ASSERT_TRUE(grid.DoDialog(-1, -1, &moveMode, nullptr));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(LOWORD(selection), 0);
  EXPECT_EQ(HIWORD(selection), 1);  // the typed "0"
  ASSERT_EQ(service.texts.size(), 2u);
  EXPECT_EQ(service.texts[0], "Bitte geben Sie einen Wert zwischen 1 und 16383 ein");
  EXPECT_EQ(grid.m_nResolution, 4);

  // With "<keine>" offered, 0 is a resolution.
  CSnapGrid none(TRUE, FALSE);
  none.SetDocument(doc.get());
  none.m_nResolution = 0;
  std::string shown;
  ModalScript again({[&](HWND d) {
    shown = Text(d, CSnapDlg::kIdNoteValue);
    TypeNote(d, "0");
  }});
  ASSERT_TRUE(none.DoDialog(-1, -1, &moveMode, nullptr));
  EXPECT_EQ(shown, "<keine>");
  EXPECT_EQ(none.m_nResolution, 0);
  EXPECT_EQ(service.texts.size(), 2u);
}

TEST_F(SnapDlgTest, EventsEntryAndRowRange) {
  CSnapGrid events(FALSE, TRUE);
  events.SetDocument(doc.get());
  events.m_nResolution = -1;
  int count = 0;
  std::string first;
  ModalScript script({[&](HWND d) {
    count = static_cast<int>(SendDlgItemMessageA(d, CSnapDlg::kIdNoteValue, CB_GETCOUNT, 0, 0));
    first = Text(d, CSnapDlg::kIdNoteValue);
    SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  ASSERT_TRUE(events.DoDialog(1, 4, &moveMode, nullptr));
  EXPECT_EQ(count, 5);  // "Events" and rows 1 to 4
  EXPECT_EQ(first, "Events");
  EXPECT_EQ(events.m_nResolution, -1);
  EXPECT_EQ(CSnapDlg::ParseNoteValueName("achtel"), 8000);
  EXPECT_EQ(CSnapDlg::ParseNoteValueName("Achte"), 0);
}

TEST_F(SnapDlgTest, AbsoluteUnitsAndLandmarkModes) {
  doc->GetSeq()->GetTempoMap()->SetSmpteFormat(kSmpte25);
  grid.SetMode(CSnapGrid::kFrames);
  grid.m_rtInterval = 4000000;  // 0.4 s: ten frames at 25 a second
  std::string frames;
  bool framesShown = false, secondsShown = false;
  ModalScript script({[&](HWND d) {
    frames = Text(d, CSnapDlg::kIdFrames);
    framesShown = IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdFrames)) != FALSE;
    SendDlgItemMessageA(d, CSnapDlg::kIdUnit, CB_SETCURSEL, CSnapDlg::kUnitSeconds, 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(CSnapDlg::kIdUnit, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, CSnapDlg::kIdUnit)));
    secondsShown = IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdSeconds)) != FALSE &&
                   IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdFrames)) == FALSE;
    SetDlgItemTextA(d, CSnapDlg::kIdSeconds, "1.5");
    SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  ASSERT_TRUE(grid.DoDialog(-1, -1, &moveMode, nullptr));
  EXPECT_EQ(frames, "10");
  EXPECT_TRUE(framesShown);
  EXPECT_TRUE(secondsShown);
  EXPECT_EQ(grid.GetMode(), CSnapGrid::kSeconds);
  EXPECT_EQ(grid.m_rtInterval, 15000000);

  // Markers: the move mode is "to" and cannot be changed; the zero-crossing box is taken over.
  bool moveEnabled = true;
  ModalScript markers({[&](HWND d) {
    kvtest::ClickControl(d, CSnapDlg::kIdMarkers);
    kvtest::PumpUntil([&] { return IsDlgButtonChecked(d, CSnapDlg::kIdMarkers) == BST_CHECKED; });
    moveEnabled = IsWindowEnabled(GetDlgItem(d, CSnapDlg::kIdMoveBy)) != FALSE;
    CheckDlgButton(d, CSnapDlg::kIdZeroCross, BST_CHECKED);
    SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  moveMode = 0;
  ASSERT_TRUE(grid.DoDialog(-1, -1, &moveMode, nullptr));
  EXPECT_FALSE(moveEnabled);
  EXPECT_EQ(grid.GetMode(), CSnapGrid::kMarkers);
  EXPECT_EQ(moveMode, 1);
  EXPECT_TRUE(grid.GetZeroCrossing());
  EXPECT_TRUE(grid.HasZeroCrossBuffer());
}

TEST_F(SnapDlgTest, ReducedDialogAlwaysGivesTheMusicalMode) {
  grid.SetMode(CSnapGrid::kClips);
  bool hidden = false, labelShown = false, zeroShown = false;
  ModalScript script({[&](HWND d) {
    hidden = !IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdClips)) && !IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdMoveTo)) &&
             !IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdAbsolute));
    labelShown = IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdResolutionLabel)) != FALSE;
    zeroShown = IsWindowVisible(GetDlgItem(d, CSnapDlg::kIdZeroCross)) != FALSE;
    SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  ASSERT_TRUE(grid.DoDialog(-1, -1, nullptr, nullptr));
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(labelShown);
  EXPECT_TRUE(zeroShown);
  EXPECT_EQ(grid.GetMode(), CSnapGrid::kMusical);
}

}  // namespace
