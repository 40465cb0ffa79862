// The engine's float stream type and the text of a filter-layer result code.
#pragma once

#include "platform/media/baseclasses.h"

// 32-bit float (tag 3) wave format of the channels and rate, subtype PCM, fixed-size samples of
// one block align; E_OUTOFMEMORY leaves the type otherwise untouched.
HRESULT FillFloatMediaType(CMediaType* mediaType, int channels, int sampleRate);

// Clears the buffer, then the text of hr as AMGetErrorTextA gives it; returns its result.
DWORD AudGetDXErrorText(long hr, char* buffer, unsigned long size);
