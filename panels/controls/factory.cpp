// The eight kinds' factories and their registry by type id.
#include "panels/controls/factory.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "panels/controls/cluster.h"
#include "panels/controls/kinds.h"
#include "panels/controls/panelgdi.h"
#include "panels/controls/stock.h"
#include "panels/library/widget.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

const WidgetKindInfo kKinds[8] = {
    {0, "{636e46a7-7f5a-11d0-b2a5-00aa0061ea5d}", "Rahmen", 29222,
     "Ein Rahmenelement (das weitere Elemente enthalten kann) einfügen", 29140, 9152, 48, 48},
    {1, "{872e7f67-7f5a-11d0-b2a5-00aa0061ea5d}", "Taste", 29223, "Ein Tastenelement einfügen", 29141, 9151, 32, 48},
    {2, "{a4495d47-7f5a-11d0-b2a5-00aa0061ea5d}", "Knopf", 29224, "Ein Knopfelement einfügen", 29142, 9153, 32, 48},
    {3, "{bef732c7-7f5a-11d0-b2a5-00aa0061ea5d}", "Regler", 29225, "Ein Reglerelement einfügen", 29143, 9154, 32, 144},
    {4, "{d81b5b07-7f5a-11d0-b2a5-00aa0061ea5d}", "LED", 29226, "Ein LED-Element einfügen", 29144, 9156, 12, 48},
    {5, "{f3696827-7f5a-11d0-b2a5-00aa0061ea5d}", "Anzeige", 29227, "Ein Anzeige-Element einfügen", 29145, 9158, 24, 144},
    {6, "{036449c7-7f5b-11d0-b2a5-00aa0061ea5d}", "Text", 29228, "Ein Textelement einfügen", 29146, 9155, 64, 16},
    {7, "{224bf867-7f5b-11d0-b2a5-00aa0061ea5d}", "Bild", 29229, "Ein Bildelement einfügen", 29147, 9157, 64, 64},
};

// A GUID's text to its 16 stored bytes (the first three fields little-endian).
PanelClassId ParseClassId(const char* text) {
  unsigned a, b, c, d[8];
  std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
              &d[6], &d[7]);
  PanelClassId id{};
  for (int i = 0; i < 4; ++i) id.bytes[i] = static_cast<BYTE>(a >> (8 * i));
  id.bytes[4] = static_cast<BYTE>(b);
  id.bytes[5] = static_cast<BYTE>(b >> 8);
  id.bytes[6] = static_cast<BYTE>(c);
  id.bytes[7] = static_cast<BYTE>(c >> 8);
  for (int i = 0; i < 8; ++i) id.bytes[8 + i] = static_cast<BYTE>(d[i]);
  return id;
}

HINSTANCE g_module = nullptr;

bool DisplayHas256Colours() {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits >= 8;
}

bool g_moduleSet = false;

void LoadStock(CSharedBitmap& picture, const char* name) {
  if (DisplayHas256Colours() && g_moduleSet) picture.LoadResource(g_module, name);
}

template <class Ctl>
class KindFactory : public CWidgetCtlFactory {
 public:
  explicit KindFactory(const WidgetKindInfo& info) : CWidgetCtlFactory(info) {}
  CWidgetCtl* CreateCtl(CWidget* widget) override { return new (std::nothrow) Ctl(widget); }
};

class CClusterFactory : public KindFactory<CWClusterCtl> {
 public:
  using KindFactory::KindFactory;
  CWidgetCtl* CreateCtl(CWidget* widget) override {
    CWidgetCtl* ctl = KindFactory::CreateCtl(widget);
    if (ctl) ctl->SetNameFont(panelgdi::DefaultValueFont());
    return ctl;
  }
  bool LoadResources() override {
    LoadStock(PanelStock().wallpaper, "PANELWALLPAPER");
    return true;
  }
  bool FreeResources() override {
    PanelStock().wallpaper.Clear();
    return true;
  }
};

class CButtonFactory : public KindFactory<CWButton> {
 public:
  using KindFactory::KindFactory;
  bool LoadResources() override {
    LoadStock(PanelStock().buttonBack, "PNLBACKBUTT");
    LoadStock(PanelStock().buttonFore, "PNLFOREBUTT");
    return true;
  }
  bool FreeResources() override {
    PanelStock().buttonBack.Clear();
    PanelStock().buttonFore.Clear();
    return true;
  }
};

class CKnobFactory : public KindFactory<CWKnob> {
 public:
  using KindFactory::KindFactory;
  bool LoadResources() override {
    LoadStock(PanelStock().knobFace, "PNLBACKKNOB");
    LoadStock(PanelStock().knobPointer, "PNLFOREKNOB");
    return true;
  }
  bool FreeResources() override {
    PanelStock().knobFace.Clear();
    PanelStock().knobPointer.Clear();
    return true;
  }
};

class CSliderFactory : public KindFactory<CWSlider> {
 public:
  using KindFactory::KindFactory;
  bool LoadResources() override {
    LoadStock(PanelStock().slider, "PNLFORESLID");
    return true;
  }
  bool FreeResources() override {
    PanelStock().slider.Clear();
    return true;
  }
};

using CLedFactory = KindFactory<CWLed>;
using CMeterFactory = KindFactory<CWMeter>;
using CTextFactory = KindFactory<CWText>;
using CImageFactory = KindFactory<CWImage>;

CClusterFactory g_cluster(kKinds[0]);
CButtonFactory g_button(kKinds[1]);
CKnobFactory g_knob(kKinds[2]);
CSliderFactory g_slider(kKinds[3]);
CLedFactory g_led(kKinds[4]);
CMeterFactory g_meter(kKinds[5]);
CTextFactory g_text(kKinds[6]);
CImageFactory g_image(kKinds[7]);

std::map<int, CWidgetCtlFactory*>& Registry() {
  static std::map<int, CWidgetCtlFactory*> registry;
  return registry;
}

}  // namespace

PanelStockPictures& PanelStock() {
  static PanelStockPictures stock;
  return stock;
}

bool PanelClassId::operator==(const PanelClassId& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }

CWidgetCtlFactory::~CWidgetCtlFactory() {
  if (m_tool) DeleteObject(m_tool);
}

HBITMAP CWidgetCtlFactory::GetToolBitmap(bool /*enabled*/) {
  if (m_tool == nullptr)
    m_tool = CreateMappedBitmap(g_module, static_cast<INT_PTR>(m_info.toolBitmapId), 0, nullptr, 0);
  return m_tool;
}

void CWidgetCtlFactory::GetClassId(PanelClassId* out) const { *out = ParseClassId(m_info.classId); }

void CWidgetCtlFactory::GetDefaultSize(int* cx, int* cy) const {
  if (cx) *cx = m_info.width;
  if (cy) *cy = m_info.height;
}

bool CWidgetCtlFactory::IsClassId(const PanelClassId* id) const {
  return id != nullptr && ParseClassId(m_info.classId) == *id;
}

bool InitWidgetFactories() {
  auto& r = Registry();
  CWidgetCtlFactory* const order[] = {&g_cluster, &g_button, &g_knob, &g_slider, &g_meter, &g_led, &g_text, &g_image};
  for (CWidgetCtlFactory* f : order) r[f->Info().type] = f;
  for (auto& [type, factory] : r)
    if (!factory->Init()) return false;
  return true;
}

bool LoadWidgetResources() {
  for (auto& [type, factory] : Registry())
    if (!factory->LoadResources()) return false;
  return true;
}

bool FreeWidgetResources() {
  for (auto& [type, factory] : Registry())
    if (!factory->FreeResources()) return false;
  return true;
}

CWidgetCtlFactory* FindFactory(int type) {
  auto it = Registry().find(type);
  return it == Registry().end() ? nullptr : it->second;
}

CWidgetCtlFactory* FindFactoryByClassId(const PanelClassId& id) {
  for (auto& [type, factory] : Registry())
    if (factory->IsClassId(&id)) return factory;
  return nullptr;
}

int GetFactoryIndex(const CWidgetCtlFactory* factory) {
  int index = 0;
  for (auto& [type, f] : Registry()) {
    if (f == factory) return index;
    ++index;
  }
  return -1;
}

int GetFactoryCount() { return static_cast<int>(Registry().size()); }

CWidget* CreateWidget(int type, CPanel* panel, CWidget* parent) {
  CWidgetCtlFactory* factory = FindFactory(type);
  if (factory == nullptr) return nullptr;
  CWidget* widget = type == 0 ? new (std::nothrow) CWCluster(panel, nullptr) : new (std::nothrow) CWidget(panel, nullptr);
  if (widget == nullptr) return nullptr;
  widget->SetControl(factory->CreateCtl(widget));
  if (auto* cluster = dynamic_cast<CWCluster*>(parent)) SetWidgetParent(widget, cluster);
  return widget;
}

const CSharedBitmap& GetEmptyBitmap() {
  static CSharedBitmap empty;
  return empty;
}

void SetPanelResourceModule(HINSTANCE module) {
  g_module = module;
  g_moduleSet = true;
}
HINSTANCE GetPanelResourceModule() { return g_module; }

bool IsCustomBitmapKey(std::uint32_t key) {
  const PanelStockPictures& s = PanelStock();
  for (const CSharedBitmap* p : {&s.buttonBack, &s.buttonFore, &s.knobFace, &s.knobPointer, &s.slider, &s.wallpaper})
    if (p->IsLoaded() && static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p->GetImp())) == key) return false;
  return true;
}

CWidgetCtlFactory* CWClusterCtl::GetFactory() const { return &g_cluster; }
CWidgetCtlFactory* CWButton::GetFactory() const { return &g_button; }
CWidgetCtlFactory* CWKnob::GetFactory() const { return &g_knob; }
CWidgetCtlFactory* CWSlider::GetFactory() const { return &g_slider; }
CWidgetCtlFactory* CWLed::GetFactory() const { return &g_led; }
CWidgetCtlFactory* CWMeter::GetFactory() const { return &g_meter; }
CWidgetCtlFactory* CWText::GetFactory() const { return &g_text; }
CWidgetCtlFactory* CWImage::GetFactory() const { return &g_image; }
