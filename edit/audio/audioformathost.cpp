#include "edit/audio/audioformathost.h"

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "edit/audio/audioformat.h"

namespace {

constexpr int kAudioRewrittenHint = 24;

class DocumentAudioHost final : public IAudioFormatHost {
 public:
  void ClearHistoryAndClipboard(CSeq* seq) override {
    CSeqClipboard::Get().Clear();
    if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) {
      doc->GetUndoHistory().Clear();
      doc->SetModifiedFlag(TRUE);
    }
  }
  void SetModified(CSeq* seq, BOOL modified) override {
    if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) doc->SetModifiedFlag(modified);
  }
  void NotifyAudioRewritten(CSeq* seq) override {
    if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) doc->NotifyViews(nullptr, kAudioRewrittenHint, LONG{-1});
  }
  std::string GetPathName(CSeq* seq) override {
    CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
    return doc != nullptr ? std::string(doc->GetPathName().GetString()) : std::string();
  }
  BOOL SaveModified(CSeq* seq) override {
    CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
    return doc != nullptr ? doc->SaveModified() : TRUE;
  }
};

}  // namespace

namespace kv::doc {

void InstallAudioFormatCommands() {
  static DocumentAudioHost host;
  SetAudioFormatHost(&host);
  // The document takes the bundle's path only when a bundle was written.
  CKorvantaDoc::InstallBundleWriter([](CKorvantaDoc* doc, LPCSTR path) -> BOOL {
    bool written = false;
    return doc->GetSeq() != nullptr && SaveBundle(doc->GetSeq(), path, &written) != 0 && written ? TRUE : FALSE;
  });
  CKorvantaDoc::InstallSeqBundleWriter([](CSeq* seq, LPCSTR path) { return SaveBundle(seq, path); });
}

}  // namespace kv::doc
