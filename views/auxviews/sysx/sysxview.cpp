#include "views/auxviews/sysx/sysxview.h"

#include <cstdio>
#include <vector>

#include "app/bars/barglyphs.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/shell/frames.h"
#include "app/shell/transportflags.h"
#include "core/seq.h"
#include "core/sysxbank.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/resource.h"
#include "views/auxviews/listrow.h"
#include "views/auxviews/sysx/sysxedits.h"
#include "views/auxviews/sysx/sysxsend.h"

namespace {

constexpr UINT kSendBank = 33264, kSendAll = 33265, kAutoSend = 33266, kPort = 33267, kDeleteBank = 33269,
               kReceive = 33270, kName = 33271, kEditData = 33272, kSaveBank = 33274, kLoadBank = 33275;
constexpr UINT kListId = AFX_IDW_PANE_FIRST + 1;
const std::vector<UINT> kButtons = {kSendBank, kSendAll, kReceive, kDeleteBank, kName,
                                    kAutoSend, kPort,    kEditData, kLoadBank,  kSaveBank};

}  // namespace

void RegisterSysxResources() {
  static bool done = false;
  if (done) return;
  done = true;
  using kv::bars::Glyph;
  using kv::bars::Shape;
  constexpr COLORREF kBlack = RGB(0, 0, 0), kBlue = RGB(0, 0, 160);
  const std::vector<Glyph> glyphs = {{Shape::kSendOne, kBlue},  {Shape::kSendAll, kBlue},     {Shape::kReceive, kBlue},
                                     kv::bars::CommandGlyph(33202), {Shape::kLabel, kBlack, "AB"}, {Shape::kRefresh, kBlue},
                                     {Shape::kMidi, kBlack},   {Shape::kLabel, kBlack, "F0"},  {Shape::kFolder, kBlack},
                                     {Shape::kDisk, kBlack}};
  kv::bars::RegisterToolBar(kSysxToolBar, kButtons, glyphs);
  kv::bars::RegisterBitmap(kSysxBitmap, glyphs);
  std::vector<ACCEL> keys;
  const std::pair<WORD, UINT> letters[] = {{'S', kSendBank}, {'L', kSendAll},  {'A', kAutoSend}, {'D', kDeleteBank},
                                           {'P', kPort},     {'C', kReceive},  {'N', kName},     {'E', kEditData},
                                           {'V', kSaveBank}, {'O', kLoadBank}};
  for (const auto& [key, command] : letters) {
    keys.push_back(ACCEL{FVIRTKEY, key, static_cast<WORD>(command)});
    keys.push_back(ACCEL{FVIRTKEY | FSHIFT, key, static_cast<WORD>(command)});
  }
  kv::ui::RegisterAcceleratorTable(nullptr, kSysxAccelerators, std::move(keys));
}

namespace {

bool Playing() { return g_bPlaying != FALSE; }

}  // namespace

namespace kv::sysx {
std::string ShownName(const CSysxBank* bank, const kv::TextMeasure& measure) {
  if (bank == nullptr) return "<leer>";
  CString name = bank->GetName();
  if (measure) CompactPathToWidth(name, 36 * g_nAvgCharWidth - 1, measure);
  return name.GetString();
}

bool RowText(CSeq* seq, int row, std::string& text, const kv::TextMeasure& measure) {
  if (row < 0 || row >= kBankCount) return false;
  CSysxBank* bank = seq != nullptr ? seq->GetSysxBank(row) : nullptr;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%3d", row);
  text = buffer;
  text += ' ';
  text += ShownName(bank, measure);
  text += ' ';
  text += bank != nullptr && bank->GetAutoSend() != 0 ? "AS" : "--";
  text += ' ';
  if (bank != nullptr) text += std::to_string(bank->GetPort() + 1);
  return true;
}
}  // namespace kv::sysx

// ---- the list ----

BEGIN_MESSAGE_MAP(CListBoxSx, CListBox)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CListBoxSx::MeasureItem(LPMEASUREITEMSTRUCT item) { item->itemHeight = static_cast<UINT>(g_nLineHeight); }

void CListBoxSx::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_DELETE && m_pView != nullptr) {
    m_pView->OnDeleteBank();
    return;
  }
  CListBox::OnKeyDown(key, repeat, flags);
}

void CListBoxSx::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->itemID == static_cast<UINT>(-1) || m_pView == nullptr) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const int row = static_cast<int>(item->itemID);
  const int w = g_nAvgCharWidth;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const RECT r = item->rcItem;
  CFont* oldFont = kv::auxviews::BeginListRow(dc, item);
  CSysxBank* bank = m_pView->GetSeq() != nullptr ? m_pView->GetSeq()->GetSysxBank(row) : nullptr;
  char text[32];
  std::snprintf(text, sizeof text, "%3d", row);
  dc->TextOut(r.left, r.top, text, static_cast<int>(std::strlen(text)));
  RECT name{r.left + 6 * w, r.top, r.left + 42 * w - 1, r.bottom};
  const std::string shown = kv::sysx::ShownName(bank, [dc](std::string_view text, int& width) {
    width = dc->GetTextExtent(text.data(), static_cast<int>(text.size())).cx;
    return true;
  });
  dc->ExtTextOut(name.left, r.top, ETO_CLIPPED, &name, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
  std::snprintf(text, sizeof text, "%7u", bank != nullptr ? static_cast<unsigned>(bank->GetSize()) : 0u);
  const UINT oldAlign = dc->SetTextAlign(TA_RIGHT);
  dc->TextOut(r.left + 49 * w, r.top, text, static_cast<int>(std::strlen(text)));
  dc->SetTextAlign(oldAlign);
  if (bank != nullptr && bank->GetAutoSend() != 0) {
    // The check mark, drawn to the row's height.
    const int h = r.bottom - r.top;
    const int x = r.left + 50 * w;
    CPen pen(PS_SOLID, 2, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    CPen* oldPen = dc->SelectObject(&pen);
    dc->MoveTo(x + h / 5, r.top + h / 2);
    dc->LineTo(x + h / 2, r.bottom - h / 5);
    dc->LineTo(x + h, r.top + h / 5);
    dc->SelectObject(oldPen);
  } else {
    dc->TextOut(r.left + 50 * w, r.top, "--", 2);
  }
  if (bank != nullptr) {
    std::snprintf(text, sizeof text, "%d", bank->GetPort() + 1);
    dc->TextOut(r.left + 55 * w, r.top, text, static_cast<int>(std::strlen(text)));
  }
  if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
  dc->SelectObject(oldFont);
}

// ---- the view ----

IMPLEMENT_DYNCREATE(CSysxView, CView)
BEGIN_MESSAGE_MAP(CSysxView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_COMMAND(33264, OnSendBank)
ON_COMMAND(33265, OnSendAll)
ON_COMMAND(33266, OnToggleAutoSend)
ON_COMMAND(33269, OnDeleteBank)
ON_UPDATE_COMMAND_UI(33264, OnUpdateSendBank)
ON_UPDATE_COMMAND_UI(33269, OnUpdateSendBank)
ON_UPDATE_COMMAND_UI(33265, OnUpdateSendAll)
ON_UPDATE_COMMAND_UI(33266, OnUpdateAutoSend)
ON_COMMAND(33267, OnDisabled)
ON_COMMAND(33270, OnDisabled)
ON_COMMAND(33271, OnDisabled)
ON_COMMAND(33272, OnDisabled)
ON_COMMAND(33274, OnDisabled)
ON_COMMAND(33275, OnDisabled)
ON_UPDATE_COMMAND_UI(33267, OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(33270, OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(33271, OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(33272, OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(33274, OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(33275, OnUpdateDisabled)
END_MESSAGE_MAP()

int CSysxView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  RegisterSysxResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kSysxAccelerators));
  CFrameWnd* frame = GetParentFrame();
  if (frame == nullptr ||
      !m_toolBar.CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(kSysxToolBar) || !m_toolBar.LoadBitmap(kSysxBitmap)) {
    return -1;
  }
  m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
  for (UINT id : {kEditData, kName, kPort, kReceive, kSaveBank, kLoadBank}) {
    const int index = m_toolBar.CommandToIndex(id);
    if (index >= 0) m_toolBar.GetToolBarCtrl().DeleteButton(index);
  }
  auto* doc = dynamic_cast<CBaseDocument*>(GetDocument());
  if (doc != nullptr) m_pSeq = doc->GetSeq();
  m_list.m_pView = this;
  if (!m_list.CreateEx(WS_EX_CLIENTEDGE, "LISTBOX", nullptr,
                       WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOTIFY |
                           LBS_WANTKEYBOARDINPUT | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT,
                       CRect(0, 0, 0, 0), this, kListId)) {
    return -1;
  }
  m_list.SetFont(&g_fontNormal);
  FillList();
  m_list.SetTopIndex(0);
  frame->RecalcLayout();
  return 0;
}

void CSysxView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || m_list.GetSafeHwnd() == nullptr) return;
  const int w = g_nAvgCharWidth, h = g_nLineHeight;
  m_list.MoveWindow(w / 2, h, std::max(cx - w, 0), std::max(cy - h, 0));
}

void CSysxView::OnSetFocus(CWnd*) {
  if (m_list.GetSafeHwnd() != nullptr) m_list.SetFocus();
}

void CSysxView::OnDraw(CDC* dc) {
  RECT client{};
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_3DFACE));
  dc->SetBkColor(::GetSysColor(COLOR_3DFACE));
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  CFont* old = dc->SelectObject(&g_fontNormal);
  const int w = g_nAvgCharWidth;
  dc->TextOut(w / 2, 0, "Bank", 4);
  dc->TextOut(6 * w + w / 2, 0, "Name", 4);
  const UINT align = dc->SetTextAlign(TA_RIGHT);
  dc->TextOut(49 * w + w / 2, 0, "Länge", static_cast<int>(std::strlen("Länge")));
  dc->SetTextAlign(align);
  dc->TextOut(50 * w + w / 2, 0, "Auto", 4);
  dc->TextOut(55 * w + w / 2, 0, "Ausgang", 7);
  dc->SelectObject(old);
}

void CSysxView::OnUpdate(CView*, LPARAM, CObject*) {
  if (m_list.GetSafeHwnd() != nullptr) FillList();
}

BOOL CSysxView::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg) != 0) return TRUE;
  return CView::PreTranslateMessage(msg);
}

void CSysxView::FillList() {
  int selected = m_list.GetCurSel();
  if (selected < 0) selected = 0;
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  // The rows carry nothing but their number: all of them come in one message.
  m_list.SendMessage(LB_SETCOUNT, static_cast<WPARAM>(kv::sysx::kBankCount), 0);
  m_list.SetCurSel(selected);
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

void CSysxView::RefreshRow(int row) {
  m_list.SetRedraw(FALSE);
  m_list.DeleteString(static_cast<UINT>(row));
  m_list.InsertString(row, "");
  m_list.SetCurSel(row);
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

CSysxBank* CSysxView::GetCurrentBank() const {
  const int row = m_list.GetSafeHwnd() != nullptr ? m_list.GetCurSel() : -1;
  return row >= 0 && m_pSeq != nullptr ? m_pSeq->GetSysxBank(row) : nullptr;
}

void CSysxView::OnSendBank() {
  if (Playing() || GetCurrentBank() == nullptr) return;
  kv::sysx::SendOneBank(m_pSeq, m_list.GetCurSel());
}

void CSysxView::OnSendAll() {
  if (!Playing()) kv::sysx::SendAllBanks(m_pSeq);
}

void CSysxView::OnToggleAutoSend() {
  if (GetCurrentBank() == nullptr) return;
  const int row = m_list.GetCurSel();
  if (CSysxBankEdit::Run(dynamic_cast<CKorvantaDoc*>(GetDocument()), row, CSysxBankEdit::kToggleAutoSend)) RefreshRow(row);
}

void CSysxView::OnDeleteBank() {
  if (Playing() || GetCurrentBank() == nullptr) return;
  if (AfxMessageBox("Sysex-Bank löschen?", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  const int row = m_list.GetCurSel();
  if (CSysxBankEdit::Run(dynamic_cast<CKorvantaDoc*>(GetDocument()), row, CSysxBankEdit::kDelete)) RefreshRow(row);
}

void CSysxView::OnUpdateSendBank(CCmdUI* ui) { ui->Enable(!Playing() && GetCurrentBank() != nullptr); }

void CSysxView::OnUpdateSendAll(CCmdUI* ui) {
  bool any = false;
  for (int n = 0; m_pSeq != nullptr && n < kv::sysx::kBankCount && !any; ++n) any = m_pSeq->GetSysxBank(n) != nullptr;
  ui->Enable(!Playing() && any);
}

void CSysxView::OnUpdateAutoSend(CCmdUI* ui) {
  CSysxBank* bank = GetCurrentBank();
  ui->Enable(bank != nullptr && !Playing());
  ui->SetCheck(bank != nullptr && bank->GetAutoSend() != 0 ? 1 : 0);
}

void CSysxView::OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }

// ---- frame and factory ----

IMPLEMENT_DYNCREATE(CSysxViewMDIFrame, CPlacementViewFrame)

CBaseAppViewFactory* CSysxViewMDIFrame::GetFactory() { return &GetSysxViewFactory(); }

CSysxView* CSysxViewMDIFrame::GetSysxView() {
  return m_hWnd != nullptr ? dynamic_cast<CSysxView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

namespace {
void SysxTitle(CBaseDocument* base, CString& title) {
  CDocument* doc = base != nullptr ? base->GetDocument() : nullptr;
  title.Format("%s - %s", doc != nullptr ? doc->GetTitle().GetString() : "", "Sysex");
}
}  // namespace

void CSysxViewMDIFrame::GetTitle(CString& title) { SysxTitle(m_pDocument, title); }

IMPLEMENT_DYNCREATE(CSysxViewFloatingFrame, CFloatingFrame)
BEGIN_MESSAGE_MAP(CSysxViewFloatingFrame, CFloatingFrame)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSysxViewFloatingFrame::CSysxViewFloatingFrame() : CFloatingFrame(&GetSysxViewFactory()), CAppView(ID_VIEW_SYSX) {
  SetFrame(this);
}

CBaseAppViewFactory* CSysxViewFloatingFrame::GetFactory() { return &GetSysxViewFactory(); }

void CSysxViewFloatingFrame::GetTitle(CString& title) { SysxTitle(m_pDocument, title); }

CSysxView* CSysxViewFloatingFrame::GetSysxView() {
  return m_hWnd != nullptr ? dynamic_cast<CSysxView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

BOOL CSysxViewFloatingFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CFloatingFrame::OnCreateClient(cs, context) || context == nullptr) return FALSE;
  if (CSysxView* view = GetSysxView()) SetActiveView(view, FALSE);
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  if (m_pDocument != nullptr) AttachToDocument(m_pDocument);
  return TRUE;
}

void CSysxViewFloatingFrame::OnDestroy() {
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) DetachFromDocument(m_pDocument);
  m_pDocument = nullptr;
  CFloatingFrame::OnDestroy();
}

void CSysxViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  SwitchFrame(this, &GetSysxViewFactory(), MapFrameRectToMDIClient(rect), GUID_MDIChildFrame);
}

CSysxViewFactory::CSysxViewFactory()
    : CFixedViewFactory({CLSID_SysxView, GUID_ViewCategoryB, 417, 18183, kSysxAccelerators, TRUE,
                         RUNTIME_CLASS(CSysxViewMDIFrame), RUNTIME_CLASS(CSysxView)}) {}

const CRuntimeClass* CSysxViewFactory::GetFrameClass(const GUID* kind) {
  if (kind != nullptr && *kind == GUID_FloatingFrame) return RUNTIME_CLASS(CSysxViewFloatingFrame);
  return CFixedViewFactory::GetFrameClass(kind);
}

CSysxViewFactory& GetSysxViewFactory() {
  static CSysxViewFactory factory;
  return factory;
}
