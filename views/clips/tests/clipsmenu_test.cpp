// The clips pane's context menu: what a right click selects, the items the menu shows, the clip
// commands' states and the history they reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/transportflags.h"
#include "app/undo/undohistory.h"
#include "clipspane_fixture.h"
#include "edit/transforms/splitdlg.h"
#include "views/clips/cliptools.h"

namespace {

struct ShownMenu {
  int calls = 0;
  std::vector<std::string> texts;
  std::vector<UINT> ids;
  bool envelopePopup = false;
  UINT answer = 0;
};
ShownMenu g_menu;

UINT RecordMenu(CMenu* popup, int, int) {
  ++g_menu.calls;
  g_menu.texts.clear();
  g_menu.ids.clear();
  for (int i = 0; i < static_cast<int>(popup->GetMenuItemCount()); ++i) {
    char text[128] = {};
    popup->GetMenuString(static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    g_menu.texts.push_back(text);
    g_menu.ids.push_back(popup->GetMenuItemID(i));
    if (std::string(text) == "&Hüllkurven") g_menu.envelopePopup = popup->GetSubMenu(i) != nullptr;
  }
  return g_menu.answer;
}

bool Enabled(CCmdTarget* target, UINT id) {
  struct Probe : CCmdUI {
    void Enable(BOOL on) override { enabled = on != FALSE; }
    bool enabled = true;
  } probe;
  probe.m_nID = id;
  target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
  return probe.enabled;
}

class ClipsMenuTest : public ClipsPaneTest {
 protected:
  void SetUp() override {
    ClipsPaneTest::SetUp();
    g_menu = {};
    CFadeTool::SetPopupRunner(&RecordMenu);
  }
  void TearDown() override {
    CFadeTool::SetPopupRunner(nullptr);
    g_bRecording = FALSE;
    ClipsPaneTest::TearDown();
  }
  void RightClick(CPoint client) {
    CPoint screen = client;
    pane->ClientToScreen(&screen);
    pane->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
  }
  bool Selected(CStream* clip) { return selection->IsClipSelected(clip, FALSE) != 0; }
  int Clips(int key) { return seq->GetTrack(key)->GetStreams()->GetCount(); }
  CUndoHistory& History() { return doc->GetUndoHistory(); }
};

TEST_F(ClipsMenuTest, ARightClickSelectsAnUnselectedClipOnlyAndKeepsASelectionHoldingIt) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* a = Clip(0, "a", 0, 4 * 960, 2);
  CStream* b = Clip(0, "b", 8 * 960, 4 * 960, 2);
  CStream* c = Clip(1, "c", 0, 4 * 960, 2);
  selection->SelectClip(a);
  selection->SelectClip(c);
  RightClick(Middle(b));
  ASSERT_EQ(g_menu.calls, 1);
  EXPECT_FALSE(Selected(a));
  EXPECT_TRUE(Selected(b));
  EXPECT_FALSE(Selected(c));
  EXPECT_EQ(pane->GetContextTrack(), seq->GetTrack(0));
  EXPECT_TRUE(g_menu.envelopePopup);

  selection->SelectClip(c);
  RightClick(Middle(c));
  EXPECT_TRUE(Selected(b));
  EXPECT_TRUE(Selected(c));
  EXPECT_EQ(pane->GetContextTrack(), seq->GetTrack(1));

  // Below the last track: no context track, the envelope item stays a plain item.
  RightClick(CPoint(Middle(c).x, Row(1).bottom + 20));
  EXPECT_EQ(g_menu.calls, 3);
  EXPECT_EQ(pane->GetContextTrack(), nullptr);
  EXPECT_FALSE(g_menu.envelopePopup);
  EXPECT_TRUE(Selected(b));
}

TEST_F(ClipsMenuTest, TheMenuShowsTheClipCommandsWithoutHiddenOnesOrEmptyPlugInPlaces) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Clip(0, "a", 0, 4 * 960, 2);
  RightClick(Middle(a));
  // No plug-ins listed: their places go; the anchor command is hidden in this edition.
  const std::vector<std::string> expected{"Ansicht",
                                          "",
                                          "&Ausschneiden...",
                                          "&Kopieren...",
                                          "Ein&fügen...",
                                          "L&öschen...",
                                          "",
                                          "&Groove-Clip-Schleifenfunktion",
                                          "",
                                          "A&ufteilen...",
                                          "Clip-&Beschneidung durchführen",
                                          "In &Clip(s) abmischen",
                                          "Alle verknüpften aus&wählen",
                                          "Verkn&üpfung auflösen...",
                                          "",
                                          "&Hüllkurven",
                                          "",
                                          "Ansichts&optionen...",
                                          "Drag-und-Drop-Opt&ionen...",
                                          "",
                                          "Clip-&Eigenschaften..."};
  EXPECT_EQ(g_menu.texts, expected);
}

TEST_F(ClipsMenuTest, TheClipCommandsNeedASelectionUnlinkALinkedClipAndNoneRunsWhileRecording) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Clip(0, "a", 0, 4 * 960, 2);
  const UINT needSelection[] = {32786, 33620, 32852, 33492};
  struct Case {
    bool select, link, recording;
    bool clipCommands, unlink;
  };
  const Case cases[] = {{false, false, false, false, false},
                        {true, false, false, true, false},
                        {true, true, false, true, true},
                        {false, true, false, false, false},
                        {true, true, true, false, false}};
  CStream* copy = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.select << c.link << c.recording);
    selection->DeselectAll();
    if (c.link && copy == nullptr) {
      copy = a->Duplicate(seq->GetTrack(0), 1, 1, nullptr);
      ASSERT_NE(copy, nullptr);
      ASSERT_EQ(copy->SetStart(CXTime(seq->GetTimeConverter(), TIME{16 * 960})), S_OK);
    }
    if (!c.link && copy != nullptr) {
      CStream::Destroy(copy);
      copy = nullptr;
    }
    if (c.select) selection->SelectClip(a);
    g_bRecording = c.recording ? TRUE : FALSE;
    for (UINT id : needSelection) EXPECT_EQ(Enabled(pane, id), c.clipCommands) << id;
    EXPECT_EQ(Enabled(pane, 32790), c.unlink);
  }
}

TEST_F(ClipsMenuTest, SplitAtNowFromTheMenuIsOneStepAndACancelledUnlinkNone) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Clip(0, "a", 0, 4 * 960, 4);
  seq->SetNow(2 * 960);
  RightClick(Middle(a));
  ASSERT_TRUE(Selected(a));
  const int before = History().GetCount();
  g_menu.answer = 33620;
  RightClick(Middle(a));
  EXPECT_EQ(Clips(0), 2);
  ASSERT_EQ(History().GetCount(), before + 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Clips(0), 1);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Clips(0), 2);

  // The unlink dialog cancelled: nothing reaches the history.
  selection->DeselectAll();
  CStream* first = seq->GetTrack(0)->GetStreams()->GetItem(0);
  CStream* copy = first->Duplicate(seq->GetTrack(0), 1, 1, nullptr);
  ASSERT_NE(copy, nullptr);
  selection->SelectClip(first);
  const int count = History().GetCount();
  kvtest::ModalScript script({[](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
  pane->SendMessage(WM_COMMAND, 32790, 0);
  EXPECT_EQ(History().GetCount(), count);
  EXPECT_EQ(first->GetImp(), copy->GetImp());
}

}  // namespace
