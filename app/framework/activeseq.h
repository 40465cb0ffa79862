// The sequence of the active document. Null until a document exists; the document layer sets it
// as documents are activated and closed.
#pragma once

class CSeq;

CSeq* GetActiveSeq();
void SetActiveSeq(CSeq* seq);
