// Doubles for the plug-in dialog and sheet tests: a transport that plays for a few idle rounds, a
// snapshot that swaps nothing, a command that counts its edits and a document over a sequence.
#pragma once

#include <functional>
#include <memory>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/undo/duperswapper.h"
#include "app/undo/tests/selectiondoc.h"
#include "core/seq.h"
#include "edit/plugins/presetmanager.h"
#include "midi/transportedit.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace kvtest {

class FakeTransport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return playing; }
  void Play() override { playing = startsPlaying; }
  void Stop() override {
    playing = FALSE;
    ++stops;
  }
  void RunIdle() override {
    ++idleRounds;
    if (onIdle) onIdle();
    if (stopAfter > 0 && idleRounds >= stopAfter) playing = FALSE;
  }
  std::function<void()> onIdle;
  BOOL playing = FALSE;
  BOOL startsPlaying = FALSE;
  int stopAfter = 3;  // 0: plays until stopped
  int idleRounds = 0;
  int stops = 0;
};

class NullSnapshot final : public CDuperSwapper {
 public:
  explicit NullSnapshot(CSeq* working) : m_working(working) {}
  CSeq* GetWorkingSeq() override { return m_working; }
  CTrack* DupeTrack(CTrack*) override { return nullptr; }
  CStream* DupeStream(CStream*) override { return nullptr; }
  BOOL Swap(BOOL, BOOL) override { return TRUE; }
  void OnSelectionDestroyed(CSelection*) override {}

  static inline CSeq* nextWorking = nullptr;
  static CDuperSwapper* Make(CSeq*, CSelection*) { return new NullSnapshot(nextWorking); }

 private:
  CSeq* m_working;
};

class CountingCommand final : public CCommand {
 public:
  UINT GetCommandId() override { return 32857; }
  BOOL DoIt(CSelection*) override {
    ++doIts;
    return TRUE;
  }
  BOOL CanAudition() override { return canAudition; }
  int doIts = 0;
  BOOL canAudition = TRUE;
};

// Windows over a registry and a program folder of their own.
class PresetUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(config.Path());
    kv::registry::ReloadForTesting();
    CPresetManager::SetProgramFolderForTesting(program.Path());
  }
  void TearDown() override {
    CPresetManager::SetProgramFolderForTesting("");
    UiTest::TearDown();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }

  TempDir config;
  TempDir program;
};

// ... and a document whose commands can be auditioned on the fake transport.
class AuditionUiTest : public PresetUiTest {
 protected:
  void SetUp() override {
    PresetUiTest::SetUp();
    seq = CSeq::Create(nullptr);
    working = CSeq::Create(nullptr);
    NullSnapshot::nextWorking = working;
    CDuperSwapper::InstallMaker(&NullSnapshot::Make);
    kv::transport::InstallControl(&transport);
    doc = std::make_unique<SelectionDoc>(seq);
  }
  void TearDown() override {
    doc.reset();
    kv::transport::InstallControl(nullptr);
    CDuperSwapper::InstallMaker(nullptr);
    CSeq::Destroy(working);
    CSeq::Destroy(seq);
    PresetUiTest::TearDown();
  }

  CSeq* seq = nullptr;
  CSeq* working = nullptr;
  FakeTransport transport;
  std::unique_ptr<SelectionDoc> doc;
};

}  // namespace kvtest
