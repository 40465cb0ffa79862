#include "app/framework/activeseq.h"

#include "app/framework/basedoc.h"

namespace {
CSeq* g_activeSeq = nullptr;
}

// The one the document layer set, else the sequence of the document whose view is active: a
// project opened or activated through its frame is the active one without further notice.
CSeq* GetActiveSeq() {
  if (g_activeSeq != nullptr) return g_activeSeq;
  CBaseDocument* document = GetActiveBaseDocument();
  return document != nullptr ? document->GetSeq() : nullptr;
}
void SetActiveSeq(CSeq* seq) { g_activeSeq = seq; }
