// Property edit fields and the cell editor driven by injected keys and clicks: the key filter,
// stepping, the spin control, tidying on leaving, the marker pick, and the cell editor's ends.
#include "ui_test_util.h"

#include <dlfcn.h>

#include "app/framework/activeseq.h"
#include "app/framework/appsettings.h"
#include "app/framework/basedoc.h"
#include "app/properties/gendialog.h"
#include "app/properties/markerpick.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"
#include "audio/base/audiohost.h"
#include "core/seq.h"
#include "midi/seqengine.h"
#include "midi/tests/engine_fixture.h"
#include "platform/seqcore/loopback/loopback.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "testing/tempdir.h"
#include "platform/ui/resource.h"
#include "app/controls/spinctrl.h"

namespace {

using kv::ui::DialogItemTemplate;
using kv::ui::DialogTemplate;
using kv::ui::testing::TypeKey;
using kvtest::ModalScript;
using kvtest::TypeText;

constexpr UINT kDialogId = 9101;
constexpr int kField = 100, kOther = 101;

DialogTemplate FieldTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Feld";
  t.cx = 200, t.cy = 80;
  const auto ctl = MakeDialogItem;
  t.items = {ctl(kField, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 5, 80, 13),
             ctl(kOther, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 25, 80, 13),
             ctl(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 60, 50, 14),
             ctl(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 145, 60, 50, 14)};
  return t;
}

std::string Text(HWND hwnd) {
  char text[128] = {0};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

class Document final : public CBaseDocument {
 public:
  explicit Document(CSeq* s) : seq(s) {}
  CSeq* GetSeq() override { return seq; }
  CSeq* seq;
};

class PropEditTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::app::ResetSettings();
    kv::ui::RegisterDialogTemplate(nullptr, kDialogId, FieldTemplate());
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    document = std::make_unique<Document>(seq);
    SetActiveSeq(seq);
    SetActiveBaseDocument(document.get());
  }
  void TearDown() override {
    kvtest::UiTest::TearDown();
    SetActiveSeq(nullptr);
    SetActiveBaseDocument(nullptr);
    CSeq::Destroy(seq);
  }

  // Runs the field dialog over a property with the steps given the field's window.
  void RunField(CProperty* property, std::vector<std::function<void(HWND field)>> steps) {
    CGenDialog dlg(kDialogId, nullptr);
    dlg.AddProperty(kField, property);
    std::vector<std::function<void(HWND)>> wrapped;
    bool first = true;
    for (auto& step : steps) {
      wrapped.push_back([step, first](HWND d) {
        HWND field = GetDlgItem(d, kField);
        if (first) {
          SetFocus(field);
          SendMessageA(field, EM_SETSEL, 0, -1);
        }
        step(field);
      });
      first = false;
    }
    wrapped.push_back([](HWND) { TypeKey(VK_ESCAPE); });
    ModalScript script(wrapped);
    dlg.DoModal();
  }

  CSeq* seq = nullptr;
  std::unique_ptr<Document> document;
};

TEST_F(PropEditTest, KeysStepAndFilter) {
  CPropInt value(127, 0, 127);
  std::vector<std::string> seen;
  auto look = [&](HWND field) { seen.push_back(Text(field)); };
  bool focused = false;
  RunField(&value, {[&](HWND) {
                      focused = IsPropEditFocused();
                      TypeKey(VK_ADD);  // keypad plus at the maximum
                    },
                    [&](HWND f) { look(f), TypeText("["); },
                    [&](HWND f) { look(f), SendMessageA(f, EM_SETSEL, 0, -1), TypeText("a"); },
                    [&](HWND f) { look(f), TypeKey(VK_OEM_MINUS); },  // minimum 0: no minus sign
                    [&](HWND f) { look(f); }});
  EXPECT_EQ(seen, (std::vector<std::string>{"127", "117", "117", "117"}));
  EXPECT_TRUE(focused);
  EXPECT_FALSE(IsPropEditFocused());
  EXPECT_EQ(value.m_value, 127);  // cancelled
}

TEST_F(PropEditTest, SignsFollowTheRangeAndTextFieldsDoNotStep) {
  CPropInt value(5, -10, 10);
  std::string afterMinus;
  RunField(&value, {[](HWND) { TypeKey(VK_OEM_MINUS); }, [&](HWND f) { afterMinus = Text(f); }});
  EXPECT_EQ(afterMinus, "-");

  CPropText name("Bass", 16);
  std::string afterBracket;
  bool spin = true;
  RunField(&name, {[](HWND) { TypeText("]"); },
                   [&](HWND f) {
                     afterBracket = Text(f);
                     spin = GetDlgItem(GetParent(f), CPropEditCtrl::kSpinId) != nullptr;
                   }});
  EXPECT_EQ(afterBracket, "Bass");  // brackets neither step nor type
  EXPECT_FALSE(spin);
}

TEST_F(PropEditTest, SpinClicksStepTheField) {
  CPropInt value(10, 0, 127);
  std::vector<std::string> seen;
  RunField(&value, {[&](HWND f) {
                      HWND spin = GetDlgItem(GetParent(f), CPropEditCtrl::kSpinId);
                      ASSERT_NE(spin, nullptr);
                      RECT r;
                      GetClientRect(spin, &r);
                      kv::ui::testing::Click(spin, r.right / 2, 1);
                    },
                    [&](HWND f) {
                      seen.push_back(Text(f));
                      HWND spin = GetDlgItem(GetParent(f), CPropEditCtrl::kSpinId);
                      RECT r;
                      GetClientRect(spin, &r);
                      kv::ui::testing::Click(spin, r.right / 2, r.bottom - 1);
                      kv::ui::testing::Click(spin, r.right / 2, r.bottom - 1);
                    },
                    [&](HWND f) { seen.push_back(Text(f)); }});
  EXPECT_EQ(seen, (std::vector<std::string>{"11", "9"}));
}

TEST_F(PropEditTest, LeavingTheFieldTidiesTheText) {
  CPropTime time(0);
  std::string tidy;
  RunField(&time, {[](HWND) { TypeText("2.1.0"); },
                   [](HWND) { TypeKey(VK_TAB); },
                   [&](HWND f) { tidy = Text(f); }});
  EXPECT_EQ(tidy, "2:01:000");
}

TEST_F(PropEditTest, F5PicksAMarkerTime) {
  CPropTime time(1920);
  std::string picked;
  CGenDialog dlg(kDialogId, nullptr);
  dlg.AddProperty(kField, &time);
  ModalScript script({[](HWND d) {
                        SetFocus(GetDlgItem(d, kField));
                        TypeKey(VK_F5);
                      },
                      [](HWND picker) {
                        // The marker picker: "<Anfang>" is row 1.
                        HWND list = GetDlgItem(picker, CMarkerPickDlg::kListId);
                        ASSERT_NE(list, nullptr);
                        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 9);
                        char row[64] = {0};
                        SendMessageA(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(row));
                        EXPECT_STREQ(row, "<Anfang>");
                        SendMessageA(list, LB_SETCURSEL, 1, 0);
                        TypeKey(VK_RETURN);
                      },
                      [&](HWND d) {
                        picked = Text(GetDlgItem(d, kField));
                        TypeKey(VK_ESCAPE);
                      }});
  dlg.DoModal();
  EXPECT_EQ(picked, "1:01:000");
}

// The MIDI engine on the loopback core, its input "In A" open: what the test injects there reaches
// the engine's capture.
class LoopbackEngine {
 public:
  LoopbackEngine() : root(dir.Path()), engine({{"In A"}}, {}) {}
  bool Ready() const { return engine.Ready(); }

 private:
  // The folder and its QVSSEQ.INI come before the engine opens there.
  struct Root {
    explicit Root(const std::string& path) {
      kv::SetConfigRootForTesting(path);
      WritePrivateProfileStringA("MIDI Input Devices", "0", "In A", kSeqIniName);
      WritePrivateProfileStringA("MIDI Input Devices", "MaxInPort", "0", kSeqIniName);
    }
    ~Root() { kv::SetConfigRootForTesting(""); }
  };
  kvtest::TempDir dir;
  Root root;

 public:
  kvtest::LoopbackEngine engine;
};

TEST_F(PropEditTest, PitchFieldTakesTheNotePlayed) {
  LoopbackEngine engine;
  ASSERT_TRUE(engine.Ready());
  CPropPitch pitch(60, 0);
  std::string before, afterController, afterNote, afterRelease;
  RunField(&pitch, {[&](HWND f) {
                      before = Text(f);
                      // A controller is no note: the field keeps its text.
                      engine.engine.loopback->Inject(0, {0xB0, 0x07, 0x64});
                      kvtest::PumpUntil([] { return false; }, 150);
                      afterController = Text(f);
                      engine.engine.loopback->Inject(0, {0x91, 0x45, 0x64});  // A, any channel
                      kvtest::PumpUntil([&] { return Text(f) != before; });
                      afterNote = Text(f);
                      // A release names its key as well: a key let go within one poll still counts.
                      engine.engine.loopback->Inject(0, {0x80, 0x3E, 0x00});
                      kvtest::PumpUntil([&] { return Text(f) != afterNote; });
                      afterRelease = Text(f);
                    }});
  CPropPitch expected(0x45, 0), released(0x3E, 0);
  CString a, d;
  expected.Format(a, seq);
  released.Format(d, seq);
  EXPECT_EQ(afterController, before);
  EXPECT_EQ(afterNote, a.GetString());
  EXPECT_EQ(afterRelease, d.GetString());
}

class CellTest : public PropEditTest {
 protected:
  void SetUp() override {
    PropEditTest::SetUp();
    parent = kvtest::MakeTop("grid", 10, 10, 300, 200);
    other = kvtest::MakeChild(parent, "other", 150, 100, 100, 50);
    grid.Attach(parent);
  }
  void TearDown() override {
    grid.Detach();
    PropEditTest::TearDown();
  }
  HWND parent = nullptr;
  HWND other = nullptr;
  CWnd grid;
  RECT cell{10, 10, 110, 30};
};

TEST_F(CellTest, RightEndsTheEditOnlyAtTheEnd) {
  CPropInt value(5, 0, 127);
  CCellPropEditCtrl editor(document.get(), &value);
  bool stillEditing = false;
  ModalScript script({[](HWND) { TypeKey(VK_RIGHT); },  // the selection collapses to the end
                      [&](HWND field) {
                        stillEditing = IsWindow(field) != FALSE;
                        TypeKey(VK_RIGHT);
                      }});
  EXPECT_TRUE(editor.EditInPlace(&grid, cell, WS_BORDER, 0, 0, nullptr, 7));
  EXPECT_TRUE(stillEditing);
  EXPECT_EQ(editor.m_exitKey, VK_RIGHT);
  EXPECT_EQ(value.m_value, 5);
  EXPECT_EQ(editor.m_hWnd, nullptr);
}

TEST_F(CellTest, FirstCharacterStartsTheTextAndEnterCommits) {
  CPropInt value(5, 0, 127);
  CCellPropEditCtrl editor(document.get(), &value);
  ModalScript script({[](HWND) { TypeText("2"); }, [](HWND) { TypeKey(VK_RETURN); }});
  EXPECT_TRUE(editor.EditInPlace(&grid, cell, 0, '4', 0, nullptr, 7));
  EXPECT_EQ(editor.m_exitKey, VK_RETURN);
  EXPECT_EQ(value.m_value, 42);
}

TEST_F(CellTest, AKeyOnBadTextKeepsEditingEscapeCancels) {
  CPropInt value(5, 0, 127);
  CCellPropEditCtrl editor(document.get(), &value);
  std::string selectedAgain;
  ModalScript script({[](HWND) { TypeText("200"); },
                      [](HWND) { TypeKey(VK_RETURN); },  // 200 is out of range: stay
                      [&](HWND field) {
                        DWORD start = 0, end = 0;
                        SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
                        selectedAgain = Text(field) + ":" + std::to_string(start) + "-" + std::to_string(end);
                        TypeKey(VK_ESCAPE);
                      }});
  EXPECT_FALSE(editor.EditInPlace(&grid, cell, 0, 0, 0, nullptr, 7));
  EXPECT_EQ(selectedAgain, "200:0-3");
  EXPECT_EQ(value.m_value, 5);
}

TEST_F(CellTest, AnOutsideClickOnBadTextEndsFalseAndReachesTheWindow) {
  CPropInt value(5, 0, 127);
  CCellPropEditCtrl editor(document.get(), &value);
  kvtest::Log().clear();
  // The key filter refuses letters; text that does not read comes in as pasted text would.
  ModalScript script({[](HWND field) { SetWindowTextA(field, "zz"); },
                      [&](HWND) { kv::ui::testing::Click(other, 10, 10); }});
  EXPECT_FALSE(editor.EditInPlace(&grid, cell, 0, 0, 0, nullptr, 7));
  EXPECT_EQ(value.m_value, 5);
  Pump();
  const auto clicks = kvtest::LogOf({"WM_LBUTTONDOWN"});
  EXPECT_EQ(clicks, (std::vector<std::string>{"other:WM_LBUTTONDOWN"}));
}

TEST_F(CellTest, LyricCellsEndAtASpaceUnlessWordsAreFree) {
  CPropLyric lyric("", 32);
  CCellPropEditCtrl editor(document.get(), &lyric);
  ModalScript script({[](HWND) { TypeText("la"); }, [](HWND) { TypeKey(VK_SPACE, " "); }});
  EXPECT_TRUE(editor.EditInPlace(&grid, cell, 0, 0, 0, nullptr, 7));
  EXPECT_EQ(editor.m_exitKey, static_cast<UINT>(' '));
  EXPECT_STREQ(lyric.m_text.GetString(), "la");

  CCellPropEditCtrl free(document.get(), &lyric);
  free.m_bFreeWord = TRUE;
  ModalScript script2({[](HWND) { TypeText("a b"); }, [](HWND) { TypeKey(VK_RETURN); }});
  EXPECT_TRUE(free.EditInPlace(&grid, cell, 0, 0, 0, nullptr, 7));
  EXPECT_STREQ(lyric.m_text.GetString(), "a b");
}

}  // namespace
