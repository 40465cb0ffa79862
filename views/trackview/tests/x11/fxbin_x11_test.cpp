// The effects bins of two strips on a real X server, driven by real X input (xdotool): the gain in
// strip 1's bin dragged onto strip 2's bin moves it there, with Ctrl held it is copied, and a
// click on a bypass box bypasses the effect; a right click in the empty area opens the menu of the
// plug-ins, and choosing the delay there inserts it.
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/deferrednotify.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "testing/programrun.h"
#include "testing/x11session.h"
#include "ui_test_util.h"
#include "views/trackview/controls/tests/fx_fakes.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/tests/strip_fixture.h"

namespace {

using namespace fxtest;

// A strip whose drops go to its bin.
class BinStrip final : public striptest::TestStrip {
 public:
  using TestStrip::TestStrip;
  void TakeDrops(CTVControl* bin) { m_pDropTarget->SetTarget(bin); }
};

class FxBinX11Test : public kvtest::UiTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    UiTest::SetUp();
    kv::app::InstallUiServices();
    SetUserInterfaceThread(TRUE);
    RegisterTestPlugIns();
    notify = std::make_unique<CDeferredNotify>();
    doc = std::make_unique<CKorvantaDoc>();
    for (int i = 0; i < 2; ++i) CTrack::Create(doc->GetSeq(), i, 0);
    top.Attach(kvtest::MakeTop("kvtest fxbins", 100, 100, 520, 180));
    pane = new striptest::TestPane(0);
    ASSERT_TRUE(pane->Create(nullptr, "pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 500, 160}, &top, 1));
    TestChain* chains[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      auto* strip = new BinStrip(pane, doc->GetSeq()->GetTrack(i), doc.get());
      strip->index = i;
      ASSERT_TRUE(strip->CreateStrip("strip", RECT{0, 0, 500, 60}, static_cast<UINT>(100 + i)));
      auto* bin = new CTVFXChainControl(strip, doc.get(), nullptr);
      strip->AddControl(bin);
      strip->body.push_back(bin);
      bin->SetControlSize(400, 16, FALSE);
      bin->SetChain(chains[i], CTVFXChainControl::kAudio, TRUE);
      strip->TakeDrops(bin);
      pane->SetStrip(i, strip);
      StripState state;
      state.height = 60;
      state.sizeMode = 3;
      ASSERT_EQ(pane->states.Insert(0, i, &state), S_OK);
      strips.push_back(strip);
      bins.push_back(bin);
    }
    pane->RebuildShownList();
    pane->SetStripsReady(TRUE);
    pane->LayoutStrips(TRUE, 0, FALSE, 0);
    for (auto* strip : strips) strip->LayoutControls();
    ASSERT_TRUE(kvtest::PumpUntil(
        [&] { return !kvtest::RunX(session.Server().Name(), "xdotool search --name 'kvtest fxbins'").empty(); }));
  }
  void TearDown() override {
    if (!session.Running()) return;
    kv::ui::testing::SetModalDriver(nullptr);
    if (pane != nullptr && ::IsWindow(pane->m_hWnd)) pane->DestroyWindow();
    ::DestroyWindow(top.Detach());
    UiTest::TearDown();
    TerminatePlugInManagers();
    doc.reset();
    notify.reset();
    SetUserInterfaceThread(FALSE);
    session.Stop();
  }
  POINT Screen(CWnd* wnd, POINT p) {
    wnd->ClientToScreen(&p);
    return p;
  }
  POINT InCell(int strip, int index) {
    const RECT r = bins[static_cast<std::size_t>(strip)]->GetCellRect(index);
    return Screen(strips[static_cast<std::size_t>(strip)], POINT{r.right - 20, (r.top + r.bottom) / 2});
  }
  POINT InEmptyArea(int strip) {
    const RECT& r = bins[static_cast<std::size_t>(strip)]->GetRect();
    return Screen(strips[static_cast<std::size_t>(strip)], POINT{r.left + 300, (r.top + r.bottom) / 2});
  }
  // One xdotool run in the background (the drag loop runs on this thread meanwhile).
  void Drag(POINT from, POINT to, bool ctrl) {
    std::vector<std::string> args{session.Xdotool(), "mousemove", "--sync", std::to_string(from.x),
                                  std::to_string(from.y)};
    if (ctrl) args.insert(args.end(), {"keydown", "ctrl"});
    for (const std::string& step :
         {std::string("mousedown 1"), std::string("sleep 0.3"),
          "mousemove " + std::to_string((from.x + to.x) / 2) + " " + std::to_string(from.y),
          std::string("sleep 0.2"), "mousemove " + std::to_string(to.x) + " " + std::to_string(to.y),
          std::string("sleep 0.3"), std::string("mouseup 1")}) {
      std::size_t start = 0;
      while (start < step.size()) {
        const std::size_t blank = step.find(' ', start);
        args.push_back(step.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        start = blank == std::string::npos ? step.size() : blank + 1;
      }
    }
    if (ctrl) args.insert(args.end(), {"keyup", "ctrl"});
    const pid_t tool = kvtest::StartTool(args, session.Server().Name());
    ASSERT_GT(tool, 0);
    ASSERT_EQ(kvtest::WaitTool(tool), 0);
    Pump();
  }

  kvtest::X11Session session;
  std::unique_ptr<CDeferredNotify> notify;
  std::unique_ptr<CKorvantaDoc> doc;
  CWnd top;
  striptest::TestPane* pane = nullptr;
  std::vector<BinStrip*> strips;
  std::vector<CTVFXChainControl*> bins;
  TestChain first, second;
};

TEST_F(FxBinX11Test, DraggingAnEffectMovesItAndWithCtrlCopiesIt) {
  first.Add(kGain, {5, 6});
  bins[0]->RefreshFromChain();
  bins[1]->RefreshFromChain();
  Drag(InCell(0, 0), InEmptyArea(1), false);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return second.GetCount() == 1; }));
  EXPECT_EQ(first.GetCount(), 0) << "moved out of strip 1";
  EXPECT_EQ(second.EffectAt(0)->settings, (std::vector<BYTE>{5, 6}));

  Drag(InCell(1, 0), InEmptyArea(0), true);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return first.GetCount() == 1; }));
  EXPECT_EQ(second.GetCount(), 1) << "a copy stays";
  EXPECT_EQ(first.EffectAt(0)->settings, (std::vector<BYTE>{5, 6}));
  EXPECT_NE(first.slots[0].info.instance, second.slots[0].info.instance);

  // A click on the bypass box bypasses it.
  const RECT box = bins[0]->GetBypassRect(0);
  const POINT at = Screen(strips[0], POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
  ASSERT_EQ(kvtest::RunTool({session.Xdotool(), "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y),
                             "click", "1"},
                            session.Server().Name(), "", nullptr),
            0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return first.slots[0].bypass == TRUE; }));
}

TEST_F(FxBinX11Test, ARightClickInTheEmptyAreaInsertsTheDelayFromTheAudioEffects) {
  first.Add(kGain);
  bins[0]->RefreshFromChain();
  int step = 0;
  kv::ui::testing::SetModalDriver([&](HWND) {
    ++step;
    if (step == 1) {
      kv::ui::testing::TypeKey('U', "u");  // "A&udio-Effekte"
      return true;
    }
    if (step == 2) {
      kv::ui::testing::TypeKey(VK_RETURN);  // its first entry: "Delay"
      return true;
    }
    return false;
  });
  const POINT at = InEmptyArea(0);
  ASSERT_EQ(kvtest::RunTool({session.Xdotool(), "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y),
                             "click", "3"},
                            session.Server().Name(), "", nullptr),
            0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return first.GetCount() == 2; }));
  EXPECT_EQ(first.slots[1].info.clsid, kDelay);
  EXPECT_STREQ(first.slots[1].info.name, "Delay");
  EXPECT_EQ(bins[0]->GetSelectedEffect(), 1);
}

}  // namespace
