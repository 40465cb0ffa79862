// Shared fixture of the panel document tests: a document on a real sequence with a recording
// host, a recording output in place of the MIDI engine, and the library state reset around each
// case.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/actions/tests/actions_fixture.h"
#include "panels/clusters/sharedbitmap.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/engine/expr.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/mfc/memfile.h"

namespace kvtest {

// The panel data of a panel, as the project keeps it.
inline std::vector<BYTE> PanelData(CPanel* panel) {
  CMemFile file;
  EXPECT_TRUE(panel->Save(&file));
  std::vector<BYTE> out(static_cast<std::size_t>(file.GetLength()));
  file.SeekToBegin();
  file.Read(out.data(), static_cast<UINT>(out.size()));
  return out;
}

// A 2 x 2 picture of 24 bits loaded from its packed form.
inline bool LoadTwoByTwoPicture(CSharedBitmap* picture) {
  std::vector<BYTE> packed(40 + 16, 0);
  packed[0] = 40;
  packed[4] = 2;
  packed[8] = 2;
  packed[12] = 1;
  packed[14] = 24;
  for (std::size_t i = 40; i < packed.size(); ++i) packed[i] = static_cast<BYTE>(i * 37);
  return picture->LoadPacked(packed.data(), packed.size()) == 1;
}

// A host whose three library settings and open name the test chooses.
class DocHost : public HostFake {
 public:
  int GetMaxUndoSteps() override { return undoSteps; }
  int GetBaseOctave() override { return baseOctave; }
  BOOL GetShowWidgetBitmaps() override { return showBitmaps; }
  const char* GetOpenName() override { return openName; }
  const char* GetPanelFolder() override { return panelFolder.c_str(); }
  int GetCurrentTrack() override { return currentTrack; }
  int undoSteps = 128;
  int baseOctave = 0;
  BOOL showBitmaps = FALSE;
  const char* openName = "";
  int currentTrack = 0;
  std::string panelFolder;
};

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPanelLibraryForTesting();
    kv::panels::ResetChangeQueueForTesting();
    ResetExprError();
    kv::panels::SetActionOutput(&out);
    kv::audio::SetAudChannelServices(&audio);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    panel = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(&host), seq);
  }
  void TearDown() override {
    panel.reset();
    CSeq::Destroy(seq);
    kv::audio::SetAudChannelServices(nullptr);
    kv::panels::SetActionOutput(nullptr);
    kv::panels::ResetChangeQueueForTesting();
    ResetPanelLibraryForTesting();
  }
  CWCluster* Root() const { return static_cast<CWCluster*>(panel->GetRootCluster()); }
  // A widget of the kind in the cluster (the root by default) at (x, y, cx, cy).
  CWidget* Make(int kind, CWidget* parent = nullptr, int x = 10, int y = 10, int cx = 40, int cy = 60) {
    CWidget* w = CreateWidget(kind, panel.get(), parent ? parent : Root());
    EXPECT_NE(w, nullptr);
    if (w) SetWidgetPosition(w, x, y, cx, cy);
    return w;
  }
  CTrack* Track(int index, int port = 0) { return CTrack::Create(seq, index, port); }
  // A controller event on channel 1 at the tick, appended to the track's first stream (made when
  // it has none).
  static void AddController(CTrack* track, TIME tick, int number, int value) {
    KVArray<CStream*>* streams = track->GetStreams();
    CStream* stream = streams->GetCount() ? streams->GetItem(0) : CStream::Create(track, 0, 0);
    CEvent e(0xB0);
    e.SetCtrlNum(number);
    e.SetCtrlVal(value);
    e.SetXTime(tick);
    stream->AddEvent(&e);
  }
  // "tick:number=value" of every controller event of the track, in stream order.
  static std::vector<std::string> Controllers(CTrack* track) {
    std::vector<std::string> out;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME tick = 0;
        CEvent* e = stream->GetEventAtTicks(i, &tick);
        out.push_back(std::to_string(tick) + ":" + std::to_string(e->GetCtrlNum()) + "=" +
                      std::to_string(e->GetCtrlVal()));
      }
    }
    return out;
  }

  DocHost host;
  OutputRecorder out;
  AudioInputs audio;
  CSeq* seq = nullptr;
  std::unique_ptr<CPanel> panel;
};

}  // namespace kvtest
