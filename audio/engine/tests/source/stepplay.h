// Playing on the stepped WAV-file device: the devices moved on a buffer at a time while the
// engine's transport plays, each step waiting for the audio thread to hand the device its next
// buffer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/engine/audtransport.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/tracksource.h"
#include "platform/media/waveapi.h"

namespace srctest {

// Steps the devices until the transport passed `until`; position is how the test reads it (the
// transport's, wrapped into the loop, unless told otherwise).
inline void StepUntil(IAudFilterGraph* iface, LONG until, LONG (*position)() = &CAudTransport::GetPosition) {
  CDXDeviceSet& set = CDXDeviceSet::Get();
  const LONG frames = set.m_nFramesPerBuffer;
  ASSERT_GT(frames, 0);
  WaveCoreBlock* block = set.GetOutput(0)->GetBlock();
  auto* graph = static_cast<CAudFilterGraph*>(iface);
  ASSERT_NE(block, nullptr);
  for (int step = 0; position() < until; ++step) {
    ASSERT_LT(step, 1000) << "the transport stays at " << CAudTransport::GetPosition() << " (run state "
                          << graph->GetRunState() << ", starved " << graph->IsStarved() << ", end of data "
                          << graph->IsEndOfData() << ", " << block->queued.load() << " buffers queued)";
    const int buffers = block->queued.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A device in real time gives the disk thread a buffer's time to read ahead: the step waits
    // for the reads asked for so far.
    while (CTrackSource* source = graph->GetTrackSource()) {
      if (source->GetFillRequests() == 0 && !source->IsFilling()) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the disk thread reads nothing at " << CAudTransport::GetPosition();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kv::media::StepWaveDevices(static_cast<DWORD>(frames));
    // The pass takes a returned buffer back and refills it; once the document's data ended it
    // only takes the buffers back, and moves the transport on after that.
    auto pending = [&] {
      const bool returned = (block->headers[block->doneIndex].dwFlags & WHDR_DONE) != 0;
      if (graph->IsEndOfData()) return returned && block->queued.load() > 0;
      return returned || block->queued.load() < buffers;
    };
    while (pending()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "no refill after " << step << " steps at " << CAudTransport::GetPosition() << " (end of data "
          << graph->IsEndOfData() << ", starved " << graph->IsStarved() << ", " << block->queued.load() << " of "
          << buffers << " buffers queued, the next one returned: "
          << ((block->headers[block->doneIndex].dwFlags & WHDR_DONE) != 0) << ")";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (graph->IsEndOfData()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace srctest
