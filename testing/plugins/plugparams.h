// The parameters of a test plug-in, set from index 0 on through its media parameters.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/media/mediaparams.h"

namespace plugtest {

inline void SetPlugInParams(IUnknown* plugIn, std::initializer_list<float> values) {
  IMediaParams* params = nullptr;
  ASSERT_EQ(plugIn->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
  DWORD index = 0;
  for (float v : values) EXPECT_EQ(params->SetParam(index++, v), S_OK);
  params->Release();
}

}  // namespace plugtest
