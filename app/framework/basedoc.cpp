#include "app/framework/basedoc.h"

#include <algorithm>

namespace {
CBaseDocument* g_activeDocument = nullptr;
DialogFontMetrics g_metrics;
}  // namespace

CBaseDocument* GetActiveBaseDocument() { return g_activeDocument; }
void SetActiveBaseDocument(CBaseDocument* document) { g_activeDocument = document; }

const DialogFontMetrics& GetDialogFontMetrics() { return g_metrics; }
void SetDialogFontMetrics(const DialogFontMetrics& metrics) {
  g_metrics = metrics;
  g_metrics.lineHeight = std::max(g_metrics.lineHeight, 8);
}
