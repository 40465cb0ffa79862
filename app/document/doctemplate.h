// The program's one document template: every project opens with a track view, single-document
// mode closes the open projects first, and an opened project's older console groups become
// automation gangs.
#pragma once

#include <cstddef>

#include "app/framework/basedoc.h"

class CKorvantaDoc;

class CKorvantaDocTemplate : public CBaseDocTemplate {
 public:
  // The resource of the project document's menu, accelerators, icon and strings.
  static constexpr UINT kResourceId = 158;

  // Made on the first call and never replaced.
  static CKorvantaDocTemplate* Get();
  // The frame and view every project opens with: the track view's, whose factory sets them as it
  // registers (the template made before then takes them as well).
  static void SetProjectViewClasses(const CRuntimeClass* frame, const CRuntimeClass* view);

  // Stores the mode and writes "SingleDocMode".
  static void SetSingleDocMode(BOOL on);
  static BOOL GetSingleDocMode();
  // Set: unless already suspended, keeps the mode and turns it off. Clear: ends a suspension and
  // puts the kept mode back.
  static void SuspendSingleDocMode(BOOL suspend);
  static BOOL IsSingleDocModeSuspended();

  // The document at `position` as a project document, `position` stepping on; null at the end.
  CKorvantaDoc* GetNextDoc(std::size_t& position) const;

  // In single-document mode the open projects are closed first (nothing opens while the
  // transport plays or when a save question is cancelled); outside it an untouched untitled
  // project gives way to the new one.
  CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;

 private:
  CKorvantaDocTemplate();
  // Asks and closes every open document; FALSE when one refused.
  BOOL CloseAllDocuments();
};
