#include "views/auxviews/auxviewframes.h"

#include "app/views/shellwnds.h"
#include "views/auxviews/fileinfo/fileinfoview.h"
#include "views/auxviews/loopconstr/loopconstrview.h"
#include "views/auxviews/tempo/tempoview.h"

CTempoViewFactory::CTempoViewFactory()
    : CFixedViewFactory({CLSID_TempoView, GUID_ViewCategoryA, 418, 18182, 371, TRUE, RUNTIME_CLASS(CTempoViewMDIFrame),
                         RUNTIME_CLASS(CTempoView)}) {}

const CRuntimeClass* CTempoViewFactory::GetFrameClass(const GUID* kind) {
  if (kind != nullptr && *kind == GUID_FloatingFrame) return RUNTIME_CLASS(CTempoViewFloatingFrame);
  return CFixedViewFactory::GetFrameClass(kind);
}

CLoopConstrViewFactory::CLoopConstrViewFactory()
    : CFixedViewFactory({CLSID_LoopConstrView, GUID_ViewCategoryB, 682, 18292, 683, FALSE,
                         RUNTIME_CLASS(CLoopConstrViewMDIFrame), RUNTIME_CLASS(CLoopConstrView)}) {}

CFileInfoViewFactory::CFileInfoViewFactory()
    : CFixedViewFactory({CLSID_FileInfoView, GUID_ViewCategoryB, 422, 0, 510, TRUE, RUNTIME_CLASS(CFileInfoViewFrame),
                         RUNTIME_CLASS(CFileInfoView)}) {}

CTempoViewFactory& GetTempoViewFactory() {
  static CTempoViewFactory factory;
  return factory;
}

CLoopConstrViewFactory& GetLoopConstrViewFactory() {
  static CLoopConstrViewFactory factory;
  return factory;
}

CFileInfoViewFactory& GetFileInfoViewFactory() {
  static CFileInfoViewFactory factory;
  return factory;
}
