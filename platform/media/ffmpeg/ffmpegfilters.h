// Media files through the FFmpeg libraries: a file source that splits the file into one output
// pin per stream (the packets as stored, with their codec's parameters in the format block) and
// decoders that turn those packets into PCM and pictures. The graph manager inserts the
// decoders, found through the filter mapper, when it connects a compressed pin.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/media/baseclasses.h"
#include "platform/media/seeking.h"
#include "platform/ui/gdiapi.h"

// A stored stream: subtype {codec id, ...} of the family below, format block FFmpegStreamFormat
// followed by the codec's extra data.
KV_GUID(FORMAT_FFmpegStream, 0x6B1D0F10, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(CLSID_FFmpegSource, 0x6B1D0F11, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(CLSID_FFmpegAudioDecoder, 0x6B1D0F12, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(CLSID_NullAudioRenderer, 0x6B1D0F14, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(CLSID_FFmpegVideoDecoder, 0x6B1D0F15, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(CLSID_VideoRenderer, 0x70E102B0, 0x5556, 0x11CE, 0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5F);
KV_GUID(CLSID_AviMux, 0xE2510970, 0xF137, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
// The compressors' class ids: this one with the codec id added to its first field.
KV_GUID(CLSID_FFmpegVideoEncoder, 0x6B1E0000, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(CLSID_CutListSource, 0x6B1D0F16, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
KV_GUID(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Planar 4:2:0 pictures, top-down: the luma plane, then the two chroma planes of half width and
// height (even sizes only).
KV_GUID(MEDIASUBTYPE_I420, 0x30323449, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// The format block of an uncompressed picture.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

namespace kv::media {

struct FFmpegStreamFormat {
  int codecType;  // the library's media type
  int codecId;
  unsigned codecTag;
  int format;
  long long bitRate;
  int bitsPerCodedSample;
  int bitsPerRawSample;
  int profile;
  int level;
  int width;
  int height;
  int channels;
  int sampleRate;
  int blockAlign;
  int frameSize;
  int timeBaseNum, timeBaseDen;
  int frameRateNum, frameRateDen;
  long long duration;  // 100-ns units, 0 when unknown
  int extradataSize;
};

// The subtype of a codec's packets, and back (false for another subtype).
GUID FFmpegSubtype(int codecId);
bool FFmpegCodecOf(const GUID& subtype, int* codecId);
// The stream's record inside a media type of the family; null for another type or a short block.
const FFmpegStreamFormat* StreamFormatOf(const AM_MEDIA_TYPE& type);
// The wave format of an audio type: a WAVEFORMATEX block as it stands, or what a stored stream
// of the family holds (format tag 1 for integer PCM, 3 for float, 0 for any other codec); false
// for another type.
bool StreamWaveFormat(const AM_MEDIA_TYPE& type, WAVEFORMATEX* out);

}  // namespace kv::media

// The source over the file (UTF-8 name): a filter with one output pin per stream, named
// "Video", "Audio" (a number appended from the second of a kind). VFW_E_NOT_FOUND_FILE,
// VFW_E_UNKNOWN_FILE_TYPE, E_POINTER, E_OUTOFMEMORY.
HRESULT CreateFFmpegSource(const char* file, IBaseFilter** out);
// Packets of any audio codec the library decodes in, interleaved 32-bit float or 16-bit PCM out
// at the rate the downstream pin asks for (else the stream's own), with the stream's channels.
HRESULT CreateFFmpegAudioDecoder(IBaseFilter** out);
// "Default DirectSound Device": takes PCM, plays nothing, completes at the end of its stream.
HRESULT CreateNullAudioRenderer(IBaseFilter** out);
// Packets of any video codec the library decodes in, bottom-up 32-bit BGRX pictures out.
HRESULT CreateFFmpegVideoDecoder(IBaseFilter** out);

namespace kv::media {
// At least count buffers of size bytes from the allocator; E_FAIL when it grants smaller ones.
inline HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count, long size) {
  if (request->cBuffers < count) request->cBuffers = count;
  if (request->cbBuffer < size) request->cbBuffer = size;
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < size ? E_FAIL : S_OK;
}

// The type of bottom-up 32-bit pictures of the size, one every frame (0: unknown) 100 ns.
HRESULT MakePictureType(int width, int height, REFERENCE_TIME frame, CMediaType* type);
// The same picture as planar 4:2:0 (MEDIASUBTYPE_I420); E_INVALIDARG for an odd size.
HRESULT MakePlanarPictureType(int width, int height, REFERENCE_TIME frame, CMediaType* type);
// Whether the type is one of MakePictureType's or MakePlanarPictureType's with a sane size.
bool IsPictureType(const CMediaType& type, bool planar);

// An input pin whose filter takes the samples and the end of the stream: Owner has
// Receive(IMediaSample*) and EndOfStream(), called once the pin's own checks pass.
template <class Owner>
class CForwardingInPin : public CBaseInputPin {
 public:
  CForwardingInPin(const char* objectName, CBaseFilter* filter, Owner* owner, CCritSec* lock, HRESULT* hr,
                   LPCWSTR name)
      : CBaseInputPin(objectName, filter, lock, hr, name), m_pOwner(owner) {}
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    return hr != S_OK ? hr : m_pOwner->Receive(sample);
  }
  HRESULT EndOfStream() override {
    HRESULT hr = CheckStreaming();
    return hr != S_OK ? hr : m_pOwner->EndOfStream();
  }

 protected:
  Owner* m_pOwner;
};

// An element of a cut list: a file from its trim start to its trim end, or (no file) a gap of
// trim end - trim start.
struct CutElement {
  std::string file;
  REFERENCE_TIME trimStart = 0;
  REFERENCE_TIME trimEnd = 0;
};
// The picture the video renderer shows: a bottom-up 32-bit picture of width x height.
struct VideoFrame {
  int width = 0;
  int height = 0;
  REFERENCE_TIME start = 0;
  std::vector<unsigned char> pixels;
};
}  // namespace kv::media
// "Video Renderer": each picture at its time on the graph's clock (at once without a clock); a
// paused graph holds the first picture that arrived. The window comes from the window layer.
HRESULT CreateVideoRenderer(IBaseFilter** out);
// The picture the renderer shows now; false before the first one (or for another filter).
bool CurrentVideoFrame(IBaseFilter* renderer, kv::media::VideoFrame* out);
// `read` with the picture the renderer shows now, where it lies: the renderer takes no new one
// until it returns. False, not called, before the first one (or for another filter).
bool ReadVideoFrame(IBaseFilter* renderer, const std::function<void(const kv::media::VideoFrame&)>& read);
// Waits until the paused renderer holds the picture of its position; false when none came
// within the time (the stream ended, the renderer left the pause, or another filter).
bool AwaitVideoPicture(IBaseFilter* renderer, long milliseconds);
// A compressor of the library's codec (MJPEG, MPEG-4 Part 2, FFV1): pictures of the video
// renderer's form in, its packets out. REGDB_E_CLASSNOTREG for a codec the library cannot encode.
HRESULT CreateFFmpegVideoEncoder(int codecId, IBaseFilter** out);
// A key frame every keyFrameRate frames, a data rate in bits per second and a quality of 0 .. 1
// (each negative, the data rate also 0: the codec's default); for the next run. E_NOINTERFACE for
// another filter.
HRESULT SetVideoEncoderOptions(IBaseFilter* encoder, long keyFrameRate, long dataRate, double quality);
// The AVI multiplexer and file writer: an input pin per stream (a new one appears when the last
// is connected), the file named by SetAviWriterFile; EC_COMPLETE once every input has ended.
HRESULT CreateAviWriter(IBaseFilter** out);
HRESULT SetAviWriterFile(IBaseFilter* writer, const char* file);
// One stream of pictures of the elements in order, at the size and rate of the first file:
// gaps as black pictures. E_INVALIDARG for a negative or reversed trim; the first file's
// VFW_E_NOT_FOUND_FILE, VFW_E_UNKNOWN_FILE_TYPE; VFW_E_NOT_FOUND without a file element.
HRESULT CreateCutListSource(const std::vector<kv::media::CutElement>& elements, IBaseFilter** out);
