#include "app/shell/screencolor.h"

COLORREF GetScreenColor(int entry) {
  switch (entry) {
    case 2:  // measure lines
      return RGB(128, 128, 128);
    case 18:  // "Markierungen"
      return RGB(255, 204, 153);
    case 19:  // "Tonhöhen-Markierungen"
      return RGB(0, 226, 197);
    case 20:  // "Schleifenzeigen"
      return RGB(255, 255, 128);
    case 21:  // "Punch-Zeiten"
      return RGB(255, 0, 128);
    case 32:  // "Spuransicht: Hintergrund"
      return RGB(160, 160, 164);
    default:
      return RGB(128, 128, 128);
  }
}
