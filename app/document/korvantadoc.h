// The project document as the selection uses it: the flag that selects track envelopes with
// clips, the envelope manager, the selection holder and the update hints to the views.
#pragma once

#include <algorithm>
#include <vector>

#include "app/document/hints.h"
#include "app/framework/basedoc.h"

class CDocSelection;
class CEnvelopeManager;
class CView;

class CKorvantaDoc : public CBaseDocument {
 public:
  CKorvantaDoc() { Documents().push_back(this); }
  ~CKorvantaDoc() override { std::erase(Documents(), this); }
  CKorvantaDoc(const CKorvantaDoc&) = delete;
  CKorvantaDoc& operator=(const CKorvantaDoc&) = delete;

  // The open document whose sequence this is; null when none.
  static CKorvantaDoc* FromSeq(CSeq* seq) {
    if (seq == nullptr) return nullptr;
    for (CKorvantaDoc* doc : Documents()) {
      if (doc->GetSeq() == seq) return doc;
    }
    return nullptr;
  }

  // Whether selecting a clip also selects the track envelope nodes in its span; on by default.
  virtual BOOL GetSelectEnvelopesWithClips() { return m_bSelectEnvelopesWithClips; }
  void SetSelectEnvelopesWithClips(BOOL on) { m_bSelectEnvelopesWithClips = on ? TRUE : FALSE; }
  virtual CEnvelopeManager* GetEnvelopeManager() { return nullptr; }
  // The selection holder; null while the document has none.
  virtual CDocSelection* GetDocSelection() { return nullptr; }
  // Sends an update hint to every view of the document (the holder sees it first).
  virtual void NotifyViews(CView* sender, int hint, kv::hint::Payload payload) = 0;

 private:
  static std::vector<CKorvantaDoc*>& Documents() {
    static std::vector<CKorvantaDoc*> documents;
    return documents;
  }
  BOOL m_bSelectEnvelopesWithClips = TRUE;
};
