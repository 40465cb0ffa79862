// In-process program tests on projects: the fake engine's sequences for every project opened
// and the view factories registered, so that a project comes up in its track view.
#pragma once

#include "app/document/korvantadoc.h"
#include "app/zarvost/tests/zarvost_fixture.h"
#include "projfile/tests/projfile_fakes.h"
#include "views/factories/viewfactories.h"
#include "views/trackview/trackviewfactory.h"

class ZarvostProjectTest : public ZarvostTest {
 protected:
  void SetUp() override {
    ZarvostTest::SetUp();
    Engine() = &engine_;
    CKorvantaDoc::InstallSeqMaker([](CSeq*) { return Engine()->NewSeq(false); });
    CBaseAppViewFactory* factory = nullptr;
    if (!ViewFactoryRegistry().Lookup(static_cast<int>(ID_VIEW_TRACKVIEW), &factory)) {
      ASSERT_TRUE(RegisterViewFactories());
    }
  }
  void TearDown() override {
    CKorvantaDoc::InstallSeqMaker(nullptr);
    Engine() = nullptr;
    ZarvostTest::TearDown();
  }
  static kvtest::FakeProjectEngine*& Engine() {
    static kvtest::FakeProjectEngine* engine = nullptr;
    return engine;
  }
  kvtest::FakeProjectEngine engine_;
};
