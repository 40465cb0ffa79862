// A project document over a given sequence with a selection holder of its own, for tests of
// commands that ask the document for its sequence and selection.
#pragma once

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"

namespace kvtest {

class SelectionDoc final : public CKorvantaDoc {
 public:
  explicit SelectionDoc(CSeq* seq) : m_seq(seq), holder(this) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return &holder; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}

 private:
  CSeq* m_seq;

 public:
  CDocSelection holder;
};

}  // namespace kvtest
