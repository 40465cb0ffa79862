// The offline mixdown as the engine's device object does it for the play document: bus 0 of the
// virtual mains into one file of the format, from the transport's position; the clips it hands
// back are let go.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "audio/engine/audtransport.h"
#include "audio/engine/tests/source/graphhost.h"
#include "audio/engine/wavedev.h"

namespace srctest {

inline void MixDownOnDevice(const std::string& file, WAVEFORMATEX format, LONG frames) {
  IOfflineMixdown* mixdown = CDXWave::GetDevice()->GetOfflineMixdown();
  ASSERT_NE(mixdown, nullptr);
  ASSERT_EQ(mixdown->EnableOfflineMixdown(0, TRUE, TRUE), S_OK);
  ASSERT_EQ(mixdown->SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), FALSE), S_OK);
  ASSERT_EQ(mixdown->SetOfflineMixdownFiles(0, file.c_str(), nullptr), S_OK);
  graphtest::SilentPump pump;
  ASSERT_EQ(mixdown->DoOfflineMixdown(frames, &pump, 0, TRUE), S_OK) << std::hex << _theAudHR;
  CAudEvent* left = nullptr;
  CAudEvent* right = nullptr;
  ASSERT_EQ(mixdown->GetOfflineMixdownEvents(0, &left, &right), S_OK);
  if (left != nullptr) CAudEvent::Destroy(left);
  if (right != nullptr) CAudEvent::Destroy(right);
}

}  // namespace srctest
