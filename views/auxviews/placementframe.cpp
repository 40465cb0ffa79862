#include "views/auxviews/placementframe.h"

#include "app/framework/recordio.h"

BOOL SaveFramePlacement(CWnd* frame, CFile* file) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (frame->m_hWnd != nullptr) frame->GetWindowPlacement(&placement);
  try {
    kv::rec::WritePlacement(file, placement);
  } catch (const CFileException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL RestoreFramePlacement(CWnd* frame, CFile* file, DWORD size) {
  if (size != 44) return FALSE;
  WINDOWPLACEMENT placement{};
  try {
    placement = kv::rec::ReadPlacement(file);
  } catch (const CFileException&) {
    return FALSE;
  }
  if (frame->m_hWnd != nullptr) frame->SetWindowPlacement(&placement);
  return TRUE;
}

IMPLEMENT_DYNAMIC(CPlacementViewFrame, CEmptyViewFrame)

BOOL CPlacementViewFrame::SaveViewData(CFile* file, BOOL) { return SaveFramePlacement(this, file); }

BOOL CPlacementViewFrame::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) {
  return RestoreFramePlacement(this, file, size);
}
