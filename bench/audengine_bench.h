// The audio engine for a benchmark: opened without hardware on a data folder of its own under
// $TMPDIR (or /tmp), with its own configuration root; CloseBenchEngine closes it and removes the
// folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/clipimp.h"
#include "audio/base/inifile.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"

namespace kvbench {

inline std::string ExpandRoot(std::string text, const std::filesystem::path& root) {
  for (std::size_t at = text.find("<root>"); at != std::string::npos; at = text.find("<root>", at)) {
    text.replace(at, 6, root.string());
  }
  return text;
}

// The root folder; its "wav" folder is the engine's data folder. `wave` holds the [Wave] lines,
// "<root>" standing for the root folder; by default no sound device is opened.
inline std::filesystem::path OpenBenchEngine(const std::string& name, std::string wave = "Devices=none\n") {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kv-" + name + "-bench-" + std::to_string(::getpid()));
  for (const char* sub : {"wav", "pic", "config"}) std::filesystem::create_directories(root / sub);
  kv::SetConfigRootForTesting((root / "config").string());
  kv::registry::ReloadForTesting();
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  std::ofstream(kv::ProfilePath(kAudIniName), std::ios::binary)
      << "[Aud]\nDataDir=" << (root / "wav").string() << "\nPictureDir=" << (root / "pic").string()
      << "\n[Wave]\n" << ExpandRoot(std::move(wave), root);
  AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
  return root;
}

// A clip over the whole wave file on the track (made when missing) at 0, routed to virtual bus 0;
// null when the file does not open. The caller destroys the clip after the document.
inline CAudClip* AddTrackClip(CAudEngineDocument* doc, int number, const std::string& path) {
  CRegion region;
  if (!region.Init(doc, path.c_str())) return nullptr;
  CAudClip* clip = CAudClip::CreateClip();
  clip->GetImp()->PasteRegion(region, 0);
  CAudEngineTrack* track = doc->GetTrack(number, TRUE);
  track->SetOutputChannel(0);
  track->Add(0, clip, nullptr, nullptr, FALSE);
  return clip;
}

// Reads the files once, so that every contender reads them from the page cache.
inline void WarmFiles(const std::vector<std::string>& paths) {
  std::string warm = "cat";
  for (const std::string& p : paths) warm += " '" + p + "'";
  std::system((warm + " > /dev/null").c_str());
}

inline void CloseBenchEngine(const std::filesystem::path& root) {
  AudClose();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// An engine document's graph where nothing plays.
class IdleGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
  HRESULT GetDocument(CAudDocument** out) override {
    *out = document;
    return S_OK;
  }
  HRESULT SetDocument(CAudDocument* doc) override {
    document = doc;
    return S_OK;
  }
  HRESULT GetUsedVirtualBus(int* bus) override {
    *bus = -1;
    return S_FALSE;
  }
  CAudDocument* document = nullptr;
};

// A document that takes every format, on no graph.
class AnyFormatDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
};

// The engine of one benchmark program with such a document, open for the whole run.
struct BenchEngine {
  explicit BenchEngine(const std::string& name) : root(OpenBenchEngine(name)) {}
  ~BenchEngine() { CloseBenchEngine(root); }
  std::filesystem::path root;
  AnyFormatDocument doc;
};

}  // namespace kvbench
