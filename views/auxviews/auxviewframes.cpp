#include "views/auxviews/auxviewframes.h"

#include <cstring>
#include <vector>

#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"

#include "app/views/shellwnds.h"
#include "views/auxviews/fileinfo/fileinfoview.h"
#include "views/auxviews/loopconstr/loopconstrview.h"
#include "views/auxviews/tempo/tempoview.h"

IMPLEMENT_DYNCREATE(CLoopConstrViewMDIFrame, CEmptyViewFrame)

CBaseAppViewFactory* CLoopConstrViewMDIFrame::GetFactory() { return &GetLoopConstrViewFactory(); }

void CLoopConstrViewMDIFrame::GetTitle(CString& title) {
  CEmptyViewFrame::GetTitle(title);
  title += " - Schleifen-Manager";
}

namespace {
CLoopConstrView* LoopViewOf(CFrameWnd* frame) { return dynamic_cast<CLoopConstrView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST)); }
}  // namespace

BOOL CLoopConstrViewMDIFrame::SaveViewData(CFile* file, BOOL) {
  CLoopConstrView* view = LoopViewOf(this);
  if (file == nullptr || view == nullptr) return FALSE;
  LoopViewData data = view->GetViewData();
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(&placement);
  placement.length = sizeof placement;
  static_assert(sizeof placement == LoopViewData::kPlacementSize);
  std::memcpy(data.placement.data(), &placement, sizeof placement);
  const std::vector<BYTE> bytes = data.Write();
  try {
    file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
  } catch (CFileException*) {
    return FALSE;
  }
  return TRUE;
}

BOOL CLoopConstrViewMDIFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL) {
  CLoopConstrView* view = LoopViewOf(this);
  if (file == nullptr || classId == nullptr || view == nullptr) return FALSE;
  const std::size_t want = LoopViewData::RecordSize(*classId, CLSID_LoopConstrView, size);
  if (want == 0) return FALSE;
  std::vector<BYTE> bytes(want, 0);
  UINT read = 0;
  try {
    read = file->Read(bytes.data(), static_cast<UINT>(want));
  } catch (CFileException*) {
    return FALSE;
  }
  LoopViewData data = view->GetViewData();
  if (!data.Read(bytes.data(), read, want)) return FALSE;
  view->ApplyViewData(data);
  WINDOWPLACEMENT placement{};
  std::memcpy(&placement, data.placement.data(), sizeof placement);
  placement.length = sizeof placement;
  CalcInitialFrameRect(&placement);
  view->RecalcExtent();
  return TRUE;
}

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
