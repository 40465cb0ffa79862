// The console's menus and commands on a project over the installed automation server: inserting
// tracks as one undo step, the strip and control menus as they are about to show, the range,
// snap and arming commands of a bound fader, the one-letter keys and the focus walk.
#include "../controls/tests/console_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/bars/consolebar.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/colormenu.h"
#include "app/shell/prunemenu.h"
#include "app/transport/recordopts.h"
#include "app/undo/snapshot.h"
#include "app/undo/undohistory.h"
#include "audio/base/auddocument.h"
#include "audio/mix/paramconnection.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "core/stream.h"
#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "core/seqhost.h"
#include "core/tests/audio_fakes.h"
#include "testing/auddocservices_stub.h"
#include "core/track.h"
#include "edit/dialogs/trackdlgs.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"
#include "views/console/consoleremote.h"
#include "views/console/consoleview.h"
#include "views/console/strips/midistrip.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Drain;
using K = CBaseConsoleStrip;

// The server's document behind the project's audio side.
class ServerAud final : public CAudDocument {
 public:
  explicit ServerAud(IAutomationDoc* doc) : raw(doc) { raw->AddRef(); }
  ~ServerAud() override { raw->Release(); }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(raw); }
  IAutomationDoc* raw;
  kvtest::CountingGraph graph;
};

// Working copies of the sequence get a document over the same automation server, as under the
// engine, so that the envelopes the automation undo makes for them have their connections.
class SharedAutomationEngine final : public kvtest::AudDocumentServicesStub {
 public:
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc* automation, LONG, int) override {
    return automation != nullptr ? new ServerAud(automation) : nullptr;
  }
};

// A control that is only a settings block.
class KeptControlForRecords final : public CBaseConsoleControl {
 public:
  void GetControlRange(float* minimum, float* maximum) override { *minimum = 0, *maximum = 1; }
  void SetDefaultValue(float) override {}
  float GetDefaultValue() override { return 0; }
};

class MenuConsole : public CKorvConsoleView {
 public:
  int GetAuxBusCount() override { return aux; }
  std::vector<CString> GetMainBuses() override { return {"Main 1"}; }
  BOOL IsTransportPlaying() override { return playing ? TRUE : FALSE; }
  IAutomationDoc* GetAutomationDocument() override {
    if (document != nullptr) document->AddRef();
    return document;
  }
  void PostNcDestroy() override {}
  CMidiAutomationHost* GetMidiAutomationHost() override {
    return host != nullptr ? host : CKorvConsoleView::GetMidiAutomationHost();
  }
  // The track manager made without its modal loop: `answer` unchecks the rows of `hide` first.
  INT_PTR RunTrackManagerDialog(CManageTracksDlg& dialog) override {
    if (!dialog.Create(CStripCheckListDlg::kTemplateId, nullptr)) return IDCANCEL;
    CConsoleCheckListBox& list = dialog.GetList();
    rows.clear();
    for (int row = 0; row < list.GetCount(); ++row) {
      CString text;
      list.GetText(row, text);
      rows.push_back(std::string(text.GetString()) + (list.GetCheck(row) != 0 ? "+" : "-"));
    }
    for (int row : hide) list.SetCheck(row, 0);
    if (answer == IDOK) dialog.OnOK();
    dialog.DestroyWindow();
    return answer;
  }
  // With `recordMenus` the menus are only noted: "strip", "button <id>" or "control <id>", each
  // with its screen point.
  void ShowStripMenu(CBaseConsoleStrip* strip, int x, int y) override {
    if (!recordMenus) return CKorvConsoleView::ShowStripMenu(strip, x, y);
    menus.push_back({"strip", POINT{x, y}});
  }
  void ShowControlMenu(CBaseConsoleControl* control, int x, int y) override {
    if (!recordMenus) return CKorvConsoleView::ShowControlMenu(control, x, y);
    menus.push_back({"control " + std::to_string(control->m_nId), POINT{x, y}});
  }
  void ShowButtonMenu(CBaseConsoleControl* control, int x, int y) override {
    if (!recordMenus) return CKorvConsoleView::ShowButtonMenu(control, x, y);
    menus.push_back({"button " + std::to_string(control->m_nId), POINT{x, y}});
  }
  struct Menu {
    std::string what;
    POINT at;
  };
  bool recordMenus = false;
  std::vector<Menu> menus;
  int aux = 0;
  bool playing = false;
  IAutomationDoc* document = nullptr;
  CMidiAutomationHost* host = nullptr;
  INT_PTR answer = IDCANCEL;
  std::vector<int> hide;
  std::vector<std::string> rows;  // name and check mark of each row the dialog showed
};

class ConsoleMenusTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    doc.GetSeq()->m_pAudDoc = new ServerAud(automation.Get());
  }
  void TearDown() override {
    Drain();
    // A snapshot's record of the automation undo outlives no project.
    if (HasPendingAutomationRecordUndo(&doc)) EndAutomationRecordUndo(&doc, TRUE);
    CloseView();
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    ConsoleTest::TearDown();
  }
  // Tracks 0..count-1, "t0".. with MIDI port 0, then the console over them.
  void Open(int count, int aux = 0) {
    for (int i = 0; i < count; ++i) {
      CTrack* t = CTrack::Create(doc.GetSeq(), i, 0);
      ASSERT_NE(t, nullptr);
      t->SetName(("t" + std::to_string(i)).c_str());
    }
    doc.RebuildTrackMap();
    view = std::make_unique<MenuConsole>();
    view->aux = aux;
    view->document = automation.Get();
    doc.AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 380, 290}, CWnd::FromHandle(top), 2));
    view->OnInitialUpdate();
  }
  void CloseView() {
    if (!view) return;
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
  }
  // "index:name:port" of every track in index order.
  std::vector<std::string> Tracks() {
    doc.RebuildTrackMap();
    std::vector<std::string> out;
    for (const auto& [index, t] : doc.GetTrackMap())
      out.push_back(std::to_string(index) + ":" + t->GetName() + ":" + std::to_string(t->GetPort()));
    return out;
  }
  CBaseConsoleStrip* TrackStrip(int index) {
    SStripInfo* info = view->FindStripInfoByTrack(index);
    return info != nullptr ? info->strip : nullptr;
  }
  CBaseConsoleStrip* StripOfKind(int kind) {
    for (SStripInfo* info : view->GetAllStrips())
      if (info->strip->GetKind() == kind) return info->strip;
    return nullptr;
  }
  static bool Grayed(HMENU popup, UINT id) { return (::GetMenuState(popup, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
  static bool Present(HMENU popup, UINT id) { return ::GetMenuState(popup, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }
  static std::string TextAt(HMENU popup, int position) {
    char text[128] = {};
    ::GetMenuStringA(popup, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    return text;
  }

  CScheduleThread scheduler;
  CKorvantaDoc doc;
  std::unique_ptr<MenuConsole> view;
};

// ---- inserting tracks ----------------------------------------------------------------------------

TEST_F(ConsoleMenusTest, AnAudioTrackFromATrackStripTakesItsPlaceAsOneUndoStep) {
  Open(5);
  ASSERT_EQ(doc.GetSeq()->GetClock(), CSeq::kClockInternal);
  view->SetContextStrip(TrackStrip(3));
  view->InsertTrackFromMenu(40071);
  const std::vector<std::string> inserted = Tracks();
  ASSERT_EQ(inserted.size(), 6u);
  EXPECT_EQ(inserted[3].substr(0, 2), "3:");
  EXPECT_EQ(inserted[3].substr(inserted[3].size() - 2), "-1") << "an audio track on the first bus";
  EXPECT_EQ(inserted[4], "4:t3:0");
  EXPECT_EQ(inserted[5], "5:t4:0");
  EXPECT_EQ(doc.GetSeq()->GetClock(), CSeq::kClockAudio);
  ASSERT_EQ(doc.GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc.GetUndoHistory().GetAt(0)->GetName(), "Spur einfügen");

  ASSERT_TRUE(doc.GetUndoHistory().Undo());
  EXPECT_EQ(Tracks(), (std::vector<std::string>{"0:t0:0", "1:t1:0", "2:t2:0", "3:t3:0", "4:t4:0"}));
  ASSERT_TRUE(doc.GetUndoHistory().Redo());
  EXPECT_EQ(Tracks(), inserted);
  Drain();
  EXPECT_NE(TrackStrip(5), nullptr) << "the console follows the new track";
}

TEST_F(ConsoleMenusTest, AMidiTrackFromABusStripGoesBehindTheTrackStripsAndKeepsTheClock) {
  Open(6, 2);
  ASSERT_NE(StripOfKind(K::kAuxContainer), nullptr);
  view->SetContextStrip(StripOfKind(K::kMainBus));
  view->InsertTrackFromMenu(40072);
  const std::vector<std::string> tracks = Tracks();
  ASSERT_EQ(tracks.size(), 7u);
  EXPECT_EQ(tracks[6].substr(0, 2), "6:");
  EXPECT_EQ(tracks[6].substr(tracks[6].size() - 2), ":0");
  EXPECT_EQ(doc.GetSeq()->GetClock(), CSeq::kClockInternal);
}

TEST_F(ConsoleMenusTest, NothingIsInsertedWhilePlayingOrWhenAStepFails) {
  Open(3);
  view->playing = true;
  const int beeps = kv::ui::testing::BeepCount();
  EXPECT_FALSE(view->InsertTrack(1, 0, TRUE));
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  view->playing = false;
  EXPECT_FALSE(view->InsertTrack(1, 2, TRUE)) << "neither MIDI nor audio";
  // The last index is taken: nothing can move up.
  ASSERT_NE(CTrack::Create(doc.GetSeq(), 2046, 0), nullptr);
  doc.RebuildTrackMap();
  const std::vector<std::string> before = Tracks();
  EXPECT_FALSE(view->InsertTrack(1, 0, TRUE));
  EXPECT_EQ(Tracks(), before);
  EXPECT_EQ(doc.GetUndoHistory().GetCount(), 0);
}

// ---- the menus -------------------------------------------------------------------------------------

TEST_F(ConsoleMenusTest, TheStripMenuOffersTheCurrentTrackOnlyOnTrackStripsAndNoInsertWhilePlaying) {
  Open(2, 2);
  HMENU menu = nullptr;
  HMENU popup = view->PrepareStripMenu(TrackStrip(1), &menu);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(TextAt(popup, 0), "Zur aktuellen Spur machen");
  EXPECT_FALSE(Grayed(popup, 40071));
  EXPECT_FALSE(Grayed(popup, 40072));
  ::DestroyMenu(menu);

  auto* container = dynamic_cast<CAuxStripContainer*>(StripOfKind(K::kAuxContainer));
  ASSERT_NE(container, nullptr);
  ASSERT_FALSE(container->GetStrips().empty());
  view->playing = true;
  popup = view->PrepareStripMenu(container->GetStrips().front(), &menu);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(view->GetContextStrip(), static_cast<CBaseConsoleStrip*>(container)) << "the aux strip's container";
  EXPECT_FALSE(Present(popup, 33226));
  EXPECT_EQ(TextAt(popup, 0), "Modul verstecken");
  EXPECT_TRUE(Grayed(popup, 40071));
  EXPECT_TRUE(Grayed(popup, 40072));
  ::DestroyMenu(menu);
  EXPECT_EQ(view->PrepareStripMenu(nullptr, &menu), nullptr);
}

TEST_F(ConsoleMenusTest, TheControlMenuListsTheGangsAndGraysWhatDoesNotApply) {
  Open(2);
  auto* midi = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
  ASSERT_NE(midi, nullptr);
  CKorvConsoleFader& fader = midi->Volume();
  ASSERT_TRUE(fader.IsBound());
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  struct Case {
    bool ganged;
    bool armed;
  } const cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    if (c.ganged) ASSERT_EQ(fader.JoinGang(0), S_OK);
    if (c.armed) ASSERT_EQ(fader.SetRecordArmed(TRUE), S_OK);
    HMENU menu = nullptr;
    CColorMenu list;
    HMENU popup = view->PrepareControlMenu(&fader, &menu, &list);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(view->GetContextControl(), &fader);
    EXPECT_EQ(TextAt(popup, 0), "&Gruppe");
    EXPECT_EQ(::GetSubMenu(popup, 0), list.GetSafeHmenu());
    ASSERT_GE(::GetMenuItemCount(list.GetSafeHmenu()), 1);
    EXPECT_EQ(::GetMenuItemID(list.GetSafeHmenu(), 0), 40006u);
    EXPECT_EQ(Grayed(popup, 40069), !c.ganged) << c.ganged;
    EXPECT_EQ(Grayed(popup, 40068), !c.ganged) << c.ganged;
    EXPECT_FALSE(Grayed(popup, 40081));
    EXPECT_EQ((::GetMenuState(popup, 40081, MF_BYCOMMAND) & MF_CHECKED) != 0, c.armed);
    ::RemoveMenu(popup, 0, MF_BYPOSITION);
    ::DestroyMenu(menu);
  }
  fader.SetRecordArmed(FALSE);
  fader.ExitGang();
  gangs->Delete(gang.Get());

  // The mute button switches: it cannot be armed for automation.
  CBaseConsoleControl* mute = midi->GetControl(K::kMute);
  ASSERT_NE(mute, nullptr);
  HMENU menu = nullptr;
  CColorMenu list;
  HMENU popup = view->PrepareControlMenu(mute, &menu, &list);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(Grayed(popup, 40081));
  EXPECT_TRUE(Grayed(popup, 40082));
  // The edition offers neither remote control nor automation arming in its menus.
  PruneMenu(popup);
  for (UINT hidden : {40067u, 40080u, 40081u, 40082u}) EXPECT_FALSE(Present(popup, hidden)) << hidden;
  EXPECT_TRUE(Present(popup, 40073));
  ::RemoveMenu(popup, 0, MF_BYPOSITION);
  ::DestroyMenu(menu);
}

// ---- control commands ------------------------------------------------------------------------------

TEST_F(ConsoleMenusTest, RangeAndSnapTakeTheFadersValueAndTheGangKeepsEveryRange) {
  Open(2);
  auto* midi = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
  ASSERT_NE(midi, nullptr);
  CKorvConsoleFader& fader = midi->Volume();
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  ASSERT_EQ(fader.JoinGang(0), S_OK);
  float from = 0, to = 0;
  fader.GetRange(&from, &to);
  ASSERT_FLOAT_EQ(from, 0.0f);
  ASSERT_FLOAT_EQ(to, 127.0f);
  fader.SetValue(64.0f, 2);
  view->SetContextControl(&fader);
  doc.SetModifiedFlag(FALSE);
  view->SetContextRangeStart();
  fader.GetRange(&from, &to);
  EXPECT_FLOAT_EQ(from, 64.0f);
  EXPECT_FLOAT_EQ(to, 127.0f);
  GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_ABSOLUTE;
  ASSERT_EQ(gang->GetMappingMode(&mode), S_OK);
  EXPECT_EQ(mode, GANG_MAPPINGMODE_CUSTOM);
  EXPECT_TRUE(doc.IsModified());

  fader.SetValue(100.0f, 2);
  view->SetContextRangeEnd();
  fader.GetRange(&from, &to);
  EXPECT_FLOAT_EQ(from, 64.0f);
  EXPECT_FLOAT_EQ(to, 100.0f);

  fader.SetValue(80.0f, 2);
  view->SetContextDefault();
  EXPECT_FLOAT_EQ(fader.GetDefaultValue(), 80.0f);

  view->ToggleContextRecordArm();
  EXPECT_TRUE(fader.IsRecordArmed());
  view->ToggleContextRecordArm();
  EXPECT_FALSE(fader.IsRecordArmed());
  fader.ExitGang();
  gangs->Delete(gang.Get());

  // Without a context control nothing happens.
  view->ClearContextControl();
  doc.SetModifiedFlag(FALSE);
  view->SetContextRangeStart();
  view->SetContextDefault();
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(ConsoleMenusTest, ASnapshotLeavesTheArmingOfEveryParameterAsItWas) {
  Open(1);
  auto* midi = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
  ASSERT_NE(midi, nullptr);
  ASSERT_EQ(midi->Pan().SetRecordArmed(TRUE), S_OK);
  ASSERT_TRUE(midi->Pan().IsRecordArmed());
  ASSERT_FALSE(midi->Volume().IsRecordArmed());
  view->SetContextControl(&midi->Volume());
  view->SnapshotContextControl();
  EXPECT_TRUE(midi->Pan().IsRecordArmed());
  EXPECT_FALSE(midi->Volume().IsRecordArmed());
  midi->Pan().SetRecordArmed(FALSE);
}

// Only the control's envelope gets its value, at the now time, as one undo step.
TEST_F(ConsoleMenusTest, ASnapshotWritesTheControlsValueIntoItsEnvelopeAsOneUndoStep) {
  kv::undo::InstallSnapshotMaker();
  SharedAutomationEngine engine;
  kv::audio::SetAudDocumentServices(&engine);
  struct Uninstall {
    ~Uninstall() { kv::audio::SetAudDocumentServices(nullptr); }
  } uninstall;
  Open(1);
  auto* midi = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
  ASSERT_NE(midi, nullptr);
  CStream* envelope = CStream::Create(doc.GetSeq()->GetTrack(0), 1, CStream::kClipStream);
  ASSERT_NE(envelope, nullptr);
  GUID type = GUID_ConnTypeMidiController;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &GUID_NULL, &type, 7, &CATID_MIXER, &GUID_NULL, TRUE),
            S_OK);
  // A move of the user's: the group takes it.
  midi->SetVolume(100.0f, 3);
  ASSERT_NEAR(ValueOf(GroupOf(midi->Volume()).Get()), 100.0 / 127.0, 1e-6);
  const int steps = doc.GetUndoHistory().GetCount();
  const int before = envelope->GetEventCount();
  view->SetContextControl(&midi->Volume());
  view->SnapshotContextControl();
  ASSERT_EQ(doc.GetUndoHistory().GetCount(), steps + 1);
  const int after = envelope->GetEventCount();
  EXPECT_GT(after, before);
  double value = -1.0;
  ASSERT_EQ(GroupOf(midi->Volume())->GetValueAt(0, &value), S_OK);
  EXPECT_NEAR(value, 100.0 / 127.0, 1e-6);
  // The strip's other parameters got no envelope events.
  KVArray<CStream*>* streams = doc.GetSeq()->GetTrack(0)->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* other = streams->GetItem(i);
    if (other != envelope && other->GetEnvelopeConnection() != nullptr) EXPECT_EQ(other->GetEventCount(), 0) << i;
  }
  ASSERT_TRUE(doc.GetUndoHistory().Undo());
  EXPECT_EQ(envelope->GetEventCount(), before);
  ASSERT_TRUE(doc.GetUndoHistory().Redo());
  EXPECT_EQ(envelope->GetEventCount(), after);
}

// The tool bar of the console's frame shows the controller and its value, and a fader's gain.
TEST_F(ConsoleMenusTest, TheReadoutsShowTheControllersValueAndTheFadersGain) {
  Open(1);
  CToolBarConsole bar;
  ASSERT_TRUE(bar.Create(CWnd::FromHandle(top), WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CToolBarConsole::kBarId));
  auto* midi = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
  ASSERT_NE(midi, nullptr);
  const auto shown = [&] {
    CString text;
    bar.GetValueField().GetWindowText(text);
    return std::string(text.GetString());
  };
  midi->Pan().SetValue(63.4f, 2);
  view->ShowValueReadout(&midi->Pan(), 10, 0, 0);
  EXPECT_EQ(shown(), "CC#10=64") << "rounded up";
  midi->Volume().SetValue(127.0f, 2);
  view->ShowGainReadout(&midi->Volume());
  const std::string top = shown();
  midi->Volume().SetValue(0.0f, 2);
  view->ShowGainReadout(&midi->Volume());
  EXPECT_NE(shown(), top);
  EXPECT_NE(top.find("6.0"), std::string::npos) << top << ": the fader's top is +6 dB";
  bar.DestroyWindow();
}

// The manager lists every strip with its check mark; OK hides the unchecked ones, Cancel nothing.
TEST_F(ConsoleMenusTest, TheTrackManagerHidesTheStripsItsOkUnchecks) {
  Open(3);
  const size_t shown = view->GetLayoutStrips().size();
  view->SetContextStrip(TrackStrip(2));
  view->HideContextStrip();
  doc.SetModifiedFlag(FALSE);
  view->hide = {0};
  view->answer = IDCANCEL;
  view->ManageTracks();
  ASSERT_GE(view->rows.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(view->rows.begin(), view->rows.begin() + 3),
            (std::vector<std::string>{"t0+", "t1+", "t2-"}));
  EXPECT_EQ(view->GetLayoutStrips().size(), shown - 1) << "Cancel changes nothing";
  EXPECT_FALSE(doc.IsModified());

  view->answer = IDOK;
  view->ManageTracks();
  EXPECT_FALSE(view->FindStripInfo(TrackStrip(0))->shown);
  EXPECT_FALSE(TrackStrip(0)->IsStripVisible());
  EXPECT_TRUE(view->FindStripInfo(TrackStrip(1))->shown);
  EXPECT_EQ(view->GetLayoutStrips().size(), shown - 2);
  EXPECT_TRUE(doc.IsModified());
}

// A right press on the MIDI strip: the button menu on mute, solo and arm, the strip's menu where
// no record lies, nothing on the name row; on the volume fader the control menu at the press.
TEST_F(ConsoleMenusTest, ARightPressOpensTheMenuOfWhatLiesUnderIt) {
  Open(1);
  auto* midi = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
  ASSERT_NE(midi, nullptr);
  view->recordMenus = true;
  const auto press = [&](HWND window, POINT p) {
    view->menus.clear();
    ::SendMessageA(window, WM_RBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
    Drain();
    return view->menus;
  };
  const auto centre = [&](K::EStripControlIds id) {
    const RECT r = midi->FindRecord(id)->rect;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  for (K::EStripControlIds id : {K::kMute, K::kSolo, K::kRecordArm}) {
    const auto shown = press(midi->GetSafeHwnd(), centre(id));
    ASSERT_EQ(shown.size(), 1u) << id;
    EXPECT_EQ(shown[0].what, "button " + std::to_string(id));
    POINT screen = centre(id);
    midi->ClientToScreen(&screen);
    EXPECT_EQ(shown[0].at.x, screen.x);
    EXPECT_EQ(shown[0].at.y, screen.y);
  }
  EXPECT_TRUE(press(midi->GetSafeHwnd(), centre(K::kTitle)).empty()) << "the name row has no menu";
  RECT fader{};
  midi->Volume().GetWindowRect(&fader);
  POINT beside{fader.left - 4, (fader.top + fader.bottom) / 2};
  midi->ScreenToClient(&beside);
  const auto strip = press(midi->GetSafeHwnd(), beside);
  ASSERT_EQ(strip.size(), 1u);
  EXPECT_EQ(strip[0].what, "strip");

  const auto control = press(midi->Volume().GetSafeHwnd(), POINT{5, 40});
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].what, "control 541");
  EXPECT_EQ(control[0].at.x, fader.left + 5);
  EXPECT_EQ(control[0].at.y, fader.top + 40);
  EXPECT_EQ(press(midi->Pan().GetSafeHwnd(), POINT{5, 5}).size(), 1u) << "the pan's too";
}

TEST_F(ConsoleMenusTest, HidingAStripAndAKindTakesThemOutOfTheRow) {
  Open(3);
  const size_t shown = view->GetLayoutStrips().size();
  view->SetContextStrip(TrackStrip(1));
  doc.SetModifiedFlag(FALSE);
  view->HideContextStrip();
  EXPECT_EQ(view->GetLayoutStrips().size(), shown - 1);
  EXPECT_FALSE(view->FindStripInfo(TrackStrip(1))->shown);
  EXPECT_TRUE(doc.IsModified());
  view->ToggleKindShown(K::kMidiTrack);
  EXPECT_FALSE(view->m_bShowMidi);
  EXPECT_EQ(view->GetLayoutStrips().size(), shown - 3);
  view->ToggleKindShown(K::kMidiTrack);
  EXPECT_EQ(view->GetLayoutStrips().size(), shown - 1) << "the hidden strip stays hidden";
}

TEST_F(ConsoleMenusTest, MakingAStripCurrentTellsTheOldAndTheNewTrack) {
  Open(3);
  doc.SetCurrentTrack(0, FALSE);
  view->SetCurrentTrackStrip(nullptr);
  auto* strip = dynamic_cast<CTrackStrip*>(TrackStrip(2));
  ASSERT_NE(strip, nullptr);
  view->SetContextStrip(strip);
  view->MakeContextStripCurrent();
  EXPECT_EQ(doc.GetCurrentTrack(), 2);
  EXPECT_EQ(view->GetCurrentTrackStrip(), strip);
}

// ---- keys and focus --------------------------------------------------------------------------------

TEST_F(ConsoleMenusTest, OneLetterKeysPostTheirCommands) {
  struct Case {
    UINT key;
    UINT command;
  } const cases[] = {{'c', 33050}, {'C', 33050}, {'m', 32981}, {'P', 32989}, {'y', 32990}, {'Z', 33277}, {'b', 0}, {'1', 0}};
  for (const Case& c : cases) EXPECT_EQ(CKorvConsoleView::CommandOfKey(c.key), c.command) << static_cast<char>(c.key);

  Open(1);
  const DWORD before = view->m_dwResizableElements;
  ::SendMessageA(view->GetSafeHwnd(), WM_CHAR, 'z', 1);
  Drain();
  EXPECT_NE(view->m_dwResizableElements, before);
}

TEST_F(ConsoleMenusTest, FocusLeavesTheLastStripForTheFirstAndTheLastAuxStripForTheStripAfterTheContainer) {
  Open(2, 2);
  CStripInfoList& row = view->GetLayoutStrips();
  ASSERT_GE(row.size(), 4u);
  CBaseConsoleStrip* first = row.front()->strip;
  CBaseConsoleStrip* last = row.back()->strip;
  auto* container = dynamic_cast<CAuxStripContainer*>(StripOfKind(K::kAuxContainer));
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->GetStrips().size(), 2u);
  // The strip that holds the keyboard focus: an aux strip before its container.
  auto focusedStrip = [&]() -> CBaseConsoleStrip* {
    HWND focus = ::GetFocus();
    auto holds = [focus](CBaseConsoleStrip* s) {
      return focus != nullptr && (focus == s->GetSafeHwnd() || ::IsChild(s->GetSafeHwnd(), focus));
    };
    for (CAuxStrip* aux : container->GetStrips())
      if (holds(aux)) return aux;
    for (SStripInfo* info : row)
      if (holds(info->strip)) return info->strip;
    return nullptr;
  };
  auto clear = [&] { ::SetFocus(nullptr); };
  clear();
  view->FocusNextStrip(last, FALSE);
  EXPECT_EQ(focusedStrip(), first);
  clear();
  view->FocusPreviousStrip(first, FALSE);
  EXPECT_EQ(focusedStrip(), last);

  auto at = row.begin();
  while (at != row.end() && (*at)->strip != container) ++at;
  ASSERT_NE(at, row.end());
  CBaseConsoleStrip* after = std::next(at) != row.end() ? (*std::next(at))->strip : first;
  clear();
  view->FocusNextStrip(container->GetStrips().back(), TRUE);
  EXPECT_EQ(focusedStrip(), after);
  clear();
  view->FocusNextStrip(container->GetStrips().front(), TRUE);
  EXPECT_EQ(focusedStrip(), container->GetStrips().back()) << "the next aux strip first";
}

// ---- remote control ---------------------------------------------------------------------------------

// Makes no connection; counts the attempts.
class CountingMidi final : public kv::midi::IMidiConnectionFactory {
 public:
  HRESULT CreateAutomationHost(CMidiAutomationHost** out) override {
    *out = CMidiAutomationHost::CreatePlain();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT CreateInConnection(CMidiInConnection** out, IAutomationDoc*, CMidiInConnectionMgr*, DWORD_PTR) override {
    *out = nullptr;
    ++creates;
    return E_FAIL;
  }
  HRESULT SaveInConnection(CMidiInConnection*, CFile*, void*, int*) override { return E_NOTIMPL; }
  HRESULT LoadInConnection(CMidiInConnection*, CFile*, void*, int*) override { return E_NOTIMPL; }
  HRESULT PutToWork(CMidiInConnection*) override { return E_NOTIMPL; }
  HRESULT CreateTrackConnections(CTrack*, IAutomationDoc*, CTrackConnections** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  int creates = 0;
};

// One older record: the settings words, then index, strip kind and control id.
struct Legacy {
  std::int32_t type = 3, note = 0, noteOther = 0, controller = 7, rpn = 0, nrpn = 0, port = -1, channel = 0;
  std::int32_t index = 0, kind = 0, id = 541;
};

void Put(std::vector<BYTE>& out, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(static_cast<std::uint32_t>(v) >> (8 * i));
}

std::vector<BYTE> Chunk(std::int32_t count, const std::vector<Legacy>& records) {
  std::vector<BYTE> out(kv::console::kLegacyHeaderSize + kv::console::kLegacyRecordSize * records.size(), 0);
  Put(out, 0, count);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t r = kv::console::kLegacyHeaderSize + kv::console::kLegacyRecordSize * i;
    const Legacy& l = records[i];
    Put(out, r + 0, l.type);
    Put(out, r + 8, l.note);
    Put(out, r + 20, l.noteOther);
    Put(out, r + 32, l.controller);
    Put(out, r + 40, 119);
    Put(out, r + 48, l.rpn);
    Put(out, r + 56, 16383);
    Put(out, r + 64, l.nrpn);
    Put(out, r + 72, 16383);
    Put(out, r + 80, l.port);
    Put(out, r + 84, INT32_MIN);
    Put(out, r + 88, INT32_MAX);
    Put(out, r + 96, l.channel);
    Put(out, r + 104, 15);
    Put(out, r + 108, l.index);
    Put(out, r + 112, l.kind);
    Put(out, r + 116, l.id);
  }
  return out;
}

class ConsoleRemoteTest : public ConsoleMenusTest {
 protected:
  void SetUp() override {
    ConsoleMenusTest::SetUp();
    host = CMidiAutomationHost::CreatePlain();
  }
  void TearDown() override {
    ConsoleMenusTest::TearDown();
    if (host != nullptr) host->Release();
    kv::midi::SetMidiConnectionFactory(nullptr);
  }
  void OpenRemote(int tracks) {
    Open(tracks);
    // Installed after the tracks, which it would not give connections.
    kv::midi::SetMidiConnectionFactory(&midi);
    view->host = host;
    midiStrip = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
    ASSERT_NE(midiStrip, nullptr);
  }
  int Convert(const std::vector<BYTE>& data) {
    // A buffer of exactly the data's size, so that a read beyond it is caught.
    std::unique_ptr<BYTE[]> copy(new BYTE[data.empty() ? 1 : data.size()]);
    if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
    return kv::console::CConsoleEventObserver::Instance().LoadRemoteControlRecords(view.get(), copy.get(), data.size());
  }
  CountingMidi midi;
  CMidiAutomationHost* host = nullptr;
  CMidiTrackStrip* midiStrip = nullptr;
};

TEST_F(ConsoleRemoteTest, TheKindsTranslateBothWaysAndNothingOutsideTheTable) {
  const int messages[] = {-1, MSG_NOTE_ON, MSG_NOTE_ON_OFF, MSG_CONTROLLER, MSG_WHEEL, MSG_RPN, MSG_NRPN,
                          MSG_SYSX_BYTE, MSG_SYSX_MSB_FIRST, MSG_SYSX_LSB_FIRST};
  for (int type = 0; type <= 9; ++type) {
    EXPECT_EQ(kv::console::MessageOfRemoteType(type), messages[type]) << type;
    if (type > 0) EXPECT_EQ(kv::console::RemoteTypeOfMessage(static_cast<DWORD>(messages[type])), type);
  }
  EXPECT_EQ(kv::console::MessageOfRemoteType(10), -1);
  EXPECT_EQ(kv::console::RemoteTypeOfMessage(MSG_CHANNEL_PRESSURE), -1);

  // A record round trip through a control keeps every field.
  KeptControlForRecords control;
  RemoteControlRecord in;
  in.messageKind = MSG_NRPN;
  in.noteNumber = 60;
  in.noteNumberOther = 61;
  in.number = 7;
  in.number14 = 300;
  in.number14Other = 1508;
  in.further = 2;
  in.channel = 9;
  in.first = {0xF0, 0x41};
  in.last = {0xF7};
  kv::console::CopyToControl(in, control);
  EXPECT_EQ(control.m_remoteType.Get(), 6);
  RemoteControlRecord out;
  kv::console::CopyFromControl(&out, control);
  EXPECT_EQ(out.messageKind, in.messageKind);
  EXPECT_EQ(out.noteNumber, 60);
  EXPECT_EQ(out.noteNumberOther, 61);
  EXPECT_EQ(out.number14Other, 1508);
  EXPECT_EQ(out.further, 2);
  EXPECT_EQ(out.channel, 9);
  EXPECT_EQ(out.first, in.first);
  EXPECT_EQ(out.last, in.last);
}

TEST_F(ConsoleRemoteTest, OlderRecordsGiveTheirSettingsAndOnlyUnreservedOnesAnAssignment) {
  OpenRemote(1);
  Legacy reserved;
  reserved.nrpn = 1503;
  reserved.controller = 11;
  reserved.channel = 4;
  Legacy plain;
  plain.id = K::kPan;
  plain.type = 6;
  plain.nrpn = 1508;
  Legacy missing;
  missing.index = 9;  // no such strip
  ASSERT_EQ(Convert(Chunk(3, {reserved, plain, missing})), 0);
  EXPECT_EQ(midiStrip->Volume().m_nrpn.m_value, 1503);
  EXPECT_EQ(midiStrip->Volume().m_controller.m_value, 11);
  EXPECT_EQ(midiStrip->Volume().m_channel.m_value, 4);
  EXPECT_EQ(midiStrip->Volume().m_remoteType.Get(), 3);
  EXPECT_EQ(midiStrip->Pan().m_nrpn.m_value, 1508);
  EXPECT_EQ(midiStrip->Pan().m_remoteType.Get(), 6);
  EXPECT_EQ(midi.creates, 1) << "only the unreserved record asks for a connection";

  // A count of 0 or below converts nothing.
  for (std::int32_t count : {0, -1}) {
    Legacy other;
    other.controller = 99;
    other.nrpn = 2000;
    ASSERT_EQ(Convert(Chunk(count, {other})), 0);
    EXPECT_EQ(midiStrip->Volume().m_controller.m_value, 11) << count;
  }
  EXPECT_EQ(midi.creates, 1);
  EXPECT_TRUE(kv::console::IsReservedNrpn(4503));
  EXPECT_FALSE(kv::console::IsReservedNrpn(4504));
  EXPECT_FALSE(kv::console::IsReservedNrpn(508));
}

TEST_F(ConsoleRemoteTest, TheLoaderConvertsTheChunkAndRemovesIt) {
  OpenRemote(1);
  CSeqBagSet* bags = view->GetChunkBags();
  ASSERT_NE(bags, nullptr);
  Legacy one;
  one.controller = 21;
  one.nrpn = 1500;
  const std::vector<BYTE> data = Chunk(1, {one});
  CSeqBag* bag = CSeqBag::Create();
  bag->SetName("Console View Remote Control");
  bag->SetData(data.data(), static_cast<std::uint32_t>(data.size()));
  ASSERT_TRUE(bags->Add(bag));
  view->LoadRemoteControl();
  EXPECT_EQ(midiStrip->Volume().m_controller.m_value, 21);
  EXPECT_FALSE(bags->Find("Console View Remote Control"));
}

TEST_F(ConsoleRemoteTest, ACutOrDamagedChunkIsReadOnlyWhereWholeRecordsLie) {
  OpenRemote(2);
  Legacy a, b, c;
  b.index = 1;
  c.id = K::kPan;
  a.nrpn = b.nrpn = c.nrpn = 500;
  const std::vector<BYTE> whole = Chunk(3, {a, b, c});
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    std::vector<BYTE> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Convert(part), 0) << cut;
  }
  // Damaged copies: random bytes and a count far beyond the data.
  std::mt19937 random(20261220);
  for (int round = 0; round < 300; ++round) {
    std::vector<BYTE> damaged = whole;
    for (int i = 0; i < 8; ++i) damaged[random() % damaged.size()] = static_cast<BYTE>(random());
    if (round % 3 == 0) Put(damaged, 0, static_cast<std::int32_t>(random()));
    damaged.resize(random() % (damaged.size() + 1));
    EXPECT_EQ(Convert(damaged), 0) << round;
  }
}

TEST_F(ConsoleRemoteTest, TheDialogOfAControlWithoutAssignmentStartsAtANoteOnOfNoteZero) {
  OpenRemote(1);
  view->ClearContextControl();
  kv::ComPtr<IParamConnection> found;
  EXPECT_EQ(view->FindRemoteConnection(&found), E_POINTER);
  view->SetContextControl(&midiStrip->Volume());
  EXPECT_EQ(view->FindRemoteConnection(&found), S_FALSE);
  view->RemoveRemoteControl();  // none: nothing happens
  EXPECT_EQ(view->FindRemoteConnection(&found), S_FALSE);

  midiStrip->Volume().m_controller.m_value = 33;
  const int shown = CConsoleRemoteControlDlg::ShownForTesting();
  CConsoleRemoteControlDlg::SetAnswerForTesting(IDCANCEL, nullptr);
  view->AssignRemoteControl();
  ASSERT_EQ(CConsoleRemoteControlDlg::ShownForTesting(), shown + 1);
  const RemoteControlRecord seen = CConsoleRemoteControlDlg::LastShownForTesting();
  EXPECT_EQ(seen.messageKind, static_cast<DWORD>(MSG_NOTE_ON));
  EXPECT_EQ(seen.noteNumber, 0);
  EXPECT_EQ(seen.number, 0);
  EXPECT_EQ(seen.channel, 0) << "channel 1";
  EXPECT_EQ(midi.creates, 0) << "cancelled: no assignment";

  // OK without a MIDI engine: the control keeps the entered settings, nothing is assigned.
  RemoteControlRecord entered;
  entered.messageKind = MSG_CONTROLLER;
  entered.number = 7;
  CConsoleRemoteControlDlg::SetAnswerForTesting(IDOK, &entered);
  view->AssignRemoteControl();
  CConsoleRemoteControlDlg::SetAnswerForTesting(IDCANCEL, nullptr);
  EXPECT_EQ(midiStrip->Volume().m_remoteType.Get(), 3);
  EXPECT_EQ(midiStrip->Volume().m_controller.m_value, 7);
  EXPECT_EQ(midi.creates, 1);
  EXPECT_EQ(view->FindRemoteConnection(&found), S_FALSE);
}

TEST(RemoteLearn, TheLastMessageFillsTheRecordAndANoteIsAlwaysANoteOn) {
  CMidiInConnectionMgr dispatcher;
  RemoteControlRecord record;
  {
    CConsoleRemoteControlDlg dialog(&record, &dispatcher);
    EXPECT_TRUE(dispatcher.IsLearning());
    dispatcher.OnMessage(0x00403C81);  // note-off of note 60, channel 2
    ASSERT_TRUE(dialog.Learn());
    EXPECT_EQ(record.messageKind, static_cast<DWORD>(MSG_NOTE_ON));
    EXPECT_EQ(record.noteNumber, 60);
    EXPECT_EQ(record.channel, 1);
    EXPECT_TRUE(dispatcher.IsLearning());
  }
  EXPECT_FALSE(dispatcher.IsLearning());
  CConsoleRemoteControlDlg none(&record, nullptr);
  EXPECT_FALSE(none.Learn());
}

// ---- the gang properties dialog --------------------------------------------------------------------

class GangDialogTest : public ConsoleMenusTest {
 protected:
  void SetUp() override {
    ConsoleMenusTest::SetUp();
    Open(2);
    a = dynamic_cast<CMidiTrackStrip*>(TrackStrip(0));
    b = dynamic_cast<CMidiTrackStrip*>(TrackStrip(1));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    mute = dynamic_cast<CKorvConsoleControl*>(a->GetControl(K::kMute));
    ASSERT_NE(mute, nullptr);
    GUID id = GUID_NULL;
    ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
    for (CKorvConsoleControl* c : Members()) ASSERT_EQ(c->JoinGang(0), S_OK);
    Group(&a->Volume())->SetMappedMin(0.2);
    Group(&a->Volume())->SetMappedMax(0.8);
  }
  void TearDown() override {
    for (CKorvConsoleControl* c : Members()) c->ExitGang();
    if (gang) gangs->Delete(gang.Get());
    gang.Reset();
    ConsoleMenusTest::TearDown();
  }
  std::vector<CKorvConsoleControl*> Members() { return {&a->Volume(), &b->Volume(), mute}; }
  static kv::ComPtr<IParamConnectionGroup> Group(CKorvConsoleControl* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    c->GetWidgetConnection()->GetConnectionGroup(&group);
    return group;
  }
  static std::pair<double, double> Range(CKorvConsoleControl* c) {
    double low = -1, high = -1;
    Group(c)->GetMappedMin(&low);
    Group(c)->GetMappedMax(&high);
    return {low, high};
  }
  static std::vector<std::string> Rows(HWND dialog) {
    HWND list = ::GetDlgItem(dialog, CManageGangDlg::kList);
    std::vector<std::string> rows;
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      rows.push_back(text);
    }
    return rows;
  }
  static int Field(HWND dialog, int id) { return static_cast<int>(::GetDlgItemInt(dialog, id, nullptr, TRUE)); }
  // The row's trailing "\tstart\tend".
  static std::string Values(const std::string& row) { return row.substr(row.find('\t')); }

  CMidiTrackStrip* a = nullptr;
  CMidiTrackStrip* b = nullptr;
  CKorvConsoleControl* mute = nullptr;
  kv::ComPtr<IParamGang> gang;
};

TEST_F(GangDialogTest, OkInAFollowingModeSetsTheModeAndKeepsEveryRange) {
  // The ranges as the absolute mode itself leaves them.
  gang->SetMappingMode(GANG_MAPPINGMODE_ABSOLUTE);
  const std::vector<std::pair<double, double>> before = {Range(&a->Volume()), Range(&b->Volume()), Range(mute)};
  std::string caption;
  bool listEnabled = true;
  kvtest::ModalScript script({[&](HWND d) {
    char text[128] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    // Custom edits that the following mode then leaves unwritten.
    kvtest::ClickControl(d, CManageGangDlg::kCustom);
    kv::ui::testing::PumpMessages();
    ::SetDlgItemInt(d, CManageGangDlg::kStart, 50, TRUE);
    kvtest::ClickControl(d, CManageGangDlg::kAbsolute);
    kv::ui::testing::PumpMessages();
    listEnabled = ::IsWindowEnabled(::GetDlgItem(d, CManageGangDlg::kList)) != FALSE;
    kvtest::ClickControl(d, IDOK);
  }});
  CManageGangDlg dialog(gang.Get());
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(caption.rfind("Eigenschaften von Gruppe ", 0), 0u) << caption;
  EXPECT_FALSE(listEnabled);
  GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_CUSTOM;
  gang->GetMappingMode(&mode);
  EXPECT_EQ(mode, GANG_MAPPINGMODE_ABSOLUTE);
  EXPECT_EQ((std::vector<std::pair<double, double>>{Range(&a->Volume()), Range(&b->Volume()), Range(mute)}), before);
}

TEST_F(GangDialogTest, OkInTheCustomModeWritesEveryMemberAndTheSelectedOneFromItsFields) {
  gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM);
  std::vector<std::string> rows;
  int muteEnd = -1;
  kvtest::ModalScript script({[&](HWND d) {
    rows = Rows(d);
    HWND list = ::GetDlgItem(d, CManageGangDlg::kList);
    // The switch member's row and fields range over 0..1.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      if (Values(rows[static_cast<size_t>(i)]) != "\t0\t1") continue;
      ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CManageGangDlg::kList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
      ::SetDlgItemInt(d, CManageGangDlg::kEnd, 5, TRUE);
      muteEnd = Field(d, CManageGangDlg::kEnd);
    }
    // One fader member edited, then the other selected and its start typed.
    std::vector<int> faders;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
      if (Values(rows[static_cast<size_t>(i)]) != "\t0\t1") faders.push_back(i);
    ASSERT_EQ(faders.size(), 2u);
    auto select = [&](int row) {
      ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
      ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CManageGangDlg::kList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    };
    select(faders[0]);
    ::SetDlgItemInt(d, CManageGangDlg::kStart, 10, TRUE);
    ::SetDlgItemInt(d, CManageGangDlg::kEnd, 100, TRUE);
    select(faders[1]);
    ::SetDlgItemInt(d, CManageGangDlg::kStart, 20, TRUE);
    kvtest::ClickControl(d, IDOK);
  }});
  CManageGangDlg dialog(gang.Get());
  ASSERT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(muteEnd, 5) << "the field shows what was typed";
  // Rows 0 and 1 are the members in the gang's order; find which control each is.
  std::vector<std::pair<double, double>> ranges;
  for (CKorvConsoleControl* c : Members()) ranges.push_back(Range(c));
  int tens = 0, twenties = 0;
  for (const auto& [low, high] : ranges) {
    if (std::abs(low - 10.0 / 127.0) < 1e-6 && std::abs(high - 100.0 / 127.0) < 1e-6) ++tens;
    if (std::abs(low - 20.0 / 127.0) < 1e-6) ++twenties;
    EXPECT_LE(high, 1.0 + 1e-9) << "the switch's end was held to 0..1";
  }
  EXPECT_EQ(tens, 1);
  EXPECT_EQ(twenties, 1) << "the selected member takes its fields without a change of row";
}

TEST_F(GangDialogTest, SwapShowsAtOnceAndCancelWritesNothing) {
  gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM);
  const std::vector<std::pair<double, double>> before = {Range(&a->Volume()), Range(&b->Volume()), Range(mute)};
  std::string row, swapped;
  int start = -1, end = -1;
  kvtest::ModalScript script({[&](HWND d) {
    row = Rows(d).at(0);
    kvtest::ClickControl(d, CManageGangDlg::kSwap);
    kv::ui::testing::PumpMessages();
    swapped = Rows(d).at(0);
    start = Field(d, CManageGangDlg::kStart);
    end = Field(d, CManageGangDlg::kEnd);
    kvtest::ClickControl(d, IDCANCEL);
  }});
  CManageGangDlg dialog(gang.Get());
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  const std::string values = Values(row);
  const size_t tab = values.find('\t', 1);
  const std::string first = values.substr(1, tab - 1), second = values.substr(tab + 1);
  EXPECT_EQ(Values(swapped), "\t" + second + "\t" + first);
  EXPECT_EQ(start, std::stoi(second));
  EXPECT_EQ(end, std::stoi(first));
  EXPECT_EQ((std::vector<std::pair<double, double>>{Range(&a->Volume()), Range(&b->Volume()), Range(mute)}), before);

  // Without a gang the dialog shows nothing.
  CManageGangDlg none(nullptr);
  kvtest::ModalScript closing({[&](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
  none.DoModal();
}

}  // namespace
