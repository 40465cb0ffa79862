#include "app/controls/staffdraw.h"

int DrawMeterKeyStaff(CDC*, const RECT&, const MeterKeyEntry&) { return 0; }
