// The modal host of the property pages a plug-in object offers itself: the pages on tabs, a
// preset row over them when the object keeps its state in a stream, and an audition button that
// plays the offline command's effect and stops it again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/framework/colormenu.h"
#include "app/properties/gendialog.h"
#include "app/undo/command.h"
#include "edit/plugins/mixingpage.h"
#include "edit/plugins/mixingprops.h"
#include "edit/plugins/presetmanager.h"
#include "edit/plugins/propertypages.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/afxctl.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CSeq;

class CPlugInDlg : public CGenDialog, public IPropertyPageSite, public IAdviseNewPreset, public IAuditionOwner {
 public:
  static constexpr UINT kTemplateId = 327;

  // `command` may be null (no audition). The object is held while the dialog lives.
  CPlugInDlg(CKorvantaDoc* document, const CLSID& clsid, IUnknown* object, LPCSTR title, CCommand* command,
             CWnd* parent);
  ~CPlugInDlg() override;

  // Sets up the object's pages and runs the dialog; IDCANCEL without showing anything when the
  // object names no pages or one cannot be made.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void SetAuditioning(BOOL on) override;
  void EnableAuditionButton() override;
  void AdviseNewPreset() override;

  // IPropertyPageSite; the dialog's lifetime does not follow the count.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override { return static_cast<ULONG>(--m_refs); }
  HRESULT OnStatusChange(DWORD flags) override;
  HRESULT GetLocaleID(DWORD* locale) override;
  HRESULT GetPageContainer(IUnknown** container) override;
  HRESULT TranslateAccelerator(MSG* msg) override;

  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  int GetCurrentPage() const { return m_nCurrent; }
  IPropertyPage* GetPage(int index) const;
  BOOL IsAuditioning() const { return m_bAuditioning; }
  BOOL HasPresets() const { return m_pPresets != nullptr; }

  // Set by the caller before the dialog runs; read after OK.
  MixingTabProps m_mixing;
  BOOL m_bMixing = FALSE;
  CMixingPropPage* GetMixingPage() const { return m_pMixingPage.get(); }
  // The lowest track index below 2047 without a track or without clips; `current` when all are
  // in use.
  static int FirstFreeReturnTrack(CSeq* seq, int current);
  const RECT& GetPageRect() const { return m_pageRect; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  using Page = kv::plugins::PropertyPage;

  BOOL SetUpPages();
  void FreePages();
  void OnTabChange();
  void OnAudition();
  void OnHelp();
  void Layout();
  IPropertyPage* Current() const { return GetPage(m_nCurrent); }

  CKorvantaDoc* m_pDocument;
  CLSID m_clsid;
  IUnknown* m_pObject;
  CCommand* m_pCommand;
  CString m_strTitle;
  IPersistStream* m_pPersist = nullptr;
  std::vector<Page> m_pages;
  int m_nCurrent = 0;
  RECT m_pageRect{0, 0, 0, 0};
  int m_refs = 0;
  std::unique_ptr<CPresetManager> m_pPresets;
  CTabCtrl m_tabs;
  COurToolTipCtrl m_tips;
  BOOL m_bAuditioning = FALSE;
  CString m_strAuditionCaption;
  std::unique_ptr<CMixingPropPage> m_pMixingPage;
};
