#include "audio/engine/tests/source/docenv.h"

#include "audio/base/tests/document/doc_fixture.h"

namespace srctest {

struct DocEnv::Impl final : doctest::DocTest {
  void TestBody() override {}
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  CAudEngineDocument* Doc(long rate, int bits) { return NewDoc(rate, bits); }
  const std::string& Data() const { return data; }
};

DocEnv::DocEnv() : m_impl(new Impl) { m_impl->Up(); }
DocEnv::~DocEnv() {
  m_impl->Down();
  delete m_impl;
}
CAudEngineDocument* DocEnv::NewDoc(long rate, int bits) { return m_impl->Doc(rate, bits); }
const std::string& DocEnv::DataDir() const { return m_impl->Data(); }

}  // namespace srctest
