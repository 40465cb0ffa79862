// The "Mischen" tab of the plug-in dialog: how an offline effect's result is mixed, the return
// track of a submix and whether the source data stays. A dialog page that is also the
// property page the plug-in dialog hosts beside the plug-in's own pages.
#pragma once

#include <vector>

#include "app/properties/gendialog.h"
#include "edit/plugins/mixingprops.h"
#include "platform/media/mediaapi.h"

class CKorvantaDoc;

class CMixingPropPage final : public CGenPropertyPage, public IPropertyPage {
 public:
  static constexpr UINT kTemplateId = 135;
  static constexpr int kMonoId = 1453;
  static constexpr int kStereoId = 1454;
  static constexpr int kSubmixId = 1455;
  static constexpr int kReturnLabelId = 1456;
  static constexpr int kKeepId = 1457;
  static constexpr int kReturnTrackId = 1021;
  static constexpr UINT kIdsNewTrack = 26755;

  // The record stays the creator's; the document is the project the tracks are offered from.
  CMixingPropPage(MixingTabProps* props, CKorvantaDoc* document);
  ~CMixingPropPage() override;

  // The page's IPropertyPage for both interfaces; the count never deletes the page.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override { return static_cast<ULONG>(--m_refs); }

  HRESULT SetPageSite(IPropertyPageSite*) override { return S_OK; }
  HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(ULONG, IUnknown**) override { return S_OK; }
  HRESULT Show(UINT command) override;
  HRESULT Move(const RECT* rect) override;
  HRESULT IsPageDirty() override { return S_OK; }
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

  // The track index of each entry of the return combo, in order.
  const std::vector<int>& GetComboTracks() const { return m_comboTracks; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void FillReturnTracks();
  void UpdateEnabling();
  // Whether a selected clip is a groove clip or loops like one.
  bool GrooveClipSelected() const;

  MixingTabProps* m_pProps;
  CKorvantaDoc* m_pDocument;
  std::vector<int> m_comboTracks;
};
