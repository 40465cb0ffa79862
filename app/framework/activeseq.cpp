#include "app/framework/activeseq.h"

namespace {
CSeq* g_activeSeq = nullptr;
}

CSeq* GetActiveSeq() { return g_activeSeq; }
void SetActiveSeq(CSeq* seq) { g_activeSeq = seq; }
