// The widget base as the actions drive it, and the widget value change: clamp, write the alias's
// variable, redraw, queue the primary or minimum action, reset the group, flush.
#include "panels/library/widget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/seq.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/actions/fieldtext.h"
#include "panels/engine/expr.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/widgetctl.h"

namespace {

using kv::panels::CopyText;
using kv::panels::IsBlankText;

// Class-wide state of the widget value change (main thread only).
int g_changeDepth = 0;
TIME g_changeTime = 0;



int ClampInt(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

}  // namespace

int CWidgetCtl::IsShown() const {
  if (!m_visible) return 0;
  for (CWidget* w = m_pOwner ? m_pOwner->GetParentWidget() : nullptr; w; w = w->GetParentWidget()) {
    if (w->GetControl() && !w->GetControl()->IsVisible()) return 0;
  }
  return 1;
}

CWidget::CWidget(CPanel* panel, CWidgetCtl* control) : CDependent(panel), m_pControl(control) {
  if (control) control->SetOwner(this);
  m_pPrimary = new CAction(panel, this);
  m_pMinimum = new CAction(panel, this);
  m_pPrimary->Define(0, nullptr, nullptr, nullptr, 0, 0);
  m_pMinimum->Define(CAction::SameAsPrimary, nullptr, nullptr, nullptr, 0, 0);
  if (panel) panel->AddWidget(this);
}

CWidget::~CWidget() {
  LeaveGroup(this, true);
  LeaveRadioGroup(this);
  if (m_pOwner) m_pOwner->OnWidgetDestroyed(this);
  delete m_pPrimary;
  delete m_pMinimum;
  DropNode(&m_pLink);
  DropNode(&m_pTrackNode);
  DropNode(&m_pPortNode);
  delete[] m_pAliasText;
  delete[] m_pTrackText;
  delete[] m_pPortText;
  delete m_pControl;
}

int CWidget::GetChangeDepth() { return g_changeDepth; }
TIME CWidget::GetChangeTime() { return g_changeTime; }

std::uint32_t CWidget::GetId() {
  if (m_id == 0) m_id = ++PanelLib().lastWidgetId;
  return m_id;
}

CWidget* CWidget::HitTest(int x, int y) {
  if (m_pControl == nullptr || !m_pControl->IsVisible()) return nullptr;
  return m_pControl->HitFrame(x, y) ? this : nullptr;
}

// With the widgets, so that a widget's new assignment can ask for it.
void CPanel::ReevaluateIfIdle() {
  if (m_deferCount != 0 || !m_evaluationEnabled) return;
  // Every widget takes its alias's value again.
  const std::vector<CWidget*> widgets = m_widgets;
  for (CWidget* widget : widgets) {
    if (CDependent* link = widget->GetLinkNode()) widget->SetValue(link->GetValue(), 0, nullptr, 0);
  }
}

int CPanel::OnWidgetDestroyed(CWidget* widget) {
  if (widget == nullptr || widget == m_pRoot) return 0;
  if (m_pCaptureHolder == widget) m_pCaptureHolder = nullptr;
  if (m_pFocused == widget) m_pFocused = nullptr;
  if (PanelLib().pressedWidget == widget) PanelLib().pressedWidget = nullptr;
  if (widget->GetGroupNext()) {
    CWidget* other = widget->GetGroupNext();
    other->LeaveGroup(widget, true);
  }
  if (CWidget* parent = widget->GetParentWidget()) {
    parent->RemoveChild(widget);
    widget->SetParentWidget(nullptr);
  }
  Deselect(widget);
  const auto found = std::find(m_widgets.begin(), m_widgets.end(), widget);
  if (found == m_widgets.end()) return 0;
  m_widgets.erase(found);
  return 1;
}

CVariable* CWidget::GetVariable() {
  if (m_pLink == nullptr) return nullptr;
  if (m_pLink->IsVariable()) return static_cast<CVariable*>(m_pLink);
  if (m_pLink->GetKind() == kDepKindFormula) return static_cast<CFormula*>(m_pLink)->GetTarget();
  return nullptr;
}

void CWidget::DropNode(CDependent** node) {
  CDependent* old = *node;
  if (old == nullptr) return;
  *node = nullptr;
  if (old->GetKind() == kDepKindFormula) {
    if (CVariable* target = static_cast<CFormula*>(old)->GetTarget()) Unlink(target);
  }
  const bool shared = old->GetAliasVariable() != nullptr && old->IsVariable();
  Unlink(old);
  if (!shared) delete old;
}

CDependent* CWidget::CompileNode(const char* text, bool allowBlank, int* ok) {
  *ok = 1;
  CPanel* panel = m_pOwner;
  if (panel == nullptr || text == nullptr) return nullptr;
  if (IsBlankText(text) && allowBlank) return nullptr;
  ResetExprError();
  CFormula* formula = nullptr;
  if (!IsBlankText(text) && CFormula::Compile(panel, text, &formula) && formula) {
    Link(formula, depUses);
    if (CVariable* target = formula->GetTarget()) Link(target, depMutual);
    return formula;
  }
  ResetExprError();
  CExpression* expression = nullptr;
  if (!CExpression::Compile(panel, text, &expression) || expression == nullptr) {
    *ok = 0;
    return nullptr;
  }
  if (CVariable* variable = expression->GetAliasVariable()) {
    Link(variable, depMutual);
    delete expression;
    return variable;
  }
  Link(expression, depUses);
  return expression;
}

int CWidget::SetAliasText(const char* text) {
  DropNode(&m_pLink);
  delete[] m_pAliasText;
  m_pAliasText = CopyText(text);
  int ok = 1;
  m_pLink = CompileNode(text, true, &ok);
  // A cluster bound to a value shows only while the value is off its range's minimum.
  if (m_pControl && m_pControl->GetType() == 0) {
    if (m_pLink) {
      m_pControl->SetVisible(m_value != m_pControl->RangeLow() || m_pParent == nullptr ? 1 : 0);
      m_pControl->SetShadow(1);
    } else {
      m_pControl->SetVisible(1);
      m_pControl->SetShadow(0);
    }
  }
  return ok;
}

int CWidget::SetTrackText(const char* text) {
  DropNode(&m_pTrackNode);
  delete[] m_pTrackText;
  m_pTrackText = nullptr;
  if (text == nullptr) return 1;
  m_portMode = 0;
  m_pTrackText = CopyText(text);
  const bool required = CAction::IsRoutedKind(m_pPrimary->GetActionKind()) ||
                        CAction::IsRoutedKind(m_pMinimum->GetActionKind());
  int ok = 1;
  m_pTrackNode = CompileNode(text, !required, &ok);
  if (m_pOwner != nullptr) m_pOwner->ReevaluateIfIdle();
  return ok;
}

int CWidget::SetPortText(const char* text) {
  DropNode(&m_pPortNode);
  delete[] m_pPortText;
  m_pPortText = nullptr;
  if (text == nullptr) return 1;
  m_portMode = 1;
  m_pPortText = CopyText(text);
  const bool required = CAction::IsRoutedKind(m_pPrimary->GetActionKind()) ||
                        CAction::IsRoutedKind(m_pMinimum->GetActionKind());
  int ok = 1;
  m_pPortNode = CompileNode(text, !required, &ok);
  if (m_pOwner != nullptr) m_pOwner->ReevaluateIfIdle();
  return ok;
}

void CWidget::SetTrackNumber(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  SetTrackText(text);
}

void CWidget::SetPortNumber(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  SetPortText(text);
}

int CWidget::GetTrackNumber() {
  if (m_portMode != 0 || m_pTrackNode == nullptr) return -1;
  const std::int32_t number = m_pTrackNode->GetValue();
  // A number past the visible tracks names no track (the hidden one is not a widget's).
  if (number > CTrack::kHiddenIndex) return -1;
  return number < 1 ? 1 : number;
}

int CWidget::GetTrackIndex() {
  const int number = GetTrackNumber();
  return number < 0 ? -1 : number - 1;
}

int CWidget::GetOutputPort() {
  if (m_portMode != 0) return m_pPortNode ? m_pPortNode->GetValue() : -1;
  CSeq* seq = m_pOwner ? m_pOwner->GetSeq() : nullptr;
  const int index = GetTrackIndex();
  CTrack* track = seq && index >= 0 ? seq->GetTrack(index) : nullptr;
  return track ? track->GetPort() : -1;
}

int CWidget::RefreshEnabled() {
  int enabled = 1;
  if (m_portMode == 0) {
    CSeq* seq = m_pOwner ? m_pOwner->GetSeq() : nullptr;
    IConsoluxHostApp* host = m_pOwner ? m_pOwner->GetHost() : nullptr;
    const int index = GetTrackIndex();
    enabled = seq && index >= 0 && seq->GetTrack(index) && (host == nullptr || host->EnsureTrack(index)) ? 1 : 0;
  }
  if (m_pControl) m_pControl->SetEnabled(enabled);
  return enabled;
}


bool CWidget::BuildEvent(CEvent* event, std::int32_t* cursor) {
  const bool atLow = m_pControl && m_value == m_pControl->RangeLow();
  CAction* action = atLow && m_pMinimum->GetActionKind() != CAction::SameAsPrimary ? m_pMinimum : m_pPrimary;
  return action->BuildEvent(event, cursor);
}

int CWidget::BeginUpdate() {
  if (m_pending && !m_updating) {
    if (m_pLink) SetValue(m_pLink->GetValue(), 0, nullptr, 0);
    m_pending = 0;
    m_updating = 1;
  }
  return 1;
}

int CWidget::Update(TIME) {
  m_pending = 0;
  m_updating = 0;
  return 1;
}

int CWidget::SetValue(std::int32_t value, int notify, CDependent* source, int force) {
  const bool outermost = g_changeDepth++ == 0;
  if (outermost) {
    CSeq* seq = m_pOwner ? m_pOwner->GetSeq() : nullptr;
    g_changeTime = seq ? seq->GetNow() : 0;
  }
  if (!force && (m_updating || value == m_value)) {
    --g_changeDepth;
    return 0;
  }
  const std::int32_t old = m_value;
  m_pending = 0;
  m_updating = 1;
  if (m_pControl) value = ClampInt(value, m_pControl->RangeLow(), m_pControl->RangeHigh());
  m_value = value;

  // At the start of the song a volume or pan widget moves the track itself.
  CSeq* seq = m_pOwner ? m_pOwner->GetSeq() : nullptr;
  if (g_changeTime == 0 && m_portMode == 0 && seq && m_pTrackNode && m_pOwner && !m_pOwner->IsLoading() &&
      m_pPrimary->GetActionKind() == 0xB0 && m_pPrimary->GetData1Node()) {
    const int index = GetTrackIndex();
    if (CTrack* track = seq->GetTrack(index)) {
      const int number = m_pPrimary->GetData1Node()->GetValue();
      if (number == 7 || number == 10) {
        double level = value / 127.0;
        level = level < 0.0 ? 0.0 : (level > 1.0 ? 1.0 : level);
        if (number == 7)
          track->GetStrip().SetVolume(level);
        else
          track->GetStrip().SetPan(level);
        if (IConsoluxHostApp* host = m_pOwner->GetHost()) host->NotifyTrackChanged(index);
      }
    }
  }

  if (m_pLink) {
    if (CVariable* variable = m_pLink->GetWriteVariable()) variable->SetValue(value, 0, nullptr, force);
  }

  if (HasValueLink() && m_pControl) {
    const int visible = (value != m_pControl->RangeLow() || m_pParent == nullptr) ? 1 : 0;
    if (visible != m_pControl->IsVisible()) {
      m_pControl->SetVisible(visible);
      m_pControl->SetShadow(1);
    }
  }

  if (m_pControl && m_pControl->IsShown() && m_pOwner && m_pOwner->GetWindowHandle())
    m_pControl->OnValueChanged(old);

  if (m_pControl && m_pControl->IsEnabled()) {
    CAction* action = value == m_pControl->RangeLow() && m_pMinimum->GetActionKind() != CAction::SameAsPrimary
                          ? m_pMinimum
                          : m_pPrimary;
    action->SetValue(value, 0, nullptr, 0);
    action->MarkDirty();
  }

  if (outermost && m_pRadioNext != this) ResetRadioGroup(this);
  if (notify) Flush(m_pOwner, source);

  m_pending = 0;
  m_updating = 0;
  --g_changeDepth;
  return 1;
}
