// Shared fixture of the action tests: a panel on a real sequence with a recording host, a
// recording output in place of the MIDI engine, and widgets made from texts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audchannels.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"

namespace kvtest {

// Records what the panel asks of its host; every other operation does nothing.
class HostFake : public IConsoluxHostApp {
 public:
  void NotifyTrackChanged(int trackIndex) override { notified.push_back(trackIndex); }
  void RefreshFrameTitle() override {}
  void OnWidgetInserted() override {}
  void StorePanelViewState() override { ++storedViewState; }
  void RestorePanelViewState() override { ++restoredViewState; }
  int RunScript(const char* text, char*, int, const char* name, std::int32_t* value) override {
    scripts.push_back(std::string(text) + "|" + (name ? name : "-") + "|" + (value ? std::to_string(*value) : "-"));
    if (value && scriptSets) *value = scriptValue;
    return 1;
  }
  int ExecuteCommand(std::int32_t* code) override {
    commands.push_back(*code);
    return 2;
  }
  void FillCommandList(HWND, const std::int32_t*) override {}
  void ReadCommandList(HWND, std::int32_t*) override {}
  HWND GetActiveWindow() override { return nullptr; }
  int GetCurrentTrack() override { return 0; }
  BOOL EnsureTrack(int) override { return TRUE; }
  BOOL HandleKey(UINT) override { return FALSE; }
  void SetProjectModified() override { ++modified; }
  int storedViewState = 0;
  int restoredViewState = 0;
  const char* GetOpenName() override { return ""; }
  BOOL IsPlaying() override { return playing; }
  BOOL IsRecording() override { return recording; }
  void SetTouchActive(int flag) override { touchFlags.push_back(flag); }
  int GetInputState() override { return context; }
  void SendSurfaceCommand(const char* name, std::int32_t value) override {
    surface.push_back(std::string(name) + " " + std::to_string(value));
  }
  const char* GetPanelFolder() override { return ""; }
  int GetMaxUndoSteps() override { return 128; }
  int GetBaseOctave() override { return 0; }
  BOOL GetShowWidgetBitmaps() override { return TRUE; }
  void Reserved24() override {}
  void RecordWidgetMoves(WidgetTouchRecord* chain) override {
    if (onRecord) onRecord(chain);
    ++recordRuns;
  }
  std::vector<int> touchFlags;
  int recordRuns = 0;
  std::function<void(WidgetTouchRecord*)> onRecord;
  BOOL ShowProgress(int, int, const char*, int) override { return TRUE; }
  int Reserved27() override { return 0; }
  BOOL IsCompilationEnabled() override { return FALSE; }
  void GetSelectionStart(std::int32_t* t) override { *t = 0; }
  void GetSelectionEnd(std::int32_t* t) override { *t = 0; }
  BOOL MayRunPanelCommand(CPanel*, int kind) override {
    asked.push_back(kind);
    return allow;
  }

  std::vector<int> notified;
  std::vector<std::string> scripts;
  std::vector<std::int32_t> commands;
  std::vector<std::string> surface;
  std::vector<int> asked;
  int modified = 0;
  BOOL playing = FALSE;
  BOOL recording = FALSE;
  int context = 0;
  BOOL allow = TRUE;
  bool scriptSets = false;
  std::int32_t scriptValue = 0;
};

// What performed actions sent, as text: "track 0: B0 07 64", "port 2: ...", "mci play x",
// "key 09 down".
class OutputRecorder : public kv::panels::IActionOutput {
 public:
  static std::string Bytes(const CEvent& e) {
    char buf[16];
    std::string s;
    auto add = [&](int b) {
      std::snprintf(buf, sizeof buf, s.empty() ? "%02X" : " %02X", b & 0xFF);
      s += buf;
    };
    switch (e.GetKind()) {
      case CEvent::kSysxData:
        for (int i = 0; i < e.GetSysxLength(); ++i) add(e.GetSysxBytes()[i]);
        break;
      case CEvent::kController:
        add(0xB0 | e.GetChannel());
        add(e.GetCtrlNum());
        add(e.GetCtrlVal());
        break;
      default:
        add(e.GetKindByte());
        break;
    }
    return s;
  }
  void SendToTrack(CTrack* track, const CEvent& e) override {
    sent.push_back("track " + std::to_string(track->GetTrackIndex()) + ": " + Bytes(e));
    events.push_back(e);
  }
  void SendToPort(int port, const CEvent& e) override {
    sent.push_back("port " + std::to_string(port) + ": " + Bytes(e));
    events.push_back(e);
  }
  void RunMciCommand(const char* command) override { sent.push_back(std::string("mci ") + command); }
  void SendKey(BYTE key, bool up) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X %s", key, up ? "up" : "down");
    keys.push_back(buf);
  }
  std::vector<std::string> sent;
  std::vector<CEvent> events;
  std::vector<std::string> keys;
};

class AudioInputs : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return inputs; }
  int inputs = 2;
};

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::panels::ResetChangeQueueForTesting();
    ResetExprError();
    kv::panels::SetActionOutput(&out);
    kv::audio::SetAudChannelServices(&audio);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    panel = std::make_unique<CPanel>(seq, &host);
  }
  void TearDown() override {
    widgets.clear();
    panel.reset();
    CSeq::Destroy(seq);
    kv::audio::SetAudChannelServices(nullptr);
    kv::panels::SetActionOutput(nullptr);
    EXPECT_EQ(kv::panels::ChangeQueueLength(), 0);
    EXPECT_EQ(kv::panels::CompileBufferCount(), 0);
    kv::panels::ResetChangeQueueForTesting();
  }

  // A widget on `alias` whose primary action is defined from the texts; on track `track`
  // (1-based, 0: none) or, with port >= 0, on that port.
  CWidget* Widget(const char* alias, std::int32_t kind, const char* channel, const char* data1, const char* data2,
                  int track = 1, int port = -1, int* defined = nullptr) {
    auto* control = new CWidgetCtl;
    widgets.push_back(std::make_unique<CWidget>(panel.get(), control));
    CWidget* w = widgets.back().get();
    const int result = w->GetPrimaryAction()->Define(kind, channel, data1, data2, 0, 0);
    if (defined) *defined = result;
    if (alias) w->SetAliasText(alias);
    if (port >= 0)
      w->SetPortNumber(port);
    else if (track > 0)
      w->SetTrackNumber(track);
    return w;
  }
  CTrack* Track(int index, int channel = -1, int port = 0) {
    CTrack* track = CTrack::Create(seq, index, port);
    if (track) track->GetStrip().SetChannel(channel);
    return track;
  }
  // A variable that something links already (so the test holds no reference of its own).
  CVariable* Var(const char* name) {
    CVariable* v = panel->FindVariable(name);
    EXPECT_NE(v, nullptr) << name;
    return v;
  }

  HostFake host;
  OutputRecorder out;
  AudioInputs audio;
  CSeq* seq = nullptr;
  std::unique_ptr<CPanel> panel;
  std::vector<std::unique_ptr<CWidget>> widgets;
};

}  // namespace kvtest
