// The envelope manager's plug-in items over the engine's own parameter connections, through which
// the automation reaches a hosted effect: one item per instance of a registered plug-in.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/document/tests/plugin_fakes.h"
#include "audio/engine/fxfactory.h"
#include "audio/mix/audparamconnection.h"
#include "audio/mix/paramconnection.h"
#include "midi/widgetconnection.h"

namespace {

using kv::param::kGainA;

class EnvelopePluginTest : public kvtest::EnvelopeDocTest {
 protected:
  void TearDown() override {
    CEnvelopeManager::InstallPluginNameLookup(nullptr);
    manager->DetachMenus();
    menu.DestroyMenu();
    // The catalogue holds connections of the effects, which the test holds.
    doc.reset();
    for (IParamConnection* c : connections) {
      kv::ComPtr<IParamConnectionGroup> group;
      if (c->GetConnectionGroup(&group) == S_OK && group) group->Unadvise(c);
      c->Release();
    }
  }
  // A bound connection of a parameter: the engine's of an effect's parameter when the effect is
  // given, else a control's.
  void Connect(const GUID& container, const GUID& parameter, ULONG number, const GUID& category, const GUID& instance,
               const CLSID& clsid, IMediaParams* effect) {
    IParamConnection* c = nullptr;
    if (effect != nullptr) {
      ASSERT_EQ(kv::audio::DOvAudParamConnection::CreateForParam(audio->raw, number, "Delay", 0.5, &CONNTYPE_FILTER,
                                                                 &container, 0, &instance, &category, &clsid,
                                                                 &parameter, "Time", number, effect, nullptr, &c),
                S_OK);
    } else {
      CWidgetParamConnection* widget = nullptr;
      ASSERT_EQ(CWidgetParamConnection::Create(&widget, audio->raw), S_OK);
      widget->Lock(TRUE);
      ASSERT_EQ(DescribeConnection(widget, {CONNTYPE_FILTER, container, 0, instance, category, clsid, parameter, number,
                                            nullptr}),
                S_OK);
      widget->Lock(FALSE);
      c = widget;
    }
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    connections.push_back(c);
  }
  // The create submenu of the first main bus.
  std::vector<std::string> CreateItems(CTrack* mains) {
    manager->DetachMenus();
    menu.DestroyMenu();
    EXPECT_TRUE(menu.CreatePopupMenu());
    manager->BuildBusMenus(mains, 0, FALSE, &menu, CEnvelopeManager::kFirstMenuId);
    return Items(manager->GetCreateMenu());
  }

  // Outlives the connections that hold it.
  kvtest::LabelledEffect effect{{u"Time", u"Feedback"}};
  std::vector<IParamConnection*> connections;
  CMenu menu;
};

// Two reachable instances give "Delay 1 ..." and "Delay 2 ...", each with the plug-in's
// IMediaParams; a third whose parameter does not reach the plug-in gives none; once the plug-in
// is no longer registered the plug-in items end and the parameter items stay.
TEST_F(EnvelopePluginTest, PluginItemsAreOnePerReachableInstanceOfARegisteredPlugin) {
  const CLSID delay{0xD1, 1, 1, {1}};
  const GUID first{0x101, 0, 0, {0}}, second{0x102, 0, 0, {0}}, widget{0x103, 0, 0, {0}};
  kvtest::NamedChain chain;
  chain.slots = {{delay, first, "Delay", effect.Unknown()},
                 {delay, second, "Delay", effect.Unknown()},
                 {delay, widget, "Delay", effect.Unknown()}};
  kvtest::MasterChainBridge bridge(seq, &chain);
  CKorvantaDoc::CreateMainsTrack(seq);
  CTrack* mains = doc->GetMainsTrack();
  ASSERT_NE(mains, nullptr);
  Connect(CONTAINER_MAIN, kGainA, kAnyParameter, CATEGORY_MIXER, GUID_NULL, GUID_NULL, nullptr);
  for (const GUID* instance : {&first, &second})
    for (ULONG number : {0u, 1u}) Connect(CONTAINER_MAIN, PARAMTYPE_PLUGIN, number, CATEGORY_UNKNOWN, *instance, delay, &effect);
  Connect(CONTAINER_MAIN, PARAMTYPE_PLUGIN, 0, CATEGORY_UNKNOWN, widget, delay, nullptr);
  bool registered = true;
  CEnvelopeManager::InstallPluginNameLookup([&](const CLSID& clsid, std::string* name) {
    if (!registered || clsid != delay) return false;
    *name = "Delay";
    return true;
  });

  EXPECT_EQ(CreateItems(mains), (std::vector<std::string>{"Gesamtlautstärke", "", "Delay 1 ...", "Delay 2 ..."}));
  CMenu& create = manager->GetCreateMenu();
  const UINT one = ::GetMenuItemID(create.GetSafeHmenu(), 2), two = ::GetMenuItemID(create.GetSafeHmenu(), 3);
  EXPECT_EQ(two, one + 1);
  EXPECT_EQ(manager->GetMenuPrompt(one), "Hüllkurve erzeugen");
  CPluginMenuInfo info;
  ASSERT_TRUE(manager->GetPluginMenuInfo(two, &info));
  EXPECT_EQ(std::make_tuple(info.guidContainerID, info.nContainerNum, info.clsid, info.instance, info.strName),
            std::make_tuple(CONTAINER_MAIN, 0, delay, second, std::string("Delay 2")));
  kv::ComPtr<IMediaParams> reached;
  ASSERT_NE(info.pMediaParams, nullptr);
  ASSERT_EQ(info.pMediaParams->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&reached)), S_OK);
  EXPECT_EQ(reached.Get(), static_cast<IMediaParams*>(&effect));
  EXPECT_FALSE(manager->GetPluginMenuInfo(two + 1, nullptr));

  registered = false;
  EXPECT_EQ(CreateItems(mains), (std::vector<std::string>{"Gesamtlautstärke", ""}));
}

}  // namespace
