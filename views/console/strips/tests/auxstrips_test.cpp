// The aux strips over loops that keep their name, output and features, and three bus ports:
// names and tips, the strip without a bin, the output menu's commands and keys, renaming, undo,
// and the container's columns.
#include "../../controls/tests/console_fixture.h"
#include "effect_pages.h"
#include "gang_gesture.h"

#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/undo/undohistory.h"
#include "audio/mix/fxbus.h"
#include "base/ui/uiservices.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/thread.h"
#include "testing/fxchain_fake.h"
#include "views/console/consoleview.h"
#include "views/console/strips/auxstrips.h"

namespace {

class PlainLoop : public IFxLoop {
 public:
  explicit PlainLoop(int caps, std::string name) : caps(caps), name(std::move(name)) {}
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  int GetCaps() override { return caps; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int bus) override {
    output = bus;
    ++outputWrites;
  }
  int GetOutput() override { return output; }
  void SetIndex(int) override {}
  const char* GetName() override { return name.c_str(); }
  void SetName(const char* text) override { name = text; }
  int caps;
  std::string name;
  int output = 0;
  int outputWrites = 0;
  ULONG refs = 1;
  kvtest::ChainFake chain;
};

class HintView : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override {
    if (hint != 28 && hint != 29) hints.push_back(static_cast<int>(hint));
  }
  std::vector<int> hints;
};

class AuxConsole : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return {}; }
  int GetAuxBusCount() override { return 3; }
  std::vector<CString> GetMainBuses() override { return {}; }
  BOOL IsTransportPlaying() override { return FALSE; }
  IAutomationDoc* GetAutomationDocument() override {
    if (document != nullptr) document->AddRef();
    return document;
  }
  void PostNcDestroy() override {}
  IAutomationDoc* document = nullptr;
};

// The strips' controls stay unbound unless a fixture binds them to the automation document.
class AuxStripTest : public consoletest::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    // Aux 1 has every feature, aux 2 no bin, aux 3 no loop at all.
    CAuxStrip::SetEngineForTesting({[this](CKorvantaDoc*, int index, IFxLoop** loop, IFxChain** chain) -> BOOL {
                                      if (index > 1) return FALSE;
                                      PlainLoop& l = index == 0 ? first : second;
                                      l.AddRef();
                                      *loop = &l;
                                      *chain = (l.caps & 4) != 0 ? &l.chain : nullptr;
                                      return TRUE;
                                    },
                                    [] { return 3; },
                                    [](int port) {
                                      CString name;
                                      name.Format("Bus %d", -port);
                                      return name;
                                    }});
    CreateAppPalette();  // as the application makes it at start-up
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
    view = std::make_unique<AuxConsole>();
    if (bound) view->document = automation.Get();
    doc.AddView(view.get());
    doc.AddView(&hints);
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 650}, CWnd::FromHandle(top), 1));
    view->OnInitialUpdate();
    ASSERT_EQ(view->GetAllStrips().size(), 1u);
    container = static_cast<CAuxStripContainer*>(view->GetAllStrips().front()->strip);
    ASSERT_EQ(container->GetStrips().size(), 3u);
    hints.hints.clear();
  }
  void TearDown() override {
    doc.RemoveView(&hints);
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
    ::DestroyWindow(top);
    CAuxStrip::SetEngineForTesting({});
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    ConsoleTest::TearDown();
  }
  CAuxStrip* Strip(int i) { return container->GetStrips()[static_cast<size_t>(i)]; }
  static CString Name(CBaseConsoleControl& control) {
    CString name;
    control.GetName(name);
    return name;
  }
  static LONG Top(CWnd& window) {
    RECT r{};
    window.GetWindowRect(&r);
    POINT p{r.left, r.top};
    ::ScreenToClient(window.GetParent()->m_hWnd, &p);
    return p.y;
  }

  bool bound = false;
  CScheduleThread scheduler;
  CKorvantaDoc doc;
  HintView hints;
  PlainLoop first{7, "Hall"};
  PlainLoop second{3, "Echo"};
  consoletest::PagedChain paged{2};
  HWND top = nullptr;
  std::unique_ptr<AuxConsole> view;
  CAuxStripContainer* container = nullptr;
};

using K = CBaseConsoleStrip;

TEST_F(AuxStripTest, TheControlsAreNamedByTheBusAndAStripWithoutALoopRegistersNothing) {
  CAuxStrip* strip = Strip(0);
  EXPECT_STREQ(strip->GetName().GetString(), "Hall");
  EXPECT_STREQ(strip->GetModuleName().GetString(), "Konsole-Aux-Modul 0");
  EXPECT_STREQ(Name(strip->GetSendLevel()).GetString(), "Aux-Bus 1 Send-Pegel");
  EXPECT_STREQ(Name(strip->GetSendPan()).GetString(), "Aux-Bus 1  Send-Pan") << "two blanks, kept";
  EXPECT_STREQ(Name(strip->GetReturnLevel()).GetString(), "Aux-Bus 1 Return-Pegel");
  EXPECT_STREQ(Name(strip->GetReturnBalance()).GetString(), "Aux-Bus 1 Return-Balance");
  EXPECT_STREQ(Name(Strip(1)->GetSendLevel()).GetString(), "Aux-Bus 2 Send-Pegel");
  EXPECT_EQ(strip->GetSendLevel().GetDefault(), 101.0f);
  EXPECT_EQ(strip->GetSendPan().GetDefault(), 64.0f);
  EXPECT_NE(strip->GetPatchPoint(), nullptr);
  EXPECT_EQ(view->FindPatchPoint(K::kAuxBus, 0), strip->GetPatchPoint());
  // The document's automation reads a bin's contents; no strip, no answer.
  std::string contents = "?";
  EXPECT_TRUE(view->GetPatchPointText(K::kAuxBus, 0, &contents));
  EXPECT_EQ(contents, "");
  EXPECT_FALSE(view->GetPatchPointText(K::kAuxBus, 3, &contents));
  EXPECT_FALSE(view->GetPatchPointText(K::kMainBus, 0, &contents));
  // No loop: the name, features 7 and an empty bin stay, and nothing is registered.
  CAuxStrip* lost = Strip(2);
  EXPECT_EQ(lost->GetLoop(), nullptr);
  EXPECT_EQ(lost->GetFeatures(), 7u);
  EXPECT_EQ(lost->RegisterParameters(), E_ACCESSDENIED);
  EXPECT_FALSE(lost->GetSendLevel().IsBound());
}

TEST_F(AuxStripTest, TheBinsRequestOpensItsSelectedEffectAsAnAuxBusEffect) {
  CPatchPointCtrl* bin = Strip(0)->GetPatchPoint();
  ASSERT_NE(bin, nullptr);
  bin->SetEffectChain(&paged, 0, TRUE);
  consoletest::ExpectEnterOpensTheSelectedEffectAs(*bin, paged, kInsertAux);
}

TEST_F(AuxStripTest, WithoutTheBinTheKnobsSitFortyOnePixelsHigher) {
  CAuxStrip* full = Strip(0);
  CAuxStrip* binless = Strip(1);
  EXPECT_EQ(binless->GetPatchPoint() != nullptr && binless->GetPatchPoint()->IsWindowVisible(), FALSE);
  EXPECT_EQ(Top(full->GetSendLevel()) - full->FindRecord(K::kTitle)->rect.top -
                (Top(binless->GetSendLevel()) - binless->FindRecord(K::kTitle)->rect.top),
            41);
  EXPECT_EQ(Top(full->GetReturnLevel()) - Top(binless->GetReturnLevel()), 41);
}

TEST_F(AuxStripTest, OutputsAreChosenByTheirPortsOnlyAndEachIsAnUndoStep) {
  CAuxStrip* strip = Strip(0);
  EXPECT_STREQ(strip->FindRecord(K::kOutput)->text->GetString(), "Bus 1");
  HMENU menu = strip->BuildOutputMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(menu), 3);
  EXPECT_EQ(::GetMenuItemID(menu, 0), 51852u);
  EXPECT_EQ(::GetMenuItemID(menu, 2), 51854u);
  EXPECT_NE(::GetMenuState(menu, 51852, MF_BYCOMMAND) & MF_CHECKED, 0u);
  ::DestroyMenu(menu);

  // Ids outside the menu's (51851 would be port 0, 51855 port -4) are no output.
  struct Case {
    UINT id;
    int bus;
  } cases[] = {{51851, 0}, {51855, 0}, {52875, 0}, {51854, 2}, {51853, 1}};
  for (const Case& c : cases) {
    strip->SendMessage(WM_COMMAND, c.id, 0);
    EXPECT_EQ(first.output, c.bus) << c.id;
  }
  EXPECT_EQ(first.outputWrites, 2);
  EXPECT_STREQ(strip->FindRecord(K::kOutput)->text->GetString(), "Bus 2");
  // Choosing the current output sets it again and tells the views again.
  hints.hints.clear();
  strip->SendMessage(WM_COMMAND, 51853, 0);
  EXPECT_EQ(first.outputWrites, 3);
  EXPECT_EQ(hints.hints, std::vector<int>{7});

  CUndoHistory& history = doc.GetUndoHistory();
  ASSERT_TRUE(history.Undo());
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(first.output, 2);
  EXPECT_STREQ(strip->FindRecord(K::kOutput)->text->GetString(), "Bus 3");
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(first.output, 1);

  // Up at port -1 and Down at port -n change nothing.
  strip->SetFocus();
  ClearRecordSelection(strip);
  strip->FindRecord(K::kOutput)->selected = TRUE;
  struct Key {
    int from;
    UINT key;
    int to;
  } keys[] = {{0, VK_UP, 0}, {0, VK_DOWN, 1}, {2, VK_DOWN, 2}, {2, VK_UP, 1}};
  for (const Key& k : keys) {
    first.output = k.from;
    strip->SendMessage(WM_KEYDOWN, k.key, 0);
    EXPECT_EQ(first.output, k.to) << k.from << " key " << k.key;
  }
}

TEST_F(AuxStripTest, TheFocusWalksTitleBinKnobsPansOutputAndSkipsWhatAStripLacks) {
  auto selected = [](CAuxStrip* strip) {
    for (K::EStripControlIds id : {K::kTitle, K::kOutput}) {
      if (strip->FindRecord(id)->selected) return static_cast<int>(id);
    }
    return strip->IdFromWindow(::GetFocus()) != 0 ? static_cast<int>(strip->IdFromWindow(::GetFocus())) : -1;
  };
  struct Case {
    int strip;
    K::EStripControlIds from;
    bool forward;
    BOOL stays;
    int to;
  } cases[] = {
      {0, K::kTitle, true, TRUE, K::kEffectsBin},       {0, K::kEffectsBin, true, TRUE, K::kAuxSendLevel},
      {0, K::kAuxSendLevel, true, TRUE, K::kAuxSendPan}, {0, K::kAuxReturnBalance, true, TRUE, K::kOutput},
      {0, K::kOutput, true, FALSE, -1},                  {0, K::kAuxSendLevel, false, TRUE, K::kEffectsBin},
      {0, K::kEffectsBin, false, TRUE, K::kTitle},       {0, K::kTitle, false, FALSE, -1},
      {1, K::kTitle, true, TRUE, K::kAuxSendLevel},      {1, K::kAuxSendLevel, false, TRUE, K::kTitle},
  };
  for (const Case& c : cases) {
    CAuxStrip* strip = Strip(c.strip);
    strip->SetFocus();
    ClearRecordSelection(strip);
    const BOOL stays = c.forward ? strip->FocusNext(c.from) : strip->FocusPrevious(c.from);
    EXPECT_EQ(stays, c.stays) << c.strip << " from " << c.from << " forward " << c.forward;
    if (c.to != -1) EXPECT_EQ(selected(strip), c.to) << c.strip << " from " << c.from << " forward " << c.forward;
  }
  Strip(0)->FocusStrip(FALSE);
  EXPECT_TRUE(Strip(0)->FindRecord(K::kOutput)->selected);
}

TEST_F(AuxStripTest, ARenameSetsTheLoopsNameTellsEveryViewAndIsUndone) {
  CAuxStrip* strip = Strip(1);
  ASSERT_TRUE(strip->Rename("Platte"));
  EXPECT_EQ(second.name, "Platte");
  EXPECT_EQ(hints.hints, std::vector<int>{5});
  EXPECT_STREQ(strip->GetName().GetString(), "Platte") << "hint 5 shows it";
  EXPECT_FALSE(strip->Rename("Platte")) << "the same name is no step";
  ASSERT_TRUE(doc.GetUndoHistory().Undo());
  EXPECT_EQ(second.name, "Echo");
  EXPECT_STREQ(strip->GetName().GetString(), "Echo");
  ASSERT_TRUE(doc.GetUndoHistory().Redo());
  EXPECT_EQ(second.name, "Platte");
}

TEST_F(AuxStripTest, AViewLowerThanTwoStripsShowsThemInColumnsFromTheTop) {
  RECT r{};
  Strip(0)->GetWindowRect(&r);
  const int height = r.bottom - r.top;
  const int width = r.right - r.left;
  auto place = [this](int i) {
    RECT w{};
    Strip(i)->GetWindowRect(&w);
    POINT p{w.left, w.top};
    ::ScreenToClient(container->m_hWnd, &p);
    return p;
  };
  // High enough: one column, each strip below the one before.
  container->Relayout(0, 0, 400, height * 3 + 10);
  EXPECT_EQ(place(1).x, 2);
  EXPECT_EQ(place(1).y, height);
  container->Relayout(0, 0, 400, height + 10);
  EXPECT_EQ(place(0).y, 0);
  EXPECT_EQ(place(1).y, 0) << "a new column starts at the top";
  EXPECT_EQ(place(1).x, 2 + width);
  EXPECT_EQ(container->GetExtent().cy, height);
}

TEST_F(AuxStripTest, TheKnobsAndPansHoldTheApplicationsPalette) {
  const HPALETTE palette = static_cast<HPALETTE>(g_palette.GetSafeHandle());
  ASSERT_NE(palette, nullptr);
  CAuxStrip* strip = Strip(0);
  for (HPALETTE held : {strip->GetSendLevel().GetPalette(), strip->GetReturnLevel().GetPalette(), strip->GetSendPan().m_hPalette,
                        strip->GetReturnBalance().m_hPalette})
    EXPECT_EQ(held, palette);
}

class BoundAuxStripTest : public AuxStripTest {
 protected:
  BoundAuxStripTest() { bound = true; }
};

TEST_F(BoundAuxStripTest, CtrlWithAPressTakesAKnobOrPanOutOfItsGangUntilTheRelease) {
  CAuxStrip* strip = Strip(0);
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  struct Control {
    CKorvConsoleControl* control;
    HWND window;
    K::EStripControlIds id;
  } const controls[] = {{&strip->GetSendLevel(), strip->GetSendLevel().m_hWnd, K::kAuxSendLevel},
                        {&strip->GetSendPan(), strip->GetSendPan().m_hWnd, K::kAuxSendPan},
                        {&strip->GetReturnLevel(), strip->GetReturnLevel().m_hWnd, K::kAuxReturnLevel},
                        {&strip->GetReturnBalance(), strip->GetReturnBalance().m_hWnd, K::kAuxReturnBalance}};
  for (const Control& c : controls) {
    ASSERT_EQ(c.control->JoinGang(0), S_OK) << c.id;
    consoletest::ExpectNotifiedGangGestures(strip->m_hWnd, *c.control, c.window, c.id);
    c.control->ExitGang();
  }
  gangs->Delete(gang.Get());
}

// Tab on the selected title or output record walks on from it, Shift+Tab back.
TEST_F(AuxStripTest, TabOnTheTitleAndOutputRecordsWalksTheStrip) {
  CAuxStrip* strip = Strip(0);
  strip->FocusStrip(TRUE);
  ASSERT_EQ(strip->GetSelectedRecord(), K::kTitle);
  consoletest::SendTab(strip->m_hWnd, false);
  EXPECT_EQ(strip->IdFromWindow(::GetFocus()), K::kEffectsBin) << "on from the title";
  strip->FocusStrip(FALSE);
  ASSERT_EQ(strip->GetSelectedRecord(), K::kOutput);
  consoletest::SendTab(strip->m_hWnd, true);
  EXPECT_EQ(::GetFocus(), strip->GetReturnBalance().m_hWnd) << "back from the output";
}

}  // namespace
