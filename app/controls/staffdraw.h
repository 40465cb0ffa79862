// Small notation drawings that other windows borrow from the staff view.
#pragma once

#include "core/metermap.h"
#include "platform/ui/gdi.h"

// A small five-line staff with the entry's key signature and meter, sized to the rectangle; 0
// when no font fits. Until the staff view's music font is in, nothing is drawn and 0 comes back.
int DrawMeterKeyStaff(CDC* dc, const RECT& rect, const MeterKeyEntry& entry);
