// The audio document of a test project, a strip site of the tests, a value control, another
// member of a group that counts what it is told, and the user-interface thread's message pump.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/base/auddocument.h"
#include "automation/guids.h"
#include "core/tests/audio_fakes.h"
#include "base/threadmsg.h"
#include "midi/widgetadvise.h"
#include "midi/tests/widget_observer.h"
#include "app/document/korvantadoc.h"
#include "app/properties/property.h"
#include "core/seq.h"
#include "views/trackview/controls/tvcontrol.h"

class CTrack;

namespace controltest {

// The audio document of the project: the server's automation document and no engine.
class ServerAudio : public CAudDocument {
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
  void NotifyViews(int hint, int value) override { hints.emplace_back(hint, value); }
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
  std::vector<std::pair<int, int>> hints;
};

// A track's strip: the in-place editor "types" a text into the property it is given, as the
// project's sequence reads it.
class TrackSite : public TestSite {
 public:
  TrackSite(CKorvantaDoc* document, CTrack* track) : TestSite(document) { m_pContext = track; }
  BOOL EditPropertyInPlace(CProperty* property, const RECT*, BOOL* changed) override {
    ++edits;
    const BOOL ok = typed != nullptr && property->Parse(typed, m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr) ? TRUE : FALSE;
    if (changed != nullptr) *changed = ok;
    return ok;
  }
  const char* typed = nullptr;
  int edits = 0;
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

using Observer = kvtest::WidgetObserver;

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

}  // namespace controltest
