// The test host of the bars: an MDI main frame that records the commands its bars send it and
// counts the flat-look switches, on a project document whose sequence is the active one.
#pragma once

#include "ui_test_util.h"

#include <memory>
#include <vector>

#include "app/bars/toolbardlg.h"
#include "app/document/korvantadoc.h"
#include "platform/ui/app.h"
#include "platform/ui/bars.h"
#include "platform/ui/mdi.h"
#include "platform/win/clock.h"
#include "app/framework/baseapp.h"
#include "app/bars/barcommon.h"

namespace kvtest {

class BarsTestFrame : public CMDIFrameWnd, public IFlatToolBarSwitch {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void ToggleFlatToolBars() override { ++flatToggles; }
  std::vector<UINT> commands;
  int flatToggles = 0;
};

class BarsTest : public UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the idle command update of a bar against the frame.
  void Update(CControlBar& bar) { bar.OnUpdateCmdUI(frame, FALSE); }
  // The text of a child window.
  static std::string TextOf(CWnd* wnd);
  // A bar's child control by id.
  static CWnd* Item(CWnd* bar, UINT id) { return bar->GetDlgItem(id); }
  // Ticks of measure:beat:tick in the sequence's meter (4/4, 960 a quarter).
  static TIME Ticks(int measure, int beat = 1, int tick = 0) { return (measure - 1) * 3840 + (beat - 1) * 960 + tick; }

  CWinApp app;
  BarsTestFrame* frame = nullptr;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

}  // namespace kvtest
