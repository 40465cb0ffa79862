// CStereoSourceMixer: the mixer of streams that are float already, summed into the block of one
// of its inputs (reused as the output) with per-input gains, an optional mono fold per input and
// a master gain. CAuxMixer sums the sends into an aux bus ("Send-Laut", "Send-Pan" for the bus);
// CMainBusMixer sums virtual buses into a hardware bus ("Laut", "Balance" and the bus's
// stereo/mono switch per input; a switch value sets the bus's interleave in the document).
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "audio/mix/floatmix.h"
#include "audio/mix/parammixer.h"

KV_GUID(CLSID_AudAuxMixer, 0x21FA22A2, 0x5756, 0x11D1, 0x97, 0x01, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
KV_GUID(CLSID_AudMainBusMixer, 0x4230C098, 0x763A, 0x4860, 0x9E, 0xA2, 0x1F, 0x95, 0xF0, 0xA5, 0xC0, 0x3D);

class CStereoSourceMixer : public CParamAudioMixer {
 public:
  // At most this many inputs take part in one block; more fail the block.
  static constexpr int kMaxActive = 128;

  CStereoSourceMixer(const char* name, REFCLSID clsid, CMixerGraph* graph, HRESULT* result);
  HRESULT AddInputPin(LPCWSTR baseName, int number) override;
  HRESULT MixBlock(IMediaSample** out) override;
  HRESULT CheckInputType(int number, const CMediaType* type) override;
  HRESULT CheckOutputType(const CMediaType* type) override;
  int GetInputChannelCount(int) override { return 2; }
  HRESULT Pause() override;

  virtual HRESULT RefreshParams();

  // Gains, slopes and slope changes of the master set / the input set at a position.
  FloatMixParams GetMasterGains(int frames);
  FloatMixParams GetInputGains(int position, int frames);
  static int LayoutCount(int layout);

 protected:
  FloatMixParams SetGains(int layout, int first, int frames);

  int m_masterLayout = 0;
  int m_inputLayout = 0;
  // Parameters of each input after its gains, which the gains skip and which stay bound.
  int m_inputExtraParams = 0;
  std::vector<int> m_activeInputs;
  double m_prevMaster[2] = {0.0, 0.0};
  BOOL m_noRamp = FALSE;
  std::vector<float> m_temp;

 private:
  struct Active {
    int position;
    CAudioMixerIPin* pin;
    BYTE* data;
  };
  std::vector<Active> m_active;
  std::vector<CAudioMixerIPin*> m_byPosition;
};

class CAuxMixer final : public CStereoSourceMixer {
 public:
  static HRESULT Create(CMixerGraph* graph, int auxBus, IBaseFilter** out);
  CAuxMixer(CMixerGraph* graph, int auxBus, HRESULT* result);
  HRESULT RegisterParams();
  int GetAuxBus() const { return m_auxBus; }
  int destination = -1;  // the virtual bus whose main mixer takes the return; the graph's

 private:
  int m_auxBus;
};

class CMainBusMixer final : public CStereoSourceMixer {
 public:
  static HRESULT Create(CMixerGraph* graph, int bus, IBaseFilter** out);
  CMainBusMixer(CMixerGraph* graph, int bus, HRESULT* result);
  ~CMainBusMixer() override;
  HRESULT AddInputPin(LPCWSTR baseName, int number) override;
  HRESULT RegisterInputParams(int number);
  HRESULT ReleaseParams() override;
  int GetBus() const { return m_bus; }
  // The interleave (1 mono, 2 stereo) of a virtual bus into the graph's document.
  void ApplyInterleave(int virtualBus, int interleave);

 private:
  void OnParamValue(DWORD index, double value);

  int m_bus;
  std::mutex m_switchLock;
  std::map<DWORD, int> m_switches;  // switch parameter -> virtual bus
  bool m_registering = false;       // under m_switchLock: the value a new switch is bound with
};
