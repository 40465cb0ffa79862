// The MDI frame of an auxiliary view whose stored data is the frame's 44-byte window placement.
#pragma once

#include "app/views/emptyviewframe.h"

// The frame's placement as 44 bytes: FALSE on a file error while writing. A record of another
// size or a short read is refused and changes nothing.
BOOL SaveFramePlacement(CWnd* frame, CFile* file);
BOOL RestoreFramePlacement(CWnd* frame, CFile* file, DWORD size);

class CPlacementViewFrame : public CEmptyViewFrame {
  DECLARE_DYNAMIC(CPlacementViewFrame)
 public:
  using CEmptyViewFrame::CEmptyViewFrame;
  // A file error while writing reports failure; another size or a short read is refused and
  // changes nothing.
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
};
