#include "audio/base/audchannels.h"

#include <cstring>

#include "audio/base/audapi.h"
#include "audio/base/audstrings.h"
#include "audio/engine/wavedev.h"
#include "audio/mix/fxbus.h"

namespace {
char g_outputDescription[256];
char g_inputDescription[256];
}  // namespace

int CAudChannels::GetOutputCount() {
  IWaveDev* device = kv::audio::AudDevice();
  return device != nullptr ? device->GetOutputCount() : 0;
}

int CAudChannels::GetOutputInterleave(int port) {
  IWaveDev* device = kv::audio::AudDevice();
  return device != nullptr ? device->GetOutputInterleave(port) : 0;
}

int CAudChannels::GetInputInterleave(int port) {
  IWaveDev* device = kv::audio::AudDevice();
  return device != nullptr ? device->GetInputInterleave(port) : 0;
}

const char* CAudChannels::GetOutputDescription(int port) {
  g_outputDescription[0] = 0;
  if (port == -1) {
    std::strncpy(g_outputDescription, kv::audio::AudString(IDS_AUD_NONE), sizeof(g_outputDescription) - 1);
  } else if (IWaveDev* device = kv::audio::AudDevice()) {
    if (FAILED(device->GetOutputDescription(port, g_outputDescription, sizeof(g_outputDescription)))) {
      g_outputDescription[0] = 0;
    }
  }
  g_outputDescription[sizeof(g_outputDescription) - 1] = 0;
  return g_outputDescription;
}

const char* CAudChannels::GetInputDescription(int port) {
  g_inputDescription[0] = 0;
  if (IWaveDev* device = kv::audio::AudDevice()) {
    if (FAILED(device->GetInputDescription(port, g_inputDescription, sizeof(g_inputDescription)))) {
      g_inputDescription[0] = 0;
    }
  }
  g_inputDescription[sizeof(g_inputDescription) - 1] = 0;
  return g_inputDescription;
}

LONG CAudChannels::GetVUMeter(CAudDocument* document, VUMeterLocation location, int index, IVUMeter** meter) {
  IVUMeterManager* meters = kv::audio::AudVUMeterManager();
  if (meters == nullptr) return E_POINTER;
  return meters->GetVUMeter(document, location, index, meter);
}

BOOL CAudChannels::IsOfflineMixdownSupported() { return kv::audio::AudOfflineMixdown() != nullptr ? TRUE : FALSE; }

BOOL CAudChannels::EnableOfflineMixdown(int a, int b, int c) {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  return mix != nullptr && SUCCEEDED(mix->EnableOfflineMixdown(a, b, c)) ? TRUE : FALSE;
}

BOOL CAudChannels::IsOfflineMixdownEnabled() {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  return mix != nullptr && mix->IsOfflineMixdownEnabled() == S_OK ? TRUE : FALSE;
}

BOOL CAudChannels::SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flags) {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  return mix != nullptr && SUCCEEDED(mix->SetOfflineMixdownFormat(format, flags)) ? TRUE : FALSE;
}

LONG CAudChannels::DoOfflineMixdown(LONG count, CSoftSynthPump* pump, LONGLONG time, int flags) {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  if (mix == nullptr) return E_POINTER;
  return mix->DoOfflineMixdown(count, pump, time, flags);
}

BOOL CAudChannels::AbortOfflineMixdown() {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  return mix != nullptr && SUCCEEDED(mix->AbortOfflineMixdown()) ? TRUE : FALSE;
}

BOOL CAudChannels::SetOfflineMixdownFiles(int output, const char* left, const char* right) {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  return mix != nullptr && SUCCEEDED(mix->SetOfflineMixdownFiles(output, left, right)) ? TRUE : FALSE;
}

BOOL CAudChannels::GetOfflineMixdownFiles(int output, char** left, char** right) {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  return mix != nullptr && SUCCEEDED(mix->GetOfflineMixdownFiles(output, left, right)) ? TRUE : FALSE;
}

BOOL CAudChannels::GetOfflineMixdownEvents(int output, CAudEvent** left, CAudEvent** right) {
  IOfflineMixdown* mix = kv::audio::AudOfflineMixdown();
  return mix != nullptr && SUCCEEDED(mix->GetOfflineMixdownEvents(output, left, right)) ? TRUE : FALSE;
}
