// Dialogs that edit typed properties: each property is bound to a control id before the window
// exists; a property map picks a control adapter by the control's window class (edit field, check
// box, radio group, slider), moves values both ways, checks typed text with the property's own
// parser, and puts the values back as they were when the user cancels.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/framework/activeseq.h"
#include "app/framework/dialogpainter.h"
#include "app/properties/propeditctrl.h"
#include "platform/com/stream.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/resource.h"

class CProperty;
class CSeq;

// String-table id of the warning about typed text out of range.
constexpr UINT kIdsValueBetween = 26775;

using kv::ui::MakeDialogItem;

// A control adapter: how one kind of control shows and takes a property's value.
class CDlgItem {
 public:
  explicit CDlgItem(CProperty* property) : m_pProperty(property) {}
  virtual ~CDlgItem() = default;
  virtual void Attach(int id, CWnd* dialog, CSeq* seq) = 0;
  virtual bool CheckValue(int id, CWnd* dialog, CSeq* seq) = 0;
  virtual void Transfer(bool save, int id, CWnd* dialog, CSeq* seq) = 0;

  CProperty* m_pProperty;
};

class CDlgItemEdit final : public CDlgItem {
 public:
  explicit CDlgItemEdit(CProperty* property) : CDlgItem(property), m_edit(property, TRUE) {}
  void Attach(int id, CWnd* dialog, CSeq* seq) override;
  bool CheckValue(int id, CWnd* dialog, CSeq* seq) override;
  void Transfer(bool save, int id, CWnd* dialog, CSeq* seq) override;
  CPropEditCtrl m_edit;
};

class CDlgItemCheckBox final : public CDlgItem {
 public:
  using CDlgItem::CDlgItem;
  void Attach(int, CWnd*, CSeq*) override {}
  bool CheckValue(int, CWnd*, CSeq*) override { return true; }
  void Transfer(bool save, int id, CWnd* dialog, CSeq* seq) override;
};

class CDlgItemRadioGroup final : public CDlgItem {
 public:
  using CDlgItem::CDlgItem;
  void Attach(int, CWnd*, CSeq*) override {}
  bool CheckValue(int, CWnd*, CSeq*) override { return true; }
  void Transfer(bool save, int id, CWnd* dialog, CSeq* seq) override;
};

class CDlgItemSlider final : public CDlgItem {
 public:
  using CDlgItem::CDlgItem;
  void Attach(int id, CWnd* dialog, CSeq* seq) override;
  bool CheckValue(int, CWnd*, CSeq*) override { return true; }
  void Transfer(bool save, int id, CWnd* dialog, CSeq* seq) override;
  CSliderCtrl m_slider;
  std::int32_t m_low = 0;
  std::int32_t m_high = 0;
};

// The adapter for a control by its window class; null for controls that take no property.
std::unique_ptr<CDlgItem> MakeDlgItem(HWND control, CProperty* property);

class CDlgPropMap {
 public:
  CDlgPropMap();
  ~CDlgPropMap();
  CDlgPropMap(const CDlgPropMap&) = delete;
  CDlgPropMap& operator=(const CDlgPropMap&) = delete;
  // False when the id is bound already.
  bool AddProperty(int id, CProperty* property);
  // Snapshots and adapters, in ascending control id.
  void LoadControls(CWnd* dialog, CSeq* seq);
  void Exchange(CDataExchange* dx, CSeq* seq);
  // Every bound property takes its snapshot back.
  void RestoreSnapshots();
  // Frees snapshots and adapters; the properties stay bound.
  void Unbind();
  CDlgItem* GetItem(int id) const;
  bool HasSnapshots() const { return !m_snapshots.empty(); }

 private:
  std::map<int, CProperty*> m_bound;
  std::map<int, std::unique_ptr<CProperty>> m_snapshots;
  std::map<int, std::unique_ptr<CDlgItem>> m_items;
};

// A double-click on a list, a combo box or a radio button accepts the dialog as OK would.
void AcceptOnDoubleClick(CWnd* dialog, WPARAM wParam, LPARAM lParam);

// A dialog of the kind `Base` whose items are bound to properties (taken from the active
// sequence) and painted like the program's dialogs.
template <class Base>
class TBoundDialog : public Base {
 public:
  using Base::Base;
  bool AddProperty(int id, CProperty* property) { return m_map.AddProperty(id, property); }

  BOOL OnInitDialog() override {
    m_map.LoadControls(this, GetBoundSeq());
    const BOOL result = Base::OnInitDialog();
    m_painter = std::make_unique<CDialogPainter>();
    m_painter->Attach(this);
    return result;
  }
  void DoDataExchange(CDataExchange* dx) override { m_map.Exchange(dx, GetBoundSeq()); }
  // The sequence the items read and show their values through.
  virtual CSeq* GetBoundSeq() { return GetActiveSeq(); }
  void OnCancel() override {
    Base::OnCancel();
    m_map.RestoreSnapshots();
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DESTROY) {
      m_painter.reset();
      m_map.Unbind();
    }
    return Base::WindowProc(message, wParam, lParam);
  }

  CDlgPropMap m_map;
  std::unique_ptr<CDialogPainter> m_painter;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    AcceptOnDoubleClick(this, wParam, lParam);
    return Base::OnCommand(wParam, lParam);
  }
};

class CGenDialog : public TBoundDialog<CDialog> {
 public:
  CGenDialog(UINT templateId, CWnd* parent);
  ~CGenDialog() override;
  // The dialog's own initialisation: the default one answers TRUE.
  BOOL OnInitDialog() override {
    TBoundDialog<CDialog>::OnInitDialog();
    return TRUE;
  }
};

class CGenPropertyPage : public CPropertyPage, public IPersistStream {
 public:
  CGenPropertyPage(UINT templateId, UINT captionId = 0);
  ~CGenPropertyPage() override;

  // Lists the property for the page's stream; id -1 lists it only, any other id also binds it.
  bool AddProperty(int id, CProperty* property);
  // The folder picker with a title from the string table; the path is replaced when a folder was
  // chosen.
  static bool BrowseFolder(CWnd* owner, UINT titleId, CString& path, UINT flags);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnCancel() override;
  void OnReset() override;
  BOOL OnApply() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // IPersistStream: values only, one stored VARIANT per listed property in list order.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override { return static_cast<ULONG>(--m_refs); }
  HRESULT GetClassID(CLSID*) override { return E_FAIL; }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  CDlgPropMap m_map;
  std::unique_ptr<CDialogPainter> m_painter;
  std::int32_t m_refs = 0;
  std::vector<CProperty*> m_properties;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // The controls into the properties, where the window exists; false when a field is refused.
  bool SaveControls();
  HRESULT WriteValues(std::vector<BYTE>* out);
};

class CGenPropertySheet : public CPropertySheet {
 public:
  CGenPropertySheet(LPCSTR caption, CWnd* parent, UINT firstPage);
  ~CGenPropertySheet() override;
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  std::unique_ptr<CDialogPainter> m_painter;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
