#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "audio/base/audchannels.h"
#include "base/ui/uiservices.h"
#include "core/trackstrip.h"
#include "edit/doccmds/trackinputs.h"
#include "edit/script/kal.h"
#include "platform/ui/commctrl.h"
#include "ui_test_util.h"

namespace {

using Page = CTrackSourcesPropPage;

class ThreeInputs final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return 3; }
  const char* GetInputDescription(int port) override {
    static const char* const kNames[] = {"In A", "In B", "In C"};
    return port >= 0 && port < 3 ? kNames[port] : "";
  }
};

// Tracks 0, 1, 4 MIDI and 2, 5 audio with index 3 free, so the dialog lists rows 0..4 and row 3
// has no track; the track at 5 lies beyond the listed rows.
class TrackInputsTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    kv::app::InstallUiServices();
    kv::audio::SetAudChannelServices(&inputs);
    track->SetName("Bass");
    track->SetPort(0);
    MakeTrack(1, 0, "Lead");
    MakeTrack(2, -1, "Vox");
    MakeTrack(4, 0, "Pads");
    MakeTrack(5, -1, "Drums");
    doc->RebuildTrackMap();
    kv::script::InstallEchoHook([this](const std::string& s) { echoed.push_back(s); });
  }
  void TearDown() override {
    kv::script::InstallEchoHook(nullptr);
    kv::audio::SetAudChannelServices(nullptr);
    SelectionTest::TearDown();
  }

  void MakeTrack(int index, int port, const char* name) {
    CTrack* made = CTrack::Create(seq, index, 0);
    ASSERT_NE(made, nullptr);
    made->SetPort(port);
    made->SetName(name);
  }
  CXStrip& Strip(int index) { return seq->GetTrack(index)->GetStrip(); }
  void SetFlags(int index, DWORD flags) { Strip(index).ChangeInputFlags(flags, 0xFFFFFFFF); }

  // Runs the dialog: `steps` act on it, then it ends with `endWith` (IDOK or IDCANCEL).
  void Run(std::function<void(HWND)> steps, int endWith = IDOK) {
    kvtest::ModalScript script({[&](HWND dialog) {
      steps(dialog);
      ::PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(endWith), 0);
    }});
    RunTrackInputsDialog(doc.get());
    ASSERT_EQ(script.StepsRun(), 1);
  }

  static void Select(HWND dialog, std::initializer_list<int> rows) {
    for (int row : rows) {
      LVITEMA item{};
      item.stateMask = LVIS_SELECTED;
      item.state = LVIS_SELECTED;
      ::SendDlgItemMessageA(dialog, Page::kTrackListId, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                            reinterpret_cast<LPARAM>(&item));
    }
  }
  static void Click(HWND dialog, int id) { ::SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0); }
  static int Box(HWND dialog, int channel) {
    return static_cast<int>(::IsDlgButtonChecked(dialog, Page::kFirstChannelId + channel - 1));
  }
  static std::vector<int> Boxes(HWND dialog) {
    std::vector<int> out;
    for (int c = 1; c <= 16; ++c) out.push_back(Box(dialog, c));
    return out;
  }
  static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
  static std::string Cell(HWND dialog, int row, int column) {
    char text[128] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendDlgItemMessageA(dialog, Page::kTrackListId, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                          reinterpret_cast<LPARAM>(&item));
    return text;
  }
  static int ComboSel(HWND dialog) {
    return static_cast<int>(::SendDlgItemMessageA(dialog, Page::kInputComboId, CB_GETCURSEL, 0, 0));
  }
  static void PickInput(HWND dialog, int position) {
    ::SendDlgItemMessageA(dialog, Page::kInputComboId, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(Page::kInputComboId, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, Page::kInputComboId)));
  }
  int TrackHints() const {
    int count = 0;
    for (const kvtest::SentHint& h : doc->sent) count += h.hint == kv::hint::kTrackChanged ? 1 : 0;
    return count;
  }

  ThreeInputs inputs;
  std::vector<std::string> echoed;
};

TEST_F(TrackInputsTest, OpensWithNoRowSelectedAndEveryInputControlDisabled) {
  Strip(2).SetInput(1);
  SetFlags(1, 0x8004);
  std::vector<std::string> rows, sources, combo;
  bool anyEnabled = true;
  Run([&](HWND dialog) {
    const int count = static_cast<int>(::SendDlgItemMessageA(dialog, Page::kTrackListId, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      rows.push_back(Cell(dialog, i, 0));
      sources.push_back(Cell(dialog, i, 1));
    }
    const int entries = static_cast<int>(::SendDlgItemMessageA(dialog, Page::kInputComboId, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < entries; ++i) {
      char text[64] = {};
      ::SendDlgItemMessageA(dialog, Page::kInputComboId, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      combo.emplace_back(text);
    }
    anyEnabled = Enabled(dialog, Page::kInputComboId) || Enabled(dialog, Page::kOmniId);
    for (int c = 0; c < 16; ++c) anyEnabled = anyEnabled || Enabled(dialog, Page::kFirstChannelId + c);
    EXPECT_EQ(::SendDlgItemMessageA(dialog, Page::kTrackListId, LVM_GETSELECTEDCOUNT, 0, 0), 0);
  }, IDCANCEL);
  EXPECT_EQ(rows, (std::vector<std::string>{"Spur 1 - Bass", "Spur 2 - Lead", "Spur 3 - Vox", "Spur 4 - ", "Spur 5 - Pads"}));
  EXPECT_EQ(sources, (std::vector<std::string>{"-keiner-", "MIDI-Kan. 3, 16", "In B", "-keiner-", "-keiner-"}));
  EXPECT_EQ(combo, (std::vector<std::string>{"-keiner-", "In A", "In B", "In C"}));
  EXPECT_FALSE(anyEnabled);
  EXPECT_TRUE(echoed.empty());
  EXPECT_EQ(TrackHints(), 0);
}

TEST_F(TrackInputsTest, MixedChannelsShowIndeterminateAndAClickClearsTheChannelInEveryRow) {
  SetFlags(0, 0x3);  // channels 1 and 2
  SetFlags(1, 0x2);  // channel 2
  std::vector<int> before, after;
  bool comboEnabled = true, boxesEnabled = false;
  Run([&](HWND dialog) {
    Select(dialog, {0, 1});
    before = Boxes(dialog);
    comboEnabled = Enabled(dialog, Page::kInputComboId);
    boxesEnabled = Enabled(dialog, Page::kFirstChannelId) && Enabled(dialog, Page::kOmniId);
    Click(dialog, Page::kFirstChannelId);
    after = Boxes(dialog);
    EXPECT_EQ(Cell(dialog, 0, 1), "MIDI-Kan. 2");
  });
  std::vector<int> expected(16, BST_UNCHECKED);
  expected[0] = BST_INDETERMINATE;
  expected[1] = BST_CHECKED;
  EXPECT_EQ(before, expected);
  expected[0] = BST_UNCHECKED;
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(comboEnabled);
  EXPECT_TRUE(boxesEnabled);
  EXPECT_EQ(Strip(0).GetInputFlags(), 0x2u);
  EXPECT_EQ(Strip(1).GetInputFlags(), 0x2u);
  EXPECT_EQ(echoed, (std::vector<std::string>{"(SettingsChannelTable70 0 -1 2)"}));
  EXPECT_EQ(TrackHints(), 1);
}

TEST_F(TrackInputsTest, ChannelsAndOmniReplaceEachOther) {
  SetFlags(0, 0x80000000u);
  SetFlags(1, 0x80000001u);
  Run([&](HWND dialog) {
    Select(dialog, {0});
    EXPECT_EQ(Cell(dialog, 0, 1), "MIDI Omni");
    EXPECT_EQ(Cell(dialog, 1, 1), "MIDI Omni");
    EXPECT_EQ(::IsDlgButtonChecked(dialog, Page::kOmniId), static_cast<UINT>(BST_CHECKED));
    Click(dialog, Page::kFirstChannelId + 2);  // channel 3 on the omni row
    EXPECT_EQ(Cell(dialog, 0, 1), "MIDI-Kan. 3");
    EXPECT_EQ(::IsDlgButtonChecked(dialog, Page::kOmniId), static_cast<UINT>(BST_UNCHECKED));
    Select(dialog, {1});
    Click(dialog, Page::kOmniId);  // mixed omni: checked means not unchecked, so it clears bit 31
    EXPECT_EQ(Cell(dialog, 0, 1), "MIDI-Kan. 3");
    EXPECT_EQ(Cell(dialog, 1, 1), "MIDI-Kan. 1");
    Click(dialog, Page::kOmniId);
    EXPECT_EQ(Cell(dialog, 0, 1), "MIDI Omni");
    EXPECT_EQ(Boxes(dialog), std::vector<int>(16, BST_UNCHECKED));
  });
  EXPECT_EQ(Strip(0).GetInputFlags(), 0x80000000u);
  EXPECT_EQ(Strip(1).GetInputFlags(), 0x80000000u);
  EXPECT_EQ(echoed, (std::vector<std::string>{"(SettingsChannelTable70 1 -1 2147483648)"}));
}

TEST_F(TrackInputsTest, UncheckingOmniLeavesAnOmniOnlyRowWithoutChannels) {
  SetFlags(4, 0x80000000u);
  Run([&](HWND dialog) {
    Select(dialog, {4});
    Click(dialog, Page::kOmniId);
    EXPECT_EQ(Cell(dialog, 4, 1), "-keiner-");
  });
  EXPECT_EQ(Strip(4).GetInputFlags(), 0u);
}

TEST_F(TrackInputsTest, TheInputBoxShowsTheCommonInputOfTheAudioRows) {
  struct Case {
    int first, second;  // inputs of the audio rows 2 and 3, selected in this order
    int shown;          // combo box position, -1 no item
  };
  MakeTrack(3, -1, "Gtr");
  doc->RebuildTrackMap();  // six tracks: rows 0..5, audio at 2, 3, 5
  const Case cases[] = {{-1, 2, 3}, {2, -1, -1}, {1, 1, 2}, {-1, -1, 0}, {0, 2, -1}};
  for (const Case& c : cases) {
    Strip(2).SetInput(c.first);
    Strip(3).SetInput(c.second);
    int shown = -99;
    Run([&](HWND dialog) {
      Select(dialog, {2, 3});
      shown = ComboSel(dialog);
    }, IDCANCEL);
    EXPECT_EQ(shown, c.shown) << c.first << "," << c.second;
  }
}

TEST_F(TrackInputsTest, AnInputReachesOnlyAudioStripsButReportsTheMidiRowToo) {
  SetFlags(1, 0x1);
  bool comboEnabled = false, boxesEnabled = false;
  Run([&](HWND dialog) {
    Select(dialog, {1, 2});
    comboEnabled = Enabled(dialog, Page::kInputComboId);
    boxesEnabled = Enabled(dialog, Page::kFirstChannelId);
    PickInput(dialog, 3);
    EXPECT_EQ(Cell(dialog, 2, 1), "In C");
    EXPECT_EQ(Cell(dialog, 1, 1), "MIDI-Kan. 1");
  });
  EXPECT_TRUE(comboEnabled);
  EXPECT_TRUE(boxesEnabled);
  EXPECT_EQ(Strip(2).GetInput(), 2);
  EXPECT_EQ(Strip(1).GetInput(), -1);
  EXPECT_EQ(Strip(1).GetInputFlags(), 0x1u);
  EXPECT_EQ(echoed, (std::vector<std::string>{"(SettingsChannelTable70 1 2 1)", "(SettingsChannelTable70 2 2 0)"}));
}

TEST_F(TrackInputsTest, OkWithoutChangeReportsNothingButNotifiesAndCancelChangesNothing) {
  SetFlags(0, 0x5);
  Strip(2).SetInput(1);
  Run([](HWND) {});
  EXPECT_TRUE(echoed.empty());
  EXPECT_EQ(TrackHints(), 1);
  EXPECT_EQ(Strip(0).GetInputFlags(), 0x5u);
  EXPECT_EQ(Strip(2).GetInput(), 1);

  doc->sent.clear();
  Run([&](HWND dialog) {
    Select(dialog, {0, 2});
    Click(dialog, Page::kOmniId);
    PickInput(dialog, 0);
  }, IDCANCEL);
  EXPECT_TRUE(echoed.empty());
  EXPECT_EQ(TrackHints(), 0);
  EXPECT_EQ(Strip(0).GetInputFlags(), 0x5u);
  EXPECT_EQ(Strip(2).GetInput(), 1);
}

TEST_F(TrackInputsTest, ARowWithoutTrackCountsAsNeitherKindAndOkSkipsIt) {
  Run([&](HWND dialog) {
    Select(dialog, {3});
    EXPECT_FALSE(Enabled(dialog, Page::kInputComboId));
    EXPECT_FALSE(Enabled(dialog, Page::kOmniId));
    Select(dialog, {0});
    Click(dialog, Page::kFirstChannelId + 15);
    EXPECT_EQ(Cell(dialog, 3, 1), "-keiner-");
  });
  EXPECT_EQ(seq->GetTrack(3), nullptr);
  EXPECT_EQ(Strip(0).GetInputFlags(), 0x8000u);
  EXPECT_EQ(Strip(5).GetInputFlags(), 0u);
  EXPECT_EQ(echoed, (std::vector<std::string>{"(SettingsChannelTable70 0 -1 32768)"}));
}

}  // namespace
