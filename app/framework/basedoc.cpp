#include "app/framework/basedoc.h"

#include <algorithm>
#include <map>

namespace {
CBaseDocument* g_activeDocument = nullptr;
DialogFontMetrics g_metrics;
CBaseAppView* g_focusView = nullptr;
std::map<CBaseDocument*, CBaseAppView*>& TrackViews() {
  static std::map<CBaseDocument*, CBaseAppView*> views;
  return views;
}
}  // namespace

CBaseAppView* CBaseAppView::GetFocusView() { return g_focusView; }
void CBaseAppView::SetFocusView(CBaseAppView* view) { g_focusView = view; }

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

CBaseDocument* GetActiveBaseDocument() { return g_activeDocument; }
void SetActiveBaseDocument(CBaseDocument* document) { g_activeDocument = document; }

const DialogFontMetrics& GetDialogFontMetrics() { return g_metrics; }
void SetDialogFontMetrics(const DialogFontMetrics& metrics) {
  g_metrics = metrics;
  g_metrics.lineHeight = std::max(g_metrics.lineHeight, 8);
}
