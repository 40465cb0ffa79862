#include <array>

#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "app/transport/loopcmds.h"
#include "app/views/shellwnds.h"
#include "audio/base/audchannels.h"
#include "audio/base/audenginedoc.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "midi/seqengine.h"
#include "core/seqhost.h"
#include "midi/transport.h"
#include "platform/ui/app.h"

namespace kv::transportcmd {

namespace {

struct ResetMessage {
  int status;
  int data1;
  int data2;
};

// Wheels, pedals and controllers back to rest, in the order they go out.
constexpr std::array<ResetMessage, 9> kResets{{
    {0xE0, 0x00, 0x40},
    {0xB0, 1, 0},
    {0xB0, 7, 127},
    {0xB0, 10, 64},
    {0xB0, 64, 0},
    {0xB0, 66, 0},
    {0xB0, 67, 0},
    {0xB0, 121, 0},
    {0xB0, 123, 0},
}};

constexpr const char* kTitle = "Rücksetzen-Schaltfläche";

void SetStatus(LPCSTR text) {
  if (Hooks().setStatusText) Hooks().setStatusText(text);
}

// Every open output device once.
std::vector<CMidiOutDev*> OpenDevices() {
  std::vector<CMidiOutDev*> devices;
  KVList<CMidiOutDev*>* list = GetMidiOutDevList();
  for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
    CMidiOutDev* device = list->GetAt(i);
    if (device != nullptr && device->IsOpen()) devices.push_back(device);
  }
  return devices;
}

int PanicStrength() {
  auto* app = dynamic_cast<CBaseApp*>(AfxGetApp());
  return app != nullptr ? app->GetIniInt("PanicStrength", 0) : 0;
}

// Sends; false when the user cancelled from the progress window.
bool SendAll(int strength) {
  const std::vector<CMidiOutDev*> devices = OpenDevices();
  const int total = (strength != 0 ? 128 : 0) + static_cast<int>(kResets.size());
  int step = 0;
  if (strength != 0) {
    SetStatus("Rücksetzen: Note-Off-Befehle werden gesendet...");
    for (int note = 0; note < 128; ++note, ++step) {
      if (note % 16 == 0 && !ShowPercentDone(nullptr, step, total, kTitle, kPercentDoneCancel)) return false;
      for (CMidiOutDev* device : devices) {
        for (int channel = 0; channel < 16; ++channel) device->SendMessage3(0x80 + channel, note, 0);
      }
    }
  }
  SetStatus("Rücksetzen: Räder, Pedale, Controller...");
  for (const ResetMessage& m : kResets) {
    if (!ShowPercentDone(nullptr, step++, total, kTitle, kPercentDoneCancel)) return false;
    for (CMidiOutDev* device : devices) {
      for (int channel = 0; channel < 16; ++channel) device->SendMessage3(m.status + channel, m.data1, m.data2);
    }
  }
  return true;
}

void EndSoftSynthPlayback(CSeq* seq) {
  if (seq == nullptr) return;
  const CSeqPorts ports(seq);
  for (int port = 0; port < ports.GetCount(); ++port) {
    if (!ports.IsSoftSynthPort(port)) continue;
    auto* device = dynamic_cast<CMidiOutSoftware*>(ports.GetPort(port));
    IUnknown* synth = device != nullptr ? device->GetSynth() : nullptr;
    if (synth == nullptr) continue;
    ISoftSynthMidi* midi = nullptr;
    if (FAILED(synth->QueryInterface(IID_ISoftSynthMidi, reinterpret_cast<void**>(&midi))) || midi == nullptr) continue;
    midi->EndPlayback(0);
    midi->Release();
  }
}

}  // namespace

void OnPanic() {
  const BOOL wasPlaying = g_bPlaying;
  if (wasPlaying && Hooks().stopTransport) Hooks().stopTransport();
  if (SendAll(PanicStrength())) {
    CAudChannels::ResetControllers();
    ShowPercentDone(nullptr, 0, 0, nullptr, 0);
    CSeq* seq = CTransport::GetTransportSeq();
    CAudEngineDocument* audio = !g_bRecording ? EngineDocument(seq) : nullptr;
    KVComPtr<IAudFilterGraph> graph = audio != nullptr ? audio->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
    if (graph) {
      graph->Invalidate();
      audio->SetStarved(1);
      if (Hooks().acknowledgeDropout) Hooks().acknowledgeDropout();
    }
    if (!wasPlaying) EndSoftSynthPlayback(seq);
  } else {
    ShowPercentDone(nullptr, 0, 0, nullptr, 0);
  }
  SetStatus(nullptr);
}

}  // namespace kv::transportcmd
