// The panel host: its settings through registry and INI file, the selection times, the hints it
// sends, the snapshot as one undo step, the trust asked before a loaded panel runs code, and the
// panel view's reactions to update hints, its modes and its stored data.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/undo/snapshot.h"
#include "app/undo/undohistory.h"
#include "base/ui/drawhelpers.h"
#include "base/ui/uiservices.h"
#include "core/event.h"
#include "core/stream.h"
#include "panels/actions/action.h"
#include "panels/host/hostapp.h"
#include "panels/host/panelview.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/controls/factory.h"
#include "panels/library/panelwindow.h"
#include "panels/library/touchrecord.h"
#include "panels/library/widget.h"
#include "platform/mfc/memfile.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "ui_test_util.h"

namespace {

class IniApp : public CBaseApp {};

GUID CLSID_MeterKeyLike() { return GUID{0x14646785, 0xF781, 0x11CF, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}}; }

class HostTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    ResetPanelLibraryForTesting();
    root = std::filesystem::temp_directory_path() /
           ("kvpanelhost_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    kv::SetConfigRootForTesting(root.string());
    kv::registry::ReloadForTesting();
    app.SetIniFile("Korvanta.ini", "General");
    SetUserInterfaceThread(TRUE);
    kv::app::InstallUiServices();
    kv::undo::InstallSnapshotMaker();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    kv::panelhost::SetWidgetTouchActive(FALSE);
  }
  void TearDown() override {
    if (view != nullptr) view->DestroyWindow();
    view = nullptr;
    if (parent.m_hWnd != nullptr) parent.DestroyWindow();
    kv::panelhost::SetWidgetTouchActive(FALSE);
    doc->GetUndoHistory().Clear();
    doc->holder = nullptr;
    holder.reset();
    ResetPanelLibraryForTesting();
    std::filesystem::remove_all(root);
    SelectionTest::TearDown();
  }
  static void SetRegistry(const char* name, int value) {
    CAppRegKey("", TRUE).SetDword(name, static_cast<DWORD>(value));
  }
  void SetIni(const char* name, int value) { app.WriteIniString(name, std::to_string(value).c_str()); }
  // A panel view on the project, made outside a frame (no track view: no strips, no buttons).
  void OpenView() {
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Demo", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 400}, nullptr, 0));
    view = new CPanelView;
    view->SetProject(doc.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &parent, 59648, nullptr));
    ASSERT_NE(view->GetPanel(), nullptr);
    ASSERT_NE(view->GetPanelWindow(), nullptr);
  }
  // "tick:status:value" of every event of the track.
  static std::vector<std::string> Events(CTrack* on) {
    std::vector<std::string> out;
    KVArray<CStream*>* streams = on->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME tick = 0;
        CEvent* e = stream->GetEventAtTicks(i, &tick);
        out.push_back(std::to_string(tick) + ":" + std::to_string(e->GetCtrlNum()) + "=" + std::to_string(e->GetCtrlVal()));
      }
    }
    return out;
  }

  std::filesystem::path root;
  IniApp app;
  std::unique_ptr<CDocSelection> holder;
  CWnd parent;
  CPanelView* view = nullptr;
  kvtest::RecordingService boxes;
};

TEST_F(HostTest, SettingsComeFromTheRegistryAndTheIniFileOverridesThem) {
  CConsoluxHostApp host(nullptr);
  EXPECT_EQ(host.GetMaxUndoSteps(), 128);
  EXPECT_EQ(host.GetBaseOctave(), 0);
  EXPECT_TRUE(host.GetShowWidgetBitmaps());
  EXPECT_FALSE(host.IsCompilationEnabled());

  SetIni("MaxUndoSteps", 50);
  EXPECT_EQ(host.GetMaxUndoSteps(), 50);
  SetRegistry("MaxPanelUndoSteps", 20);
  EXPECT_EQ(host.GetMaxUndoSteps(), 20);
  SetIni("MaxPanelUndoSteps", 30);
  EXPECT_EQ(host.GetMaxUndoSteps(), 30);

  struct Case {
    bool ini;
    int stored;
    int octave;
  } octaves[] = {{false, 100, 89}, {false, -20, -8}, {true, 5, 5}, {true, -9, -8}};
  for (const Case& c : octaves) {
    if (c.ini) SetIni("BaseOctave", c.stored);
    else SetRegistry("BaseOctave", c.stored);
    EXPECT_EQ(host.GetBaseOctave(), c.octave) << c.stored;
  }

  struct Flag {
    int stored;
    BOOL shown;
  } flags[] = {{0, FALSE}, {-1, FALSE}, {3, TRUE}};
  for (const Flag& f : flags) {
    SetRegistry("PanelsShowWidgetBitmaps", f.stored);
    EXPECT_EQ(host.GetShowWidgetBitmaps(), f.shown) << f.stored;
  }
  SetIni("PanelsShowWidgetBitmaps", 0);
  SetRegistry("PanelsShowWidgetBitmaps", 1);
  EXPECT_FALSE(host.GetShowWidgetBitmaps());  // the INI entry wins
  SetIni("ConsoluxCompilationEnable", 1);
  EXPECT_TRUE(host.IsCompilationEnabled());
}

TEST_F(HostTest, SelectionTimesRoundToWholeTicks) {
  struct Case {
    LONGLONG uticks;
    std::int32_t ticks;
  } cases[] = {{0x18000, 2}, {static_cast<LONGLONG>(1.49 * 65536), 1}, {0x10000, 1}, {0x7FFF, 0}, {0x8000, 1}};
  for (const Case& c : cases) EXPECT_EQ(kv::panelhost::RoundUTicks(c.uticks), c.ticks) << c.uticks;
  OpenView();
  const CXTime start = UTicks(0x18000), end = UTicks(static_cast<LONGLONG>(3.49 * 65536));
  holder->GetSelection()->SetTimeRange(&start, &end, FALSE);
  std::int32_t first = -1, last = -1;
  view->GetHost()->GetSelectionStart(&first);
  view->GetHost()->GetSelectionEnd(&last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 3);
}

TEST_F(HostTest, ATrackChangeSendsBothTrackHintsFromTheView) {
  OpenView();
  doc->sent.clear();
  view->GetHost()->NotifyTrackChanged(3);
  ASSERT_EQ(doc->sent.size(), 2u);
  EXPECT_EQ(doc->sent[0].hint, 6);
  EXPECT_EQ(doc->sent[1].hint, 10);
  EXPECT_EQ(std::get<LONG>(doc->sent[1].payload), 3);
  EXPECT_EQ(view->GetHost()->GetCurrentTrack(), doc->GetCurrentTrack());
  EXPECT_FALSE(view->GetHost()->HandleKey('A'));
}

TEST_F(HostTest, ASnapshotWithoutAPanelFilesOneStepThatChangesNothing) {
  CStream* stream = NewStream();
  CEvent e(0xB0);
  e.SetCtrlNum(7);
  e.SetCtrlVal(90);
  e.SetXTime(10);
  stream->AddEvent(&e);
  const std::vector<std::string> before = Events(track);
  CConsoluxHostApp host(nullptr);
  // Without a view there is no project: the command is deleted and nothing is filed.
  host.RunCommand(new CCmdWidgetSnapShot(nullptr));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  OpenView();
  view->GetHost()->RunCommand(new CCmdWidgetSnapShot(nullptr));
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Snapshot");
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetState(), 1);
  EXPECT_EQ(Events(track), before);
  view->GetHost()->RecordWidgetMoves(nullptr);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
}

TEST_F(HostTest, ASnapshotWritesTheWidgetsAtTheNowTimeAndIsUndoneAndRedoneExactly) {
  OpenView();
  ASSERT_TRUE(view->GetPanel()->BuildTrackPanel({track}));
  seq->SetNow(480);
  const std::vector<std::string> before = Events(track);
  view->OnSnapshot();
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  const std::vector<std::string> after = Events(track);
  ASSERT_NE(after, before);
  for (const std::string& event : after) EXPECT_EQ(event.rfind("480:", 0), 0u) << event;
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Events(track), before);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Events(track), after);
}

TEST_F(HostTest, RecordedTouchesAreOneStepThatUndoRestores) {
  OpenView();
  CStream* stream = NewStream();
  for (TIME t : {5, 15, 25}) {
    CEvent e(0xB0);
    e.SetCtrlNum(7);
    e.SetCtrlVal(1);
    e.SetXTime(t);
    stream->AddEvent(&e);
  }
  CWidget* w = CreateWidget(3, view->GetPanel(), view->GetPanel()->GetRootCluster());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->GetPrimaryAction()->Define(0xB0, nullptr, "7", "v", 0, 0), 0);
  w->SetTrackNumber(1);
  WidgetTouchRecord record;
  record.start = 10;
  record.end = 20;
  CEvent recorded(0xB0);
  recorded.SetCtrlNum(7);
  recorded.SetCtrlVal(90);
  recorded.SetXTime(12);
  ASSERT_TRUE(record.AddEvent(w->GetPrimaryAction(), 0, recorded));
  const std::vector<std::string> before = Events(track);
  view->GetHost()->RecordWidgetMoves(&record);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Aufnehmen");
  EXPECT_EQ(Events(track), (std::vector<std::string>{"5:7=1", "12:7=90", "25:7=1"}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Events(track), before);
}

TEST_F(HostTest, CodeOutsideThePanelRunsOnlyDuringATouchAndALoadedPanelAsksOnce) {
  OpenView();
  CConsoluxHostApp* host = view->GetHost();
  EXPECT_FALSE(host->MayRunPanelCommand(view->GetPanel(), 0));  // incoming MIDI, a chase: no touch
  std::int32_t code = 57643;
  EXPECT_EQ(host->ExecuteCommand(&code), 0);
  kv::panelhost::SetWidgetTouchActive(TRUE);
  EXPECT_TRUE(host->MayRunPanelCommand(view->GetPanel(), 0));  // built from the tracks: trusted
  EXPECT_TRUE(boxes.texts.empty());

  view->SetLoadedPanel();
  boxes.answers.push_back(IDCANCEL);
  EXPECT_FALSE(host->MayRunPanelCommand(view->GetPanel(), 0));
  EXPECT_FALSE(host->MayRunPanelCommand(view->GetPanel(), 0));
  ASSERT_EQ(boxes.texts.size(), 1u);  // asked once, remembered
  EXPECT_NE(boxes.texts[0].find("möchte Befehle oder Skripte ausführen. Zulassen?"), std::string::npos);
  char message[16] = {};
  EXPECT_EQ(host->RunScript("x = 1", message, sizeof message, nullptr, nullptr), 0);
}

TEST_F(HostTest, TracksInsertedMoveTheBaseTrackWithinItsRange) {
  OpenView();
  CWidget* rootCluster = view->GetPanel()->GetRootCluster();
  struct Case {
    int base, shift, result;
  } cases[] = {{100, 3000, 2047}, {0, 0, 1}, {5, 2, 7}};
  for (const Case& c : cases) {
    rootCluster->SetTrackNumber(c.base);
    CHintObject hint(18, static_cast<LONG>(c.shift << 16));
    view->OnUpdate(nullptr, 18, &hint);
    EXPECT_EQ(rootCluster->GetTrackNumber(), c.result) << c.base << "+" << c.shift;
  }
  auto table = std::make_shared<kv::hint::TrackRemapTable>();
  table->fill(0);
  (*table)[7] = 12;
  CHintObject reorder(19, std::shared_ptr<const kv::hint::TrackRemapTable>(table));
  view->OnUpdate(nullptr, 19, &reorder);
  EXPECT_EQ(rootCluster->GetTrackNumber(), 12);
}

TEST_F(HostTest, ModesAreStoredInTheSettingsAndThePanelsOwnModesWin) {
  OpenView();
  view->ReloadRecordMode(FALSE);
  view->ReloadUpdateMode(FALSE);
  view->GetPanel()->SetModes(0, 0);
  view->ReloadUpdateMode(FALSE);
  EXPECT_EQ(view->GetUpdateMode(), 0);
  EXPECT_EQ(view->GetRecordMode(), 0);
  view->GetPanel()->SetModes(1, 1);
  view->ReloadRecordMode(FALSE);
  EXPECT_EQ(view->GetRecordMode(), 1);
  view->OnUpdateModeChanged();  // no button made: its state reads unchecked
  EXPECT_EQ(view->GetUpdateMode(), 0);
  EXPECT_EQ(CAppRegKey("Panel View", FALSE).GetDword("UpdateMode", 7), 0u);
  int record = -1, update = -1;
  view->GetPanel()->GetModes(&record, &update);
  EXPECT_EQ(update, 0);
}

TEST_F(HostTest, ThePanelIsStoredAsViewDataAndARecordOfAnotherKindIsRefused) {
  OpenView();
  ASSERT_TRUE(view->GetPanel()->BuildTrackPanel({track}));
  const int widgets = view->GetPanel()->GetWidgetCount();
  CMemFile file;
  ASSERT_TRUE(view->GetPanel()->Save(&file));
  const auto length = static_cast<DWORD>(file.GetLength());
  view->GetPanel()->ClearAll();

  const GUID other = CLSID_MeterKeyLike();
  struct Refusal {
    const GUID* id;
    int mode;
  } refusals[] = {{&other, 0}, {nullptr, 0}, {&CLSID_PanelView, 2}};
  for (const Refusal& r : refusals) {
    file.SeekToBegin();
    EXPECT_FALSE(view->RestorePanel(&file, r.id, length, r.mode));
    EXPECT_EQ(view->GetPanel()->GetWidgetCount(), 1);  // the root alone, as before
    EXPECT_FALSE(view->IsLoadedPanel());
  }
  file.SeekToBegin();
  ASSERT_TRUE(view->RestorePanel(&file, &CLSID_PanelView, length, 0));
  EXPECT_EQ(view->GetPanel()->GetWidgetCount(), widgets);
  EXPECT_TRUE(view->IsLoadedPanel());
}

TEST_F(HostTest, CutAndMutatedViewDataLoadWholeOrLeaveThePanelAsItWas) {
  OpenView();
  ASSERT_TRUE(view->GetPanel()->BuildTrackPanel({track}));
  CMemFile saved;
  ASSERT_TRUE(view->GetPanel()->Save(&saved));
  std::vector<BYTE> bytes(static_cast<std::size_t>(saved.GetLength()));
  saved.SeekToBegin();
  ASSERT_EQ(saved.Read(bytes.data(), static_cast<UINT>(bytes.size())), bytes.size());
  const int widgets = view->GetPanel()->GetWidgetCount();
  const auto restore = [&](const std::vector<BYTE>& data) {
    CMemFile file;
    if (!data.empty()) file.Write(data.data(), static_cast<UINT>(data.size()));
    file.SeekToBegin();
    const int before = view->GetPanel()->GetWidgetCount();
    const BOOL loaded = view->RestorePanel(&file, &CLSID_PanelView, static_cast<DWORD>(data.size()), 0);
    if (!loaded) EXPECT_EQ(view->GetPanel()->GetWidgetCount(), before);
    return loaded;
  };
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    restore(std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> mutated = bytes;
    for (int n = 0; n < 6; ++n) mutated[random() % mutated.size()] = static_cast<BYTE>(random());
    restore(mutated);
  }
  ASSERT_TRUE(restore(bytes));
  EXPECT_EQ(view->GetPanel()->GetWidgetCount(), widgets);
}

TEST_F(HostTest, TheTitleNamesProjectAndPanel) {
  OpenView();
  doc->SetTitle("Song");
  EXPECT_EQ(std::string(view->FormatTitle(nullptr).GetString()), "Panel");
  EXPECT_EQ(std::string(view->FormatTitle(doc.get()).GetString()), "Song - Panel");
  view->GetPanel()->SetModified();  // changed since its last panel-file save
  EXPECT_EQ(std::string(view->FormatTitle(doc.get()).GetString()), "Song - (Unbenannt)");
  view->GetPanel()->SetTitle("Mix");
  EXPECT_EQ(std::string(view->FormatTitle(doc.get()).GetString()), "Song - Mix");
}

// The button row's pictures are drawn in the system colours: the glyph's grey ground becomes
// the button's face (white while checked) and the glyph keeps its colour.
TEST_F(HostTest, TheButtonPicturesTakeTheButtonsFaceAndKeepTheirGlyphs) {
  OpenView();
  const struct {
    UINT id;
    COLORREF ink;
  } pictures[] = {{CPanelView::kBitmapSnapshot, RGB(0, 0, 128)},
                  {CPanelView::kBitmapRecord, RGB(192, 0, 0)},
                  {CPanelView::kBitmapUpdate, RGB(0, 128, 0)}};
  for (const auto& picture : pictures) {
    for (int face : {COLOR_BTNFACE, COLOR_BTNHIGHLIGHT}) {
      HBITMAP bitmap = LoadSysColorBitmap(nullptr, picture.id, FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW, face, COLOR_BTNHIGHLIGHT);
      ASSERT_NE(bitmap, nullptr) << picture.id;
      HDC mem = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(mem, bitmap);
      int inked = 0;
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 16; ++x) inked += GetPixel(mem, x, y) == picture.ink ? 1 : 0;
      EXPECT_GT(inked, 4) << picture.id;
      EXPECT_EQ(GetPixel(mem, 0, 0), GetSysColor(face)) << picture.id;
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bitmap);
    }
  }
}

}  // namespace
