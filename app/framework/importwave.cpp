#include "app/framework/importwave.h"

BOOL ImportWaveFile(CBaseDocument*, LPCSTR, const CXTime&, int) { return FALSE; }
