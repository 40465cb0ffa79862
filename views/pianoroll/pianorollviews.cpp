#include "views/pianoroll/pianorollviews.h"

#include "app/views/shellwnds.h"

IMPLEMENT_DYNCREATE(CEventViewMDIFrame, CEmptyViewFrame)
IMPLEMENT_DYNCREATE(CPianoRollViewMDIFrame, CEmptyViewFrame)

CBaseAppViewFactory* CEventViewMDIFrame::GetFactory() { return &GetEventViewFactory(); }
CBaseAppViewFactory* CPianoRollViewMDIFrame::GetFactory() { return &GetPianoRollViewFactory(); }

CEventViewFactory::CEventViewFactory()
    : CFixedViewFactory({CLSID_EventView, GUID_ViewCategoryA, 410, 18178, 509, FALSE, RUNTIME_CLASS(CEventViewMDIFrame),
                         RUNTIME_CLASS(CEmptyPaneView)}) {}

CPianoRollViewFactory::CPianoRollViewFactory()
    : CFixedViewFactory({CLSID_PianoRollView, GUID_ViewCategoryA, 415, 18177, 198, FALSE,
                         RUNTIME_CLASS(CPianoRollViewMDIFrame), RUNTIME_CLASS(CEmptyPaneView)}) {}

CEventViewFactory& GetEventViewFactory() {
  static CEventViewFactory factory;
  return factory;
}

CPianoRollViewFactory& GetPianoRollViewFactory() {
  static CPianoRollViewFactory factory;
  return factory;
}
