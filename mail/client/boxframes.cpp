#include "mail/client/boxframes.h"

#include "mail/client/addressbook.h"
#include "mail/client/addressforms.h"
#include "mail/client/clientutils.h"
#include "mail/client/complaints.h"
#include "mail/client/formparts.h"
#include "mail/client/outsidehosts.h"
#include "platform/ui/commdlg.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/sysutils.h"

namespace mail {

using namespace vcl;

std::string ModeCaption(std::string_view text, int count) {
  std::string base(text.substr(0, text.find('(')));
  if (count <= 0) return base;
  return base + "(" + std::to_string(count) + ")";
}

namespace {

// The fields a message keeps when it moves between the boxes.
const char* const kMovedFields[] = {"attachment", "from", "to", "subject", "size", "date", "organization",
                                    "header", "idaccount", "messagenum", "uidl"};

constexpr COLORREF kMarkedBackground = RGB(128, 128, 128);
constexpr COLORREF kMarkedText = RGB(255, 255, 255);

}  // namespace

// ---- TBoxFrame -------------------------------------------------------------------------------------

TBoxFrame::TBoxFrame(TComponent* owner, TDM& dm, TClientDataSet& box, const char* name)
    : TFrame(owner), fDM(dm), fBox(box), fBoxLink([this] {
        HeaderMemo->SetText(fBox.IsEmpty() ? std::string() : fBox.FieldByName("header")->AsString());
        DataChange();
      }) {
  SetName(name);
  Align = TAlign::alClient;
  dsBox.SetDataSet(&fBox);
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  PopupMenu = new TPopupMenu(this);
  PopupMenu->SetName("PopupMenu");

  ButtonPanel = Place<TPanel>(this, this, "ButtonPanel", 0, 0, 600, 32);
  ButtonPanel->Align = TAlign::alBottom;
  HeaderMemo = Place<TMemo>(this, this, "HeaderMemo", 0, 0, 600, 120);
  HeaderMemo->Align = TAlign::alBottom;
  HeaderMemo->ReadOnly = true;
  Splitter = Place<TSplitter>(this, this, "Splitter", 0, 0, 600, 3);
  Splitter->Align = TAlign::alBottom;
  Grid = Place<TRxDBGrid>(this, this, "RxDBGrid", 0, 0, 600, 300);
  Grid->Align = TAlign::alClient;
  Grid->ReadOnly = true;
  Grid->TitleButtons = true;
  Grid->Options = dgTitles | dgColumnResize | dgRowSelect | dgAlwaysShowSelection;
  Grid->PopupMenu = PopupMenu;
  Grid->SetDataSource(&dsBox);
  Grid->AddColumn("Selected", "", 24);
  Grid->AddColumn("attachment", "", 24);
  Grid->AddColumn("from", "From", 160);
  Grid->AddColumn("to", "To", 120);
  Grid->AddColumn("subject", "Subject", 200);
  Grid->AddColumn("size", "Size", 60);
  Grid->AddColumn("date", "Date", 110);
  Grid->AddColumn("organization", "Organization", 100);
  if (&box == &dm.cdsDelBox) {
    Grid->AddColumn("Prichina", "Reason", 150);
    Grid->AddColumn("idaction", "Action", 50);
  }
  Grid->OnDblClick = [this](TObject*) { ToggleCurrent(); };
  Grid->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState shift, int, int y) {
    // Only a single press on a row (the grid has made it current); a double click toggles apart.
    if (button != TMouseButton::mbLeft || (shift & ssDouble) || Grid->RecordAt(y) <= 0) return;
    if (shift & ssCtrl) ToggleCurrent();
    else if (shift & ssShift) MarkUpToPreviousMark();
  };
  Grid->OnTitleBtnClick = [this](TObject*, int, TField* field) {
    if (field) TitleBtnClick(field->FieldName());
  };
  Grid->GetBtnParams = [this](TObject*, TField* field, COLORREF&, TSortMarker& marker, bool) {
    if (field && SameText(field->FieldName(), fSortField))
      marker = fSortAscending ? TSortMarker::smUp : TSortMarker::smDown;
  };
  Grid->OnGetCellProps = [this](TObject*, TField* field, TCellProps& props, unsigned) {
    if (fBox.IsEmpty()) return;
    if (fBox.FieldByName("Selected")->AsBoolean()) {
      props.Background = kMarkedBackground;
      props.FontColor = kMarkedText;
    }
    // A cell that shows an image hides its text; the yes/no columns show their images or nothing.
    if (field && (CellImage(field->FieldName()).Shown() || field->DataType() == TFieldType::ftBoolean))
      props.FontColor = props.Background;
  };
  Grid->OnDrawDataCell = [this](TObject*, HDC dc, const RECT& rect, TField* field, unsigned) {
    if (!field) return;
    const TCellImage image = CellImage(field->FieldName());
    if (!image.Shown()) return;
    const int w = image.List ? image.List->Width() : 13, h = image.List ? image.List->Height() : 13;
    const int x = (rect.left + rect.right - w) / 2, y = (rect.top + rect.bottom - h) / 2;
    if (image.List) {
      image.List->Draw(dc, x, y, image.Index);
    } else {
      RECT box{x, y, x + w, y + h};
      DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (image.Index == 0 ? DFCS_CHECKED : 0u));
    }
  };
}

TBoxFrame::TCellImage TBoxFrame::CellImage(const std::string& field) const {
  TCellImage image;
  if (fBox.IsEmpty()) return image;
  auto from = [&](const TImageList* list, int index, bool checkBox = false) {
    if (!list && !checkBox) return;
    image.List = list;
    image.Index = index;
    image.CheckBox = !list;
  };
  if (SameText(field, "attachment")) {
    if (fBox.FieldByName("attachment")->AsBoolean()) from(Images, 0);
  } else if (SameText(field, "Selected")) {
    from(CheckImages, fBox.FieldByName("Selected")->AsBoolean() ? 0 : 1, true);
  } else if (SameText(field, "idaction") && &fBox == &fDM.cdsDelBox) {
    const auto action = fBox.FieldByName("idaction")->AsInteger();
    if (action == 3) from(Images, 1);
    if (action == 4) from(Images, 2);
  }
  return image;
}

void TBoxFrame::LinkBox() { fBoxLink.SetDataSource(&dsBox); }

TAction* TBoxFrame::Action(const char* name, const char* caption, std::function<void()> run) {
  return NewAction(this, ActionList, name, caption, std::move(run));
}

TButton* TBoxFrame::Button(TBasicAction* action, const char* name, int& x) {
  auto* b = Place<TButton>(this, ButtonPanel, name, x, 4, 110, 24);
  b->SetAction(action);
  x += 115;
  return b;
}

void TBoxFrame::MenuItem(TBasicAction* action, const char* caption) {
  auto* item = new TMenuItem(this);
  if (action) item->SetAction(action);
  else item->SetCaption(caption ? caption : "-");
  PopupMenu->Items()->Add(item);
}

void TBoxFrame::SetMark(bool marked) {
  fBox.Edit();
  fBox.FieldByName("Selected")->SetAsBoolean(marked);
  fBox.Post();
}

void TBoxFrame::RecountSelection() {
  SelectionCount = 0;
  ForEachRow([this] {
    if (fBox.FieldByName("Selected")->AsBoolean()) ++SelectionCount;
  });
  DataChange();
}

void TBoxFrame::ForEachRow(const std::function<void()>& visit) {
  auto mark = fBox.GetBookmark();
  fBox.DisableControls();
  // The rows first: a box sorted by its marks reorders as they change.
  std::vector<TDataSet::TBookmark> rows;
  for (fBox.First(); !fBox.Eof(); fBox.Next()) rows.push_back(fBox.GetBookmark());
  for (auto row : rows) {
    fBox.GotoBookmark(row);
    visit();
  }
  if (fBox.BookmarkValid(mark)) fBox.GotoBookmark(mark);
  fBox.EnableControls();
}

void TBoxFrame::ToggleCurrent() {
  if (fBox.IsEmpty()) return;
  const bool marked = !fBox.FieldByName("Selected")->AsBoolean();
  SelectionCount += marked ? 1 : -1;
  SetMark(marked);
  DataChange();
}

void TBoxFrame::MarkUpToPreviousMark() {
  if (fBox.IsEmpty()) return;
  auto mark = fBox.GetBookmark();
  fBox.DisableControls();
  std::vector<TDataSet::TBookmark> rows;
  while (!fBox.FieldByName("Selected")->AsBoolean()) {
    rows.push_back(fBox.GetBookmark());
    if (fBox.RecNo() <= 1) break;
    fBox.Prior();
  }
  for (auto row : rows) {
    fBox.GotoBookmark(row);
    SetMark(true);
    ++SelectionCount;
  }
  if (fBox.BookmarkValid(mark)) fBox.GotoBookmark(mark);
  fBox.EnableControls();
  DataChange();
}

void TBoxFrame::TitleBtnClick(const std::string& field) {
  if (SameText(field, fSortField)) fSortAscending = !fSortAscending;
  else {
    fSortField = field;
    fSortAscending = true;
  }
  const std::string index = fSortField + (fSortAscending ? "_asc" : "_desc");
  for (const auto& def : fBox.IndexDefs)
    if (SameText(def.Name, index)) {
      fBox.SetIndexName(def.Name);
      break;
    }
  if (Grid->HandleAllocated()) InvalidateRect(Grid->Handle(), nullptr, TRUE);
}

void TBoxFrame::MoveRows(TClientDataSet& to, bool toDeleted) {
  auto moveCurrent = [&] {
    to.Append();
    for (const char* f : kMovedFields) to.FieldByName(f)->SetValue(fBox.FieldByName(f)->Value());
    if (toDeleted) to.FieldByName("Prichina")->SetAsString(Tr("jnkInBox.MovedFrom", "Moved from InBox"));
    to.Post();
    fBox.Delete();
  };
  if (fBox.IsEmpty()) return;
  if (SelectionCount == 0) {
    moveCurrent();
  } else {
    fBox.DisableControls();
    fBox.First();
    while (!fBox.Eof()) {
      if (fBox.FieldByName("Selected")->AsBoolean()) moveCurrent();
      else fBox.Next();
    }
    fBox.EnableControls();
  }
  SelectionCount = 0;
  DataChange();
}

void TBoxFrame::ModeText(int index) {
  if (!ModeItems || index >= ModeItems->Count()) return;
  ModeItems->Put(index, ModeCaption((*ModeItems)[index], fBox.RecordCount()));
}

// ---- TInboxFrame ------------------------------------------------------------------------------------

TInboxFrame::TInboxFrame(TComponent* owner, TDM& dm) : TBoxFrame(owner, dm, dm.cdsInBox, "InboxFrame") {
  InboxTabControl = Place<TTabControl>(this, this, "InboxTabControl", 0, 0, 600, 24);
  InboxTabControl->Align = TAlign::alTop;
  InboxTabControl->Tabs().Add("All");
  InboxTabControl->OnChange = [this](TObject*) { InboxTabControlEnter(); };

  Complain = Action("Complain", "Complain", [this] { ComplainExecute(); });
  AddToFilter = Action("AddToFilter", "Add to filter", [this] { AddToFilterExecute(); });
  Add2Friends = Action("Add2Friends", "Add to friends", [this] { Add2FriendsExecute(); });
  Add2Blacklist = Action("Add2Blacklist", "Add to blacklist", [this] { Add2BlacklistExecute(); });
  Move2DelBox = Action("Move2DelBox", "Move to DelBox", [this] { Move2DelBoxExecute(); });
  SelectAll = Action("SelectAll", "Select all", [this] { SelectAllExecute(); });
  UnSelectAll = Action("UnSelectAll", "UnSelect all", [this] { UnSelectAllExecute(); });
  SendErrorMsg = Action("SendErrorMsg", "Send error message", [this] { SendErrorMsgExecute(); });
  SendErrorMsgAndDel = Action("SendErrorMsgAndDel", "Send error message && delete", [this] { SendErrorMsgAndDelExecute(); });

  int x = 4;
  for (auto [a, name] : std::initializer_list<std::pair<TBasicAction*, const char*>>{
           {Complain, "btnComplain"}, {AddToFilter, "btnAddToFilter"}, {Add2Friends, "btnAdd2Friends"},
           {Add2Blacklist, "btnAdd2Blacklist"}, {&fDM.RetrieveBody, "btnRetrieveBody"}, {Move2DelBox, "btnMove2DelBox"}})
    Button(a, name, x);

  for (TBasicAction* a : std::initializer_list<TBasicAction*>{AddToFilter, Add2Friends, Add2Blacklist, &fDM.RetrieveBody, nullptr,
                                                              Move2DelBox, nullptr, Complain, nullptr, SelectAll, UnSelectAll,
                                                              nullptr, SendErrorMsg, SendErrorMsgAndDel, nullptr})
    MenuItem(a);
  AddToAddressBook = new TMenuItem(this);
  AddToAddressBook->SetName("AddToAddressBook");
  AddToAddressBook->SetCaption("Add to AddressBook");
  AddToAddressBook->OnClick = [this](TObject*) { AddToAddressBookClick(); };
  PopupMenu->Items()->Add(AddToAddressBook);
  fTranslator = AddTranslator(this);
  fTranslator->OnLanguageChanged = [this](TLanguage) {
    if (InboxTabControl->Tabs().Count() > 0) InboxTabControl->Tabs().Put(0, Tr("InboxFrameTabControl", "All"));
  };
  InboxTabControl->Tabs().Put(0, Tr("InboxFrameTabControl", "All"));
  LinkBox();
  DataChange();
}

void TInboxFrame::Move2DelBoxExecute() { MoveRows(fDM.cdsDelBox, true); }

void TInboxFrame::SelectAllExecute() {
  SelectionCount = 0;
  ForEachRow([this] {
    if (!fBox.FieldByName("Selected")->AsBoolean()) SetMark(true);
    ++SelectionCount;
  });
  DataChange();
}

void TInboxFrame::UnSelectAllExecute() {
  ForEachRow([this] {
    if (fBox.FieldByName("Selected")->AsBoolean()) SetMark(false);
  });
  SelectionCount = 0;
  DataChange();
}

void TInboxFrame::AddSenders(TClientDataSet& list, bool friends) {
  std::vector<std::string> found;
  // Each address once, even when several rows (or one listed twice) come from the same sender.
  auto collect = [&] {
    const std::string address = GetEmailAddr(fBox.FieldByName("from")->AsString());
    if (address.empty() || !fDM.IsNewForList(list, address)) return;
    for (const auto& f : found)
      if (SameText(f, address)) return;
    found.push_back(address);
  };
  if (fBox.IsEmpty()) return;
  if (SelectionCount > 0) {
    ForEachRow([&] {
      if (fBox.FieldByName("Selected")->AsBoolean()) collect();
    });
  } else {
    collect();
  }
  if (found.empty()) {
    AppMessageBox(friends ? Tr("jnkInBox.NoNewEMail4Friends", "No new e-mail addresses for adding to friend list")
                          : Tr("jnkInBox.NoNewEMail4BlackList", "No new e-mail addresses for add to Black List"),
                  Tr("jnkInBox.Information", "Information"), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    return;
  }
  std::string joined;
  for (const auto& f : found) joined += (joined.empty() ? "" : ", ") + f;
  const std::string question =
      friends ? Tr("jnkInBox.QuestionAddToFriends", "Do you want to add e-mail addresses <%emails> to friends")
              : Tr("jnkInBox.QuestionAddToBlacklist", "Add follow e-mail addresses <%emails> in to Black List");
  if (AppMessageBox(ReplaceAllText(question, "<%emails>", joined, false), Tr("jnkInBox.Question", "Question"),
                    MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
    return;
  for (const auto& f : found) {
    list.Append();
    list.FieldByName("name")->SetAsString(f);
    list.Post();
  }
}

void TInboxFrame::SendErrorMsgExecute() {
  TStatusErrorMessageSend form(nullptr, fDM);
  form.OnEnableControls = [this](bool enabled) {
    Grid->SetEnabled(enabled);
    ButtonPanel->SetEnabled(enabled);
  };
  form.OnDialUp = [this] { fDM.DialUp(); };
  form.OnHangUpIfSet = [this] { fDM.HangUpIfSet(); };
  form.ShowModal();
}

void TInboxFrame::SendErrorMsgAndDelExecute() {
  SendErrorMsgExecute();
  Move2DelBoxExecute();
}

namespace {

void ShowComplaint(TDM& dm, TClientDataSet& box) {
  if (box.IsEmpty()) return;
  TComplaintForm form(nullptr, dm);
  form.MessageText = box.FieldByName("header")->AsString();
  form.Sender = box.FieldByName("from")->AsString();
  form.Date = DateFieldText(*box.FieldByName("date"));
  form.AccountId = static_cast<int>(box.FieldByName("idaccount")->AsInteger());
  form.MessageNum = static_cast<int>(box.FieldByName("messagenum")->AsInteger());
  form.Subject = box.FieldByName("subject")->AsString();
  TAccountInfo account;
  if (FindAccount(dm, form.AccountId, account)) form.Email = account.Email;
  form.Whois.Hosts = TOutsideHosts::Load();
  form.OnClientRunningCheck = [&dm] { return ClientRunningCheck(dm.Translate); };
  form.OnDialUp = [&dm] { dm.DialUp(); };
  form.OnHangUpIfSet = [&dm] { dm.HangUpIfSet(); };
  form.ShowModal();
}

}  // namespace

void TInboxFrame::ComplainExecute() { ShowComplaint(fDM, fBox); }

void TInboxFrame::AddToFilterExecute() {
  if (!fBox.IsEmpty() && OnAddToFilter) OnAddToFilter(fBox.FieldByName("header")->AsString());
}

void TInboxFrame::AddToAddressBookClick() {
  if (fBox.IsEmpty() || !AddressBook) return;
  const std::string from = fBox.FieldByName("from")->AsString();
  const std::string address = GetEmailAddr(from);
  std::string name = Trim(from.substr(0, from.find('<')));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (name == address) name.clear();
  AddressBook->DM().PendingEmail = address;
  AddressBook->DM().PendingFirstName = name;
  AddressBook->Add->Execute();
}

void TInboxFrame::InboxTabControlEnter() {
  const int tab = InboxTabControl->TabIndex();
  if (tab <= 0) {
    fBox.SetFiltered(false);
  } else {
    int id = -1;
    auto& a = fDM.cdsAccounts;
    auto mark = a.GetBookmark();
    for (a.First(); !a.Eof() && id < 0; a.Next())
      if (a.FieldByName("description")->AsString() == InboxTabControl->Tabs()[tab]) id = static_cast<int>(a.FieldByName("id")->AsInteger());
    if (a.BookmarkValid(mark)) a.GotoBookmark(mark);
    fBox.SetFilter("idaccount=" + std::to_string(id));
    fBox.SetFiltered(true);
  }
  RecountSelection();
}

void TInboxFrame::RebuildAccountTabs() {
  InboxTabControl->Tabs().Clear();
  InboxTabControl->Tabs().Add(Tr("InboxFrameTabControl", "All"));
  auto& a = fDM.cdsAccounts;  // the current identity's accounts (a detail of the identities)
  auto mark = a.GetBookmark();
  for (a.First(); !a.Eof(); a.Next()) InboxTabControl->Tabs().Add(a.FieldByName("description")->AsString());
  if (a.BookmarkValid(mark)) a.GotoBookmark(mark);
  InboxTabControl->SetTabIndex(0);
  fBox.SetFiltered(false);
}

void TInboxFrame::DataChange() {
  const bool idle = fDM.Idle();
  const bool rows = !fBox.IsEmpty();
  const bool marks = SelectionCount >= 1;
  for (TAction* a : {AddToFilter, Complain}) a->SetEnabled(rows && !marks && idle);
  fDM.RetrieveBody.SetEnabled(rows && !marks && idle);
  for (TAction* a : {SendErrorMsg, SendErrorMsgAndDel}) a->SetEnabled(rows && marks);
  for (TAction* a : {Move2DelBox, Add2Friends, Add2Blacklist, SelectAll, UnSelectAll}) a->SetEnabled(rows && idle);
  ModeText(0);
}

// ---- TDelboxFrame -------------------------------------------------------------------------------------

TDelboxFrame::TDelboxFrame(TComponent* owner, TDM& dm) : TBoxFrame(owner, dm, dm.cdsDelBox, "DelboxFrame") {
  MoveToInBox = Action("MoveToInBox", "Move to InBox", [this] { MoveToInBoxExecute(); });
  DelBoxComplain = Action("DelBoxComplain", "Complain", [this] { DelBoxComplainExecute(); });
  int x = 4;
  Button(&fDM.DelRetrieveBody, "btnRetrieveBody", x);
  Button(MoveToInBox, "btnMoveToInBox", x);
  Button(DelBoxComplain, "btnComplain", x);
  MenuItem(&fDM.DelRetrieveBody);
  MenuItem(nullptr);
  MenuItem(MoveToInBox);
  fTranslator = AddTranslator(this);
  LinkBox();
  DataChange();
}

void TDelboxFrame::MoveToInBoxExecute() { MoveRows(fDM.cdsInBox, false); }

void TDelboxFrame::DelBoxComplainExecute() { ShowComplaint(fDM, fBox); }

void TDelboxFrame::DataChange() {
  const bool idle = fDM.Idle();
  const bool rows = !fBox.IsEmpty();
  const bool marks = SelectionCount >= 1;
  fDM.DelRetrieveBody.SetEnabled(rows && !marks && idle);
  DelBoxComplain->SetEnabled(rows && !marks);
  MoveToInBox->SetEnabled(rows && idle);
  ModeText(1);
}

// ---- TListFrame ---------------------------------------------------------------------------------------

TListFrame::TListFrame(TComponent* owner, TDM& dm, bool friends)
    : TFrame(owner), fDM(dm), fFriends(friends), fSource(friends ? dm.dsFriends : dm.dsBlackList), fLink([this] { DataChange(); }) {
  SetName(friends ? "FriendsFrame" : "BlackListFrame");
  Align = TAlign::alClient;
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  Add = NewAction(this, ActionList, friends ? "AddFriends" : "AddBlackList", "Add", [this] {
    if (fFriends) fDM.AddFriends();
    else fDM.AddBlackList();
    RxDBGrid->SetFocus();
  });
  Remove = NewAction(this, ActionList, friends ? "FriendsRemove" : "BlackListRemove", "Remove", [this] {
    if (fFriends) fDM.FriendsRemove();
    else fDM.BlackListRemove();
  });
  ButtonPanel = Place<TPanel>(this, this, "ButtonPanel", 0, 0, 400, 32);
  ButtonPanel->Align = TAlign::alBottom;
  Place<TButton>(this, ButtonPanel, "btnAdd", 4, 4, 90, 24)->SetAction(Add);
  Place<TButton>(this, ButtonPanel, "btnRemove", 100, 4, 90, 24)->SetAction(Remove);
  RxDBGrid = Place<TRxDBGrid>(this, this, "RxDBGrid", 0, 0, 400, 300);
  RxDBGrid->Align = TAlign::alClient;
  RxDBGrid->TitleButtons = true;
  RxDBGrid->Options = dgTitles | dgEditing | dgColumnResize | dgMultiSelect;
  RxDBGrid->SetDataSource(&fSource);
  RxDBGrid->AddColumn("name", "Name", 300);
  RxDBGrid->OnKeyUp = [this](TObject*, WORD& key, TShiftState) {
    if (key == VK_DELETE && !RxDBGrid->EditorMode()) Remove->Execute();
  };

  PopupMenu = new TPopupMenu(this);
  PopupMenu->SetName("PopupMenu");
  auto item = [this](const char* name, const char* caption, std::function<void()> run) {
    auto* m = new TMenuItem(this);
    m->SetName(name);
    m->SetCaption(caption);
    if (run) m->OnClick = [run = std::move(run)](TObject*) { run(); };
    PopupMenu->Items()->Add(m);
    return m;
  };
  item("Copy1", "Copy", [this] { Copy1Click(); });
  item("Past1", "Past", [this] { Past1Click(); });
  item("N1", "-", nullptr);
  item("Selectall1", "Select All", [this] { Selectall1Click(); });
  item("N2", "-", nullptr);
  item("Remove1", "Remove", nullptr)->SetAction(Remove);
  item("N3", "-", nullptr);
  item("Import1", "Import", [this] { Import1Click(); });
  item("Export1", "Export", [this] { Export1Click(); });
  RxDBGrid->PopupMenu = PopupMenu;
  fLink.SetDataSource(&fSource);
  AddTranslator(this);
  DataChange();
}

void TListFrame::Copy1Click() { CopyGridRows(*RxDBGrid, false); }
void TListFrame::Export1Click() { CopyGridRows(*RxDBGrid, true); }
void TListFrame::Past1Click() { PasteGridRows(fSource, false); }
void TListFrame::Import1Click() { PasteGridRows(fSource, true); }

void TListFrame::Selectall1Click() {
  TDataSet* t = fSource.DataSet();
  RxDBGrid->SelectedRows.clear();
  auto mark = t->GetBookmark();
  t->DisableControls();
  for (t->First(); !t->Eof(); t->Next()) RxDBGrid->SelectedRows.push_back(t->GetBookmark());
  if (t->BookmarkValid(mark)) t->GotoBookmark(mark);
  t->EnableControls();
  if (RxDBGrid->HandleAllocated()) InvalidateRect(RxDBGrid->Handle(), nullptr, TRUE);
}

void TListFrame::DataChange() {
  Remove->SetEnabled(fFriends ? fDM.FriendsRemoveEnabled() : fDM.BlackListRemoveEnabled());
}

}  // namespace mail
