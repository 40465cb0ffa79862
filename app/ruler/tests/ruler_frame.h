// The test frame of the time panes: a frame whose 3 x 2 splitter holds the time ruler at row 0,
// column 1, on a project document; the other cells hold views of the classes a test chooses.
#pragma once

#include "ui_test_util.h"

#include <functional>
#include <memory>

#include "app/document/korvantadoc.h"
#include "app/ruler/xtimeruler.h"
#include "app/shell/splitterex.h"

namespace kvtest {

// A pane that draws nothing, for the cells a test does not look at.
class RulerPlainPane : public CView {
  DECLARE_DYNCREATE(RulerPlainPane)
 public:
  void OnDraw(CDC*) override {}
};

class RulerFrameTest : public UiTest {
 protected:
  // The view class of a cell; the ruler's cell asks too (null: CXTimeRulerView).
  using CellClass = std::function<const CRuntimeClass*(int row, int col)>;
  // Builds the frame; ruler is the view at row 0, column 1, after its first update.
  void MakeFrame(const CellClass& cellClass, CFrameWnd* withFrame = nullptr);
  void TearDown() override;
  // Switches the sequence's loop on between the two times.
  void SetLoop(LONGLONG start, LONGLONG end);

  std::unique_ptr<CKorvantaDoc> doc;
  CFrameWnd* frame = nullptr;
  std::unique_ptr<CSplitterWndEx> split;
  CXTimeRulerView* ruler = nullptr;
};

}  // namespace kvtest
