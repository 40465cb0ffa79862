// The media-file back end over libsndfile: an audio file has one audio stream.
#include <sndfile.h>
#include <sys/stat.h>

#include "platform/media/mediafile.h"

namespace kv::media {

HRESULT ProbeMediaFile(const std::string& path, std::vector<MediaStreamInfo>* streams) {
  if (streams == nullptr) return E_POINTER;
  streams->clear();
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return VFW_E_NOT_FOUND_FILE;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return VFW_E_UNKNOWN_FILE_TYPE;
  MediaStreamInfo s{};
  s.majorType = MEDIATYPE_Audio;
  s.seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
  int sub = info.format & SF_FORMAT_SUBMASK;
  bool isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
  int bits = 16;
  switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bits = 32; break;
    case SF_FORMAT_DOUBLE: bits = 64; break;
    default: bits = 16; break;
  }
  s.wave.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  s.wave.nChannels = static_cast<WORD>(info.channels);
  s.wave.nSamplesPerSec = static_cast<DWORD>(info.samplerate);
  s.wave.wBitsPerSample = static_cast<WORD>(bits);
  s.wave.nBlockAlign = static_cast<WORD>(info.channels * bits / 8);
  s.wave.nAvgBytesPerSec = s.wave.nBlockAlign * s.wave.nSamplesPerSec;
  s.subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  streams->push_back(s);
  sf_close(file);
  return S_OK;
}

}  // namespace kv::media
