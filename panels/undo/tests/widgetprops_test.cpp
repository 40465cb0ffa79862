#include "panels/undo/widgetprops.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audiobus.h"
#include "core/seqhost.h"
#include "panels/actions/action.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/paneleditlayer.h"
#include "panels/library/tests/doc_fixture.h"
#include "platform/mfc/memfile.h"
#include "panels/undo/actiongroup.h"
#include "panels/undo/panelundo.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "edit/combos/tests/one_instrument.h"

using namespace kv::panels;

namespace {

constexpr int kSlider = 3;

struct Boxes final : kv::ui::DialogService {
  Boxes() { kv::ui::SetDialogService(this); }
  ~Boxes() override { kv::ui::SetDialogService(nullptr); }
  std::optional<int> MessageBox(HWND, const std::string& t, const std::string&, UINT) override {
    texts.push_back(t);
    return IDOK;
  }
  std::vector<std::string> texts;
};

std::string Text(HWND dialog, int id) {
  char text[512] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::vector<std::string> Entries(HWND dialog, int id) {
  std::vector<std::string> out;
  const int count = static_cast<int>(::SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[512] = {};
    ::SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.emplace_back(text);
  }
  return out;
}

int Selection(HWND dialog, int id) { return static_cast<int>(::SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)); }

// What the user does: chooses an entry of a list, types into a field, clicks a button.
void Choose(HWND dialog, int id, int index) {
  HWND list = ::GetDlgItem(dialog, id);
  ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}
void ChooseText(HWND dialog, int id, const std::string& text) {
  const auto entries = Entries(dialog, id);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == text) return Choose(dialog, id, static_cast<int>(i));
  ADD_FAILURE() << "no entry " << text << " in " << id;
}
void Type(HWND dialog, int id, const char* text) { ::SetDlgItemTextA(dialog, id, text); }
void Click(HWND dialog, int id) {
  ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}
void Ok(HWND d) { ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
void Cancel(HWND d) { ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

// `ports` MIDI output ports whose channels all play one instrument.
class PortsTransport final : public kv::midi::detail::NoMidiTransport {
 public:
  int GetMidiOutDeviceCount() override { return ports; }
  IInstrument* GetPortChannelInstrument(int, int) override { return instrument; }
  IInstrument* instrument = nullptr;
  int ports = 3;
};

// The id of the dialog's control that has the focus (a combo box for its edit field).
int FocusedControl(HWND dialog) {
  HWND f = ::GetFocus();
  while (f && ::GetParent(f) != dialog) f = ::GetParent(f);
  return f ? ::GetDlgCtrlID(f) : 0;
}

class WidgetDialogTest : public kvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    savedBuses = kv::midi::g_virtualMainCount.load();
    kv::midi::g_virtualMainCount = 0;
    kv::midi::SetTransportControl(&transport);
    ResetExprError();
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    kv::midi::SetTransportControl(nullptr);
    kv::midi::g_virtualMainCount = savedBuses;
    DocTest::TearDown();
  }
  // Runs the dialog with the steps, one each time the dialog waits.
  void Drive(std::vector<std::function<void(HWND)>> steps) {
    auto queue = std::make_shared<std::vector<std::function<void(HWND)>>>(std::move(steps));
    auto at = std::make_shared<std::size_t>(0);
    kv::ui::testing::SetModalDriver([=](HWND modal) {
      if (*at >= queue->size()) return false;
      (*queue)[(*at)++](modal);
      return true;
    });
  }
  int Edit(CWidget* w, std::vector<std::function<void(HWND)>> steps) {
    Drive(std::move(steps));
    return EditWidgetProperties(nullptr, w, &history);
  }
  int AssignTo(CWidget* w, std::vector<std::function<void(HWND)>> steps) {
    Drive(std::move(steps));
    return AssignWidget(nullptr, w);
  }
  CWidget* Slider() {
    CWidget* w = Make(kSlider);
    w->GetControl()->SetCaption("Pegel");
    return w;
  }

  PortsTransport transport;
  CPanelUndoHistory history;
  Boxes boxes;
  int savedBuses = -1;
};

TEST_F(WidgetDialogTest, TheKindTableNamesEveryKindOnceAndUnknownKindsFallToTheFirstRow) {
  for (int row = 0; row < kActionKindRows; ++row) EXPECT_EQ(ActionKindIndex(ActionKindAt(row)), row);
  EXPECT_EQ(ActionKindAt(0), CAction::SameAsPrimary);
  EXPECT_EQ(ActionKindAt(-1), 0);
  EXPECT_EQ(ActionKindAt(18), 0);
  EXPECT_EQ(ActionKindIndex(0x80), 0) << "no row for note-off";
}

TEST_F(WidgetDialogTest, AGroupIsCheckedAndWrittenByItsKind) {
  CWidget* w = Slider();
  CAction* action = w->GetPrimaryAction();
  struct Case {
    std::int32_t kind;
    const char *channel, *first, *second, *longText;
    int valid;
    const char *wroteChannel, *wroteData1, *wroteData2;
  };
  const Case cases[] = {
      {0x90, "", "60", "", "", 4, nullptr, nullptr, nullptr},  // a note without velocity
      {0x90, "", "60", "100", "", 0, "", "60", "100"},          // a blank channel passes
      {0x90, "+", "60", "100", "", 2, nullptr, nullptr, nullptr},
      {0xB0, "1", "", "5", "", 3, nullptr, nullptr, nullptr},
      {0xE0, "2", "x", "ignored", "", 0, "2", "x", ""},
      {0xF0, "", "3", "", "", 0, "", "3", ""},
      {CAction::TrackParameter, "", "", "", "", 4, nullptr, nullptr, nullptr},
      {3, "", "", "", "play clip", 0, "", "play clip", ""},
      {0, "9", "9", "9", "", 0, "", "", ""},
      {0x55, "", "", "", "", 1, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ActionGroupState s;
    s.kind = c.kind;
    std::snprintf(s.channelText, sizeof s.channelText, "%s", c.channel);
    std::snprintf(s.firstText, sizeof s.firstText, "%s", c.first);
    std::snprintf(s.secondText, sizeof s.secondText, "%s", c.second);
    std::snprintf(s.LongText(), 32768, "%s", c.longText);
    EXPECT_EQ(ValidateActionGroup(action, &s), c.valid) << "kind " << c.kind;
    if (c.valid != 0) continue;
    ASSERT_EQ(ApplyActionGroup(action, &s), 0) << "kind " << c.kind;
    EXPECT_EQ(action->GetActionKind(), c.kind);
    const auto text = [](const char* t) { return std::string(t ? t : ""); };
    EXPECT_EQ(text(action->GetChannelText()), c.wroteChannel) << "kind " << c.kind;
    EXPECT_EQ(text(action->GetData1Text()), c.wroteData1) << "kind " << c.kind;
    EXPECT_EQ(text(action->GetData2Text()), c.wroteData2) << "kind " << c.kind;
  }
}

TEST_F(WidgetDialogTest, TheDialogShowsTheWidgetAndKeepsItOnCancel) {
  CWidget* w = Slider();
  w->SetAliasText("Pegel1");
  w->GetPrimaryAction()->Define(0xB0, "2", "7", "x", 0, 0);
  std::string name, alias, x, start;
  std::vector<std::string> primaryKinds, minimumKinds, styles;
  int primaryKind = -2, minimumKind = -2, style = -2;
  const int result = Edit(w, {[&](HWND d) {
    name = Text(d, 9006), alias = Text(d, 9044), x = Text(d, 9009), start = Text(d, 9015);
    primaryKinds = Entries(d, 9045), minimumKinds = Entries(d, 9049), styles = Entries(d, 9043);
    primaryKind = Selection(d, 9045), minimumKind = Selection(d, 9049), style = Selection(d, 9043);
    Type(d, 9006, "Anders");
    Cancel(d);
  }});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(name, "Pegel");
  EXPECT_EQ(alias, "Pegel1");
  EXPECT_EQ(x, "10");
  ASSERT_EQ(primaryKinds.size(), 17u);
  EXPECT_EQ(primaryKinds[0], "<Keine>");
  ASSERT_EQ(minimumKinds.size(), 18u);
  EXPECT_EQ(minimumKinds[0], "<Genauso wie oben>");
  EXPECT_EQ(primaryKinds[primaryKind], "Controller");
  EXPECT_EQ(minimumKinds[minimumKind], "<Genauso wie oben>");
  ASSERT_EQ(styles.size(), 8u);
  EXPECT_EQ(styles[style], "Regler");
  EXPECT_STREQ(w->GetControl()->CaptionText(), "Pegel");
  EXPECT_EQ(history.GetCount(), 0);
}

TEST_F(WidgetDialogTest, OkIsRefusedAtTheFirstBadEntryWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void(HWND)> enter;
    std::string message;  // empty: accepted
    int focus = 0;
    const char* track = "1";
  };
  const std::string range = "Der Startwert muß im Bereich zwischen Min und Max liegen!";
  const Case cases[] = {
      {"range given high to low", [](HWND d) { Type(d, 9013, "100"), Type(d, 9014, "0"), Type(d, 9015, "50"); }, ""},
      {"start outside", [](HWND d) { Type(d, 9013, "100"), Type(d, 9014, "0"), Type(d, 9015, "200"); }, range, 9015},
      {"alias expression", [](HWND d) { Type(d, 9044, "x + 1"); }, ""},
      {"alias formula", [](HWND d) { Type(d, 9044, "x = y + 1"); }, ""},
      {"alias broken", [](HWND d) { Type(d, 9044, "x +"); }, "Bei Operator fehlt rechter Operand", 9044},
      {"track parameter on a port",
       [](HWND d) {
         Click(d, 9113);
         ChooseText(d, 9045, "Spurparameter");
         Type(d, 9163, "x +");
       },
       "Die gewünschte Aktion erfordert die Zuweisung einer Spur.", 9112},
      {"note without velocity", [](HWND d) { ChooseText(d, 9045, "Note"), Type(d, 9047, "60"); }, "", 9048},
      {"no track, nothing routed", [](HWND) {}, "", 0, ""},
      {"no track for a controller", [](HWND d) { ChooseText(d, 9045, "Controller"), Type(d, 9047, "7"), Type(d, 9048, "1"); }, "", 9164, ""},
  };
  for (const Case& c : cases) {
    CWidget* w = Slider();
    w->SetTrackText(c.track);
    boxes.texts.clear();
    int focus = 0;
    const int result = Edit(w, {[&](HWND d) { c.enter(d), Ok(d); },
                                [&](HWND d) { focus = FocusedControl(d), Cancel(d); }});
    if (c.message.empty() && c.focus == 0) {
      EXPECT_EQ(result, 1) << c.what;
      EXPECT_TRUE(boxes.texts.empty()) << c.what << ": " << (boxes.texts.empty() ? "" : boxes.texts[0]);
    } else {
      EXPECT_EQ(result, 0) << c.what;
      ASSERT_EQ(boxes.texts.size(), 1u) << c.what;
      if (!c.message.empty()) EXPECT_EQ(boxes.texts[0], c.message) << c.what;
      EXPECT_EQ(focus, c.focus) << c.what;
    }
    delete w;
  }
}

TEST_F(WidgetDialogTest, ABrokenAliasHasItsFailingPlaceSelected) {
  CWidget* w = Slider();
  DWORD from = 99, to = 99;
  Edit(w, {[&](HWND d) { Type(d, 9044, "(x + 1"), Ok(d); },
           [&](HWND d) {
             ::SendDlgItemMessageA(d, 9044, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
             Cancel(d);
           }});
  int start = -1, end = -1;
  ASSERT_TRUE(GetExprError(&start, &end));
  ASSERT_GE(start, 0);
  EXPECT_EQ(from, static_cast<DWORD>(start));
  EXPECT_EQ(to, static_cast<DWORD>(end));
}

TEST_F(WidgetDialogTest, OkAppliesEverythingAsOneUndoStep) {
  CWidget* w = Slider();
  w->SetTrackText("1");
  Track(0);
  const std::uint32_t id = w->GetId();
  const int result = Edit(w, {[&](HWND d) {
    Type(d, 9006, "Lauter");
    Type(d, 9044, "vol");
    Type(d, 9009, "20"), Type(d, 9011, "50");
    Type(d, 9013, "10"), Type(d, 9014, "20"), Type(d, 9015, "15");
    ::CheckDlgButton(d, 9016, BST_CHECKED);
    ChooseText(d, 9045, "Controller");
    Type(d, 9047, "7"), Type(d, 9048, "x");
    Ok(d);
  }});
  ASSERT_EQ(result, 1);
  ASSERT_EQ(panel->FindWidgetById(id), w);
  CWidgetCtl* ctl = w->GetControl();
  EXPECT_STREQ(ctl->CaptionText(), "Lauter");
  EXPECT_STREQ(w->GetAliasText(), "vol");
  EXPECT_NE(panel->FindVariable("vol"), nullptr);
  int x = 0, y = 0, cx = 0, cy = 0;
  ctl->GetPosition(&x, &y);
  ctl->GetSize(&cx, &cy);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(cx, 50);
  EXPECT_EQ(ctl->GetLow(), 10);
  EXPECT_EQ(ctl->GetHigh(), 20);
  EXPECT_GE(w->GetValue(), 10);
  EXPECT_LE(w->GetValue(), 20);
  EXPECT_TRUE(ctl->ShowsBorder());
  EXPECT_EQ(w->GetPrimaryAction()->GetActionKind(), 0xB0);
  EXPECT_STREQ(w->GetPrimaryAction()->GetData1Text(), "7");
  EXPECT_TRUE(panel->IsModified());
  ASSERT_EQ(history.GetCount(), 1);
  EXPECT_EQ(history.GetAction(0)->GetName(), "Elementeigenschaften bearbeiten");
  EXPECT_EQ(panel->IsOutputEnabled(), 1);
}

TEST_F(WidgetDialogTest, AStyleChangeKeepsTheIdentifierAndForegroundColour) {
  CWidget* w = Slider();
  CWidget* behind = Make(kSlider, nullptr, 300, 10, 20, 40);  // the slider stays in front of it
  w->GetControl()->SetForeColor(0x00123456);
  const std::uint32_t id = w->GetId();
  const int result = Edit(w, {[&](HWND d) {
    ChooseText(d, 9043, "Knopf");
    Ok(d);
  }});
  ASSERT_EQ(result, 1);
  CWidget* made = panel->FindWidgetById(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetControl()->GetType(), 2);
  EXPECT_EQ(made->GetControl()->GetForeColor(), 0x00123456u);
  EXPECT_STREQ(made->GetControl()->CaptionText(), "Pegel");
  EXPECT_EQ(history.GetCount(), 1);
  auto* root = static_cast<CWCluster*>(Root());
  ASSERT_EQ(root->GetChildCount(), 2);
  EXPECT_EQ(root->GetChild(0), made);
  EXPECT_EQ(root->GetChild(1), behind);
}

// The panel's written data, which holds every widget's record.
std::vector<BYTE> PanelBytes(CPanel* panel) {
  CMemFile file;
  EXPECT_TRUE(panel->Save(&file));
  return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

std::string FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::string around;
  for (std::size_t k = i; k < i + 8 && k < a.size() && k < b.size(); ++k) around += " " + std::to_string(a[k]) + "/" + std::to_string(b[k]);
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " + std::to_string(i) + around;
}

TEST_F(WidgetDialogTest, UndoGivesBackTheWidgetAsItWasAndRedoTheEdit) {
  CPanelEditLayer layer(panel.get());
  panel->SetEditor(&layer);
  CWidget* cluster = Make(0, nullptr, 100, 10, 80, 80);
  CWidget* w = Make(kSlider, cluster, 110, 20, 20, 40);
  w->GetControl()->SetCaption("Pegel");
  w->SetTrackText("1");
  w->GetControl()->SetForeColor(0x00123456);
  // Laid out again with its caption, as a read widget is.
  SetWidgetPosition(w, 110, 20, 20, 40);
  static_cast<CWCluster*>(cluster)->NormalizeParent(w, 0);
  const std::uint32_t id = w->GetId();
  const std::vector<BYTE> before = PanelBytes(panel.get());
  struct Step {
    const char* what;
    std::function<void(HWND)> edit;
  };
  const Step steps[] = {
      {"name and range", [](HWND d) { Type(d, 9006, "Lauter"), Type(d, 9014, "90"), Type(d, 9015, "90"), Ok(d); }},
      {"style", [](HWND d) { ChooseText(d, 9043, "Knopf"), Ok(d); }},
      {"size past the cluster", [](HWND d) { Type(d, 9012, "200"), Ok(d); }},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(Edit(panel->FindWidgetById(id), {step.edit}), 1) << step.what;
    const std::vector<BYTE> after = PanelBytes(panel.get());
    EXPECT_NE(after, before) << step.what;
    ASSERT_TRUE(history.CanUndo());
    ASSERT_TRUE(history.Undo());
    ASSERT_NE(panel->FindWidgetById(id), nullptr) << step.what;
    const std::vector<BYTE> undone = PanelBytes(panel.get());
    EXPECT_EQ(undone, before) << step.what << ": " << FirstDifference(undone, before);
    EXPECT_EQ(panel->FindWidgetById(id)->GetParentWidget(), cluster) << step.what;
    ASSERT_TRUE(history.Redo());
    const std::vector<BYTE> redone = PanelBytes(panel.get());
    EXPECT_EQ(redone, after) << step.what << ": " << FirstDifference(redone, after);
    ASSERT_TRUE(history.Undo());
  }
  EXPECT_STREQ(panel->FindWidgetById(id)->GetControl()->CaptionText(), "Pegel");
  panel->SetEditor(nullptr);
}

TEST_F(WidgetDialogTest, AClusterWithChildrenAndTheRootKeepTheirStyle) {
  CWidget* empty = Make(0);
  CWidget* full = Make(0, nullptr, 100, 10, 80, 80);
  Make(kSlider, full, 110, 20, 20, 40);
  struct Case {
    CWidget* widget;
    BOOL enabled;
  };
  for (const Case& c : {Case{empty, TRUE}, Case{full, FALSE}, Case{Root(), FALSE}}) {
    BOOL enabled = -1;
    Edit(c.widget, {[&](HWND d) { enabled = ::IsWindowEnabled(::GetDlgItem(d, 9043)), Cancel(d); }});
    EXPECT_EQ(enabled, c.enabled);
  }
}

TEST_F(WidgetDialogTest, TheOperandListsFollowEachGroupsKind) {
  auto instrument = kvtest::MakeNamingInstrument();
  transport.ports = 1;
  KVComPtr<CNameList> rpns(new CRealNameList(16384, "RPNs", nullptr));
  rpns->SetName(0, "Pitch Bend Range");
  rpns->SetName(6, "Sechs");
  instrument->SetRpnNames(rpns);
  transport.instrument = instrument.get();
  Track(0);
  CWidget* w = Slider();
  w->SetTrackText("1");
  w->GetPrimaryAction()->Define(0x90, "", "60", "100", 0, 0);
  w->GetMinimumAction()->Define(0x60, "", "", "", 0, 0);
  std::string firstLabel, minimumLabel;
  std::vector<std::string> controllers, rpnEntries;
  int minimumKind = -1;
  const int result = Edit(w, {[&](HWND d) {
    ChooseText(d, 9045, "Controller");
    firstLabel = Text(d, 9054);
    controllers = Entries(d, 9047);
    minimumKind = Selection(d, 9049);
    minimumLabel = Text(d, 9057);
    rpnEntries = Entries(d, 9051);
    ChooseText(d, 9051, "6-Sechs");
    Type(d, 9052, "1");
    ChooseText(d, 9047, "Volume");
    Ok(d);
  }});
  EXPECT_EQ(firstLabel, "Nummer:");
  EXPECT_EQ(controllers, (std::vector<std::string>{"Volume", "Pan", "60"}));
  EXPECT_EQ(minimumKind, ActionKindIndex(0x60)) << "the minimum group keeps its own kind";
  EXPECT_EQ(minimumLabel, "Nummer:");
  EXPECT_EQ(rpnEntries, (std::vector<std::string>{"0-Pitch Bend Range", "6-Sechs"}));
  ASSERT_EQ(result, 1);
  EXPECT_STREQ(w->GetMinimumAction()->GetData1Text(), "6");
  EXPECT_STREQ(w->GetPrimaryAction()->GetData1Text(), "7");
  EXPECT_EQ(w->GetPrimaryAction()->GetActionKind(), 0xB0);
  transport.instrument = nullptr;
}

TEST_F(WidgetDialogTest, APatchChangeWithoutTrackOrVariablesListsEveryBankNumber) {
  CWidget* w = Slider();
  w->GetPrimaryAction()->Define(0xC0, "", "3", "0", 0, 0);
  std::vector<std::string> banks;
  int selected = -1;
  Edit(w, {[&](HWND d) { banks = Entries(d, 9047), selected = Selection(d, 9047), Cancel(d); }});
  ASSERT_EQ(banks.size(), 16384u);
  EXPECT_EQ(banks.front(), "0");
  EXPECT_EQ(banks.back(), "16383");
  EXPECT_EQ(selected, 3);
}

TEST_F(WidgetDialogTest, PortEntriesStandForBusesFirstThenMidiPorts) {
  kv::midi::g_virtualMainCount = 2;
  struct Case {
    int entry;
    int port;
  };
  for (const Case& c : {Case{0, -1}, Case{1, -2}, Case{2, 0}, Case{4, 2}}) {
    CWidget* w = Slider();
    std::vector<std::string> entries;
    const int result = Edit(w, {[&](HWND d) {
      Click(d, 9113);
      entries = Entries(d, 9163);
      Choose(d, 9163, c.entry);
      Ok(d);
    }});
    ASSERT_EQ(result, 1);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].substr(0, 3), "1: ");
    EXPECT_EQ(entries[2].substr(0, 3), "1: ");
    EXPECT_FALSE(w->HasTrack());
    EXPECT_EQ(w->GetOutputPort(), c.port) << "entry " << c.entry;
    delete w;
  }
}

TEST_F(WidgetDialogTest, TheAssignmentTakesNumbersInRangeOnly) {
  kv::midi::g_virtualMainCount = 2;
  const std::string portRange = "Die Port-Nummer muß im Bereich von -2...2 liegen!";
  const std::string trackRange = "Die Spurnummer muß im Bereich von 1...256 liegen!";
  struct Case {
    bool port;
    const char* text;
    std::string message;  // empty: accepted
    int number;
  };
  const Case cases[] = {
      {true, "-2", "", -2},           {true, "2", "", 2},
      {true, "3", portRange, 0},      {true, "-3", portRange, 0},
      {false, " + 12 ", "", 12},      {false, "12a", trackRange, 0},
      {false, "4294967297", trackRange, 0}, {false, "257", trackRange, 0},
  };
  for (const Case& c : cases) {
    CWidget* w = Slider();
    if (c.port) w->SetPortText("1"); else w->SetTrackText("3");
    boxes.texts.clear();
    std::string label;
    const int result = AssignTo(w, {[&](HWND d) {
                                      label = Text(d, 9053);
                                      Type(d, c.port ? 9163 : 9164, c.text);
                                      Ok(d);
                                    },
                                    [&](HWND d) { Cancel(d); }});
    EXPECT_EQ(label, c.port ? "Port:" : "Spur:");
    if (c.message.empty()) {
      EXPECT_EQ(result, 1) << c.text;
      EXPECT_EQ(c.port ? w->GetOutputPort() : w->GetTrackNumber(), c.number) << c.text;
    } else {
      EXPECT_EQ(result, 0) << c.text;
      EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message}) << c.text;
    }
    delete w;
  }
}

TEST_F(WidgetDialogTest, TheAssignmentChangesAConstantOrAVariableButNoExpression) {
  for (int i = 0; i < 6; ++i) Track(i);
  CWidget* byVariable = Slider();
  byVariable->SetTrackText("t");
  CWidget* byExpression = Slider();
  byExpression->SetTrackText("x + 1");
  BOOL enabled = -1;
  ASSERT_EQ(AssignTo(byExpression, {[&](HWND d) {
              enabled = ::IsWindowEnabled(::GetDlgItem(d, 9164));
              Ok(d);
            }}),
            1);
  EXPECT_FALSE(enabled);
  EXPECT_STREQ(byExpression->GetTrackText(), "x + 1");
  ASSERT_EQ(AssignTo(byVariable, {[&](HWND d) {
              enabled = ::IsWindowEnabled(::GetDlgItem(d, 9164));
              Choose(d, 9164, 4);
              Ok(d);
            }}),
            1);
  EXPECT_TRUE(enabled);
  EXPECT_STREQ(byVariable->GetTrackText(), "t");
  ASSERT_NE(panel->FindVariable("t"), nullptr);
  EXPECT_EQ(panel->FindVariable("t")->GetValue(), 5);
  EXPECT_EQ(history.GetCount(), 0) << "the assignment makes no undo step";
}

}  // namespace
