#include "views/auxviews/placementframe.h"

#include "app/framework/recordio.h"

IMPLEMENT_DYNAMIC(CPlacementViewFrame, CEmptyViewFrame)

BOOL CPlacementViewFrame::SaveViewData(CFile* file, BOOL) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (m_hWnd != nullptr) GetWindowPlacement(&placement);
  try {
    kv::rec::WritePlacement(file, placement);
  } catch (const CFileException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CPlacementViewFrame::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) {
  if (size != 44) return FALSE;
  WINDOWPLACEMENT placement{};
  try {
    placement = kv::rec::ReadPlacement(file);
  } catch (const CFileException&) {
    return FALSE;
  }
  if (m_hWnd != nullptr) SetWindowPlacement(&placement);
  return TRUE;
}
