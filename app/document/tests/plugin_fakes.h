// The envelope tests' document over the real automation server with its envelope manager, and
// their effects: labelled parameters that take values, a chain of named instances, and a
// sequence bridge that hands such a chain out as a main bus's.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "app/selection/envelopemanager.h"
#include "platform/ui/menu.h"

#include "audio/base/auddocument.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/fxinsert.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "platform/media/mediaparams.h"
#include "testing/fxchain_fake.h"

namespace kvtest {

// An effect whose parameters have labels and take values.
class LabelledEffect final : public IMediaParamInfo, public IMediaParams {
 public:
  explicit LabelledEffect(std::vector<std::u16string> labels) : labels_(std::move(labels)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IMediaParams) {
      *out = static_cast<IMediaParams*>(this);
    } else if (iid == IID_IUnknown || iid == IID_IMediaParamInfo) {
      *out = static_cast<IMediaParamInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  IUnknown* Unknown() { return static_cast<IMediaParamInfo*>(this); }
  HRESULT GetParam(DWORD, MP_DATA* value) override {
    *value = 0.0f;
    return S_OK;
  }
  HRESULT SetParam(DWORD, MP_DATA) override { return S_OK; }
  HRESULT AddEnvelope(DWORD, DWORD, MP_ENVELOPE_SEGMENT*) override { return S_OK; }
  HRESULT FlushEnvelope(DWORD, REFERENCE_TIME, REFERENCE_TIME) override { return S_OK; }
  HRESULT SetTimeFormat(GUID, MP_TIMEDATA) override { return S_OK; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT GetParamCount(DWORD* count) override {
    *count = static_cast<DWORD>(labels_.size());
    return S_OK;
  }
  HRESULT GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
    if (index >= labels_.size()) return E_INVALIDARG;
    *info = MP_PARAMINFO{};
    std::copy(labels_[index].begin(), labels_[index].end(), info->szLabel);
    return S_OK;
  }
  HRESULT GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  HRESULT GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT GetCurrentTimeFormat(GUID*, MP_TIMEDATA*) override { return E_NOTIMPL; }

 private:
  std::vector<std::u16string> labels_;
  ULONG refs_ = 1;
};

// A chain of named effects, each with its class and instance.
class NamedChain final : public kvtest::ChainFake {
 public:
  struct Slot {
    CLSID clsid;
    GUID instance;
    const char* name;
    IUnknown* effect;
  };
  int GetCount() override { return static_cast<int>(slots.size()); }
  BOOL GetEffectInfo(int index, FxInfo* info) override {
    const Slot& slot = slots[static_cast<std::size_t>(index)];
    info->clsid = slot.clsid;
    info->instance = slot.instance;
    std::snprintf(info->name, sizeof info->name, "%s", slot.name);
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** out) override {
    *out = slots[static_cast<std::size_t>(index)].effect;
    (*out)->AddRef();
    return TRUE;
  }
  std::vector<Slot> slots;
};

// A main bus whose effect chain the sequence's bridge hands out.
class ChainMaster final : public IFxMaster {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  IFxChain* GetFxChain() override { return chain; }
  void SetOutput(int) override {}
  int GetOutput() override { return 0; }
  IFxChain* chain = nullptr;
};

class ChainAudio final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  IFxMaster* GetFxMaster(int index) override { return index == 0 ? &master : nullptr; }
  ChainMaster master;
};

class OneMaster final : public kv::audio::IFxBusServices {
 public:
  IFxFactory* GetFxFactory() override { return nullptr; }
  int GetFxLoopCount() override { return 0; }
  int GetFxMasterCount() override { return 1; }
};

// For its lifetime the sequence's bridge hands out the chain as the first main bus's.
class MasterChainBridge {
 public:
  MasterChainBridge(CSeq* seq, IFxChain* chain) : seq_(seq) {
    bridged_.master.chain = chain;
    kv::audio::SetFxBusServices(&buses_);
    CAudDocument* own = seq->m_pAudDoc;
    seq->m_pAudDoc = &bridged_;
    seq->m_pAudBridge = CSeqAudBridge::Create(seq);
    seq->m_pAudDoc = own;
  }
  ~MasterChainBridge() {
    seq_->DestroyAudioBridge();
    kv::audio::SetFxBusServices(nullptr);
  }
  MasterChainBridge(const MasterChainBridge&) = delete;
  MasterChainBridge& operator=(const MasterChainBridge&) = delete;

 private:
  CSeq* seq_;
  ChainAudio bridged_;
  OneMaster buses_;
};

class EnvelopeDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    audio = AttachServer(seq);
    ASSERT_TRUE(doc->InitNewAutomation());
    manager = doc->GetEnvelopeManager();
    ASSERT_NE(manager, nullptr);
  }
  // The names of a submenu's parameter items (they are drawn by the menu) and the texts of the
  // others.
  std::vector<std::string> Items(CMenu& submenu) {
    std::vector<std::string> out;
    for (UINT i = 0; i < submenu.GetMenuItemCount(); ++i) {
      CEnvelopeInfo info;
      if (manager->GetEnvelopeInfo(::GetMenuItemID(submenu.GetSafeHmenu(), static_cast<int>(i)), &info)) {
        out.push_back(info.strName);
        continue;
      }
      CString text;
      submenu.GetMenuString(i, text, MF_BYPOSITION);
      out.push_back(text.GetString());
    }
    return out;
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  ServerAudDocument* audio = nullptr;
  CEnvelopeManager* manager = nullptr;
  CMenu menu;
};

}  // namespace kvtest
