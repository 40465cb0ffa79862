// The widget kinds' factories, the registry by type id, and widget creation by kind.
#pragma once

#include <cstdint>

#include "panels/clusters/sharedbitmap.h"
#include "platform/win/types.h"

class CPanel;
class CWidget;
class CWidgetCtl;

struct PanelClassId {
  BYTE bytes[16];
  bool operator==(const PanelClassId& other) const;
};

// The static data of one kind.
struct WidgetKindInfo {
  int type;
  const char* classId;  // "{xxxxxxxx-xxxx-...}"
  const char* name;
  int nameId;
  const char* hint;
  int hintId;
  int toolBitmapId;
  int width;
  int height;
};

class CWidgetCtlFactory {
 public:
  explicit CWidgetCtlFactory(const WidgetKindInfo& info) : m_info(info) {}
  CWidgetCtlFactory(const CWidgetCtlFactory&) = delete;
  CWidgetCtlFactory& operator=(const CWidgetCtlFactory&) = delete;
  virtual ~CWidgetCtlFactory();

  void GetClassId(PanelClassId* out) const;
  virtual CWidgetCtl* CreateCtl(CWidget* widget) = 0;
  const char* GetName() const { return m_info.name; }
  int GetToolBitmapId(int = 0) const { return m_info.toolBitmapId; }
  const char* GetDescription() const { return m_info.hint; }
  // The tool bitmap with the system's button colours mapped in, loaded once and kept.
  HBITMAP GetToolBitmap(bool enabled);
  void GetDefaultSize(int* cx, int* cy) const;
  bool IsClassId(const PanelClassId* id) const;
  virtual bool Init() { return true; }
  // Loads the kind's default pictures (none on displays of fewer than 256 colours).
  virtual bool LoadResources() { return true; }
  virtual bool FreeResources() { return true; }
  const WidgetKindInfo& Info() const { return m_info; }

 private:
  const WidgetKindInfo& m_info;
  HBITMAP m_tool = nullptr;
};

bool InitWidgetFactories();
bool LoadWidgetResources();
bool FreeWidgetResources();
CWidgetCtlFactory* FindFactory(int type);
CWidgetCtlFactory* FindFactoryByClassId(const PanelClassId& id);
int GetFactoryIndex(const CWidgetCtlFactory* factory);
int GetFactoryCount();
// A cluster for type 0, a plain widget otherwise, with its kind's control, put into the parent.
CWidget* CreateWidget(int type, CPanel* panel, CWidget* parent);
// The one shared empty picture.
const CSharedBitmap& GetEmptyBitmap();
// The resource module holding the default pictures; none until the program sets it.
void SetPanelResourceModule(HINSTANCE module);
HINSTANCE GetPanelResourceModule();
// Draws and registers the default pictures and tool bitmaps under the module, which becomes the
// panel resource module. Call after InitWidgetFactories, before LoadWidgetResources.
void RegisterPanelResources(HINSTANCE module);
// False for the keys of the kinds' default pictures.
bool IsCustomBitmapKey(std::uint32_t key);
