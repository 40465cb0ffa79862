// The graph of a track source in these tests: the engine allocator, the test's document, a loop
// range and scrubbing.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "audio/engine/deviceset.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/sourcestream.h"

namespace srctest {

class SourceTestGraph final : public CSourceGraph {
 public:
  SourceTestGraph() {
    CreateAudMemAllocator(&allocator);
    allocator->ResetRequests(0);
  }
  ~SourceTestGraph() {
    CDXDeviceSet::Get().SetLoop(-1, -1);
    CDXDeviceSet::SetScrubbing(FALSE);
    allocator->FreeSamples();
    static_cast<IMemAllocator*>(allocator)->Release();
  }
  HRESULT GetAllocator(IMemAllocator** out) override {
    *out = allocator;
    allocator->AddRef();
    return S_OK;
  }
  CAudDocument* GetDocument() override { return document; }
  LONG GetDeviceBufferBytes() override { return 8192; }
  LONG GetDeviceMinBuffers() override { return 2; }
  // The loop and the scrubbing flag are the device set's, which the read planner reads too.
  BOOL GetLoopRange(LONG* from, LONG* thru) override {
    CDXDeviceSet::Get().GetLoop(from, thru);
    return *from >= 0;
  }
  void SetLoop(LONG from, LONG thru) { CDXDeviceSet::Get().SetLoop(from, thru); }
  void SetScrubRate(double rate) {
    scrubRate = rate;
    CDXDeviceSet::SetScrubbing(rate != 0.0);
  }
  BOOL IsScrubbing() override { return scrubRate != 0.0; }
  double GetScrubRate() override { return scrubRate == 0.0 ? 1.0 : scrubRate; }
  // Fills one sample of the allocator (its samples made on the first call) and gives its floats,
  // empty when it leaves silent; the sample's start time in *time.
  std::vector<float> Fill(CBaseSourceStream* stream, int frames, HRESULT expect, REFERENCE_TIME* time = nullptr) {
    if (!allocated) {
      EXPECT_EQ(allocator->AllocSamples(), S_OK);
      allocated = true;
    }
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    if (sample == nullptr) return {};
    EXPECT_EQ(stream->FillSample(sample, frames, 0), expect);
    REFERENCE_TIME end = -1;
    if (time != nullptr) sample->GetTime(time, &end);
    std::vector<float> out;
    if (!IsDeferredZerofill(sample)) {
      BYTE* p = nullptr;
      GetMediaSamplePointer(sample, &p);
      const auto* f = reinterpret_cast<const float*>(p);
      out.assign(f, f + sample->GetActualDataLength() / 4);
    }
    sample->Release();
    return out;
  }
  void SetStarved(BOOL on) override { starved = on; }
  LONG GetBlockSize() override { return blockSize; }
  void SetLoopEnd(LONG thru) override {
    LONG from = -1;
    LONG old = -1;
    CDXDeviceSet::Get().GetLoop(&from, &old);
    CDXDeviceSet::Get().SetLoop(from, thru);
  }
  BOOL IsRecording() override { return recording; }
  void NotifyEvent(long code, LONG_PTR param) override { events.emplace_back(code, param); }
  BOOL IsStarved() override { return starved; }
  // The record device of the test (input.block null: none); its ports start at inputFirstPort.
  BOOL GetLiveInput(int port, LiveInputDevice* out) override {
    if (input.block == nullptr || port < inputFirstPort || port >= inputFirstPort + (input.channels == 2 ? 3 : 1)) {
      return FALSE;
    }
    *out = input;
    out->portOffset = port - inputFirstPort;
    return TRUE;
  }
  BOOL IsInputEnabled(int /*port*/) override { return inputEnabled; }
  void AdvanceInputReads(BOOL advance) override {
    if (input.block != nullptr && input.monitor != nullptr) input.monitor->Advance(advance, input.block->count);
  }
  IUnknown* GetTrackInsert(int /*track*/) override {
    if (insert != nullptr) insert->AddRef();
    return insert;
  }

  CAudMemAllocator* allocator = nullptr;
  CAudDocument* document = nullptr;
  double scrubRate = 0.0;  // 0: not scrubbing
  BOOL starved = FALSE;
  bool allocated = false;
  LONG blockSize = 2048;
  BOOL recording = FALSE;
  std::vector<std::pair<long, LONG_PTR>> events;
  LiveInputDevice input;
  int inputFirstPort = 0;
  BOOL inputEnabled = TRUE;
  IUnknown* insert = nullptr;
};

}  // namespace srctest
