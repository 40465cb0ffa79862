#include "views/staff/staffdraw.h"

int DrawMeterKeyStaff(CDC*, const RECT&, const MeterKeyEntry&) { return 0; }
