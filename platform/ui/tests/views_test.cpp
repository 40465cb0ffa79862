// The view controls, driven by mouse and keys, with their notifications recorded: list views,
// tree views, tab controls, tool tips and image lists.
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxctl.h"
#include "platform/win/clock.h"
#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

Strings& Notes() {
  static Strings n;
  return n;
}

// What the parent answers: TRUE to TCN_SELCHANGING keeps the tab; label edits are kept.
bool g_noteInserts = false;
bool g_refuseTabChange = false;

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_NOTIFY) return DefWindowProcA(h, m, w, l);
  auto* hdr = reinterpret_cast<NMHDR*>(l);
  auto* lv = reinterpret_cast<NMLISTVIEW*>(l);
  auto* tv = reinterpret_cast<NMTREEVIEWA*>(l);
  switch (hdr->code) {
    case LVN_ITEMCHANGED:
      Notes().push_back("changed " + std::to_string(lv->iItem) + " " + std::to_string(lv->uOldState) + "->" + std::to_string(lv->uNewState));
      return 0;
    case LVN_COLUMNCLICK: Notes().push_back("column " + std::to_string(lv->iSubItem)); return 0;
    case LVN_BEGINDRAG: Notes().push_back("begindrag " + std::to_string(lv->iItem)); return 0;
    case LVN_INSERTITEM:
      if (g_noteInserts) Notes().push_back("inserted " + std::to_string(lv->iItem));
      return 0;
    case NM_DBLCLK:
      if (hdr->hwndFrom && GetDlgCtrlID(hdr->hwndFrom) == 1)
        Notes().push_back("dblclk " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(l)->iItem));
      return 0;
    case TVN_GETDISPINFOA: {
      auto* di = reinterpret_cast<NMTVDISPINFOA*>(l);
      if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = 1;
      // Callback pictures: 1 for a selected item, else 2 when expanded, else 0.
      if (di->item.mask & TVIF_SELECTEDIMAGE) {
        di->item.iSelectedImage = 1;
        Notes().push_back("selimage");
      }
      if (di->item.mask & TVIF_IMAGE) {
        di->item.iImage = (di->item.state & TVIS_EXPANDED) ? 2 : 0;
        Notes().push_back(std::string("image ") + ((di->item.state & TVIS_EXPANDED) ? "expanded" : "closed"));
      }
      return 0;
    }
    case TVN_ITEMEXPANDINGA: {
      Notes().push_back(std::string("expanding children=") + (TreeView_GetChild(hdr->hwndFrom, tv->itemNew.hItem) ? "yes" : "no"));
      if (tv->action == TVE_EXPAND && !TreeView_GetChild(hdr->hwndFrom, tv->itemNew.hItem)) {
        for (const char* name : {"a b.wav", "c.wav"}) {
          TVINSERTSTRUCTA in{};
          in.hParent = tv->itemNew.hItem;
          in.hInsertAfter = TVI_LAST;
          in.item.mask = TVIF_TEXT;
          in.item.pszText = const_cast<LPSTR>(name);
          SendMessageA(hdr->hwndFrom, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in));
        }
      }
      return FALSE;
    }
    case TVN_ITEMEXPANDEDA: Notes().push_back("expanded"); return 0;
    case TVN_BEGINLABELEDITA: Notes().push_back("beginedit"); return FALSE;
    case TVN_ENDLABELEDITA: {
      auto* di = reinterpret_cast<NMTVDISPINFOA*>(l);
      Notes().push_back(std::string("endedit ") + (di->item.pszText ? di->item.pszText : "<null>"));
      return TRUE;
    }
    case TCN_SELCHANGING: Notes().push_back("selchanging"); return g_refuseTabChange;
    case TCN_SELCHANGE: Notes().push_back("selchange"); return 0;
    case TCN_KEYDOWN: Notes().push_back("tabkey"); return 0;
    case NM_CLICK:
      if (hdr->idFrom == 3) Notes().push_back("tabclick");
      return 0;
    case TTN_NEEDTEXTA: {
      auto* di = reinterpret_cast<NMTTDISPINFOA*>(l);
      Notes().push_back("needtext " + std::to_string(di->hdr.idFrom));
      std::snprintf(di->szText, sizeof di->szText, "Hilfe %d", static_cast<int>(di->hdr.idFrom));
      return 0;
    }
    default: return 0;
  }
}

HWND MakeParent() {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "KvViewsParent";
    wc.style = CS_DBLCLKS;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "KvViewsParent", "Eltern", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
}

int CALLBACK ByParam(LPARAM a, LPARAM b, LPARAM descending) {
  int r = a < b ? -1 : a > b ? 1 : 0;
  return descending ? -r : r;
}

class ViewsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Notes().clear();
    g_refuseTabChange = false;
    g_noteInserts = false;
    parent = MakeParent();
    wrapper.Attach(parent);
  }
  void TearDown() override {
    wrapper.Detach();
    UiTest::TearDown();
  }
  HWND parent = nullptr;
  CWnd wrapper;
};

}  // namespace

TEST_F(ViewsTest, ListSortsByTheCallbackAndReportsColumnsSelectionAndDoubleClicks) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 300, 200), &wrapper, 1));
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
  list.InsertColumn(1, "Größe", LVCFMT_RIGHT, 80);
  const std::pair<const char*, LPARAM> rows[] = {{"drei", 30}, {"eins", 10}, {"zwei", 20}};
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, rows[i].first);
    list.SetItemData(i, static_cast<DWORD_PTR>(rows[i].second));
    list.SetItemText(i, 1, std::to_string(rows[i].second).c_str());
  }
  ASSERT_TRUE(list.SortItems(ByParam, 0));
  EXPECT_EQ(Strings({list.GetItemText(0, 0).GetString(), list.GetItemText(1, 0).GetString(), list.GetItemText(2, 0).GetString()}),
            (Strings{"eins", "zwei", "drei"}));
  EXPECT_EQ(list.GetItemText(2, 1), "30");
  list.SortItems(ByParam, 1);
  EXPECT_EQ(list.GetItemText(0, 0), "drei");

  CRect r0, r1;
  list.GetItemRect(0, &r0, LVIR_BOUNDS);
  list.GetItemRect(1, &r1, LVIR_BOUNDS);
  EXPECT_EQ(r1.top, r0.bottom);
  t::Click(list, 150, r0.top / 2);  // the header over the second column
  Pump();
  t::Click(list, 20, r0.CenterPoint().y);
  Pump();
  t::Click(list, 20, r1.CenterPoint().y);
  Pump();
  // Selection and focus: the item before gives up its selection, then its focus.
  Strings expected{"column 1", "changed 0 0->3", "changed 0 3->1", "changed 0 1->0", "changed 1 0->3"};
  EXPECT_EQ(Notes(), expected);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetSelectedCount(), 1u);

  Notes().clear();
  t::PressMouse(list, 20, r1.CenterPoint().y);
  t::ReleaseMouse(list, 20, r1.CenterPoint().y);
  t::PressMouse(list, 20, r1.CenterPoint().y);
  t::ReleaseMouse(list, 20, r1.CenterPoint().y);
  Pump();
  EXPECT_EQ(Notes(), (Strings{"dblclk 1"}));

  // Pressing on an item and moving away starts a drag.
  Notes().clear();
  t::PressMouse(list, 20, r0.CenterPoint().y);
  Pump();
  t::MoveMouse(list, 40, r0.CenterPoint().y + 20);
  Pump();
  t::ReleaseMouse(list, 40, r0.CenterPoint().y + 20);
  Pump();
  EXPECT_EQ(Notes(), (Strings{"changed 1 3->1", "changed 1 1->0", "changed 0 0->3", "begindrag 0"}));
}

// With its redraw off a list takes items without asking to be painted; turned on, it is painted
// once with all of them.
TEST_F(ViewsTest, AListFilledWithItsRedrawOffIsPaintedWhenItIsTurnedOn) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &wrapper, 1));
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
  list.InsertColumn(1, "Wert", LVCFMT_LEFT, 80);
  Pump();
  RECT update{};
  ASSERT_FALSE(::GetUpdateRect(list, &update, FALSE));
  list.SetRedraw(FALSE);
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, "eins");
    list.SetItemText(i, 1, "1");
  }
  list.SetRedraw(TRUE);
  EXPECT_TRUE(::GetUpdateRect(list, &update, FALSE)) << "the list was not marked for painting";
  EXPECT_EQ(list.GetItemCount(), 3);
  Pump();
  EXPECT_FALSE(::GetUpdateRect(list, &update, FALSE));
}

// Texts of many columns keep their places through a removed column and a refill; a refill with
// the redraw off announces no item, one with it on announces each.
TEST_F(ViewsTest, ListTextsOfManyColumnsSurviveRemovedColumnsAndRefills) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &wrapper, 1));
  for (int c = 0; c < 5; ++c) list.InsertColumn(c, ("c" + std::to_string(c)).c_str(), LVCFMT_LEFT, 50);
  auto row = [&](int item) {
    Strings texts;
    for (int c = 0; c < 5; ++c) texts.emplace_back(list.GetItemText(item, c).GetString());
    return texts;
  };
  const std::string longText(40, 'x');
  g_noteInserts = true;
  Notes().clear();
  list.InsertItem(0, "a");
  list.SetItemText(0, 4, "e");
  list.SetItemText(0, 2, longText.c_str());
  list.SetItemText(0, 3, "d");
  EXPECT_EQ(row(0), (Strings{"a", "", longText, "d", "e"}));
  EXPECT_EQ(Notes(), (Strings{"inserted 0"}));
  ASSERT_TRUE(list.DeleteColumn(1));
  EXPECT_EQ(row(0), (Strings{"a", longText, "d", "e", ""}));
  ASSERT_TRUE(list.DeleteColumn(3));
  EXPECT_EQ(row(0), (Strings{"a", longText, "d", "", ""}));

  Notes().clear();
  list.SetRedraw(FALSE);
  ASSERT_TRUE(list.DeleteAllItems());
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, ("n" + std::to_string(i)).c_str());
    list.SetItemText(i, 2, "z");
  }
  list.SetRedraw(TRUE);
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(row(2), (Strings{"n2", "", "z", "", ""}));
  EXPECT_EQ(row(0), (Strings{"n0", "", "z", "", ""}));
}

TEST_F(ViewsTest, TreeAsksForCallbackPicturesWithTheItemsState) {
  HWND tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, 0, 0, 200, 100, parent, nullptr, nullptr, nullptr);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 3, 0);
  SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  TVINSERTSTRUCTA in{};
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  in.item.pszText = const_cast<LPSTR>("Ordner");
  in.item.iImage = I_IMAGECALLBACK;
  in.item.iSelectedImage = I_IMAGECALLBACK;
  auto* item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in)));
  in.hParent = item;
  in.item.pszText = const_cast<LPSTR>("Kind");
  SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in));
  Notes().clear();
  UpdateWindow(tree);
  EXPECT_EQ(Notes(), (Strings{"image closed"}));
  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  Notes().clear();
  UpdateWindow(tree);
  EXPECT_EQ(Notes(), (Strings{"selimage", "image closed"}));  // the child is not expanded
  DestroyWindow(tree);
  ImageList_Destroy(images);
}

TEST_F(ViewsTest, BeepsAreCounted) {
  const int before = t::BeepCount();
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBeep(0);
  EXPECT_EQ(t::BeepCount() - before, 2);
}

TEST_F(ViewsTest, TreeFillsCallbackChildrenWhenExpandingAndEditsLabels) {
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS, CRect(0, 0, 300, 200), &wrapper, 2));
  TVINSERTSTRUCTA in{};
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_CHILDREN;
  in.item.pszText = const_cast<LPSTR>("Ordner");
  in.item.cChildren = I_CHILDRENCALLBACK;
  HTREEITEM folder = tree.InsertItem(&in);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(tree.ItemHasChildren(folder) || !tree.GetChildItem(folder));
  EXPECT_EQ(tree.GetChildItem(folder), nullptr);
  EXPECT_EQ(tree.GetNextVisibleItem(folder), nullptr);

  // A click on the item's button expands it: the parent is asked first and fills it.
  UINT flags = 0;
  CRect row;
  tree.GetItemRect(folder, &row, FALSE);
  int buttonX = static_cast<int>(tree.GetIndent()) / 2;
  EXPECT_EQ(tree.HitTest(CPoint(buttonX, row.CenterPoint().y), &flags), folder);
  EXPECT_EQ(flags, TVHT_ONITEMBUTTON);
  t::Click(tree, buttonX, row.CenterPoint().y);
  Pump();
  EXPECT_EQ(Notes(), (Strings{"expanding children=no", "expanded"}));
  HTREEITEM first = tree.GetNextVisibleItem(folder);
  ASSERT_TRUE(first);
  EXPECT_EQ(tree.GetItemText(first), "a b.wav");
  EXPECT_EQ(tree.GetItemText(tree.GetNextVisibleItem(first)), "c.wav");
  EXPECT_EQ(tree.GetItemState(folder, TVIS_EXPANDED), TVIS_EXPANDED);

  // Editing a label: Enter keeps the typed text, Esc ends with no text and keeps the old one.
  Notes().clear();
  CEdit* edit = tree.EditLabel(first);
  ASSERT_TRUE(edit);
  EXPECT_EQ(GetFocus(), edit->m_hWnd);
  TypeText("Neu");
  t::TypeKey(VK_RETURN);
  Pump();
  EXPECT_EQ(Notes(), (Strings{"beginedit", "endedit Neu"}));
  EXPECT_EQ(tree.GetItemText(first), "Neu");
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  Notes().clear();
  ASSERT_TRUE(tree.EditLabel(first));
  TypeText("Weg");
  t::TypeKey(VK_ESCAPE);
  Pump();
  EXPECT_EQ(Notes(), (Strings{"beginedit", "endedit <null>"}));
  EXPECT_EQ(tree.GetItemText(first), "Neu");

  // Collapsing keeps the children; a drag image shows the item.
  tree.Expand(folder, TVE_COLLAPSE);
  EXPECT_EQ(tree.GetNextVisibleItem(folder), nullptr);
  std::unique_ptr<CImageList> drag(tree.CreateDragImage(folder));
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->GetImageCount(), 1);
}

TEST_F(ViewsTest, TabChangeAnsweredTrueKeepsTheOldTab) {
  kv::ManualClock clock(10000);  // the two clicks are not one double click
  kv::ScopedClockForTesting use(clock);
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 100), &wrapper, 3));
  tabs.InsertItem(0, "Allgemein");
  tabs.InsertItem(1, "Audio");
  tabs.SetCurSel(0);
  CRect second;
  tabs.GetItemRect(1, &second);
  g_refuseTabChange = true;
  t::Click(tabs, second.CenterPoint().x, second.CenterPoint().y);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(Notes(), (Strings{"selchanging", "tabclick"}));
  g_refuseTabChange = false;
  Notes().clear();
  clock.Advance(2000);
  t::Click(tabs, second.CenterPoint().x, second.CenterPoint().y);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(Notes(), (Strings{"selchanging", "selchange", "tabclick"}));
  // Keys are announced before they change the tab.
  Notes().clear();
  tabs.SetFocus();
  t::TypeKey(VK_LEFT);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(Notes(), (Strings{"tabkey", "selchanging", "selchange"}));
}

TEST_F(ViewsTest, ToolTipAsksForItsTextAfterTheDelayOnTheClockAndShowsIt) {
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  CToolTipCtrl tip;
  ASSERT_TRUE(tip.Create(&wrapper));
  CRect area(10, 10, 60, 40);
  ASSERT_TRUE(tip.AddTool(&wrapper, LPSTR_TEXTCALLBACKA, &area, 7));
  EXPECT_EQ(tip.GetToolCount(), 1);
  tip.SetDelayTime(TTDT_INITIAL, 400);
  t::MoveMouse(parent, 20, 20);
  Pump();
  clock.Advance(300);
  Pump();
  EXPECT_TRUE(Notes().empty());
  EXPECT_FALSE(tip.IsWindowVisible());
  clock.Advance(150);
  Pump();
  EXPECT_EQ(Notes(), (Strings{"needtext 7"}));
  EXPECT_TRUE(tip.IsWindowVisible());
  CString shown;
  tip.GetWindowText(shown);
  EXPECT_EQ(shown, "Hilfe 7");
  // Leaving the tool takes the tip away.
  t::MoveMouse(parent, 200, 200);
  Pump();
  EXPECT_FALSE(tip.IsWindowVisible());
}

TEST_F(ViewsTest, MaskedImagesLeaveTheirMaskColourTransparent) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, 32, 16);
  HBITMAP target = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, strip);
  RECT all{0, 0, 32, 16}, square{4, 4, 12, 12};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255)), green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(dc, &all, magenta);
  FillRect(dc, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(dc, old);
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0));
  CBitmap bm;
  bm.Attach(strip);
  EXPECT_EQ(images.Add(&bm, RGB(255, 0, 255)), 0);
  EXPECT_EQ(images.GetImageCount(), 2);
  old = SelectObject(dc, target);
  RECT t16{0, 0, 16, 16};
  FillRect(dc, &t16, green);
  ASSERT_TRUE(ImageList_Draw(images, 0, dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 200, 0));
  EXPECT_EQ(GetPixel(dc, 6, 6), RGB(0, 0, 0));
  // Without a mask the colour is drawn.
  CImageList plain;
  plain.Create(16, 16, ILC_COLOR24, 2, 0);
  plain.Add(&bm, static_cast<CBitmap*>(nullptr));
  ImageList_Draw(plain, 1, dc, 0, 0, ILD_NORMAL);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 255));
  SelectObject(dc, old);
  DeleteObject(magenta);
  DeleteObject(green);
  DeleteObject(target);
  DeleteDC(dc);
}
