// The standard controls: labels, edits, buttons, check boxes, lists, combo boxes, panels, group
// boxes, up-down buttons, progress bars, page controls and the timer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/controls.h"

namespace vcl {

class TLabel : public TWinControl {
 public:
  explicit TLabel(TComponent* owner) : TWinControl(owner) { TabStop = false; }

 protected:
  const char* ClassName() const override { return "STATIC"; }
};

class TCustomEdit : public TWinControl {
 public:
  using TWinControl::TWinControl;
  TNotifyEvent OnChange;
  TWindowSetting<TCustomEdit, bool> ReadOnly{*this, &TCustomEdit::ApplyReadOnly};
  int MaxLength = 0;
  void CommandNotify(WORD code) override;

 protected:
  const char* ClassName() const override { return "EDIT"; }
  DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
  void HandleCreated() override;

 private:
  void ApplyReadOnly();
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  // A character shown instead of every typed one (0: none).
  TWindowSetting<TEdit, char> PasswordChar{*this, &TEdit::ApplyPasswordChar};

 protected:
  DWORD Style() const override { return ES_AUTOHSCROLL | (PasswordChar ? ES_PASSWORD : 0u); }
  void HandleCreated() override;

 private:
  void ApplyPasswordChar();
};

// Strings that mirror a list-like window: the list is kept here and every change goes to the
// window (when it exists).
class TWindowStrings : public TStrings {
 public:
  struct Messages {
    UINT add, insert, remove, reset;
  };
  TWindowStrings(TWinControl* control, Messages messages) : fControl(control), fMsg(messages) {}
  int Count() const override { return static_cast<int>(fItems.size()); }
  const std::string& Strings(int index) const override { return fItems.at(static_cast<size_t>(index)); }
  void Put(int index, const std::string& s) override;
  int Add(const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  // Fills a newly made window.
  void Push();
  // Told of an insertion (+1) or deletion (-1) at `index`, and of Clear (index -1), so that data
  // kept per item can follow.
  std::function<void(int index, int delta)> OnShift;

 private:
  TWinControl* fControl;
  Messages fMsg;
  std::vector<std::string> fItems;
};

// The memo's lines are the lines of its window's text.
class TMemoLines : public TStrings {
 public:
  explicit TMemoLines(TWinControl* memo) : fMemo(memo) {}
  int Count() const override;
  const std::string& Strings(int index) const override;
  void Put(int index, const std::string& s) override;
  int Add(const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;

 private:
  void Read() const;
  void Write();
  TWinControl* fMemo;
  mutable std::vector<std::string> fCache;
};

class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TComponent* owner) : TCustomEdit(owner), fLines(this) {}
  TStrings& Lines() { return fLines; }
  bool WordWrap = true;
  bool WantReturns = true;

 protected:
  DWORD Style() const override;

 private:
  TMemoLines fLines;
};

class TButton : public TWinControl {
 public:
  using TWinControl::TWinControl;
  // Enter on the form clicks the default button, Escape the cancel button.
  bool Default = false;
  bool Cancel = false;
  // Set on the form when the button is clicked (ends ShowModal).
  TModalResult ModalResult = mrNone;
  void Click() override;
  void CommandNotify(WORD code) override;

 protected:
  const char* ClassName() const override { return "BUTTON"; }
  DWORD Style() const override { return Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; }
};

enum class TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

class TBitBtn : public TButton {
 public:
  using TButton::TButton;
  TBitBtnKind Kind() const { return fKind; }
  // Sets the kind's modal result, default/cancel role and (when empty) caption.
  void SetKind(TBitBtnKind kind);

 private:
  TBitBtnKind fKind = TBitBtnKind::bkCustom;
};

class TCheckBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  bool Checked() const;
  void SetChecked(bool checked);
  void CommandNotify(WORD code) override;
  void ActionChanged() override;

 protected:
  const char* ClassName() const override { return "BUTTON"; }
  DWORD Style() const override { return BS_AUTOCHECKBOX; }
  void HandleCreated() override;
  bool fChecked = false;
};

class TRadioButton : public TCheckBox {
 public:
  using TCheckBox::TCheckBox;

 protected:
  DWORD Style() const override { return BS_AUTORADIOBUTTON; }
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* owner) : TWinControl(owner) { TabStop = false; }

 protected:
  const char* ClassName() const override { return "BUTTON"; }
  DWORD Style() const override { return BS_GROUPBOX; }
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner) : TWinControl(owner) { TabStop = false; }
  TBevelCut BevelOuter = TBevelCut::bvRaised;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class TListBox : public TWinControl {
 public:
  explicit TListBox(TComponent* owner);
  TStrings& Items() { return fItems; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  bool MultiSelect = false;
  bool Sorted = false;
  bool Selected(int index) const;
  void CommandNotify(WORD code) override;

 protected:
  const char* ClassName() const override { return "LISTBOX"; }
  DWORD Style() const override;
  DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
  void HandleCreated() override;
  TWindowStrings fItems;
};

// A list with a check box before each item; a click on the box or Space toggles it.
class TCheckListBox : public TListBox {
 public:
  explicit TCheckListBox(TComponent* owner);
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  TNotifyEvent OnClickCheck;
  bool DrawItem(DRAWITEMSTRUCT* item) override;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  DWORD Style() const override { return TListBox::Style() | LBS_OWNERDRAWFIXED; }

 private:
  void Toggle(int index);
  std::vector<char> fChecked;  // by index, kept in step with the items
};

enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* owner);
  TStrings& Items() { return fItems; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  TComboBoxStyle Style_ = TComboBoxStyle::csDropDown;
  int DropDownCount = 8;
  TNotifyEvent OnChange;
  void CommandNotify(WORD code) override;

 protected:
  const char* ClassName() const override { return "COMBOBOX"; }
  DWORD Style() const override;
  void HandleCreated() override;
  TWindowStrings fItems;
};

enum class TUDBtnType { btNext, btPrev };

class TUpDown : public TWinControl {
 public:
  explicit TUpDown(TComponent* owner) : TWinControl(owner) { fWidth = 17; }
  int Min = 0;
  int Max = 100;
  int Increment = 1;
  bool Wrap = false;
  int Position() const;
  void SetPosition(int position);
  std::function<void(TObject* sender, TUDBtnType button)> OnClick;
  std::function<void(TObject* sender, bool& allowChange)> OnChanging;
  LRESULT NotifyNotify(NMHDR* header) override;
  void ScrollNotify(WORD code, int pos) override;

 protected:
  const char* ClassName() const override { return UPDOWN_CLASS; }
  DWORD Style() const override { return UDS_ARROWKEYS | (Wrap ? UDS_WRAP : 0u); }
  void HandleCreated() override;
  int fPosition = 0;
};

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* owner) : TWinControl(owner) { TabStop = false; }
  int Min = 0;
  int Max = 100;
  int Position() const { return fPosition; }
  void SetPosition(int position);
  void StepBy(int delta) { SetPosition(fPosition + delta); }

 protected:
  const char* ClassName() const override { return PROGRESS_CLASS; }
  void HandleCreated() override;
  int fPosition = 0;
};

class TPageControl;

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* owner) : TWinControl(owner) { TabStop = false; }
  ~TTabSheet() override;
  TPageControl* PageControl() const { return fPageControl; }
  void SetPageControl(TPageControl* control);
  int PageIndex() const;
  // A sheet whose tab is hidden is left out of the tabs (and cannot be chosen).
  bool TabVisible = true;
  void SetCaption(const std::string& caption) override;

 private:
  TPageControl* fPageControl = nullptr;
};

// Tabs and, below them, the sheet of the chosen tab. OnChanging may refuse a change of page.
class TPageControl : public TWinControl {
 public:
  using TWinControl::TWinControl;
  int PageCount() const { return static_cast<int>(fPages.size()); }
  TTabSheet* Pages(int index) const { return fPages.at(static_cast<size_t>(index)); }
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return fActive; }
  void SetActivePageIndex(int index);
  // The client rectangle of the sheets, in the page control's coordinates.
  RECT DisplayRect() const;
  // The rectangle of a page's tab (for clicking).
  RECT TabRect(int index) const;
  std::function<void(TObject* sender, bool& allowChange)> OnChanging;
  TNotifyEvent OnChange;
  LRESULT NotifyNotify(NMHDR* header) override;

 protected:
  friend class TTabSheet;
  const char* ClassName() const override { return WC_TABCONTROL; }
  void HandleCreated() override;
  void BoundsChanged() override;
  void RebuildTabs();
  void ShowActive();
  std::vector<TTabSheet*> fPages;
  int fActive = -1;
};

// Tabs without sheets: the program shows what belongs to the chosen tab. OnChanging may refuse.
class TTabControl : public TWinControl {
 public:
  explicit TTabControl(TComponent* owner);
  TStrings& Tabs() { return fTabs; }
  int TabIndex() const;
  void SetTabIndex(int index);
  std::function<void(TObject* sender, bool& allowChange)> OnChanging;
  TNotifyEvent OnChange;
  LRESULT NotifyNotify(NMHDR* header) override;

 protected:
  const char* ClassName() const override { return WC_TABCONTROL; }
  void HandleCreated() override;

 private:
  TWindowStrings fTabs;
  int fIndex = -1;  // the chosen tab while there is no window
};

// A bar the user drags to resize the control aligned to the same side just before it.
class TSplitter : public TWinControl {
 public:
  explicit TSplitter(TComponent* owner);
  int MinSize = 30;
  TNotifyEvent OnMoved;
  // The control it resizes (null when none stands before it on its side).
  TControl* Target() const;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  bool fDragging = false;
  POINT fStart{};
  int fStartSize = 0;
};

// A picture: a bitmap drawn at the top left, or stretched over the control.
class TImage : public TWinControl {
 public:
  explicit TImage(TComponent* owner) : TWinControl(owner) { TabStop = false; }
  ~TImage() override;
  // Takes the bitmap over (it is freed with the image or the next one).
  void SetBitmap(HBITMAP bitmap);
  HBITMAP Bitmap() const { return fBitmap; }
  bool Stretch = false;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  HBITMAP fBitmap = nullptr;
};

// A timer on the main thread's message loop; fires every Interval ms while it is enabled and has
// a handler.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner) : TComponent(owner) {}
  ~TTimer() override;
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return fInterval; }
  void SetInterval(unsigned interval);
  void SetOnTimer(TNotifyEvent handler);
  TNotifyEvent OnTimer() const { return fOnTimer; }
  void Fire();

 private:
  void Restart();
  bool fEnabled = true;
  unsigned fInterval = 1000;
  TNotifyEvent fOnTimer;
  UINT_PTR fId = 0;
};

}  // namespace vcl
