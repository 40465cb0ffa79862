// The media parameter faces of automatable objects: values and envelopes in (IMediaParams),
// parameter descriptions (IMediaParamInfo), touch and timed holds (IMediaParamsCapture). The
// mixers' parameter collections and effect plug-ins implement them; parameter connections call
// them.
#pragma once

#include "platform/com/unknown.h"
#include "platform/media/mprecords.h"

using MP_DATA = float;
using MP_TIMEDATA = DWORD;

inline constexpr DWORD kMpAllParams = 0xFFFFFFFFu;  // "every parameter", refused where one is meant

// mopCaps of a parameter: which envelope shapes it accepts.
inline constexpr DWORD MP_CAPS_CURVE_JUMP = MP_CURVE_JUMP;
inline constexpr DWORD MP_CAPS_CURVE_LINEAR = MP_CURVE_LINEAR;
inline constexpr DWORD MP_CAPS_CURVE_SQUARE = MP_CURVE_SQUARE;
inline constexpr DWORD MP_CAPS_CURVE_INVSQUARE = MP_CURVE_INVSQUARE;
inline constexpr DWORD MP_CAPS_CURVE_SINE = MP_CURVE_SINE;

// The time format of reference times (100 ns).
KV_GUID(GUID_TIME_REFERENCE, 0x93ad712b, 0xdaa0, 0x4ffe, 0xbc, 0x81, 0xb0, 0xce, 0x50, 0x0f, 0xcd, 0xd9);

KV_GUID(IID_IMediaParams, 0x6d6cbb60, 0xa223, 0x44aa, 0x84, 0x2f, 0xa2, 0xf0, 0x67, 0x50, 0xbe, 0x6d);
KV_GUID(IID_IMediaParamInfo, 0x6d6cbb61, 0xa223, 0x44aa, 0x84, 0x2f, 0xa2, 0xf0, 0x67, 0x50, 0xbe, 0x6e);
KV_GUID(IID_IMediaParamsCapture, 0x970FED79, 0x6DEB, 0x4EC4, 0xA6, 0xEE, 0xF7, 0x2C, 0x6B, 0xA5, 0x45, 0xCC);

class IMediaParams : public IUnknown {
 public:
  virtual HRESULT GetParam(DWORD dwParamIndex, MP_DATA* pValue) = 0;
  virtual HRESULT SetParam(DWORD dwParamIndex, MP_DATA value) = 0;
  virtual HRESULT AddEnvelope(DWORD dwParamIndex, DWORD cSegments, MP_ENVELOPE_SEGMENT* pEnvelopeSegments) = 0;
  virtual HRESULT FlushEnvelope(DWORD dwParamIndex, REFERENCE_TIME refTimeStart, REFERENCE_TIME refTimeEnd) = 0;
  virtual HRESULT SetTimeFormat(GUID guidTimeFormat, MP_TIMEDATA mpTimeData) = 0;

 protected:
  ~IMediaParams() = default;
};
KV_DEFINE_IID(IMediaParams, IID_IMediaParams)

class IMediaParamInfo : public IUnknown {
 public:
  virtual HRESULT GetParamCount(DWORD* pdwParams) = 0;
  virtual HRESULT GetParamInfo(DWORD dwParamIndex, MP_PARAMINFO* pInfo) = 0;
  virtual HRESULT GetParamText(DWORD dwParamIndex, WCHAR** ppwchText) = 0;
  virtual HRESULT GetNumTimeFormats(DWORD* pdwNumTimeFormats) = 0;
  virtual HRESULT GetSupportedTimeFormat(DWORD dwFormatIndex, GUID* pguidTimeFormat) = 0;
  virtual HRESULT GetCurrentTimeFormat(GUID* pguidTimeFormat, MP_TIMEDATA* pTimeData) = 0;

 protected:
  ~IMediaParamInfo() = default;
};
KV_DEFINE_IID(IMediaParamInfo, IID_IMediaParamInfo)

class IMediaParamsCapture : public IUnknown {
 public:
  // Flag bit 0: now (a touched control is held at the current position); otherwise the time
  // bounds a timed capture window.
  virtual HRESULT BeginCapture(DWORD dwParamIndex, REFERENCE_TIME rt, DWORD dwFlags) = 0;
  virtual HRESULT EndCapture(DWORD dwParamIndex, REFERENCE_TIME rt, DWORD dwFlags) = 0;

 protected:
  ~IMediaParamsCapture() = default;
};
KV_DEFINE_IID(IMediaParamsCapture, IID_IMediaParamsCapture)
