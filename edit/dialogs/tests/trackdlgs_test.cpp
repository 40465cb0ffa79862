// The track pickers, the strip managers, the sort dialog and the single-value dialog, opened
// modeless on the headless display and driven by their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/framework/activeseq.h"
#include "app/framework/baseapp.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/dialogs/clonedlg.h"
#include "app/dialogs/singlepropdlg.h"
#include "edit/dialogs/trackdlgs.h"
#include "platform/ui/recorder.h"
#include "ui_test_util.h"

namespace {

class Strip final : public CManagedConsoleStrip {
 public:
  Strip(const char* name, int type, std::vector<std::string>* log) : m_name(name), m_type(type), m_log(log) {}
  CString GetName() const override { return m_name.c_str(); }
  int GetType() const override { return m_type; }
  void Show() override { m_log->push_back("show " + m_name); }
  void Hide() override { m_log->push_back("hide " + m_name); }

 private:
  std::string m_name;
  int m_type;
  std::vector<std::string>* m_log;
};

class TrackDlgsTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    seq_ = CSeq::Create(nullptr);
    ASSERT_NE(seq_, nullptr);
    for (int i = 0; i < 3; ++i) {
      CTrack* track = CTrack::Create(seq_, i, 0);
      ASSERT_NE(track, nullptr);
      track->SetName(("Spur " + std::to_string(i + 1)).c_str());
    }
    SetActiveSeq(seq_);
    CreateAppFonts(8, 0, 700);
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    CSeq::Destroy(seq_);
    UiTest::TearDown();
  }
  static std::vector<int> Selected(CListBox& list) {
    std::vector<int> rows;
    for (int i = 0; i < list.GetCount(); ++i) {
      if (list.GetSel(i) > 0) rows.push_back(i);
    }
    return rows;
  }
  static void Key(CWnd& list, UINT vk) {
    list.SendMessage(WM_KEYDOWN, vk, 0);
    if (vk == VK_SPACE) list.SendMessage(WM_CHAR, ' ', 0);
  }
  static void Press(CWnd& dialog, int id) { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

  CSeq* seq_ = nullptr;
};

TEST_F(TrackDlgsTest, APickerShowsOneRowMoreThanItsCountAndDrawsNamesOrNew) {
  int track = 2;
  CPickTrackDlg dialog(5, &track, nullptr);
  ASSERT_TRUE(dialog.Create(CPickTrackDlg::kTemplateId, nullptr));
  CTrackPickerList& list = dialog.GetList();
  EXPECT_EQ(list.GetCount(), 6);
  EXPECT_EQ(list.GetCurSel(), 2);
  EXPECT_EQ(static_cast<int>(list.SendMessage(LB_GETITEMHEIGHT, 0)), CTrackPickerList::RowHeight());

  // Row 1 names its track after its number; row 4 has none: "<neu>".
  auto draw = [&](int row, UINT state) {
    kv::ui::CRecordingDC dc(200, 20);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.itemID = static_cast<UINT>(row);
    item.itemState = state;
    item.hDC = dc.GetSafeHdc();
    item.rcItem = RECT{0, 0, 200, 20};
    TrackPickerDrawItem(&item, seq_);
    return dc.Lines();
  };
  auto texts = [](const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) {
      if (l.rfind("TextOut", 0) == 0 || l.rfind("ExtTextOut", 0) == 0) all += l + "\n";
    }
    return all;
  };
  const std::string named = texts(draw(1, 0));
  EXPECT_NE(named.find("\"2\""), std::string::npos) << named;
  EXPECT_NE(named.find("Spur 2"), std::string::npos) << named;
  const std::string fresh = texts(draw(4, ODS_SELECTED | ODS_FOCUS));
  EXPECT_NE(fresh.find("\"5\""), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("<neu>"), std::string::npos) << fresh;
  // The row is filled in the highlight colour; "<neu>" comes in a font chosen after the number; the
  // focused row gets its rectangle.
  std::string after;
  bool numberSeen = false;
  for (const std::string& l : draw(4, ODS_SELECTED | ODS_FOCUS)) {
    if (l.find("\"5\"") != std::string::npos) numberSeen = true;
    else if (numberSeen) after += l + "\n";
  }
  EXPECT_LT(after.find("SelectObject(font"), after.find("<neu>")) << after;
  EXPECT_NE(after.find("DrawFocusRect"), std::string::npos) << after;

  // A double click is OK: the selected row becomes the track.
  list.SetCurSel(4);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CTrackPickerDlg::kListId, LBN_DBLCLK), reinterpret_cast<LPARAM>(list.m_hWnd));
  EXPECT_EQ(track, 4);
  dialog.DestroyWindow();
}

TEST_F(TrackDlgsTest, PickingTracksNeedsARowAndGivesExactlyTheSelectedOnes) {
  CSet<int> tracks;
  CPickTracksDlg dialog(3, &tracks, nullptr);
  ASSERT_TRUE(dialog.Create(CPickTracksDlg::kTemplateId, nullptr));
  CTrackPickerList& list = dialog.GetList();
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_FALSE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
  const int beeps = kv::ui::testing::BeepCount();
  dialog.OnOK();
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_TRUE(::IsWindow(dialog.m_hWnd));
  list.SetSel(1, TRUE);
  list.SetSel(3, TRUE);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CTrackPickerDlg::kListId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list.m_hWnd));
  EXPECT_TRUE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
  tracks.Add(0);
  dialog.OnOK();
  ASSERT_EQ(tracks.GetCount(), 2);
  EXPECT_EQ(tracks.GetAt(0), 1);
  EXPECT_EQ(tracks.GetAt(1), 3);
  dialog.DestroyWindow();

  // Opened on a set, its rows come selected.
  CPickTracksDlg again(3, &tracks, nullptr);
  ASSERT_TRUE(again.Create(CPickTracksDlg::kTemplateId, nullptr));
  EXPECT_EQ(Selected(again.GetList()), (std::vector<int>{1, 3}));
  EXPECT_TRUE(again.GetDlgItem(IDOK)->IsWindowEnabled());
  again.DestroyWindow();
}

TEST_F(TrackDlgsTest, TheStripManagerTogglesByTypeSpaceChecksTheSelectionAndOkShowsAndHides) {
  std::vector<std::string> log;
  Strip midi("Piano", CManagedConsoleStrip::kMidi, &log), audio1("Gesang", CManagedConsoleStrip::kAudio, &log),
      audio2("Gitarre", CManagedConsoleStrip::kAudio, &log), aux("Hall", CManagedConsoleStrip::kAuxBus, &log);
  CConsoleStripList strips = {{&midi, TRUE}, {&audio1, FALSE}, {&audio2, TRUE}, {&aux, TRUE}};
  CManageTracksDlg dialog(&strips, nullptr, FALSE);
  ASSERT_TRUE(dialog.Create(CStripCheckListDlg::kTemplateId, nullptr));
  dialog.ShowWindow(SW_SHOW);
  CConsoleCheckListBox& list = dialog.GetList();
  ASSERT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.GetCheck(1), 0);
  EXPECT_EQ(list.GetCheck(2), 1);

  // The audio button selects the audio strips, then deselects them.
  Press(dialog, CStripCheckListDlg::kAudioButton);
  EXPECT_EQ(Selected(list), (std::vector<int>{1, 2}));
  EXPECT_EQ(::GetFocus(), list.m_hWnd);
  Press(dialog, CStripCheckListDlg::kAudioButton);
  EXPECT_TRUE(Selected(list).empty());

  // Three selected, one of them unchecked: Space checks all three; again, unchecks them.
  for (int row : {0, 1, 2}) list.SetSel(row, TRUE);
  Key(list, VK_SPACE);
  EXPECT_EQ((std::vector<int>{list.GetCheck(0), list.GetCheck(1), list.GetCheck(2), list.GetCheck(3)}),
            (std::vector<int>{1, 1, 1, 1}));
  Key(list, VK_SPACE);
  EXPECT_EQ((std::vector<int>{list.GetCheck(0), list.GetCheck(1), list.GetCheck(2), list.GetCheck(3)}),
            (std::vector<int>{0, 0, 0, 1}));

  dialog.OnOK();
  EXPECT_EQ(log, (std::vector<std::string>{"hide Piano", "hide Gesang", "hide Gitarre", "show Hall"}));
  auto it = strips.begin();
  EXPECT_FALSE(it->shown);
  EXPECT_TRUE(std::next(it, 3)->shown);
  dialog.DestroyWindow();
}

TEST_F(TrackDlgsTest, TheShowDialogHidesItsButtonsWhenAskedAndStoresOnlyTheChecks) {
  CTrackList tracks = {{1, "Piano", TRUE, FALSE}, {2, "Gesang", FALSE, TRUE}, {4, "Hall", TRUE, TRUE}, {3, "Summe", TRUE, FALSE}};
  {
    CShowTracksDlg dialog(&tracks, nullptr, TRUE);
    ASSERT_TRUE(dialog.Create(CStripCheckListDlg::kTemplateId, nullptr));
    for (int id = CStripCheckListDlg::kMidiButton; id <= CStripCheckListDlg::kMainsButton; ++id) {
      EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowVisible()) << id;
    }
    EXPECT_EQ(Selected(dialog.GetList()), (std::vector<int>{1, 2}));
    dialog.DestroyWindow();
  }
  CShowTracksDlg dialog(&tracks, nullptr, FALSE);
  ASSERT_TRUE(dialog.Create(CStripCheckListDlg::kTemplateId, nullptr));
  dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dialog.GetDlgItem(CStripCheckListDlg::kAuxButton)->IsWindowVisible());
  CConsoleCheckListBox& list = dialog.GetList();
  // The aux button takes the type 4 row, the mains button the type 3 row.
  list.SetSel(-1, FALSE);
  Press(dialog, CStripCheckListDlg::kAuxButton);
  EXPECT_EQ(Selected(list), (std::vector<int>{2}));
  Press(dialog, CStripCheckListDlg::kMainsButton);
  EXPECT_EQ(Selected(list), (std::vector<int>{2, 3}));
  Key(list, VK_SPACE);  // both checked already: both unchecked
  dialog.OnOK();
  std::vector<BOOL> shown;
  std::vector<BOOL> selected;
  for (const CTrackListEntry& e : tracks) shown.push_back(e.shown), selected.push_back(e.selected);
  EXPECT_EQ(shown, (std::vector<BOOL>{TRUE, FALSE, FALSE, FALSE}));
  EXPECT_EQ(selected, (std::vector<BOOL>{FALSE, TRUE, TRUE, FALSE}));
  dialog.DestroyWindow();
}

TEST_F(TrackDlgsTest, TheSortDialogBindsBothRadioGroups) {
  CPropInt key(4);  // "Größe"
  CPropInt order(1);  // "Aufsteigend"
  CSortTracksDlg dialog(&key, &order, nullptr);
  ASSERT_TRUE(dialog.Create(CSortTracksDlg::kTemplateId, nullptr));
  EXPECT_EQ(dialog.IsDlgButtonChecked(1187), BST_CHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(CSortTracksDlg::kByName), BST_UNCHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(1438), BST_CHECKED);
  dialog.SendDlgItemMessage(1187, BM_SETCHECK, BST_UNCHECKED, 0);
  dialog.SendDlgItemMessage(1434, BM_SETCHECK, BST_CHECKED, 0);
  dialog.CheckRadioButton(1437, 1438, 1437);
  dialog.OnOK();
  EXPECT_EQ(key.m_value, 1);
  EXPECT_EQ(order.m_value, 0);
}

TEST_F(TrackDlgsTest, TheDuplicateDialogBindsItsFourChoices) {
  CPropBool events(1), properties(0), effects(1), link(0);
  CCloneDlg dialog(&events, &properties, &effects, &link, nullptr);
  ASSERT_TRUE(dialog.Create(CCloneDlg::kTemplateId, nullptr));
  CString caption;
  dialog.GetWindowText(caption);
  EXPECT_STREQ(caption, "Duplizieren");
  EXPECT_EQ(dialog.IsDlgButtonChecked(CCloneDlg::kEventsId), BST_CHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(CCloneDlg::kPropertiesId), BST_UNCHECKED);
  dialog.CheckDlgButton(CCloneDlg::kEventsId, BST_UNCHECKED);
  dialog.CheckDlgButton(CCloneDlg::kLinkId, BST_CHECKED);
  dialog.OnOK();
  EXPECT_EQ(events.m_value, 0);
  EXPECT_EQ(properties.m_value, 0);
  EXPECT_EQ(effects.m_value, 1);
  EXPECT_EQ(link.m_value, 1);
}

TEST_F(TrackDlgsTest, TheSingleValueDialogWidensToItsPromptAndFitsItsField) {
  auto open = [](CProperty* property, const char* prompt, RECT* field, RECT* window, RECT* ok) {
    CSinglePropDlg dialog(property, CString("Titel"), CString(prompt), 0, nullptr);
    ASSERT_TRUE(dialog.Create(CSinglePropDlg::kTemplateId, nullptr));
    CString caption;
    dialog.GetWindowText(caption);
    EXPECT_STREQ(caption, "Titel");
    CString shown;
    dialog.GetDlgItemText(CSinglePropDlg::kPromptId, shown);
    EXPECT_STREQ(shown, prompt);
    ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, CSinglePropDlg::kFieldId), field);
    ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, IDOK), ok);
    dialog.GetWindowRect(window);
    dialog.DestroyWindow();
  };
  CPropInt number(5);
  CPropText text("abc");
  RECT shortField{}, shortWindow{}, shortOk{}, longField{}, longWindow{}, longOk{}, textField{}, textWindow{}, textOk{};
  open(&number, "Wert:", &shortField, &shortWindow, &shortOk);
  open(&number, "Ein sehr viel längerer Text vor dem Feld:", &longField, &longWindow, &longOk);
  open(&text, "Wert:", &textField, &textWindow, &textOk);
  // A longer prompt moves the field right and widens the dialog by as much.
  const int shortOffset = shortField.left - shortWindow.left;
  const int longOffset = longField.left - longWindow.left;
  EXPECT_GT(longOffset, shortOffset);
  EXPECT_EQ(longWindow.right - longWindow.left - (shortWindow.right - shortWindow.left), longOffset - shortOffset);
  // A text field is 62 w wide, a number's 14 w; the buttons start 3 w after it.
  const int numberWidth = shortField.right - shortField.left;
  const int textWidth = textField.right - textField.left;
  EXPECT_EQ(numberWidth * 62, textWidth * 14);
  const int w = numberWidth / 14;
  EXPECT_EQ(shortOk.left - shortField.right, 3 * w);
  // Centred on the screen.
  const int screen = ::GetSystemMetrics(SM_CXSCREEN);
  EXPECT_LE(std::abs((shortWindow.left + shortWindow.right) / 2 - screen / 2), 1);
}

}  // namespace
