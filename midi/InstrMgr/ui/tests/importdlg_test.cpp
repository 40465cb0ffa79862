// The import choice dialog driven by input as a user gives it, and the least host's message box.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "midi/InstrMgr/ui/importdlg.h"
#include "midi/InstrMgr/ui/instrmgrhostapp.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/testing.h"

namespace {

using kv::ui::testing::Click;

// Runs one step each time the dialog waits for input; none left cancels it.
class Steps {
 public:
  explicit Steps(std::vector<std::function<void(HWND)>> steps) : m_steps(steps.begin(), steps.end()) {
    kv::ui::testing::SetModalDriver([this](HWND modal) {
      if (m_steps.empty()) return false;
      auto step = std::move(m_steps.front());
      m_steps.pop_front();
      step(modal);
      return true;
    });
  }
  ~Steps() { kv::ui::testing::SetModalDriver(nullptr); }

 private:
  std::deque<std::function<void(HWND)>> m_steps;
};

void ClickItem(HWND dialog, int index) {
  HWND list = GetDlgItem(dialog, IDC_IMPORT_INSTRUMENT_LIST);
  RECT r{};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  Click(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void ClickButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  RECT r{};
  GetClientRect(button, &r);
  Click(button, r.right / 2, r.bottom / 2);
}

std::vector<std::string> Names(const CNameFilter& filter) {
  std::vector<std::string> names;
  for (int i = 0; i < filter.GetCount(); ++i) names.push_back(filter.GetAt(i).str());
  return names;
}

TEST(ImportInstrumentsDlgTest, OkWaitsForASelectionAndHandsBackTheChosenInListOrder) {
  CNameFilter names;
  for (const char* name : {"Gamma", "Beta", "Alpha"}) names.Add(name);
  std::vector<bool> okEnabled;
  std::vector<std::string> shown;
  std::string caption;
  auto recordOk = [&](HWND d) { okEnabled.push_back(IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE); };
  Steps steps({
      [&](HWND d) {
        char text[128] = {};
        GetWindowTextA(d, text, sizeof text);
        caption = text;
        HWND list = GetDlgItem(d, IDC_IMPORT_INSTRUMENT_LIST);
        for (int i = 0; i < static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
          char item[64] = {};
          SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
          shown.emplace_back(item);
        }
        recordOk(d);
        ClickButton(d, IDOK);  // disabled: nothing happens
      },
      [&](HWND d) { ClickItem(d, 2); },
      [&](HWND d) {
        recordOk(d);
        ClickItem(d, 0);  // a second name joins the first
      },
      [&](HWND d) {
        recordOk(d);
        ClickButton(d, IDOK);
      },
  });
  CImportInstrumentsDlg dialog(names);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(caption, "Instrumentdefinitionen importieren");
  EXPECT_EQ(shown, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(okEnabled, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Alpha", "Gamma"}));
}

TEST(ImportInstrumentsDlgTest, CancelKeepsTheNames) {
  CNameFilter names;
  names.Add("Only");
  Steps steps({[](HWND d) { ClickItem(d, 0); }, [](HWND d) { ClickButton(d, IDCANCEL); }});
  CImportInstrumentsDlg dialog(names);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Only"}));
}

class AnsweringService : public kv::ui::DialogService {
 public:
  AnsweringService() { kv::ui::SetDialogService(this); }
  ~AnsweringService() override { kv::ui::SetDialogService(nullptr); }
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT type) override {
    texts.push_back(text);
    types.push_back(type);
    return IDOK;
  }
  std::vector<std::string> texts;
  std::vector<UINT> types;
};

TEST(InstrMgrHostAppTest, MessagesGoThroughTheWindowLayersMessageBox) {
  AnsweringService service;
  CInstrMgrHostApp host;
  EXPECT_EQ(host.MessageBox("Die Datei enhält keine Instrumentendefinitionen"), IDOK);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Die Datei enhält keine Instrumentendefinitionen");
  EXPECT_EQ(service.types[0], static_cast<UINT>(MB_OK));
  EXPECT_EQ(host.GetPortCount(), 0);  // no engine ports yet
}

}  // namespace
