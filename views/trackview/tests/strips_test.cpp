// The strip base, its pane, the layout managers, the size buttons and the name fields.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "app/document/korvantadoc.h"
#include "app/framework/colormenu.h"
#include "app/undo/undohistory.h"
#include "audio/base/auddocument.h"
#include "core/seq.h"
#include "base/ui/uiservices.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "strip_fixture.h"
#include "testing/outsideprogram.h"
#include "testing/vumeter_fake.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/trackviewres.h"
#include "ui_test_util.h"

using namespace striptest;
namespace ut = kv::ui::testing;

namespace {

// A pane in a top-level window with `count` strips of the test kind, one state each.
class PaneTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    top = kvtest::MakeTop("strips", 10, 10, 400, 300);
    pane = new TestPane(0);
    ASSERT_TRUE(pane->Create(nullptr, "pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 100}, CWnd::FromHandle(top), 1));
  }
  void TearDown() override {
    CTVStripBase::SetButtonProbeForTesting(nullptr);
    // The view deletes itself with its window.
    if (::IsWindow(pane->m_hWnd)) pane->DestroyWindow();
    UiTest::TearDown();
  }
  // Strips of the given heights (18 or less: minimized), one under the other.
  void MakeStrips(std::vector<int> heights) {
    for (std::size_t i = 0; i < heights.size(); ++i) {
      auto* strip = new TestStrip(pane, nullptr, nullptr);
      strip->index = static_cast<int>(i);
      ASSERT_TRUE(strip->CreateStrip("strip", RECT{0, 0, 300, 18}, static_cast<UINT>(100 + i)));
      pane->SetStrip(static_cast<int>(i), strip);
      StripState state;
      state.height = heights[i];
      state.sizeMode = heights[i] <= 18 ? 1 : 3;
      ASSERT_EQ(pane->states.Insert(0, static_cast<int>(i), &state), S_OK);
      strips.push_back(strip);
    }
    pane->RebuildShownList();
    pane->SetStripsReady(TRUE);
    pane->LayoutStrips(TRUE, 0, FALSE, 0);
    Pump();
  }
  StripState State(int position) {
    StripState s;
    EXPECT_EQ(pane->states.GetState(0, position, &s), S_OK);
    return s;
  }
  int WindowHeight(CTVStripBase* strip) {
    CRect r;
    strip->GetWindowRect(&r);
    return r.Height();
  }

  HWND top = nullptr;
  TestPane* pane = nullptr;
  std::vector<TestStrip*> strips;
};

// ---- strip sizes ----

TEST_F(PaneTest, SizesAtOrBelowTheHeaderMinimizeUnlessMaximized) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  const SIZE small{10, 10};
  s->SetSize(&small, kSizeUser);
  EXPECT_EQ(s->GetSize()->cy, 18);
  EXPECT_EQ(s->GetSizeMode(), kSizeMinimized);
  EXPECT_TRUE(s->GetMinimizeButton().GetRestoreState());
  EXPECT_FALSE(s->GetMaximizeButton().GetRestoreState());
  s->SetSize(&small, kSizeMaximized);
  EXPECT_EQ(s->GetSize()->cy, 18);
  EXPECT_EQ(s->GetSizeMode(), kSizeMaximized);
  EXPECT_FALSE(s->GetMinimizeButton().GetRestoreState());
  EXPECT_TRUE(s->GetMaximizeButton().GetRestoreState());
  CString tip;
  s->GetMaximizeButton().GetHintText(tip);
  EXPECT_STREQ(tip, "Spurfenster wiederherstellen");
}

TEST_F(PaneTest, FocusBelowTheViewGrowsTheStripAndDeactivationShrinksIt) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  // Not laid out by the strip kind: it stays where it is put.
  auto* low = new Box(s, 40, 14);
  s->AddControl(low);
  const SIZE tall{300, 40};
  s->SetSize(&tall, kSizeUser);
  s->SetStripRect(300, 40);
  const POINT at{4, 60};
  low->SetPosition(&at, FALSE);
  pane->SetActiveStrip(s);
  s->SetFocusControlEx(low, TRUE);
  // Control bottom 74, meter 12 + 2.
  EXPECT_EQ(s->GetSize()->cy, 74 + 14 + 18);
  EXPECT_EQ(s->GetSizeMode(), kSizeAutoGrown);
  EXPECT_TRUE(s->IsAutoGrown());
  EXPECT_EQ(State(0).height, 74 + 14 + 18);

  // A button held: the grown height stays, only the flag goes.
  CTVStripBase::SetButtonProbeForTesting([] { return TRUE; });
  s->Activate(FALSE);
  EXPECT_FALSE(s->IsAutoGrown());
  EXPECT_EQ(s->GetSizeMode(), kSizeAutoGrown);

  CTVStripBase::SetButtonProbeForTesting([] { return FALSE; });
  s->SetSizeUser(&tall);
  pane->ApplyStripSize(s);
  Pump();
  s->SetFocusControlEx(low, TRUE);
  EXPECT_EQ(s->GetSizeMode(), kSizeAutoGrown);
  s->Activate(FALSE);
  EXPECT_EQ(s->GetSizeMode(), kSizeUser);
  EXPECT_EQ(s->GetSize()->cy, 40);
  EXPECT_EQ(State(0).height, 40);
}

TEST_F(PaneTest, AHeaderControlNeverGrowsTheStrip) {
  MakeStrips({18});
  TestStrip* s = strips[0];
  s->SetFocusControlEx(s->name, TRUE);
  EXPECT_EQ(s->GetSize()->cy, 18);
  EXPECT_EQ(s->GetSizeMode(), kSizeMinimized);
}

TEST_F(PaneTest, ArrowKeysWalkTheLayoutOrderAndCrossToTheNeighbourStrips) {
  MakeStrips({40, 40, 40});
  for (TestStrip* s : strips) s->Size(300, 40);
  TestStrip* middle = strips[1];
  const auto& order = middle->GetLayoutMgr().GetLayoutList();
  ASSERT_FALSE(order.empty());
  pane->SetActiveStrip(middle);
  middle->SetFocusControlEx(order.back(), FALSE);
  EXPECT_TRUE(middle->OnStripKeyDown(VK_RIGHT, 1, 0));
  EXPECT_EQ(pane->GetActiveStrip(), strips[2]);
  EXPECT_EQ(strips[2]->GetFocusControl(), strips[2]->GetLayoutMgr().GetLayoutList().front());

  strips[2]->SetFocusControlEx(strips[2]->GetLayoutMgr().GetLayoutList().front(), FALSE);
  EXPECT_TRUE(strips[2]->OnStripKeyDown(VK_LEFT, 1, 0));
  EXPECT_EQ(pane->GetActiveStrip(), middle);
  EXPECT_EQ(middle->GetFocusControl(), order.back());

  // From the last strip the next one is the first.
  pane->FocusNextStrip(strips[2]);
  EXPECT_EQ(pane->GetActiveStrip(), strips[0]);
  EXPECT_FALSE(middle->OnStripKeyDown('Q', 1, 0));
}

TEST_F(PaneTest, UpAndDownMoveToTheSameControlOfTheNeighbourStrip) {
  MakeStrips({40, 40});
  for (TestStrip* s : strips) s->Size(300, 40);
  pane->SetActiveStrip(strips[0]);
  strips[0]->SetFocusControlEx(&strips[0]->GetMaximizeButton(), FALSE);
  EXPECT_TRUE(strips[0]->OnStripKeyDown(VK_DOWN, 1, 0));
  EXPECT_EQ(pane->GetActiveStrip(), strips[1]);
  EXPECT_EQ(strips[1]->GetFocusControl(), &strips[1]->GetMaximizeButton());
  // Without a focus control: the first control.
  strips[0]->SetFocusControlEx(nullptr, FALSE);
  EXPECT_TRUE(strips[0]->OnStripKeyDown(VK_UP, 1, 0));
  EXPECT_EQ(strips[0]->GetFocusControl(), strips[0]->GetLayoutMgr().GetLayoutList().front());
}

TEST_F(PaneTest, MeterRectangles) {
  MakeStrips({100});
  TestStrip* s = strips[0];
  s->Size(300, 100);
  s->SetMeterOptions(0);  // the 8-pixel meter
  Box* box = s->AddBox(20, 20);
  const POINT at{4, 40};
  box->SetPosition(&at, FALSE);
  s->UpdateUsedRect();
  ASSERT_EQ(s->GetUsedRect().bottom, 60);
  RECT r;
  s->GetMeterRect(&r);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 298);
  EXPECT_EQ(r.top, 62);
  EXPECT_EQ(r.bottom, 70);
  // Controls down to the bottom: the meter sits on it.
  const POINT deep{4, 76};
  box->SetPosition(&deep, FALSE);
  s->UpdateUsedRect();
  s->GetMeterRect(&r);
  EXPECT_EQ(r.bottom, 98);
  EXPECT_EQ(r.top, 90);
  s->SetKind(kStripMidiTrack);
  s->GetMeterRect(&r);
  EXPECT_EQ(r.bottom - r.top, 0);
  EXPECT_EQ(r.right, 0);
  s->SetKind(kStripAudioTrack);
  s->Size(300, 18);
  s->GetMeterRect(&r);
  EXPECT_EQ(r.bottom - r.top, 0);
}

TEST_F(PaneTest, HitCodes) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  s->Size(300, 40);
  EXPECT_EQ(s->HitTest(100, 1), kHitTopEdge);
  EXPECT_EQ(s->HitTest(100, 38), kHitBottomEdge);
  const RECT& name = s->name->GetRect();
  EXPECT_EQ(s->HitTest(name.right - 2, name.top + 5), kHitNameSizer);
  EXPECT_EQ(s->HitTest(name.left + 5, name.top + 5), kHitNameText);
  EXPECT_EQ(s->HitTest(2, 10), kHitNumberArea);
  s->EnableNumberArea(FALSE);
  EXPECT_EQ(s->HitTest(2, 10), kHitNone);
  EXPECT_EQ(s->HitTest(200, 10), kHitDragArea);
  s->EnableDragHandle(FALSE);
  EXPECT_EQ(s->HitTest(200, 10), kHitNone);
  EXPECT_EQ(s->HitTest(200, 25), kHitNone);
  // A hidden name field is no sizer.
  s->name->SetVisible(FALSE, FALSE);
  EXPECT_NE(s->HitTest(name.right - 2, name.top + 5), kHitNameSizer);
}

TEST_F(PaneTest, PressesInTheHeaderStartSelectionOrStripDragsWhereEnabled) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  s->Size(300, 40);
  auto press = [&](int x, int y) {
    ut::PressMouse(s->m_hWnd, x, y);
    ut::ReleaseMouse(s->m_hWnd, x, y);
    Pump();
  };
  // Left of the name field (x <= 30): the number area; right of it: the drag area.
  press(2, 10);
  EXPECT_EQ(pane->selectDrags, 1);
  s->EnableNumberArea(FALSE);
  press(2, 10);
  EXPECT_EQ(pane->selectDrags, 1);
  const int right = s->name->GetRect().right;
  press(right + 20, 10);
  EXPECT_EQ(pane->stripDrags, 1);
  s->EnableDragHandle(FALSE);
  press(right + 20, 10);
  EXPECT_EQ(pane->stripDrags, 1);
  // A press below the header is neither.
  press(right + 20, 30);
  EXPECT_EQ(pane->stripDrags, 1);
  EXPECT_EQ(pane->selectDrags, 1);
}

// A slider dragged in a strip hides the pointer; losing the capture to another window, or Esc,
// ends the drag and shows it again.
TEST_F(PaneTest, ASliderShowsThePointerAgainWhenItsDragEndsWithoutARelease) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  auto* pan = new CTVTrackPanControl(s);
  s->AddControl(pan);
  s->body.push_back(pan);
  pan->SetControlSize(100, 14, FALSE);
  s->Size(300, 40);
  const RECT r = pan->GetRect();
  const int shown = ut::CursorShowCount();
  ut::PressMouse(s->m_hWnd, r.left + 50, r.top + 5);
  Pump();
  ASSERT_TRUE(pan->IsTracking());
  EXPECT_EQ(ut::CursorShowCount(), shown - 1);
  ::SetCapture(top);
  Pump();
  EXPECT_FALSE(pan->IsTracking());
  EXPECT_EQ(ut::CursorShowCount(), shown);
  ::ReleaseCapture();
  ut::ReleaseMouse(s->m_hWnd, r.left + 50, r.top + 5);
  Pump();
  EXPECT_EQ(ut::CursorShowCount(), shown);

  ut::PressMouse(s->m_hWnd, r.left + 50, r.top + 5);
  Pump();
  EXPECT_EQ(ut::CursorShowCount(), shown - 1);
  EXPECT_TRUE(s->OnStripKeyDown(VK_ESCAPE, 1, 0));
  EXPECT_EQ(ut::CursorShowCount(), shown);
  ut::ReleaseMouse(s->m_hWnd, r.left + 50, r.top + 5);
  Pump();
  EXPECT_EQ(ut::CursorShowCount(), shown);
}

// A control whose tip is long.
class Talker : public Box {
 public:
  using Box::Box;
  void GetHintText(CString& text) override { text = std::string(120, 'x').c_str(); }
};

TEST_F(PaneTest, ToolTipTextsAreCutAt79Characters) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  auto* talker = new Talker(s, 10, 10);
  s->AddControl(talker);
  NMTTDISPINFOA info{};
  info.hdr.code = TTN_NEEDTEXTA;
  info.hdr.idFrom = static_cast<UINT_PTR>(talker->GetId());
  s->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(std::string(info.lpszText).size(), 79u);
}

TEST_F(PaneTest, NoMenuDuringTheStripsCaptureOrForAControlWithoutConnection) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  Box* plain = s->AddBox(40, 14);
  s->Size(300, 40);
  ASSERT_TRUE(plain->IsVisible());
  int menus = 0;
  ut::SetModalDriver([&](HWND) {
    ++menus;
    return false;
  });
  ::SetCapture(s->m_hWnd);
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(200, 10));
  ::ReleaseCapture();
  const RECT& r = plain->GetRect();
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  EXPECT_EQ(menus, 0);
  EXPECT_TRUE(s->shownMenus.empty());
  // Outside any control: the strip menu of the tracks.
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(200, 10));
  EXPECT_EQ(menus, 1);
  ASSERT_EQ(s->shownMenus.size(), 1u);
  EXPECT_STREQ(s->shownMenus[0], "&Audio-Spur einfügen");
  ut::SetModalDriver(nullptr);
}

// ---- the saved strip state ----

std::vector<std::uint8_t> Bytes(CMemFile& file) {
  const ULONGLONG length = file.GetLength();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  file.SeekToBegin();
  if (!out.empty()) file.Read(out.data(), static_cast<UINT>(out.size()));
  return out;
}

CMemFile* FileOf(const std::vector<std::uint8_t>& bytes) {
  auto* file = new CMemFile(1024);
  if (!bytes.empty()) file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
  file->SeekToBegin();
  return file;
}

TEST_F(PaneTest, TheStateBlockRoundTripsAndAnIndependentDecoderReadsIt) {
  MakeStrips({18, 18});
  TestStrip* a = strips[0];
  a->SetShown(FALSE, FALSE);
  a->SetFactor(2.5);
  const SIZE size{300, 77};
  a->SetSize(&size, kSizeRestored);
  a->SetMeterOptions(2);
  a->SetMeterLocation(6);
  a->SetMeterRange(42);
  a->SetMeterEnable(3);
  a->SetMeterShown(FALSE, FALSE);
  CMemFile file(1024);
  ASSERT_TRUE(a->SaveState(&file));
  const std::vector<std::uint8_t> bytes = Bytes(file);
  ASSERT_EQ(bytes.size(), 64u);

  const std::string path = ::testing::TempDir() + "strip_state.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string script =
      "import struct,uuid,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "tag=uuid.UUID(bytes_le=b[:16])\n"
      "v,n=struct.unpack('<iI',b[16:24])\n"
      "f=struct.unpack('<idiiIIiIi',b[24:24+n])\n"
      "print(str(tag).upper(),v,n,*f)\n";
  const std::string scriptPath = ::testing::TempDir() + "strip_state.py";
  {
    std::ofstream out(scriptPath);
    out << script;
  }
  FILE* pipe = kvtest::Popen("python3 " + scriptPath + " " + path);
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
  ::pclose(pipe);
  EXPECT_EQ(std::string(line), "B45CF1C0-7CB2-11D4-9CD2-0050DAC9CAC1 3 40 0 2.5 77 2 2 6 42 3 0\n");

  TestStrip* b = strips[1];
  file.SeekToBegin();
  ASSERT_TRUE(b->LoadState(&file));
  EXPECT_EQ(file.GetPosition(), 64u);
  EXPECT_FALSE(b->IsShown());
  EXPECT_EQ(b->GetFactor(), 2.5);
  EXPECT_EQ(b->GetSize()->cy, 77);
  EXPECT_EQ(b->GetSizeMode(), kSizeRestored);
  EXPECT_EQ(b->GetMeterOptions(), 2u);
  EXPECT_EQ(b->GetMeterHeight(), 8);
  EXPECT_EQ(b->GetMeterLocation(), 6u);
  EXPECT_EQ(b->GetMeterRange(), 42);
  // Peak + RMS loads as stored.
  EXPECT_EQ(b->GetMeterEnable(), 3u);
  EXPECT_FALSE(b->IsMeterShown());
}

// Writes a block by hand: version, length and the fields given.
std::vector<std::uint8_t> Block(std::int32_t version, std::vector<std::uint8_t> fields, std::uint32_t length) {
  std::vector<std::uint8_t> out(16);
  std::memcpy(out.data(), &GUID_TVStripState, 16);
  auto put = [&](const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), c, c + n);
  };
  put(&version, 4);
  put(&length, 4);
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}

std::vector<std::uint8_t> Fields(std::int32_t shown, double factor, std::int32_t height, std::int32_t mode,
                                 std::vector<std::uint32_t> more = {}) {
  std::vector<std::uint8_t> out;
  auto put = [&](const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), c, c + n);
  };
  put(&shown, 4);
  put(&factor, 8);
  put(&height, 4);
  put(&mode, 4);
  for (std::uint32_t v : more) put(&v, 4);
  return out;
}

TEST_F(PaneTest, OlderShorterLongerAndForeignBlocks) {
  MakeStrips({18});
  TestStrip* s = strips[0];
  s->SetMeterRange(24);
  s->SetMeterEnable(5);
  // Version 1 leaves the meter settings.
  std::unique_ptr<CMemFile> v1(FileOf(Block(1, Fields(1, 1.0, 50, 3), 20)));
  ASSERT_TRUE(s->LoadState(v1.get()));
  EXPECT_EQ(s->GetSize()->cy, 50);
  EXPECT_EQ(s->GetMeterRange(), 24);
  EXPECT_EQ(s->GetMeterEnable(), 5u);

  // A longer block is skipped to its end; bits above the measurement and its keep flag go.
  std::vector<std::uint8_t> longer = Fields(1, 1.0, 60, 3, {1, 0, 78, 0xFFFFFFF2u, 1, 7, 7});
  std::vector<std::uint8_t> block = Block(3, longer, static_cast<std::uint32_t>(longer.size()));
  block.push_back(0xAB);
  std::unique_ptr<CMemFile> f(FileOf(block));
  ASSERT_TRUE(s->LoadState(f.get()));
  EXPECT_EQ(f->GetPosition(), block.size() - 1);
  EXPECT_EQ(s->GetMeterRange(), 78);
  EXPECT_EQ(s->GetMeterEnable(), 2u);

  // A length beyond the bytes that are there: refused, the position kept.
  std::vector<std::uint8_t> cut = Block(3, Fields(1, 1.0, 70, 3, {1, 0, 60, 1, 1}), 4000);
  std::unique_ptr<CMemFile> g(FileOf(cut));
  EXPECT_FALSE(s->LoadState(g.get()));
  EXPECT_EQ(g->GetPosition(), 0u);
  EXPECT_EQ(s->GetSize()->cy, 60);

  // A foreign tag: false, position kept.
  std::vector<std::uint8_t> foreign = block;
  foreign[3] ^= 0xFF;
  std::unique_ptr<CMemFile> h(FileOf(foreign));
  h->Seek(0, CFile::begin);
  EXPECT_FALSE(s->LoadState(h.get()));
  EXPECT_EQ(h->GetPosition(), 0u);
}

TEST_F(PaneTest, CutAndMutatedBlocksNeverReadBeyondTheirBytes) {
  MakeStrips({18});
  TestStrip* s = strips[0];
  CMemFile saved(1024);
  s->SaveState(&saved);
  const std::vector<std::uint8_t> good = Bytes(saved);
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::unique_ptr<CMemFile> f(FileOf(std::vector<std::uint8_t>(good.begin(), good.begin() + n)));
    EXPECT_FALSE(s->LoadState(f.get())) << n;
    EXPECT_EQ(f->GetPosition(), 0u) << n;
  }
  std::mt19937 random(1234);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bad = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
    std::unique_ptr<CMemFile> f(FileOf(bad));
    if (s->LoadState(f.get()))
      EXPECT_LE(f->GetPosition(), bad.size());
    else
      EXPECT_EQ(f->GetPosition(), 0u);
  }
}

// ---- the pane ----

TEST_F(PaneTest, DraggingABottomEdgeUpBelow19PixelsMinimizes) {
  MakeStrips({40, 40, 40});
  POINT p{100, 38};
  ::ClientToScreen(strips[0]->m_hWnd, &p);
  pane->BeginStripResize(strips[0], p, FALSE);
  ASSERT_TRUE(pane->IsResizing());
  ut::MoveMouse(pane->m_hWnd, 100, 30);
  Pump();
  EXPECT_EQ(State(0).height, 32);
  EXPECT_EQ(State(0).sizeMode, 3);
  ut::MoveMouse(pane->m_hWnd, 100, 10);
  Pump();
  EXPECT_EQ(State(0).height, 18);
  EXPECT_EQ(State(0).sizeMode, 1);
  ut::ReleaseMouse(pane->m_hWnd, 100, 10);
  Pump();
  EXPECT_FALSE(pane->IsResizing());
  EXPECT_EQ(WindowHeight(strips[0]), 18);
  // One view-undo step for the drag.
  EXPECT_EQ(pane->states.Undo(), S_OK);
  EXPECT_EQ(State(0).height, 40);
}

TEST_F(PaneTest, TheTopEdgeBelongsToTheStripAbove) {
  MakeStrips({40, 40, 40});
  EXPECT_FALSE(pane->TrackEdgeHover(strips[0], 10, 1, TRUE));
  EXPECT_TRUE(pane->TrackEdgeHover(strips[0], 10, 38, FALSE));
  EXPECT_TRUE(pane->TrackEdgeHover(strips[1], 10, 1, TRUE));
  POINT p{100, 1};
  ::ClientToScreen(strips[1]->m_hWnd, &p);
  pane->BeginStripResize(strips[1], p, TRUE);
  ut::MoveMouse(pane->m_hWnd, 100, 40 + 1 + 10);
  Pump();
  EXPECT_EQ(State(0).height, 50);
  EXPECT_EQ(State(1).height, 40);
  pane->EndStripResize();
}

TEST_F(PaneTest, ShiftAtTheEndOfADragSizesEveryStripAlike) {
  MakeStrips({40, 30, 20});
  POINT p{100, 38};
  ::ClientToScreen(strips[0]->m_hWnd, &p);
  pane->BeginStripResize(strips[0], p, FALSE);
  ut::MoveMouse(pane->m_hWnd, 100, 45);
  Pump();
  ut::PressKey(VK_SHIFT);
  Pump();
  pane->EndStripResize();
  ut::ReleaseKey(VK_SHIFT);
  Pump();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(State(i).height, 47) << i;
}

TEST_F(PaneTest, AnEdgeDoubleClickTogglesMinimizedAndRestored) {
  MakeStrips({40, 18});
  pane->ToggleStripMinimized(strips[0], FALSE);
  EXPECT_EQ(State(0).height, 18);
  EXPECT_EQ(State(0).sizeMode, 1);
  // The restore size is what the strip had when the user last sized it.
  const SIZE user{300, 44};
  strips[1]->SetSize(&user, kSizeUser);
  pane->ToggleStripMinimized(strips[1], FALSE);
  EXPECT_EQ(State(1).height, 44);
  EXPECT_EQ(State(1).sizeMode, 2);
  // With Shift every strip takes the toggled one's size.
  ut::PressKey(VK_SHIFT);
  Pump();
  pane->ToggleStripMinimized(strips[0], FALSE);
  ut::ReleaseKey(VK_SHIFT);
  Pump();
  EXPECT_EQ(State(0).height, 40);
  EXPECT_EQ(State(1).height, 40);
}

TEST_F(PaneTest, GrowingAndMaximizingFollowTheClientHeight) {
  MakeStrips({18, 96});
  pane->GrowAll(0.05);
  EXPECT_EQ(State(0).height, 20);
  EXPECT_EQ(State(0).sizeMode, 3);
  EXPECT_EQ(State(1).height, 100);
  EXPECT_EQ(State(1).sizeMode, 0);
  EXPECT_EQ(pane->centred, 1);
  pane->SetWindowPos(nullptr, 0, 0, 300, 150, SWP_NOZORDER | SWP_NOMOVE);
  Pump();
  EXPECT_EQ(State(1).height, 150);
  EXPECT_EQ(State(0).height, 20);
}

TEST_F(PaneTest, SizeButtonsMinimizeRestoreAndMaximize) {
  MakeStrips({40, 40});
  TestStrip* s = strips[0];
  s->Size(300, 40);
  s->GetMinimizeButton().Click();
  EXPECT_EQ(State(0).height, 18);
  EXPECT_EQ(s->GetSizeMode(), kSizeMinimized);
  s->GetMinimizeButton().Click();
  EXPECT_EQ(s->GetSizeMode(), kSizeRestored);
  EXPECT_EQ(State(0).sizeMode, 2);
  // Enter on the focused maximize button clicks it.
  s->SetFocusControlEx(&s->GetMaximizeButton(), FALSE);
  EXPECT_TRUE(s->OnStripKeyDown(VK_RETURN, 1, 0));
  EXPECT_EQ(State(0).height, 100);
  EXPECT_EQ(State(0).sizeMode, 0);
  EXPECT_TRUE(s->GetMaximizeButton().GetRestoreState());
  s->GetMaximizeButton().Click();
  EXPECT_EQ(State(0).sizeMode, 2);
}

TEST_F(PaneTest, APressOnASizeButtonReleasedElsewhereStillClicks) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  pane->LayoutStrips(TRUE, 0, FALSE, 0);
  Pump();
  const RECT& r = s->GetMinimizeButton().GetRect();
  ASSERT_GT(r.right, r.left);
  ut::PressMouse(s->m_hWnd, r.left + 4, r.top + 4);
  Pump();
  ut::MoveMouse(s->m_hWnd, 10, 25);
  ut::ReleaseMouse(s->m_hWnd, 10, 25);
  Pump();
  EXPECT_EQ(s->GetSizeMode(), kSizeMinimized);
  EXPECT_EQ(State(0).height, 18);
}

TEST_F(PaneTest, HidingAStripAboveTheTopKeepsTheTopStrip) {
  MakeStrips({18, 18, 18, 18});
  pane->SetFirstVisible(2);
  std::vector<CStripInfo> list;
  pane->ListStrips(&list);
  list[0].shown = FALSE;
  ASSERT_TRUE(pane->ApplyShownStates(list));
  EXPECT_EQ(pane->GetFirstVisible(), 1);
  EXPECT_EQ(pane->GetStrip(pane->GetFirstVisible(), FALSE), strips[2]);
  EXPECT_EQ(pane->GetStripCount(FALSE), 3);
  // The strip menu's hide command.
  strips[3]->SendMessage(WM_COMMAND, 33520);
  EXPECT_FALSE(State(3).shown);
  EXPECT_EQ(pane->GetStrip(1, FALSE), strips[2]);
}

TEST_F(PaneTest, PagingCountsStripHeights) {
  MakeStrips({18, 40, 30, 20});
  EXPECT_EQ(pane->PageDownTarget(0), 3);
  EXPECT_EQ(pane->PageDownTarget(-5), 3);
  EXPECT_EQ(pane->PageDownTarget(1), 4);
  EXPECT_EQ(pane->PageUpTarget(4), 1);
  EXPECT_EQ(pane->PageUpTarget(0), 0);
  // The middle is 50: strip 3 (20) above it fits the 30 of strip 2 and not the 40 of strip 1.
  EXPECT_EQ(pane->CenteredTop(3), 2);
}

TEST_F(PaneTest, NameWidthsReachEveryStrip) {
  MakeStrips({18, 18});
  pane->ApplyNameWidth(90);
  for (TestStrip* s : strips) {
    EXPECT_EQ(s->GetNameWidth(), 90);
    EXPECT_EQ(s->name->GetRect().right - s->name->GetRect().left, 90);
  }
  int stored = 0;
  EXPECT_EQ(pane->states.GetNameWidth(0, &stored), S_OK);
  EXPECT_EQ(stored, 90);
}

TEST_F(PaneTest, DraggingTheNameFieldsEdgeSizesTheNameColumnOfEveryStrip) {
  MakeStrips({40, 40});
  CTVControl::SetFontMetricsForTesting(13, 6);
  TestStrip* s = strips[0];
  s->Size(300, 40);
  const RECT name = s->name->GetRect();
  const int y = (name.top + name.bottom) / 2;
  ASSERT_EQ(s->HitTest(name.right - 2, y), kHitNameSizer);
  ut::PressMouse(s->m_hWnd, name.right - 2, y);
  Pump();
  EXPECT_TRUE(s->name->IsSizing());
  ut::MoveMouse(s->m_hWnd, name.right + 18, y);
  Pump();
  EXPECT_EQ(s->GetNameWidth(), 80);
  ut::ReleaseMouse(s->m_hWnd, name.right + 18, y);
  Pump();
  EXPECT_FALSE(s->name->IsSizing());
  int stored = 0;
  ASSERT_EQ(pane->states.GetNameWidth(0, &stored), S_OK);
  EXPECT_EQ(stored, 80);
  EXPECT_EQ(strips[1]->GetNameWidth(), 80);
  // Never narrower than three average characters.
  ut::PressMouse(s->m_hWnd, s->name->GetRect().right - 2, y);
  ut::MoveMouse(s->m_hWnd, 0, y);
  ut::ReleaseMouse(s->m_hWnd, 0, y);
  Pump();
  EXPECT_EQ(s->GetNameWidth(), 18);
}

TEST_F(PaneTest, UpdateHintsReachTheStrips) {
  MakeStrips({40, 40, 40, 40});
  pane->OnUpdate(nullptr, 5, nullptr);
  pane->OnUpdate(nullptr, 8, nullptr);
  pane->OnUpdate(nullptr, 22, nullptr);
  EXPECT_EQ(strips[3]->updates, (std::vector<int>{5, 22}));
  strips[0]->nows.clear();
  strips[3]->nows.clear();
  CHintObject now(13, static_cast<LONG>(480));
  pane->OnUpdate(nullptr, 13, &now);
  // Only the strips in view hear of the now position.
  EXPECT_EQ(strips[0]->nows, (std::vector<long>{480}));
  EXPECT_TRUE(strips[3]->nows.empty());
}

// ---- meters ----

// A meter source at -6 dB in both channels.
class FakeMeter : public kvtest::VUMeterFake {
 public:
  FakeMeter() {
    for (int c = 0; c < 2; ++c) Set(c, -6.0f, -6.0f, -6.0f);
  }
};

TEST_F(PaneTest, OnlyShownPartlyVisibleNonMidiStripsPoll) {
  MakeStrips({40, 40, 40, 40});
  FakeMeter meters[4];
  for (int i = 0; i < 4; ++i) {
    meters[i].AddRef();
    strips[static_cast<std::size_t>(i)]->SetMeterSource(&meters[i]);
  }
  strips[1]->SetKind(kStripMidiTrack);
  strips[2]->SetMeterShown(FALSE, FALSE);
  strips[2]->SetMeterSource(&meters[2]);
  meters[2].AddRef();
  pane->OnSchedule(1);
  EXPECT_EQ(meters[0].polls, 1);
  EXPECT_EQ(meters[1].polls, 0);
  EXPECT_EQ(meters[2].polls, 0);
  // Below the 100-pixel pane.
  EXPECT_EQ(meters[3].polls, 0);
  EXPECT_EQ(strips[0]->GetMeter()->GetShown().peakDb[0], -6.0f);
  pane->DeleteAllStrips();
  strips.clear();
}

// The engine clears a meter's modes when it resets the meter's point (a stream that starts, a
// last other reader gone): the next tick asks for the strip's modes again, and a strip that
// wants none asks for none.
TEST_F(PaneTest, ATickEnablesAgainAMeterTheEngineReset) {
  MakeStrips({40, 40});
  FakeMeter meters[2];
  strips[0]->SetMeterEnable(5);
  strips[1]->SetMeterEnable(0);
  for (int i = 0; i < 2; ++i) {
    meters[i].AddRef();
    strips[static_cast<std::size_t>(i)]->SetMeterSource(&meters[i]);
    meters[i].modes = 0;
  }
  pane->OnSchedule(1);
  EXPECT_EQ(meters[0].modes, 5u);
  EXPECT_EQ(meters[1].modes, 0u);
  EXPECT_EQ(meters[0].polls, 1);
  pane->DeleteAllStrips();
  strips.clear();
}

TEST_F(PaneTest, TheMeterWindowTakesTheStripsSettingsAndATickOnAnotherThreadRepaintsIt) {
  MakeStrips({40});
  TestStrip* s = strips[0];
  s->SetMeterRange(24);
  ASSERT_TRUE(s->CreateMeterWindow(200));
  CHorizontalMeterCtrl* meter = s->GetMeter();
  EXPECT_EQ(meter->GetRangeDb(), 24);
  EXPECT_EQ(meter->GetFloorDb(), -24.0f);
  EXPECT_EQ(meter->m_dwDisplayFlags, 1u) << "the scale labels";
  s->SetMeterOptions(2);
  EXPECT_EQ(meter->m_dwDisplayFlags, 2u) << "the held peak";
  // A range from the meter's own menu becomes the strip's.
  meter->SendMessage(WM_COMMAND, MAKEWPARAM(CMeterCtrl::kFirstRangeCommand + 4, 0), 0);
  EXPECT_EQ(s->GetMeterRange(), 78);
  s->SetMeterRange(42);
  EXPECT_EQ(meter->GetRangeDb(), 42);

  meter->MoveWindow(2, 22, 200, s->GetMeterHeight(), FALSE);
  meter->ShowWindow(SW_SHOW);
  Pump();
  RECT dirty{};
  ASSERT_FALSE(meter->GetUpdateRect(&dirty));
  FakeMeter source;
  source.AddRef();
  s->SetMeterSource(&source);
  // The scheduler's tick: the pane's strip lock, then the meters poll and invalidate.
  std::thread tick([&] { pane->OnSchedule(1); });
  tick.join();
  EXPECT_EQ(source.polls, 1);
  EXPECT_EQ(source.refs, 2) << "the meter gave back the reference its host handed out";
  EXPECT_TRUE(meter->GetUpdateRect(&dirty)) << "invalidated from the scheduler thread";
  const int peak = meter->LevelToPixelNow(-6.0f);
  EXPECT_LE(dirty.left, peak);
  EXPECT_GE(dirty.right, peak);
  Pump();
  EXPECT_FALSE(meter->GetUpdateRect(&dirty)) << "painted on the user-interface thread";
  EXPECT_EQ(meter->GetShown().peak[0], peak);
  s->ResetMeter();
  EXPECT_EQ(meter->GetShown().peakDb[0], -42.0f);
  pane->DeleteAllStrips();
  strips.clear();
}

TEST_F(PaneTest, TheMeterTimerStopsAroundAGraphRebuildAndTransportStopResetsTheMeters) {
  CScheduleThread scheduler;
  CTVBaseView::SetSchedulerForTesting(&scheduler);
  MakeStrips({40});
  pane->EnableMeters(TRUE);
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  pane->OnUpdate(nullptr, 28, nullptr);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
  pane->OnUpdate(nullptr, 29, nullptr);
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  FakeMeter meter;
  meter.AddRef();
  strips[0]->SetMeterSource(&meter);
  pane->OnSchedule(1);
  EXPECT_EQ(strips[0]->GetMeter()->GetShown().peakDb[0], -6.0f);
  CTVBaseView::OnTransportStop(nullptr);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(strips[0]->GetMeter()->GetShown().peakDb[c], strips[0]->GetMeter()->GetFloorDb());
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  pane->EnableMeters(FALSE);
  pane->DeleteAllStrips();
  strips.clear();
  CTVBaseView::SetSchedulerForTesting(nullptr);
}

TEST_F(PaneTest, ATickWhileTheStripsAreDeletedWaitsForTheLockAndEnds) {
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(0));
  CTVBaseView::SetSchedulerForTesting(&scheduler);
  MakeStrips({40, 40});
  FakeMeter meter;
  meter.AddRef();
  strips[0]->SetMeterSource(&meter);
  pane->EnableMeters(TRUE);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return meter.polls > 0; }));
  // Deleting under the strip lock while ticks run; then a stop that takes the timer lock.
  {
    std::lock_guard<std::recursive_mutex> hold(pane->GetStripLock());
    kvtest::SleepBriefly();
    pane->DeleteAllStrips();
  }
  strips.clear();
  pane->EnableMeters(FALSE);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
  scheduler.Stop();
  CTVBaseView::SetSchedulerForTesting(nullptr);
}

// ---- layout ----

class LayoutTest : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    MakeStrips({18});
    CTVControl::SetFontMetricsForTesting(13, 6);
  }
};

TEST_F(LayoutTest, CellCounts) {
  struct Case {
    int width, mode, cells;
  } cases[] = {{48, 1, -1}, {49, 1, 1}, {151, 1, 3}, {355, 1, 7}, {48, 2, 0}, {49, 2, 1}, {100, 2, 2}};
  for (const Case& c : cases) EXPECT_EQ(CTVLayoutMgr::CellCount(c.width, c.mode), c.cells) << c.width << "/" << c.mode;
}

TEST_F(LayoutTest, AMinimizedStripHidesWhatWrapsBelowTheHeader) {
  TestStrip* s = strips[0];
  Box* a = s->AddBox(150, 14);
  Box* b = s->AddBox(150, 14);
  s->Size(300, 18);
  EXPECT_EQ(a->GetRect().top, 2);
  EXPECT_TRUE(a->IsVisible());
  EXPECT_TRUE(a->IsHeaderControl());
  EXPECT_EQ(b->GetRect().top, 20);
  EXPECT_EQ(b->GetRect().left, 4);
  EXPECT_FALSE(b->IsVisible());
  EXPECT_FALSE(b->IsHeaderControl());
  // Tall enough for a line below the header: the group wraps below it at once.
  s->Size(300, 80);
  EXPECT_EQ(a->GetRect().top, 20);
  EXPECT_TRUE(a->IsVisible());
  EXPECT_TRUE(b->IsVisible());
  const auto& order = s->GetLayoutMgr().GetLayoutList();
  // Reading order: top, then left.
  for (std::size_t i = 1; i < order.size(); ++i) {
    const RECT& p = order[i - 1]->GetRect();
    const RECT& q = order[i]->GetRect();
    EXPECT_TRUE(p.top < q.top || (p.top == q.top && p.left < q.left)) << i;
  }
}

TEST_F(LayoutTest, DetailLevelZeroHidesControlsWithoutBitZero) {
  TestStrip* s = strips[0];
  Box* a = s->AddBox(30, 14);
  Box* b = s->AddBox(30, 14);
  b->SetLevelMask(6);
  pane->level = 0;
  s->Size(300, 80);
  EXPECT_TRUE(a->IsVisible());
  EXPECT_FALSE(b->IsVisible());
  EXPECT_EQ(b->GetRect().left, 0);
  EXPECT_EQ(b->GetRect().top, 0);
  EXPECT_FALSE(s->GetLayoutMgr().IsPlaced(b));
  // The arrow keys skip it.
  s->SetFocusControlEx(a, FALSE);
  s->OnStripKeyDown(VK_RIGHT, 1, 0);
  EXPECT_NE(s->GetFocusControl(), b);
}

TEST_F(LayoutTest, AKeptTogetherGroupWrapsOnceAndTheRowStartNeverWraps) {
  TestStrip* s = strips[0];
  s->Size(200, 120);
  std::vector<CTVControl*> group;
  for (int i = 0; i < 3; ++i) {
    auto* box = new Box(s, 90, 14);
    s->AddControl(box);
    group.push_back(box);
  }
  POINT cursor{100, 40};
  s->GetLayoutMgr().Clear();
  s->GetLayoutMgr().FlowControls(&cursor, group, 200, 3, 2, TRUE, FALSE);
  EXPECT_EQ(group[0]->GetRect().left, 4);
  EXPECT_EQ(group[0]->GetRect().top, 56);
  EXPECT_EQ(group[2]->GetRect().top, 56);
  EXPECT_EQ(group[2]->GetRect().left, 4 + 2 * 93);
  auto* wide = new Box(s, 500, 14);
  s->AddControl(wide);
  POINT start{4, 80};
  s->GetLayoutMgr().FlowControls(&start, {wide}, 200, 3, 2, FALSE, FALSE);
  EXPECT_EQ(wide->GetRect().top, 80);
  EXPECT_EQ(wide->GetRect().left, 4);
}

class HeaderLayoutTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    // The overflow menu's texts are the track view's; alone, this test has no frame to register them.
    RegisterTrackViewResources();
    top = kvtest::MakeTop("header", 10, 10, 400, 60);
    parent.Attach(top);
    ASSERT_TRUE(manager.Create(&parent));
    struct Item {
      UINT text;
      int width, gap;
      BOOL attached, separator;
    } items[] = {{16904, 2, 2, 0, 0}, {17427, 1, 0, 1, 0}, {16912, 2, 2, 0, 0}, {16907, 2, 2, 0, 0},
                 {18233, 2, 2, 0, 0}, {33120, 1, 0, 1, 1}, {18232, 2, 2, 0, 0}, {32956, 1, 0, 1, 0},
                 {33491, 2, 2, 0, 0}, {33489, 1, 0, 1, 0}, {114, 2, 2, 0, 0},   {115, 1, 0, 1, 0}};
    UINT id = 2000;
    for (const Item& item : items) {
      auto button = std::make_unique<CButton>();
      ASSERT_TRUE(button->Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &parent, id++));
      ASSERT_TRUE(manager.AddItem(button.get(), item.text, item.width, item.gap, item.attached, item.separator));
      buttons.push_back(std::move(button));
    }
  }
  void TearDown() override {
    parent.Detach();
    UiTest::TearDown();
  }
  HWND top = nullptr;
  CWnd parent;
  CTVHeaderLayoutMgr manager{2, 2};
  std::vector<std::unique_ptr<CButton>> buttons;
};

TEST_F(HeaderLayoutTest, NarrowHeadersPutTheLastItemsBehindTheOverflowButton) {
  EXPECT_EQ(manager.Layout(243, 24), 12);
  EXPECT_TRUE(manager.AllFit());
  EXPECT_FALSE(manager.GetOverflowButton()->IsWindowVisible());
  EXPECT_EQ(manager.Layout(242, 24), 10);
  EXPECT_FALSE(manager.AllFit());
  CWnd* overflow = manager.GetOverflowButton();
  EXPECT_TRUE(overflow->IsWindowVisible());
  CRect r;
  overflow->GetWindowRect(&r);
  parent.ScreenToClient(&r);
  EXPECT_EQ(r.left, 230);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.Width(), 10);
  EXPECT_EQ(r.Height(), 20);
  EXPECT_FALSE(buttons[10]->IsWindowVisible());
  EXPECT_TRUE(buttons[9]->IsWindowVisible());
  CRect first;
  buttons[0]->GetWindowRect(&first);
  parent.ScreenToClient(&first);
  EXPECT_EQ(first.left, 6);
  EXPECT_EQ(first.top, 2);

  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  ASSERT_TRUE(manager.FillOverflowMenu(&menu));
  ASSERT_EQ(menu.GetMenuItemCount(), 2u);
  EXPECT_EQ(menu.GetMenuItemID(0), 2010u);
  EXPECT_EQ(menu.GetMenuItemID(1), 2011u);
  CString text;
  menu.GetMenuString(0, text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Alle Pegel anzeigen/verstecken");
  menu.GetMenuString(1, text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Anzeigeoptionen");

  POINT anchor{}, overflowAnchor{};
  manager.GetItemAnchor(&anchor, buttons[10].get());
  manager.GetOverflowAnchor(&overflowAnchor);
  EXPECT_EQ(anchor.x, overflowAnchor.x);
  EXPECT_EQ(anchor.y, overflowAnchor.y);
}

TEST_F(HeaderLayoutTest, NoSeparatorAfterTheFirstHiddenItem) {
  // Items 1 to 5 fit, 6 (the one with the separator) does not.
  const int placed = manager.Layout(120, 24);
  EXPECT_EQ(placed, 4);
  CBitmap bitmap;
  CDC dc;
  HDC screen = ::GetDC(nullptr);
  dc.Attach(::CreateCompatibleDC(screen));
  bitmap.Attach(::CreateCompatibleBitmap(screen, 300, 24));
  ::ReleaseDC(nullptr, screen);
  CGdiObject* old = dc.SelectObject(&bitmap);
  const RECT all{0, 0, 300, 24};
  dc.FillSolidRect(&all, RGB(1, 2, 3));
  manager.DrawSeparators(&dc, 300, 24);
  int marks = 0;
  for (int x = 0; x < 300; ++x)
    if (dc.GetPixel(x, 10) != RGB(1, 2, 3)) ++marks;
  EXPECT_EQ(marks, 0);
  manager.Layout(400, 24);
  dc.FillSolidRect(&all, RGB(1, 2, 3));
  manager.DrawSeparators(&dc, 300, 24);
  // After item 6: x = 2 + 24 + 10 + 3 * 24 + 10 = 118, the line at 122..123.
  EXPECT_NE(dc.GetPixel(122, 10), RGB(1, 2, 3));
  EXPECT_NE(dc.GetPixel(123, 10), RGB(1, 2, 3));
  EXPECT_EQ(dc.GetPixel(124, 10), RGB(1, 2, 3));
  dc.SelectObject(old);
}

// ---- names ----

class NameTest : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    doc = std::make_unique<CKorvantaDoc>();
    for (int i = 0; i < 3; ++i) CTrack::Create(doc->GetSeq(), i, 0);
    track = doc->GetSeq()->GetTrack(2);
    strip = new TestStrip(pane, track, doc.get());
    pane->SetStrip(0, strip);
    StripState state;
    pane->states.Insert(0, 0, &state);
    pane->RebuildShownList();
  }
  void TearDown() override {
    pane->DeleteAllStrips();
    doc.reset();
    PaneTest::TearDown();
  }
  CString Shown() {
    CString text;
    strip->name->GetText(text);
    return text;
  }
  std::unique_ptr<CKorvantaDoc> doc;
  CTrack* track = nullptr;
  TestStrip* strip = nullptr;
};

TEST_F(NameTest, UnnamedTracksShowTheirNumberAndRenamesAreOneUndoStep) {
  track->SetName("");
  EXPECT_STREQ(Shown(), "Spur 3");
  strip->edited = std::make_unique<CString>("Bass");
  ASSERT_TRUE(strip->name->Rename());
  EXPECT_STREQ(track->GetName(), "Bass");
  EXPECT_STREQ(Shown(), "Bass");
  ASSERT_EQ(strip->hints.size(), 1u);
  EXPECT_EQ(strip->hints[0], std::make_pair(5, 2));
  CUndoHistory& history = doc->GetUndoHistory();
  ASSERT_TRUE(history.CanUndo());
  ASSERT_TRUE(history.Undo());
  EXPECT_STREQ(track->GetName(), "");
  EXPECT_STREQ(Shown(), "Spur 3");
  ASSERT_TRUE(history.Redo());
  EXPECT_STREQ(track->GetName(), "Bass");
  // Renamed to nothing: the number again.
  strip->edited = std::make_unique<CString>("");
  ASSERT_TRUE(strip->name->Rename());
  EXPECT_STREQ(Shown(), "Spur 3");
  // The editor left unchanged: nothing happens.
  strip->edited.reset();
  EXPECT_FALSE(strip->name->Rename());
  EXPECT_EQ(history.GetCount(), 2);
}

TEST_F(NameTest, EnterF2AndDoubleClickOpenTheEditor) {
  EXPECT_EQ(strip->name->OnKeyDown(VK_RETURN, 1, 0), 1);
  EXPECT_EQ(strip->name->OnKeyDown(VK_F2, 1, 0), 1);
  const POINT p{5, 5};
  strip->name->OnLButtonDblClk(0, &p);
  EXPECT_EQ(strip->edits, 3);
  EXPECT_EQ(strip->name->OnKeyDown('A', 1, 0), 0);
}

TEST_F(NameTest, SizingStartsInTheRightFivePixelsOfAShownField) {
  const SIZE size{60, 14};
  const POINT at{10, 2};
  strip->name->SetPosition(&at, FALSE);
  strip->name->SetControlSize(size, FALSE);
  EXPECT_EQ(strip->name->GetFirstWidth(), 60);
  const POINT inside{66, 5}, left{64, 5};
  strip->name->OnLButtonDown(0, &left);
  EXPECT_FALSE(strip->name->IsSizing());
  strip->name->OnLButtonUp(0, &left);
  strip->name->OnLButtonDown(0, &inside);
  EXPECT_TRUE(strip->name->IsSizing());
  strip->name->OnLButtonUp(0, &inside);
  EXPECT_FALSE(strip->name->IsSizing());
  strip->name->SetVisible(FALSE, FALSE);
  strip->name->OnLButtonDown(0, &inside);
  EXPECT_FALSE(strip->name->IsSizing());
}

// The audio document of a main bus name field: descriptions per bus.
class BusAudio final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  CString GetVirtualBusDescription(int bus) override { return bus == 1 ? description : CString(); }
  void SetVirtualBusDescription(int bus, const char* text) override {
    if (bus == 1) description = text;
  }
  CString description = "Haupt";
};

TEST_F(NameTest, BusNameFields) {
  auto* aux = new CTVAuxBusNameControl(strip);
  strip->AddControl(aux);
  aux->SetLabel("Aux 1");
  strip->edited = std::make_unique<CString>("Hall");
  ASSERT_TRUE(aux->Rename());
  EXPECT_STREQ(strip->renamedBus, "Hall");
  CString text;
  aux->GetText(text);
  EXPECT_STREQ(text, "Hall");
  ASSERT_FALSE(strip->hints.empty());
  EXPECT_EQ(strip->hints.back(), std::make_pair(7, -1));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  aux->GetText(text);
  EXPECT_STREQ(text, "Aux 1");
  EXPECT_STREQ(strip->renamedBus, "Aux 1");
  // The loop keeps 32 characters: a longer name is refused whole, never cut.
  const CString longest(std::string(32, 'x').c_str());
  strip->edited = std::make_unique<CString>(longest + "y");
  EXPECT_FALSE(aux->Rename());
  aux->GetText(text);
  EXPECT_STREQ(text, "Aux 1");
  strip->edited = std::make_unique<CString>(longest);
  ASSERT_TRUE(aux->Rename());
  EXPECT_STREQ(strip->renamedBus, longest);

  // Without an audio document a main bus has no description and no rename.
  auto* main = new CTVMainBusNameCtrl(strip, 1);
  strip->AddControl(main);
  main->GetText(text);
  EXPECT_STREQ(text, "");
  const int before = strip->edits;
  EXPECT_FALSE(main->Rename());
  EXPECT_EQ(strip->edits, before);

  auto* audio = new BusAudio();
  doc->GetSeq()->m_pAudDoc = audio;
  main->GetText(text);
  EXPECT_STREQ(text, "Haupt");
  strip->edited = std::make_unique<CString>("Master");
  ASSERT_TRUE(main->Rename());
  EXPECT_STREQ(audio->description, "Master");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_STREQ(audio->description, "Haupt");
  doc->GetSeq()->m_pAudDoc = nullptr;
  delete audio;
}

}  // namespace
