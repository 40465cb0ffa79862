#include "app/dialogs/undohistorydlg.h"

#include <deque>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/undo/undoaction.h"
#include "platform/ui/commdlg.h"
#include "ui_test_util.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

// An action that only counts: undo and redo flip its state.
class Step final : public CUndoAction {
 public:
  explicit Step(std::string name) : m_name(std::move(name)) { m_state = kDone; }
  std::string GetName() override { return m_name; }
  BOOL Undo() override {
    if (m_state != kDone) return FALSE;
    m_state = kUndone;
    return TRUE;
  }
  BOOL Redo() override {
    if (m_state != kUndone) return FALSE;
    m_state = kDone;
    return TRUE;
  }

 private:
  std::string m_name;
};

class Questions final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
    asked.push_back(text);
    const int answer = answers.empty() ? IDCANCEL : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  std::vector<std::string> asked;
  std::deque<int> answers;
};

class UndoHistoryDlgTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::ui::SetDialogService(&questions);
    InstallUndoHistoryDialog();
    history.SetMaximum(128);
    for (const char* name : {"Eins", "Zwei", "Drei"}) history.Add(new Step(name));
  }
  void TearDown() override {
    CUndoHistory::InstallDialogRunner(nullptr);
    kv::ui::SetDialogService(nullptr);
    kvtest::UiTest::TearDown();
  }
  // Runs the dialog: selects the list item and presses the button.
  std::vector<std::string> Run(int item, int button) {
    std::vector<std::string> listed;
    ModalScript script({[&](HWND d) {
      HWND list = ::GetDlgItem(d, CUndoHistoryDlg::kListId);
      const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        char text[64] = {};
        ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        listed.push_back(text);
      }
      selectedAtStart = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
      if (item >= 0) ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
      ClickControl(d, button);
      if (::IsWindow(d)) ClickControl(d, IDCANCEL);
    }});
    history.ShowHistoryDialog();
    return listed;
  }

  Questions questions;
  // The history of a project document, as the edit menu shows it.
  CKorvantaDoc doc;
  CUndoHistory& history = doc.GetUndoHistory();
  int selectedAtStart = -1;
};

TEST_F(UndoHistoryDlgTest, StartUndoesAllAndTheTopEntryRedoesAll) {
  const std::vector<std::string> listed = Run(3, IDOK);
  EXPECT_EQ(listed, (std::vector<std::string>{"Drei", "Zwei", "Eins", "<start>"}));
  EXPECT_EQ(selectedAtStart, 0);
  EXPECT_EQ(history.GetPosition(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(history.GetAt(i)->GetState(), CUndoAction::kUndone);
  Run(0, IDOK);
  EXPECT_EQ(selectedAtStart, 3);
  EXPECT_EQ(history.GetPosition(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(history.GetAt(i)->GetState(), CUndoAction::kDone);
  // Cancel changes nothing.
  Run(2, IDCANCEL);
  EXPECT_EQ(history.GetPosition(), 3);
}

TEST_F(UndoHistoryDlgTest, ClearAsksAndCancelKeepsTheHistory) {
  questions.answers = {IDCANCEL};
  Run(-1, CUndoHistoryDlg::kClearId);
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0], "Rückgängig-Protokoll löschen?");
  EXPECT_EQ(history.GetCount(), 3);
  questions.answers = {IDOK};
  Run(-1, CUndoHistoryDlg::kClearId);
  EXPECT_EQ(history.GetCount(), 0);
  EXPECT_EQ(history.GetPosition(), 0);
}

}  // namespace
