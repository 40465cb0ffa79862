// The header above the track strips: its buttons in a row that hides from the right, the menus
// of its arrows with their marks, and the meter switches, driven as the frame shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/framework/colormenu.h"
#include "edit/tools/waveopen.h"
#include "clipspane_fixture.h"
#include "views/trackview/headerview.h"
#include "views/trackview/mainsview.h"
#include "views/trackview/trackview.h"
#include "views/trackview/tvsavedstate.h"

namespace {

// One item of a popup as it opened: id, text, checked, greyed; submenus flattened after it.
struct Shown {
  UINT id;
  std::string text;
  bool checked, grayed;
};
struct PopupLog {
  int calls = 0;
  std::vector<Shown> items;
  UINT answer = 0;
  CWnd* owner = nullptr;
};
PopupLog g_popup;

void Collect(HMENU menu, std::vector<Shown>* out) {
  const int n = ::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_DATA | MIIM_SUBMENU | MIIM_FTYPE;
    ::GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
    char text[128] = {};
    if ((info.fType & MFT_OWNERDRAW) != 0 && info.dwItemData != 0) {
      std::snprintf(text, sizeof text, "%s", static_cast<const char*>(reinterpret_cast<MenuItemData*>(info.dwItemData)->text));
    } else {
      ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    }
    out->push_back({info.wID, text, (info.fState & MFS_CHECKED) != 0, (info.fState & MFS_GRAYED) != 0});
    if (info.hSubMenu != nullptr) Collect(info.hSubMenu, out);
  }
}

UINT RecordPopup(CMenu* popup, UINT, int, int, CWnd* owner) {
  ++g_popup.calls;
  g_popup.items.clear();
  g_popup.owner = owner;
  Collect(popup->m_hMenu, &g_popup.items);
  return g_popup.answer;
}

class HeaderViewTest : public ClipsPaneTest {
 protected:
  void SetUp() override {
    ClipsPaneTest::SetUp();
    g_popup = {};
    CTrackPropsHeaderView::SetPopupRunner(&RecordPopup);
  }
  void TearDown() override {
    CTrackPropsHeaderView::SetPopupRunner(nullptr);
    ClipsPaneTest::TearDown();
  }
  void OpenHeader() {
    ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
    header = dynamic_cast<CTrackPropsHeaderView*>(frame->GetSplitter().GetPane(0, 0));
    ASSERT_NE(header, nullptr);
  }
  void Resize(int width) { header->SetWindowPos(nullptr, 0, 0, width, 26, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); }
  bool Visible(UINT id) { return (header->GetButton(id)->GetStyle() & WS_VISIBLE) != 0; }
  const Shown* Item(UINT id) {
    for (const Shown& s : g_popup.items)
      if (s.id == id) return &s;
    return nullptr;
  }
  CTrackPropsHeaderView* header = nullptr;
};

TEST_F(HeaderViewTest, NarrowingHidesFromTheRightWithTheArrowsAndTheOverflowMenuListsExactlyTheHidden) {
  ASSERT_NO_FATAL_FAILURE(OpenHeader());
  const UINT order[] = {32810, 33518, 32811, 32812, 33119, 33120, 32937, 32956, 33487, 33489, 122, 123};
  Resize(1000);
  for (UINT id : order) EXPECT_TRUE(Visible(id)) << id;
  EXPECT_EQ(header->GetLayout().GetOverflowButton()->GetStyle() & WS_VISIBLE, 0u);
  // The split tool on: its button checked, also in the overflow menu.
  pane->OnSplitTool();
  header->UpdateButtons();
  EXPECT_EQ(header->GetButton(32811)->GetCheck(), 1);
  for (int width : {150, 100, 60}) {
    Resize(width);
    std::vector<UINT> hidden;
    bool seenHidden = false;
    for (UINT id : order) {
      if (!Visible(id)) {
        seenHidden = true;
        hidden.push_back(id);
      } else {
        EXPECT_FALSE(seenHidden) << "a shown button right of a hidden one at " << width;
      }
    }
    ASSERT_FALSE(hidden.empty()) << width;
    // An arrow never stays without its button.
    for (UINT arrow : {33518u, 33120u, 32956u, 33489u, 123u}) {
      const auto* at = std::find(std::begin(order), std::end(order), arrow);
      EXPECT_EQ(Visible(arrow), Visible(*(at - 1))) << arrow << " at " << width;
    }
    EXPECT_NE(header->GetLayout().GetOverflowButton()->GetStyle() & WS_VISIBLE, 0u);
    header->GetLayout().GetOverflowButton()->SendMessage(BM_CLICK, 0, 0);
    std::vector<UINT> listed;
    for (const Shown& s : g_popup.items) listed.push_back(s.id);
    EXPECT_EQ(listed, hidden) << width;
    if (const Shown* split = Item(32811)) {
      EXPECT_TRUE(split->checked);
      EXPECT_EQ(split->text, "Schnitt-Werkzeug [C]");
    }
  }
  EXPECT_EQ(g_popup.owner, frame);
}

TEST_F(HeaderViewTest, AButtonClickRunsItsCommandAndLeavesTheFocusWithTheFrame) {
  ASSERT_NO_FATAL_FAILURE(OpenHeader());
  Resize(1000);
  header->SetFocus();
  header->GetButton(32811)->SendMessage(BM_CLICK, 0, 0);
  Pump();
  EXPECT_TRUE(pane->GetTool(CMouseTool::kSplit)->IsActive());
  // The frame hands its focus on to its active pane, never to the header.
  HWND focus = ::GetFocus();
  EXPECT_TRUE(focus == frame->GetSafeHwnd() || ::IsChild(frame->GetSafeHwnd(), focus));
  EXPECT_NE(focus, header->GetSafeHwnd());
  EXPECT_NE(::GetParent(focus), header->GetSafeHwnd());
  header->GetButton(32811)->SendMessage(BM_CLICK, 0, 0);
  EXPECT_FALSE(pane->GetTool(CMouseTool::kSplit)->IsActive());
}

TEST_F(HeaderViewTest, AllMetersShowsEveryGroupWhenAllAreHiddenAndHidesAllWhenOneShows) {
  ASSERT_NO_FATAL_FAILURE(OpenHeader());
  CTrackView* tracks = frame->GetTrackView();
  CMainsView* buses = frame->GetMainsView();
  ASSERT_NE(buses, nullptr);
  auto state = [&] { return std::vector<bool>{tracks->m_bInputMeters != 0, tracks->GetMetersShown() != 0, buses->GetMetersShown() != 0}; };
  struct Case {
    std::vector<bool> before, after;
  };
  for (const Case& c : {Case{{false, false, false}, {true, true, true}}, Case{{false, false, true}, {false, false, false}},
                        Case{{true, false, false}, {false, false, false}}}) {
    tracks->m_bInputMeters = c.before[0];
    tracks->m_bMetersShown = c.before[1];
    buses->m_bMetersShown = c.before[2];
    header->SendMessage(WM_COMMAND, CTrackPropsHeaderView::kIdAllMeters, 0);
    EXPECT_EQ(state(), c.after);
  }
}

TEST_F(HeaderViewTest, TheMeterMenuMarksEachGroupGreysStorePeaksWithoutHoldAndAppliesTheChoice) {
  ASSERT_NO_FATAL_FAILURE(OpenHeader());
  CTrackView* tracks = frame->GetTrackView();
  CMainsView* buses = frame->GetMainsView();
  tracks->m_nInputMeterStyle = 2;  // hold peak
  tracks->m_nInputMeterMode = 1;   // peak, peaks stored
  tracks->m_nInputMeterRangeDb = 24;
  tracks->m_dwMeterOptions = 1;  // labels, no hold
  tracks->m_dwMeterEnable = 2;   // RMS
  tracks->m_dwMeterLocation = 2;
  buses->m_bMetersShown = TRUE;
  buses->m_dwMeterLocation = 5;
  g_popup.answer = 18255;
  header->SendMessage(WM_COMMAND, CTrackPropsHeaderView::kIdDisplayOptions, 0);
  ASSERT_EQ(g_popup.calls, 1);
  EXPECT_EQ(g_popup.owner, header);
  const UINT* input = CTrackPropsHeaderView::kMeterIds[0];
  const UINT* track = CTrackPropsHeaderView::kMeterIds[1];
  struct Mark {
    UINT id;
    bool checked, grayed;
  };
  // (The RMS items are hidden commands: pruned from the menu.)
  EXPECT_EQ(Item(input[1]), nullptr);
  for (const Mark& m : {Mark{input[0], true, false}, Mark{input[4], true, false}, Mark{input[10], true, false},
                        Mark{input[11], true, false}, Mark{track[0], false, false},
                        Mark{track[9], true, false}, Mark{track[11], true, true}, Mark{33506, true, false},
                        Mark{33505, false, false}, Mark{33522, true, false}, Mark{18255, true, false}}) {
    const Shown* item = Item(m.id);
    ASSERT_NE(item, nullptr) << m.id;
    EXPECT_EQ(item->checked, m.checked) << m.id;
    EXPECT_EQ(item->grayed, m.grayed) << m.id;
  }
  ASSERT_NE(Item(18255), nullptr);
  EXPECT_EQ(Item(18255)->text, "Summen- und Aux-Pegel zeigen");
  EXPECT_FALSE(buses->GetMetersShown()) << "the chosen item hid the bus meters";
  // Choices become the groups' settings.
  struct Choice {
    UINT id;
    std::function<bool()> holds;
  };
  for (const Choice& c : {Choice{input[7], [&] { return tracks->m_nInputMeterRangeDb == 78; }},
                          Choice{track[0], [&] { return (tracks->m_dwMeterEnable & 3) == 1; }},
                          Choice{track[10], [&] { return tracks->m_dwMeterOptions == 3; }},
                          Choice{track[11], [&] { return (tracks->m_dwMeterEnable & 4) != 0; }},
                          Choice{33507, [&] { return buses->m_dwMeterLocation == 4; }},
                          Choice{CTrackPropsHeaderView::kMeterIds[2][3], [&] { return buses->m_nMeterRange == 12; }}}) {
    header->ApplyMeterCommand(c.id);
    EXPECT_TRUE(c.holds()) << c.id;
  }
}

TEST_F(HeaderViewTest, TheFadeMenuChecksTheDefaultCurvesAndTheSelectPictureFollowsTheEnvelopeOption) {
  ASSERT_NO_FATAL_FAILURE(OpenHeader());
  kv::trackview::FadeCurveDefaults& curves = kv::trackview::DefaultFadeCurves();
  const kv::trackview::FadeCurveDefaults saved = curves;
  curves.crossOut = -2;
  curves.crossIn = 2;
  curves.fadeIn = 1;
  curves.fadeOut = 2;
  header->SendMessage(WM_COMMAND, CTrackPropsHeaderView::kIdFadeOptions, 0);
  curves = saved;
  ASSERT_EQ(g_popup.calls, 1);
  std::vector<UINT> checked;
  for (const Shown& s : g_popup.items)
    if (s.checked) checked.push_back(s.id);
  EXPECT_EQ(checked, (std::vector<UINT>{33718, 33721, 33726}));
  EXPECT_EQ(CTrackPropsHeaderView::CrossfadeItem(1, 1), 33725u);

  CCJFlatButton* select = header->GetButton(32810);
  doc->SetSelectEnvelopesWithClips(FALSE);
  header->UpdateButtons();
  HBITMAP plain = select->GetBitmap();
  doc->SetSelectEnvelopesWithClips(TRUE);
  header->UpdateButtons();
  EXPECT_NE(select->GetBitmap(), plain);
  doc->SetSelectEnvelopesWithClips(FALSE);
  header->UpdateButtons();
  EXPECT_EQ(select->GetBitmap(), plain);
}

}  // namespace

namespace {

TEST_F(HeaderViewTest, TheButtonsFollowTheUpdateHandlersOfThePaneTheFrameAndTheRuler) {
  ASSERT_NO_FATAL_FAILURE(OpenHeader());
  CXTimeRulerView* ruler = frame->GetTimeRuler();
  ASSERT_NE(ruler, nullptr);
  struct Case {
    UINT id;
    std::function<void(bool)> set;
  };
  const std::vector<Case> cases = {
      {32812, [&](bool on) { if (on != (pane->GetTool(CMouseTool::kScrub)->IsActive() != 0)) pane->OnScrubTool(); }},
      {33119, [&](bool on) { pane->SetZoomToolActive(on ? TRUE : FALSE); }},
      {33487, [&](bool on) { g_bAutoCrossfade = on ? TRUE : FALSE; }},
      {32937, [&](bool on) { ruler->GetSnapGrid().m_bOn = on ? TRUE : FALSE; }},
  };
  for (const Case& c : cases) {
    for (bool on : {true, false}) {
      c.set(on);
      header->UpdateButtons();
      EXPECT_EQ(header->GetButton(c.id)->GetCheck() != 0, on) << c.id << " " << on;
    }
  }
  g_bAutoCrossfade = FALSE;
}

}  // namespace
