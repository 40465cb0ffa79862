#include "settings/options/midiportsdlg.h"

#include <string>
#include <vector>

#include "midi/mididevices.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "midi/tests/engine_fixture.h"
#include "platform/ui/testing.h"
#include "platform/win/profile.h"
#include "options_fixture.h"

namespace {

using kvtest::ModalScript;

class MidiPortsTest : public kvtest::OptionsSheetTest {
 protected:
  // The loopback offers inputs and outputs "A" to "D" (or none); the ports configured are opened.
  void Open(const std::vector<std::string>& inPorts, const std::vector<std::string>& outPorts, bool devices = true) {
    Configure("MIDI Input Devices", "MaxInPort", inPorts);
    Configure("MIDI Output Devices", "MaxOutPort", outPorts);
    std::vector<kv::seqcore::LoopbackDevice> four;
    if (devices) four = {{"A"}, {"B"}, {"C"}, {"D"}};
    engine_ = std::make_unique<kvtest::LoopbackEngine>(four, four);
    ASSERT_TRUE(engine_->Ready());
  }
  void TearDown() override {
    engine_.reset();
    OptionsSheetTest::TearDown();
  }
  static void Configure(const char* section, const char* maxKey, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      WritePrivateProfileStringA(section, std::to_string(i).c_str(), names[i].c_str(), kSeqIniName);
    }
    WritePrivateProfileStringA(section, maxKey, std::to_string(static_cast<int>(names.size()) - 1).c_str(), kSeqIniName);
  }
  static std::string Ini(const char* section, const char* key) {
    char text[64] = {};
    ::GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, kSeqIniName);
    return text;
  }
  // The list's entries, a selected one marked with "*".
  static std::vector<std::string> Entries(HWND dialog, int id) {
    std::vector<std::string> entries;
    HWND list = ::GetDlgItem(dialog, id);
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[64] = {};
      ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      const bool selected = ::SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
      entries.push_back(std::string(selected ? "*" : "") + text);
    }
    return entries;
  }
  static void Select(HWND dialog, int id, int index, bool on) {
    ::SendDlgItemMessageA(dialog, id, LB_SETSEL, on ? TRUE : FALSE, index);
  }
  static void SelectNone(HWND dialog, int id) { ::SendDlgItemMessageA(dialog, id, LB_SETSEL, FALSE, -1); }
  static std::string Caption(HWND window) {
    char text[128] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
  }
  static std::vector<std::string> Ports() {
    std::vector<std::string> names;
    for (int i = 0; i < GetMidiOutDeviceCount(); ++i) names.push_back(GetMidiOutDevice(i)->GetName());
    return names;
  }
  static std::vector<std::string> InPorts() {
    std::vector<std::string> names;
    for (int i = 0; i < GetMidiInDeviceCount(); ++i) names.push_back(GetMidiInDevice(i)->GetName());
    return names;
  }

  std::unique_ptr<kvtest::LoopbackEngine> engine_;
};

// The ports in use come first and selected, in port order; the other installed outputs follow
// once each.
TEST_F(MidiPortsTest, OpeningListsThePortsInUseFirst) {
  Open({"B"}, {"D", "B"});
  ASSERT_EQ(Ports(), (std::vector<std::string>{"D", "B"}));
  std::vector<std::string> inputs, outputs;
  ModalScript script({[&](HWND dialog) {
    inputs = Entries(dialog, CMidiPortsDlg::kIdInputs);
    outputs = Entries(dialog, CMidiPortsDlg::kIdOutputs);
    ::SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_EQ(CMidiPortsDlg().DoModal(), IDCANCEL);
  EXPECT_EQ(inputs, (std::vector<std::string>{"A", "*B", "C", "D"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"*D", "*B", "A", "C"}));
  // Cancel touched nothing.
  EXPECT_EQ(Ports(), (std::vector<std::string>{"D", "B"}));
  EXPECT_EQ(Ini("MIDI Output Devices", "MaxOutPort"), "1");
}

// B and D chosen and moved up: the ports B and D, stored in that order.
TEST_F(MidiPortsTest, ChosenOutputsMovedUpBecomeThePortsInOrder) {
  Open({"A"}, {});
  std::vector<std::string> moved;
  ModalScript script({[&](HWND dialog) {
    Select(dialog, CMidiPortsDlg::kIdOutputs, 1, true);
    Select(dialog, CMidiPortsDlg::kIdOutputs, 3, true);
    Click(dialog, CMidiPortsDlg::kIdMoveUp);
    moved = Entries(dialog, CMidiPortsDlg::kIdOutputs);
    Select(dialog, CMidiPortsDlg::kIdInputs, 2, true);
    ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(CMidiPortsDlg().DoModal(), IDOK);
  EXPECT_EQ(moved, (std::vector<std::string>{"*B", "*D", "A", "C"}));
  EXPECT_EQ(Ports(), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(InPorts(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Ini("MIDI Output Devices", "0"), "B");
  EXPECT_EQ(Ini("MIDI Output Devices", "1"), "D");
  EXPECT_EQ(Ini("MIDI Output Devices", "MaxOutPort"), "1");
  EXPECT_EQ(Ini("MIDI Input Devices", "MaxInPort"), "1");
}

// No output chosen: the output warning; choosing again keeps the dialog, going on without
// closes it with no output port.
TEST_F(MidiPortsTest, NoOutputWarnsAndOffersTheDialogAgain) {
  Open({"A"}, {"C"});
  std::vector<std::string> captions;
  int opened = 0;
  const int beeps = kv::ui::testing::BeepCount();
  ModalScript script({[&](HWND dialog) {
                        ++opened;
                        SelectNone(dialog, CMidiPortsDlg::kIdOutputs);
                        ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
                        captions.push_back(Caption(dialog));
                        // Still open: the choice again, and on without output.
                        SelectNone(dialog, CMidiPortsDlg::kIdOutputs);
                        ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
                      },
                      [&](HWND warning) {
                        captions.push_back(Caption(warning));
                        ::SendMessageA(warning, WM_COMMAND, IDOK, 0);
                      },
                      [&](HWND warning) {
                        captions.push_back(Caption(warning));
                        ::SendMessageA(warning, WM_COMMAND, IDCANCEL, 0);
                      }});
  EXPECT_EQ(CMidiPortsDlg().DoModal(), IDOK);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(captions, (std::vector<std::string>{"Kein MIDI-Ausgang ausgewählt", "MIDI-Geräte", "Kein MIDI-Ausgang ausgewählt"}));
  EXPECT_EQ(kv::ui::testing::BeepCount() - beeps, 2);
  EXPECT_TRUE(Ports().empty());
  EXPECT_EQ(Ini("MIDI Output Devices", "MaxOutPort"), "-1");
}

// Outputs but no inputs: only the input warning.
TEST_F(MidiPortsTest, OutputsWithoutInputsWarnOnlyOfInputs) {
  Open({"A"}, {"C"});
  std::vector<std::string> captions;
  ModalScript script({[&](HWND dialog) {
                        SelectNone(dialog, CMidiPortsDlg::kIdInputs);
                        ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
                      },
                      [&](HWND warning) {
                        captions.push_back(Caption(warning));
                        ::SendMessageA(warning, WM_COMMAND, IDCANCEL, 0);
                      }});
  EXPECT_EQ(CMidiPortsDlg().DoModal(), IDOK);
  EXPECT_EQ(captions, (std::vector<std::string>{"Kein MIDI-Eingang ausgewählt"}));
  EXPECT_EQ(Ports(), (std::vector<std::string>{"C"}));
  EXPECT_TRUE(InPorts().empty());
}

// The start-up check: without ports each warning in turn, leading to the dialog on request;
// without any device nothing at all.
TEST_F(MidiPortsTest, StartupWarnsOfMissingPortsOnlyWhenDevicesAreInstalled) {
  Open({}, {});
  std::vector<std::string> captions;
  auto answer = [&](int button) {
    return [&, button](HWND window) {
      captions.push_back(Caption(window));
      ::SendMessageA(window, WM_COMMAND, button, 0);
    };
  };
  {
    ModalScript script({answer(IDOK),
                        [&](HWND dialog) {
                          captions.push_back(Caption(dialog));
                          Select(dialog, CMidiPortsDlg::kIdOutputs, 0, true);
                          ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
                        },
                        answer(IDCANCEL), answer(IDCANCEL)});
    CheckMidiPortsAtStartup(nullptr);
    EXPECT_EQ(script.StepsRun(), 4);
  }
  // The dialog's own OK warned of the inputs; the start-up check goes on to its own input warning.
  EXPECT_EQ(captions, (std::vector<std::string>{"Kein MIDI-Ausgang ausgewählt", "MIDI-Geräte", "Kein MIDI-Eingang ausgewählt",
                                                "Kein MIDI-Eingang ausgewählt"}));
  EXPECT_EQ(Ports(), (std::vector<std::string>{"A"}));

  engine_.reset();
  Open({}, {}, false);
  const int beeps = kv::ui::testing::BeepCount();
  ModalScript none({answer(IDCANCEL)});
  CheckMidiPortsAtStartup(nullptr);
  EXPECT_EQ(WarnNoMidiOutPorts(), 0);
  EXPECT_EQ(WarnNoMidiInPorts(), 0);
  EXPECT_EQ(none.StepsRun(), 0);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps);
}

}  // namespace
