// An audio document for the file renderer and mixdown tests: temporary names go to a data folder
// of the test, the automation document is the test's (or none), three virtual buses at 44100.
#pragma once

#include <string>
#include <utility>

#include "audio/base/auddocument.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/graphutils.h"

namespace kvtest {

class DataFolderDoc final : public CAudDocument {
 public:
  explicit DataFolderDoc(std::string folder, IAutomationDoc* automation = nullptr)
      : m_folder(std::move(folder)), m_automation(automation) {}
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(m_automation); }
  int GetSampleRate() const override { return 44100; }
  int GetVirtualBusCount() override { return 3; }
  HRESULT MakeTempName(CString& out, const char* extension, const char* folder, const char* prefix) override {
    std::string made;
    const HRESULT hr =
        kv::audio::MakeUniqueFileName(folder != nullptr ? folder : m_folder.c_str(), prefix, extension, &made);
    out = made.c_str();
    return hr;
  }

 private:
  std::string m_folder;
  IAutomationDoc* m_automation;
};

// A wave format of the tag, channels, rate and bits with its block align.
inline WAVEFORMATEX WaveFormat(WORD tag, int channels, int rate, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = CalcBlockAlign(&f);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

}  // namespace kvtest
