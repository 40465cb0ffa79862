// The pass of the effect benchmarks: one 256-frame stereo float block at 48 kHz from a source
// through a track insert of gain effects, each behind its merge switch, to a sink.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "audio/mix/floattype.h"
#include "audio/mix/mergeswitch.h"
#include "audio/mix/tests/graphfixtures.h"
#include "platform/com/runtime.h"
#include "platform/media/mediaparams.h"
#include "testing/plugins/graphends.h"

namespace fxbench {

constexpr int kFrames = 256;
constexpr int kChannels = 2;
constexpr int kEffects = 8;
constexpr LONG kBytes = kFrames * kChannels * 4;
inline constexpr float kGains[kEffects] = {0.9f, 1.1f, 0.95f, 1.05f, 0.8f, 1.2f, 0.99f, 1.01f};

using plugtest::CallExport;

// Source -> [switch -> gain] x effects -> sink, or source -> sink without effects; the gains are
// effects of the class with a parameter 0 for their gain.
class InsertPass {
 public:
  InsertPass(const CLSID& effect, int effects) {
    FillFloatMediaType(&type_, kChannels, 48000);
    source_ = new kv::test::TestSourceFilter(&graph_, type_, kBytes);
    sink_ = new kv::test::TestSinkFilter(&graph_);
    sink_->m_pin.onSample = [this](IMediaSample* sample) {
      BYTE* p = nullptr;
      if (SUCCEEDED(sample->GetPointer(&p)) && p != nullptr) last_ = reinterpret_cast<const float*>(p)[0];
      return S_OK;
    };
    hr_ = graph_.Add(source_, u"source");
    IPin* out = &source_->m_pin;
    for (int i = 0; i < effects && SUCCEEDED(hr_); ++i) {
      HRESULT made = S_OK;
      auto* sw = new CMergeSwitch(&made, 1, 2);
      sw->SetGraph(&graph_);
      IBaseFilter* gain = nullptr;
      if (SUCCEEDED(made)) made = CoCreateInstance(effect, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                   reinterpret_cast<void**>(&gain));
      if (SUCCEEDED(made)) made = SetGain(gain, kGains[i]);
      const std::u16string n = u"fx" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      if (SUCCEEDED(made)) made = graph_.Add(sw, (n + u"s").c_str());
      if (SUCCEEDED(made)) made = graph_.Add(gain, n.c_str());
      if (SUCCEEDED(made)) made = graph_.Connect(out, sw->GetInputPin(0));
      if (SUCCEEDED(made)) made = sw->SetActiveOutput(1);
      IPin* in = nullptr;
      IPin* next = nullptr;
      if (SUCCEEDED(made)) made = Pins(gain, &in, &next);
      if (SUCCEEDED(made)) made = graph_.Connect(sw->GetOutputPin(1), in);
      if (in != nullptr) in->Release();
      if (SUCCEEDED(made)) effects_.push_back(gain);
      if (gain != nullptr) gain->Release();
      out = next;
      hr_ = made;
    }
    if (SUCCEEDED(hr_)) hr_ = graph_.Add(sink_, u"sink");
    if (SUCCEEDED(hr_)) hr_ = graph_.Connect(out, &sink_->m_pin);
    if (SUCCEEDED(hr_)) hr_ = graph_.allocator->AllocSamples();
    if (SUCCEEDED(hr_)) hr_ = graph_.Control(&IMediaControl::Run);
  }
  ~InsertPass() { graph_.Control(&IMediaControl::Stop); }
  HRESULT Status() const { return hr_; }
  // The effects in their order (the graph holds them).
  const std::vector<IBaseFilter*>& Effects() const { return effects_; }
  // The first sample that reached the sink last.
  float Last() const { return last_; }
  // The block comes from the source as the plain loops take theirs: copied from a block of 0.25.
  HRESULT Push() {
    return source_->Push([this](BYTE* p, LONG bytes) { std::memcpy(p, input_.data(), static_cast<std::size_t>(bytes)); },
                         kBytes);
  }

 private:
  static HRESULT SetGain(IBaseFilter* gain, float value) {
    IMediaParams* params = nullptr;
    HRESULT hr = gain->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
    if (FAILED(hr)) return hr;
    hr = params->SetParam(0, value);
    params->Release();
    return hr;
  }
  static HRESULT Pins(IBaseFilter* filter, IPin** in, IPin** out) {
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_DIRECTION dir;
      pin->QueryDirection(&dir);
      IPin** slot = dir == PINDIR_INPUT ? in : out;
      if (*slot == nullptr) {
        *slot = pin;
      } else {
        pin->Release();
      }
    }
    pins->Release();
    // The graph keeps the filter, so the output pin lives on without this reference.
    if (*out != nullptr) (*out)->Release();
    return *in != nullptr && *out != nullptr ? S_OK : E_FAIL;
  }

  CMediaType type_;
  kv::test::EngineTestGraph graph_;
  kv::test::TestSourceFilter* source_;
  kv::test::TestSinkFilter* sink_;
  HRESULT hr_ = S_OK;
  float last_ = 0.0f;
  std::vector<IBaseFilter*> effects_;
  std::vector<float> input_ = std::vector<float>(kFrames * kChannels, 0.25f);
};

}  // namespace fxbench
