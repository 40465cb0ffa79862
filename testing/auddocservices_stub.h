// Audio document services without an engine: no graphs, documents or tracks, 44.1 kHz and 16
// bits. Test fakes derive from it and answer only what they are about.
#pragma once

#include "audio/base/audseqdoc.h"

namespace kvtest {

class AudDocumentServicesStub : public kv::audio::IAudDocumentServices {
 public:
  HRESULT CreateFilterGraph(IAudFilterGraph** out) override {
    *out = nullptr;
    return E_FAIL;
  }
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc*, LONG, int) override { return nullptr; }
  void SetGraphDocument(IAudFilterGraph*, CAudDocument*) override {}
  CAudDocument* CreateCopy(const CAudDocument*) override { return nullptr; }
  LONG GetSampleRate(const CAudDocument*) override { return 44100; }
  int GetBitDepth(const CAudDocument*) override { return 16; }
  void SetTimeConverter(CAudDocument*, ITimeConvert*) override {}
  void SetPitchMarkers(CAudDocument*, IPitchMarkers*) override {}
  HRESULT AdviseSoftSynth(CAudDocument*, kv::audio::ISoftSynthAdvise*, int) override { return S_OK; }
  void CopyPropsTo(const CAudDocument*, CAudDocument*) override {}
  void SwapPropsWith(CAudDocument*, CAudDocument*) override {}
  CAudTrack* GetTrack(CAudDocument*, int, int) override { return nullptr; }
  void SortTrack(CAudTrack*) override {}
};

}  // namespace kvtest
