// Doubles for the plug-in dialog and sheet tests: a transport that plays for a few idle rounds, a
// snapshot that swaps nothing, a command that counts its edits and a document over a sequence.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/undo/duperswapper.h"
#include "app/undo/tests/selectiondoc.h"
#include "audio/mix/fxinsert.h"
#include "core/seq.h"
#include "edit/plugins/presetmanager.h"
#include "testing/automation_stubs.h"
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

// The automation groups of an effect's parameters: parameter `armed` (-1: none) has a group, armed
// for recording unless the test says otherwise; every question is kept.
class ArmGroups final : public kvtest::ConnectionGroupsStub {
 public:
  class Group final : public kvtest::ConnectionGroupStub {
   public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT IsRecordEnabled() override { return recording ? S_OK : S_FALSE; }
    HRESULT EnableRecord(LONG on) override {
      recording = on != 0;
      return S_OK;
    }
    bool recording = true;
  };
  class Enum final : public IEnumParamConnectionGroups {
   public:
    explicit Enum(IParamConnectionGroup* group) : m_group(group) {}
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override {
      const int left = --m_refs;
      if (left == 0) delete this;
      return static_cast<ULONG>(left);
    }
    HRESULT Next(ULONG, IParamConnectionGroup** out, ULONG* fetched) override {
      if (m_group == nullptr) return S_FALSE;
      *out = std::exchange(m_group, nullptr);
      (*out)->AddRef();
      if (fetched != nullptr) *fetched = 1;
      return S_OK;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }

   private:
    IParamConnectionGroup* m_group;
    int m_refs = 1;
  };
  struct Question {
    GUID type, container;
    INT number;
    GUID containerGuid, category, clsid, parameterType;
    ULONG parameter;
  };

  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT FindByAttribute(GUID* type, GUID* container, INT number, GUID* containerGuid, GUID* category, GUID* clsid,
                          GUID* parameterType, ULONG parameter, LPWSTR, IEnumParamConnectionGroups** out,
                          ULONG* count) override {
    questions.push_back({*type, *container, number, *containerGuid, *category, *clsid, *parameterType, parameter});
    const bool hit = static_cast<LONG>(parameter) == armed;
    *out = new Enum(hit ? &group : nullptr);
    *count = hit ? 1 : 0;
    return S_OK;
  }
  Group group;
  LONG armed = -1;
  std::vector<Question> questions;
  int refs = 1;
};

// An effect chain over the test's effects (not held), each with its class id and one name.
class FakeChain final : public IFxChain {
 public:
  int GetCount() override { return static_cast<int>(effects.size()); }
  HRESULT Insert(int, FxInfo*) override { return E_NOTIMPL; }
  BOOL Remove(int) override { return FALSE; }
  BOOL GetEffectInfo(int index, FxInfo* info) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    info->clsid = clsids[static_cast<std::size_t>(index)];
    info->instance = kInsertGuid;
    std::snprintf(info->name, sizeof info->name, "%s", name);
    return TRUE;
  }
  static constexpr GUID kInsertGuid = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
  const char* name = "";
  BOOL GetEffect(int index, IUnknown** effect) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    return SUCCEEDED(effects[static_cast<std::size_t>(index)]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(effect)));
  }
  BOOL Move(int, IFxChain*, int) override { return FALSE; }
  void RemoveAll() override {}
  BOOL AttachEffect(int, IUnknown*) override { return FALSE; }
  std::vector<IUnknown*> effects;
  std::vector<CLSID> clsids;
};

}  // namespace kvtest
