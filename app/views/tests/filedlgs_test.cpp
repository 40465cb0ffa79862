// The project file dialogs: the save dialog's type and extension following each other, the
// templates of the new-project dialog, and the open dialog's jump to the templates folder.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/userpath.h"
#include "app/views/filedlgs.h"
#include "core/seq.h"
#include "core/track.h"
#include "testing/tempdir.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

std::string ItemText(HWND dialog, int id) {
  char text[1024] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}
int ComboSelection(HWND dialog, int id) { return static_cast<int>(::SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)); }
// A key the name field hears without its text changing.
void PokeNameField(HWND dialog, const char* text) {
  ::SetDlgItemTextA(dialog, KV_FD_FILENAME, text);
  ::SendMessageA(::GetDlgItem(dialog, KV_FD_FILENAME), WM_KEYDOWN, VK_END, 0);
}
void ChooseType(HWND dialog, int position) {
  ::SendDlgItemMessageA(dialog, KV_FD_TYPECOMBO, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(KV_FD_TYPECOMBO, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, KV_FD_TYPECOMBO)));
}

TEST(SaveTypes, ExtensionsAndPositions) {
  struct Case {
    const char* extension;
    int position;
  } cases[] = {{".kvp", 0}, {".kvt", 1}, {".kvb", 2}, {".mid", 3}, {".rmi", 6},
               {".stp", 7}, {".sgp", 8}, {".kar", 9}, {".MID", -1}, {".txt", -1}};
  for (const Case& c : cases) EXPECT_EQ(kv::files::SaveTypeOfExtension(c.extension), c.position) << c.extension;
  EXPECT_STREQ(kv::files::SaveTypeExtension(2), ".kvb");
  EXPECT_STREQ(kv::files::SaveTypeExtension(4), ".mid");
  EXPECT_STREQ(kv::files::SaveTypeExtension(10), ".kvp");
  EXPECT_STREQ(kv::files::SaveTypeExtension(-1), ".kvp");
}

class FileDialogTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(templates_);
    CUserPath(0, "WorkFolder", nullptr).SetPath(work_.c_str(), TRUE);
    CUserPath(0, "TplFolder", nullptr).SetPath(templates_.c_str(), TRUE);
  }
  void TearDown() override {
    CFileSaveDlg::InstallOptionsRunner(nullptr);
    ViewTest::TearDown();
  }
  kvtest::TempDir dir_;
  std::string work_ = dir_ / "Projekte";
  std::string templates_ = dir_ / "Schablonen";
  RecordingService boxes_;
};

TEST_F(FileDialogTest, SaveTypeFollowsTheNameAndTheNameFollowsTheType) {
  doc_->m_seq->SetLoadFormat(CSeq::kFormatMidi1);
  CFileSaveDlg dialog(doc_, "song.mid");
  EXPECT_EQ(dialog.GetType(), 5);
  EXPECT_EQ(CFileSaveDlg::GetRememberedSeq(), doc_->m_seq);
  int opened = -1, afterRmi = -1, afterMid = -1;
  std::string bundle, folder, options;
  ModalScript script({[&](HWND d) {
    opened = ComboSelection(d, KV_FD_TYPECOMBO);
    folder = ItemText(d, KV_FD_FOLDER);
    options = ItemText(d, CFileSaveDlg::kOptionsId);
    PokeNameField(d, "x.rmi");
    afterRmi = ComboSelection(d, KV_FD_TYPECOMBO);
    PokeNameField(d, "x.mid");
    afterMid = ComboSelection(d, KV_FD_TYPECOMBO);
    PokeNameField(d, "x.kvp");
    ChooseType(d, 2);
    bundle = ItemText(d, KV_FD_FILENAME);
    ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(opened, 4);    // "MIDI-Format 1"
  EXPECT_EQ(afterRmi, 6);  // "RIFF-MIDI-Format 1"
  EXPECT_EQ(afterMid, 4);  // "MIDI-Format 1", the song's own
  EXPECT_EQ(bundle, "x.kvb");
  EXPECT_EQ(dialog.GetType(), 3);
  EXPECT_EQ(folder, work_);
  EXPECT_EQ(options, "&Optionen...");
}

// A typed ".mid" keeps the song's own MIDI format: the tracks of a song of several are not merged
// into one unless the user chooses "MIDI-Format 0" in the list.
TEST_F(FileDialogTest, ATypedMidiNameKeepsTheSongsFormat) {
  CSeq* seq = doc_->m_seq;
  ASSERT_LE(seq->m_tracks.GetCount(), 1);
  const struct {
    const char* what;
    int loadFormat;
    int tracks;  // added to the document's
    int chosen;  // a type chosen in the list first, -1 none
    int expected;
  } cases[] = {
      {"a project of one track", CSeq::kFormatProject, 0, -1, 3},
      {"a song loaded as format 0", CSeq::kFormatMidi0, 3, -1, 3},
      {"a song loaded as format 1", CSeq::kFormatMidi1, 0, -1, 4},
      {"a RIFF song of format 1", CSeq::kFormatRiffMidi1, 0, -1, 4},
      {"a project of several tracks", CSeq::kFormatProject, 3, -1, 4},
      {"a work file of several tracks", CSeq::kFormatWorkFile, 0, -1, 4},
      {"several tracks, format 0 chosen in the list", CSeq::kFormatProject, 0, 3, 3},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.tracks; ++i) CTrack::Create(seq, seq->m_tracks.GetCount(), 0);
    seq->SetLoadFormat(c.loadFormat);
    CFileSaveDlg dialog(doc_, "song.kvp");
    int typed = -1;
    char formatZero[64] = {};
    ModalScript script({[&](HWND d) {
      ::SendDlgItemMessageA(d, KV_FD_TYPECOMBO, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(formatZero));
      if (c.chosen >= 0) ChooseType(d, c.chosen);
      PokeNameField(d, "song.mid");
      typed = ComboSelection(d, KV_FD_TYPECOMBO);
      ClickControl(d, IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.what;
    EXPECT_EQ(typed, c.expected) << c.what;
    EXPECT_EQ(dialog.GetType(), c.expected + 1) << c.what;
    EXPECT_STREQ(formatZero, "MIDI-Format 0");
  }
}

TEST_F(FileDialogTest, TheOptionsButtonMarksTheDocumentAndTurnsCancelIntoClose) {
  doc_->SetModifiedFlag(FALSE);
  CSeq* marked = nullptr;
  CFileSaveDlg::InstallOptionsRunner([&](CSeq* seq, CWnd*) {
    marked = seq;
    return TRUE;
  });
  CFileSaveDlg dialog(doc_, "song.kvp");
  std::string cancel;
  ModalScript script({[&](HWND d) {
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CFileSaveDlg::kOptionsId, BN_CLICKED), 0);
    cancel = ItemText(d, IDCANCEL);
    ClickControl(d, IDCANCEL);
  }});
  dialog.DoModal();
  EXPECT_EQ(marked, doc_->m_seq);
  EXPECT_TRUE(doc_->IsModified());
  EXPECT_EQ(cancel, "Schließen");
}

TEST_F(FileDialogTest, TheOptionsButtonEditsTheSequencesMidiFileOptionByDefault) {
  doc_->SetModifiedFlag(FALSE);
  doc_->m_seq->SetMediaPlayerMark(FALSE);
  CFileSaveDlg dialog(doc_, "song.mid");
  std::string caption, cancel;
  UINT before = BST_CHECKED;
  ModalScript script({[&](HWND d) { ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CFileSaveDlg::kOptionsId, BN_CLICKED), 0); },
                      [&](HWND options) {
                        char text[64] = {};
                        ::GetWindowTextA(options, text, sizeof text);
                        caption = text;
                        before = ::IsDlgButtonChecked(options, CMarkMidiDlg::kMarkId);
                        ::CheckDlgButton(options, CMarkMidiDlg::kMarkId, BST_CHECKED);
                        ClickControl(options, IDOK);
                      },
                      [&](HWND d) {
                        cancel = ItemText(d, IDCANCEL);
                        ClickControl(d, IDCANCEL);
                      }});
  dialog.DoModal();
  EXPECT_EQ(caption, "Dateioptionen");
  EXPECT_EQ(before, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_NE(doc_->m_seq->GetMediaPlayerMark(), 0);
  EXPECT_TRUE(doc_->IsModified());
  EXPECT_EQ(cancel, "Schließen");
}

TEST_F(FileDialogTest, WithoutTemplatesTheNewProjectDialogEndsAtOnceWithNormal) {
  CFileNewDlg dialog;
  ModalScript none({});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strName, "Normal");
  // A folder that is gone offers "Normal" too.
  CUserPath(0, "TplFolder", nullptr).SetPath((dir_ / "fehlt").c_str(), TRUE);
  CFileNewDlg again;
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(again.m_strName, "Normal");
}

TEST_F(FileDialogTest, TheNewProjectDialogListsEachTemplateNameOnce) {
  for (const char* name : {"Rock.KVT", "Rock.tpl", "rock.kvt", "Jazz.tpl", "Normal.kvt", ".Versteckt.kvt", "Notiz.txt"}) {
    std::ofstream(templates_ + "/" + name) << "x";
  }
  std::filesystem::create_directories(templates_ + "/Ordner.kvt");
  CFileNewDlg dialog;
  std::vector<std::string> names;
  std::string selected;
  ModalScript script({[&](HWND d) {
    HWND list = ::GetDlgItem(d, CFileNewDlg::kListId);
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      names.push_back(text);
    }
    char text[256] = {};
    ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(::SendMessageA(list, LB_GETCURSEL, 0, 0)), reinterpret_cast<LPARAM>(text));
    selected = text;
    // A double click chooses.
    ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(0), 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CFileNewDlg::kListId, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
  }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Jazz", "Normal", "Rock", "rock"}));
  EXPECT_EQ(selected, "Normal");
  EXPECT_EQ(dialog.m_strName, "Jazz");
}

TEST_F(FileDialogTest, TheOpenDialogJumpsToTheTemplatesFolderAndClearsTheName) {
  kv::files::OpenFolderEntry() = 0;
  CFileOpenDlg dialog;
  std::string before, after, name;
  int entries = 0;
  bool focused = false;
  ModalScript script({[&](HWND d) {
                        before = ItemText(d, KV_FD_FOLDER);
                        entries = static_cast<int>(::SendDlgItemMessageA(d, CFileOpenDlg::kFolderListId, CB_GETCOUNT, 0, 0));
                        ::SendDlgItemMessageA(d, CFileOpenDlg::kFolderListId, CB_SETCURSEL, 1, 0);
                        ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CFileOpenDlg::kFolderListId, CBN_SELCHANGE),
                                       reinterpret_cast<LPARAM>(::GetDlgItem(d, CFileOpenDlg::kFolderListId)));
                      },
                      [&](HWND d) {
                        after = ItemText(d, KV_FD_FOLDER);
                        name = ItemText(d, KV_FD_FILENAME);
                        focused = ::GetFocus() == ::GetDlgItem(d, CFileOpenDlg::kFolderListId);
                        ClickControl(d, IDCANCEL);
                      }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(before, work_);
  EXPECT_EQ(after, templates_);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(focused);
  EXPECT_EQ(kv::files::OpenFolderEntry(), 1);
  kv::files::OpenFolderEntry() = 0;
}

}  // namespace

// The open dialog's folder row lies inside the dialog with a margin below it, and its label and
// the list's entries are shown whole in the dialog's font.
TEST_F(FileDialogTest, TheOpenDialogsFolderRowShowsItsTextsWhole) {
  CFileOpenDlg dialog;
  RECT client{}, label{}, list{};
  int labelText = 0, widestEntry = 0, arrow = 0;
  ModalScript script({[&](HWND d) {
    ::GetClientRect(d, &client);
    HWND folders = ::GetDlgItem(d, CFileOpenDlg::kFolderListId);
    ::GetWindowRect(folders, &list);
    ::MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&list), 2);
    HDC dc = ::GetDC(d);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(d, WM_GETFONT, 0, 0)));
    auto width = [&](const std::string& text) {
      SIZE size{};
      ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
      return static_cast<int>(size.cx);
    };
    for (HWND c = ::GetWindow(d, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
      char text[256] = {};
      ::GetWindowTextA(c, text, sizeof text);
      if (std::string(text) != "&Gehe zu Ordner:") continue;
      ::GetWindowRect(c, &label);
      ::MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&label), 2);
      labelText = width("Gehe zu Ordner:");
    }
    const int count = static_cast<int>(::SendMessageA(folders, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendMessageA(folders, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      widestEntry = std::max(widestEntry, width(text));
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(d, dc);
    arrow = ::GetSystemMetrics(SM_CXVSCROLL);
    ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_GT(labelText, 0) << "no label";
  EXPECT_LE(labelText, label.right - label.left);
  EXPECT_LE(label.right, list.left);
  EXPECT_GT(widestEntry, 0);
  EXPECT_LE(widestEntry + arrow + 4, list.right - list.left);
  EXPECT_LE(list.right, client.right);
  // A margin below the row (the list's window is its field, the dropped-down part comes apart).
  EXPECT_LE(label.bottom + 4, client.bottom);
  EXPECT_LE(list.bottom + 4, client.bottom) << list.top << "-" << list.bottom << " of " << client.bottom;
}
