// The kinds' default pictures, loaded when the panel library starts.
#pragma once

#include "panels/clusters/sharedbitmap.h"

struct PanelStockPictures {
  CSharedBitmap slider;       // "PNLFORESLID"
  CSharedBitmap knobFace;     // "PNLBACKKNOB"
  CSharedBitmap knobPointer;  // "PNLFOREKNOB"
  CSharedBitmap buttonBack;   // "PNLBACKBUTT"
  CSharedBitmap buttonFore;   // "PNLFOREBUTT"
  CSharedBitmap wallpaper;    // "PANELWALLPAPER"
};

PanelStockPictures& PanelStock();
