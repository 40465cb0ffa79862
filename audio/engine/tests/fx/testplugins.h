// The test gain and delay: their libraries registered with the media server, instances made
// through the class store with their parameters set and released together.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/media/plugin/plugin.h"
#include "testing/plugins/delay/delay_ids.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/graphends.h"
#include "testing/plugins/plugparams.h"

namespace plugtest {

// The media server, the gain and the delay into the current configuration.
inline void RegisterPlugIns() {
  ASSERT_EQ(CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
  ASSERT_EQ(CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
  ASSERT_EQ(CallExport(KV_DELAY_PLUGIN_PATH, "DllRegisterServer"), S_OK);
}

class TestPlugIns {
 protected:
  void ReleasePlugIns() {
    for (IBaseFilter* f : made) f->Release();
    made.clear();
  }
  // The parameters from index 0 on.
  static void SetParams(IUnknown* plugIn, std::initializer_list<float> values) { SetPlugInParams(plugIn, values); }
  IBaseFilter* Gain(const CLSID& clsid, float gain) {
    IBaseFilter* f = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&f)),
              S_OK);
    if (f == nullptr) return nullptr;
    SetParams(f, {gain});
    made.push_back(f);
    return f;
  }
  // The delay: 100 ms, feedback 0.5, half wet.
  IBaseFilter* Delay() {
    IBaseFilter* f = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&f)),
              S_OK);
    if (f == nullptr) return nullptr;
    IDMOWrapperFilter* wrapper = nullptr;
    EXPECT_EQ(f->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper)), S_OK);
    EXPECT_EQ(wrapper->Init(CLSID_TestDelay, DMOCATEGORY_AUDIO_EFFECT), S_OK);
    wrapper->Release();
    SetParams(f, kDelayParams);
    made.push_back(f);
    return f;
  }
  static constexpr std::initializer_list<float> kDelayParams{100.0f, 0.5f, 0.5f};

  std::vector<IBaseFilter*> made;
};

}  // namespace plugtest
