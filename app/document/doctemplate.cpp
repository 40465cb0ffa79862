#include "app/document/doctemplate.h"

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "audio/base/auddocument.h"
#include "core/seq.h"
#include "midi/transportedit.h"
#include "platform/ui/app.h"
#include "platform/ui/mdi.h"

namespace {

struct ProjectViewClasses {
  const CRuntimeClass* frame = nullptr;
  const CRuntimeClass* view = nullptr;
};
ProjectViewClasses& ProjectViews() {
  static ProjectViewClasses classes;
  return classes;
}
CKorvantaDocTemplate*& Instance() {
  static CKorvantaDocTemplate* instance = nullptr;
  return instance;
}

struct ModeState {
  BOOL single = FALSE;
  BOOL suspended = FALSE;
  BOOL kept = FALSE;
};
ModeState& Mode() {
  static ModeState state;
  return state;
}

constexpr const char* kSingleDocMode = "SingleDocMode";

}  // namespace

CKorvantaDocTemplate::CKorvantaDocTemplate()
    : CBaseDocTemplate(kResourceId, RUNTIME_CLASS(CKorvantaDoc), ProjectViews().frame, ProjectViews().view) {
  Mode().single = kv::doc::ReadAppDword(kSingleDocMode, 0) != 0 ? TRUE : FALSE;
}

CKorvantaDocTemplate* CKorvantaDocTemplate::Get() {
  // Lives for the whole process; its documents close with the application.
  if (Instance() == nullptr) Instance() = new CKorvantaDocTemplate();
  return Instance();
}

void CKorvantaDocTemplate::SetProjectViewClasses(const CRuntimeClass* frame, const CRuntimeClass* view) {
  ProjectViews() = {frame, view};
  if (CKorvantaDocTemplate* tpl = Instance()) {
    tpl->m_pFrameClass = frame;
    tpl->m_pViewClass = view;
  }
}

void CKorvantaDocTemplate::SetSingleDocMode(BOOL on) {
  Mode().single = on ? TRUE : FALSE;
  kv::doc::WriteAppDword(kSingleDocMode, Mode().single ? 1 : 0);
}

BOOL CKorvantaDocTemplate::GetSingleDocMode() { return Mode().single; }
BOOL CKorvantaDocTemplate::IsSingleDocModeSuspended() { return Mode().suspended; }

void CKorvantaDocTemplate::SuspendSingleDocMode(BOOL suspend) {
  ModeState& mode = Mode();
  if (suspend) {
    if (mode.suspended) return;
    mode.kept = mode.single;
    mode.single = FALSE;
    mode.suspended = TRUE;
  } else if (mode.suspended) {
    mode.suspended = FALSE;
    mode.single = mode.kept;
  }
}

CKorvantaDoc* CKorvantaDocTemplate::GetNextDoc(std::size_t& position) const {
  while (position < m_docList.size()) {
    if (auto* doc = dynamic_cast<CKorvantaDoc*>(m_docList[position++])) return doc;
  }
  return nullptr;
}

BOOL CKorvantaDocTemplate::CloseAllDocuments() {
  while (!m_docList.empty()) {
    CDocument* first = m_docList.front();
    if (!first->SaveModified()) return FALSE;
    first->OnCloseDocument();
    // A document that stayed open (its frame refused to go) would be asked forever.
    if (!m_docList.empty() && m_docList.front() == first) return FALSE;
  }
  return TRUE;
}

CDocument* CKorvantaDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible) {
  if (Mode().single) {
    if (kv::transport::Control().IsPlaying()) return nullptr;
    if (!CloseAllDocuments()) return nullptr;
  }
  CDocument* opened = CBaseDocTemplate::OpenDocumentFile(path, makeVisible);
  auto* doc = dynamic_cast<CKorvantaDoc*>(opened);
  if (doc == nullptr) return opened;
  doc->BringChildFramesToFront(dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()));
  if (!Mode().single && !m_docList.empty()) {
    CDocument* first = m_docList.front();
    if (first != doc && !first->IsModified() && first->GetPathName().IsEmpty()) first->OnCloseDocument();
  }
  CSeq* seq = doc->GetSeq();
  if (seq != nullptr && seq->m_pAudDoc != nullptr) {
    KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
    if (automation.Get() != nullptr) doc->ConvertConsoleGroups(automation.Get(), nullptr);
  }
  return doc;
}
