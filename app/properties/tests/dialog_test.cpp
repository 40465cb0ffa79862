// Property dialogs, pages and sheets driven by injected input: binding by control class, refused
// text, radio groups, sliders, cancelling, the one-page sheet and the page stream.
#include "ui_test_util.h"

#include "app/framework/activeseq.h"
#include "app/framework/appsettings.h"
#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/resource.h"
#include "app/controls/spinctrl.h"

namespace {

using kv::ui::DialogItemTemplate;
using kv::ui::DialogTemplate;
using kv::ui::testing::TypeKey;
using kvtest::ModalScript;
using kvtest::TypeText;

constexpr UINT kDialogId = 9001, kPage1Id = 9002, kPage2Id = 9003;
constexpr int kValue = 100, kName = 101, kFlag = 102, kRadio = 110, kSlider = 120, kList = 130;

constexpr auto Ctl = MakeDialogItem;

DialogTemplate ValuesTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Werte";
  t.cx = 220, t.cy = 150;
  t.items = {Ctl(kValue, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 5, 60, 13),
             Ctl(kName, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 22, 100, 13),
             Ctl(kFlag, "BUTTON", "&Aktiv", BS_AUTOCHECKBOX | WS_TABSTOP, 50, 38, 100, 10),
             Ctl(kRadio, "BUTTON", "Eins", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 52, 50, 10),
             Ctl(kRadio + 1, "BUTTON", "Zwei", BS_AUTORADIOBUTTON, 5, 64, 50, 10),
             Ctl(kRadio + 2, "BUTTON", "Drei", BS_AUTORADIOBUTTON, 5, 76, 50, 10),
             Ctl(kSlider, TRACKBAR_CLASS, "", TBS_VERT | WS_TABSTOP | WS_GROUP, 120, 50, 20, 80),
             Ctl(kList, "LISTBOX", "", LBS_NOTIFY | WS_BORDER | WS_TABSTOP, 150, 50, 60, 40),
             Ctl(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 110, 130, 50, 14),
             Ctl(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 165, 130, 50, 14)};
  return t;
}

DialogTemplate PageTemplate(const char* caption) {
  DialogTemplate t;
  t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
  t.caption = caption;
  t.cx = 160, t.cy = 60;
  t.items = {Ctl(kValue, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 5, 60, 13)};
  return t;
}

std::string FieldText(HWND dialog, int id) {
  char text[128] = {0};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

class GenDialogTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::app::ResetSettings();
    kv::ui::RegisterDialogTemplate(nullptr, kDialogId, ValuesTemplate());
    kv::ui::RegisterDialogTemplate(nullptr, kPage1Id, PageTemplate("Allgemein"));
    kv::ui::RegisterDialogTemplate(nullptr, kPage2Id, PageTemplate("Erweitert"));
  }
};

TEST_F(GenDialogTest, RefusedTextWarnsWithTheRangeAndKeepsTheDialogOpen) {
  CPropInt value(3, 1, 16);
  CGenDialog dlg(kDialogId, nullptr);
  ASSERT_TRUE(dlg.AddProperty(kValue, &value));
  EXPECT_FALSE(dlg.AddProperty(kValue, &value));
  kvtest::RecordingService service;
  bool stayed = false;
  int valueWhileOpen = 0;
  ModalScript script({[&](HWND d) {
                        EXPECT_EQ(FieldText(d, kValue), "3");
                        SetFocus(GetDlgItem(d, kValue));
                        SendDlgItemMessageA(d, kValue, EM_SETSEL, 0, -1);
                        TypeText("20");
                        TypeKey(VK_RETURN);
                      },
                      [&](HWND d) {
                        stayed = IsWindowVisible(d) != FALSE && GetFocus() == GetDlgItem(d, kValue);
                        valueWhileOpen = value.m_value;
                        SendDlgItemMessageA(d, kValue, EM_SETSEL, 0, -1);
                        TypeText("5");
                        TypeKey(VK_RETURN);
                      }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Bitte geben Sie einen Wert zwischen 1 und 16 ein");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(valueWhileOpen, 3);
  EXPECT_EQ(value.m_value, 5);
}

TEST_F(GenDialogTest, TextWithoutARangeIsRefusedSilently) {
  CPropText name("kurz", 4);
  CGenDialog dlg(kDialogId, nullptr);
  dlg.AddProperty(kName, &name);
  kvtest::RecordingService service;
  bool focusOnField = false;
  ModalScript script({[&](HWND d) {
                        SetFocus(GetDlgItem(d, kName));
                        SendDlgItemMessageA(d, kName, EM_SETSEL, 0, -1);
                        TypeText("zulang");
                        TypeKey(VK_RETURN);
                      },
                      [&](HWND d) {
                        focusOnField = GetFocus() == GetDlgItem(d, kName);
                        TypeKey(VK_ESCAPE);
                      }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(service.texts.empty());
  EXPECT_TRUE(focusOnField);
  EXPECT_STREQ(name.m_text.GetString(), "kurz");
}

TEST_F(GenDialogTest, RadioGroupsChecksAndSliders) {
  CPropEnum<int> choice(2, 0, 2);
  CPropBool flag(1);
  CPropInt level(100, 0, 127);
  CGenDialog dlg(kDialogId, nullptr);
  dlg.AddProperty(kRadio, &choice);
  dlg.AddProperty(kFlag, &flag);
  dlg.AddProperty(kSlider, &level);
  dlg.AddProperty(4711, &level);  // no such control: not adapted
  bool shown = false;
  ModalScript script({[&](HWND d) {
                        shown = IsDlgButtonChecked(d, kRadio + 2) == BST_CHECKED &&
                                IsDlgButtonChecked(d, kRadio) == BST_UNCHECKED &&
                                IsDlgButtonChecked(d, kFlag) == BST_CHECKED &&
                                SendDlgItemMessageA(d, kSlider, TBM_GETPOS, 0, 0) == 27;
                        EXPECT_EQ(SendDlgItemMessageA(d, kSlider, TBM_GETRANGEMAX, 0, 0), 127);
                        EXPECT_EQ(dlg.m_map.GetItem(4711), nullptr);
                        // None checked: -1, which the property refuses.
                        for (int i = 0; i < 3; ++i) CheckDlgButton(d, kRadio + i, BST_UNCHECKED);
                        CheckDlgButton(d, kFlag, BST_UNCHECKED);
                        SendDlgItemMessageA(d, kSlider, TBM_SETPOS, TRUE, 7);
                        TypeKey(VK_RETURN);
                      }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(shown);
  EXPECT_EQ(choice.Get(), 2);
  EXPECT_EQ(flag.m_value, 0);
  EXPECT_EQ(level.m_value, 120);  // vertical: 127 + 0 - 7
}

TEST_F(GenDialogTest, CancelPutsTheValuesBack) {
  CPropInt value(3, 1, 16);
  CGenDialog dlg(kDialogId, nullptr);
  dlg.AddProperty(kValue, &value);
  ModalScript script({[&](HWND d) {
                        SetFocus(GetDlgItem(d, kValue));
                        SendDlgItemMessageA(d, kValue, EM_SETSEL, 0, -1);
                        TypeText("9");
                      },
                      [&](HWND) {
                        dlg.UpdateData(TRUE);  // saved into the property while open
                        EXPECT_EQ(value.m_value, 9);
                        TypeKey(VK_ESCAPE);
                      }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(value.m_value, 3);
}

TEST_F(GenDialogTest, DoubleClickInAListAccepts) {
  CGenDialog dlg(kDialogId, nullptr);
  ModalScript script({[&](HWND d) {
                        SendDlgItemMessageA(d, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Eins"));
                        HWND list = GetDlgItem(d, kList);
                        SendMessageA(d, WM_COMMAND, MAKEWPARAM(kList, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
                      }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

class CountPage : public CGenPropertyPage {
 public:
  CountPage(UINT id, CProperty* property) : CGenPropertyPage(id) { AddProperty(kValue, property); }
};

TEST_F(GenDialogTest, CancelInASheetRestoresEveryPage) {
  CPropInt a(4, 0, 100);
  CPropInt b(8, 0, 100);
  CountPage p1(kPage1Id, &a);
  CountPage p2(kPage2Id, &b);
  CGenPropertySheet sheet("Optionen", nullptr, 0);
  sheet.AddPage(&p1);
  sheet.AddPage(&p2);
  EXPECT_EQ(sheet.m_psh.dwFlags & 0x280u, 0x280u);
  bool buttonsBeside = false;
  ModalScript script({[&](HWND d) {
                        // OK and Cancel stand in one column to the right of the tabs.
                        RECT tab, ok, cancel;
                        GetWindowRect(GetDlgItem(d, AFX_IDC_TAB_CONTROL), &tab);
                        GetWindowRect(GetDlgItem(d, IDOK), &ok);
                        GetWindowRect(GetDlgItem(d, IDCANCEL), &cancel);
                        buttonsBeside = ok.left > tab.right && cancel.left == ok.left && cancel.top > ok.bottom;
                        SetFocus(p1.GetDlgItem(kValue)->m_hWnd);
                        SendMessageA(p1.GetDlgItem(kValue)->m_hWnd, EM_SETSEL, 0, -1);
                        TypeText("44");
                      },
                      [&](HWND) { sheet.SetActivePage(1); },  // leaving the page saves it
                      [&](HWND) {
                        EXPECT_EQ(a.m_value, 44);
                        SetFocus(p2.GetDlgItem(kValue)->m_hWnd);
                        SendMessageA(p2.GetDlgItem(kValue)->m_hWnd, EM_SETSEL, 0, -1);
                        TypeText("88");
                      },
                      [&](HWND) { sheet.SetActivePage(0); },
                      [&](HWND) {
                        EXPECT_EQ(b.m_value, 88);
                        sheet.SetActivePage(1);
                      },
                      [&](HWND) { TypeKey(VK_ESCAPE); }});
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(a.m_value, 4);
  EXPECT_EQ(b.m_value, 8);
  EXPECT_EQ(sheet.m_psh.nStartPage, 1u);  // shown again, the sheet opens on the page last used
  EXPECT_TRUE(buttonsBeside);
}

TEST_F(GenDialogTest, ARefusedFieldKeepsTheSheetOpen) {
  CPropInt a(4, 0, 100);
  CountPage page(kPage1Id, &a);
  CGenPropertySheet sheet("Optionen", nullptr, 0);
  sheet.AddPage(&page);
  kvtest::RecordingService service;
  bool open = false;
  ModalScript script({[&](HWND) {
                        SetFocus(page.GetDlgItem(kValue)->m_hWnd);
                        SendMessageA(page.GetDlgItem(kValue)->m_hWnd, EM_SETSEL, 0, -1);
                        TypeText("500");
                        TypeKey(VK_RETURN);
                      },
                      [&](HWND d) {
                        open = IsWindowVisible(d) != FALSE;
                        SendMessageA(page.GetDlgItem(kValue)->m_hWnd, EM_SETSEL, 0, -1);
                        TypeText("50");
                        TypeKey(VK_RETURN);
                      }});
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Bitte geben Sie einen Wert zwischen 0 und 100 ein");
  EXPECT_TRUE(open);
  EXPECT_EQ(a.m_value, 50);
}

TEST_F(GenDialogTest, OnePageSheetHasNoTabsAndTakesThePageTitle) {
  CPropInt a(4, 0, 100);
  CountPage page(kPage1Id, &a);
  CGenPropertySheet sheet(nullptr, nullptr, 0);
  sheet.AddPage(&page);
  std::string caption;
  bool tabHidden = false;
  ModalScript script({[&](HWND d) {
    char text[64] = {0};
    GetWindowTextA(d, text, sizeof text);
    caption = text;
    HWND tab = GetDlgItem(d, AFX_IDC_TAB_CONTROL);
    tabHidden = tab == nullptr || !IsWindowVisible(tab);
    TypeKey(VK_RETURN);
  }});
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(caption, "Allgemein");
  EXPECT_TRUE(tabHidden);
}

TEST_F(GenDialogTest, PageStreamHoldsOneValuePerListedProperty) {
  CPropInt count(7, 0, 10);
  CPropText name("Bass", 16);
  CGenPropertyPage page(kPage1Id);
  EXPECT_TRUE(page.AddProperty(-1, &count));
  EXPECT_TRUE(page.AddProperty(-1, &name));
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(page.Save(stream, TRUE), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(page.GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 6u + 7u);  // VT_I4 and the counted string "Bass"
  count.m_value = 1;
  name.m_text = "x";
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(page.Load(stream), S_OK);
  EXPECT_EQ(count.m_value, 7);
  EXPECT_STREQ(name.m_text.GetString(), "Bass");

  // A first value out of range stops the load at once.
  IStream* bad = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &bad), S_OK);
  kv::WriteVariant(bad, kv::VariantFromLong(50));
  kv::CVariant other(kv::VariantFromUtf8("Neu"));
  kv::WriteVariant(bad, other.Get());
  bad->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(page.Load(bad), E_FAIL);
  EXPECT_EQ(count.m_value, 7);
  EXPECT_STREQ(name.m_text.GetString(), "Bass");

  void* persist = nullptr;
  EXPECT_EQ(page.QueryInterface(IID_IPersistStream, &persist), S_OK);
  EXPECT_EQ(page.QueryInterface(IID_IStream, &persist), E_NOINTERFACE);
  CLSID clsid;
  EXPECT_EQ(page.GetClassID(&clsid), E_FAIL);
  CGenPropertyPage empty(kPage1Id);
  EXPECT_EQ(empty.Save(nullptr, TRUE), S_OK);
  EXPECT_EQ(empty.Load(nullptr), S_OK);
  stream->Release();
  bad->Release();
}

}  // namespace
