// The effects bin on test chains of test effects (each with its class, instance and settings
// stream): layout, selection and keys, the context menu from the plug-in managers, inserting,
// moving and copying by drag and drop between two bins, bypass, removal, their undo steps, and the
// drag record that names its source chain by a token.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/mvx/filter.h"
#include "core/seqhost.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/menu.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "testing/fxchain_fake.h"
#include "app/selection/trkevtsel.h"
#include "midi/tests/playseq_fixture.h"
#include "views/trackview/controls/tvfxchain.h"
#include "control_fixture.h"
#include "fx_fakes.h"

namespace controltest {
namespace {

using namespace fxtest;

class TestApp final : public CBaseApp {
 public:
  void ShowWarning(LPCSTR text, UINT) override { warnings.emplace_back(text != nullptr ? text : ""); }
  std::vector<std::string> warnings;
};

// A bin whose menus, drag loop and removal question the test answers.
class TestBin final : public CTVFXChainControl {
 public:
  using CTVFXChainControl::CTVFXChainControl;
  std::function<UINT(CMenu*)> choose;
  std::function<DROPEFFECT(COleDataSource*, DROPEFFECT)> drag;
  BOOL askAnswer = TRUE, askSelection = TRUE, askEffect = TRUE;
  int menus = 0, asks = 0;
  using CTVFXChainControl::ShowContextMenu;

 protected:
  UINT TrackMenu(CMenu* menu, POINT) override {
    ++menus;
    return choose ? choose(menu) : 0;
  }
  DROPEFFECT RunDragDrop(COleDataSource* source, DROPEFFECT allowed, const RECT*) override {
    return drag ? drag(source, allowed) : DROPEFFECT_NONE;
  }
  BOOL AskQuickDelete(BOOL* selection, BOOL* effect) override {
    ++asks;
    *selection = askSelection;
    *effect = askEffect;
    return askAnswer;
  }
};

// The id of the first item (in popups too) whose text contains `text`; 0 when none.
UINT FindItem(HMENU menu, const char* text) {
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    if (HMENU sub = ::GetSubMenu(menu, i)) {
      if (UINT id = FindItem(sub, text)) return id;
      continue;
    }
    char item[256] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(i), item, sizeof item, MF_BYPOSITION);
    if (std::strstr(item, text) != nullptr) return ::GetMenuItemID(menu, i);
  }
  return 0;
}

// Two bins side by side, 400 pixels wide: average character 7 gives 42-pixel label and arrows, a
// cell area of 316 = two cells of 158 (pitch), each 154 wide.
class FxChainTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::app::InstallUiServices();
    CTVControl::SetFontMetricsForTesting(12, 7);
    RegisterTestPlugIns();
    one = Make(10);
    two = Make(500);
  }
  void TearDown() override {
    g_bRecording = FALSE;
    site.reset();
    TerminatePlugInManagers();
    ControlTest::TearDown();
  }
  TestBin* Make(int x) {
    auto* bin = new TestBin(site.get(), doc.get(), nullptr);
    site->AddControl(bin);
    const POINT corner{x, 20};
    bin->SetPosition(&corner, FALSE);
    bin->SetControlSize(400, 16, FALSE);
    return bin;
  }
  static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  static POINT CellPoint(TestBin* bin, int index) {
    const RECT r = bin->GetCellRect(index);
    return POINT{r.right - 10, (r.top + r.bottom) / 2};
  }
  // Starts a drag of `index` in `from` (Ctrl for a copy) and drops it at `at` on `to`.
  BOOL DragAndDrop(TestBin* from, int index, TestBin* to, POINT at, bool copy) {
    BOOL dropped = FALSE;
    from->drag = [&](COleDataSource* source, DROPEFFECT allowed) -> DROPEFFECT {
      COleDataObject data(source);
      if (!to->CanDropAt(&at, &data)) return DROPEFFECT_NONE;
      dropped = to->OnDropData(&at, &data, allowed);
      return dropped ? allowed : DROPEFFECT_NONE;
    };
    const POINT press = CellPoint(from, index);
    from->OnLButtonDown(copy ? MK_CONTROL : 0, &press);
    from->drag = nullptr;
    return dropped;
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  TestApp app;
  TestChain a, b;
  TestBin* one = nullptr;
  TestBin* two = nullptr;
};

TEST(FxDragRecordLayout, KeepsItsOffsets) {
  EXPECT_EQ(offsetof(FxDragRecord, index), 0u);
  EXPECT_EQ(offsetof(FxDragRecord, token), 4u);
  EXPECT_EQ(offsetof(FxDragRecord, info), 8u);
  EXPECT_EQ(offsetof(FxDragRecord, info) + offsetof(FxInfo, bypass), 8u + 156u);
}

// Records cut at every byte, a foreign token and mutated records: refused or read whole, never
// read past the data (the sanitizer build watches each copy on a block of exactly its size).
TEST(FxDragRecordReading, RefusesOtherSizesAndUnknownTokens) {
  TestChain chain;
  kv::trackview::CFxDragToken token(&chain);
  FxDragRecord record{};
  record.index = 3;
  record.token = token.Token();
  std::snprintf(record.info.name, sizeof record.info.name, "Gain");
  std::vector<BYTE> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  FxDragRecord read{};
  IFxChain* source = nullptr;
  ASSERT_TRUE(kv::trackview::ReadFxDragRecord(bytes.data(), bytes.size(), &read, &source));
  EXPECT_EQ(source, &chain);
  EXPECT_EQ(read.index, 3);
  for (std::size_t size = 0; size <= sizeof record + 1; ++size) {
    if (size == sizeof record) continue;
    std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
    cut.resize(size);
    EXPECT_FALSE(kv::trackview::ReadFxDragRecord(cut.data(), cut.size(), &read, &source)) << size;
  }
  FxDragRecord foreign = record;
  foreign.token = token.Token() + 1;
  EXPECT_FALSE(kv::trackview::ReadFxDragRecord(&foreign, sizeof foreign, &read, &source));
  std::mt19937 random(20261220);
  int accepted = 0;
  for (int round = 0; round < 500; ++round) {
    std::vector<BYTE> mutated = bytes;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) mutated[random() % mutated.size()] = static_cast<BYTE>(random());
    FxDragRecord got{};
    if (kv::trackview::ReadFxDragRecord(mutated.data(), mutated.size(), &got, &source)) {
      ++accepted;
      EXPECT_EQ(got.token, token.Token());
      EXPECT_LT(std::strlen(got.info.name), sizeof got.info.name);
    }
  }
  EXPECT_GT(accepted, 0) << "mutations outside the token keep the record readable";
  const std::uint32_t ended = token.Token();
  {
    kv::trackview::CFxDragToken other(&chain);
    EXPECT_NE(other.Token(), ended);
  }
  record.token = ended + 1;
  EXPECT_FALSE(kv::trackview::ReadFxDragRecord(&record, sizeof record, &read, &source)) << "that drag ended";
}

TEST_F(FxChainTest, AnEmptyChainShowsNoCellsDisabledArrowsAndTheInsertHint) {
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  EXPECT_EQ(one->GetFirstVisible(), -1);
  EXPECT_EQ(one->GetVisibleCount(), 2);
  one->SetControlSize(300, 16, FALSE);
  EXPECT_EQ(one->GetVisibleCount(), 1) << "216 / (3 + 112)";
  EXPECT_FALSE(one->CanGoLeft());
  EXPECT_FALSE(one->CanGoRight());
  const RECT cell = one->GetCellRect(0);
  EXPECT_EQ(cell.right - cell.left, 0);
  CString hint;
  one->GetHintText(hint);
  EXPECT_STREQ(hint, "Effekt mit Rechts-Klick einfügen");
  EXPECT_EQ(one->OnKeyDown(VK_RIGHT, 1, 0), 0) << "nothing to select: the key goes on";
  EXPECT_EQ(one->OnKeyDown(VK_LEFT, 1, 0), 0);
  kv::ui::CRecordingDC dc(800, 60);
  one->Draw(&dc);
  const auto lines = dc.Recorder().Lines({"FillSolidRect", "DrawText"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("DrawText(\"FX\"", 0), 0u);
}

TEST_F(FxChainTest, CellsSelectionAndKeys) {
  a.Add(kGain);
  a.Add(kDelay);
  a.Add(kGain);
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  ASSERT_EQ(one->GetVisibleCount(), 2);
  const RECT first = one->GetCellRect(0), second = one->GetCellRect(1);
  EXPECT_EQ(first.left, 10 + 42);
  EXPECT_EQ(first.right - first.left, 316 / 2 - 4);
  EXPECT_EQ(second.left, first.left + 316 / 2 - 4);
  EXPECT_EQ(first.top, 21);
  EXPECT_EQ(one->GetCellRect(2).right, 0) << "the third is not shown";
  const RECT box = one->GetBypassRect(0);
  EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right, box.bottom}),
            (std::vector<LONG>{first.left + 2, 23, first.left + 14 - 2, 33}));
  EXPECT_FALSE(one->CanGoLeft());
  EXPECT_TRUE(one->CanGoRight());

  EXPECT_EQ(one->OnKeyDown(VK_LEFT, 1, 0), 0) << "Left with nothing selected goes on";
  EXPECT_EQ(one->OnKeyDown(VK_RIGHT, 1, 0), 1);
  EXPECT_EQ(one->GetSelectedEffect(), 0);
  one->OnKeyDown(VK_RIGHT, 1, 0);
  one->OnKeyDown(VK_RIGHT, 1, 0);
  EXPECT_EQ(one->GetSelectedEffect(), 2);
  EXPECT_EQ(one->GetFirstVisible(), 1) << "the selection stays in view";
  EXPECT_TRUE(one->CanGoLeft());
  EXPECT_EQ(one->OnKeyDown(VK_RIGHT, 1, 0), 0) << "Right on the last goes on";
  one->SetFocus(TRUE, FALSE);
  EXPECT_EQ(one->GetSelectedEffect(), -1) << "the focus clears the selection";

  // The effect list at the label: names, "(Bypass)" joined, a choice selects.
  a.SetEffectBypass(1, TRUE);
  std::vector<std::string> texts;
  one->choose = [&](CMenu* menu) -> UINT {
    for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
      CString text;
      menu->GetMenuString(i, text, MF_BYPOSITION);
      texts.emplace_back(text.GetString());
    }
    return 2;
  };
  const POINT label = Centre(one->GetLabelRect());
  one->OnLButtonDown(0, &label);
  one->OnLButtonUp(0, &label);
  EXPECT_EQ(texts, (std::vector<std::string>{"Gain", "Delay(Bypass)", "Gain"}));
  EXPECT_EQ(one->GetSelectedEffect(), 1);
}

TEST_F(FxChainTest, DrawingShowsDescriptionsBypassBoxesAndSynthPorts) {
  a.Add(kGain);
  a.Add(kDelay);
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  one->SetControlSize(400, 16, FALSE);
  a.SetEffectBypass(1, TRUE);
  kv::ui::CRecordingDC dc(800, 60);
  one->Draw(&dc);
  const auto lines = dc.Recorder().Lines({"FillSolidRect", "DrawText"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].rfind("FillSolidRect(54,23,", 0), 0u) << "green box of the first only: " << lines[1];
  EXPECT_NE(lines[1].find("#00FF00"), std::string::npos);
  EXPECT_EQ(lines[2].rfind("DrawText(\"Gain\"", 0), 0u);
  EXPECT_EQ(lines[3].rfind("DrawText(\"Stereo Delay\"", 0), 0u) << "the description";

  // A soft synth after 16 hardware ports is the 17th port.
  struct SixteenPorts final : kv::midi::detail::NoMidiTransport {
    int GetMidiOutDeviceCount() override { return 16; }
  } ports;
  kv::midi::SetTransportControl(&ports);
  a.Add(kSynth);
  seq->OnSoftSynthCreated("Synth", a.EffectAt(2), kSynth);
  one->SetControlSize(600, 16, FALSE);
  dc.Recorder().Clear();
  one->Draw(&dc);
  const auto texts = dc.Recorder().Lines({"DrawText"});
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[3].rfind("DrawText(\"17-Test Synth\"", 0), 0u) << texts[3];
  seq->OnSoftSynthDestroyed(a.EffectAt(2));
  kv::midi::SetTransportControl(nullptr);

  TestChain midi(true);
  midi.Add(kArp);
  two->SetChain(&midi, CTVFXChainControl::kMidi, TRUE);
  dc.Recorder().Clear();
  two->Draw(&dc);
  EXPECT_TRUE(dc.Recorder().Lines({"FillSolidRect"}).empty()) << "no bypass box on MIDI chains";
  const POINT where = Centre(two->GetBypassRect(0));
  two->OnLButtonUp(0, &where);
  BOOL bypassed = TRUE;
  midi.GetEffectBypass(0, &bypassed);
  EXPECT_FALSE(bypassed);
  EXPECT_FALSE(History().CanUndo());
}

TEST_F(FxChainTest, DropOnACellInsertsBeforeItAndCopiesTheSettings) {
  a.Add(kGain, {1, 2, 3});
  a.Add(kDelay, {9});
  b.Add(kDelay, {7, 7});
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  two->SetChain(&b, CTVFXChainControl::kAudio, TRUE);
  const std::string before = a.Dump() + "|" + b.Dump();

  // Ctrl-drag of strip 2's delay onto cell B of strip 1: a copy at 1 with identical settings.
  ASSERT_TRUE(DragAndDrop(two, 0, one, CellPoint(one, 1), true));
  ASSERT_EQ(a.GetCount(), 3);
  EXPECT_EQ(b.GetCount(), 1) << "a copy leaves the source";
  EXPECT_EQ(a.EffectAt(1)->settings, (std::vector<BYTE>{7, 7}));
  EXPECT_NE(a.slots[1].info.instance, b.slots[0].info.instance) << "a new instance";
  EXPECT_EQ(one->GetSelectedEffect(), 1);

  // A copy within the chain onto an earlier cell takes the settings of the dragged effect, not of
  // the one the insert shifted to its index.
  ASSERT_TRUE(DragAndDrop(one, 1, one, CellPoint(one, 0), true));
  ASSERT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.EffectAt(0)->settings, (std::vector<BYTE>{7, 7}));
  EXPECT_EQ(a.EffectAt(1)->settings, (std::vector<BYTE>{1, 2, 3}));
  const std::string copied = a.Dump() + "|" + b.Dump();

  ASSERT_TRUE(History().Undo());
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(a.Dump() + "|" + b.Dump(), before);
  ASSERT_TRUE(History().Redo());
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(a.Dump() + "|" + b.Dump(), copied) << "redo brings instances and settings back";
}

TEST_F(FxChainTest, MovesBetweenAndWithinBinsAndADropOnTheDraggedCell) {
  a.Add(kGain, {1});
  a.Add(kDelay, {2});
  b.Add(kDelay, {3});
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  two->SetChain(&b, CTVFXChainControl::kAudio, TRUE);
  const std::string before = a.Dump() + "|" + b.Dump();

  // Onto the dragged cell: nothing changes and the source keeps its selection.
  const POINT own = CellPoint(one, 0);
  EXPECT_FALSE(DragAndDrop(one, 0, one, own, false));
  EXPECT_EQ(a.Dump() + "|" + b.Dump(), before);
  EXPECT_EQ(one->GetSelectedEffect(), 0);
  EXPECT_FALSE(History().CanUndo());

  // Into strip 2's empty area: appended there, gone here, the source's selection cleared.
  const POINT empty{500 + 300, 25};
  ASSERT_TRUE(DragAndDrop(one, 0, two, empty, false));
  EXPECT_EQ(a.GetCount(), 1);
  ASSERT_EQ(b.GetCount(), 2);
  EXPECT_EQ(b.EffectAt(1)->settings, (std::vector<BYTE>{1}));
  EXPECT_EQ(one->GetSelectedEffect(), -1);
  // Within strip 2: the last onto the first cell.
  ASSERT_TRUE(DragAndDrop(two, 1, two, CellPoint(two, 0), false));
  EXPECT_EQ(b.EffectAt(0)->settings, (std::vector<BYTE>{1}));
  EXPECT_EQ(b.EffectAt(1)->settings, (std::vector<BYTE>{3}));
  const std::string moved = a.Dump() + "|" + b.Dump();

  ASSERT_TRUE(History().Undo());
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(a.Dump() + "|" + b.Dump(), before);
  EXPECT_FALSE(History().CanUndo());
  ASSERT_TRUE(History().Redo());
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(a.Dump() + "|" + b.Dump(), moved);

  // A MIDI bin takes no audio effect.
  TestChain midi(true);
  TestBin* third = Make(1000);
  third->SetChain(&midi, CTVFXChainControl::kMidi, TRUE);
  EXPECT_FALSE(DragAndDrop(two, 0, third, POINT{1050, 25}, false));
  EXPECT_EQ(midi.GetCount(), 0);
}

// Mutated records of a running drag (fixed seeds) dropped on a bin: refused or a whole copy of an
// effect that exists, never a crash.
TEST_F(FxChainTest, MutatedDropRecordsAreRefusedOrCopyARealEffect) {
  a.Add(kGain, {1});
  b.Add(kDelay, {2});
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  two->SetChain(&b, CTVFXChainControl::kAudio, TRUE);
  kv::trackview::CFxDragToken token(&a);
  FxDragRecord record{};
  record.token = token.Token();
  ASSERT_TRUE(a.GetEffectInfo(0, &record.info));
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    FxDragRecord mutated = record;
    auto* bytes = reinterpret_cast<BYTE*>(&mutated);
    for (int i = 0; i < 4; ++i) {
      std::size_t at = random() % sizeof mutated;
      if (at >= 4 && at < 8) at = 0;  // keep the token: the rest must not be trusted either
      bytes[at] = static_cast<BYTE>(random());
    }
    HGLOBAL block = ::GlobalAlloc(GPTR, sizeof mutated);
    std::memcpy(::GlobalLock(block), &mutated, sizeof mutated);
    ::GlobalUnlock(block);
    COleDataSource source;
    source.CacheGlobalData(kv::trackview::FxClipFormat(), block);
    COleDataObject data(&source);
    const int before = b.GetCount();
    const POINT at{500 + 300, 25};
    const BOOL dropped = two->OnDropData(&at, &data, DROPEFFECT_COPY);
    EXPECT_EQ(b.GetCount(), before + (dropped ? 1 : 0));
    if (dropped) EXPECT_EQ(mutated.index, 0) << "only the effect that exists is copied";
    while (b.GetCount() > 1) b.Remove(1);
    two->RefreshFromChain();
  }
  EXPECT_EQ(a.GetCount(), 1);
}

TEST_F(FxChainTest, ContextMenuInsertsFromTheManagersAndFullChainsWarn) {
  a.Add(kGain);
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  std::vector<std::string> popups;
  bool deleteGreyed = false;
  one->choose = [&](CMenu* menu) -> UINT {
    for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
      CString text;
      menu->GetMenuString(i, text, MF_BYPOSITION);
      if (::GetSubMenu(menu->GetSafeHmenu(), static_cast<int>(i)) != nullptr) popups.emplace_back(text.GetString());
    }
    deleteGreyed = (menu->GetMenuState(CTVFXChainControl::kCmdDelete, MF_BYCOMMAND) & MF_GRAYED) != 0;
    return FindItem(menu->GetSafeHmenu(), "Delay");
  };
  const POINT empty{10 + 300, 25};
  one->OnRButtonDown(0, &empty);
  EXPECT_NE(std::find(popups.begin(), popups.end(), "A&udio-Effekte"), popups.end());
  EXPECT_TRUE(deleteGreyed) << "nothing under the point";
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.slots[1].info.clsid, kDelay) << "appended";
  EXPECT_EQ(one->GetSelectedEffect(), 1);

  // Full: the audio message; a MIDI chain has its own.
  a.capacity = 2;
  one->OnRButtonDown(0, &empty);
  EXPECT_EQ(a.GetCount(), 2);
  ASSERT_FALSE(app.warnings.empty());
  EXPECT_EQ(app.warnings.back().rfind("Die Anzahl der möglichen Audioeffekte", 0), 0u);
  TestChain midi(true);
  midi.capacity = 0;
  two->SetChain(&midi, CTVFXChainControl::kMidi, TRUE);
  FxInsertInfo info;
  info.clsid = kArp;
  const POINT at{550, 25};
  EXPECT_FALSE(two->InsertAtPoint(&info, &at, "Arp"));
  EXPECT_EQ(app.warnings.back().rfind("Ungültig", 0), 0u);
  EXPECT_EQ(two->GetSelectedEffect(), -1);

  // The delete entry removes the effect under the point.
  one->choose = [](CMenu*) -> UINT { return CTVFXChainControl::kCmdDelete; };
  const POINT onFirst = CellPoint(one, 0);
  one->OnRButtonDown(0, &onFirst);
  EXPECT_EQ(a.GetCount(), 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.slots[0].info.clsid, kGain);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(a.GetCount(), 1);
}

TEST_F(FxChainTest, BypassBoxesRemovalAndRecording) {
  a.Add(kGain, {4, 5});
  a.Add(kDelay);
  one->SetChain(&a, CTVFXChainControl::kAudio, TRUE);
  const std::string before = a.Dump();
  const POINT box = Centre(one->GetBypassRect(0));
  int drags = 0;
  one->drag = [&](COleDataSource*, DROPEFFECT) -> DROPEFFECT {
    ++drags;
    return DROPEFFECT_NONE;
  };
  one->OnLButtonDown(0, &box);
  one->OnLButtonUp(0, &box);
  EXPECT_EQ(drags, 0) << "the bypass box starts no drag";
  EXPECT_EQ(a.slots[0].bypass, TRUE);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(a.Dump(), before);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(a.slots[0].bypass, TRUE);

  // Delete: a removed effect returns at its index with its instance and settings.
  one->OnKeyDown(VK_RIGHT, 1, 0);
  const std::string bypassed = a.Dump();
  EXPECT_EQ(one->OnKeyDown(VK_DELETE, 1, 0), 0) << "the selection box is set by default";
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(one->asks, 0) << "no document selection, no question";
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(a.Dump(), bypassed);

  // With a document selection the question decides: Cancel keeps all; the effect box removes it;
  // only with the selection box cleared is the key handled.
  CTrack* track = kvtest::AddNoteTrack(seq, 0, 0, {{0, 60}});
  auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
  ASSERT_NE(selection, nullptr);
  ASSERT_TRUE(selection->SelectEvent(track->GetStreams()->GetItem(0), 0));
  ASSERT_FALSE(selection->IsEventSelectionEmpty());
  one->askAnswer = FALSE;
  EXPECT_EQ(one->OnKeyDown(VK_DELETE, 1, 0), 1);
  EXPECT_EQ(a.GetCount(), 2);
  one->askAnswer = TRUE;
  one->askEffect = FALSE;
  EXPECT_EQ(one->OnKeyDown(VK_DELETE, 1, 0), 0) << "on to the selection's delete";
  EXPECT_EQ(a.GetCount(), 2);
  one->askEffect = TRUE;
  one->askSelection = FALSE;
  EXPECT_EQ(one->OnKeyDown(VK_DELETE, 1, 0), 1);
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(one->asks, 3);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(a.Dump(), bypassed);

  // While recording: no drag, menu and Delete only beep.
  g_bRecording = TRUE;
  const int beeps = kv::ui::testing::BeepCount();
  const POINT cell = CellPoint(one, 1);
  one->OnLButtonDown(0, &cell);
  one->OnLButtonUp(0, &cell);
  EXPECT_EQ(drags, 0);
  one->OnRButtonDown(0, &cell);
  EXPECT_EQ(one->menus, 0);
  EXPECT_EQ(one->OnKeyDown(VK_DELETE, 1, 0), 0);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 2);
}

}  // namespace
}  // namespace controltest
