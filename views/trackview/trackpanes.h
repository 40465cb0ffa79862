// The track view's pane that has no content of its own yet: the header above the track strips.
#pragma once

#include "views/trackview/mainsdataview.h"
#include "views/trackview/mainsview.h"



class CTrackPropsHeaderView : public CView {
  DECLARE_DYNCREATE(CTrackPropsHeaderView)
 public:
  void OnDraw(CDC* dc) override;
};
