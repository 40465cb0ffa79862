#include "audio/engine/tests/source/docenv.h"

#include <deque>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/tests/document/doc_fixture.h"
#include "automation/tests/group_fakes.h"

namespace srctest {

struct DocEnv::Impl final : doctest::DocTest {
  void TestBody() override {}
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  CAudEngineDocument* Doc(long rate, int bits) { return NewDoc(rate, bits); }
  CAudEngineDocument* DocOn(IAudFilterGraph* on, long rate, int bits) {
    CAudEngineDocument* doc = CAudEngineDocument::Create(on, nullptr, rate, bits);
    if (doc != nullptr) docs.push_back(doc);
    return doc;
  }
  const std::string& Data() const { return data; }
  std::vector<CAudEvent*> clips;
  std::deque<grouptest::FakeTimeServer> clocks;
};

DocEnv::DocEnv() : m_impl(new Impl) { m_impl->Up(); }
DocEnv::~DocEnv() {
  for (CAudEvent* clip : m_impl->clips) CAudEvent::Destroy(clip);
  m_impl->Down();
  delete m_impl;
}
CAudEngineDocument* DocEnv::NewDoc(long rate, int bits) { return m_impl->Doc(rate, bits); }
CAudEngineDocument* DocEnv::NewDocOn(IAudFilterGraph* graph, long rate, int bits) {
  return m_impl->DocOn(graph, rate, bits);
}
const std::string& DocEnv::DataDir() const { return m_impl->Data(); }

bool DocEnv::GiveAutomationClock(CAudEngineDocument* document) {
  KVComPtr<IAutomationDoc> automation = document != nullptr ? document->GetAutomationDocument() : nullptr;
  return automation && SUCCEEDED(automation->SetTimeServer(&m_impl->clocks.emplace_back()));
}

CAudClip* DocEnv::OpenClip(CAudEngineDocument* document, const std::string& path) {
  CAudClip* clip = CAudClip::CreateClip();
  CRegion region;
  EXPECT_TRUE(region.Init(document, path.c_str())) << path;
  EXPECT_TRUE(clip->GetImp()->PasteRegion(region, 0));
  m_impl->clips.push_back(clip);
  return clip;
}

}  // namespace srctest
