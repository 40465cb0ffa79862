// The Windows Media audio writer module ("WMAudSDK"), loaded by name: its entry point makes a
// writer for a target file, and the writer's slots take the attributes, the formats and the samples.
#pragma once

#include "audio/base/audevent.h"
#include "platform/win/types.h"

namespace kv::wma {

inline constexpr const char* kCreateWriterExport = "WMAudioCreateWriter";

// Attribute value types.
inline constexpr DWORD kAttributeNumber = 0, kAttributeText = 1;

class IWMAudioWriter {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Slot 3: a text value is UTF-16 with its terminator, `length` in bytes.
  virtual HRESULT SetAttribute(const char16_t* name, DWORD type, const BYTE* value, DWORD length) = 0;
  virtual HRESULT SetInputFormat(const tWAVEFORMATEX* format) = 0;
  virtual HRESULT SetOutputFormat(DWORD bitRate, DWORD sampleRate, DWORD channels, DWORD reserved) = 0;
  virtual HRESULT Reserved() = 0;
  virtual HRESULT WriteSamples(const BYTE* data, DWORD length) = 0;
  virtual HRESULT Flush() = 0;

 protected:
  ~IWMAudioWriter() = default;
};

using CreateWriter = HRESULT (*)(const char16_t* target, IWMAudioWriter** writer);

}  // namespace kv::wma
