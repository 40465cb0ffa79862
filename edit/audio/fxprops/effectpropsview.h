// The effect properties view: an effect plug-in's own property pages on tabs in a window of its
// own, with a preset row above them when the effect keeps its state in a stream. One window per
// effect object (the factory's map); "Rücksetzen und Abbrechen" gives the effect back its state
// at opening, closing otherwise keeps the pages' values. Open windows are saved with the project
// as a 72-byte record and reopened with it. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/framework/appview.h"
#include "app/framework/colormenu.h"
#include "app/framework/commandids.h"
#include "app/shell/appframes.h"
#include "app/shell/frames.h"
#include "audio/mix/fxinsert.h"
#include "automation/automation.h"
#include "base/collections.h"
#include "edit/audio/fxprops/changecounter.h"
#include "edit/plugins/presetcombo.h"
#include "edit/plugins/propertypages.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"
#include "platform/ui/messages.h"

class CKorvantaDoc;
class CEffectPropsView;

KV_GUID(CLSID_EffectPropsView, 0x03822560, 0xE0CF, 0x11D4, 0x9B, 0x01, 0x00, 0x60, 0x08, 0xC4, 0xF4, 0xC8);
KV_GUID(GUID_EffectPropsCategory, 0x45B2C881, 0x105B, 0x11D4, 0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);

// Where an effect sits: 0 a track's insert, 1 an effect loop, 2 a main bus, 3 not saved.
enum EffectInsertKind : std::int32_t { kInsertTrack = 0, kInsertAux = 1, kInsertMain = 2, kInsertUnsaved = 3 };

#pragma pack(push, 1)
// The record saved per open window with the project.
struct EffectPropsViewRecord {
  WINDOWPLACEMENT placement;  // a minimised or maximised window is stored with show command 1
  CLSID clsid;
  std::int32_t kind;
  std::int32_t number;  // bus or track
  std::int32_t insert;
};
#pragma pack(pop)
static_assert(sizeof(EffectPropsViewRecord) == 72);

// The top-left of the next window: unset (-1, -1) at first.
struct EffectPropsLastPosition {
  static POINT& Get();
  static void Reset();
};

// Finds effects in the project's chains. The audio engine's chains stand behind it; tests give
// their own.
class IEffectChains {
 public:
  virtual ~IEffectChains() = default;
  // The chain of the kind and number, null when there is none.
  virtual IFxChain* FindChain(CKorvantaDoc* document, int kind, int number) = 0;
  // The numbers of the chains of the kind that exist.
  virtual std::vector<int> ChainNumbers(CKorvantaDoc* document, int kind) = 0;
  // The location text of a chain: a track's "n: name" (or "Spur n"), a bus's name.
  virtual std::string Location(CKorvantaDoc* document, int kind, int number) = 0;
  // The document's parameter groups, a reference added; null when there are none.
  virtual IParamConnectionGroups* ParameterGroups(CKorvantaDoc* /*document*/) { return nullptr; }
};
// The project's own chains: the tracks' inserts through their strips; null resets.
void InstallEffectChains(IEffectChains* chains);
IEffectChains& EffectChains();

// Whether a parameter of the effect at the insert is armed for automation recording.
BOOL QueryAutomationState(IParamConnectionGroups* groups, const GUID& containerKind, int number, IFxChain* chain,
                          int insert);

// Gives the commands that take effects out of their chains the closing of the effects' windows.
void InstallEffectPropsServices();

class CEffectPropsViewFactory final : public CBaseAppViewFactory {
 public:
  static CEffectPropsViewFactory& GetInstance();

  void GetClassID(GUID* out) override { *out = CLSID_EffectPropsView; }
  const CRuntimeClass* GetFrameClass(const GUID* frameKind) override;
  const CRuntimeClass* GetViewClass() override;
  // The docked kind for the MDI child frame kind, else the floating one.
  GUID* GetCategoryID(GUID* out) override {
    *out = GUID_EffectPropsCategory;
    return out;
  }
  UINT GetIconID() override { return 411; }
  UINT GetNameStringID() override { return 18185; }
  BOOL IsSingleInstance() override { return FALSE; }
  // Only its own class id with the record's size.
  BOOL MatchesClassID(const GUID* classId, DWORD size) override;

  // The effect's window, made or brought forward; the caller's reference to the effect is taken
  // over. A document with a template makes it through the template, so that it is one of the
  // document's views (saved and reopened with the project). Null when the effect shows no page.
  CFrameWnd* ShowEffectProps(CBaseDocument* document, IUnknown* effect, const FxInsertInfo& info, int kind);
  // Closes the effect's window, when one is open (its effect left its chain).
  void CloseEffectProps(IUnknown* effect);
  CEffectPropsView* FindView(IUnknown* effect);

  CDict<IUnknown*, CEffectPropsView*> m_map{16, 0, FALSE};
};

// The frame part both frames share: the title and the view data come from the view.
class CEffectPropsFrame : public CBaseAppView {
 public:
  CEffectPropsFrame() : CBaseAppView(ID_VIEW_EFFECTPROPS) {}
  CBaseAppViewFactory* GetFactory() override { return &CEffectPropsViewFactory::GetInstance(); }
  UINT GetCommandID() override { return ID_VIEW_EFFECTPROPS; }
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;

  CEffectPropsView* m_pView = nullptr;
};

class CEffectPropsViewFloatingFrame : public CFloatingFrame, public CEffectPropsFrame {
  DECLARE_DYNCREATE(CEffectPropsViewFloatingFrame)
 public:
  CEffectPropsViewFloatingFrame();
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // Into an MDI child of the main window; the same view moves along.
  void OnDockRequest() override;
};

class CEffectPropsViewDockedFrame : public CChildFrame, public CEffectPropsFrame {
  DECLARE_DYNCREATE(CEffectPropsViewDockedFrame)
 public:
  CEffectPropsViewDockedFrame() : CChildFrame(TRUE) {}
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // Out into a floating frame at the rectangle (screen coordinates); the same view moves along.
  void OnFloatRequest(const RECT& rect) override;
};

// Moves the view of `from` into a new frame of the other kind at `rect` (the new frame's parent
// coordinates) and closes `from`; the view keeps its pages and state. The new frame, or null
// (nothing changed).
CFrameWnd* MoveEffectPropsView(CFrameWnd* from, CEffectPropsFrame* fromPart, BOOL docked, const RECT& rect);

class CEffectPropsView : public CView, public IPropertyPageSite, public IAdviseNewPreset {
  DECLARE_DYNCREATE(CEffectPropsView)
 public:
  static constexpr int kTabsId = 1000;
  static constexpr int kPresetComboId = 1002;
  static constexpr int kSaveId = 1003;
  static constexpr int kDeleteId = 1004;
  static constexpr int kResetId = 1005;
  static constexpr UINT kPageStatusMessage = WM_APP + 100;
  static constexpr int kHintTitle = 6;
  static constexpr int kHintEffectChanged = 22;

  CEffectPropsView();
  ~CEffectPropsView() override;

  // Shows the effect's pages; FALSE (nothing kept) when it names none or one cannot be made.
  BOOL Initialize(IUnknown* effect, const FxInsertInfo& info, int kind);
  // The document whose title the caption shows and that learns of changes.
  void SetProjectDocument(CKorvantaDoc* document) { m_pDocument = document; }
  CKorvantaDoc* GetProjectDocument() const { return m_pDocument; }

  std::string BuildTitle();
  void UpdateTitle();
  BOOL SaveViewData(CFile* file);
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size);
  // The location of the effect (chain number and insert), FALSE when it sits in no chain.
  BOOL FindInsert(int* number, int* insert);

  // Ctrl+Tab and Ctrl+F4 are the frame's; the page's own keys, then dialog navigation among the
  // page's controls and the preset row.
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnDraw(CDC*) override {}
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnPageStatusChange();

  // IPropertyPageSite; the view's life does not follow the count.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_nSiteRefs); }
  ULONG Release() override { return static_cast<ULONG>(--m_nSiteRefs); }
  HRESULT OnStatusChange(DWORD flags) override;
  HRESULT GetLocaleID(DWORD* locale) override;
  HRESULT GetPageContainer(IUnknown** container) override;
  HRESULT TranslateAccelerator(MSG* msg) override;
  void AdviseNewPreset() override;

  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  int GetActivePage() const { return m_nActive; }
  IPropertyPage* GetPage(int index) const;
  BOOL HasPresetRow() const { return m_pPresets != nullptr; }
  CPresetComboHandler* GetPresetHandler() const { return m_pPresets.get(); }
  CTabCtrl& GetTabs() { return m_tabs; }
  IUnknown* GetEffect() const { return m_pEffect; }
  int GetKind() const { return m_nKind; }
  const FxInsertInfo& GetInfo() const { return m_info; }
  // The size the view asks for (client pixels).
  SIZE GetWantedSize() const { return m_wanted; }
  BOOL IsInitialized() const { return m_bInitialized; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  BOOL CreatePages();
  void FreePages();
  void Layout();
  void ActivatePage(int index);
  void OnTabChange();
  void SaveInitialState();
  void RestoreInitialState();
  void OnDestroyView();
  CFrameWnd* Frame();

  IUnknown* m_pEffect = nullptr;
  int m_nKind = kInsertUnsaved;
  FxInsertInfo m_info{};
  CKorvantaDoc* m_pDocument = nullptr;
  IPersistStream* m_pPersist = nullptr;
  std::unique_ptr<CPresetComboHandler> m_pPresets;
  IEffectChangeCounter* m_pCounter = nullptr;
  LONG m_nLastCount = 0;
  IStream* m_pInitialState = nullptr;  // the state at opening, for the reset button
  BOOL m_bResetOnClose = FALSE;
  CAUUID m_clsids{0, nullptr};
  std::vector<kv::plugins::PropertyPage> m_pages;
  std::vector<std::u16string> m_helpFolders;  // the page servers' folders, for their help
  int m_nActive = -1;
  RECT m_display{0, 0, 0, 0};
  int m_nSiteRefs = 0;
  BOOL m_bInitialized = FALSE;
  SIZE m_wanted{0, 0};
  CTabCtrl m_tabs;
  CStatic m_label;
  CComboBox m_presetCombo;
  CButton m_save;
  CButton m_delete;
  CButton m_reset;
  COurToolTipCtrl m_tips;

 public:
  COurToolTipCtrl& GetToolTips() { return m_tips; }
};
