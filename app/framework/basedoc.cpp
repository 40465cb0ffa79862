#include "app/framework/basedoc.h"

#include <algorithm>
#include <map>

#include "platform/ui/app.h"
#include "platform/ui/mdi.h"

namespace {
CBaseDocument* g_activeDocument = nullptr;
DialogFontMetrics g_metrics;
std::map<CBaseDocument*, CBaseAppView*>& TrackViews() {
  static std::map<CBaseDocument*, CBaseAppView*> views;
  return views;
}
}  // namespace

CBaseAppView* FindTrackView(CBaseDocument* document) {
  const auto it = TrackViews().find(document);
  return it != TrackViews().end() ? it->second : nullptr;
}
void SetTrackView(CBaseDocument* document, CBaseAppView* view) {
  if (view == nullptr) {
    TrackViews().erase(document);
  } else {
    TrackViews()[document] = view;
  }
}

CDocument* CBaseDocument::GetDocument() { return dynamic_cast<CDocument*>(this); }

CBaseDocTemplate* CBaseDocument::GetDocTemplate() {
  CDocument* document = GetDocument();
  return document != nullptr ? dynamic_cast<CBaseDocTemplate*>(document->GetDocTemplate()) : nullptr;
}

void CBaseDocument::BringChildFramesToFront(CMDIFrameWnd* main) {
  if (m_childFrames.empty()) return;
  for (CMDIChildWnd* frame : m_childFrames) {
    ::SetWindowPos(frame->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  }
  CMDIChildWnd* last = m_childFrames.back();
  if (main != nullptr && main->MDIGetActive() != last && main->m_hWndMDIClient != nullptr) {
    ::SendMessageA(main->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(last->GetSafeHwnd()), 0);
  }
  m_childFrames.clear();
}

const CRuntimeClass* CBaseDocTemplate::ExchangeCreateParams(const CRuntimeClass* frameClass, const CRuntimeClass* viewClass,
                                                            const CRuntimeClass** oldFrame, const CRuntimeClass** oldView) {
  if (oldFrame != nullptr) *oldFrame = m_pFrameClass;
  if (oldView != nullptr) *oldView = m_pViewClass;
  m_pFrameClass = frameClass;
  m_pViewClass = viewClass;
  return viewClass;
}

CView* GetActiveView() {
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (main == nullptr) return nullptr;
  CMDIChildWnd* child = main->MDIGetActive();
  return child != nullptr ? child->GetActiveView() : nullptr;
}

CDocument* GetActiveDocument() {
  CView* view = GetActiveView();
  return view != nullptr ? view->GetDocument() : nullptr;
}

CBaseDocument* GetActiveBaseDocument() {
  if (g_activeDocument != nullptr) return g_activeDocument;
  return dynamic_cast<CBaseDocument*>(GetActiveDocument());
}
void SetActiveBaseDocument(CBaseDocument* document) { g_activeDocument = document; }

const DialogFontMetrics& GetDialogFontMetrics() { return g_metrics; }
void SetDialogFontMetrics(const DialogFontMetrics& metrics) {
  g_metrics = metrics;
  g_metrics.lineHeight = std::max(g_metrics.lineHeight, 8);
}
