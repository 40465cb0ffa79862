#include "session.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/clipimp.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/wavefile.h"
#include "automation/automation_doc.h"
#include "bench/audengine_bench.h"
#include "platform/com/comobject.h"

namespace streambench {

namespace {
class NoGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
};
}  // namespace

struct Session::Impl {
  std::filesystem::path root;
  NoGraph graph;
  std::vector<CAudEvent*> clips;
  std::vector<std::unique_ptr<kvtest::ExtentClip>> extents;
};

Session::Session() : impl(new Impl) {
  impl->root = kvbench::OpenBenchEngine("streaming");
  IAutomationDoc* automation = nullptr;
  kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&automation));
  doc = CAudEngineDocument::Create(&impl->graph, automation, kRate, 24);
  if (automation != nullptr) automation->Release();
  if (doc == nullptr) return;
  const tWAVEFORMATEX format{1, 2, static_cast<DWORD>(kRate), static_cast<DWORD>(kRate * 6), 6, 24, 0};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(kFrames) * 6);
  for (int t = 0; t < kTracks; ++t) {
    const std::string path = (impl->root / "wav" / ("s" + std::to_string(t) + ".wav")).string();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * (t + 5) * 13);
    {
      CRiffWaveFile file(path.c_str(), AUDFILE_CREATE, 6, kFrames);
      file.SetWaveFormat(&format);
      file.Write(bytes.data(), kFrames);
      file.Close();
    }
    paths.push_back(path);
    CAudClip* clip = CAudClip::CreateClip();
    CRegion region;
    region.Init(doc, path.c_str());
    clip->GetImp()->PasteRegion(region, 0);
    impl->clips.push_back(clip);
    impl->extents.push_back(std::make_unique<kvtest::ExtentClip>(0, kFrames));
    doc->GetTrack(t, TRUE)->Add(0, clip, impl->extents.back().get(), nullptr, FALSE);
  }
  std::string warm = "cat";
  for (const std::string& p : paths) warm += " '" + p + "'";
  std::system((warm + " > /dev/null").c_str());
}

Session::~Session() {
  delete doc;
  for (CAudEvent* clip : impl->clips) CAudEvent::Destroy(clip);
  kvbench::CloseBenchEngine(impl->root);
  delete impl;
}

Session& TheSession() {
  static Session session;
  return session;
}

}  // namespace streambench
