// Strip controls on a test site over a project whose audio document holds the installed
// automation server's document, created by class id from its registration.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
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
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "views/trackview/controls/tvcontrol.h"
#include "control_site.h"
#include "testing/outsideprogram.h"

namespace controltest {

// The name of the control's connection; empty without one.
inline std::string NameOf(CTVControl* control) {
  LPWSTR text = nullptr;
  if (control->GetConnection() == nullptr || FAILED(control->GetConnection()->GetName(&text)) || text == nullptr)
    return {};
  std::string name = kv::Utf16ToUtf8(text);
  CoTaskMemFree(text);
  return name;
}

// Runs a python3 decoder script over a data file; its output (and errors) into *out. TRUE when it
// ended well.
inline bool RunPython(const std::string& script, const std::string& data, std::string* out) {
  FILE* p = kvtest::Popen("python3 " + script + " " + data + " 2>&1");
  if (p == nullptr) return false;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) *out += buffer;
  return ::pclose(p) == 0;
}

[[maybe_unused]] inline ::testing::Environment* const kServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new automationtest::RegisteredServer);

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
