// Console controls on a test strip whose view's automation document is the installed automation
// server's, created by class id from its registration.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "automation/guids.h"
#include "automation/tests/registered_server.h"
#include "base/threadmsg.h"
#include "midi/deferrednotify.h"
#include "midi/widgetconnection.h"
#include "platform/com/comobject.h"
#include "midi/tests/still_clock.h"
#include "midi/tests/widget_observer.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/strips/consolestrip.h"

namespace consoletest {

[[maybe_unused]] inline ::testing::Environment* const kServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new automationtest::RegisteredServer);

// A strip of a console view: it logs what its drawn controls tell it, and writes a window
// control's change to the parameter unless it came through the connection, as the strips do.
class TestStrip : public CKorvConsoleStrip {
 public:
  struct Applied {
    EStripControlIds id;
    DWORD code;
    bool onUiThread;
  };
  IAutomationDoc* GetAutomationDoc() override {
    if (document != nullptr) document->AddRef();
    return document;
  }
  void SetDocumentModified() override { ++modified; }
  void ApplyButtonState(EStripControlIds id, DWORD code) override {
    std::lock_guard<std::mutex> hold(lock);
    applied.push_back({id, code, IsUserInterfaceThread() != FALSE});
  }
  void SetStripOption(EStripControlIds id) override { options.push_back(id); }
  void SelectControl(EStripControlIds id, BOOL select) override {
    if (select) selected.push_back(id);
  }
  std::vector<Applied> TakeApplied() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Applied> out;
    out.swap(applied);
    return out;
  }
  // The window controls that write their changes back.
  void Watch(CKorvConsoleControl* control, CWnd* window) { watched.push_back({control, window}); }
  // The test's controls are gone.
  void Unwatch() { watched.clear(); }

  // The user's press, drag and release are written; a changed value only when it did not come
  // through the connection.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const UINT code = HIWORD(wParam);
    if (message == WM_COMMAND && (code == 0x8000 || (code >= 0x0200 && code <= 0x0202))) {
      for (auto& w : watched) {
        if (w.window->m_hWnd != reinterpret_cast<HWND>(lParam)) continue;
        if (code == 0x8000) ++changes;
        if (code != 0x8000 || w.control->GetValueSource() != 3) {
          ++writes;
          w.control->NotifyPosition(w.control->GetValue());
        }
      }
    }
    return CKorvConsoleStrip::WindowProc(message, wParam, lParam);
  }

  IAutomationDoc* document = nullptr;
  int modified = 0;
  int changes = 0;
  int writes = 0;
  std::vector<EStripControlIds> options;
  std::vector<EStripControlIds> selected;

 private:
  struct Watched {
    CKorvConsoleControl* control;
    CWnd* window;
  };
  std::vector<Watched> watched;
  std::mutex lock;
  std::vector<Applied> applied;
};

using Observer = kvtest::WidgetObserver;

// Delivers this thread's messages, the deferred notifier's thread messages among them, until
// `done` or a bound in real time.
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg{};
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!CThreadMsg::Dispatch(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return done();
}

// Everything queued now.
inline void Drain() {
  MSG msg{};
  for (int i = 0; i < 10000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (!CThreadMsg::Dispatch(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    notify = std::make_unique<CDeferredNotify>();
    ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                               automation.AsOut()),
              S_OK);
    automation->SetTimeServer(&time);
    ASSERT_EQ(automation->QueryInterface(IID_IParamGangs, gangs.AsOut()), S_OK);
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    strip = std::make_unique<TestStrip>();
    ASSERT_TRUE(strip->Create(nullptr, "strip", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 250}, CWnd::FromHandle(top), 10));
    strip->document = automation.Get();
  }
  void TearDown() override {
    if (strip) strip->Unwatch();
    for (CWidgetParamConnection* c : observed) {
      c->DetachWidget(FALSE);
      kv::ComPtr<IParamConnectionGroup> group;
      if (c->GetConnectionGroup(&group) == S_OK) group->Unadvise(c);
      c->Release();
    }
    observed.clear();
    observers.clear();
    Drain();
    if (strip) strip->DestroyWindow();
    strip.reset();
    if (top != nullptr) ::DestroyWindow(top);
    gangs.Reset();
    automation.Reset();
    notify.reset();
    SetUserInterfaceThread(FALSE);
  }

  // Owner, id and range of a control of the test strip.
  void Own(CKorvConsoleControl& control, CBaseConsoleStrip::EStripControlIds id, float minimum, float maximum) {
    control.m_pOwner = strip.get();
    control.m_nId = id;
    control.SetRangeOnce(minimum, maximum);
  }
  // Binds a control as track `track`'s parameter.
  static HRESULT BindTrack(CKorvConsoleControl& control, const GUID& parameter, int track = 0,
                           const GUID& type = CKorvConsoleControl::kContinuousType, double neutral = 0.5,
                           DWORD number = static_cast<DWORD>(-1)) {
    return control.Bind("Konsole-Spurmodul 1", neutral, &type, &CONTAINER_TRACK, track, &GUID_NULL, &parameter,
                        "Gain", number);
  }
  // An observer in the group of track `track`'s parameter; kept until the end of the test.
  Observer* Observe(const GUID& parameter, int track = 0, DWORD number = static_cast<DWORD>(-1),
                    const GUID& type = CONNTYPE_CONTROL) {
    observers.push_back(std::make_unique<Observer>());
    Observer* observer = observers.back().get();
    CWidgetParamConnection* c = nullptr;
    EXPECT_EQ(CreateWidgetParamConnection("Obs", 0.5, &type, &CONTAINER_TRACK, track, &GUID_NULL,
                                          &CATEGORY_MIXER, &GUID_NULL, &parameter, "Gain", number, observer,
                                          automation.Get(), &c),
              S_OK);
    if (c == nullptr) return observer;
    EXPECT_EQ(c->BindToConnectionGroup(), S_OK);
    observed.push_back(c);
    observer->Reset();
    return observer;
  }
  static kv::ComPtr<IParamConnectionGroup> GroupOf(CKorvConsoleControl& control) {
    kv::ComPtr<IParamConnectionGroup> group;
    if (control.GetWidgetConnection() != nullptr) control.GetWidgetConnection()->GetConnectionGroup(&group);
    return group;
  }
  static double ValueOf(IParamConnectionGroup* group) {
    double v = -1.0;
    if (group != nullptr) group->GetCurrentValue(&v);
    return v;
  }

  kvtest::StillClock time;
  std::unique_ptr<CDeferredNotify> notify;
  kv::ComPtr<IAutomationDoc> automation;
  kv::ComPtr<IParamGangs> gangs;
  HWND top = nullptr;
  std::unique_ptr<TestStrip> strip;
  std::vector<CWidgetParamConnection*> observed;
  std::vector<std::unique_ptr<Observer>> observers;
};

}  // namespace consoletest
