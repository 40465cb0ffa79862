// The wrapper filter: a media object behind one input and one output pin.
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/media/plugin/plugin_base.h"

namespace {

using kv::plugin::CTransformBase;

// A media sample seen as a media buffer (the payload is the sample's).
class CSampleBuffer final : public kv::ComObject<IMediaBuffer> {
 public:
  explicit CSampleBuffer(IMediaSample* sample) : ComObject(nullptr), sample_(sample) { sample_->AddRef(); }
  ~CSampleBuffer() override { sample_->Release(); }
  HRESULT SetLength(DWORD length) override { return sample_->SetActualDataLength(LONG(length)); }
  HRESULT GetMaxLength(DWORD* maxLength) override {
    if (maxLength == nullptr) return E_POINTER;
    *maxLength = DWORD(sample_->GetSize());
    return S_OK;
  }
  HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override {
    if (buffer == nullptr && length == nullptr) return E_POINTER;
    BYTE* p = nullptr;
    HRESULT hr = sample_->GetPointer(&p);
    if (FAILED(hr)) return hr;
    if (buffer != nullptr) *buffer = p;
    if (length != nullptr) *length = DWORD(sample_->GetActualDataLength());
    return S_OK;
  }

 private:
  IMediaSample* sample_;
};

class CDMOWrapperFilter final : public CTransformBase, public IDMOWrapperFilter {
 public:
  explicit CDMOWrapperFilter(IUnknown* outer) : CTransformBase("media object wrapper", outer, CLSID_DMOWrapperFilter, nullptr) {}
  ~CDMOWrapperFilter() override {
    if (dmo_ != nullptr) dmo_->Release();
  }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IDMOWrapperFilter) return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
    HRESULT hr = CTransformBase::NonDelegatingQueryInterface(iid, ppv);
    // The object's own interfaces (parameters, state, markers) are answered through the filter.
    if (hr == E_NOINTERFACE && dmo_ != nullptr && iid != IID_IUnknown) hr = dmo_->QueryInterface(iid, ppv);
    return hr;
  }

  HRESULT Init(REFCLSID clsidDMO, REFCLSID category) override {
    (void)category;
    CAutoLock lock(&filterLock_);
    if (dmo_ != nullptr) return E_UNEXPECTED;
    IMediaObject* dmo = nullptr;
    HRESULT hr = CoCreateInstance(clsidDMO, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                  reinterpret_cast<void**>(&dmo));
    if (FAILED(hr)) return hr;
    DWORD in = 0, out = 0;
    if (FAILED(dmo->GetStreamCount(&in, &out)) || in != 1 || out != 1) {
      dmo->Release();
      return E_NOTIMPL;
    }
    dmo_ = dmo;
    return S_OK;
  }

  HRESULT CheckInputType(const CMediaType* type) override {
    if (dmo_ == nullptr) return E_UNEXPECTED;
    return dmo_->SetInputType(0, type, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT SetInputType(const CMediaType* type) override {
    if (dmo_ == nullptr) return E_UNEXPECTED;
    if (type == nullptr) {
      dmo_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
      dmo_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
      return S_OK;
    }
    HRESULT hr = dmo_->SetInputType(0, type, 0);
    if (SUCCEEDED(hr)) hr = dmo_->SetOutputType(0, type, 0);
    return hr;
  }
  HRESULT StartStreaming() override { return dmo_ != nullptr ? dmo_->AllocateStreamingResources() : E_UNEXPECTED; }
  HRESULT StopStreaming() override {
    if (dmo_ == nullptr) return S_OK;
    dmo_->Flush();
    return dmo_->FreeStreamingResources();
  }

  HRESULT Receive(IMediaSample* sample) override {
    CSampleBuffer* in = nullptr;
    HRESULT hr = kv::NewComObject(&in, sample);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME s = 0, e = 0;
    bool timed = SUCCEEDED(sample->GetTime(&s, &e));
    DWORD flags = (timed ? DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH : 0) |
                  (sample->IsSyncPoint() == S_OK ? DMO_INPUT_DATA_BUFFERF_SYNCPOINT : 0);
    hr = dmo_->ProcessInput(0, in, flags, s, e - s);
    in->Release();
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    return Drain();
  }

  HRESULT EndOfStream() override {
    // The object's tail comes first.
    HRESULT hr = dmo_->Discontinuity(0);
    if (SUCCEEDED(hr)) hr = Drain();
    if (FAILED(hr)) return hr;
    return CTransformBase::EndOfStream();
  }
  HRESULT EndFlush() override {
    if (dmo_ != nullptr) dmo_->Flush();
    return CTransformBase::EndFlush();
  }

 private:
  // Takes output until the object has none left.
  HRESULT Drain() {
    for (;;) {
      IMediaSample* out = nullptr;
      HRESULT hr = Output()->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      out->SetActualDataLength(0);
      CSampleBuffer* ob = nullptr;
      hr = kv::NewComObject(&ob, out);
      if (FAILED(hr)) {
        out->Release();
        return hr;
      }
      DMO_OUTPUT_DATA_BUFFER db{ob, 0, 0, 0};
      DWORD status = 0;
      hr = dmo_->ProcessOutput(0, 1, &db, &status);
      ob->Release();
      if (SUCCEEDED(hr) && out->GetActualDataLength() > 0) {
        if (db.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
          REFERENCE_TIME s = db.rtTimestamp, e = db.rtTimestamp + db.rtTimelength;
          out->SetTime(&s, &e);
        }
        HRESULT dh = Output()->Deliver(out);
        if (dh != S_OK) hr = dh;
      }
      out->Release();
      if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
      if (!(db.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) return S_OK;
    }
  }

  IMediaObject* dmo_ = nullptr;
};

}  // namespace

HRESULT CreateDMOWrapperFilter(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* f = new (std::nothrow) CDMOWrapperFilter(outer);
  if (f == nullptr) return E_OUTOFMEMORY;
  f->NonDelegatingAddRef();
  HRESULT hr = f->NonDelegatingQueryInterface(iid, ppv);
  f->NonDelegatingRelease();
  return hr;
}
