// The hardware strips' patch point over chains in memory: its rows and tips, the arrows, the
// 36-byte "FXINFO" block and its refusals, drops within and between patch points (inserted
// before removed, failures that keep the effect), Delete, the keyboard move, and undo.
#include "views/console/quadex/patchpointex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/clock.h"
#include "testing/outsideprogram.h"
#include "testing/quadex/quadex_fake.h"
#include "ui_test_util.h"
#include "views/console/controls/fxdrag.h"

namespace {

namespace t = kv::ui::testing;
using kv::quadex::kPatchDragSize;
using kv::quadex::PatchDrag;
using kvtest::quadex::EffectChain;
using Names = std::vector<std::string>;

class StripWindow : public CWnd {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    codes.push_back(HIWORD(wParam));
    return TRUE;
  }
  std::vector<UINT> codes;
};

class PatchPointExTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::app::InstallUiServices();
    doc = std::make_unique<CKorvantaDoc>();
    top = kvtest::MakeTop("hardware strips", 0, 0, 400, 300);
    ASSERT_TRUE(strip.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, CWnd::FromHandle(top), 1));
    for (auto* p : {&a, &b}) {
      p->reset(new CPatchPointCtrlEx);
      (*p)->SetDocument(doc.get());
    }
    ASSERT_TRUE(a->Create(RECT{10, 10, 90, 90}, &strip, 501));
    ASSERT_TRUE(b->Create(RECT{120, 10, 200, 90}, &strip, 501));
  }
  void TearDown() override {
    a.reset();
    b.reset();
    doc.reset();
    strip.DestroyWindow();
    ::DestroyWindow(top);
    for (EffectChain* c : {&chainA, &chainB}) EXPECT_EQ(c->refs.load(), 0) << "every reference is given back";
    kvtest::UiTest::TearDown();
  }
  void Show() {
    a->SetPatchSource(&chainA, 2, TRUE);
    b->SetPatchSource(&chainB, 2, TRUE);
  }
  static Names Rows(const CPatchPointCtrlEx& p) {
    Names out;
    for (int i = 0; i < p.GetRowCount(); ++i) out.emplace_back(p.GetRowLabel(i).GetString());
    return out;
  }
  static POINT RowPoint(const CPatchPointCtrlEx& p, int row) {
    const RECT r = p.GetRow(row)->rc;
    return POINT{r.left + 5, (r.top + r.bottom) / 2};
  }
  static POINT BelowRows(const CPatchPointCtrlEx& p) {
    RECT client{};
    ::GetClientRect(p.m_hWnd, &client);
    return POINT{5, client.bottom - 3};
  }
  // A drop of a block as a drag from `from` offers it.
  BOOL Drop(CPatchPointCtrlEx& onto, const unsigned char* bytes, std::size_t size, POINT at) {
    COleDataSource offered;
    offered.CacheData(kv::console::FxInfoFormat(), bytes, size);
    COleDataObject data(&offered);
    return onto.HandleDrop(at, &data);
  }
  BOOL DropRow(CPatchPointCtrlEx& from, int row, CPatchPointCtrlEx& onto, POINT at) {
    unsigned char block[kPatchDragSize];
    if (!from.FillDragBlock(row, block)) return FALSE;
    return Drop(onto, block, sizeof block, at);
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  EffectChain chainA, chainB;
  std::unique_ptr<CKorvantaDoc> doc;
  HWND top = nullptr;
  StripWindow strip;
  std::unique_ptr<CPatchPointCtrlEx> a, b;
};

TEST_F(PatchPointExTest, TheBlockIsWhatAnIndependentReaderExpectsAndCarriesNoPointer) {
  chainA.Append("Hall", "Raum");
  chainA.Append("Echo", "", 1);
  Show();
  unsigned char block[kPatchDragSize];
  ASSERT_TRUE(a->FillDragBlock(1, block));
  const auto path = std::filesystem::temp_directory_path() / ("fxinfo_ex_" + std::to_string(::getpid()) + ".bin");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block), sizeof block);
  const std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "i,h,g,q,n,f=struct.unpack('<iI16sIII',d)\n"
      "print(len(d),i,h,hex(struct.unpack_from('<I',g)[0]),q,n,f)\n";
  std::string out;
  FILE* pipe = kvtest::Popen("python3 -c \"" + script + "\" " + path.string());
  ASSERT_NE(pipe, nullptr);
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
  ::pclose(pipe);
  std::filesystem::remove(path);
  // Index 1, this patch point's token, the record's id, no text pointers, fixed.
  char id[16];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(chainA.slots[1].id.Data1));
  EXPECT_EQ(out, "36 1 " + std::to_string(a->GetToken()) + " " + id + " 0 0 1\n");
}

TEST_F(PatchPointExTest, BlocksOfAnotherSizeForeignOrStaleTokensAndIndicesOutsideTheChainAreRefused) {
  chainA.Append("Hall");
  chainA.Append("Echo");
  Show();
  unsigned char good[kPatchDragSize];
  ASSERT_TRUE(a->FillDragBlock(1, good));
  PatchDrag drag;
  IQuaxPatchSource* source = nullptr;
  ASSERT_TRUE(kv::quadex::ResolvePatchDrag(good, sizeof good, &drag, &source));
  EXPECT_EQ(source, static_cast<IQuaxPatchSource*>(&chainA));
  EXPECT_EQ(drag.index, 1);

  // The effects bin's block (184 bytes) and every other size, each on a heap block of its size.
  for (std::size_t size = 0; size <= kv::console::kFxDragSize; ++size) {
    if (size == kPatchDragSize) continue;
    std::vector<unsigned char> bytes(good, good + std::min(size, kPatchDragSize));
    bytes.resize(size);
    EXPECT_FALSE(kv::quadex::ResolvePatchDrag(bytes.data(), bytes.size(), &drag, &source)) << size;
  }
  // Our block is not the bin's either.
  EXPECT_FALSE(kv::console::ResolveFxDrag(good, sizeof good, nullptr, nullptr));
  int dummyChain = 0;
  const std::uint32_t otherKind = kv::console::AddDragToken(kv::console::DragTokenKind::kFxChain, &dummyChain);
  struct Case {
    const char* what;
    std::int32_t index;
    std::uint32_t token;
  } cases[] = {
      {"unknown token", 0, 0xFFFF0000u},
      {"no token", 0, 0},
      {"a token of the effects bins", 0, otherKind},
      {"index below", -1, a->GetToken()},
      {"index at the count", 2, a->GetToken()},
      {"index in an empty chain", 0, b->GetToken()},
  };
  for (const Case& c : cases) {
    PatchDrag bad;
    bad.index = c.index;
    bad.token = c.token;
    unsigned char bytes[kPatchDragSize];
    kv::quadex::EncodePatchDrag(bad, bytes);
    EXPECT_FALSE(kv::quadex::ResolvePatchDrag(bytes, sizeof bytes, &drag, &source)) << c.what;
    const std::size_t calls = chainA.calls.size();
    EXPECT_FALSE(Drop(*b, bytes, sizeof bytes, POINT{5, 5})) << c.what;
    EXPECT_TRUE(b->WasDropRefused()) << c.what;
    EXPECT_EQ(chainA.Names(), (Names{"Hall", "Echo"})) << c.what;
    EXPECT_EQ(chainB.slots.size(), 0u) << c.what;
    for (std::size_t i = calls; i < chainA.calls.size(); ++i) EXPECT_EQ(chainA.calls[i], "GetEffectCount") << c.what;
  }
  kv::console::RemoveDragToken(otherKind);
  // A record of another id at the index (the chain changed since): refused.
  PatchDrag moved;
  ASSERT_TRUE(kv::quadex::DecodePatchDrag(good, sizeof good, &moved));
  moved.id.Data1 ^= 1;
  unsigned char changed[kPatchDragSize];
  kv::quadex::EncodePatchDrag(moved, changed);
  EXPECT_FALSE(Drop(*b, changed, sizeof changed, POINT{5, 5}));
  EXPECT_EQ(chainA.Names(), (Names{"Hall", "Echo"}));
  // A patch point that is gone takes its token with it.
  a.reset();
  EXPECT_FALSE(kv::quadex::ResolvePatchDrag(good, sizeof good, &drag, &source));
  EXPECT_FALSE(Drop(*b, good, sizeof good, POINT{5, 5}));

  // Mutated blocks (fixed seeds): refused, or naming the live chain at an index inside it.
  chainB.Append("X");
  b->RefreshList();
  unsigned char fine[kPatchDragSize];
  ASSERT_TRUE(b->FillDragBlock(0, fine));
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    unsigned char bytes[kPatchDragSize];
    std::memcpy(bytes, fine, sizeof bytes);
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < flips; ++i) bytes[random() % (seed % 2 == 0 ? 8 : kPatchDragSize)] = static_cast<unsigned char>(random());
    if (kv::quadex::ResolvePatchDrag(bytes, sizeof bytes, &drag, &source)) {
      EXPECT_EQ(source, static_cast<IQuaxPatchSource*>(&chainB)) << seed;
      EXPECT_EQ(drag.index, 0) << seed;
    }
  }
}

TEST_F(PatchPointExTest, RowsMirrorTheChainWithTheirTipsTheFixedMarkAndTheHintWhenEmpty) {
  Show();
  EXPECT_EQ(a->GetRowCount(), 0);
  EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrlEx::kDownButton).GetString(), "Effekt mit Rechts-Klick einfügen");
  chainA.Append("Kompressor", "Dyn", 1);
  chainA.Append("Hall", "Raum");
  chainA.Append("Echo");
  chainA.Append("Chorus");
  a->RefreshList();
  EXPECT_EQ(Rows(*a), (Names{"<Kompressor", "Hall", "Echo", "Chorus"}));
  EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrlEx::kDownButton).GetString(), "Dyn Kompressor");
  EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrlEx::kDownButton + 2).GetString(), " Echo");
  // Rows one line height + 1 apart from 2 pixels below the top, 1 in from the sides.
  const int pitch = a->GetLineHeight() + 1;
  EXPECT_EQ(a->GetRow(1)->rc.top, 2 + pitch);
  EXPECT_EQ(a->GetRow(1)->rc.left, 1);
  // The arrows show only while the rows overflow the 80 pixels.
  EXPECT_EQ(a->AreArrowsVisible(), pitch * 4 > 80);
  chainA.Append("Delay");
  chainA.Append("Flanger");
  a->RefreshList();
  ASSERT_TRUE(a->AreArrowsVisible()) << pitch;
  // Scrolled down, then made tall enough: the arrows go and the list shows from its first row.
  a->SetFocus();
  for (int i = 0; i < 6; ++i) a->SelectNext();
  EXPECT_EQ(a->GetSelectedIndex(), 5) << "Down on the last entry keeps it";
  EXPECT_GT(a->GetFirstVisibleIndex(), 0);
  a->SetWindowPos(nullptr, 0, 0, 80, 200, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_FALSE(a->AreArrowsVisible());
  EXPECT_EQ(a->GetFirstVisibleIndex(), 0);

  // A failing count leaves the list empty, and so do records that cannot be had.
  chainA.failing = {"GetEffectInfo"};
  a->RefreshList();
  EXPECT_EQ(a->GetRowCount(), 0);
  chainA.failing = {"GetEffectCount"};
  a->RefreshList();
  EXPECT_EQ(a->GetRowCount(), 0);
  EXPECT_EQ(a->GetFirstVisibleIndex(), -1);
}

TEST_F(PatchPointExTest, DropsMoveTheEffectBeforeTheHitRowOrToTheEndAndAreUndoneExactly) {
  struct Case {
    const char* what;
    bool across;  // onto b
    int row;      // dragged row of a
    int onto;     // hit row, -1 below the last
    Names a, b;
  } cases[] = {
      {"up within the chain", false, 2, 0, {"C", "A", "B"}, {"X"}},
      {"down within the chain lands before the hit row", false, 0, 2, {"B", "A", "C"}, {"X"}},
      {"to the end of its own chain", false, 0, -1, {"B", "C", "A"}, {"X"}},
      {"onto another's row", true, 1, 0, {"A", "C"}, {"B", "X"}},
      {"below another's last row", true, 0, -1, {"B", "C"}, {"X", "A"}},
  };
  for (const Case& c : cases) {
    chainA.slots.clear();
    chainB.slots.clear();
    for (const char* n : {"A", "B", "C"}) chainA.Append(n, "q");
    chainB.Append("X");
    a->SetWindowPos(nullptr, 0, 0, 80, 200, SWP_NOMOVE | SWP_NOZORDER);
    Show();
    const auto before = std::make_pair(chainA.Names(), chainB.Names());
    const int steps = History().GetCount();
    CPatchPointCtrlEx& target = c.across ? *b : *a;
    const POINT at = c.onto >= 0 ? RowPoint(target, c.onto) : BelowRows(target);
    ASSERT_TRUE(DropRow(*a, c.row, target, at)) << c.what;
    EXPECT_EQ(chainA.Names(), c.a) << c.what;
    EXPECT_EQ(chainB.Names(), c.b) << c.what;
    EXPECT_TRUE(doc->IsModified()) << c.what;
    // The target lists the new entry at once, its tip without a blank (the source's list
    // loses its row when its drag ends).
    if (c.across) {
      EXPECT_EQ(Rows(*b), c.b) << c.what;
      const int added = c.onto >= 0 ? c.onto : static_cast<int>(c.b.size()) - 1;
      EXPECT_STREQ(b->GetRow(added)->text->GetString(), ("q" + c.b[static_cast<size_t>(added)]).c_str()) << c.what;
    }
    ASSERT_EQ(History().GetCount(), steps + 1) << c.what;
    ASSERT_TRUE(History().Undo()) << c.what;
    EXPECT_EQ(std::make_pair(chainA.Names(), chainB.Names()), before) << c.what;
    ASSERT_TRUE(History().Redo()) << c.what;
    EXPECT_EQ(chainA.Names(), c.a) << c.what;
    EXPECT_EQ(chainB.Names(), c.b) << c.what;
  }
}

TEST_F(PatchPointExTest, AFailedDropKeepsTheEffectInItsSourceAndOneRightBelowItselfChangesNothing) {
  for (const char* n : {"A", "B"}) chainA.Append(n);
  Show();
  const int steps = History().GetCount();
  // The target refuses the insert: nothing was removed from the source.
  chainB.failing = {"InsertEffect"};
  EXPECT_FALSE(DropRow(*a, 0, *b, BelowRows(*b)));
  EXPECT_TRUE(b->WasDropRefused());
  EXPECT_EQ(chainA.Names(), (Names{"A", "B"}));
  EXPECT_EQ(chainA.Calls("RemoveEffect"), 0);
  EXPECT_EQ(b->GetRowCount(), 0);
  // The source refuses the removal: the insert is taken back.
  chainB.failing.clear();
  chainA.failing = {"RemoveEffect"};
  EXPECT_FALSE(DropRow(*a, 0, *b, BelowRows(*b)));
  EXPECT_EQ(chainA.Names(), (Names{"A", "B"}));
  EXPECT_EQ(chainB.Names(), Names{});
  chainA.failing.clear();
  // Onto the row right below itself: the order would not change.
  EXPECT_FALSE(DropRow(*a, 0, *a, RowPoint(*a, 1)));
  EXPECT_EQ(chainA.Calls("InsertEffect"), 0);
  EXPECT_EQ(History().GetCount(), steps);
  EXPECT_EQ(Rows(*a), (Names{"A", "B"}));
}

TEST_F(PatchPointExTest, DraggingARowMovesItOntoItselfChangesNothingAndCtrlDropsNothing) {
  for (const char* n : {"A", "B", "C"}) chainA.Append(n);
  a->SetWindowPos(nullptr, 0, 0, 80, 200, SWP_NOMOVE | SWP_NOZORDER);
  Show();
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  auto drag = [&](int row, HWND target, POINT at, bool ctrl) {
    clock.Advance(2000);
    const POINT from = RowPoint(*a, row);
    kvtest::ModalScript script({[&](HWND) {
                                  if (ctrl) t::PressKey(VK_CONTROL);
                                  t::MoveMouse(target, at.x, at.y);
                                },
                                [&](HWND) {
                                  t::MoveMouse(target, at.x + 1, at.y);
                                  t::ReleaseMouse(target, at.x + 1, at.y);
                                }});
    t::PressMouse(a->m_hWnd, from.x, from.y);
    Pump();
    t::MoveMouse(a->m_hWnd, from.x, from.y + 30);
    Pump();
    if (ctrl) t::ReleaseKey(VK_CONTROL);
    Pump();
  };
  const POINT own = RowPoint(*a, 0);
  drag(0, a->m_hWnd, POINT{own.x + 3, own.y}, false);
  EXPECT_EQ(chainA.Names(), (Names{"A", "B", "C"}));
  EXPECT_EQ(Rows(*a), chainA.Names());
  // Down to the end of its own chain: the list follows.
  drag(0, a->m_hWnd, BelowRows(*a), false);
  EXPECT_EQ(chainA.Names(), (Names{"B", "C", "A"}));
  EXPECT_EQ(Rows(*a), chainA.Names());
  chainA.slots.clear();
  for (const char* n : {"A", "B"}) chainA.Append(n);
  a->RefreshList();
  drag(0, b->m_hWnd, POINT{5, 5}, true);
  EXPECT_EQ(chainA.Names(), (Names{"A", "B"})) << "a copy is not offered";
  EXPECT_EQ(chainB.Names(), Names{});
  drag(0, b->m_hWnd, POINT{5, 5}, false);
  EXPECT_EQ(chainA.Names(), Names{"B"});
  EXPECT_EQ(chainB.Names(), Names{"A"});
  EXPECT_EQ(Rows(*a), chainA.Names());
  EXPECT_EQ(Rows(*b), chainB.Names());
  EXPECT_EQ(a->GetSelectedIndex(), -1);
  EXPECT_EQ(::GetCapture(), nullptr);
  // An effect without property pages is not taken.
  chainA.slots[0].object->pages = false;
  drag(0, b->m_hWnd, POINT{5, 5}, false);
  EXPECT_EQ(chainA.Names(), Names{"B"});
}

TEST_F(PatchPointExTest, DeleteRemovesTheSelectionUnlessFixedOrRefusedAndIsUndone) {
  chainA.Append("Fix", "", 1);
  chainA.Append("A");
  chainA.Append("B");
  Show();
  a->SetFocus();
  EXPECT_EQ(a->GetSelectedIndex(), 0) << "the focus selects the first visible entry";
  const int beeps = t::BeepCount();
  a->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(t::BeepCount(), beeps + 1);
  EXPECT_EQ(chainA.Names(), (Names{"Fix", "A", "B"}));
  a->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  chainA.failing = {"CanRemoveEffect"};
  a->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(chainA.Names(), (Names{"Fix", "A", "B"}));
  EXPECT_EQ(chainA.Calls("RemoveEffect"), 0) << "a refused question stops the delete";
  chainA.failing.clear();
  a->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(chainA.Names(), (Names{"Fix", "B"}));
  EXPECT_EQ(Rows(*a), (Names{"<Fix", "B"}));
  EXPECT_EQ(a->GetSelectedIndex(), 1) << "the following entry";
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(chainA.Names(), (Names{"Fix", "A", "B"}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(chainA.Names(), (Names{"Fix", "B"}));
  // The last remaining one: no selection and the hint is back.
  chainB.Append("Solo");
  b->RefreshList();
  b->SetFocus();
  b->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(chainB.Names(), Names{});
  EXPECT_EQ(b->GetSelectedIndex(), -1);
  EXPECT_STREQ(b->GetToolTextForTesting(CPatchPointCtrlEx::kDownButton).GetString(), "Effekt mit Rechts-Klick einfügen");
}

TEST_F(PatchPointExTest, CtrlWithUpOrDownMarksTheOriginAndReleasingCtrlMovesItToTheSelection) {
  for (const char* n : {"A", "B", "C"}) chainA.Append(n);
  a->SetWindowPos(nullptr, 0, 0, 80, 200, SWP_NOMOVE | SWP_NOZORDER);
  Show();
  a->SetFocus();
  t::PressKey(VK_CONTROL);
  Pump();
  a->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  a->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_TRUE(a->IsMoveMode());
  EXPECT_EQ(a->GetMoveOriginIndex(), 0);
  EXPECT_EQ(a->GetSelectedIndex(), 2);
  t::ReleaseKey(VK_CONTROL);
  Pump();
  a->SendMessage(WM_KEYUP, VK_CONTROL, 0);
  EXPECT_FALSE(a->IsMoveMode());
  EXPECT_EQ(chainA.Names(), (Names{"B", "C", "A"}));
  EXPECT_EQ(Rows(*a), chainA.Names());
  EXPECT_EQ(a->GetSelectedIndex(), 2) << "the selection stays on the moved effect";
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(chainA.Names(), (Names{"A", "B", "C"}));
  // Without Ctrl, Up and Down only select.
  a->RefreshList();
  a->SetFocus();
  a->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  a->SendMessage(WM_KEYUP, VK_CONTROL, 0);
  EXPECT_EQ(chainA.Names(), (Names{"A", "B", "C"}));
}

TEST_F(PatchPointExTest, ClicksSelectAndNotifyAsTheStripExpects) {
  for (const char* n : {"A", "B"}) chainA.Append(n);
  Show();
  const POINT below = BelowRows(*a);
  a->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(below.x, below.y));
  EXPECT_EQ(a->GetSelectedIndex(), -1);
  EXPECT_TRUE(strip.codes.empty()) << "nothing hit, nothing sent";
  const POINT second = RowPoint(*a, 1);
  a->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(second.x, second.y));
  EXPECT_EQ(a->GetSelectedIndex(), 1);
  EXPECT_EQ(strip.codes, std::vector<UINT>{0x203});
  a->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  a->SendMessage(WM_KEYDOWN, VK_TAB, 0);
  Pump();
  EXPECT_EQ(strip.codes, (std::vector<UINT>{0x203, 0x203, 0x100}));
  // The plug-in menus' commands and the delete command at the unset context point do nothing.
  a->SendMessage(WM_COMMAND, 56900, 0);
  a->SendMessage(WM_COMMAND, CPatchPointCtrlEx::kDeleteCommand, 0);
  EXPECT_EQ(chainA.Names(), (Names{"A", "B"}));
}

}  // namespace
