// The main frame's tool bars hosted in the test frame: tempo field and its spin, count-in, the
// time field pairs of loop, record and selection, the record mode, the markers' combos and the
// position bar.
#include "bars_frame.h"

#include <algorithm>

#include "app/bars/toolbars.h"
#include "app/framework/appsettings.h"
#include "app/properties/propeditctrl.h"
#include "app/controls/spinctrl.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/prunemenu.h"
#include "app/shell/transportflags.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/testing.h"

namespace {

using kv::ui::testing::TypeKey;
using kvtest::ModalScript;
using kvtest::TypeText;

constexpr LONGLONG kUT = 65536;

class ToolBarsTest : public kvtest::BarsTest {
 protected:
  template <class Bar>
  std::unique_ptr<Bar> Make(UINT id = 59401) {
    auto bar = std::make_unique<Bar>();
    EXPECT_TRUE(bar->Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP, id));
    frame->RecalcLayout();
    return bar;
  }
  // What a fake edit sends its owner when it is clicked.
  void Click(CWnd* bar, UINT id) { bar->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(Item(bar, id)->m_hWnd)); }
  void SetTempo(int tempo) {
    TempoEntry entry = seq->GetTempoMap()->GetEntry(0);
    entry.tempo = tempo;
    seq->GetTempoMap()->SetEntry(0, entry, seq);
  }
  void SetLoop(LONGLONG start, LONGLONG end) {
    CSeqShuttleProps props = seq->GetShuttleProps();
    props.m_llLoopStart = start;
    props.m_llLoopEnd = end;
    seq->SetShuttleProps(props);
  }
};

TEST_F(ToolBarsTest, TempoFieldShowsHundredthsAndFormatsOnlyOnChange) {
  auto bar = Make<CToolBarTempo>();
  SetTempo(12000);
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CToolBarTempo::kIdTempo)), "120.00");
  // Nothing changed: nothing formatted.
  Item(bar.get(), CToolBarTempo::kIdTempo)->SetWindowText("x");
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CToolBarTempo::kIdTempo)), "x");
  SetTempo(9950);
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CToolBarTempo::kIdTempo)), "99.50");
  SetActiveSeq(nullptr);
  Update(*bar);
  EXPECT_FALSE(Item(bar.get(), CToolBarTempo::kIdTempo)->IsWindowEnabled());
}

TEST_F(ToolBarsTest, TypedTempoIsOneUndoableStep) {
  auto bar = Make<CToolBarTempo>();
  SetTempo(12000);
  ModalScript script({[](HWND) { TypeText("99.5"); }, [](HWND) { TypeKey(VK_RETURN); }});
  Click(bar.get(), CToolBarTempo::kIdTempo);
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 9950);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 12000);
}

TEST_F(ToolBarsTest, EachSpinStepIsAnUndoableTempoChange) {
  auto bar = Make<CToolBarTempo>();
  SetTempo(12000);
  std::vector<int> seen;
  auto spin = [&](HWND) {
    CCellPropEditCtrl* editor = bar->GetRunningEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->GetSpin(), nullptr);
    // What the spin sends its editor on a click of its upper half.
    editor->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), reinterpret_cast<LPARAM>(editor->GetSpin()->m_hWnd));
    seen.push_back(seq->GetTempoMap()->GetEntry(0).tempo);
  };
  ModalScript script({spin, spin, [](HWND) { TypeKey(VK_ESCAPE); }});
  Click(bar.get(), CToolBarTempo::kIdTempo);
  EXPECT_EQ(seen, (std::vector<int>{12100, 12200}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 12100);
  // While recording the field takes no click.
  g_bRecording = TRUE;
  Click(bar.get(), CToolBarTempo::kIdTempo);
  EXPECT_EQ(bar->GetRunningEditor(), nullptr);
}

TEST_F(ToolBarsTest, CountInOutsideItsRangeIsRefused) {
  auto bar = Make<CToolBarMetronome>();
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CToolBarMetronome::kIdCountIn)), "0");
  {
    ModalScript script({[](HWND) { TypeText("100"); }, [](HWND) { TypeKey(VK_RETURN); }, [](HWND) { TypeKey(VK_ESCAPE); }});
    Click(bar.get(), CToolBarMetronome::kIdCountIn);
  }
  EXPECT_EQ(seq->m_metronome.m_nCountIn, 0);
  {
    ModalScript script({[](HWND) { TypeText("2"); }, [](HWND) { TypeKey(VK_RETURN); }});
    Click(bar.get(), CToolBarMetronome::kIdCountIn);
  }
  EXPECT_EQ(seq->m_metronome.m_nCountIn, 2);
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CToolBarMetronome::kIdCountIn)), "2");
  g_bPlaying = TRUE;
  Update(*bar);
  EXPECT_FALSE(Item(bar.get(), CToolBarMetronome::kIdCountIn)->IsWindowEnabled());
}

TEST_F(ToolBarsTest, LoopFieldsKeepThePairOrdered) {
  auto bar = Make<CToolBarLoop>();
  SetLoop(Ticks(2) * kUT, Ticks(3) * kUT);
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CTimePairBar::kIdFirst)), "2:01:000");
  EXPECT_EQ(TextOf(Item(bar.get(), CTimePairBar::kIdSecond)), "3:01:000");
  {
    // A start after the end moves the end.
    ModalScript script({[](HWND) { TypeText("5:1:0"); }, [](HWND) { TypeKey(VK_RETURN); }});
    Click(bar.get(), CTimePairBar::kIdFirst);
  }
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, Ticks(5) * kUT);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, Ticks(5) * kUT);
  {
    // An end before the start moves the start.
    ModalScript script({[](HWND) { TypeText("4:1:0"); }, [](HWND) { TypeKey(VK_RETURN); }});
    Click(bar.get(), CTimePairBar::kIdSecond);
  }
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, Ticks(4) * kUT);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, Ticks(4) * kUT);
  // While recording the loop fields take no click and are off.
  g_bRecording = TRUE;
  Click(bar.get(), CTimePairBar::kIdFirst);
  Update(*bar);
  EXPECT_FALSE(Item(bar.get(), CTimePairBar::kIdFirst)->IsWindowEnabled());
}

TEST_F(ToolBarsTest, TabInTheFirstFieldContinuesInTheSecond) {
  auto bar = Make<CToolBarLoop>();
  SetLoop(Ticks(2) * kUT, Ticks(8) * kUT);
  int editors = 0;
  ModalScript script({[&](HWND) { ++editors, TypeText("3:1:0"); }, [](HWND) { TypeKey(VK_TAB); },
                      [&](HWND) { ++editors, TypeText("6:1:0"); }, [](HWND) { TypeKey(VK_TAB); }});
  Click(bar.get(), CTimePairBar::kIdFirst);
  // Tab in the second field does not wrap to the first.
  EXPECT_EQ(editors, 2);
  EXPECT_EQ(script.StepsRun(), 4);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, Ticks(3) * kUT);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, Ticks(6) * kUT);
}

TEST_F(ToolBarsTest, SwitchingToSmpteRewritesUnchangedFields) {
  auto bar = Make<CToolBarLoop>();
  SetLoop(Ticks(2) * kUT, Ticks(3) * kUT);
  Update(*bar);
  const std::string mbt = TextOf(Item(bar.get(), CTimePairBar::kIdFirst));
  kv::app::Settings().displayTimeMBT = false;
  Update(*bar);
  const std::string smpte = TextOf(Item(bar.get(), CTimePairBar::kIdFirst));
  EXPECT_NE(smpte, mbt);
  // 4 beats at 100 a minute: 2.4 seconds.
  EXPECT_NE(smpte.find("00:00:02"), std::string::npos) << smpte;
}

TEST_F(ToolBarsTest, AutoPunchTakesTheTimesFromTheFieldTexts) {
  auto bar = Make<CToolBarRecord>();
  Update(*bar);
  CComboBox& mode = bar->GetModeCombo();
  EXPECT_EQ(mode.GetCount(), 3);
  EXPECT_EQ(mode.GetCurSel(), 0);
  Item(bar.get(), CTimePairBar::kIdFirst)->SetWindowText("2:1:000");
  Item(bar.get(), CTimePairBar::kIdSecond)->SetWindowText("3:2:000");
  mode.SetCurSel(2);
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(CToolBarRecord::kIdMode, CBN_SELCHANGE), reinterpret_cast<LPARAM>(mode.m_hWnd));
  EXPECT_EQ(seq->m_bAutoPunch, 1);
  EXPECT_EQ(seq->m_bRecordReplace, 1);
  EXPECT_EQ(seq->m_punchIn, Ticks(2) * kUT);
  EXPECT_EQ(seq->m_punchOut, Ticks(3, 2) * kUT);
  EXPECT_TRUE(doc->IsModified());
  // Overdub switches auto-punch off and clears replace.
  mode.SetCurSel(0);
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(CToolBarRecord::kIdMode, CBN_SELCHANGE), reinterpret_cast<LPARAM>(mode.m_hWnd));
  EXPECT_EQ(seq->m_bAutoPunch, 0);
  EXPECT_EQ(seq->m_bRecordReplace, 0);
  seq->m_bRecordReplace = 1;
  Update(*bar);
  EXPECT_EQ(mode.GetCurSel(), 1);
  // The punch fields show the sequence's punch times.
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CTimePairBar::kIdSecond)), "3:02:000");
}

TEST_F(ToolBarsTest, SelectionFieldsSetTheSelectionsTimeRange) {
  auto bar = Make<CToolBarSelect>();
  Update(*bar);
  ModalScript script({[](HWND) { TypeText("3:1:0"); }, [](HWND) { TypeKey(VK_RETURN); }});
  Click(bar.get(), CTimePairBar::kIdSecond);
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  CXTime start;
  CXTime end;
  EXPECT_EQ(selection->GetStartTime(start).GetUTicks(), 0);
  EXPECT_EQ(selection->GetEndTime(end).GetUTicks(), Ticks(3) * kUT);
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CTimePairBar::kIdSecond)), "3:01:000");
}

TEST_F(ToolBarsTest, MarkerCombosNameMarkersAndChooseTheGroovePitch) {
  auto bar = Make<CToolBarMarkers>();
  CMarkerMap* markers = seq->GetMarkerMap();
  Marker plain;
  plain.time = Ticks(2) * kUT;
  Marker named;
  named.time = Ticks(4) * kUT;
  named.SetName("Refrain");
  named.pitch = 3;
  ASSERT_TRUE(markers->Add(plain));
  ASSERT_TRUE(markers->Add(named));
  EXPECT_STREQ(CToolBarMarkers::ItemText(CToolBarMarkers::kIdMarkers, seq, 0).GetString(), "<No name>");
  EXPECT_STREQ(CToolBarMarkers::ItemText(CToolBarMarkers::kIdMarkers, seq, 1).GetString(), "Refrain (C)");
  EXPECT_STREQ(CToolBarMarkers::ItemText(CToolBarMarkers::kIdMarkers, seq, 2).GetString(), "");
  EXPECT_STREQ(CToolBarMarkers::ItemText(CToolBarMarkers::kIdGroovePitch, seq, 0).GetString(), "None");
  EXPECT_STREQ(CToolBarMarkers::ItemText(CToolBarMarkers::kIdGroovePitch, seq, 12).GetString(), "G#");
  seq->SetNow(Ticks(4, 2));
  Update(*bar);
  EXPECT_EQ(bar->GetMarkerCombo().GetCount(), 2);
  EXPECT_EQ(bar->GetMarkerCombo().GetCurSel(), 1);
  // Choosing a marker moves the now time there.
  bar->GetMarkerCombo().SetCurSel(0);
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(CToolBarMarkers::kIdMarkers, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(bar->GetMarkerCombo().m_hWnd));
  EXPECT_EQ(seq->GetNow(), Ticks(2));
  bar->GetPitchCombo().SetCurSel(4);
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(CToolBarMarkers::kIdGroovePitch, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(bar->GetPitchCombo().m_hWnd));
  EXPECT_EQ(markers->GetDefaultPitch(), 3);
  Update(*bar);
  EXPECT_EQ(bar->GetPitchCombo().GetCurSel(), 4);
}

TEST_F(ToolBarsTest, PositionBarFollowsNowAndItsSliderMoves) {
  auto bar = Make<CToolBarNow>();
  seq->SetNow(Ticks(2, 3));
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), CToolBarNow::kIdMBT)), "2:03:000");
  EXPECT_EQ(bar->GetSlider().GetRangeMin(), 1);
  EXPECT_EQ(bar->GetSlider().GetRangeMax(), 3);
  EXPECT_EQ(bar->GetSlider().GetPos(), 2);
  bar->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 1), reinterpret_cast<LPARAM>(bar->GetSlider().m_hWnd));
  EXPECT_EQ(seq->GetNow(), Ticks(1));
  bar->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 3), reinterpret_cast<LPARAM>(bar->GetSlider().m_hWnd));
  EXPECT_EQ(seq->GetNow(), Ticks(1));
  g_bPlaying = TRUE;
  bar->m_dwSliderRefresh = GetTickCount() - 1000;
  Update(*bar);
  EXPECT_FALSE(Item(bar.get(), CToolBarNow::kIdSlider)->IsWindowEnabled());
}

TEST_F(ToolBarsTest, PruningDropsHiddenCommandsAndStraySeparatorsButKeepsFieldSeparators) {
  CToolBar bar;
  ASSERT_TRUE(bar.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP, 59409));
  // 32886 is a command this edition hides.
  const UINT ids[] = {ID_SEPARATOR, 32886, ID_SEPARATOR, 32823, ID_SEPARATOR, ID_SEPARATOR, 32824, ID_SEPARATOR};
  ASSERT_TRUE(bar.SetButtons(ids, 8));
  kv::bars::InsertFieldSeparator(bar, 0, 40);
  EXPECT_TRUE(PruneToolBar(bar));
  std::vector<UINT> left;
  for (int i = 0; i < bar.GetCount(); ++i) left.push_back(bar.GetItemID(i));
  // The field separator is no separator to the pruning: the one after it is not at the start.
  EXPECT_EQ(left, (std::vector<UINT>{0, 0, 32823, 0, 32824}));
  TBBUTTON first{};
  bar.GetToolBarCtrl().GetButton(0, &first);
  EXPECT_EQ(first.iBitmap, 40);
  EXPECT_FALSE(PruneToolBar(bar));
  // The markers bar prunes itself before its combos go in: the marker view button stays.
  auto markers = Make<CToolBarMarkers>(59410);
  std::vector<UINT> buttons;
  for (int i = 0; i < markers->GetCount(); ++i) buttons.push_back(markers->GetItemID(i));
  EXPECT_EQ(buttons, (std::vector<UINT>{0, 32823, 32824, 32895, 32826, 0}));
}

TEST_F(ToolBarsTest, FieldColoursOfTheBars) {
  auto loop = Make<CToolBarLoop>(59401);
  auto record = Make<CToolBarRecord>(59402);
  auto select = Make<CToolBarSelect>(59403);
  const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  struct Asked {
    HBRUSH brush;
    COLORREF text;
  };
  auto ask = [&](CWnd* bar, CWnd* control) {
    CClientDC dc(bar);
    dc.SetTextColor(RGB(1, 2, 3));
    const auto brush = reinterpret_cast<HBRUSH>(
        bar->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(control->m_hWnd)));
    return Asked{brush, dc.GetTextColor()};
  };
  const COLORREF pink = GetDisplayColorCount() > 256 ? RGB(255, 128, 128) : RGB(255, 0, 0);
  Asked a = ask(loop.get(), Item(loop.get(), CTimePairBar::kIdFirst));
  EXPECT_EQ(a.brush, black);
  EXPECT_EQ(a.text, RGB(0, 255, 0));
  a = ask(record.get(), Item(record.get(), CTimePairBar::kIdFirst));
  EXPECT_EQ(a.brush, black);
  EXPECT_EQ(a.text, pink);
  // The record mode combo keeps its own colours.
  EXPECT_NE(ask(record.get(), &record->GetModeCombo()).brush, black);
  a = ask(select.get(), Item(select.get(), CTimePairBar::kIdFirst));
  EXPECT_EQ(a.brush, black);
  EXPECT_EQ(a.text, RGB(0, 255, 0));
  // High contrast: normal colours, but the selection bar keeps its black brush.
  g_bHighContrast = TRUE;
  EXPECT_NE(ask(loop.get(), Item(loop.get(), CTimePairBar::kIdFirst)).brush, black);
  EXPECT_NE(ask(record.get(), Item(record.get(), CTimePairBar::kIdFirst)).brush, black);
  a = ask(select.get(), Item(select.get(), CTimePairBar::kIdFirst));
  g_bHighContrast = FALSE;
  EXPECT_EQ(a.brush, black);
  EXPECT_NE(a.text, RGB(0, 255, 0));
}

}  // namespace
