#include "platform/vcl/kwizard.h"

#include <algorithm>

#include "platform/vcl/forms.h"

namespace vcl {

namespace {
constexpr int kHeaderHeight = 58;
constexpr int kButtonBarHeight = 40;
}  // namespace

// ---- page ----------------------------------------------------------------------------------

TKWizardPage::TKWizardPage(TComponent* owner) : TPanel(owner) {
  BevelOuter = TBevelCut::bvNone;
  fVisible = false;
}

TKWizardPage::~TKWizardPage() { SetWizard(nullptr); }

void TKWizardPage::SetWizard(TKWizard* wizard) {
  if (fWizard == wizard) return;
  if (fWizard) {
    TKWizard* old = fWizard;
    std::erase(old->fPages, this);
    if (old->fActive == this) old->fActive = nullptr;
  }
  fWizard = wizard;
  if (wizard) {
    wizard->fPages.push_back(this);
    SetParent(wizard);
    wizard->Layout();
    if (!wizard->fActive && fPageEnabled) wizard->SetActivePage(this);
  }
}

void TKWizardPage::SetPageEnabled(bool enabled) {
  fPageEnabled = enabled;
  if (fWizard) fWizard->UpdateButtons();
}

void TKWizardPage::SetVisibleButtons(TKWizardButtons buttons) {
  VisibleButtons = buttons;
  if (fWizard && fWizard->fActive == this) fWizard->UpdateButtons();
}

void TKWizardPage::SetEnabledButtons(TKWizardButtons buttons) {
  EnabledButtons = buttons;
  if (fWizard && fWizard->fActive == this) fWizard->UpdateButtons();
}

// ---- wizard --------------------------------------------------------------------------------

TKWizard::TKWizard(TComponent* owner) : TPanel(owner) {
  BevelOuter = TBevelCut::bvNone;
  Align = TAlign::alClient;
  fHeader = new TPanel(this);
  fHeader->Align = TAlign::alTop;
  fHeader->SetHeight(kHeaderHeight);
  HeaderTitle = new TLabel(this);
  HeaderSubtitle = new TLabel(this);
  fButtons = new TPanel(this);
  fButtons->Align = TAlign::alBottom;
  fButtons->SetHeight(kButtonBarHeight);
  struct ButtonSetup {
    TButton** slot;
    const char* name;
    const char* caption;
  };
  const ButtonSetup buttons[] = {{&ButtonStart, "ButtonStart", "To &Start Page"}, {&ButtonLast, "ButtonLast", "To &Last Page"},
                        {&ButtonBack, "ButtonBack", "< &Back"},          {&ButtonNext, "ButtonNext", "&Next >"},
                        {&ButtonFinish, "ButtonFinish", "&Finish"},      {&ButtonCancel, "ButtonCancel", "Cancel"},
                        {&ButtonHelp, "ButtonHelp", "&Help"}};
  for (const ButtonSetup& s : buttons) {
    auto* b = new TButton(this);
    b->SetName(s.name);
    b->SetCaption(s.caption);
    *s.slot = b;
  }
  ButtonNext->Default = true;
  ButtonCancel->Cancel = true;
  ButtonNext->OnClick = [this](TObject*) {
    bool stop = false;
    if (fActive && fActive->OnNextButtonClick) fActive->OnNextButtonClick(fActive, stop);
    if (!stop) SelectNextPage();
  };
  ButtonBack->OnClick = [this](TObject*) {
    bool stop = false;
    if (fActive && fActive->OnBackButtonClick) fActive->OnBackButtonClick(fActive, stop);
    if (!stop) SelectPriorPage();
  };
  ButtonStart->OnClick = [this](TObject*) { SelectFirstPage(); };
  ButtonLast->OnClick = [this](TObject*) { SelectLastPage(); };
  ButtonFinish->OnClick = [this](TObject*) { Finish(); };
  ButtonCancel->OnClick = [this](TObject*) { Cancel(); };
  ButtonHelp->OnClick = [this](TObject* sender) {
    if (OnHelpButtonClick) OnHelpButtonClick(sender);
  };
}

void TKWizard::SetParent(TWinControl* parent) {
  TPanel::SetParent(parent);
  if (!fHandle) return;
  fHeader->SetParent(this);
  fHeader->SetCaption("");
  HeaderTitle->SetBounds(12, 8, 400, 18);
  HeaderTitle->SetParent(fHeader);
  HeaderSubtitle->SetBounds(24, 28, 500, 28);
  HeaderSubtitle->SetParent(fHeader);
  fButtons->SetParent(this);
  for (TButton* b : {ButtonStart, ButtonLast, ButtonBack, ButtonNext, ButtonFinish, ButtonCancel, ButtonHelp}) b->SetParent(fButtons);
  for (TKWizardPage* p : fPages) p->SetParent(this);
  Layout();
  UpdateButtons();
}

void TKWizard::Layout() {
  if (!fHandle) return;
  RealignChildren();
  RECT r{};
  GetClientRect(fHandle, &r);
  for (TKWizardPage* p : fPages) p->SetBounds(0, kHeaderHeight, r.right, std::max(0, r.bottom - kHeaderHeight - kButtonBarHeight));
  // The buttons stand at the right, in order, those hidden leaving no gap.
  int x = r.right - 8;
  for (TButton* b : {ButtonHelp, ButtonCancel, ButtonFinish, ButtonNext, ButtonBack, ButtonLast, ButtonStart}) {
    if (!b->Visible()) continue;
    x -= 85;
    b->SetBounds(x + 6, 8, 79, 25);
  }
}

TKWizardPage* TKWizard::FindNextPage(TKWizardPage* from, int direction) const {
  auto it = std::find(fPages.begin(), fPages.end(), from);
  int i = it == fPages.end() ? (direction > 0 ? -1 : PageCount()) : static_cast<int>(it - fPages.begin());
  for (i += direction; i >= 0 && i < PageCount(); i += direction)
    if (fPages[static_cast<size_t>(i)]->PageEnabled()) return fPages[static_cast<size_t>(i)];
  return nullptr;
}

void TKWizard::SetActivePage(TKWizardPage* page) {
  if (!page || page == fActive) return;
  TKWizardPage* old = fActive;
  if (old && old->OnExitPage) old->OnExitPage(old, page);
  fActive = page;
  for (TKWizardPage* p : fPages) p->SetVisible(p == page);
  HeaderTitle->SetCaption(page->Header.Title);
  HeaderSubtitle->SetCaption(page->Header.Subtitle);
  fHeader->SetVisible(page->Header.Visible);
  if (page->OnEnterPage) page->OnEnterPage(page, old);
  UpdateButtons();
  if (OnActivePageChanged) OnActivePageChanged(this, page);
}

void TKWizard::SelectNextPage() { SetActivePage(FindNextPage(fActive, 1)); }
void TKWizard::SelectPriorPage() { SetActivePage(FindNextPage(fActive, -1)); }
void TKWizard::SelectFirstPage() { SetActivePage(FindNextPage(nullptr, 1)); }
void TKWizard::SelectLastPage() { SetActivePage(FindNextPage(nullptr, -1)); }

void TKWizard::UpdateButtons() {
  TKWizardButtons shown = fActive ? fActive->VisibleButtons : 0;
  TKWizardButtons enabled = fActive ? fActive->EnabledButtons : 0;
  // Back and Next lead nowhere without an enabled page that way.
  if (!FindNextPage(fActive, -1)) enabled &= ~bkBack;
  if (!FindNextPage(fActive, 1)) enabled &= ~bkNext;
  const std::pair<TButton*, unsigned> buttons[] = {{ButtonStart, bkStart}, {ButtonLast, bkLast},     {ButtonBack, bkBack},
                                                   {ButtonNext, bkNext},   {ButtonFinish, bkFinish}, {ButtonCancel, bkCancel},
                                                   {ButtonHelp, bkHelp}};
  for (auto [b, bit] : buttons) {
    b->SetVisible((shown & bit) != 0);
    b->SetEnabled((enabled & bit) != 0);
  }
  // Enter finishes where there is no Next.
  ButtonNext->Default = (shown & bkNext) != 0;
  ButtonFinish->Default = !ButtonNext->Default && (shown & bkFinish);
  Layout();
}

void TKWizard::Finish() {
  bool stop = false;
  if (fActive && fActive->OnFinishButtonClick) fActive->OnFinishButtonClick(fActive, stop);
  if (stop) return;
  if (TCustomForm* f = ParentForm()) {
    if (f->Modal()) f->ModalResult = mrOk;
    else f->Close();
  }
}

void TKWizard::Cancel() {
  bool stop = false;
  if (fActive && fActive->OnCancelButtonClick) fActive->OnCancelButtonClick(fActive, stop);
  if (stop) return;
  if (TCustomForm* f = ParentForm()) {
    if (f->Modal()) f->ModalResult = mrCancel;
    else f->Close();
  }
}

}  // namespace vcl
