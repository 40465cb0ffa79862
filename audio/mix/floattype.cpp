#include "audio/mix/floattype.h"

#include "audio/engine/graphutils.h"

HRESULT FillFloatMediaType(CMediaType* mediaType, int channels, int sampleRate) {
  return FillMediaType(mediaType, nullptr, WAVE_FORMAT_IEEE_FLOAT, channels, sampleRate, 32);
}

DWORD AudGetDXErrorText(long hr, char* buffer, unsigned long size) {
  if (buffer != nullptr && size != 0) buffer[0] = 0;
  return AMGetErrorTextA(static_cast<HRESULT>(hr), buffer, static_cast<DWORD>(size));
}
