#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "edit/commands/docautomation.h"
#include "app/document/korvantadoc.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "base/threadmsg.h"
#include "core/seq.h"
#include "midi/InstrMgr/instrument.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"
#include "views/eventlist/eventview.h"

namespace {

// What the stand-in editor saw and how it answers: the typed text is parsed into the property.
struct Editor {
  static inline std::string typed;
  static inline bool commit = true;
  static inline UINT firstChar = 0;
  static inline int runs = 0;
  static BOOL Run(CEventView* view, CProperty* property, const RECT&, UINT first, UINT* exitKey) {
    ++runs;
    firstChar = first;
    *exitKey = VK_RETURN;
    if (!commit) return FALSE;
    return property->Parse(typed.c_str(), view->GetSeq()) ? TRUE : FALSE;
  }
};

int g_chosenKind = -1;
int ChooseFixed(int, BOOL) { return g_chosenKind; }

using Record = std::tuple<int, unsigned long long, int, int, int, int, unsigned>;

class EventEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    CEventView::ComputeColumns(false);
    CEventView::SetEditorRunner(&Editor::Run);
    CEventView::SetKindChooser(&ChooseFixed);
    Editor::typed.clear();
    Editor::commit = true;
    Editor::runs = 0;
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    track = CTrack::Create(seq, 0, 0);
    stream = CStream::Create(track, 1, CStream::kClipStream);
    stream->SetLength(CXTime(stream->GetTimeConverter(), static_cast<TIME>(100000)));
    view = new CEventView;
    doc->AddView(view);
    doc->RebuildTrackMap();
  }
  void TearDown() override {
    CEventView::SetEditorRunner(nullptr);
    CEventView::SetKindChooser(nullptr);
    if (view != nullptr) {
      doc->RemoveView(view);
      delete view;
    }
    doc.reset();
  }
  void Add(CEvent event, TIME tick) {
    event.SetXTime(tick);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
  }
  void ShowTrack() {
    const int shown[] = {0};
    view->SetTracks(shown, 1);
  }
  // The cell at (row, column), by key or typed text.
  void At(int row, int column) {
    RECT cell{};
    const int x = (CEventView::GetColumn(column).start - CEventView::GetColumn(0).start) * view->GetCharWidth();
    view->SetFirstColumn(0);
    ASSERT_TRUE(view->SetCurrentCellAt(x, (row - view->GetTopRow()) * view->GetRowHeight(), &cell));
    ASSERT_EQ(view->GetCurrentRow(), row);
    ASSERT_EQ(view->GetCurrentColumn(), column);
  }
  std::vector<Record> Bytes() {
    std::vector<Record> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CEvent* e = stream->GetEventAtUTicks(i, nullptr);
      out.emplace_back(e->GetKindByte(), e->GetRawTime().bits, e->GetDataByte(0), e->GetDataByte(1), e->GetDataByte(2),
                       e->GetDataByte(3), e->GetSecondValue());
    }
    return out;
  }
  int Steps() { return doc->GetUndoHistory().GetCount(); }
  CEvent EventAt(int index) { return *stream->GetEventAtUTicks(index, nullptr); }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  CTrack* track = nullptr;
  CStream* stream = nullptr;
  CEventView* view = nullptr;
};

TEST_F(EventEditTest, WheelValuesSplitIntoTheirSevenBitBytesAndEachApplyIsOneUndoStep) {
  Add(CEvent(0xE0), 0);
  ShowTrack();
  const std::vector<Record> before = Bytes();
  struct Case {
    const char* typed;
    int msb;
    int lsb;
  };
  for (const Case& c : {Case{"8191", 0x7F, 0x7F}, Case{"-8192", 0, 0}, Case{"0", 0x40, 0}}) {
    const int steps = Steps();
    At(0, 6);
    Editor::typed = c.typed;
    view->EditCell(13, 0);
    EXPECT_EQ(EventAt(0).GetDataByte(1), c.msb) << c.typed;
    EXPECT_EQ(EventAt(0).GetDataByte(0), c.lsb) << c.typed;
    EXPECT_EQ(Steps(), steps + 1);
  }
  const std::vector<Record> after = Bytes();
  while (doc->GetUndoHistory().CanUndo()) doc->GetUndoHistory().Undo();
  EXPECT_EQ(Bytes(), before);
  while (doc->GetUndoHistory().Redo()) {
  }
  EXPECT_EQ(Bytes(), after);
}

TEST_F(EventEditTest, NudgesStepNumbersAndBeepOnText) {
  CEvent note(0x90);
  note.SetDataByte(0, 60);
  note.SetVelocity(100);
  Add(note, 0);
  Add(CEvent(CEvent::kText, "Vers"), 10);
  ShowTrack();
  At(0, 6);
  view->EditCell('+', 0);
  EXPECT_EQ(EventAt(0).GetDataByte(0), 61);
  EXPECT_EQ(Steps(), 1);
  At(0, 7);
  view->EditCell('-', 0);
  EXPECT_EQ(EventAt(0).GetNoteVel(), 99);
  At(1, 6);
  view->EditCell('+', 0);
  EXPECT_STREQ(EventAt(1).GetText(), "Vers");
  EXPECT_EQ(Steps(), 2);
  EXPECT_EQ(Editor::runs, 0);
}

TEST_F(EventEditTest, ATypedCharacterOpensTheEditorAndEscapeAddsNothing) {
  CEvent note(0x90);
  note.SetDataByte(0, 60);
  note.SetVelocity(100);
  Add(note, 0);
  ShowTrack();
  At(0, 7);
  Editor::commit = false;
  view->EditCell(13, '5');
  EXPECT_EQ(Editor::firstChar, static_cast<UINT>('5'));
  EXPECT_EQ(Steps(), 0);
  EXPECT_EQ(EventAt(0).GetNoteVel(), 100);
  Editor::commit = true;
  Editor::typed = "64";
  view->EditCell(13, '6');
  EXPECT_EQ(EventAt(0).GetNoteVel(), 64);
  EXPECT_EQ(Steps(), 1);
}

TEST_F(EventEditTest, ALaterTimeMovesTheRowAndTheNowTime) {
  for (TIME t : {0, 480, 960}) {
    CEvent note(0x90);
    note.SetDataByte(0, static_cast<BYTE>(60 + t / 480));
    Add(note, t);
  }
  ShowTrack();
  At(0, 3);
  const TIME lo = 0;
  const TIME hi = 0x7FFFFFFF;
  const TIME target = 1200;
  CString text;
  CPropMBT(&target, &lo, &hi).Format(text, seq);
  Editor::typed = text.GetString();
  view->EditCell(13, 0);
  EXPECT_EQ(seq->GetNow(), 1200);
  EXPECT_EQ(view->GetCurrentRow(), 2);
  CStream* s = nullptr;
  int index = 0;
  ASSERT_TRUE(view->GetCursor().GetAtRow(2, &s, &index));
  EXPECT_EQ(s->GetEventAtUTicks(index, nullptr)->GetDataByte(0), 60);
  EXPECT_EQ(Steps(), 1);
}

TEST_F(EventEditTest, ANewPatchChangeHasNoBankAndTheInstrumentsMethod) {
  CEvent note(0x93);
  note.SetDataByte(0, 60);
  Add(note, 0);
  ShowTrack();
  At(0, 5);
  g_chosenKind = 0xC0;
  view->EditCell(13, 0);
  const CEvent patch = EventAt(0);
  EXPECT_EQ(patch.GetKindByte(), 0xC3);
  EXPECT_EQ(static_cast<std::int16_t>(patch.GetDataWord2()), -1);
  int method = 0;
  if (IInstrument* instrument = seq->GetInstrument(track->GetPort(), 3)) method = instrument->GetBankSelMethod();
  EXPECT_EQ(patch.GetDataByte(1), method);
  EXPECT_EQ(Steps(), 1);
  // A cancelled kind dialog changes nothing.
  g_chosenKind = -1;
  view->EditCell(13, 0);
  EXPECT_EQ(Steps(), 1);
}

TEST_F(EventEditTest, InsertOnAnEmptyListMakesMiddleCAtTheNowTimeAndDeleteOnTheEmptyRowDoesNothing) {
  seq->SetNow(1920);
  ShowTrack();
  view->DeleteEvent();
  EXPECT_EQ(Steps(), 0);
  view->InsertEvent();
  ASSERT_EQ(stream->GetEventCount(), 1);
  const CEvent made = stream->GetEventCopy(0);
  EXPECT_EQ(made.GetKindByte(), 0x90);
  EXPECT_EQ(made.GetDataByte(0), 60);
  EXPECT_EQ(made.GetNoteVel(), 100);
  EXPECT_EQ(made.GetDuration(), 960);
  EXPECT_EQ(made.GetTime(), 1920);
  EXPECT_EQ(Steps(), 1);
  EXPECT_EQ(view->GetRowCount(), 1);
  // Insert on an event row copies it; delete removes the current one.
  At(0, 2);
  view->InsertEvent();
  EXPECT_EQ(stream->GetEventCount(), 2);
  view->DeleteEvent();
  EXPECT_EQ(stream->GetEventCount(), 1);
  EXPECT_EQ(Steps(), 3);
  doc->GetUndoHistory().Undo();
  EXPECT_EQ(stream->GetEventCount(), 2);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

class EventDumpTest : public EventEditTest {
 protected:
  void SetUp() override {
    EventEditTest::SetUp();
    dir = fs::temp_directory_path() / ("kvpianoroll_dump_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    kv::docauto::SetDumpFolder(dir.string());
  }
  void TearDown() override {
    kv::docauto::SetHooks({});
    kv::docauto::SetDumpFolder("");
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
    EventEditTest::TearDown();
  }
  void Hook(bool active) {
    kv::docauto::Hooks hooks;
    hooks.views = [this](CKorvantaDoc*) { return std::vector<kv::docauto::IAutomationView*>{view}; };
    hooks.activeView = [this, active]() -> kv::docauto::IAutomationView* { return active ? view : nullptr; };
    kv::docauto::SetHooks(hooks);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
};

TEST_F(EventDumpTest, TheDocumentWritesTheActiveListsDumpAsANewFile) {
  CEvent note(0x90);
  note.SetDataByte(0, 60);
  note.SetVelocity(90);
  Add(note, 0);
  Add(CEvent(CEvent::kText, "Ende"), 480);
  ShowTrack();
  Hook(true);
  EXPECT_EQ(view->Dump("list.txt"), 0);
  const std::string written = Read(dir / "list.txt");
  EXPECT_EQ(written, view->DumpText());
  EXPECT_EQ(written.rfind("Event View Dump:\r\n", 0), 0u);
  EXPECT_NE(written.find("Ende \r\n"), std::string::npos);
  std::string fileOut;
  kvtest::RunTool({"file", (dir / "list.txt").string()}, "", "", &fileOut);
  EXPECT_NE(fileOut.find("CRLF"), std::string::npos) << fileOut;
  // A file is never replaced; the default name goes to the same folder.
  EXPECT_EQ(view->Dump("list.txt"), -1);
  EXPECT_EQ(view->Dump(), 0);
  EXPECT_TRUE(fs::exists(dir / "EventViewDump.txt"));
}

TEST_F(EventDumpTest, NoActiveListOrAReadOnlyFolderGivesMinusOne) {
  Add(CEvent(0xB0, 7, 1), 0);
  ShowTrack();
  Hook(false);
  EXPECT_EQ(view->Dump("x.txt"), -1);
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  Hook(true);
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(view->Dump("y.txt"), -1);
    EXPECT_FALSE(fs::exists(dir / "y.txt"));
  }
  // A dump folder that is a regular file cannot take a dump either.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(dir / "plain") << "x";
  kv::docauto::SetDumpFolder((dir / "plain").string());
  EXPECT_EQ(view->Dump("z.txt"), -1);
}

}  // namespace

namespace {

bool g_playing = false;
bool Playing() { return g_playing; }

struct TabEditor {
  static BOOL Run(CEventView* view, CProperty* property, const RECT&, UINT, UINT* exitKey) {
    *exitKey = VK_TAB;
    return property->Parse("70", view->GetSeq()) ? TRUE : FALSE;
  }
};

// The same document with the view in a window of its own frame.
class EventKeysTest : public EventEditTest {
 protected:
  void SetUp() override {
    EventEditTest::SetUp();
    frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "Liste", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 900, 400)));
    for (TIME t : {0, 480, 960}) {
      CEvent note(0x90);
      note.SetDataByte(0, 60);
      note.SetVelocity(100);
      Add(note, t);
    }
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 880, 360), frame, AFX_IDW_PANE_FIRST));
    ShowTrack();
    kv::ui::testing::PumpMessages();
  }
  void TearDown() override {
    g_playing = false;
    CEventView::s_isPlaying = nullptr;
    frame->DestroyWindow();
    kv::ui::testing::PumpMessages();
    view = nullptr;  // destroyed with its window
    EventEditTest::TearDown();
  }
  void Key(UINT vk) { view->SendMessage(WM_KEYDOWN, vk, 0); }
  CFrameWnd* frame = nullptr;
};

TEST_F(EventKeysTest, WhilePlayingOnlyLeftRightAndCtrlEnterAct) {
  At(0, 7);
  CEventView::s_isPlaying = &Playing;
  g_playing = true;
  Key(VK_DOWN);
  EXPECT_EQ(view->GetCurrentRow(), 0);
  Key(VK_LEFT);
  EXPECT_EQ(view->GetCurrentColumn(), 6);
  view->SendMessage(WM_CHAR, '5', 0);
  EXPECT_EQ(Editor::runs, 0);
  view->SendMessage(WM_CHAR, 10, 0);  // Ctrl+Enter
  EXPECT_TRUE(view->IsRowSelected(0));
  g_playing = false;
  Key(VK_DOWN);
  EXPECT_EQ(view->GetCurrentRow(), 1);
  Key(VK_END);
  EXPECT_EQ(view->GetCurrentRow(), 3);  // the empty row after the last event
  Key(VK_DOWN);
  EXPECT_EQ(view->GetCurrentRow(), 3);
  Key(VK_HOME);
  EXPECT_EQ(view->GetCurrentRow(), 0);
}

TEST_F(EventKeysTest, TabConfirmsTheEditAndMovesRight) {
  CEventView::SetEditorRunner(&TabEditor::Run);
  At(1, 7);
  view->SendMessage(WM_CHAR, '\r', 0);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(EventAt(1).GetNoteVel(), 70);
  EXPECT_EQ(view->GetCurrentColumn(), 8);
  EXPECT_EQ(view->GetCurrentRow(), 1);
  EXPECT_EQ(Steps(), 1);
  // Delete on the empty last row does nothing; on an event row it removes it.
  Key(VK_END);
  Key(VK_DELETE);
  EXPECT_EQ(stream->GetEventCount(), 3);
  Key(VK_HOME);
  Key(VK_DELETE);
  EXPECT_EQ(stream->GetEventCount(), 2);
  EXPECT_EQ(Steps(), 2);
}

}  // namespace

namespace {

TEST_F(EventEditTest, AKindChangeToAudioWithoutAnImportChangesNothing) {
  CEvent note(0x90);
  note.SetDataByte(0, 60);
  Add(note, 0);
  ShowTrack();
  const std::vector<Record> before = Bytes();
  At(0, 5);
  kvtest::RecordingService dialogs;
  dialogs.files.push_back("");  // the audio open dialog is cancelled
  g_chosenKind = CEvent::kAudio;
  view->EditCell(13, 0);
  g_chosenKind = -1;
  EXPECT_TRUE(dialogs.files.empty()) << "the import was not asked for";
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Steps(), 0);
  EXPECT_EQ(seq->GetClock(), CSeq::kClockInternal);
  EXPECT_EQ(track->GetStreams()->GetCount(), 1);
  EXPECT_EQ(seq->GetTrack(1), nullptr);  // nothing went to the next track either
}

}  // namespace

namespace {

TEST_F(EventKeysTest, ShiftSpaceStepsDownAudiblyAndLettingGoOfShiftStepsBack) {
  view->SetFocus();
  At(0, 6);
  using namespace kv::ui::testing;
  PressKey(VK_SHIFT);
  PressKey(VK_SPACE, " ");
  PumpMessages();
  EXPECT_EQ(view->GetCurrentRow(), 0);
  ReleaseKey(VK_SPACE);
  PumpMessages();
  EXPECT_EQ(view->GetCurrentRow(), 1);
  ReleaseKey(VK_SHIFT);
  PumpMessages();
  EXPECT_EQ(view->GetCurrentRow(), 0);
  EXPECT_EQ(Steps(), 0);
}

TEST_F(EventKeysTest, EditsWithoutAnEventOrAValueBeep) {
  view->SetFocus();
  using namespace kv::ui::testing;
  const int beeps = BeepCount();
  Key(VK_END);
  Key(VK_DELETE);  // the empty row
  EXPECT_EQ(BeepCount(), beeps + 1);
  At(0, 1);
  view->EditCell('+', 0);  // one track shown: the warning, no beep
  At(0, 8);
  view->SendMessage(WM_CHAR, 27, 0);  // Escape
  EXPECT_EQ(BeepCount(), beeps + 2);
  EXPECT_EQ(Steps(), 0);
}

}  // namespace

namespace {

TEST_F(EventKeysTest, AValueDragConfinesThePointerToTheCellAndNudgesPerMove) {
  using namespace kv::ui::testing;
  const int w = view->GetCharWidth();
  const int h = view->GetRowHeight();
  const int x = (CEventView::GetColumn(7).start + 2) * w;
  const int y = h + h / 2;  // row 1
  PressMouse(view->m_hWnd, x, y);
  PumpMessages();
  ASSERT_EQ(view->GetCurrentRow(), 1);
  ASSERT_EQ(view->GetCurrentColumn(), 7);
  RECT confined{};
  ASSERT_TRUE(::GetClipCursor(&confined));
  RECT cell{(CEventView::GetColumn(7).start) * w, h, (CEventView::GetColumn(7).start + CEventView::GetColumn(7).width + 1) * w, 2 * h};
  view->ClientToScreen(&cell);
  EXPECT_EQ(confined.left, cell.left);
  EXPECT_EQ(confined.top, cell.top);
  EXPECT_EQ(confined.right, cell.right);
  EXPECT_EQ(confined.bottom, cell.bottom);
  MoveMouse(view->m_hWnd, x, y);      // the first move only marks where it starts
  MoveMouse(view->m_hWnd, x, y - 3);  // upward: one step up
  PumpMessages();
  EXPECT_EQ(EventAt(1).GetNoteVel(), 101);
  ReleaseMouse(view->m_hWnd, x, y - 3);
  PumpMessages();
  RECT freed{};
  ::GetClipCursor(&freed);
  EXPECT_NE(freed.right - freed.left, cell.right - cell.left);
  EXPECT_EQ(Steps(), 1);
}

}  // namespace

namespace {

// A drag in the marker strip gives every row it passes the state of the first click; beyond the
// list's lower edge it scrolls, and goes on scrolling while the button is held.
TEST_F(EventKeysTest, AMarkerStripDragSelectsOrDeselectsTheRowsPassedAndScrollsPastTheEdge) {
  using namespace kv::ui::testing;
  for (TIME t = 1440; t < 1440 + 60 * 480; t += 480) {
    CEvent note(0x90);
    note.SetDataByte(0, 62);
    note.SetVelocity(90);
    Add(note, t);
  }
  ShowTrack();
  PumpMessages();
  const int h = view->GetRowHeight();
  const int x = view->GetCharWidth();  // inside the strip
  auto rowY = [&](int row) { return (row - view->GetTopRow()) * h + h / 2; };
  auto selected = [&](int first, int last) {
    std::string marks;
    for (int row = first; row <= last; ++row) marks += view->IsRowSelected(row) ? '1' : '0';
    return marks;
  };

  PressMouse(view->m_hWnd, x, rowY(1));
  PumpMessages();
  MoveMouse(view->m_hWnd, x, rowY(4));
  MoveMouse(view->m_hWnd, x, rowY(2));  // back over rows already passed: they stay selected
  ReleaseMouse(view->m_hWnd, x, rowY(2));
  PumpMessages();
  EXPECT_EQ(selected(0, 5), "011110");
  EXPECT_EQ(GetCapture(), nullptr);

  // Starting on a selected row the drag deselects.
  PressMouse(view->m_hWnd, x, rowY(3));
  PumpMessages();
  MoveMouse(view->m_hWnd, x, rowY(0));
  ReleaseMouse(view->m_hWnd, x, rowY(0));
  PumpMessages();
  EXPECT_EQ(selected(0, 5), "000010");

  // Below the lower edge: a line at each move, and more while the button stays down.
  RECT client{};
  view->GetClientRect(&client);
  ASSERT_EQ(view->GetTopRow(), 0);
  PressMouse(view->m_hWnd, x, rowY(5));
  PumpMessages();
  MoveMouse(view->m_hWnd, x, client.bottom + 5);
  PumpMessages(4);
  const int top = view->GetTopRow();
  EXPECT_GE(top, 2) << "the list kept scrolling with the button held";
  ReleaseMouse(view->m_hWnd, x, client.bottom + 5);
  PumpMessages();
  const int stopped = view->GetTopRow();
  PumpMessages();
  EXPECT_EQ(view->GetTopRow(), stopped) << "the release ends the scrolling";
  // Every row from the press down to the last one shown was selected on the way.
  const int last = stopped + (static_cast<int>(client.bottom) - 1) / h;
  EXPECT_TRUE(view->IsRowSelected(5));
  EXPECT_TRUE(view->IsRowSelected(last));
  EXPECT_FALSE(view->IsRowSelected(last + 1));
  EXPECT_EQ(Steps(), 0);
}

}  // namespace
