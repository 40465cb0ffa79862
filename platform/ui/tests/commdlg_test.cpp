// Message boxes and the common dialogs: the real dialogs driven by injected input, and the
// service that answers them without a user.
#include "ui_test_util.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/ui/commdlg.h"
#include "platform/ui/shellapi.h"

namespace {

using kv::ui::testing::TypeKey;
using kvtest::ModalScript;
using kvtest::TypeText;

class CommDlgTest : public kvtest::UiTest {};

TEST_F(CommDlgTest, MessageBoxButtonsDefaultsAndEscape) {
  struct Case {
    const char* what;
    UINT type;
    UINT key;
    int expected;
  } cases[] = {
      {"OK with Enter", MB_OK, VK_RETURN, IDOK},
      {"OK with Esc", MB_OK, VK_ESCAPE, IDOK},
      {"second button is the default", MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
      {"Esc cancels", MB_YESNOCANCEL, VK_ESCAPE, IDCANCEL},
      {"Esc does nothing without Cancel, the driver then gives up", MB_YESNO, VK_ESCAPE, IDNO},
      {"Retry first", MB_RETRYCANCEL | MB_ICONEXCLAMATION, VK_RETURN, IDRETRY},
  };
  for (const auto& c : cases) {
    UINT key = c.key;
    std::string caption;
    ModalScript script({[&caption, key](HWND box) {
      char t[64];
      GetWindowTextA(box, t, sizeof t);
      caption = t;
      TypeKey(key);
    }});
    EXPECT_EQ(MessageBoxA(nullptr, "Projekt speichern?", nullptr, c.type), c.expected) << c.what;
    EXPECT_EQ(caption, "Fehler") << c.what;
  }
  // A mnemonic presses its button.
  ModalScript script({[](HWND) { TypeKey('N', "n"); }});
  EXPECT_EQ(MessageBoxA(nullptr, "Weiter?", "Frage", MB_YESNO), IDNO);
}

// Each kind of box shows the system's icon of its kind, and the four icons differ in their marks.
TEST_F(CommDlgTest, MessageBoxesShowTheSystemIconOfTheirKind) {
  const std::pair<UINT, LPCSTR> kinds[] = {{MB_ICONHAND, IDI_HAND}, {MB_ICONQUESTION, IDI_QUESTION},
                                           {MB_ICONEXCLAMATION, IDI_EXCLAMATION}, {MB_ICONASTERISK, IDI_ASTERISK}};
  for (const auto& [type, name] : kinds) {
    HANDLE shown = nullptr;
    std::vector<std::string> texts;
    ModalScript script({[&](HWND box) {
      for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char t[64] = {};
        GetWindowTextA(child, t, sizeof t);
        texts.emplace_back(t);
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) shown = reinterpret_cast<HANDLE>(SendMessageA(child, STM_GETIMAGE, IMAGE_ICON, 0));
      }
      TypeKey(VK_RETURN);
    }});
    MessageBoxA(nullptr, "Fertig.", "Hinweis", MB_OK | type);
    EXPECT_EQ(shown, LoadIconA(nullptr, name)) << type;
    for (const char* letter : {"i", "!", "?", "X"}) EXPECT_EQ(std::count(texts.begin(), texts.end(), letter), 0) << type;
  }
  const int size = GetSystemMetrics(SM_CXICON);
  std::vector<std::vector<COLORREF>> pictures;
  HDC screen = GetDC(nullptr);
  for (const auto& kind : kinds) {
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ASSERT_TRUE(DrawIcon(dc, 0, 0, LoadIconA(nullptr, kind.second)));
    std::vector<COLORREF> pixels;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) pixels.push_back(GetPixel(dc, x, y) == RGB(255, 255, 255) ? 1 : 0);
    pictures.push_back(pixels);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  ReleaseDC(nullptr, screen);
  for (size_t a = 0; a < pictures.size(); ++a)
    for (size_t b = a + 1; b < pictures.size(); ++b) EXPECT_NE(pictures[a], pictures[b]) << "the marks of icons " << a << " and " << b;
}

TEST_F(CommDlgTest, ServiceAnswersBeforeAnyWindowIsMade) {
  kvtest::RecordingService service;
  service.answers = {IDYES};
  int windowsBefore = 0;
  EnumWindows([](HWND, LPARAM p) { ++*reinterpret_cast<int*>(p); return TRUE; }, reinterpret_cast<LPARAM>(&windowsBefore));
  kv::ui::testing::SetModalDriver([](HWND) -> bool { ADD_FAILURE() << "a modal loop ran"; return false; });
  EXPECT_EQ(AfxMessageBox("Überschreiben?", MB_YESNO), IDYES);
  EXPECT_EQ(service.texts, std::vector<std::string>{"Überschreiben?"});
  char file[260] = "alt.mid";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  service.files = {"/tmp/projekte/neu.kvw"};
  EXPECT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_STREQ(file, "/tmp/projekte/neu.kvw");
  EXPECT_EQ(ofn.nFileOffset, 14);
  EXPECT_EQ(ofn.nFileExtension, 18);
  char small[8];
  ofn.lpstrFile = small;
  ofn.nMaxFile = sizeof small;
  service.files = {"/tmp/projekte/neu.kvw"};
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  kv::ui::testing::SetModalDriver(nullptr);
}

class FileDialogTest : public CommDlgTest {
 protected:
  void SetUp() override {
    CommDlgTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("kvui_fd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "Lieder");
    for (const char* f : {"a.mid", "b.MID", "c.kvw", "notiz.txt"}) std::ofstream(dir / f) << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    CommDlgTest::TearDown();
  }
  static std::vector<std::string> Listed(HWND d) {
    HWND list = GetDlgItem(d, KV_FD_FILELIST);
    std::vector<std::string> out;
    int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char t[256];
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
      out.emplace_back(t);
    }
    return out;
  }
  std::filesystem::path dir;
};

class WatchedFileDialog : public CFileDialog {
 public:
  using CFileDialog::CFileDialog;
  std::vector<std::string> events;
  BOOL reject = FALSE;

 protected:
  void OnInitDone() override { events.push_back("init"); }
  void OnTypeChange() override { events.push_back("type" + std::to_string(m_ofn.nFilterIndex)); }
  void OnFolderChange() override { events.push_back("folder"); }
  void OnFileNameChange() override { events.push_back("select"); }
  BOOL OnFileNameOK() override {
    events.push_back("ok");
    BOOL r = reject;
    reject = FALSE;
    return r;
  }
};

TEST_F(FileDialogTest, ListsByTypeNavigatesFoldersAndReturnsTheTypedPath) {
  std::string start = (dir / "").string();
  WatchedFileDialog dlg(TRUE, "mid", start.c_str(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "MIDI-Datei (*.mid)|*.mid|Projekt|*.kvw||");
  std::vector<std::string> first, second;
  kvtest::RecordingService service;
  ModalScript script({[&](HWND d) {
                        first = Listed(d);
                        SetFocus(GetDlgItem(d, KV_FD_TYPECOMBO));
                        TypeKey(VK_DOWN);
                      },
                      [&](HWND d) {
                        second = Listed(d);
                        SetFocus(GetDlgItem(d, KV_FD_FILENAME));
                        TypeText("Lieder");
                        TypeKey(VK_RETURN);  // a folder: the dialog goes there
                      },
                      [&](HWND d) {
                        EXPECT_TRUE(Listed(d).empty());
                        TypeText("fehlt");
                        TypeKey(VK_RETURN);  // must exist: refused with a message
                      },
                      [&](HWND d) {
                        EXPECT_TRUE(IsWindowVisible(d));
                        kvtest::ClickControl(d, KV_FD_UP);
                      },
                      [&](HWND d) {
                        HWND list = GetDlgItem(d, KV_FD_FILELIST);
                        RECT r;
                        SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
                        kv::ui::testing::Click(list, 5, (r.top + r.bottom) / 2);  // c.kvw
                      },
                      [&](HWND) { TypeKey(VK_RETURN); }});
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(first, (std::vector<std::string>{"[Lieder]", "a.mid", "b.MID"}));
  EXPECT_EQ(second, (std::vector<std::string>{"[Lieder]", "c.kvw"}));
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_NE(service.texts[0].find("fehlt.mid"), std::string::npos);  // the default extension was added
  EXPECT_EQ(std::string(dlg.GetPathName().GetString()), (dir / "c.kvw").string());
  EXPECT_STREQ(dlg.GetFileName(), "c.kvw");
  EXPECT_STREQ(dlg.GetFileExt(), "kvw");
  EXPECT_EQ(dlg.m_ofn.nFilterIndex, 2u);
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"init", "type2", "folder", "folder", "select", "ok"}));
}

TEST_F(FileDialogTest, SaveAsksBeforeReplacingAndTheNameCheckCanRefuse) {
  WatchedFileDialog dlg(FALSE, nullptr, (dir / "a.mid").c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Alle|*.*||");
  kvtest::RecordingService service;
  service.answers = {IDNO, IDYES};
  dlg.reject = TRUE;
  ModalScript script({[](HWND) { TypeKey(VK_RETURN); },   // replace? No
                      [](HWND) { TypeKey(VK_RETURN); },   // replace? Yes, but the check refuses
                      [](HWND) { TypeKey(VK_RETURN); }});  // Yes, accepted
  service.answers = {IDNO, IDYES, IDYES};
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(service.texts.size(), 3u);
  EXPECT_EQ(std::count(dlg.events.begin(), dlg.events.end(), "ok"), 2);
}

UINT_PTR CALLBACK Hook(HWND, UINT message, WPARAM, LPARAM lParam) {
  static std::vector<UINT>* codes = nullptr;
  if (message == WM_INITDIALOG) codes = reinterpret_cast<std::vector<UINT>*>(reinterpret_cast<OPENFILENAMEA*>(lParam)->lCustData);
  if (message == WM_NOTIFY && codes) codes->push_back(reinterpret_cast<OFNOTIFYA*>(lParam)->hdr.code);
  return 0;
}

TEST_F(FileDialogTest, FlatDialogCallsItsHookAndAddsTheChildTemplate) {
  kv::ui::DialogTemplate child;
  child.cx = 200, child.cy = 30;
  kv::ui::DialogItemTemplate go;
  go.id = 1741;
  go.className = "COMBOBOX";
  go.style = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_TABSTOP;
  go.x = 60, go.y = 5, go.cx = 120, go.cy = 60;
  child.items.push_back(go);
  kv::ui::RegisterDialogTemplate(nullptr, 544, child);
  std::vector<UINT> codes;
  char file[260] = "a.mid";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  std::string folder = dir.string();
  ofn.lpstrInitialDir = folder.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY;
  ofn.lpfnHook = Hook;
  ofn.lpTemplateName = MAKEINTRESOURCEA(544);
  ofn.lCustData = reinterpret_cast<LPARAM>(&codes);
  bool childThere = false;
  ModalScript script({[&](HWND d) {
    childThere = GetDlgItem(d, 1741) != nullptr;
    TypeKey(VK_RETURN);
  }});
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_TRUE(childThere);
  EXPECT_EQ(std::string(file), (dir / "a.mid").string());
  EXPECT_EQ(codes, (std::vector<UINT>{CDN_INITDONE, CDN_FILEOK}));
  kv::ui::ResetResourcesForTesting();
}

std::vector<UINT>* g_panelMessages = nullptr;

UINT_PTR CALLBACK PanelHook(HWND, UINT message, WPARAM wParam, LPARAM) {
  // The panel's button and the dialog's own buttons (the edit fields' notifications come too).
  const UINT id = LOWORD(wParam);
  if (g_panelMessages != nullptr && message == WM_COMMAND && (id == 443 || id == IDOK || id == IDCANCEL))
    g_panelMessages->push_back(id);
  if (g_panelMessages != nullptr && message == WM_DESTROY) g_panelMessages->push_back(0u);
  return 0;
}

TEST_F(FileDialogTest, TheHookHearsThePanelsCommandsAndTheDialogGivesThePath) {
  kv::ui::DialogTemplate child;
  child.cx = 200, child.cy = 20;
  kv::ui::DialogItemTemplate play;
  play.id = 443;
  play.className = "BUTTON";
  play.text = "&Wiedergeben";
  play.style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP;
  play.x = 5, play.y = 2, play.cx = 60, play.cy = 14;
  child.items.push_back(play);
  kv::ui::RegisterDialogTemplate(nullptr, 251, child);
  std::vector<UINT> messages;
  g_panelMessages = &messages;
  char file[260] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  const std::string folder = dir.string();
  ofn.lpstrInitialDir = folder.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY;
  ofn.lpfnHook = PanelHook;
  ofn.lpTemplateName = MAKEINTRESOURCEA(251);
  std::string path, fileName, shortBuffer = "untouched";
  LRESULT needed = 0;
  ModalScript script({[&](HWND d) {
    SetDlgItemTextA(d, KV_FD_FILENAME, "a.mid");
    char buffer[260] = {};
    SendMessageA(d, CDM_GETFILEPATH, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    path = buffer;
    SendMessageA(d, CDM_GETSPEC, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    fileName = buffer;
    needed = SendMessageA(d, CDM_GETFILEPATH, 3, reinterpret_cast<LPARAM>(shortBuffer.data()));
    kvtest::ClickControl(d, 443);
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  g_panelMessages = nullptr;
  EXPECT_EQ(path, (dir / "a.mid").string());
  EXPECT_EQ(fileName, "a.mid");
  EXPECT_EQ(needed, static_cast<LRESULT>(path.size() + 1));
  EXPECT_EQ(shortBuffer, "untouched");  // too small: nothing copied
  EXPECT_EQ(messages, (std::vector<UINT>{443u, static_cast<UINT>(IDCANCEL), 0u}));
  kv::ui::ResetResourcesForTesting();
}

TEST_F(CommDlgTest, ColourPickerTakesAClickedSwatchAndTheRgbFields) {
  CColorDialog dlg(RGB(1, 2, 3));
  ModalScript script({[](HWND d) { kvtest::ClickControl(d, KV_CC_BASIC + 8); },  // pure red
                      [](HWND d) {
                        char t[8];
                        GetDlgItemTextA(d, KV_CC_RED, t, sizeof t);
                        EXPECT_STREQ(t, "255");
                        kvtest::ClickControl(d, IDOK);
                      }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetColor(), RGB(255, 0, 0));
  CColorDialog typed(RGB(0, 0, 0));
  ModalScript script2({[](HWND d) {
    SetFocus(GetDlgItem(d, KV_CC_BLUE));
    SendDlgItemMessageA(d, KV_CC_BLUE, EM_SETSEL, 0, -1);
    TypeText("128");
    TypeKey(VK_RETURN);
  }});
  EXPECT_EQ(typed.DoModal(), IDOK);
  EXPECT_EQ(typed.GetColor(), RGB(0, 0, 128));
  ModalScript cancel({[](HWND) { TypeKey(VK_ESCAPE); }});
  CColorDialog untouched(RGB(9, 9, 9));
  EXPECT_EQ(untouched.DoModal(), IDCANCEL);
  EXPECT_EQ(untouched.GetColor(), RGB(9, 9, 9));
}

TEST_F(CommDlgTest, FontPickerReturnsFaceStyleAndSize) {
  LOGFONTA lf{};
  std::strcpy(lf.lfFaceName, "Arial");
  lf.lfHeight = -13;
  CFontDialog dlg(&lf);
  ModalScript script({[](HWND d) {
    SendDlgItemMessageA(d, KV_CF_STYLE, CB_SETCURSEL, 2, 0);  // bold
    SetDlgItemTextA(d, KV_CF_SIZE, "14");
    TypeKey(VK_RETURN);
  }});
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.IsBold());
  EXPECT_FALSE(dlg.IsItalic());
  EXPECT_EQ(dlg.GetSize(), 140);
  LOGFONTA out;
  dlg.GetCurrentFont(&out);
  EXPECT_EQ(out.lfHeight, -MulDiv(14, 96, 72));
  EXPECT_FALSE(dlg.GetFaceName().IsEmpty());
}

TEST_F(CommDlgTest, FontPickerKeepsALimitedSizeInItsRange) {
  for (const auto& [typed, want] : {std::pair<const char*, int>{"8", 180}, {"120", 960}, {"30", 300}}) {
    LOGFONTA lf{};
    std::strcpy(lf.lfFaceName, "Arial");
    CFontDialog dlg(&lf, CF_SCREENFONTS | CF_LIMITSIZE);
    dlg.m_cf.nSizeMin = 18;
    dlg.m_cf.nSizeMax = 96;
    ModalScript script({[typed = typed](HWND d) {
      SetDlgItemTextA(d, KV_CF_SIZE, typed);
      TypeKey(VK_RETURN);
    }});
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetSize(), want) << typed;
  }
}

}  // namespace
