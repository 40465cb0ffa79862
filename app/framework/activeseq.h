// The sequence of the active document: the one the document layer set, else that of the active
// view's document; null when there is none.
#pragma once

class CSeq;

CSeq* GetActiveSeq();
void SetActiveSeq(CSeq* seq);
