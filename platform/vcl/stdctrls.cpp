#include "platform/vcl/stdctrls.h"

#include <algorithm>
#include <unordered_map>

#include "platform/vcl/actnlist.h"
#include "platform/vcl/forms.h"

namespace vcl {

// ---- edits ---------------------------------------------------------------------------------

void TCustomEdit::HandleCreated() {
  if (MaxLength > 0) SendMessageA(fHandle, EM_LIMITTEXT, static_cast<WPARAM>(MaxLength), 0);
  ApplyReadOnly();
}

void TCustomEdit::ApplyReadOnly() { SendMessageA(fHandle, EM_SETREADONLY, ReadOnly ? TRUE : FALSE, 0); }

void TEdit::HandleCreated() {
  TCustomEdit::HandleCreated();
  ApplyPasswordChar();
}

void TEdit::ApplyPasswordChar() {
  SendMessageA(fHandle, EM_SETPASSWORDCHAR, static_cast<unsigned char>(static_cast<char>(PasswordChar)), 0);
}

void TCustomEdit::CommandNotify(WORD code) {
  if (code == EN_CHANGE && OnChange) OnChange(this);
}

DWORD TMemo::Style() const {
  return ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | (WordWrap ? 0u : ES_AUTOHSCROLL | WS_HSCROLL) |
         (WantReturns ? ES_WANTRETURN : 0u);
}

void TMemoLines::Read() const {
  TStringList lines;
  lines.SetText(fMemo->Caption());
  fCache.assign(lines.begin(), lines.end());
}

void TMemoLines::Write() {
  std::string text;
  for (size_t i = 0; i < fCache.size(); ++i) {
    if (i) text += "\r\n";
    text += fCache[i];
  }
  fMemo->SetCaption(text);
}

int TMemoLines::Count() const {
  Read();
  return static_cast<int>(fCache.size());
}

const std::string& TMemoLines::Strings(int index) const {
  Read();
  return fCache.at(static_cast<size_t>(index));
}

void TMemoLines::Put(int index, const std::string& s) {
  Read();
  fCache.at(static_cast<size_t>(index)) = s;
  Write();
}

int TMemoLines::Add(const std::string& s) {
  Read();
  fCache.push_back(s);
  Write();
  return static_cast<int>(fCache.size()) - 1;
}

void TMemoLines::Insert(int index, const std::string& s) {
  Read();
  if (index < 0 || index > static_cast<int>(fCache.size())) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  fCache.insert(fCache.begin() + index, s);
  Write();
}

void TMemoLines::Delete(int index) {
  Read();
  if (index < 0 || index >= static_cast<int>(fCache.size())) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  fCache.erase(fCache.begin() + index);
  Write();
}

void TMemoLines::Clear() {
  fCache.clear();
  Write();
}

// ---- window strings ------------------------------------------------------------------------

void TWindowStrings::Put(int index, const std::string& s) {
  fItems.at(static_cast<size_t>(index)) = s;
  if (HWND h = fControl->Handle()) {
    SendMessageA(h, fMsg.remove, static_cast<WPARAM>(index), 0);
    SendMessageA(h, fMsg.insert, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.c_str()));
  }
}

int TWindowStrings::Add(const std::string& s) {
  Insert(Count(), s);
  return Count() - 1;
}

void TWindowStrings::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  fItems.insert(fItems.begin() + index, s);
  if (HWND h = fControl->Handle())
    SendMessageA(h, fMsg.insert, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.c_str()));
  if (OnShift) OnShift(index, 1);
}

void TWindowStrings::Delete(int index) {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  fItems.erase(fItems.begin() + index);
  if (HWND h = fControl->Handle()) SendMessageA(h, fMsg.remove, static_cast<WPARAM>(index), 0);
  if (OnShift) OnShift(index, -1);
}

void TWindowStrings::Clear() {
  fItems.clear();
  if (HWND h = fControl->Handle()) SendMessageA(h, fMsg.reset, 0, 0);
  if (OnShift) OnShift(-1, 0);
}

void TWindowStrings::Push() {
  HWND h = fControl->Handle();
  SendMessageA(h, fMsg.reset, 0, 0);
  for (size_t i = 0; i < fItems.size(); ++i)
    SendMessageA(h, fMsg.insert, i, reinterpret_cast<LPARAM>(fItems[i].c_str()));
}

// ---- buttons -------------------------------------------------------------------------------

void TButton::Click() {
  if (ModalResult != mrNone)
    if (TCustomForm* form = ParentForm()) form->ModalResult = ModalResult;
  TWinControl::Click();
}

void TButton::CommandNotify(WORD code) {
  if (code == BN_CLICKED) Click();
}

void TBitBtn::SetKind(TBitBtnKind kind) {
  struct KindInfo {
    TModalResult result;
    const char* caption;
  };
  static const KindInfo kInfo[] = {{mrNone, ""},        {mrOk, "OK"},       {mrCancel, "Abbrechen"}, {mrNone, "&Hilfe"},
                                   {mrYes, "&Ja"},      {mrNo, "&Nein"},    {mrNone, "&Schließen"}, {mrAbort, "Abbrechen"},
                                   {mrRetry, "&Wiederholen"}, {mrIgnore, "&Ignorieren"}, {mrAll, "&Alles"}};
  fKind = kind;
  const KindInfo& info = kInfo[static_cast<int>(kind)];
  ModalResult = info.result;
  Default = kind == TBitBtnKind::bkOK || kind == TBitBtnKind::bkYes;
  Cancel = kind == TBitBtnKind::bkCancel || kind == TBitBtnKind::bkNo;
  if (Caption().empty()) SetCaption(info.caption);
}

bool TCheckBox::Checked() const {
  if (!fHandle) return fChecked;
  return SendMessageA(fHandle, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
  if (Checked() == checked) return;
  fChecked = checked;
  if (fHandle) SendMessageA(fHandle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  if (OnClick) OnClick(this);
}

void TCheckBox::HandleCreated() {
  if (fChecked) SendMessageA(fHandle, BM_SETCHECK, BST_CHECKED, 0);
}

void TCheckBox::CommandNotify(WORD code) {
  if (code != BN_CLICKED) return;
  fChecked = Checked();
  if (fAction) {
    if (auto* a = dynamic_cast<TAction*>(fAction)) a->SetChecked(fChecked);
    fAction->Execute();
  } else if (OnClick) {
    OnClick(this);
  }
}

void TCheckBox::ActionChanged() {
  TWinControl::ActionChanged();
  if (auto* a = dynamic_cast<TAction*>(fAction)) {
    fChecked = a->Checked();
    if (fHandle) SendMessageA(fHandle, BM_SETCHECK, fChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// ---- panel ---------------------------------------------------------------------------------

LRESULT TPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(fHandle, &ps);
    RECT r{};
    GetClientRect(fHandle, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
    if (BevelOuter != TBevelCut::bvNone)
      DrawEdge(dc, &r, BevelOuter == TBevelCut::bvRaised ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, BF_RECT);
    std::string text = Caption();
    if (!text.empty()) {
      SetBkMode(dc, TRANSPARENT);
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
    }
    EndPaint(fHandle, &ps);
    return 0;
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

// ---- lists ---------------------------------------------------------------------------------

TListBox::TListBox(TComponent* owner)
    : TWinControl(owner), fItems(this, {LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT}) {
  fWidth = 120;
  fHeight = 100;
}

DWORD TListBox::Style() const {
  return LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | (MultiSelect ? LBS_EXTENDEDSEL : 0u);
}

void TListBox::HandleCreated() { fItems.Push(); }

int TListBox::ItemIndex() const {
  if (!fHandle) return -1;
  if (MultiSelect) return static_cast<int>(SendMessageA(fHandle, LB_GETCARETINDEX, 0, 0));
  return static_cast<int>(SendMessageA(fHandle, LB_GETCURSEL, 0, 0));
}

void TListBox::SetItemIndex(int index) {
  if (!fHandle) return;
  if (MultiSelect) {
    SendMessageA(fHandle, LB_SETSEL, FALSE, -1);
    if (index >= 0) SendMessageA(fHandle, LB_SETSEL, TRUE, index);
    SendMessageA(fHandle, LB_SETCARETINDEX, static_cast<WPARAM>(index), 0);
  } else {
    SendMessageA(fHandle, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

bool TListBox::Selected(int index) const {
  if (!fHandle) return false;
  return SendMessageA(fHandle, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void TListBox::CommandNotify(WORD code) {
  if (code == LBN_SELCHANGE && OnClick) OnClick(this);
  if (code == LBN_DBLCLK && OnDblClick) OnDblClick(this);
}

TCheckListBox::TCheckListBox(TComponent* owner) : TListBox(owner) {
  fItems.OnShift = [this](int index, int delta) {
    if (index < 0) fChecked.clear();
    else if (delta > 0 && static_cast<size_t>(index) <= fChecked.size()) fChecked.insert(fChecked.begin() + index, 0);
    else if (delta < 0 && static_cast<size_t>(index) < fChecked.size()) fChecked.erase(fChecked.begin() + index);
  };
}

bool TCheckListBox::Checked(int index) const {
  if (index < 0 || index >= fItems.Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  return static_cast<size_t>(index) < fChecked.size() && fChecked[static_cast<size_t>(index)];
}

void TCheckListBox::SetChecked(int index, bool checked) {
  if (index < 0 || index >= fItems.Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  if (fChecked.size() <= static_cast<size_t>(index)) fChecked.resize(static_cast<size_t>(index) + 1, 0);
  fChecked[static_cast<size_t>(index)] = checked;
  if (fHandle) InvalidateRect(fHandle, nullptr, TRUE);
}

void TCheckListBox::Toggle(int index) {
  SetChecked(index, !Checked(index));
  if (OnClickCheck) OnClickCheck(this);
}

bool TCheckListBox::DrawItem(DRAWITEMSTRUCT* item) {
  if (static_cast<int>(item->itemID) < 0 || static_cast<int>(item->itemID) >= fItems.Count()) return false;
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  bool selected = item->itemState & ODS_SELECTED;
  FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  int side = std::min(13, static_cast<int>(r.bottom - r.top) - 2);
  RECT box{r.left + 2, r.top + (r.bottom - r.top - side) / 2, r.left + 2 + side, r.top + (r.bottom - r.top - side) / 2 + side};
  DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (Checked(static_cast<int>(item->itemID)) ? DFCS_CHECKED : 0u));
  RECT text = r;
  text.left = box.right + 4;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextA(dc, fItems[static_cast<int>(item->itemID)].c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  return true;
}

LRESULT TCheckListBox::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN) {
    int x = static_cast<SHORT>(LOWORD(lParam)), y = static_cast<SHORT>(HIWORD(lParam));
    for (int i = 0; i < fItems.Count(); ++i) {
      RECT r{};
      if (SendMessageA(fHandle, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) == LB_ERR) continue;
      if (y >= r.top && y < r.bottom && x < r.left + 18) {
        LRESULT result = TListBox::WndProc(msg, wParam, lParam);
        Toggle(i);
        return result;
      }
    }
  }
  if (msg == WM_KEYDOWN && wParam == VK_SPACE) {
    if (int i = ItemIndex(); i >= 0) Toggle(i);
    return 0;
  }
  return TListBox::WndProc(msg, wParam, lParam);
}

TComboBox::TComboBox(TComponent* owner)
    : TWinControl(owner), fItems(this, {CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT}) {
  fWidth = 145;
  fHeight = 21;
}

DWORD TComboBox::Style() const {
  DWORD kind = Style_ == TComboBoxStyle::csDropDownList ? CBS_DROPDOWNLIST
               : Style_ == TComboBoxStyle::csSimple     ? CBS_SIMPLE
                                                        : CBS_DROPDOWN;
  return kind | CBS_AUTOHSCROLL | WS_VSCROLL;
}

void TComboBox::HandleCreated() { fItems.Push(); }

int TComboBox::ItemIndex() const {
  return fHandle ? static_cast<int>(SendMessageA(fHandle, CB_GETCURSEL, 0, 0)) : -1;
}

void TComboBox::SetItemIndex(int index) {
  if (fHandle) SendMessageA(fHandle, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TComboBox::CommandNotify(WORD code) {
  if ((code == CBN_SELCHANGE || code == CBN_EDITCHANGE) && OnChange) OnChange(this);
  if (code == CBN_SELCHANGE && OnClick) OnClick(this);
}

// ---- up-down and progress ------------------------------------------------------------------

void TUpDown::HandleCreated() {
  SendMessageA(fHandle, UDM_SETRANGE32, static_cast<WPARAM>(Min), Max);
  SendMessageA(fHandle, UDM_SETPOS32, 0, fPosition);
}

int TUpDown::Position() const { return fPosition; }

void TUpDown::SetPosition(int position) {
  fPosition = std::clamp(position, std::min(Min, Max), std::max(Min, Max));
  if (fHandle) {
    SendMessageA(fHandle, UDM_SETRANGE32, static_cast<WPARAM>(Min), Max);
    SendMessageA(fHandle, UDM_SETPOS32, 0, fPosition);
  }
}

LRESULT TUpDown::NotifyNotify(NMHDR* header) {
  if (header->code != UDN_DELTAPOS) return 0;
  auto* nm = reinterpret_cast<NMUPDOWN*>(header);
  // Our own step, bounds and wrap decide; the window only reports the button.
  bool up = nm->iDelta > 0;
  int next = fPosition + (up ? Increment : -Increment);
  int lo = std::min(Min, Max), hi = std::max(Min, Max);
  if (next > hi) next = Wrap ? lo : hi;
  if (next < lo) next = Wrap ? hi : lo;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (allow && next != fPosition) {
    fPosition = next;
  }
  SendMessageA(fHandle, UDM_SETPOS32, 0, fPosition);
  if (OnClick) OnClick(this, up ? TUDBtnType::btNext : TUDBtnType::btPrev);
  return TRUE;  // the window keeps the position set above
}

void TUpDown::ScrollNotify(WORD, int) {}

void TProgressBar::HandleCreated() {
  SendMessageA(fHandle, PBM_SETRANGE32, static_cast<WPARAM>(Min), Max);
  SendMessageA(fHandle, PBM_SETPOS, static_cast<WPARAM>(fPosition), 0);
}

void TProgressBar::SetPosition(int position) {
  fPosition = std::clamp(position, Min, std::max(Min, Max));
  if (fHandle) {
    SendMessageA(fHandle, PBM_SETRANGE32, static_cast<WPARAM>(Min), Max);
    SendMessageA(fHandle, PBM_SETPOS, static_cast<WPARAM>(fPosition), 0);
  }
}

// ---- page control --------------------------------------------------------------------------

TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* control) {
  if (fPageControl == control) return;
  if (fPageControl) {
    auto& pages = fPageControl->fPages;
    int index = PageIndex();
    std::erase(pages, this);
    if (fPageControl->fActive >= static_cast<int>(pages.size()) || fPageControl->fActive == index)
      fPageControl->fActive = pages.empty() ? -1 : std::min(index, static_cast<int>(pages.size()) - 1);
    fPageControl->RebuildTabs();
    fPageControl->ShowActive();
  }
  fPageControl = control;
  if (control) {
    control->fPages.push_back(this);
    fVisible = false;
    SetParent(control);
    RECT r = control->DisplayRect();
    SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    control->RebuildTabs();
    if (control->fActive < 0) control->fActive = 0;
    control->ShowActive();
  }
}

int TTabSheet::PageIndex() const {
  if (!fPageControl) return -1;
  auto& pages = fPageControl->fPages;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetCaption(const std::string& caption) {
  // The tab reads the sheet's window text once the sheet has a window.
  TWinControl::SetCaption(caption);
  if (fPageControl) fPageControl->RebuildTabs();
}

TTabSheet* TPageControl::ActivePage() const { return fActive >= 0 ? fPages[static_cast<size_t>(fActive)] : nullptr; }

void TPageControl::SetActivePage(TTabSheet* page) {
  auto it = std::find(fPages.begin(), fPages.end(), page);
  if (it != fPages.end()) SetActivePageIndex(static_cast<int>(it - fPages.begin()));
}

void TPageControl::SetActivePageIndex(int index) {
  if (index < 0 || index >= PageCount() || index == fActive) return;
  fActive = index;
  RebuildTabs();
  ShowActive();
}

void TPageControl::HandleCreated() { RebuildTabs(); }

void TPageControl::BoundsChanged() {
  TWinControl::BoundsChanged();
  RECT r = DisplayRect();
  for (TTabSheet* p : fPages) p->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

RECT TPageControl::DisplayRect() const {
  RECT r{0, 0, fWidth, fHeight};
  if (fHandle) {
    GetClientRect(fHandle, &r);
    SendMessageA(fHandle, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  }
  return r;
}

RECT TPageControl::TabRect(int index) const {
  RECT r{};
  int tab = 0;
  for (int i = 0; i < index; ++i)
    if (fPages[static_cast<size_t>(i)]->TabVisible) ++tab;
  if (fHandle) SendMessageA(fHandle, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&r));
  return r;
}

void TPageControl::RebuildTabs() {
  if (!fHandle) return;
  SendMessageA(fHandle, TCM_DELETEALLITEMS, 0, 0);
  int tab = 0, current = -1;
  for (size_t i = 0; i < fPages.size(); ++i) {
    if (!fPages[i]->TabVisible) continue;
    std::string text = fPages[i]->Caption();
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    SendMessageA(fHandle, TCM_INSERTITEMA, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
    if (static_cast<int>(i) == fActive) current = tab;
    ++tab;
  }
  SendMessageA(fHandle, TCM_SETCURSEL, static_cast<WPARAM>(current), 0);
}

void TPageControl::ShowActive() {
  for (size_t i = 0; i < fPages.size(); ++i) fPages[i]->SetVisible(static_cast<int>(i) == fActive);
}

LRESULT TPageControl::NotifyNotify(NMHDR* header) {
  if (header->code == TCN_SELCHANGING) {
    bool allow = true;
    if (OnChanging) OnChanging(this, allow);
    return allow ? FALSE : TRUE;
  }
  if (header->code == TCN_SELCHANGE) {
    int tab = static_cast<int>(SendMessageA(fHandle, TCM_GETCURSEL, 0, 0));
    for (size_t i = 0, t = 0; i < fPages.size(); ++i) {
      if (!fPages[i]->TabVisible) continue;
      if (static_cast<int>(t++) == tab) fActive = static_cast<int>(i);
    }
    ShowActive();
    if (OnChange) OnChange(this);
  }
  return 0;
}

// ---- tab control ---------------------------------------------------------------------------

namespace {
// The tab control takes whole items; a string list's messages are mapped onto them.
constexpr UINT kTabAdd = WM_USER + 0x7F00, kTabInsert = WM_USER + 0x7F01, kTabDelete = WM_USER + 0x7F02,
               kTabReset = WM_USER + 0x7F03;
}  // namespace

TTabControl::TTabControl(TComponent* owner) : TWinControl(owner), fTabs(this, {kTabAdd, kTabInsert, kTabDelete, kTabReset}) {
  OnMessage = [this](UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    switch (msg) {
      case kTabInsert: {
        std::string text = reinterpret_cast<const char*>(l);
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        result = DefaultHandler(TCM_INSERTITEMA, w, reinterpret_cast<LPARAM>(&item));
        return true;
      }
      case kTabDelete: result = DefaultHandler(TCM_DELETEITEM, w, 0); return true;
      case kTabReset: result = DefaultHandler(TCM_DELETEALLITEMS, 0, 0); return true;
      default: return false;
    }
  };
}

int TTabControl::TabIndex() const {
  return fHandle ? static_cast<int>(SendMessageA(fHandle, TCM_GETCURSEL, 0, 0)) : fIndex;
}

void TTabControl::SetTabIndex(int index) {
  fIndex = index;
  if (fHandle) SendMessageA(fHandle, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TTabControl::HandleCreated() {
  fTabs.Push();
  if (fIndex >= 0) SendMessageA(fHandle, TCM_SETCURSEL, static_cast<WPARAM>(fIndex), 0);
}

LRESULT TTabControl::NotifyNotify(NMHDR* header) {
  if (header->code == TCN_SELCHANGING) {
    bool allow = true;
    if (OnChanging) OnChanging(this, allow);
    return allow ? FALSE : TRUE;
  }
  if (header->code == TCN_SELCHANGE && OnChange) OnChange(this);
  return 0;
}

// ---- splitter ------------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TWinControl(owner) {
  Align = TAlign::alLeft;
  fWidth = 3;
  fHeight = 3;
  TabStop = false;
}

TControl* TSplitter::Target() const {
  if (!fParent) return nullptr;
  TControl* found = nullptr;
  for (int i = 0; i < fParent->ControlCount(); ++i) {
    TControl* c = fParent->Controls(i);
    if (c == this) return found;
    if (c->Align == Align && c->Visible()) found = c;
  }
  return nullptr;
}

LRESULT TSplitter::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool horizontal = Align == TAlign::alLeft || Align == TAlign::alRight;
  switch (msg) {
    case WM_SETCURSOR:
      ::SetCursor(LoadCursorA(nullptr, horizontal ? IDC_SIZEWE : IDC_SIZENS));
      return TRUE;
    case WM_LBUTTONDOWN:
      if (TControl* t = Target()) {
        fDragging = true;
        fStart = POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        ClientToScreen(fHandle, &fStart);
        fStartSize = horizontal ? t->Width() : t->Height();
        SetCapture(fHandle);
      }
      break;
    case WM_MOUSEMOVE:
      if (fDragging) {
        TControl* t = Target();
        // Where the message says, not where the pointer is by now.
        POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        ClientToScreen(fHandle, &p);
        int delta = horizontal ? p.x - fStart.x : p.y - fStart.y;
        // Dragging towards the target's side makes it smaller.
        if (Align == TAlign::alRight || Align == TAlign::alBottom) delta = -delta;
        int size = std::max(MinSize, fStartSize + delta);
        if (t) {
          if (horizontal) t->SetWidth(size);
          else t->SetHeight(size);
          fParent->RealignChildren();
        }
      }
      break;
    case WM_LBUTTONUP:
      if (fDragging) {
        fDragging = false;
        ReleaseCapture();
        if (OnMoved) OnMoved(this);
      }
      break;
    case WM_CAPTURECHANGED: fDragging = false; break;
    default: break;
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

// ---- image ---------------------------------------------------------------------------------

TImage::~TImage() {
  if (fBitmap) DeleteObject(fBitmap);
}

void TImage::SetBitmap(HBITMAP bitmap) {
  if (fBitmap && fBitmap != bitmap) DeleteObject(fBitmap);
  fBitmap = bitmap;
  if (fHandle) InvalidateRect(fHandle, nullptr, TRUE);
}

LRESULT TImage::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return TWinControl::WndProc(msg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(fHandle, &ps);
  RECT r{};
  GetClientRect(fHandle, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
  if (fBitmap) {
    BITMAP info{};
    GetObjectA(fBitmap, sizeof info, &info);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, fBitmap);
    if (Stretch) StretchBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    else BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  EndPaint(fHandle, &ps);
  return 0;
}

// ---- timer ---------------------------------------------------------------------------------

namespace {
std::unordered_map<UINT_PTR, TTimer*>& Timers() {
  static auto* map = new std::unordered_map<UINT_PTR, TTimer*>();
  return *map;
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = Timers().find(id);
  if (it != Timers().end()) it->second->Fire();
}
}  // namespace

TTimer::~TTimer() {
  fEnabled = false;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (fEnabled == enabled) return;
  fEnabled = enabled;
  Restart();
}

void TTimer::SetInterval(unsigned interval) {
  if (fInterval == interval) return;
  fInterval = interval;
  Restart();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  fOnTimer = std::move(handler);
  Restart();
}

void TTimer::Fire() {
  if (fEnabled && fOnTimer) {
    TNotifyEvent handler = fOnTimer;  // the handler may free or reset the timer
    handler(this);
  }
}

void TTimer::Restart() {
  if (fId) {
    KillTimer(nullptr, fId);
    Timers().erase(fId);
    fId = 0;
  }
  if (fEnabled && fInterval > 0 && fOnTimer) {
    fId = SetTimer(nullptr, 0, fInterval, &TimerProc);
    if (fId) Timers()[fId] = this;
  }
}

}  // namespace vcl
