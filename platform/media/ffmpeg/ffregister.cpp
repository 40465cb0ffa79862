#include "platform/media/ffmpeg/ffregister.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/reg_util.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/win/registry.h"

namespace kv::media {
namespace {

HRESULT Hand(HRESULT (*make)(IBaseFilter**), IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  IBaseFilter* filter = nullptr;
  HRESULT hr = make(&filter);
  if (FAILED(hr)) return hr;
  hr = filter->QueryInterface(iid, ppv);
  filter->Release();
  return hr;
}

GUID EncoderClsid(int codec) {
  GUID clsid = CLSID_FFmpegVideoEncoder;
  clsid.Data1 += static_cast<unsigned long>(codec);
  return clsid;
}

template <int Codec>
HRESULT CreateEncoder(IUnknown* outer, REFIID iid, void** ppv) {
  return Hand([](IBaseFilter** out) { return CreateFFmpegVideoEncoder(Codec, out); }, outer, iid, ppv);
}

struct Encoder {
  int codec;
  GUID clsid;
  const char* name;
  HRESULT (*create)(IUnknown*, REFIID, void**);
};
const Encoder kEncoders[] = {
    {AV_CODEC_ID_MJPEG, EncoderClsid(AV_CODEC_ID_MJPEG), "MJPEG Compressor", &CreateEncoder<AV_CODEC_ID_MJPEG>},
    {AV_CODEC_ID_MPEG4, EncoderClsid(AV_CODEC_ID_MPEG4), "MPEG-4 Compressor", &CreateEncoder<AV_CODEC_ID_MPEG4>},
    {AV_CODEC_ID_FFV1, EncoderClsid(AV_CODEC_ID_FFV1), "FFV1 Compressor", &CreateEncoder<AV_CODEC_ID_FFV1>},
};

bool Encodes(int codec) { return avcodec_find_encoder(static_cast<AVCodecID>(codec)) != nullptr; }

// The decoders take any subtype of their major type; their input pins refuse what the library
// cannot decode.
const REGPINTYPES kAudioIn[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const REGPINTYPES kAudioOut[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
const REGPINTYPES kVideoIn[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGPINTYPES kPictures[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_I420}};
const REGFILTERPINS kAudioPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kAudioIn},
    {u"Out", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kAudioOut},
};
const REGFILTERPINS kVideoPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kVideoIn},
    {u"Out", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kPictures},
};

struct Decoder {
  const CLSID* clsid;
  const char16_t* name;
  const REGFILTERPINS* pins;
};
const Decoder kDecoders[] = {
    {&CLSID_FFmpegAudioDecoder, u"FFmpeg Audio Decoder", kAudioPins},
    {&CLSID_FFmpegVideoDecoder, u"FFmpeg Video Decoder", kVideoPins},
};

std::string InstanceKey(const CLSID& category, const std::string& instance) {
  return "CLSID\\" + GuidToString(category) + "\\Instance\\" + instance;
}
constexpr const char* kPcmInstance = "PCM";

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : MakeHresult(0x80070000u | (rc & 0xFFFF)); }

}  // namespace

std::span<const FFmpegClass> FFmpegClasses() {
  static const std::vector<FFmpegClass> classes = [] {
    std::vector<FFmpegClass> list = {
        {&CLSID_FFmpegAudioDecoder, "FFmpeg Audio Decoder",
         [](IUnknown* outer, REFIID iid, void** ppv) { return Hand(&CreateFFmpegAudioDecoder, outer, iid, ppv); }},
        {&CLSID_FFmpegVideoDecoder, "FFmpeg Video Decoder",
         [](IUnknown* outer, REFIID iid, void** ppv) { return Hand(&CreateFFmpegVideoDecoder, outer, iid, ppv); }},
    };
    for (const Encoder& e : kEncoders)
      if (Encodes(e.codec)) list.push_back({&e.clsid, e.name, e.create});
    return list;
  }();
  return classes;
}

HRESULT RegisterFFmpegFilters(IFilterMapper2* mapper) {
  if (mapper == nullptr) return E_POINTER;
  for (const Decoder& d : kDecoders) {
    const REGFILTER2 rf2{1, MERIT_NORMAL, 2, d.pins};
    HRESULT hr = mapper->RegisterFilter(*d.clsid, d.name, nullptr, nullptr, nullptr, &rf2);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = mapper->CreateCategory(CLSID_VideoCompressorCategory, MERIT_NORMAL, u"Video Compressors");
  if (SUCCEEDED(hr)) hr = mapper->CreateCategory(CLSID_AudioCompressorCategory, MERIT_NORMAL, u"Audio Compressors");
  // Compressors are chosen by name, never by intelligent connect.
  for (const Encoder& e : kEncoders) {
    if (FAILED(hr)) return hr;
    if (!Encodes(e.codec)) continue;
    GUID subtype = FFmpegSubtype(e.codec);
    const REGPINTYPES packets[] = {{&MEDIATYPE_Video, &subtype}};
    const REGFILTERPINS pins[] = {
        {u"In", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kPictures},
        {u"Out", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, packets},
    };
    const REGFILTER2 rf2{1, MERIT_DO_NOT_USE, 2, pins};
    const std::u16string name(e.name, e.name + std::char_traits<char>::length(e.name));
    hr = mapper->RegisterFilter(e.clsid, name.c_str(), nullptr, &CLSID_VideoCompressorCategory, nullptr, &rf2);
  }
  if (FAILED(hr)) return hr;
  const std::string key = InstanceKey(CLSID_AudioCompressorCategory, kPcmInstance);
  return FromWin32(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, key, "FriendlyName", kPcmInstance));
}

HRESULT UnregisterFFmpegFilters(IFilterMapper2* mapper) {
  if (mapper == nullptr) return E_POINTER;
  HRESULT result = S_OK;
  auto keep = [&result](HRESULT hr) {
    if (FAILED(hr) && hr != VFW_E_NOT_FOUND && SUCCEEDED(result)) result = hr;
  };
  for (const Decoder& d : kDecoders) keep(mapper->UnregisterFilter(nullptr, nullptr, *d.clsid));
  for (const Encoder& e : kEncoders) {
    keep(mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, nullptr, e.clsid));
    keep(mapper->UnregisterFilter(nullptr, nullptr, e.clsid));
  }
  const LONG rc = kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, InstanceKey(CLSID_AudioCompressorCategory, kPcmInstance));
  if (rc != ERROR_FILE_NOT_FOUND) keep(FromWin32(rc));
  return result;
}

}  // namespace kv::media
