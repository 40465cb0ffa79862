// Strip controls on a test site over a project whose audio document holds the installed
// automation server's document, created by class id from its registration.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/base/auddocument.h"
#include "automation/guids.h"
#include "automation/tests/registered_server.h"
#include "base/threadmsg.h"
#include "core/seq.h"
#include "core/tests/audio_fakes.h"
#include "core/timeserver.h"
#include "midi/deferrednotify.h"
#include "midi/widgetconnection.h"
#include "platform/com/comobject.h"
#include "views/trackview/controls/tvcontrol.h"

namespace controltest {

[[maybe_unused]] inline ::testing::Environment* const kServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new automationtest::RegisteredServer);

// The audio document of the project: the server's automation document and no engine.
class ServerAudio final : public CAudDocument {
 public:
  explicit ServerAudio(IAutomationDoc* doc) : automation(doc) {}
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(automation); }
  IAutomationDoc* automation;
  kvtest::CountingGraph graph;
};

// A strip of the tests: remembers the repaints it is asked for and on which thread.
class TestSite : public CTVControlSite {
 public:
  explicit TestSite(CKorvantaDoc* document) : CTVControlSite(document, nullptr) {}
  ~TestSite() override { DeleteAllControls(); }
  void InvalidateStrip() override {}
  BOOL IsTrackStrip() override { return TRUE; }
  BOOL IsCurrentTrack() override { return FALSE; }
  BOOL IsTrackSelected() override { return FALSE; }
  int GetStripIndex() override { return 0; }
  void GetContainerGuid(GUID* out) override { *out = CONTAINER_TRACK; }
  void GetNameText(CString& text) override { text = "Spur 1"; }
  CToolTipCtrl* GetToolTipCtrl() override { return nullptr; }
  void ClientToScreen(POINT*) override {}
  void ScreenToClient(POINT*) override {}
  CWnd* GetStripWindow() override { return nullptr; }
  void LayoutControls() override {}
  BOOL EditPropertyInPlace(CProperty*, const RECT*, BOOL*) override { return FALSE; }
  void InvalidateControl(CTVControl* control) override {
    std::lock_guard<std::mutex> lock(m);
    repaints.push_back(control);
    if (!IsUserInterfaceThread()) offThread = true;
  }
  void NotifyViews(int, int) override {}
  void SetDocumentModified() override { ++modified; }

  int RepaintsOf(CTVControl* control) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (CTVControl* c : repaints) n += c == control ? 1 : 0;
    return n;
  }

  std::mutex m;
  std::vector<CTVControl*> repaints;
  std::atomic<bool> offThread{false};
  int modified = 0;
};

// A value control whose "+" key steps it up by one step.
class TestControl : public CTVControl {
 public:
  explicit TestControl(CTVControlSite* site) : CTVControl(site) {}
  void Draw(CDC*) override {}
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override {
    const int handled = CTVControl::OnKeyDown(key, repeat, flags);
    if (key == VK_ADD) SetValue(GetValue() + GetStep(), 0);
    return handled;
  }
};

// Another member of a group: counts what the group tells its members.
class Observer : public CWidgetAdvise {
 public:
  HRESULT GetRange(float* low, float* high) override {
    *low = 0.0f;
    *high = 1.0f;
    return S_OK;
  }
  HRESULT SetValue(float v) override {
    value = v;
    ++notifies;
    return S_OK;
  }
  HRESULT GetValue(float* v) override {
    if (v == nullptr) return E_POINTER;
    *v = value;
    return S_OK;
  }
  HRESULT OnEnableRecord(BOOL) override { return S_OK; }
  HRESULT SetGangColor(void*) override { return S_OK; }
  BOOL IsContinuous() override { return TRUE; }
  HRESULT OnEnableGroup(BOOL) override { return S_OK; }
  HRESULT OnDeferredNotify() override { return S_OK; }
  HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
  HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
  HRESULT OnPunch(BOOL in) override {
    ++(in ? punchIns : punchOuts);
    return S_OK;
  }
  HRESULT OnModeChange(BOOL) override { return S_OK; }
  void Reset() { notifies = punchIns = punchOuts = 0; }
  std::atomic<float> value{-1.0f};
  std::atomic<int> notifies{0}, punchIns{0}, punchOuts{0};
};

// Runs the thread's message loop until `done` or a bound in real time.
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg{};
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      CThreadMsg::Dispatch(&msg);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return done();
}

inline void PumpPending() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    notify = std::make_unique<CDeferredNotify>();
    ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                               automation.AsOut()),
              S_OK);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    automation->SetTimeServer(seq->GetTimeServer());
    seq->m_pAudDoc = new ServerAudio(automation.Get());
    ASSERT_EQ(automation->QueryInterface(IID_IParamConnectionGroups, groups.AsOut()), S_OK);
    ASSERT_EQ(automation->QueryInterface(IID_IParamGangs, gangs.AsOut()), S_OK);
    site = std::make_unique<TestSite>(doc.get());
  }
  void TearDown() override {
    site.reset();
    for (CWidgetParamConnection* c : observed) {
      c->DetachWidget(FALSE);
      kv::ComPtr<IParamConnectionGroup> group;
      if (c->GetConnectionGroup(&group) == S_OK) group->Unadvise(c);
      c->Release();
    }
    observed.clear();
    observers.clear();
    doc.reset();
    groups.Reset();
    gangs.Reset();
    automation.Reset();
    notify.reset();
    SetUserInterfaceThread(FALSE);
  }

  // A control added to the site and connected as track `track`'s parameter.
  TestControl* Connected(const GUID& parameter = GUID_ParamGain, int track = 0,
                         const GUID& type = CONNTYPE_CONTROL, DWORD number = 0) {
    auto* control = new TestControl(site.get());
    site->AddControl(control);
    // The direct type is in no group: its last step answers S_FALSE.
    EXPECT_TRUE(SUCCEEDED(control->Connect("Vol", 0.5, 0.5, &type, &CONTAINER_TRACK, static_cast<DWORD>(track),
                                           &parameter, "Vol", number)));
    return control;
  }
  // An observer bound to the same parameter as a control of track `track`; the fixture keeps it
  // until the end of the test.
  Observer* Observe(const GUID& parameter = GUID_ParamGain, int track = 0, DWORD number = 0) {
    observers.push_back(std::make_unique<Observer>());
    Observer* observer = observers.back().get();
    CWidgetParamConnection* c = nullptr;
    EXPECT_EQ(CreateWidgetParamConnection("Obs", 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, track, &GUID_NULL,
                                          &GUID_TVControlCategory, &GUID_NULL, &parameter, "Vol", number, observer,
                                          automation.Get(), &c),
              S_OK);
    if (c == nullptr) return observer;
    EXPECT_EQ(c->BindToConnectionGroup(), S_OK);
    observed.push_back(c);
    observer->Reset();
    return observer;
  }
  static kv::ComPtr<IParamConnectionGroup> GroupOf(CTVControl* control) {
    kv::ComPtr<IParamConnectionGroup> group;
    if (control->GetConnection() != nullptr) control->GetConnection()->GetConnectionGroup(&group);
    return group;
  }

  std::unique_ptr<CDeferredNotify> notify;
  kv::ComPtr<IAutomationDoc> automation;
  kv::ComPtr<IParamConnectionGroups> groups;
  kv::ComPtr<IParamGangs> gangs;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  std::unique_ptr<TestSite> site;
  std::vector<CWidgetParamConnection*> observed;
  std::vector<std::unique_ptr<Observer>> observers;
};

}  // namespace controltest
