// The wave format a stored audio stream stands for, as the file's information shows it.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media/ffmpeg/ffmpegfilters.h"

bool kv::media::StreamWaveFormat(const AM_MEDIA_TYPE& type, WAVEFORMATEX* out) {
  if (out == nullptr || type.majortype != MEDIATYPE_Audio) return false;
  if (type.formattype == FORMAT_WaveFormatEx) {
    if (type.pbFormat == nullptr || type.cbFormat < sizeof(WAVEFORMATEX)) return false;
    *out = *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    return true;
  }
  const FFmpegStreamFormat* f = StreamFormatOf(type);
  if (f == nullptr || f->codecType != AVMEDIA_TYPE_AUDIO || f->sampleRate <= 0 || f->channels <= 0) return false;
  *out = WAVEFORMATEX{};
  switch (f->codecId) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE: out->wFormatTag = 1; break;
    case AV_CODEC_ID_PCM_F32LE: out->wFormatTag = 3; break;
    default: out->wFormatTag = 0; break;
  }
  out->nChannels = static_cast<WORD>(f->channels);
  out->nSamplesPerSec = static_cast<DWORD>(f->sampleRate);
  out->wBitsPerSample = static_cast<WORD>(f->bitsPerCodedSample > 0 ? f->bitsPerCodedSample : f->bitsPerRawSample);
  out->nBlockAlign = static_cast<WORD>(f->blockAlign);
  out->nAvgBytesPerSec = static_cast<DWORD>(f->bitRate / 8);
  return true;
}
