// Message dialogs, the input query and the file dialogs, answered by a dialog service or by
// injected input.
#include <gtest/gtest.h>

#include "headless.h"

#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/ui/commdlg.h"
#include "platform/ui/testing.h"
#include "platform/vcl/clipbrd.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"

namespace {

using namespace vcl;
namespace ut = kv::ui::testing;


struct Service : kv::ui::DialogService {
  Service() { kv::ui::SetDialogService(this); }
  ~Service() override { kv::ui::SetDialogService(nullptr); }
  struct Box {
    HWND owner;
    std::string text, caption;
    UINT type;
  };
  std::vector<Box> boxes;
  std::deque<int> answers;
  std::string filter, defExt;
  DWORD flags = 0;
  std::string file;
  std::optional<int> MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    boxes.push_back({owner, text, caption, type});
    int a = answers.empty() ? IDOK : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  std::optional<BOOL> FileDialog(bool, OPENFILENAMEA& ofn) override {
    for (const char* p = ofn.lpstrFilter; p && *p; p += std::strlen(p) + 1) filter += std::string(p) + ";";
    defExt = ofn.lpstrDefExt ? ofn.lpstrDefExt : "";
    flags = ofn.Flags;
    if (file.empty()) return FALSE;
    return kv::ui::FillFileResult(ofn, file);
  }
};

TEST(DialogsTest, MessageDlgMapsButtonsAndAnswers) {
  Service service;
  struct Case {
    TMsgDlgButtons buttons;
    UINT flags;
    int answer;
    TModalResult expected;
  };
  const Case cases[] = {
      {mbYesNo, MB_YESNO, IDYES, mrYes},
      {mbYesNoCancel, MB_YESNOCANCEL, IDCANCEL, mrCancel},
      {mbOKCancel, MB_OKCANCEL, IDOK, mrOk},
      {mbOK, MB_OK, IDOK, mrOk},
      {mbAbort | mbRetry | mbIgnore, MB_ABORTRETRYIGNORE, IDRETRY, mrRetry},
  };
  for (const Case& c : cases) {
    service.answers = {c.answer};
    EXPECT_EQ(MessageDlg("Wirklich löschen?", TMsgDlgType::mtConfirmation, c.buttons), c.expected);
    EXPECT_EQ(service.boxes.back().type & MB_TYPEMASK, c.flags);
    EXPECT_EQ(service.boxes.back().type & MB_ICONMASK, MB_ICONQUESTION);
    EXPECT_TRUE(service.boxes.back().type & MB_TASKMODAL);
  }
}

TEST(DialogsTest, ABoxWhileNoFormShowsComesOnTopWithoutOwner) {
  Service service;
  auto* main = new TForm(Application());
  Application()->SetMainForm(main);
  main->Show();
  ShowMessage("sichtbar");
  EXPECT_EQ(service.boxes.back().owner, main->Handle());
  EXPECT_FALSE(service.boxes.back().type & MB_TOPMOST);
  main->Hide();  // in the tray
  ShowMessage("aus dem Tray");
  EXPECT_EQ(service.boxes.back().owner, nullptr);
  EXPECT_TRUE(service.boxes.back().type & MB_TOPMOST);
  EXPECT_TRUE(service.boxes.back().type & MB_SETFOREGROUND);
  delete main;
  EXPECT_EQ(Application()->MainForm(), nullptr);
}

TEST(DialogsTest, InputQueryTakesTheTypedTextOnlyForOK) {
  struct Case {
    UINT finalKey;
    bool ok;
    std::string expected;
  };
  for (const Case& c : {Case{VK_RETURN, true, "neu"}, Case{VK_ESCAPE, false, "alt"}}) {
    std::string value = "alt";
    int step = 0;
    ut::SetModalDriver([&](HWND) {
      switch (step++) {
        case 0:
          // Replace the preset text.
          SendMessageA(GetFocus(), EM_SETSEL, 0, -1);
          for (const char* ch : {"n", "e", "u"}) ut::TypeKey(static_cast<UINT>(ch[0] - 'a' + 'A'), ch);
          return true;
        case 1: ut::TypeKey(c.finalKey); return true;
        default: return false;
      }
    });
    EXPECT_EQ(InputQuery("Ordner", "Name des Ordners:", value), c.ok);
    EXPECT_EQ(value, c.expected);
    ut::SetModalDriver(nullptr);
  }
}

TEST(DialogsTest, FileDialogsTakeFilterStringsAndReportTheChoice) {
  Service service;
  TSaveDialog save(nullptr);
  save.Filter = "Adressbücher (*.csv)|*.csv|Alle Dateien|*.*";
  save.DefaultExt = "csv";
  save.Options |= ofOverwritePrompt;
  service.file = "/tmp/adressen.csv";
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(service.filter, "Adressbücher (*.csv);*.csv;Alle Dateien;*.*;");
  EXPECT_EQ(service.defExt, "csv");
  EXPECT_TRUE(service.flags & OFN_OVERWRITEPROMPT);
  EXPECT_EQ(save.FileName, "/tmp/adressen.csv");
  ASSERT_EQ(save.Files.Count(), 1);
  service.file.clear();
  TOpenDialog open(nullptr);
  open.FileName = "vorher.txt";
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, "vorher.txt");
}

}  // namespace

namespace {

TEST(ClipboardTest, TextGoesRoundAndClears) {
  for (const char* text : {"Grüße aus dem Postfach", "", "zwei\r\nZeilen"}) {
    vcl::Clipboard()->SetAsText(text);
    EXPECT_TRUE(vcl::Clipboard()->HasText());
    EXPECT_EQ(vcl::Clipboard()->AsText(), text);
  }
  vcl::Clipboard()->Clear();
  EXPECT_FALSE(vcl::Clipboard()->HasText());
  EXPECT_EQ(vcl::Clipboard()->AsText(), "");
}

}  // namespace
