// The media-file back end over the FFmpeg libraries: every audio and video stream of the file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <mutex>

#include "platform/media/mediafile.h"

namespace kv::media {

HRESULT ProbeMediaFile(const std::string& path, std::vector<MediaStreamInfo>* streams) {
  if (streams == nullptr) return E_POINTER;
  streams->clear();
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return VFW_E_NOT_FOUND_FILE;
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return VFW_E_UNKNOWN_FILE_TYPE;
  }
  const double whole = format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0.0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    const AVCodecParameters* p = s->codecpar;
    MediaStreamInfo info{};
    info.seconds = s->duration > 0 ? static_cast<double>(s->duration) * av_q2d(s->time_base) : whole;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      info.majorType = MEDIATYPE_Video;
      const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
      info.framesPerSecond = rate.den > 0 ? av_q2d(rate) : 0.0;
      info.subtype = GUID_NULL;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->ch_layout.nb_channels > 0) {
      info.majorType = MEDIATYPE_Audio;
      // Stored floats stay floats; everything else is read as integer samples of its own width.
      const bool isFloat = p->codec_id == AV_CODEC_ID_PCM_F32LE || p->codec_id == AV_CODEC_ID_PCM_F64LE;
      int bits = av_get_bits_per_sample(p->codec_id);
      if (bits <= 0) bits = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : 16;
      info.wave.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
      info.wave.nChannels = static_cast<WORD>(p->ch_layout.nb_channels);
      info.wave.nSamplesPerSec = static_cast<DWORD>(p->sample_rate);
      info.wave.wBitsPerSample = static_cast<WORD>(bits);
      info.wave.nBlockAlign = static_cast<WORD>(info.wave.nChannels * ((bits + 7) / 8));
      info.wave.nAvgBytesPerSec = info.wave.nBlockAlign * info.wave.nSamplesPerSec;
      info.subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    } else {
      continue;
    }
    streams->push_back(info);
  }
  avformat_close_input(&format);
  return streams->empty() ? VFW_E_UNKNOWN_FILE_TYPE : S_OK;
}

}  // namespace kv::media
