// What the plug-in tests share: a library's exports called as an installer calls them, whether a
// library is loaded, and the two ends of a test graph (a source that pushes the blocks it is given
// in its one type, a sink that keeps what reaches it).
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/media/baseclasses.h"
#include "testing/plugins/callexport.h"

namespace plugtest {

inline bool Loaded(const char* path) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  ::dlclose(h);
  return true;
}

class SourcePin final : public CBaseOutputPin {
 public:
  SourcePin(CBaseFilter* f, CCritSec* lock, HRESULT* hr, CMediaType type, LONG bufferBytes)
      : CBaseOutputPin("src", f, lock, hr, u"Out"), type_(std::move(type)), bufferBytes_(bufferBytes) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int i, CMediaType* mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    *mt = type_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    request->cbBuffer = bufferBytes_;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    return a->SetProperties(request, &actual);
  }

 private:
  CMediaType type_;
  LONG bufferBytes_;
};

// Takes any audio type (or only `type`, when given); keeps each block and counts the ends.
class SinkPin final : public CBaseInputPin {
 public:
  SinkPin(CBaseFilter* f, CCritSec* lock, HRESULT* hr, const CMediaType* type)
      : CBaseInputPin("sink", f, lock, hr, u"In"), only_(type != nullptr), type_(type != nullptr ? *type : CMediaType()) {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (only_) return *mt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return *mt->Type() == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Receive(IMediaSample* s) override {
    HRESULT hr = CBaseInputPin::Receive(s);
    if (hr != S_OK) return hr;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    blocks.emplace_back(p, p + s->GetActualDataLength());
    return S_OK;
  }
  HRESULT EndOfStream() override {
    ++ended;
    return S_OK;
  }
  // Every block's samples one after the other.
  std::vector<float> Floats() const {
    std::vector<float> out;
    for (const auto& b : blocks) {
      const size_t at = out.size();
      out.resize(at + b.size() / 4);
      std::memcpy(out.data() + at, b.data(), b.size() / 4 * 4);
    }
    return out;
  }

  std::vector<std::vector<BYTE>> blocks;
  int ended = 0;

 private:
  bool only_;
  CMediaType type_;
};

// A source (with a type) or a sink (the type it takes, or null for any audio).
class EndFilter final : public CBaseFilter {
 public:
  EndFilter(bool source, const CMediaType* type, LONG bufferBytes = 4000)
      : CBaseFilter("end", nullptr, &cs_, GUID_NULL) {
    HRESULT hr = S_OK;
    if (source)
      out = new SourcePin(this, &cs_, &hr, *type, bufferBytes);
    else
      in = new SinkPin(this, &cs_, &hr, type);
  }
  ~EndFilter() override {
    delete out;
    delete in;
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n != 0 ? nullptr : out != nullptr ? static_cast<CBasePin*>(out) : in; }

  SourcePin* out = nullptr;
  SinkPin* in = nullptr;

 private:
  CCritSec cs_;
};

// The filter's first pin of the direction, with a reference; null when none.
inline IPin* PinOf(IBaseFilter* f, PIN_DIRECTION want) {
  kv::ComPtr<IEnumPins> pins;
  if (f->EnumPins(&pins) != S_OK) return nullptr;
  IPin* p = nullptr;
  while (pins->Next(1, &p, nullptr) == S_OK) {
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    if (d == want) return p;
    p->Release();
  }
  return nullptr;
}

}  // namespace plugtest
