// A chain of effects that show a property page (the page class registered while the fixture
// lives), and which chain kind each effect's properties view was opened for.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "edit/audio/fxprops/effectpropsview.h"
#include "edit/plugins/tests/plugin_pages.h"
#include "platform/ui/testing.h"
#include "testing/fxchain_fake.h"
#include "views/console/controls/patchpoint.h"

namespace consoletest {

class PagedChain final : public kvtest::ChainFake {
 public:
  explicit PagedChain(int count) {
    for (int i = 0; i < count; ++i) {
      effects.push_back(std::make_unique<kvtest::FakePlugIn>());
      effects.back()->persists = false;  // no presets: the view needs no program folder
    }
  }
  int GetCount() override { return static_cast<int>(effects.size()); }
  BOOL GetEffectInfo(int index, FxInfo* info) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    *info = FxInfo{};
    std::strncpy(info->name, "Seite", sizeof info->name - 1);
    info->clsid = kvtest::kPlugIn;
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** out) override {
    *out = nullptr;
    if (index < 0 || index >= GetCount()) return FALSE;
    effects[static_cast<size_t>(index)]->AddRef();
    *out = effects[static_cast<size_t>(index)]->Unknown();
    return TRUE;
  }
  std::vector<std::unique_ptr<kvtest::FakePlugIn>> effects;
};

class EffectPages {
 public:
  // The tests' chains are none of the project's: the view finds no chain to number its effect by.
  class NoChains final : public IEffectChains {
   public:
    IFxChain* FindChain(CKorvantaDoc*, int, int) override { return nullptr; }
    std::vector<int> ChainNumbers(CKorvantaDoc*, int) override { return {}; }
    std::string Location(CKorvantaDoc*, int, int) override { return {}; }
  };
  EffectPages() {
    InstallEffectChains(&m_chains);
    // A thread already in the other mode stays as it is (and is not left below).
    m_initialised = SUCCEEDED(CoInitialize(nullptr));
    EXPECT_EQ(CoRegisterClassObject(kvtest::kPageA, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie), S_OK);
  }
  ~EffectPages() {
    CloseAll();
    CoRevokeClassObject(m_cookie);
    if (m_initialised) CoUninitialize();
    InstallEffectChains(nullptr);
  }
  // The kind the effect's open properties view was given; -1 when none is open.
  static int OpenedKind(kvtest::FakePlugIn& effect) {
    CEffectPropsView* view = CEffectPropsViewFactory::GetInstance().FindView(effect.Unknown());
    return view != nullptr ? view->GetKind() : -1;
  }
  static void CloseAll() {
    auto& map = CEffectPropsViewFactory::GetInstance().m_map;
    std::vector<CFrameWnd*> frames;
    for (int i = 0; i < map.GetCount(); ++i) {
      if (CFrameWnd* frame = map.GetItem(i)->GetParentFrame()) frames.push_back(frame);
    }
    for (CFrameWnd* frame : frames) frame->DestroyWindow();
    kv::ui::testing::PumpMessages();
  }

 private:
  kvtest::PageLog m_log;
  kvtest::PageFactory m_factory{"Allgemein", &m_log};
  DWORD m_cookie = 0;
  bool m_initialised = false;
  NoChains m_chains;
};

// The strip's answer to its bin's request (code 0x203): without a selection nothing opens; Enter
// on the second row opens that effect's properties, for the chain kind of the strip, and only
// that one's; the closed view gives its reference back.
inline void ExpectEnterOpensTheSelectedEffectAs(CPatchPointCtrl& bin, PagedChain& chain, int kind) {
  ASSERT_EQ(chain.GetCount(), 2);
  ASSERT_EQ(bin.GetEffectChain(), &chain);
  ASSERT_EQ(bin.GetRowCount(), 2);
  EffectPages pages;
  bin.SendMessage(WM_KILLFOCUS, 0, 0);
  ASSERT_EQ(bin.GetSelectedIndex(), -1);
  bin.GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(bin.GetDlgCtrlID(), 0x203), reinterpret_cast<LPARAM>(bin.m_hWnd));
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(CEffectPropsViewFactory::GetInstance().m_map.GetCount(), 0) << "nothing selected, nothing opened";
  bin.SetFocus();
  bin.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_EQ(bin.GetSelectedIndex(), 1);
  bin.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(EffectPages::OpenedKind(*chain.effects[1]), kind);
  EXPECT_EQ(EffectPages::OpenedKind(*chain.effects[0]), -1);
  EffectPages::CloseAll();
  for (const auto& effect : chain.effects) EXPECT_EQ(effect->refs, 1) << "every reference given back";
}

}  // namespace consoletest
