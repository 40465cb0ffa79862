// A wizard: pages shown one at a time under a header with the page's title and subtitle, and a
// row of buttons (to the start, to the last page, back, next, finish, cancel, help). Each page
// says which buttons it shows and which are enabled; disabled pages are skipped by Next and Back.
// The buttons are components of the wizard, so their captions are reached as
// "<form>.<wizard>.ButtonBack.Caption" and so on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/stdctrls.h"

namespace vcl {

class TKWizard;

enum : unsigned {
  bkStart = 1,
  bkLast = 2,
  bkBack = 4,
  bkNext = 8,
  bkFinish = 16,
  bkCancel = 32,
  bkHelp = 64,
};
using TKWizardButtons = unsigned;

struct TKWizardHeader {
  std::string Title;
  std::string Subtitle;
  bool Visible = true;
};

using TKWizardStopEvent = std::function<void(TObject* sender, bool& stop)>;

class TKWizardPage : public TPanel {
 public:
  explicit TKWizardPage(TComponent* owner);
  ~TKWizardPage() override;
  TKWizard* Wizard() const { return fWizard; }
  void SetWizard(TKWizard* wizard);
  TKWizardHeader Header;
  TKWizardButtons VisibleButtons = bkBack | bkNext | bkCancel;
  TKWizardButtons EnabledButtons = bkBack | bkNext | bkFinish | bkCancel | bkStart | bkLast | bkHelp;
  // A disabled page is passed over.
  bool PageEnabled() const { return fPageEnabled; }
  void SetPageEnabled(bool enabled);
  void SetVisibleButtons(TKWizardButtons buttons);
  void SetEnabledButtons(TKWizardButtons buttons);

  std::function<void(TObject* sender, TKWizardPage* fromPage)> OnEnterPage;
  std::function<void(TObject* sender, TKWizardPage* toPage)> OnExitPage;
  TKWizardStopEvent OnNextButtonClick, OnBackButtonClick, OnFinishButtonClick, OnCancelButtonClick;

 private:
  TKWizard* fWizard = nullptr;
  bool fPageEnabled = true;
};

class TKWizard : public TPanel {
 public:
  explicit TKWizard(TComponent* owner);
  void SetParent(TWinControl* parent) override;
  int PageCount() const { return static_cast<int>(fPages.size()); }
  TKWizardPage* Pages(int index) const { return fPages.at(static_cast<size_t>(index)); }
  TKWizardPage* ActivePage() const { return fActive; }
  // Shows `page` (OnExitPage of the old, OnEnterPage of the new) and sets the buttons.
  void SetActivePage(TKWizardPage* page);
  // The next / previous enabled page in order; null when none.
  TKWizardPage* FindNextPage(TKWizardPage* from, int direction) const;
  void SelectNextPage();
  void SelectPriorPage();
  void SelectFirstPage();
  void SelectLastPage();
  // Shows the active page's buttons and their state again (after a page changed them).
  void UpdateButtons();

  TButton* ButtonStart;
  TButton* ButtonLast;
  TButton* ButtonBack;
  TButton* ButtonNext;
  TButton* ButtonFinish;
  TButton* ButtonCancel;
  TButton* ButtonHelp;
  TLabel* HeaderTitle;
  TLabel* HeaderSubtitle;

  std::function<void(TObject* sender, TKWizardPage* page)> OnActivePageChanged;
  TNotifyEvent OnHelpButtonClick;

 private:
  friend class TKWizardPage;
  void Layout();
  void Finish();
  void Cancel();
  std::vector<TKWizardPage*> fPages;
  TKWizardPage* fActive = nullptr;
  TPanel* fHeader;
  TPanel* fButtons;
};

}  // namespace vcl
