#include "mail/client/checkedcombo.h"

#include <algorithm>

#include "platform/ui/gdiapi.h"
#include "platform/vcl/dialogs.h"

namespace mail {

using namespace vcl;

namespace {

constexpr int kButtonWidth = 16;
constexpr std::size_t kRoom = 256;  // the checked text stays below this
constexpr UINT kCloseUpMessage = WM_USER + 1;

// The drop-down list: Escape closes it rather than going to the form.
class TDropList : public TCheckListBox {
 public:
  using TCheckListBox::TCheckListBox;
  bool WantsKey(WORD key) const override { return key == VK_ESCAPE; }
};

}  // namespace

// The item list: every change reloads the drop-down list.
class TCheckedComboBox::TItems : public TStrings {
 public:
  explicit TItems(TCheckedComboBox& box) : fBox(box) {}
  int Count() const override { return fList.Count(); }
  const std::string& Strings(int index) const override { return fList.Strings(index); }
  void Put(int index, const std::string& s) override {
    fList.Put(index, s);
    Changed();
  }
  int Add(const std::string& s) override {
    int i = fList.Add(s);
    if (fBox.fSorted) {
      fList.Sort();
      i = fList.IndexOf(s);
    }
    Changed();
    return i;
  }
  void Insert(int index, const std::string& s) override {
    fList.Insert(index, s);
    if (fBox.fSorted) fList.Sort();
    Changed();
  }
  void Delete(int index) override {
    fList.Delete(index);
    Changed();
  }
  void Clear() override {
    fList.Clear();
    Changed();
  }
  void Sort() {
    fList.Sort();
    Changed();
  }

 private:
  void Changed() { fBox.ItemsChanged(); }
  TCheckedComboBox& fBox;
  TStringList fList;
};

TCheckedComboBox::TCheckedComboBox(TComponent* owner) : TPanel(owner), fItems(std::make_unique<TItems>(*this)) {
  BevelOuter = TBevelCut::bvNone;
  TabStop = true;
  fWidth = 145;
  fHeight = 21;
  fEdit = new TEdit(this);
  fEdit->ReadOnly = true;
  fEdit->OnEnter = [this](TObject*) {
    UpdateDisplay();
    if (OnEnter) OnEnter(this);
  };
  fEdit->OnExit = [this](TObject*) {
    UpdateDisplay();
    if (OnExit) OnExit(this);
  };
  fButton = new TButton(this);
  fButton->TabStop = false;
  fButton->SetCaption("\xE2\x96\xBE");  // the drop-down arrow
  fButton->OnClick = [this](TObject*) { DropDownClick(); };

  fPopup = new TForm(this);
  fPopup->BorderStyle = TFormBorderStyle::bsNone;
  fPopup->OnDeactivate = [this](TObject*) { PopupDeactivated(); };
  fList = new TDropList(fPopup);
  fList->Align = TAlign::alClient;
  fList->SetParent(fPopup);
  fList->OnClickCheck = [this](TObject*) { ListClickCheck(); };
  fList->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
    if (key != VK_ESCAPE) return;
    key = 0;
    CloseUp();
  };
  fMenu = new TPopupMenu(this);
  auto item = [this](std::function<void()> run) {
    auto* m = new TMenuItem(this);
    m->OnClick = [run = std::move(run)](TObject*) { run(); };
    fMenu->Items()->Add(m);
    return m;
  };
  TMenuItem* selectAll = item([this] { SelectAll(); });
  TMenuItem* deSelectAll = item([this] { DeSelectAll(); });
  auto captions = [this, selectAll, deSelectAll] {
    selectAll->SetCaption(CapSelectAll);
    deSelectAll->SetCaption(CapDeSelectAll);
  };
  captions();
  fMenu->OnPopup = [captions](TObject*) { captions(); };
  fList->PopupMenu = fMenu;
  fEdit->SetText(fEmptyValue);
  fEdit->SetParent(this);
  fButton->SetParent(this);
  Layout();
}

TStrings& TCheckedComboBox::Items() { return *fItems; }

TCheckedComboBox::~TCheckedComboBox() {
  if (fBrush) DeleteObject(fBrush);
}

void TCheckedComboBox::HandleCreated() {
  TPanel::HandleCreated();
  Layout();
}

void TCheckedComboBox::BoundsChanged() {
  TPanel::BoundsChanged();
  Layout();
}

void TCheckedComboBox::Layout() {
  fEdit->SetBounds(0, 0, std::max(0, fWidth - kButtonWidth), fHeight);
  fButton->SetBounds(std::max(0, fWidth - kButtonWidth), 0, kButtonWidth, fHeight);
}

void TCheckedComboBox::SetEnabled(bool enabled) {
  TPanel::SetEnabled(enabled);
  fEdit->SetEnabled(enabled);
  fButton->SetEnabled(enabled);
  if (!enabled) CloseUp();
}

void TCheckedComboBox::SetSorted(bool sorted) {
  if (fSorted == sorted) return;
  fSorted = sorted;
  if (sorted) fItems->Sort();
}

void TCheckedComboBox::SetDropDownLines(int lines) {
  if (lines >= 4 && lines <= 10) fDropDownLines = lines;
}

void TCheckedComboBox::SetNotFocusColor(COLORREF colour) {
  fNotFocusColor = colour;
  UpdateDisplay();
}

void TCheckedComboBox::SetEmptyValue(const std::string& value) {
  fEmptyValue = value;
  UpdateDisplay();
}

void TCheckedComboBox::SetSortDisplay(bool sort) {
  fSortDisplay = sort;
  UpdateDisplay();
}

void TCheckedComboBox::ItemsChanged() {
  fList->Items().Clear();
  for (int i = 0; i < fItems->Count(); ++i) fList->Items().Add((*fItems)[i]);
  fKnown.assign(static_cast<size_t>(fItems->Count()), 0);
  fOrder.clear();
  Rebuild();
  UpdateDisplay();
}

bool TCheckedComboBox::IsChecked(int index) const {
  return index >= 0 && static_cast<size_t>(index) < fKnown.size() && fKnown[static_cast<size_t>(index)];
}

void TCheckedComboBox::SetChecked(int index, bool checked) {
  if (index < 0 || index >= fItems->Count() || IsChecked(index) == checked) return;
  Check(index, checked);
  UpdateDisplay();
  if (OnChange) OnChange(this);
}

bool TCheckedComboBox::Check(int index, bool checked, bool showRoom) {
  auto i = static_cast<size_t>(index);
  if (checked) {
    const std::string& text = (*fItems)[index];
    bool present = false;
    for (int o : fOrder) present = present || (*fItems)[o] == text;
    std::size_t length = fCheckedText.size() + (present ? 0 : (fCheckedText.empty() ? 0 : 1) + text.size());
    if (length >= kRoom) {
      // Not counted: the list's check goes too, so that what is checked is what is shown.
      if (showRoom) AppMessageBox("There is no room for Selected", "", MB_OK | MB_ICONEXCLAMATION);
      fList->SetChecked(index, false);
      fKnown[i] = 0;
      return false;
    }
    fOrder.push_back(index);
  } else {
    fOrder.erase(std::remove(fOrder.begin(), fOrder.end(), index), fOrder.end());
  }
  fKnown[i] = checked;
  if (fList->Checked(index) != checked) fList->SetChecked(index, checked);
  Rebuild();
  return true;
}

void TCheckedComboBox::Rebuild() {
  // A text is shown once, even when two items carry it.
  std::vector<std::string> shown;
  for (int o : fOrder)
    if (std::find(shown.begin(), shown.end(), (*fItems)[o]) == shown.end()) shown.push_back((*fItems)[o]);
  fCheckedText.clear();
  for (const auto& s : shown) fCheckedText += (fCheckedText.empty() ? "" : ",") + s;
}

void TCheckedComboBox::ListClickCheck() {
  bool changed = false;
  for (int i = 0; i < fList->Items().Count() && i < fItems->Count(); ++i) {
    bool now = fList->Checked(i);
    if (now == IsChecked(i)) continue;
    Check(i, now);
    changed = true;
  }
  if (!changed) return;
  UpdateDisplay();
  if (OnChange) OnChange(this);
}

void TCheckedComboBox::SelectAll() {
  fOrder.clear();
  std::fill(fKnown.begin(), fKnown.end(), 0);
  fCheckedText.clear();
  bool full = false;
  for (int i = 0; i < fItems->Count(); ++i) {
    if (full) {
      fList->SetChecked(i, false);
      continue;
    }
    full = !Check(i, true, false);
  }
  if (full) AppMessageBox("There is no room for Selected", "", MB_OK | MB_ICONEXCLAMATION);
  UpdateDisplay();
  if (OnChange) OnChange(this);
}

void TCheckedComboBox::DeSelectAll() {
  for (int i = 0; i < fItems->Count(); ++i) fList->SetChecked(i, false);
  std::fill(fKnown.begin(), fKnown.end(), 0);
  fOrder.clear();
  fCheckedText.clear();
  UpdateDisplay();
  if (OnChange) OnChange(this);
}

std::string TCheckedComboBox::DisplayText() const {
  if (fCheckedText.empty()) return fEmptyValue;
  if (!fSortDisplay) return fCheckedText;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = fCheckedText.find(',', start);
    parts.push_back(fCheckedText.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : ",") + p;
  return s;
}

bool TCheckedComboBox::HasFocus() const { return fEdit->Focused() || fButton->Focused() || DroppedDown(); }

COLORREF TCheckedComboBox::TextColor() const { return HasFocus() ? RGB(255, 255, 255) : fNotFocusColor; }

void TCheckedComboBox::UpdateDisplay() {
  std::string text = DisplayText();
  if (fEdit->Text() != text) fEdit->SetText(text);
  if (fEdit->HandleAllocated()) InvalidateRect(fEdit->Handle(), nullptr, TRUE);
}

LRESULT TCheckedComboBox::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == fEdit->Handle()) {
        COLORREF c = TextColor();
        if (!fBrush || fBrushColour != c) {
          if (fBrush) DeleteObject(fBrush);
          fBrush = CreateSolidBrush(c);
          fBrushColour = c;
        }
        SetBkColor(reinterpret_cast<HDC>(wParam), c);
        return reinterpret_cast<LRESULT>(fBrush);
      }
      break;
    case kCloseUpMessage: CloseUp(); return 0;
    default: break;
  }
  return TPanel::WndProc(msg, wParam, lParam);
}

bool TCheckedComboBox::DroppedDown() const { return fPopup->Visible(); }

void TCheckedComboBox::DropDownClick() {
  if (fClosedOnButton) {
    fClosedOnButton = false;
    return;
  }
  if (DroppedDown()) {
    CloseUp();
    return;
  }
  if (OnClick) OnClick(this);
  int lines = fDropDownLines;
  if (fColumns > 1) lines = fItems->Count() / fColumns + 1;
  lines = std::clamp(lines, 4, 10);
  int itemHeight = 16;
  if (fList->HandleAllocated()) {
    LRESULT h = SendMessageA(fList->Handle(), LB_GETITEMHEIGHT, 0, 0);
    if (h > 0 && h != LB_ERR) itemHeight = static_cast<int>(h);
  }
  RECT r{};
  GetWindowRect(Handle(), &r);
  int height = itemHeight * lines + 4;
  int top = r.bottom;
  if (top + height > GetSystemMetrics(SM_CYSCREEN) - 20) top = r.top - height;
  fPopup->SetBounds(r.left, top, r.right - r.left, height);
  fPopup->Show();
  fList->SetFocus();
  UpdateDisplay();
}

void TCheckedComboBox::CloseUp() {
  if (!DroppedDown()) return;
  fPopup->Hide();
  UpdateDisplay();
  if (OnCloseUp) OnCloseUp(this);
}

void TCheckedComboBox::PopupDeactivated() {
  if (!DroppedDown()) return;
  // A press on our own button closes the list; the click it ends must not open it again.
  POINT p{};
  RECT b{};
  if (fButton->HandleAllocated() && GetCursorPos(&p) && GetWindowRect(fButton->Handle(), &b))
      fClosedOnButton = p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom;
  if (HandleAllocated()) PostMessageA(Handle(), kCloseUpMessage, 0, 0);
  else CloseUp();
}

}  // namespace mail
