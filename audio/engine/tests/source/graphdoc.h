// A real engine document on a new graph of its own, over the test's devices and effects, and the
// data of the wave files such a graph writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audenginedoc.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/readplan.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/graphfx.h"

namespace graphtest {

class GraphDoc {
 protected:
  // Fatal failures end the caller's set-up (check HasFatalFailure).
  void Up() {
    SetGraphDevices(&devices);
    kv::audio::SetFxBusServices(&fx);
    env = new srctest::DocEnv;
    // The renderer takes one input per output of the device set.
    ASSERT_EQ(CDXDeviceSet::Get().CreateOutputs(2), S_OK);
    ASSERT_EQ(CAudFilterGraphFactory::Create(&iface), S_OK);
    graph = static_cast<CAudFilterGraph*>(iface);
    doc = env->NewDocOn(iface, 44100, 16);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(graph->SetDocument(doc), S_OK);
  }
  void Down() {
    if (graph != nullptr) {
      graph->Activate(FALSE, FALSE);
      graph->Terminate();
      iface->Release();
    }
    delete env;
    CDosFileSys::FreeCacheMemory();
    NewReadPlan();
    kv::audio::SetFxBusServices(nullptr);
    CDXDeviceSet::Get().CreateOutputs(0);
    SetGraphDevices(nullptr);
  }

  FakeDevices devices;
  FakeFx fx;
  srctest::DocEnv* env = nullptr;
  IAudFilterGraph* iface = nullptr;
  CAudFilterGraph* graph = nullptr;
  CAudEngineDocument* doc = nullptr;
};

// The data chunk of a wave file (empty when it has none).
inline std::vector<unsigned char> WaveData(const std::string& path) {
  const std::vector<unsigned char> bytes = kvtest::Bytes(path);
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = kvtest::U32At(bytes, at + 4);
    if (kvtest::IdAt(bytes, at) == "data") {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8);
      return {bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + n)};
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// The samples of a 16-bit wave file.
inline std::vector<std::int16_t> WaveShorts(const std::string& path) {
  const std::vector<unsigned char> data = WaveData(path);
  std::vector<std::int16_t> out(data.size() / 2);
  if (!out.empty()) std::memcpy(out.data(), data.data(), out.size() * 2);
  return out;
}

}  // namespace graphtest
