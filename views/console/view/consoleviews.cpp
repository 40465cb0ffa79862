#include "views/console/view/consoleviews.h"

#include "app/views/shellwnds.h"

IMPLEMENT_DYNCREATE(CConsoleViewMDIFrame, CEmptyViewFrame)

CConsoleViewFactory*& CConsoleViewMDIFrame::NextFactory() {
  static CConsoleViewFactory* next = nullptr;
  return next;
}

namespace {
CConsoleViewFactory* FactoryForNewFrame() {
  CConsoleViewFactory* factory = CConsoleViewMDIFrame::NextFactory();
  return factory != nullptr ? factory : &GetKorvConsoleViewFactory();
}
}  // namespace

CConsoleViewMDIFrame::CConsoleViewMDIFrame()
    : CEmptyViewFrame(FactoryForNewFrame()->GetCommandId(), FALSE, "Konsole"), m_pFactory(FactoryForNewFrame()) {}

const CRuntimeClass* CConsoleViewFactory::GetFrameClass(const GUID* kind) {
  CConsoleViewMDIFrame::NextFactory() = this;
  return CFixedViewFactory::GetFrameClass(kind);
}

CKorvConsoleViewFactory::CKorvConsoleViewFactory()
    : CConsoleViewFactory({CLSID_KorvConsoleView, GUID_MDIHost, 420, 0, 508, TRUE, RUNTIME_CLASS(CConsoleViewMDIFrame),
                           RUNTIME_CLASS(CEmptyPaneView)},
                          ID_VIEW_CONSOLE) {}

CQuadexConsoleViewFactory::CQuadexConsoleViewFactory()
    : CConsoleViewFactory({CLSID_QuadexConsoleView, GUID_MDIHost, 598, 0, 615, TRUE, RUNTIME_CLASS(CConsoleViewMDIFrame),
                           RUNTIME_CLASS(CEmptyPaneView)},
                          ID_VIEW_QUADEXCONSOLE) {}

CKorvConsoleViewFactory& GetKorvConsoleViewFactory() {
  static CKorvConsoleViewFactory factory;
  return factory;
}

CQuadexConsoleViewFactory& GetQuadexConsoleViewFactory() {
  static CQuadexConsoleViewFactory factory;
  return factory;
}
