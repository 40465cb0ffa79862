#include "views/trackview/headerview.h"

#include <mutex>

#include "app/controls/consoleres.h"
#include "app/document/korvantadoc.h"
#include "app/framework/colormenu.h"
#include "app/ruler/xtimeruler.h"
#include "app/shell/prunemenu.h"
#include "base/strres.h"
#include "platform/ui/app.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "views/trackview/mainsview.h"
#include "views/trackview/trackview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvsavedstate.h"

IMPLEMENT_DYNCREATE(CTrackPropsHeaderView, CView)

const UINT CTrackPropsHeaderView::kMeterIds[3][12] = {
    {33669, 33670, 33671, 33672, 33673, 33674, 33675, 33676, 33677, 33678, 33679, 33680},
    {33681, 33682, 33683, 33684, 33685, 33686, 33687, 33688, 33689, 33690, 33691, 33692},
    {33493, 33494, 33512, 33496, 33497, 33498, 33499, 33500, 33501, 33502, 33503, 33511}};
const UINT CTrackPropsHeaderView::kMeterShowIds[3] = {33457, 33458, 18255};

namespace {

using kv::ctl::Picture;
constexpr std::uint32_t kFace = 0xC0C0C0, kInk = 0x000000, kShade = 0x808080;
// The scissors and the arrows have inks of their own, which the system colours leave alone.
constexpr std::uint32_t kScissorsInk = 0x7F007F, kArrowInk = 0x3F003F;
constexpr UINT kSelectBitmap = 308, kSelectWithEnvelopesBitmap = 764, kArrowBitmap = 714;
constexpr UINT kMeterMenu = 709, kSelectMenu = 765, kViewMenu = 872, kFadeMenu = 878, kEnvelopeMenu = 764;
constexpr UINT kOptionEnvelopesWithClips = 33519;
constexpr int kRanges[6] = {12, 24, 42, 60, 78, 90};

struct ButtonEntry {
  int slot;
  UINT id;
  UINT bitmap;
  UINT tip;
  UINT text;
  int width, gap;
  BOOL attached, separator;
};
// In the order they are made and laid out.
constexpr ButtonEntry kButtonEntries[CTrackPropsHeaderView::kCreatedButtons] = {
    {2, 32810, 308, 16904, 16904, 2, 2, FALSE, FALSE},   {3, 33518, 714, 33518, 17427, 1, 0, TRUE, FALSE},
    {4, 32811, 871, 16912, 16912, 2, 2, FALSE, FALSE},   {5, 32812, 313, 16907, 16907, 2, 2, FALSE, FALSE},
    {6, 33119, 870, 18233, 18233, 2, 2, FALSE, FALSE},   {7, 33120, 714, 33120, 33120, 1, 0, TRUE, TRUE},
    {8, 32937, 869, 18232, 18232, 2, 2, FALSE, FALSE},   {9, 32956, 714, 32956, 32956, 1, 0, TRUE, FALSE},
    {10, 33487, 868, 33491, 33491, 2, 2, FALSE, FALSE},  {11, 33489, 714, 33489, 33489, 1, 0, TRUE, FALSE},
    {12, 122, 867, 114, 114, 2, 2, FALSE, FALSE},        {13, 123, 714, 115, 115, 1, 0, TRUE, FALSE},
};
// The bitmap handles in their field order.
constexpr UINT kBitmapIds[11] = {701, 867, 868, 869, 870, 871, 879, 313, 308, 764, 714};

CTrackPropsHeaderView::PopupRunner g_popupRunner = nullptr;

Picture Blank(int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(static_cast<size_t>(w * h), kFace);
  return p;
}
void Dot(Picture& p, int x, int y, std::uint32_t c = kInk) {
  if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[static_cast<size_t>(y * p.width + x)] = c;
}
void Line(Picture& p, int x0, int y0, int x1, int y1, std::uint32_t c = kInk) {
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    const int x = steps == 0 ? x0 : x0 + (x1 - x0) * i / steps;
    const int y = steps == 0 ? y0 : y0 + (y1 - y0) * i / steps;
    Dot(p, x, y, c);
  }
}
// An arrow pointer; with envelopes a curve beside it.
Picture SelectPicture(bool envelopes) {
  Picture p = Blank(16, 16);
  for (int y = 2; y < 12; ++y) Line(p, 3, y, 3 + (y - 2) / 2, y);
  Line(p, 6, 10, 8, 14);
  if (envelopes) Line(p, 9, 12, 15, 4, 0x0000C0);
  return p;
}
Picture ScissorsPicture() {
  Picture p = Blank(16, 16);
  Line(p, 4, 2, 11, 11, kScissorsInk), Line(p, 11, 2, 4, 11, kScissorsInk);
  for (int cx : {4, 11}) Line(p, cx - 1, 12, cx + 1, 14, kScissorsInk), Line(p, cx + 1, 12, cx - 1, 14, kScissorsInk);
  return p;
}
Picture ScrubPicture() {
  Picture p = Blank(16, 16);
  for (int x = 1; x < 15; ++x) Dot(p, x, 8 + ((x % 4) - 2) * ((x % 2) ? 1 : 2));
  Line(p, 8, 1, 8, 14, kShade);
  return p;
}
Picture ZoomPicture() {
  Picture p = Blank(16, 16);
  Line(p, 3, 1, 8, 1), Line(p, 3, 9, 8, 9), Line(p, 1, 3, 1, 7), Line(p, 10, 3, 10, 7);
  Line(p, 9, 9, 14, 14), Line(p, 10, 9, 15, 14);
  return p;
}
Picture SnapPicture() {
  Picture p = Blank(16, 16);
  for (int x = 2; x < 16; x += 4) Line(p, x, 2, x, 13, kShade);
  Line(p, 1, 8, 10, 8), Line(p, 8, 6, 10, 8), Line(p, 8, 10, 10, 8);
  return p;
}
Picture CrossfadePicture() {
  Picture p = Blank(16, 16);
  Line(p, 1, 13, 14, 2), Line(p, 1, 2, 14, 13, kShade);
  return p;
}
Picture MetersPicture() {
  Picture p = Blank(16, 16);
  for (int bar = 0; bar < 3; ++bar)
    for (int y = 14 - bar * 3 - 5; y < 15; ++y) Line(p, 2 + bar * 5, y, 4 + bar * 5, y, y < 6 ? 0x0000C0 : 0x008000);
  return p;
}
Picture ArrowPicture() {
  Picture p = Blank(7, 16);
  for (int i = 0; i < 3; ++i) Line(p, 1 + i, 7 + i, 5 - i, 7 + i, kArrowInk);
  return p;
}

void RegisterPicture(UINT id, const Picture& p) { kv::ui::RegisterBitmapResource(nullptr, id, kv::ctl::PackDib(p, 24)); }

void RegisterMenus() {
  using Item = kv::ui::MenuTemplateItem;
  const Item sep{"", 0, 0, {}};
  kv::ui::RegisterMenuTemplate(nullptr, kSelectMenu,
                               {Item{"Anwahl", 0, 0,
                                     {{"Schleifenbereich aus&wählen", 33178, 0, {}},
                                      {"P&unch-Bereich auswählen", 33179, 0, {}},
                                      sep,
                                      {"Spur-&Hüllkurven zusammen mit Clips anwählen", kOptionEnvelopesWithClips, 0, {}}}}});
  kv::ui::RegisterMenuTemplate(nullptr, kViewMenu,
                               {Item{"Ansicht", 0, 0,
                                     {{"&Alle Hüllkurven zeigen", 33515, 0, {}},
                                      {"Alle Hüllkurven aus&blenden", 33516, 0, {}},
                                      sep,
                                      {"&Lautstärke-Hüllkurven zeigen", 33556, 0, {}},
                                      {"&Pan-Hüllkurven zeigen", 33555, 0, {}},
                                      {"Au&x-Send-Hüllkurven zeigen", 33557, 0, {}},
                                      {"Plug-&In-Hüllkurven zeigen", 33558, 0, {}},
                                      {"&Hüllkurven zur automatischen Stummschaltung zeigen", 33559, 0, {}},
                                      {"&MIDI-Hüllkurven zeigen", 33560, 0, {}},
                                      sep,
                                      {"&T:S:T", 32831, 0, {}},
                                      {"S:&M:S:F (SMPTE)", 32832, 0, {}},
                                      {"&Samples", 32833, 0, {}}}}});
  kv::ui::RegisterMenuTemplate(nullptr, kEnvelopeMenu,
                               {Item{"Hüllkurven", 0, 0,
                                     {{"&Spurhüllkurven mit linearen Verläufen erzeugen", 33653, 0, {}},
                                      {"&Alle Hüllkurven zeigen", 33515, 0, {}},
                                      {"Alle Hüllkurven aus&blenden", 33516, 0, {}}}}});
  // The meter options: each group's show item, then its options.
  auto options = [&](int group, std::vector<Item> taps) {
    const UINT* ids = CTrackPropsHeaderView::kMeterIds[group];
    std::vector<Item> items{{"&Peak", ids[0], 0, {}}, {"&RMS", ids[1], 0, {}}, {"Peak + RM&S", ids[2], 0, {}}, sep};
    for (int i = 0; i < 6; ++i) items.push_back({"-" + std::to_string(kRanges[i]) + " dB", ids[3 + i], 0, {}});
    items.push_back(sep);
    items.push_back({"&Beschriftungen zeigen", ids[9], 0, {}});
    items.push_back({"Spitzenwert &halten", ids[10], 0, {}});
    items.push_back({"Spitzenwert spei&chern", ids[11], 0, {}});
    if (!taps.empty()) {
      items.push_back(sep);
      for (Item& tap : taps) items.push_back(std::move(tap));
    }
    return items;
  };
  kv::ui::RegisterMenuTemplate(
      nullptr, kMeterMenu,
      {Item{"Pegel", 0, 0,
            {{"Aufnahmepegel zeigen", 33457, 0, {}},
             {"Aufnahmepegel-Optionen", 0, 0, options(0, {})},
             sep,
             {"Spurwiedergabepegel zeigen", 33458, 0, {}},
             {"Spurwiedergabepegel-Optionen", 0, 0, options(1, {{"Pre Fader", 33505, 0, {}}, {"Post Fader", 33506, 0, {}}})},
             sep,
             {"Summen- und Aux-Pegel zeigen", 18255, 0, {}},
             {"Summen- und Aux-Pegel-Optionen", 0, 0,
              options(2, {{"Pre Fader", 33507, 0, {}}, {"Pre Fader Post Fx", 33522, 0, {}}, {"Post Fader", 33508, 0, {}}})}}}});
}

void RegisterTexts() {
  static const StringTableEntry kTexts[] = {
      {16904, "Auswählen [T]"},
      {33518, "Anwahloptionen."},
      {17427, "Optionen auswählen"},
      {16912, "Schnitt-Werkzeug [C]"},
      {16907, "Scrub-Werkzeug [B]"},
      {18233, "Zoom-Werkzeug [Z]"},
      {33120, "Ansichtsoptionen"},
      {18232, "Anordnen [N]"},
      {32956, "Optionen für Anordnen-Raster"},
      {33491, "Automatische Überblendung ein-/ausschalten [X]"},
      {33489, "Blendenoptionen"},
      {114, "Alle Pegel anzeigen/verstecken"},
      {115, "Anzeigeoptionen"},
      {33514, "Hüllkurven-Optionen"},
      {33287, "Weitere Optionen"},
  };
  for (const StringTableEntry& entry : kTexts)
    if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
}

UINT RunPopup(CMenu* popup, UINT flags, int x, int y, CWnd* owner) {
  if (popup == nullptr) return 0;
  if (g_popupRunner != nullptr) {
    const UINT chosen = g_popupRunner(popup, flags, x, y, owner);
    if ((flags & TPM_RETURNCMD) == 0 && chosen != 0 && owner != nullptr) owner->SendMessage(WM_COMMAND, chosen, 0);
    return chosen;
  }
  return static_cast<UINT>(popup->TrackPopupMenu(flags, x, y, owner));
}

}  // namespace

void RegisterHeaderResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPicture(kSelectBitmap, SelectPicture(false));
    RegisterPicture(kSelectWithEnvelopesBitmap, SelectPicture(true));
    RegisterPicture(313, ScrubPicture());
    RegisterPicture(kArrowBitmap, ArrowPicture());
    RegisterPicture(867, MetersPicture());
    RegisterPicture(868, CrossfadePicture());
    RegisterPicture(869, SnapPicture());
    RegisterPicture(870, ZoomPicture());
    RegisterPicture(871, ScissorsPicture());
    RegisterMenus();
    RegisterTexts();
  });
}

void CTrackPropsHeaderView::SetPopupRunner(PopupRunner runner) { g_popupRunner = runner; }

BEGIN_MESSAGE_MAP(CTrackPropsHeaderView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_COMMAND(CTrackPropsHeaderView::kIdSelectOptions, OnSelectOptions)
ON_COMMAND(CTrackPropsHeaderView::kIdViewOptions, OnViewOptions)
ON_COMMAND(CTrackPropsHeaderView::kIdEnvelopeOptions, OnEnvelopeOptions)
ON_COMMAND(CTrackPropsHeaderView::kIdSnapOptions, OnSnapOptions)
ON_COMMAND(CTrackPropsHeaderView::kIdFadeOptions, OnFadeOptions)
ON_COMMAND(CTrackPropsHeaderView::kIdAllMeters, OnAllMeters)
ON_UPDATE_COMMAND_UI(CTrackPropsHeaderView::kIdAllMeters, OnUpdateAllMeters)
ON_COMMAND(CTrackPropsHeaderView::kIdDisplayOptions, OnDisplayOptions)
ON_COMMAND(CTrackPropsHeaderView::kIdOverflow, OnOverflow)
END_MESSAGE_MAP()

CTrackPropsHeaderView::CTrackPropsHeaderView() { RegisterHeaderResources(); }

CTrackPropsHeaderView::~CTrackPropsHeaderView() {
  for (HBITMAP& bitmap : m_bitmaps) {
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    bitmap = nullptr;
  }
}

BOOL CTrackPropsHeaderView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = AfxRegisterWndClass(0, nullptr, ::GetSysColorBrush(COLOR_BTNFACE), nullptr);
  cs.style |= WS_CLIPCHILDREN;
  return CView::PreCreateWindow(cs);
}

int CTrackPropsHeaderView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  for (int i = 0; i < 11; ++i) m_bitmaps[i] = CreateMappedBitmap(nullptr, kBitmapIds[i], 0, nullptr, 0);
  auto bitmapOf = [this](UINT id) -> HBITMAP {
    for (int i = 0; i < 11; ++i)
      if (kBitmapIds[i] == id) return m_bitmaps[i];
    return nullptr;
  };
  if (!m_layout.Create(this)) return -1;
  m_toolTips = std::make_unique<COurToolTipCtrl>();
  m_toolTips->Create(this, TTS_ALWAYSTIP);
  const RECT empty{0, 0, 0, 0};
  for (const ButtonEntry& entry : kButtonEntries) {
    CCJFlatButton& button = m_buttons[entry.slot];
    if (!button.Create("", WS_CHILD | WS_VISIBLE | BS_BITMAP | BS_OWNERDRAW, empty, this, entry.id)) return -1;
    button.SetBitmap(bitmapOf(entry.bitmap));
    m_toolTips->AddToolText(&button, entry.tip);
    m_layout.AddItem(&button, entry.text, entry.width, entry.gap, entry.attached, entry.separator);
  }
  return 0;
}

CCJFlatButton* CTrackPropsHeaderView::GetButton(UINT id) {
  for (const ButtonEntry& entry : kButtonEntries)
    if (entry.id == id) return &m_buttons[entry.slot];
  return nullptr;
}

void CTrackPropsHeaderView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  m_layout.Layout(cx, cy);
  if (m_hWnd != nullptr) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  if (m_toolTips != nullptr && m_toolTips->GetSafeHwnd() != nullptr) m_toolTips->Activate(TRUE);
}

void CTrackPropsHeaderView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  CRect client;
  GetClientRect(&client);
  OnSize(0, client.Width(), client.Height());
}

void CTrackPropsHeaderView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  dc->SetBkMode(OPAQUE);
  m_layout.DrawSeparators(dc, client.Width(), client.Height());
}

BOOL CTrackPropsHeaderView::PreTranslateMessage(MSG* msg) {
  if (m_toolTips != nullptr && m_toolTips->GetSafeHwnd() != nullptr) m_toolTips->RelayEvent(msg);
  return CView::PreTranslateMessage(msg);
}

void CTrackPropsHeaderView::FocusFrame() {
  if (CFrameWnd* frame = GetParentFrame()) frame->SetFocus();
}

BOOL CTrackPropsHeaderView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  // The tools go to the clips pane, the rest to the view and then the frame's routing.
  BOOL handled = FALSE;
  if ((id == kIdSelect || id == kIdSplit || id == kIdScrub || id == 33450) && m_pClipsView != nullptr)
    handled = m_pClipsView->OnCmdMsg(id, code, extra, info);
  if (!handled) handled = CView::OnCmdMsg(id, code, extra, info);
  // The frame's own and the ruler's commands and updates (the frame may route back to its active
  // view, which can be this one: not twice).
  if (!handled && !m_bRouting && (code == CN_COMMAND || code == CN_UPDATE_COMMAND_UI)) {
    if (CFrameWnd* frame = GetParentFrame()) {
      m_bRouting = TRUE;
      handled = frame->OnCmdMsg(id, code, extra, info);
      m_bRouting = FALSE;
    }
  }
  if (handled && code == CN_COMMAND && id != kIdOverflow) FocusFrame();
  return handled;
}

void CTrackPropsHeaderView::OnLButtonUp(UINT, CPoint) {
  FocusFrame();
  if (m_hWnd != nullptr && ::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CTrackPropsHeaderView::OnRButtonUp(UINT, CPoint) { FocusFrame(); }

void CTrackPropsHeaderView::OnCancelMode() {
  if (m_hWnd != nullptr && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  if (m_hWnd != nullptr) Invalidate(FALSE);
  FocusFrame();
}

void CTrackPropsHeaderView::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_ESCAPE) OnCancelMode();
  FocusFrame();
}

LRESULT CTrackPropsHeaderView::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  UpdateButtons();
  return 0;
}

void CTrackPropsHeaderView::UpdateButtons() {
  for (const ButtonEntry& entry : kButtonEntries) {
    CCJFlatButton& button = m_buttons[entry.slot];
    if (button.GetSafeHwnd() == nullptr) continue;
    CCmdUI state;
    state.m_nID = entry.id;
    state.m_pOther = &button;
    state.DoUpdate(this, FALSE);
  }
  // The select picture follows the option of selecting track envelopes with clips.
  auto* document = dynamic_cast<CKorvantaDoc*>(GetDocument());
  const bool withEnvelopes = document != nullptr && document->GetSelectEnvelopesWithClips();
  if (CCJFlatButton* select = GetButton(kIdSelect); select != nullptr && select->GetSafeHwnd() != nullptr) {
    HBITMAP wanted = m_bitmaps[withEnvelopes ? 9 : 8];
    if (select->GetBitmap() != wanted) {
      select->SetBitmap(wanted);
      select->Invalidate(FALSE);
    }
  }
}

UINT CTrackPropsHeaderView::ShowAtButton(CMenu* popup, UINT buttonId, UINT flags, CWnd* owner) {
  CCJFlatButton* button = buttonId != 0 ? GetButton(buttonId) : nullptr;
  POINT at{0, 0};
  m_layout.GetItemAnchor(&at, button);
  if (button != nullptr && button->GetSafeHwnd() != nullptr) button->SetState(TRUE);
  const UINT chosen = RunPopup(popup, flags | TPM_RIGHTBUTTON, at.x, at.y, owner);
  if (button != nullptr && button->GetSafeHwnd() != nullptr) button->SetState(FALSE);
  return chosen;
}

UINT CTrackPropsHeaderView::RunButtonMenu(UINT menuId, UINT buttonId, UINT flags, CWnd* owner) {
  CMenu menu;
  if (!menu.LoadMenu(menuId)) return 0;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return 0;
  PruneMenu(popup->m_hMenu);
  const UINT chosen = ShowAtButton(popup, buttonId, flags, owner);
  menu.DestroyMenu();
  return chosen;
}

void CTrackPropsHeaderView::OnSelectOptions() { RunButtonMenu(kSelectMenu, kIdSelectOptions, 0, GetParentFrame()); }
void CTrackPropsHeaderView::OnViewOptions() { RunButtonMenu(kViewMenu, kIdViewOptions, 0, GetParentFrame()); }
// Its button is never made: the menu opens at the overflow button's place.
void CTrackPropsHeaderView::OnEnvelopeOptions() { RunButtonMenu(kEnvelopeMenu, 0, 0, GetParentFrame()); }

void CTrackPropsHeaderView::OnSnapOptions() {
  auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
  CXTimeRulerView* ruler = frame != nullptr ? frame->GetTimeRuler() : nullptr;
  if (ruler == nullptr) return;
  POINT at{0, 0};
  m_layout.GetItemAnchor(&at, GetButton(kIdSnapOptions));
  ruler->RunSnapDialog(&at);
}

UINT CTrackPropsHeaderView::FadeInItem(int curve) { return curve == -2 ? 33722 : curve == 2 ? 33720 : 33718; }
UINT CTrackPropsHeaderView::FadeOutItem(int curve) { return curve == -2 ? 33719 : curve == 2 ? 33721 : 33717; }

UINT CTrackPropsHeaderView::CrossfadeItem(int out, int in) {
  struct Pair {
    int out, in;
    UINT id;
  };
  static constexpr Pair kPairs[] = {{-2, -2, 33724}, {-2, 2, 33726}, {-2, 1, 33730}, {2, -2, 33727},
                                    {2, 2, 33723},   {2, 1, 33731},  {1, -2, 33729}, {1, 2, 33728}};
  for (const Pair& p : kPairs)
    if (p.out == out && p.in == in) return p.id;
  return 33725;
}

void CTrackPropsHeaderView::RunFadeMenu() {
  CMenu menu;
  if (!menu.LoadMenu(kFadeMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  PruneMenu(popup->m_hMenu);
  const kv::trackview::FadeCurveDefaults& curves = kv::trackview::DefaultFadeCurves();
  // Fade in, fade out, crossfade.
  const UINT marks[3] = {FadeInItem(curves.fadeIn), FadeOutItem(curves.fadeOut),
                         CrossfadeItem(curves.crossOut, curves.crossIn)};
  for (int i = 0; i < 3; ++i)
    if (CMenu* sub = popup->GetSubMenu(i)) sub->CheckMenuItem(marks[i], MF_BYCOMMAND | MF_CHECKED);
  ShowAtButton(popup, kIdFadeOptions, 0, AfxGetMainWnd());
  menu.DestroyMenu();
}

void CTrackPropsHeaderView::RunOverflowMenu() {
  CColorMenu menu;
  menu.CreatePopupMenu();
  m_layout.FillOverflowMenu(&menu);
  POINT at{0, 0};
  m_layout.GetOverflowAnchor(&at);
  RunPopup(&menu, TPM_RIGHTBUTTON, at.x, at.y, GetParentFrame());
  menu.DestroyMenu();
}

// ---- meters ----

void CTrackPropsHeaderView::OnUpdateAllMeters(CCmdUI* ui) {
  const BOOL any = (m_pTrackView != nullptr && (m_pTrackView->GetMetersShown() || m_pTrackView->m_bInputMeters)) ||
                   (m_pMainsView != nullptr && m_pMainsView->GetMetersShown());
  ui->Enable(TRUE);
  ui->SetCheck(any ? 1 : 0);
}

void CTrackPropsHeaderView::OnAllMeters() {
  CCJFlatButton* button = GetButton(kIdAllMeters);
  CCmdUI state;
  state.m_nID = kIdAllMeters;
  state.m_pOther = button;
  OnUpdateAllMeters(&state);
  const BOOL any = button != nullptr && button->GetCheck() != 0;
  // All three take the same state, then all flip: any shown hides all, none shown shows all.
  if (m_pTrackView != nullptr) {
    m_pTrackView->m_bInputMeters = any;
    m_pTrackView->m_bMetersShown = any;
    m_pTrackView->ToggleInputMeters();
    m_pTrackView->ToggleMeters();
  }
  if (m_pMainsView != nullptr) {
    m_pMainsView->m_bMetersShown = any;
    m_pMainsView->ToggleMeters();
  }
}

namespace {
struct GroupState {
  DWORD style = 0, mode = 0;
  int range = 60;
  DWORD location = 0;
  BOOL shown = FALSE;
};
}  // namespace

void CTrackPropsHeaderView::RunMeterMenu() {
  CMenu menu;
  if (!menu.LoadMenu(kMeterMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  PruneMenu(popup->m_hMenu);
  GroupState groups[3];
  if (m_pTrackView != nullptr) {
    groups[0] = {static_cast<DWORD>(m_pTrackView->m_nInputMeterStyle), static_cast<DWORD>(m_pTrackView->m_nInputMeterMode),
                 m_pTrackView->m_nInputMeterRangeDb, 3, m_pTrackView->m_bInputMeters};
    groups[1] = {m_pTrackView->m_dwMeterOptions, m_pTrackView->m_dwMeterEnable, m_pTrackView->m_nMeterRange,
                 m_pTrackView->m_dwMeterLocation, m_pTrackView->GetMetersShown()};
  }
  if (m_pMainsView != nullptr)
    groups[2] = {m_pMainsView->m_dwMeterOptions, m_pMainsView->m_dwMeterEnable, m_pMainsView->m_nMeterRange,
                 m_pMainsView->m_dwMeterLocation, m_pMainsView->GetMetersShown()};
  auto check = [popup](UINT id, bool on) { popup->CheckMenuItem(id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
  for (int g = 0; g < 3; ++g) {
    const GroupState& s = groups[g];
    const UINT* ids = kMeterIds[g];
    check(kMeterShowIds[g], s.shown != FALSE);
    check(ids[9], (s.style & 1) != 0);
    check(ids[10], (s.style & 2) != 0);
    const bool peak = (s.mode & 1) != 0, rms = (s.mode & 2) != 0;
    check(ids[2], peak && rms);
    check(ids[0], peak && !rms);
    check(ids[1], rms && !peak);
    check(ids[11], (s.mode & 4) == 0);
    popup->EnableMenuItem(ids[11], MF_BYCOMMAND | ((s.style & 2) != 0 ? MF_ENABLED : MF_GRAYED));
    for (int i = 0; i < 6; ++i) check(ids[3 + i], s.range == kRanges[i]);
  }
  const DWORD trackTap = groups[1].location, busTap = groups[2].location;
  check(33505, trackTap == 0 || trackTap == 1);
  check(33506, trackTap == 2);
  check(33507, busTap == 4);
  check(33522, busTap == 5);
  check(33508, busTap == 6);
  const UINT chosen = ShowAtButton(popup, kIdDisplayOptions, TPM_RETURNCMD, this);
  menu.DestroyMenu();
  if (chosen != 0) ApplyMeterCommand(chosen);
}

void CTrackPropsHeaderView::ApplyMeterCommand(UINT id) {
  if (id == 33458) {
    if (m_pTrackView != nullptr) m_pTrackView->ToggleMeters();
    return;
  }
  if (id == 18255) {
    if (m_pMainsView != nullptr) m_pMainsView->ToggleMeters();
    return;
  }
  if (id == 33457) {
    if (m_pTrackView != nullptr) m_pTrackView->ToggleInputMeters();
    return;
  }
  if (id == 33505 || id == 33506) {
    if (m_pTrackView != nullptr) m_pTrackView->SetMeterLocation(id == 33505 ? 0 : 2);
    return;
  }
  if (id == 33507 || id == 33508 || id == 33522) {
    if (m_pMainsView != nullptr) m_pMainsView->SetMeterLocation(id == 33507 ? 4 : id == 33522 ? 5 : 6);
    return;
  }
  for (int g = 0; g < 3; ++g) {
    for (int index = 0; index < 12; ++index) {
      if (kMeterIds[g][index] != id) continue;
      CTVBaseView* pane = g == kBusMeters ? static_cast<CTVBaseView*>(m_pMainsView) : m_pTrackView;
      if (pane == nullptr) return;
      DWORD style = g == kInputMeters ? static_cast<DWORD>(m_pTrackView->m_nInputMeterStyle) : pane->m_dwMeterOptions;
      DWORD mode = g == kInputMeters ? static_cast<DWORD>(m_pTrackView->m_nInputMeterMode) : pane->m_dwMeterEnable;
      if (index <= 2) {
        mode = (mode & ~3u) | static_cast<DWORD>(index + 1);
      } else if (index == 11) {
        mode ^= 4u;
      } else if (index == 9 || index == 10) {
        style ^= index == 9 ? 1u : 2u;
      }
      const bool range = index >= 3 && index <= 8;
      const bool styleItem = index == 9 || index == 10;
      if (g == kInputMeters) {
        if (range) {
          m_pTrackView->SetInputMeterRange(kRanges[index - 3]);
        } else if (styleItem) {
          m_pTrackView->SetInputMeterStyle(static_cast<int>(style));
        } else {
          m_pTrackView->SetInputMeterMode(static_cast<int>(mode));
        }
      } else if (range) {
        pane->SetMeterRange(kRanges[index - 3]);
      } else if (styleItem) {
        pane->SetMeterStyle(style);
      } else {
        pane->SetMeterMode(mode);
      }
      return;
    }
  }
}
