// The clips a mixdown hands back, over a real engine document: the renderer's unnamed files go to
// the document's data folder, the clips read back what was rendered, and the files stay when the
// clips go.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/filerenderer.h"
#include "audio/engine/offlinemixdown.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/mix/tests/graphfixtures.h"
#include "platform/com/taskmem.h"
#include "platform/win/path.h"

namespace {

using kv::test::EngineTestGraph;
using kv::test::TestSourceFilter;

// One hardware bus, its renderer made when the format comes, and no transport.
class OneBusGraph final : public COfflineRender::IGraph, public COfflineMixdown::IHost {
 public:
  explicit OneBusGraph(CAudDocument* document) : m_document(document) {}
  ~OneBusGraph() { offline.ReleaseFileRenderers(); }
  CAudDocument* GetDocument() override { return m_document; }
  BOOL IsStarted() override { return FALSE; }
  HRESULT FinalStop() override { return S_OK; }
  HRESULT Invalidate() override { return S_OK; }
  HRESULT TearDown() override { return S_OK; }
  HRESULT Prepare() override {
    IBaseFilter* filter = nullptr;
    HRESULT hr = offline.MakeFileRenderer(0, &engine, engine.allocator, &filter);
    if (SUCCEEDED(hr)) hr = engine.Add(filter, u"files");
    if (filter != nullptr) filter->Release();
    return hr;
  }
  void ReleaseVirtualMainBusMixer(int) override {}
  int GetPlaybackDeviceCount() override { return 1; }
  int GetDriverID() override { return 0; }
  CAudDocument* GetPlayDocument() override { return m_document; }
  COfflineRender* GetOfflineRender() override { return &offline; }
  LONG GetTransportPosition() override { return 0; }
  HRESULT PreRoll(LONG, BOOL) override { return E_NOTIMPL; }
  HRESULT Start() override { return E_NOTIMPL; }
  HRESULT Stop(BOOL) override { return E_NOTIMPL; }
  HRESULT GetPosition(LONG*) override { return E_NOTIMPL; }
  LONG GetBufferLength() override { return 4096; }

  EngineTestGraph engine;
  COfflineRender offline{this};

 private:
  CAudDocument* m_document;
};

TEST(MixdownClips, ReadBackTheRenderAndKeepTheirFiles) {
  srctest::DocEnv env;
  CAudEngineDocument* doc = env.NewDoc(44100, 16);
  ASSERT_NE(doc, nullptr);
  OneBusGraph graph(doc);
  COfflineMixdown mixdown(&graph);
  ASSERT_EQ(mixdown.EnableOfflineMixdown(0, TRUE, FALSE), S_OK);
  WAVEFORMATEX format = kvtest::WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(mixdown.SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), TRUE), S_OK);

  CMediaType type;
  FillMediaType(&type, nullptr, WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
  auto* source = new TestSourceFilter(&graph.engine, type, 4096 * 8);
  ASSERT_EQ(graph.engine.Add(source, u"tracks"), S_OK);
  CAudioFileRenderer* renderer = nullptr;
  ASSERT_EQ(graph.offline.GetFileRenderer(0, &renderer), S_OK);
  ASSERT_NE(renderer, nullptr);
  ASSERT_EQ(graph.engine.Connect(&source->m_pin, renderer->GetPin(0)), S_OK);
  ASSERT_EQ(graph.engine.allocator->AllocSamples(), S_OK);
  ASSERT_EQ(graph.engine.Control(&IMediaControl::Run), S_OK);
  const LONG frames = 10000;
  std::vector<float> signal(static_cast<std::size_t>(frames) * 2);
  for (LONG i = 0; i < frames; ++i) {
    signal[2 * i] = static_cast<float>(std::sin(i * 0.01) * 0.5);
    signal[2 * i + 1] = static_cast<float>(std::cos(i * 0.003) * 0.25);
  }
  for (LONG at = 0; at < frames; at += 4096) {
    const LONG n = std::min<LONG>(4096, frames - at);
    ASSERT_EQ(source->Push([&](BYTE* p, LONG bytes) { std::memcpy(p, signal.data() + 2 * at, bytes); }, n * 8), S_OK);
  }
  ASSERT_EQ(graph.engine.Control(&IMediaControl::Stop), S_OK);
  ASSERT_EQ(graph.offline.CheckRenderers(), S_OK);

  CAudEvent* left = nullptr;
  CAudEvent* right = nullptr;
  ASSERT_EQ(mixdown.GetOfflineMixdownEvents(0, &left, &right), S_OK);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  std::vector<std::string> files;
  for (int channel = 0; channel < 2; ++channel) {
    char* name = nullptr;
    ASSERT_EQ(renderer->GetFileName(channel, &name), S_OK);
    files.push_back(name);
    CoTaskMemFree(name);
    EXPECT_EQ(kv::path::FolderOf(files.back()), env.DataDir());
    EXPECT_EQ(kv::path::FileNameOf(files.back()).rfind("MX", 0), 0u);
    auto* clip = dynamic_cast<CAudClip*>(channel == 0 ? left : right);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetDuration(), frames);
    std::vector<short> back(static_cast<std::size_t>(frames));
    ASSERT_TRUE(clip->GetWaveDataShort(0, frames, back.data()));
    for (LONG i = 0; i < frames; i += 101) {
      const double expect = std::nearbyint(signal[2 * i + channel] * 32768.0);
      ASSERT_NEAR(back[static_cast<std::size_t>(i)], expect, 1.0) << "channel " << channel << " frame " << i;
    }
  }
  CAudEvent::Destroy(left);
  CAudEvent::Destroy(right);
  for (const std::string& file : files) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

}  // namespace
