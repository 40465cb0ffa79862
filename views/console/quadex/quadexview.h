// The hardware-mixer console: one channel strip per input channel of the outside hardware
// system, its solo bookkeeping (the hardware has no solo: the strips mute the others), the
// channel's level meter object.
#pragma once

#include <mutex>
#include <vector>

#include "audio/mix/ivumeter.h"
#include "platform/com/comobject.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/wnd.h"
#include "views/console/consoleview.h"
#include "views/console/quadex/patchpointex.h"
#include "views/console/quadex/quaxapi.h"
#include "views/console/quadex/quaxvumeter.h"

class CBaseDocument;
class CConsoleChannelStrip;
class CConsoleQuaxBusStrip;

class CRemoteControlMgr;
class CTimeServer;
struct IAutomationDoc;

class CQuadexConsoleView : public CKorvConsoleView {
  DECLARE_DYNCREATE(CQuadexConsoleView)
 public:
  // The view as the framework makes it: it learns its system from the document's pending index
  // or from its restored view data.
  CQuadexConsoleView();
  // The system with a reference of the view's own; null makes a console without channels.
  explicit CQuadexConsoleView(IQuaxSystem* system);
  ~CQuadexConsoleView() override;

  std::vector<TrackRow> GetTrackRows() override { return {}; }
  int GetAuxBusCount() override { return -1; }
  std::vector<CString> GetMainBuses() override { return {}; }
  // One channel strip per channel whose first method answers, in the system's order. A view
  // that makes its own system first creates it from its class id; when that fails the user is
  // told and the answer is FALSE.
  BOOL CreateStrips() override;

  // ---- the view framework ----
  CBaseAppViewFactory* GetFactory() override;
  static void SetQuadexFactory(CBaseAppViewFactory* factory);
  void GetTitle(CString& title) override;
  void OnInitialUpdate() override;
  // Creates the automation document, takes the document's number for the system, builds the
  // strips and loads the console's chunks; FALSE when the system cannot be created.
  BOOL Start();
  // The project is being saved: the numbered chunks in their order.
  void BeforeSaveDocument() override;
  void OnDestroyView() override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  // The view's own automation document when it has one, else the project's.
  IAutomationDoc* GetAutomationDocument() override;

  const GUID& GetHardwareClsid() const { return m_hardwareClsid; }
  BOOL IsCreationFailed() const { return m_bCreationFailed; }
  // The system's position in the document's list + 1 (the suffix of its chunks); 0 before.
  int GetNumber() const { return m_nNumber; }
  CRemoteControlMgr* GetRemoteControlMgr() { return m_pRemoteControl; }
  // Saves the numbered chunks Version, Strips, AutoDoc, RemoteCtlMgr and Config.
  void SaveConsoleChunks();

  // ---- document hooks, over the open hardware consoles of the document ----
  // TRUE when a console's system reports a change or cannot be asked; each console asks one
  // instance of its own, made once.
  static BOOL IsAnyHardwareModified(CDocument* document);
  static void RefreshAllHardwareViews(CDocument* document);
  static HRESULT ApplyHardwareState(CDocument* document);

  // A channel strip's solo changed: the count, and on a change of the any-solo flag every
  // channel strip hears of it.
  void OnChannelSoloChanged(BOOL solo, CConsoleChannelStrip* source);
  BOOL IsAnySolo() const { return m_bAnySolo; }
  int GetSoloCount() const { return m_nSoloCount; }
  void RefreshAllStrips();
  // After the user's OK: the hardware's presets, then every strip reads its values again.
  void OnResetHardware();
  IQuaxSystem* GetSystem() const { return m_pSystem; }
  std::vector<CConsoleChannelStrip*> GetChannelStrips();
  std::vector<CConsoleQuaxBusStrip*> GetBusStrips();
  // The question before a reset (tests answer it).
  using AskFn = int (*)(CWnd* owner, const CString& text);
  static void SetAskForTesting(AskFn ask);
  // The message of a failed start (tests read it).
  using TellFn = void (*)(CWnd* owner, const CString& text, const CString& caption);
  static void SetTellForTesting(TellFn tell);

  // ---- the installed systems: the subkeys of HKEY_CLASSES_ROOT\Quadex, each named {CLSID} ----
  // 0 when the key cannot be opened.
  static int CountSystems();
  // The registry's error, the parse's, or E_FAIL when the name cannot be made wide.
  static HRESULT GetSystemClsid(int index, CLSID* out);
  // The class's full user type name in `buffer` (cut to fit, always terminated); E_FAIL when it
  // comes out empty.
  static HRESULT GetSystemName(REFCLSID clsid, char* buffer, int size);

 protected:
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnResetCommand() { OnResetHardware(); }
  afx_msg void OnRefreshCommand() { RefreshAllStrips(); }
  // The clock-source dialog over the system's clock sources.
  afx_msg void OnClockSources();
  // The output-assignment dialog over the system's outputs.
  afx_msg void OnOutputs();
  afx_msg void OnRemoteEnable() { m_bRemoteEnabled = !m_bRemoteEnabled; }
  afx_msg void OnUpdateRemoteEnable(CCmdUI* ui);
  afx_msg void OnUpdateWithSystem(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CSeqBagSet* Bags() { return GetChunkBags(); }
  std::string Chunk(const char* base) const;
  // Whether the system changed, asked of the view's own probe instance.
  BOOL IsHardwareModified();

  GUID m_hardwareClsid = GUID_NULL;
  BOOL m_bCreationFailed = FALSE;
  IQuaxSystem* m_pSystem = nullptr;
  IAutomationDoc* m_pAutomationDoc = nullptr;
  CTimeServer* m_pTimeServer = nullptr;
  CRemoteControlMgr* m_pRemoteControl = nullptr;
  // The instance the modified test asks (made on first use).
  IQuaxSystem* m_pProbe = nullptr;
  BOOL m_bProbeFailed = FALSE;
  int m_nNumber = 0;
  BOOL m_bRemoteEnabled = FALSE;
  int m_nSoloCount = 0;
  BOOL m_bAnySolo = FALSE;
};
