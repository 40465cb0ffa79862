// The key-binding table: commands by index, keys by slot, executing bindings, the list of
// bindable commands and layouts loaded by name.
#include "app/views/keybindings.h"

#include <fstream>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/basedoc.h"
#include "app/framework/userpath.h"
#include "app/properties/gendialog.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/menu.h"
#include "testing/tempdir.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

constexpr UINT kPlay = 32797;

// A main window with a handler for one command, counting its runs.
class CommandFrame : public CMDIFrameWnd {
 public:
  int played = 0;
  void OnPlay() { ++played; }
  void OnRunScript() {}
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CommandFrame, CMDIFrameWnd)
ON_COMMAND(kPlay, OnPlay)
ON_COMMAND(CKeyBindings::kRunScriptCommand, OnRunScript)
END_MESSAGE_MAP()

ACCEL Key(BYTE modifiers, WORD key) {
  ACCEL accel{};
  accel.fVirt = modifiers;
  accel.key = key;
  return accel;
}

class KeyBindingsTest : public ViewTest {
 protected:
  DWORD Index(UINT command) { return static_cast<DWORD>(CKeyBindings::IndexOfCommand(command)); }
  CKeyBindings bindings_;
};

TEST_F(KeyBindingsTest, CommandsKeepTheirTableIndexAndRepeatsGiveTheFirst) {
  EXPECT_EQ(CKeyBindings::IndexOfCommand(32914), 89);
  EXPECT_EQ(CKeyBindings::IndexOfCommand(33015), 94);
  EXPECT_EQ(CKeyBindings::IndexOfCommand(32809), 106);
  EXPECT_EQ(CKeyBindings::IndexOfCommand(IDOK), 114);
  EXPECT_EQ(CKeyBindings::IndexOfCommand(IDCANCEL), 117);
  EXPECT_EQ(CKeyBindings::IndexOfCommand(33657), 267);
  EXPECT_EQ(CKeyBindings::IndexOfCommand(12345), 0);
  EXPECT_EQ(CKeyBindings::CommandOfIndex(0), -1);
  EXPECT_EQ(CKeyBindings::CommandOfIndex(2), 57601);
  EXPECT_EQ(CKeyBindings::CommandOfIndex(270), -1);
  EXPECT_EQ(CKeyBindings::CommandOfIndex(271), -1);
  EXPECT_EQ(CKeyBindings::CommandOfIndex(-1), -1);
}

TEST_F(KeyBindingsTest, KeysMapToTheirSlotsAndBack) {
  const DWORD play = Index(kPlay);
  bindings_.SetSlot(26 + 3 * 4, play);          // F5
  bindings_.SetSlot(0, Index(57601));           // Ctrl+A
  bindings_.SetSlot(62 + 2, Index(32798));      // Ctrl+Shift+C
  bindings_.SetSlot(134 + 7, Index(32796));     // Ctrl+Alt+7
  bindings_.SetSlot(26 + 3 * 5 + 1, MAKELONG(CKeyBindings::kWindowLayout, 5));  // Ctrl+F6: a layout
  struct Case {
    ACCEL key;
    UINT command;  // 0: nothing
  };
  const Case cases[] = {
      {Key(FVIRTKEY, VK_F5), kPlay},
      {Key(FVIRTKEY | FALT, VK_F5), kPlay},  // Alt is ignored on F-keys
      {Key(FVIRTKEY | FCONTROL, VK_F5), 0},
      {Key(FVIRTKEY | FCONTROL, VK_F1 + 5), 0},  // layouts are no command
      {Key(FCONTROL, 'A'), 57601},
      {Key(FCONTROL, 'a'), 57601},
      {Key(0, 'A'), 0},  // a letter needs Ctrl
      {Key(FSHIFT, 'C'), 0},
      {Key(FCONTROL | FSHIFT, 'C'), 32798},
      {Key(FCONTROL | FALT, '7'), 32796},
      {Key(FCONTROL, '7'), 0},
      {Key(FVIRTKEY | FCONTROL, VK_RETURN), 0},
  };
  for (const Case& c : cases) {
    UINT command = 99;
    EXPECT_EQ(bindings_.LookupKey(c.key, &command), c.command != 0 ? TRUE : FALSE) << c.key.key << "/" << int(c.key.fVirt);
    EXPECT_EQ(command, c.command);
  }
  EXPECT_TRUE(bindings_.LookupKey(Key(FVIRTKEY, VK_F5), nullptr));

  ACCEL key{};
  ASSERT_TRUE(bindings_.GetKeyForCommand(32796, &key));
  EXPECT_EQ(key.key, '7');
  EXPECT_EQ(key.fVirt, FCONTROL | FALT);
  EXPECT_FALSE(bindings_.GetKeyForCommand(32899, &key));
  EXPECT_EQ(key.key, 0);
}

TEST_F(KeyBindingsTest, ACommandInTwoSlotsReportsTheLower) {
  bindings_.SetSlot(62 + 1, Index(32914));  // Ctrl+Shift+B
  bindings_.SetSlot(26 + 3, Index(32914));  // F2
  ACCEL key{};
  ASSERT_TRUE(bindings_.GetKeyForCommand(32914, &key));
  EXPECT_EQ(key.key, VK_F2);
  EXPECT_EQ(key.fVirt, FVIRTKEY);
  bindings_.SetSlot(25, 93);  // Ctrl+Z, another index of the same command
  ASSERT_TRUE(bindings_.GetKeyForCommand(32914, &key));
  EXPECT_EQ(key.key, 'Z');
  EXPECT_EQ(key.fVirt, FCONTROL);
}

TEST_F(KeyBindingsTest, CommandsRunOnlyWhenEnabledAndTheKeyboardUtilityAlways) {
  auto* frame = new CommandFrame;
  ASSERT_TRUE(frame->Create(nullptr, "Befehle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
  app_.m_pMainWnd = frame;
  EXPECT_TRUE(CKeyBindings::CanDo(kPlay));
  EXPECT_FALSE(CKeyBindings::CanDo(32798));  // no handler
  EXPECT_TRUE(CKeyBindings::CanDo(32972));
  EXPECT_EQ(bindings_.Execute(Index(kPlay)), 2);
  EXPECT_EQ(bindings_.Execute(Index(32798)), 1);
  EXPECT_EQ(bindings_.Execute(0), 0);
  EXPECT_EQ(bindings_.Execute(MAKELONG(CKeyBindings::kWindowLayout, 0)), 0);
  Pump();
  EXPECT_EQ(frame->played, 1);

  // A script binding runs the named script while running scripts is enabled.
  std::vector<std::string> scripts;
  CKeyBindings::SetScriptRunner([&](CBaseDocument*, const char* path) { scripts.emplace_back(path); });
  const ATOM script = ::GlobalAddAtomA("C:\\Skripte\\Quantisieren.kal");
  EXPECT_EQ(bindings_.Execute(MAKELONG(CKeyBindings::kScript, script)), 2);
  EXPECT_EQ(scripts, (std::vector<std::string>{"C:\\Skripte\\Quantisieren.kal"}));

  frame->EnableWindow(FALSE);
  EXPECT_EQ(bindings_.Execute(MAKELONG(CKeyBindings::kScript, script)), 1);
  EXPECT_EQ(scripts.size(), 1u);
  CKeyBindings::SetScriptRunner(nullptr);
  ::GlobalDeleteAtom(script);
  EXPECT_TRUE(CKeyBindings::CanDo(32972));
  EXPECT_FALSE(CKeyBindings::CanDo(kPlay));
  EXPECT_EQ(bindings_.Execute(Index(kPlay)), 1);
  Pump();
  EXPECT_EQ(frame->played, 1);
  frame->EnableWindow(TRUE);
  app_.m_pMainWnd = main_;
  frame->DestroyWindow();
}

TEST_F(KeyBindingsTest, TheOkBindingPressesOkOfTheOpenModalDialog) {
  EXPECT_EQ(bindings_.Execute(Index(IDOK)), 1);  // no dialog open
  RegisterDialogTemplateOnce(29001, "Frage", 120, 60,
                             {MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 40, 40, 14),
                              MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 60, 40, 50, 14)});
  int result = 0;
  {
    CDialog dialog(29001, main_);
    ModalScript script({[&](HWND) { result = bindings_.Execute(Index(IDOK)); }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  EXPECT_EQ(result, 2);
  {
    CDialog dialog(29001, main_);
    ModalScript script({[&](HWND) { result = bindings_.Execute(Index(IDCANCEL)); }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(result, 2);
  // A button the dialog lacks is not pressed.
  {
    CDialog dialog(29001, main_);
    ModalScript script({[&](HWND) { result = bindings_.Execute(Index(IDYES)); },
                        [&](HWND d) { ::EndDialog(d, 77); }});
    EXPECT_EQ(dialog.DoModal(), 77);
  }
  EXPECT_EQ(result, 1);
}

TEST_F(KeyBindingsTest, TheBindingListNamesMenuCommandsByTheirMenuPath) {
  CMenu bar, file, edit;
  ASSERT_TRUE(bar.CreateMenu() && file.CreatePopupMenu() && edit.CreatePopupMenu());
  file.AppendMenu(MF_STRING, 57601, "Ö&ffnen...\tStrg+O");
  file.AppendMenu(MF_SEPARATOR);
  file.AppendMenu(MF_STRING, 57616, "&1 C:\\Songs\\Lied.kvp");
  file.AppendMenu(MF_STRING, 40000, "Nicht bindbar");
  edit.AppendMenu(MF_STRING, 32914, "&Rückgängig\tStrg+Z");
  bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(file.Detach()), "&Datei");
  bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(edit.Detach()), "&Bearbeiten");
  ASSERT_TRUE(::SetMenu(main_->GetSafeHwnd(), bar.Detach()));

  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 200, 200), main_, 100));
  bindings_.FillBindingList(&combo, Index(32914));
  std::vector<std::pair<std::string, DWORD>> items;
  for (int i = 0; i < combo.GetCount(); ++i) {
    CString text;
    combo.GetLBText(i, text);
    items.emplace_back(text.GetString(), static_cast<DWORD>(combo.GetItemData(i)));
  }
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {"--- Standard-Schaltflächen ---", 0xFFFF}, {"OK", 114}, {"Ja", 115}, {"Nein", 116}, {"Abbrechen", 117},
      {"--- Menübefehle ----", 0xFFFF},           {"Datei | Öffnen", 2},    {"Datei | Letzte Datei 1", 12},
      {"Bearbeiten | Rückgängig", 89},
  };
  EXPECT_EQ(items, expected);
  ASSERT_GE(combo.GetCurSel(), 0);
  DWORD chosen = 0;
  bindings_.ReadBindingList(&combo, &chosen);
  EXPECT_EQ(chosen, 89u);
  combo.DestroyWindow();
}

TEST_F(KeyBindingsTest, LayoutsLoadByValidNamesFromTheirFolderOnly) {
  TempDir root;
  const std::filesystem::path folder = std::filesystem::path(root.Path()) / "Layouts";
  std::filesystem::create_directories(folder);
  CUserPath(0, "LayoutFolder", nullptr).SetPath(folder.c_str(), TRUE);
  ASSERT_TRUE(SaveWindowLayoutFile(doc_, (folder / "Mix A.KorvantaWindowLayout").c_str()));
  // A layout next to the folder, which a name with "../" would reach.
  ASSERT_TRUE(SaveWindowLayoutFile(doc_, (std::filesystem::path(root.Path()) / "x.KorvantaWindowLayout").c_str()));

  EXPECT_FALSE(CKeyBindings::LoadLayoutByName("Mix A"));  // no active document
  SetActiveBaseDocument(doc_);
  EXPECT_TRUE(CKeyBindings::LoadLayoutByName("Mix A"));
  EXPECT_TRUE(CKeyBindings::LoadLayoutByName("  Mix A "));
  EXPECT_FALSE(CKeyBindings::LoadLayoutByName("../x"));
  EXPECT_FALSE(CKeyBindings::LoadLayoutByName("Fehlt"));
  EXPECT_FALSE(CKeyBindings::LoadPanelByName("../x"));

  const ATOM good = ::GlobalAddAtomA("Mix A");
  const ATOM bad = ::GlobalAddAtomA("../x");
  EXPECT_EQ(bindings_.Execute(MAKELONG(CKeyBindings::kWindowLayout, good)), 2);
  EXPECT_EQ(bindings_.Execute(MAKELONG(CKeyBindings::kWindowLayout, bad)), 1);
  EXPECT_EQ(bindings_.Execute(MAKELONG(CKeyBindings::kPanelLayout, bad)), 1);
  SetActiveBaseDocument(nullptr);
  ::GlobalDeleteAtom(good);
  ::GlobalDeleteAtom(bad);
}

}  // namespace
