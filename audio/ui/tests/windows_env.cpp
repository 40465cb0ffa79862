// Engine tests in a program that links the window layer: the engine's real dialogs run, and the
// window layer's own message boxes and folder pickers take the test's answers.
#include <optional>
#include <string>

#include "audio/base/tests/aud_test_env.h"
#include "audio/ui/audwindows.h"
#include "platform/ui/commdlg.h"

namespace {

class WindowAnswers final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
    if (answers == nullptr) return std::nullopt;
    return answers->MessageBox(text.c_str(), caption.c_str(), type);
  }
  std::optional<std::string> BrowseForFolder(const BROWSEINFOA& bi) override {
    if (answers == nullptr) return std::nullopt;
    answers->pickerTitles.push_back(bi.lpszTitle != nullptr ? bi.lpszTitle : "");
    return answers->pickedFolder;
  }
  kvtest::AnsweringDialogs* answers = nullptr;
};

WindowAnswers g_answers;

const bool g_installed = [] {
  kvtest::TestWindows() = kv::audio::AudWindows();
  kvtest::AnswerWindowsHook() = [](kvtest::AnsweringDialogs* answers) {
    g_answers.answers = answers;
    kv::ui::SetDialogService(answers != nullptr ? &g_answers : nullptr);
  };
  return true;
}();

}  // namespace
