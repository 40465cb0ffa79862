#include "panels/dialogs/messagebox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

using namespace kv::panels;

namespace {

struct Child {
  HWND hwnd;
  std::string cls, text;
  int id;
  DWORD style;
  RECT rect;  // in the box's client coordinates
};

std::vector<Child> Children(HWND box) {
  std::vector<Child> out;
  for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {}, text[256] = {};
    ::GetClassNameA(c, cls, sizeof cls);
    ::GetWindowTextA(c, text, sizeof text);
    RECT r;
    ::GetWindowRect(c, &r);
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    out.push_back({c, cls, text, ::GetDlgCtrlID(c), static_cast<DWORD>(::GetWindowLongA(c, GWL_STYLE)), r});
  }
  return out;
}

const Child* ById(const std::vector<Child>& children, int id) {
  for (const Child& c : children)
    if (c.id == id) return &c;
  return nullptr;
}

// Runs `act` on the box when it waits for input; `act` ends it (a click, or nothing to cancel).
std::int32_t RunBox(const std::function<void(HWND)>& act, const char* text, UINT style, UINT extra = 0) {
  auto done = std::make_shared<bool>(false);
  kv::ui::testing::SetModalDriver([=](HWND modal) {
    if (*done) return false;
    *done = true;
    act(modal);
    return true;
  });
  const std::int32_t result = CustomMessageBox(nullptr, text, "Frage", style, extra, 0);
  kv::ui::testing::SetModalDriver(nullptr);
  return result;
}

void ClickButton(HWND box, int id) {
  HWND button = ::GetDlgItem(box, id);
  ASSERT_NE(button, nullptr) << id;
  RECT r;
  ::GetClientRect(button, &r);
  kv::ui::testing::Click(button, r.right / 2, r.bottom / 2);
}

TEST(PanelMessageBox, ButtonSetsEndTheBoxWithTheirIds) {
  struct Case {
    UINT style, extra;
    std::vector<std::string> captions;
    int click, result;
  };
  const Case cases[] = {
      {MB_OK, 0, {"OK"}, IDOK, IDOK},
      {MB_OKCANCEL, 0, {"OK", "Abbrechen"}, IDCANCEL, IDCANCEL},
      {2, 0, {"&Abbrechen", "&Nochmal", "&Ignorieren"}, IDIGNORE, IDIGNORE},
      {3, 0, {"&Ja", "&Nein", "Abbrechen"}, IDNO, IDNO},
      {MB_YESNO | MB_DEFBUTTON2, 0, {"&Ja", "&Nein"}, IDYES, IDYES},
      {5, 0, {"&Nochmal", "Abbrechen"}, IDRETRY, IDRETRY},
      {14, 0, {"&Ja", "Ja für &Alle", "&Nein", "N&ein für Alle"}, kIdYesAll, 301},
      {14, 0, {"&Ja", "Ja für &Alle", "&Nein", "N&ein für Alle"}, kIdNoAll, 302},
      {MB_OK, kBoxHelpButton, {"OK", "&Hilfe"}, kIdHelp, 300},
  };
  for (const Case& c : cases) {
    std::vector<std::string> captions;
    const std::int32_t result = RunBox(
        [&](HWND box) {
          for (const Child& child : Children(box))
            if (child.cls == "Button" || child.cls == "BUTTON") captions.push_back(child.text);
          ClickButton(box, c.click);
        },
        "Weiter?", c.style, c.extra);
    EXPECT_EQ(result, c.result) << c.style;
    EXPECT_EQ(captions, c.captions) << c.style;
  }
}

TEST(PanelMessageBox, ButtonsSitInOneCentredRowUnderTheTextWithTheDefaultFocused) {
  std::vector<Child> children;
  HWND focus = nullptr;
  RECT client{};
  std::string caption;
  RunBox(
      [&](HWND box) {
        children = Children(box);
        focus = ::GetFocus();
        ::GetClientRect(box, &client);
        char text[64] = {};
        ::GetWindowTextA(box, text, sizeof text);
        caption = text;
        ClickButton(box, IDYES);
      },
      "Ja", MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION);
  EXPECT_EQ(caption, "Frage");
  const Child* yes = ById(children, IDYES);
  const Child* no = ById(children, IDNO);
  const Child* icon = ById(children, 2704);
  const Child* text = ById(children, -1);
  ASSERT_TRUE(yes && no && icon && text);
  EXPECT_EQ(text->text, "Ja");
  // "&Nein" is the default and has the focus.
  EXPECT_EQ(no->style & 0xF, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(yes->style & 0xF, static_cast<DWORD>(BS_PUSHBUTTON));
  EXPECT_EQ(focus, no->hwnd);
  // Dialog units round, so compare within a few pixels of the pixel layout.
  const LONG units = ::GetDialogBaseUnits();
  const int slackX = LOWORD(units) / 4 + 1, slackY = HIWORD(units) / 8 + 1;
  EXPECT_EQ(yes->rect.top, no->rect.top);
  EXPECT_NEAR(yes->rect.top, 70, slackY) << "a short text gives a text area of 70 pixels";
  EXPECT_NEAR(yes->rect.bottom - yes->rect.top, 28, slackY);
  EXPECT_NEAR(yes->rect.right - yes->rect.left, 100, slackX);
  EXPECT_NEAR(no->rect.left - yes->rect.left, 108, slackX);
  EXPECT_NEAR(client.bottom, 70 + 38, slackY);
  // The row fits the box: centred, with the icon's column on the left.
  EXPECT_NEAR(yes->rect.left, (client.right - (2 * 108 - 8)) / 2, slackX);
  EXPECT_LE(no->rect.right, client.right);
  EXPECT_NEAR(icon->rect.left, 18, slackX);
  EXPECT_GE(text->rect.left, icon->rect.right + 18 - slackX);
  EXPECT_LT(text->rect.bottom, yes->rect.top);
}

TEST(PanelMessageBox, ALongTextWrapsAndWidensTheBox) {
  RECT shortBox{}, longBox{};
  RunBox([&](HWND box) { ::GetClientRect(box, &shortBox), ClickButton(box, IDOK); }, "Ja", MB_OK);
  const std::string text(60, 'x');
  std::string words;
  for (int i = 0; i < 40; ++i) words += "Wort ";
  RunBox([&](HWND box) { ::GetClientRect(box, &longBox), ClickButton(box, IDOK); }, words.c_str(), MB_OK);
  EXPECT_GT(longBox.right, shortBox.right);
  EXPECT_GT(longBox.bottom, shortBox.bottom);
}

TEST(PanelMessageBox, TheSystemModalStopBoxIsTheSystemsOwn) {
  struct Box final : kv::ui::DialogService {
    std::optional<int> MessageBox(HWND, const std::string& t, const std::string&, UINT ty) override {
      text = t;
      type = ty;
      return IDOK;
    }
    std::string text;
    UINT type = 0;
  } box;
  kv::ui::SetDialogService(&box);
  EXPECT_EQ(CustomMessageBox(nullptr, "Halt", "Fehler", MB_SYSTEMMODAL | MB_ICONHAND, 0, 0), IDOK);
  EXPECT_EQ(box.text, "Halt");
  EXPECT_EQ(box.type, MB_SYSTEMMODAL | MB_ICONHAND);

  box.text.clear();
  struct Case {
    int kind, minimum, maximum;
    const char* first;
  };
  const Case cases[] = {
      {10, 0, 12700, "Zahl muß zwischen 0..127 liegen."},
      {1, -5, 5, "Zahl muß zwischen -5..5 liegen."},
      {9, 1, 16, "Zahl muß zwischen 1..16 liegen."},
      {5, 0, 0, "Keine gültige Tonhöhe."},
      {3, 0, 0, "Ungültiger Wert."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowValueError(nullptr, c.kind, c.minimum, c.maximum), IDOK);
    EXPECT_EQ(box.text, std::string(c.first) + "\nBitte versuchen Sie es noch einmal.");
    EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONEXCLAMATION);
  }
  kv::ui::SetDialogService(nullptr);
}

}  // namespace
