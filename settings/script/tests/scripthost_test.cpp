#include "settings/script/scripthost.h"

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/ui/app.h"
#include "settings/script/jscriptengine.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

class ScriptHostTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CKorvantaAppAutomation::Hooks hooks;
    hooks.isPlaying = [this] { return playing; };
    hooks.play = [this] {
      playing = true;
      ++plays;
    };
    hooks.stop = [this] { playing = false; };
    hooks.mainWindow = [] { return static_cast<HWND>(nullptr); };
    app = std::make_unique<CKorvantaAppAutomation>(hooks);
    dispatch = CreateApplicationDispatch(app.get());
  }
  void TearDown() override {
    dispatch->Release();
    kv::script::SetRunLimitForTesting(0);
    CoUninitialize();
    UiTest::TearDown();
  }
  // Runs the dialog: the kind chosen, the text typed and OK; when the dialog stays, Cancel.
  // Returns what DoModal gave, with the message boxes shown.
  int RunDialog(int kind, const std::string& text, std::vector<std::string>* boxes, bool* stayed) {
    kvtest::RecordingService service;
    *stayed = false;
    ModalScript script({[&](HWND d) {
                          ::SendDlgItemMessageA(d, CScriptDialog::kKindId, CB_SETCURSEL, kind, 0);
                          ::SetDlgItemTextA(d, CScriptDialog::kTextId, text.c_str());
                          ClickControl(d, IDOK);
                        },
                        [&](HWND d) {
                          *stayed = true;
                          ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
                        }});
    const int result = static_cast<int>(CScriptDialog(dispatch).DoModal());
    *boxes = service.texts;
    return result;
  }

  bool playing = false;
  int plays = 0;
  std::unique_ptr<CKorvantaAppAutomation> app;
  IDispatch* dispatch = nullptr;
};

constexpr int kJScript = 0;
constexpr int kVBScript = 1;

TEST_F(ScriptHostTest, TheDialogOffersBothKindsWithVBScriptChosen) {
  std::string caption, chosen;
  int count = 0;
  ModalScript script({[&](HWND d) {
    char text[64] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    count = static_cast<int>(::SendDlgItemMessageA(d, CScriptDialog::kKindId, CB_GETCOUNT, 0, 0));
    ::GetDlgItemTextA(d, CScriptDialog::kKindId, text, sizeof text);
    chosen = text;
    ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  CScriptDialog(dispatch).DoModal();
  EXPECT_EQ(caption, "Skript eingeben");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(chosen, "VBScript");
}

TEST_F(ScriptHostTest, ScriptsRunAgainstTheApplicationOrReportWhereTheyFail) {
  struct Case {
    int kind;
    const char* text;
    std::vector<std::string> boxes;
    bool stays;
    int plays;
  } cases[] = {
      {kVBScript, "", {}, false, 0},
      {kJScript, "", {}, false, 0},
      {kJScript, "var x = ;", {"Failed to parse script."}, true, 0},
      {kJScript,
       "var a = 1;\nvar b = 2;\nnull.x;\n",
       {"Script error detected at line 3.\nSource line: null.x;\nDescription: TypeError: cannot read property 'x' of "
        "null",
        "Script failed to run."},
       true,
       0},
      {kJScript, "if (Application.Play !== false) throw new Error('wrong');", {}, false, 0},
      {kJScript, "Application.Play = true;\nif (!Application.Play) throw 1;", {}, false, 1},
      {kJScript, "Application.Minimize(); Application.Maximize();", {}, false, 0},
      {kJScript,
       "Application.Rewind();",
       {"Script error detected at line 1.\nSource line: Application.Rewind();\nDescription: Error: Application has no "
        "member Rewind",
        "Script failed to run."},
       true,
       0},
      {kVBScript, "MsgBox 1", {"Failed to create script engine.", "Failed to create script engine."}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    playing = false;
    plays = 0;
    std::vector<std::string> boxes;
    bool stayed = false;
    const int result = RunDialog(c.kind, c.text, &boxes, &stayed);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(stayed, c.stays);
    EXPECT_EQ(result, c.stays ? IDCANCEL : IDOK);
    EXPECT_EQ(plays, c.plays);
  }
}

TEST_F(ScriptHostTest, AScriptThatDoesNotEndIsStoppedAndTheDialogStays) {
  kv::script::SetRunLimitForTesting(300);
  std::vector<std::string> boxes;
  bool stayed = false;
  EXPECT_EQ(RunDialog(kJScript, "while (true) {}", &boxes, &stayed), IDCANCEL);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Script failed to run."}));
  EXPECT_TRUE(stayed);
  // The host goes on: the next script runs.
  EXPECT_EQ(RunDialog(kJScript, "Application.Play = true;", &boxes, &stayed), IDOK);
  EXPECT_EQ(plays, 1);
}

TEST_F(ScriptHostTest, TheSiteHandsOutOnlyTheApplication) {
  auto* site = new CScriptEngine(dispatch, nullptr);
  static const char16_t kOther[] = u"Other";
  static const char16_t kApp[] = u"aPPlication";
  IUnknown* item = reinterpret_cast<IUnknown*>(1);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(site->GetItemInfo(reinterpret_cast<LPCOLESTR>(kOther), SCRIPTINFO_IUNKNOWN, &item, &info), E_UNEXPECTED);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(site->GetItemInfo(reinterpret_cast<LPCOLESTR>(kApp), SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO, &item,
                              &info),
            S_OK);
  EXPECT_EQ(item, static_cast<IUnknown*>(dispatch));
  EXPECT_EQ(info, nullptr);
  item->Release();
  EXPECT_EQ(site->GetItemInfo(reinterpret_cast<LPCOLESTR>(kApp), 0, &item, &info), S_OK);
  EXPECT_EQ(item, nullptr);
  LCID lcid = 0;
  EXPECT_EQ(site->GetLCID(&lcid), E_NOTIMPL);
  site->Release();
}

// The count that the mutation test relies on sees a child that dies of a signal.
TEST_F(ScriptHostTest, AChildThatDiesIsAFailedRunAndCounted) {
  kvtest::TempDir dir;
  const std::string program = dir.File("dies");
  std::ofstream(program) << "#!/bin/sh\nkill -SEGV $$\n";
  ::chmod(program.c_str(), 0755);
  kv::script::SetChildProgramForTesting(program);
  const int crashes = kv::script::ChildCrashesForTesting();
  auto* engine = new CScriptEngine(dispatch, nullptr);
  ASSERT_EQ(engine->Create(CLSID_JScript), 1);
  static const char16_t kText[] = u"1;";
  EXPECT_EQ(engine->ParseScript(reinterpret_cast<LPCOLESTR>(kText)), E_FAIL);
  engine->Close();
  engine->Release();
  kv::script::SetChildProgramForTesting("");
  EXPECT_EQ(kv::script::ChildCrashesForTesting(), crashes + 1);
}

// A child that stops reading after it answered: the host's next message finds no reader, which
// is a failed run and not the end of the host.
TEST_F(ScriptHostTest, AChildThatStopsReadingFailsTheRunAndTheHostGoesOn) {
  kvtest::TempDir dir;
  const std::string program = dir.File("deaf");
  std::ofstream(program) << "#!/bin/sh\nread -r header\nexec 0<&-\nprintf 'K 0\\n'\nexec sleep 5\n";
  ::chmod(program.c_str(), 0755);
  kv::script::SetChildProgramForTesting(program);
  auto* engine = new CScriptEngine(dispatch, nullptr);
  ASSERT_EQ(engine->Create(CLSID_JScript), 1);
  static const char16_t kText[] = u"1;";
  ASSERT_EQ(engine->ParseScript(reinterpret_cast<LPCOLESTR>(kText)), S_OK);
  EXPECT_EQ(engine->Run(), E_FAIL);
  engine->Close();
  engine->Release();
  kv::script::SetChildProgramForTesting("");
}

// Seeded mutations of working scripts: every run ends in success or a clear failure, and the
// host and the child survive (a crash of the child is only a failed run).
TEST_F(ScriptHostTest, MutatedScriptsNeverBringTheHostDown) {
  kv::script::SetRunLimitForTesting(300);
  kvtest::RecordingService service;
  const int crashes = kv::script::ChildCrashesForTesting();
  const std::string seeds[] = {
      "var a = [1, 2, 3];\nfor (var i = 0; i < a.length; ++i) { a[i] = a[i] * 2; }\nApplication.Play = a[0] > 1;",
      "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); }\nvar s = 'x' + f(10);\nApplication.Minimize();",
      "var o = {p: Application.Play, q: \"t\\u00e4xt\"};\ntry { Application.Nope(); } catch (e) { o.q = e.message; }",
  };
  const char alphabet[] = "(){}[];.,=+-*/'\"\\\n\t\x01\xC3\xFF 0123456789abcdefghijklmnopqrstuvwxyzAP";
  std::mt19937 random(20261219);
  for (int round = 0; round < 150; ++round) {
    std::string text = seeds[round % 3];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text.erase(at, 1 + random() % 5); break;
        case 1: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
        case 2: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
        default: text.insert(at, text.substr(random() % text.size(), random() % 40)); break;
      }
    }
    auto* engine = new CScriptEngine(dispatch, nullptr);
    ASSERT_EQ(engine->Create(CLSID_JScript), 1);
    const std::u16string wide = kv::Utf8ToUtf16(text);
    const HRESULT parsed = engine->ParseScript(reinterpret_cast<LPCOLESTR>(wide.c_str()));
    if (SUCCEEDED(parsed)) {
      const HRESULT ran = engine->Run();
      EXPECT_TRUE(ran == S_OK || ran == E_FAIL || ran == E_ABORT) << std::hex << ran << "\n" << text;
    } else {
      EXPECT_EQ(parsed, OLESCRIPT_E_SYNTAX) << text;
    }
    engine->Close();
    engine->Release();
  }
  EXPECT_EQ(kv::script::ChildCrashesForTesting(), crashes);
  // Still working afterwards.
  auto* engine = new CScriptEngine(dispatch, nullptr);
  ASSERT_EQ(engine->Create(CLSID_JScript), 1);
  static const char16_t kPlay[] = u"Application.Play = true;";
  EXPECT_EQ(engine->ParseScript(reinterpret_cast<LPCOLESTR>(kPlay)), S_OK);
  EXPECT_EQ(engine->Run(), S_OK);
  EXPECT_TRUE(playing);
  engine->Close();
  engine->Release();
}

}  // namespace
