#include "ruler_frame.h"

#include "base/threadmsg.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "base/ui/uiservices.h"

namespace kvtest {

IMPLEMENT_DYNCREATE(RulerPlainPane, CView)

void RulerFrameTest::MakeFrame(const CellClass& cellClass, CFrameWnd* withFrame) {
  kv::app::InstallUiServices();
  SetUserInterfaceThread(TRUE);
  doc = std::make_unique<CKorvantaDoc>();
  frame = withFrame != nullptr ? withFrame : new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, "Spuren", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 900, 400)));
  split = std::make_unique<CSplitterWndEx>();
  ASSERT_TRUE(split->CreateStatic(frame, 3, 2));
  CCreateContext context;
  context.m_pCurrentDoc = doc.get();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 2; ++c) {
      const CRuntimeClass* cls = cellClass(r, c);
      if (cls == nullptr) cls = RUNTIME_CLASS(CXTimeRulerView);
      ASSERT_TRUE(split->CreateView(r, c, cls, CSize(c == 0 ? 200 : 600, r == 0 ? 40 : 150), &context));
    }
  }
  split->RecalcLayout();
  frame->RecalcLayout();
  Pump();
  ruler = dynamic_cast<CXTimeRulerView*>(split->GetPane(0, 1));
  ASSERT_NE(ruler, nullptr);
  ruler->OnInitialUpdate();
  ASSERT_GT(ruler->ClientWidth(), 100);
}

void RulerFrameTest::SetLoop(LONGLONG start, LONGLONG end) {
  CSeq* seq = doc->GetSeq();
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bEndlessLoop = 1;
  shuttle.m_llLoopStart = start;
  shuttle.m_llLoopEnd = end;
  seq->SetShuttleProps(shuttle);
}

void RulerFrameTest::TearDown() {
  if (frame != nullptr) frame->DestroyWindow();
  split.reset();
  doc.reset();
  UiTest::TearDown();
}

}  // namespace kvtest
