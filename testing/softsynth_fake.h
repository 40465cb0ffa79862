// A soft synth for tests: answers ISoftSynthMidi (unless told not to), keeps the host context it is
// given and records the input handed to it. Not reference counted: it lives on the test's stack.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "core/mvxqueue.h"
#include "core/seqhost.h"

namespace kvtest {

class SoftSynthFake : public ISoftSynthMidi {
 public:
  explicit SoftSynthFake(bool answersMidi = true) : m_answersMidi(answersMidi) {}
  virtual ~SoftSynthFake() {
    if (context != nullptr) context->Release();
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || (m_answersMidi && iid == IID_ISoftSynthMidi)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // The context's reference handed over is the synth's.
  HRESULT ConnectHost(IUnknown* c) override {
    if (context != nullptr) context->Release();
    context = c;
    return S_OK;
  }
  HRESULT DisconnectHost() override {
    if (context != nullptr) context->Release();
    context = nullptr;
    return S_OK;
  }
  HRESULT BeginPlayback(LONG) override { return S_OK; }
  HRESULT LoopPlayback(LONG, LONG) override { return S_OK; }
  HRESULT EndPlayback(LONG) override { return S_OK; }
  HRESULT PlayEvents(LONG, LONG, LONG, IMvxEventQueue*) override { return S_OK; }
  // Records (track, packed message) of every item.
  HRESULT PlayInput(LONG track, IMvxDataQueue* queue) override {
    LONG count = 0;
    queue->GetCount(&count);
    std::lock_guard lock(m_lock);
    for (LONG i = 0; i < count; ++i) {
      MvxDataItem item{};
      queue->GetAt(i, &item);
      input.push_back({track, static_cast<LONG>(item.status | (item.data1 << 8) | (item.data2 << 16))});
    }
    return S_OK;
  }
  HRESULT GetBanks(LONG**, LONG*) override { return E_NOTIMPL; }
  HRESULT IsDrumPatch(LONG, LONG) override { return S_FALSE; }
  HRESULT IsDiatonicNoteNames(LONG, LONG) override { return S_FALSE; }
  HRESULT GetPatchNames(LONG, ISoftSynthNameList**) override { return E_NOTIMPL; }
  HRESULT GetNoteNames(LONG, LONG, ISoftSynthNameList**) override { return E_NOTIMPL; }
  HRESULT GetControllerNames(ISoftSynthNameList**) override { return E_NOTIMPL; }
  HRESULT GetRpnNames(ISoftSynthNameList**) override { return E_NOTIMPL; }
  HRESULT GetNrpnNames(ISoftSynthNameList**) override { return E_NOTIMPL; }

  std::atomic<ULONG> refs{1};
  IUnknown* context = nullptr;
  std::vector<std::pair<LONG, LONG>> input;

 private:
  bool m_answersMidi;
  std::mutex m_lock;
};

}  // namespace kvtest
