// The meter/key dialog, the document's insert command and the meter/key view headless: line
// texts, enabled commands, selections, and every edit one undoable step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "app/undo/undoaction.h"
#include "base/ui/uiservices.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "core/transport_services.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"
#include "views/auxviews/meterkey/meterkeydlg.h"
#include "views/auxviews/markers/markersview.h"
#include "views/auxviews/sysx/sysxview.h"
#include "views/auxviews/meterkey/meterkeyview.h"

// In the markers view's tests.
SIZE BitmapSize(UINT id);

namespace {

using D = CMeterKeyDlg;
using V = CMeterKeyView;
// (measure, beats, exponent, key)
using Meter = std::tuple<int, int, int, int>;
using Meters = std::vector<Meter>;

class FakeTransport final : public kv::midi::ITransportServices {
 public:
  bool IsRunning() const override { return running; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return nullptr; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
  bool running = false;
};

class MeterKeyTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    kvtest::SelectionTest::SetUp();
    SetUserInterfaceThread(TRUE);
    kv::app::InstallUiServices();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    kv::midi::SetTransportServices(&transport);
  }
  void TearDown() override {
    if (view != nullptr) view->DestroyWindow();
    view = nullptr;
    if (parent.m_hWnd != nullptr) parent.DestroyWindow();
    kv::midi::SetTransportServices(nullptr);
    doc->holder = nullptr;
    holder.reset();
    kvtest::SelectionTest::TearDown();
  }
  CMeterMap* Map() { return seq->GetMeterMap(); }
  Meters Entries() {
    Meters out;
    for (int i = 0; i < Map()->GetCount(); ++i) {
      const MeterKeyEntry& e = Map()->GetEntry(i);
      out.emplace_back(e.measure, e.beatsPerMeasure, e.beatValueExponent, e.keySignature);
    }
    return out;
  }
  void Add(int measure, int beats, int exponent = 2, int key = 0) {
    MeterKeyEntry e;
    e.measure = measure, e.beatsPerMeasure = beats, e.beatValueExponent = exponent, e.keySignature = key;
    ASSERT_TRUE(Map()->AddMeter(e));
  }
  void Open() {
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Demo", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 400}, nullptr, 0));
    view = new CMeterKeyView;
    view->SetProject(doc.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &parent, 59648, nullptr));
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int i = 0; i < view->GetList().GetCount(); ++i) {
      CString text;
      view->GetList().GetText(i, text);
      out.emplace_back(text.GetString());
    }
    return out;
  }
  void Select(std::initializer_list<int> lines, int caret) {
    view->GetList().SetSel(-1, FALSE);
    for (int line : lines) view->GetList().SetSel(line, TRUE);
    view->GetList().SetCaretIndex(caret, FALSE);
    view->OnSelectionChanged();
  }
  std::pair<TIME, TIME> Selected() {
    CXTime start(seq->GetTimeServer()), end(seq->GetTimeServer());
    return {holder->GetSelection()->GetStartTime(start).GetTIME(), holder->GetSelection()->GetEndTime(end).GetTIME()};
  }
  static std::string Text(HWND dialog, int id) {
    char text[64] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }
  static int Combo(HWND dialog, int id) {
    return static_cast<int>(::SendMessageA(::GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0));
  }
  static void SetCombo(HWND dialog, int id, int index) {
    ::SendMessageA(::GetDlgItem(dialog, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  FakeTransport transport;
  std::unique_ptr<CDocSelection> holder;
  CWnd parent;
  CMeterKeyView* view = nullptr;
};

TEST(MeterKeyLineText, MeasureMeterAndKeyName) {
  struct Case {
    int measure, beats, exponent, key;
    const char* line;
  };
  const Case cases[] = {{1, 4, 2, 0, "    1\t 4/ 4\tC"},
                        {12345, 99, 5, -7, "12345\t99/32\t7 Bs (Ces)"},
                        {3, 6, 3, 7, "    3\t 6/ 8\t7 Kreuze (Cis)"},
                        {2, 3, 0, 9, "    2\t 3/ 1\t"}};
  for (const Case& c : cases) {
    MeterKeyEntry e;
    e.measure = c.measure, e.beatsPerMeasure = c.beats, e.beatValueExponent = c.exponent, e.keySignature = c.key;
    EXPECT_EQ(std::string(kv::meterkey::LineText(e).GetString()), c.line);
  }
}

TEST_F(MeterKeyTest, TheCommandInsertsAtTheMeasureInEffectAndReplacesItAsOneStep) {
  Add(3, 3, 2, 1);
  seq->SetNow(kvtest::kBar * 2 + 3 * kvtest::kQuarter * 2);  // inside measure 5, the 3/4 change in effect
  std::string measure, beats;
  int value = -1, key = -1;
  bool measureEnabled = false;
  kvtest::ModalScript script({[&](HWND d) {
    measure = Text(d, D::kMeasureId);
    beats = Text(d, D::kBeatsId);
    value = Combo(d, D::kBeatValueId);
    key = Combo(d, D::kKeyId);
    measureEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kMeasureId)) != FALSE;
    ::SetDlgItemTextA(d, D::kBeatsId, "5");
    SetCombo(d, D::kBeatValueId, 3);
    SetCombo(d, D::kKeyId, 7 - 2);
    kvtest::ClickControl(d, IDOK);
  }});
  ASSERT_TRUE(InsertMeterKeyChange(doc.get()));
  EXPECT_EQ(measure, "3");  // the change keeps its own measure
  EXPECT_EQ(beats, "3");
  EXPECT_EQ(value, 2);
  EXPECT_EQ(key, 8);
  EXPECT_TRUE(measureEnabled);
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}, {3, 5, 3, -2}}));
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Takt-/Tonart ändern");

  // A new measure adds a change; Cancel adds nothing.
  kvtest::ModalScript add({[&](HWND d) {
    ::SetDlgItemTextA(d, D::kMeasureId, "9");
    kvtest::ClickControl(d, IDOK);
  }});
  ASSERT_TRUE(InsertMeterKeyChange(doc.get()));
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}, {3, 5, 3, -2}, {9, 5, 3, -2}}));
  kvtest::ModalScript cancel({[&](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
  EXPECT_FALSE(InsertMeterKeyChange(doc.get()));
  EXPECT_EQ(History().GetCount(), 2);

  ASSERT_TRUE(History().Undo());
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}, {3, 3, 2, 1}}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}, {3, 5, 3, -2}}));
}

TEST_F(MeterKeyTest, TheFieldsRefuseMeasureZeroAndAHundredBeats) {
  for (const auto& [field, text] : {std::pair<int, const char*>{D::kMeasureId, "0"}, {D::kBeatsId, "100"}}) {
    SCOPED_TRACE(text);
    kvtest::RecordingService boxes;
    int stillOpen = 0;
    kvtest::ModalScript script({[&, field = field, text = text](HWND d) {
      ::SetDlgItemTextA(d, field, text);
      kvtest::ClickControl(d, IDOK);
      kv::ui::testing::PumpMessages();
      stillOpen = ::IsWindow(d) && ::IsWindowVisible(d) ? 1 : 0;
      kvtest::ClickControl(d, IDCANCEL);
    }});
    EXPECT_FALSE(InsertMeterKeyChange(doc.get()));
    EXPECT_EQ(stillOpen, 1);
    EXPECT_FALSE(boxes.texts.empty());
    EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}}));
    EXPECT_EQ(History().GetCount(), 0);
  }
}

TEST_F(MeterKeyTest, TheViewListsTheChangesAndGuardsTheFirstOne) {
  Open();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"    1\t 4/ 4\tC"}));
  // The tool bar's strip: one picture for each of the three buttons.
  EXPECT_EQ(BitmapSize(kMeterKeyBitmap).cx, 3 * 16);
  EXPECT_EQ(BitmapSize(kMeterKeyBitmap).cy, 15);
  Add(2, 3);
  Add(4, 6, 3, -1);
  view->OnUpdate(nullptr, 3, nullptr);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"    1\t 4/ 4\tC", "    2\t 3/ 4\tC", "    4\t 6/ 8\t1 B (F)"}));
  struct Case {
    std::vector<int> lines;
    bool remove, change;
  };
  const Case cases[] = {{{}, false, false}, {{0}, false, true}, {{0, 2}, false, false}, {{1}, true, true}, {{1, 2}, true, false}};
  for (const Case& c : cases) {
    view->GetList().SetSel(-1, FALSE);
    for (int line : c.lines) view->GetList().SetSel(line, TRUE);
    EXPECT_TRUE(view->IsEnabled(V::kInsert));
    EXPECT_EQ(view->IsEnabled(V::kDelete), c.remove) << c.lines.size();
    EXPECT_EQ(view->IsEnabled(V::kChange), c.change) << c.lines.size();
  }
  // Deleting two changes is one step; its undo brings both back.
  view->GetList().SetSel(-1, FALSE);
  view->GetList().SetSel(1, TRUE);
  view->GetList().SetSel(2, TRUE);
  view->OnDeleteChanges();
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}}));
  EXPECT_EQ(Lines().size(), 1u);
  ASSERT_EQ(History().GetCount(), 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}, {2, 3, 2, 0}, {4, 6, 3, -1}}));
}

TEST_F(MeterKeyTest, SelectingLinesSelectsTheirMeasuresAndMovesTheNowTimeWhenStopped) {
  Add(2, 4);  // tick 3840
  Add(3, 4);  // tick 7680
  NoteClip(track, 0, 6 * kvtest::kBar, {0, 4 * kvtest::kBar + kvtest::kQuarter});  // past the last change
  Open();
  const TIME last = seq->GetLastTick();
  ASSERT_GT(last, 7680);
  Select({0, 1}, 1);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{0, 7679}));
  EXPECT_EQ(seq->GetNow(), 3840);
  Select({2}, 2);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{7680, 1 + last}));
  EXPECT_EQ(seq->GetNow(), 7680);
  EXPECT_EQ(doc->sent.back().hint, 12);
  Select({}, 0);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{0, 0}));
  // While playing the now time stays.
  transport.running = true;
  Select({1}, 1);
  EXPECT_EQ(seq->GetNow(), 0);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{3840, 7679}));
  transport.running = false;
}

TEST_F(MeterKeyTest, TheLastChangeAloneReachesPastItselfWithoutEvents) {
  Add(3, 4);
  Open();
  Select({1}, 1);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{7680, 7681}));
}

TEST_F(MeterKeyTest, InsertingThroughTheViewMovesTheNowTimeToTheInsertedChange) {
  Add(2, 3);  // tick 3840, 3/4
  Open();
  seq->SetNow(3840 + 3 * kvtest::kQuarter * 2 + 10);  // inside measure 4
  kvtest::ModalScript script({[&](HWND d) {
    EXPECT_EQ(Text(d, D::kMeasureId), "4");
    ::SetDlgItemTextA(d, D::kBeatsId, "2");
    kvtest::ClickControl(d, IDOK);
  }});
  view->OnInsert();
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}, {2, 3, 2, 0}, {4, 2, 2, 0}}));
  EXPECT_EQ(seq->GetNow(), 3840 + 2 * 3 * kvtest::kQuarter);
  EXPECT_EQ(Lines().back(), "    4\t 2/ 4\tC");

  // Changing keeps the measure (its field is disabled).
  view->GetList().SetSel(-1, FALSE);
  view->GetList().SetSel(1, TRUE);
  bool measureEnabled = true;
  kvtest::ModalScript change({[&](HWND d) {
    measureEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kMeasureId)) != FALSE;
    SetCombo(d, D::kKeyId, 7 + 3);
    kvtest::ClickControl(d, IDOK);
  }});
  view->OnChange();
  EXPECT_FALSE(measureEnabled);
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}, {2, 3, 2, 3}, {4, 2, 2, 0}}));
  EXPECT_EQ(History().GetCount(), 2);
}

TEST_F(MeterKeyTest, AnEditThatCannotBeMadeWarnsAndChangesNothing) {
  Open();
  doc->holder = nullptr;  // no selection to take the snapshot from
  kvtest::RecordingService boxes;
  kvtest::ModalScript script({[&](HWND d) {
    ::SetDlgItemTextA(d, D::kBeatsId, "3");
    kvtest::ClickControl(d, IDOK);
  }});
  view->OnInsert();
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Kein Arbeitsspeicher verfügbar."}));
  EXPECT_EQ(Entries(), (Meters{{1, 4, 2, 0}}));
  EXPECT_EQ(History().GetCount(), 0);
  // The document command fails silently.
  kvtest::ModalScript again({[&](HWND d) { kvtest::ClickControl(d, IDOK); }});
  EXPECT_FALSE(InsertMeterKeyChange(doc.get()));
  EXPECT_EQ(boxes.texts.size(), 1u);
  doc->holder = holder.get();
}

TEST_F(MeterKeyTest, TheCaretFollowsTheNowTime) {
  Add(2, 4);  // tick 3840
  Add(4, 3);  // tick 11520
  Open();
  const std::pair<LONG, int> cases[] = {{0, 0}, {3839, 0}, {3840, 1}, {11519, 1}, {20000, 2}};
  for (const auto& [tick, line] : cases) {
    CHintObject hint(13, tick);
    view->OnUpdate(nullptr, 13, &hint);
    EXPECT_EQ(view->GetList().GetCaretIndex(), line) << tick;
  }
}

TEST(AuxViewPlacement, TheFramePlacementRoundTripsAndOtherSizesOrShortReadsAreRefused) {
  CMeterKeyViewMDIFrame meters;
  CMarkersViewMDIFrame markers;
  CSysxViewMDIFrame sysx;
  for (CPlacementViewFrame* frame : {static_cast<CPlacementViewFrame*>(&meters), static_cast<CPlacementViewFrame*>(&markers),
                                     static_cast<CPlacementViewFrame*>(&sysx)}) {
    CMemFile file;
    ASSERT_TRUE(frame->SaveViewData(&file, FALSE));
    EXPECT_EQ(file.GetLength(), 44u);
    file.SeekToBegin();
    EXPECT_TRUE(frame->RestoreViewData(&file, &CLSID_MeterKeyView, 44, TRUE));
    for (DWORD size : {40u, 48u}) {
      file.SeekToBegin();
      EXPECT_FALSE(frame->RestoreViewData(&file, &CLSID_MeterKeyView, size, TRUE)) << size;
    }
    CMemFile shortFile;
    const BYTE few[20] = {};
    shortFile.Write(few, sizeof few);
    shortFile.SeekToBegin();
    EXPECT_FALSE(frame->RestoreViewData(&shortFile, &CLSID_MeterKeyView, 44, TRUE));
  }
}

}  // namespace
