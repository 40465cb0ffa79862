// The compressors' settings interfaces that the AVI export asks for, the page that edits them, and
// the stream type of an MPEG-1 system file.
#pragma once

#include "platform/media/mediaapi.h"

// An MPEG-1 system stream (pictures and sound in one file).
KV_GUID(MEDIASUBTYPE_MPEG1System, 0xE436EB84, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// A compressor's output format, whose block tells its data rate.
KV_GUID(IID_IAMStreamConfig, 0x3A6E5B70, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IAMStreamConfig : public IUnknown {
 public:
  // A new record (DeleteMediaType frees it).
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;

 protected:
  ~IAMStreamConfig() = default;
};
KV_DEFINE_IID(IAMStreamConfig, IID_IAMStreamConfig)

// What a video compressor can be told: key frames and quality (0 to 1).
enum CompressionCaps : long {
  CompressionCaps_CanQuality = 1,
  CompressionCaps_CanCrunch = 2,
  CompressionCaps_CanKeyFrame = 4,
  CompressionCaps_CanBFrame = 8,
  CompressionCaps_CanWindow = 0x10
};
KV_GUID(IID_IAMVideoCompression, 0x3A6E5B71, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IAMVideoCompression : public IUnknown {
 public:
  virtual HRESULT put_KeyFrameRate(long rate) = 0;
  virtual HRESULT get_KeyFrameRate(long* rate) = 0;
  virtual HRESULT put_Quality(double quality) = 0;
  virtual HRESULT get_Quality(double* quality) = 0;
  // Each pointer may be null; capabilities are CompressionCaps bits.
  virtual HRESULT GetInfo(char* version, int* versionLength, char* description, int* descriptionLength,
                          long* defaultKeyFrameRate, long* defaultPFramesPerKey, double* defaultQuality,
                          long* capabilities) = 0;

 protected:
  ~IAMVideoCompression() = default;
};
KV_DEFINE_IID(IAMVideoCompression, IID_IAMVideoCompression)

// The video compressors' property page: key frames, data rate and quality through the two
// interfaces above. The window layer's property frame makes it (platform/media/window).
KV_GUID(CLSID_VideoCompressorPage, 0x3A6E5B72, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
