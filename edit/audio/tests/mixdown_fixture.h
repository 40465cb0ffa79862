// The mixdown commands over a stand-in engine: the snapshot maker, the document services, the
// engine and the message boxes installed, the project's audio document replaced by the test's
// and the project's sequence the transport's, all taken back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "app/undo/snapshot.h"
#include "base/ui/uiservices.h"
#include "edit/audio/mixdowncmds.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "midi/transport.h"
#include "ui_test_util.h"

namespace kvtest {

class MixdownFixture : public TransformTest {
 protected:
  MixdownFixture(kv::audio::IAudDocumentServices& services, kv::edit::IMixdownEngine& engine)
      : m_services(services), m_engine(engine) {}
  // The audio document the project renders with; the sequence deletes it.
  void SetUpWith(CAudDocument* audio) {
    TransformTest::SetUp();
    kv::app::InstallUiServices();
    kv::undo::InstallSnapshotMaker();
    kv::audio::SetAudDocumentServices(&m_services);
    kv::edit::SetMixdownEngine(&m_engine);
    kv::ui::SetDialogService(&boxes);
    savedAudio = seq->m_pAudDoc;
    seq->m_pAudDoc = audio;
    CTransport::SetActiveSeq(seq, FALSE);
  }
  void TearDown() override {
    CTransport::SetActiveSeq(nullptr, FALSE);
    kv::ui::SetDialogService(nullptr);
    kv::edit::SetMixdownEngine(nullptr);
    CDuperSwapper::InstallMaker(nullptr);
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = savedAudio;
    TransformTest::TearDown();
  }

  RecordingService boxes;
  CAudDocument* savedAudio = nullptr;

 private:
  kv::audio::IAudDocumentServices& m_services;
  kv::edit::IMixdownEngine& m_engine;
};

}  // namespace kvtest
