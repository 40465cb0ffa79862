// The main window's views of the two boxes a receive run fills (in-box and deleted box) and of
// the friends list and the black list. The box frames move messages between the boxes, mark
// them, sort them and put senders on the lists; the list frames edit the lists. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/client/datamodule.h"
#include "mail/common/translator.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

// A mode-list text with the count of its view: "Incoming mail(3)"; the text alone for none.
std::string ModeCaption(std::string_view text, int count);

// What the two box frames share: the grid over the box, the header pane, the marks (the box's
// Selected field) with their count, and the sort order.
class TAddressActions;

class TBoxFrame : public vcl::TFrame {
 public:
  TBoxFrame(vcl::TComponent* owner, TDM& dm, vcl::TClientDataSet& box, const char* name);

  vcl::TDataSource dsBox{nullptr};
  vcl::TRxDBGrid* Grid = nullptr;
  vcl::TPanel* ButtonPanel = nullptr;
  vcl::TSplitter* Splitter = nullptr;
  vcl::TMemo* HeaderMemo = nullptr;
  vcl::TPopupMenu* PopupMenu = nullptr;
  vcl::TActionList* ActionList = nullptr;

  // The marked rows of the box, as counted by the frame.
  int SelectionCount = 0;
  // Counts the marked rows among those shown.
  void RecountSelection();
  // Double click (or Ctrl with the left button): the current row's mark toggled.
  void ToggleCurrent();
  // Shift with the left button: the current row and the unmarked rows above it up to the nearest
  // marked one are marked.
  void MarkUpToPreviousMark();
  // A click on a column title: a new field sorts ascending, the same one again flips.
  void TitleBtnClick(const std::string& field);
  const std::string& SortField() const { return fSortField; }
  bool SortAscending() const { return fSortAscending; }

  // Images of the cells (not owned, either may be null): Images 0 the attachment, 1 action 3
  // (bounce), 2 action 4 (notice); CheckImages 0 a marked row, 1 an unmarked one (without them
  // the mark is drawn as a check box).
  vcl::TImageList* Images = nullptr;
  vcl::TImageList* CheckImages = nullptr;
  struct TCellImage {
    const vcl::TImageList* List = nullptr;
    int Index = -1;
    bool CheckBox = false;  // no list: a check box, checked when Index is 0
    bool Shown() const { return Index >= 0; }
  };
  // The image the current row's cell of that field shows.
  TCellImage CellImage(const std::string& field) const;

  // The main window's mode list (item 0 the in-box, 1 the deleted box); not owned, may be null.
  vcl::TStrings* ModeItems = nullptr;
  // The data module's handler of this box: actions enabled, the mode text counted.
  virtual void DataChange() = 0;

 protected:
  std::string Tr(std::string_view key, std::string_view def) const {
    if (fDM.Translate) return fDM.Translate(key, def);
    return fTranslator ? fTranslator->Translate(key, def) : std::string(def);
  }
  vcl::TAction* Action(const char* name, const char* caption, std::function<void()> run);
  vcl::TButton* Button(vcl::TBasicAction* action, const char* name, int& x);
  void MenuItem(vcl::TBasicAction* action, const char* caption = nullptr);
  // Moves the current row, or every marked row, to `to` with the fields both boxes have.
  void MoveRows(vcl::TClientDataSet& to, bool toDeleted);
  void SetMark(bool marked);
  // Runs `visit` on every shown row; the current row stays.
  void ForEachRow(const std::function<void()>& visit);
  void ModeText(int index);
  // Starts hearing the box's changes (once the frame's actions exist).
  void LinkBox();

  TDM& fDM;
  vcl::TClientDataSet& fBox;
  TTranslator* fTranslator = nullptr;

 private:
  std::string fSortField;
  bool fSortAscending = true;
  vcl::TDataLink fBoxLink;
};

class TInboxFrame : public TBoxFrame {
 public:
  TInboxFrame(vcl::TComponent* owner, TDM& dm);

  vcl::TTabControl* InboxTabControl = nullptr;

  vcl::TAction* Complain = nullptr;
  vcl::TAction* AddToFilter = nullptr;
  vcl::TAction* Add2Friends = nullptr;
  vcl::TAction* Add2Blacklist = nullptr;
  vcl::TAction* Move2DelBox = nullptr;
  vcl::TAction* SelectAll = nullptr;
  vcl::TAction* UnSelectAll = nullptr;
  vcl::TAction* SendErrorMsg = nullptr;
  vcl::TAction* SendErrorMsgAndDel = nullptr;
  vcl::TMenuItem* AddToAddressBook = nullptr;

  // The filter editor's "Add to filter" window for a header text (null: nothing shown).
  std::function<void(const std::string& header)> OnAddToFilter;
  // The address book whose "New Contact" takes a sender (not owned; null: nothing shown).
  TAddressActions* AddressBook = nullptr;

  void Move2DelBoxExecute();
  void Add2FriendsExecute() { AddSenders(fDM.cdsFriends, true); }
  void Add2BlacklistExecute() { AddSenders(fDM.cdsBlackList, false); }
  void SelectAllExecute();
  void UnSelectAllExecute();
  void SendErrorMsgExecute();
  void SendErrorMsgAndDelExecute();
  void ComplainExecute();
  void AddToFilterExecute();
  void AddToAddressBookClick();
  // The shown rows follow the chosen tab: all, or one account's.
  void InboxTabControlEnter();
  // After a receive run: "All" and one tab per account of the current identity.
  void RebuildAccountTabs();
  void DataChange() override;

 private:
  void AddSenders(vcl::TClientDataSet& list, bool friends);
};

class TDelboxFrame : public TBoxFrame {
 public:
  TDelboxFrame(vcl::TComponent* owner, TDM& dm);

  vcl::TAction* MoveToInBox = nullptr;
  vcl::TAction* DelBoxComplain = nullptr;

  void MoveToInBoxExecute();
  void DelBoxComplainExecute();
  void DataChange() override;
};

// The friends or black-list frame: the list in an editable grid with Add and Remove.
class TListFrame : public vcl::TFrame {
 public:
  TListFrame(vcl::TComponent* owner, TDM& dm, bool friends);

  vcl::TRxDBGrid* RxDBGrid = nullptr;
  vcl::TPanel* ButtonPanel = nullptr;
  vcl::TPopupMenu* PopupMenu = nullptr;
  vcl::TActionList* ActionList = nullptr;
  vcl::TAction* Add = nullptr;     // AddFriends / AddBlackList
  vcl::TAction* Remove = nullptr;  // FriendsRemove / BlackListRemove

  void Copy1Click();
  void Past1Click();
  void Selectall1Click();
  void Export1Click();
  void Import1Click();
  // dsFriendsDataChange / dsBlackListDataChange.
  void DataChange();

 private:
  TDM& fDM;
  bool fFriends;
  vcl::TDataSource& fSource;
  vcl::TDataLink fLink;
};

class TFriendsFrame : public TListFrame {
 public:
  TFriendsFrame(vcl::TComponent* owner, TDM& dm) : TListFrame(owner, dm, true) {}
};

class TBlackListFrame : public TListFrame {
 public:
  TBlackListFrame(vcl::TComponent* owner, TDM& dm) : TListFrame(owner, dm, false) {}
};

}  // namespace mail
