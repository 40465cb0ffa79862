#include "panels/actions/action.h"
#include "panels/actions/fieldtext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"

namespace {

using kv::panels::CopyText;
using kv::panels::IsBlankText;



// A variable is shared and released; anything else belonged to the action alone.
void ReleaseOrDestroy(CDependent* node) {
  if (node == nullptr) return;
  if (node->GetAliasVariable() != nullptr)
    node->Release();
  else
    delete node;
}

std::int32_t Clamp(std::int32_t v, std::int32_t low, std::int32_t high) { return v < low ? low : (v > high ? high : v); }

bool IsTextKind(std::int32_t kind) {
  return kind == 3 || kind == 8 || kind == CAction::Script || kind == CAction::Keystrokes ||
         kind == CAction::SurfaceCommand;
}

}  // namespace

bool CAction::IsKnownKind(std::int32_t kind) {
  switch (kind) {
    case 0: case 3: case 8: case 0x60: case 0x70: case 0x90: case 0xA0: case 0xB0: case 0xC0:
    case 0xD0: case 0xE0: case 0xF0: case Command: case Script: case SameAsPrimary:
    case TrackParameter: case Keystrokes: case SurfaceCommand:
      return true;
    default:
      return false;
  }
}

bool CAction::IsRoutedKind(std::int32_t kind) {
  switch (kind) {
    case 1: case 2: case 8: case 0x60: case 0x70: case 0x90: case 0xA0: case 0xB0: case 0xC0:
    case 0xD0: case 0xE0: case 0xF0: case TrackParameter:
      return true;
    default:
      return false;
  }
}

CAction::CAction(CPanel* owner, CWidget* widget) : CDependent(owner), m_pWidget(widget) {
  if (owner) owner->AddAction(this);
}

CAction::~CAction() {
  // The fields first: their unlinking empties the slots that hold the same nodes, so the slot
  // list no longer finds what the fields already destroyed.
  SetChannelText(nullptr, nullptr);
  SetField(&m_pData1Text, &m_pData1, nullptr, nullptr);
  SetData2Text(nullptr, nullptr);
  ClearSlots();
  if (m_pOwner) m_pOwner->RemoveAction(this);
}

void CAction::SetOwner(CPanel* panel, CWidget* widget) {
  if (panel != m_pOwner) {
    if (m_pOwner) m_pOwner->RemoveAction(this);
    m_pOwner = panel;
    if (panel) panel->AddAction(this);
    UpdateRouteKey();
  }
  m_pWidget = widget;
}

void CAction::SetField(char** textField, CDependent** nodeField, const char* text, CDependent* node) {
  delete[] *textField;
  *textField = nullptr;
  if (CDependent* old = *nodeField) {
    *nodeField = nullptr;
    Unlink(old);
    ReleaseOrDestroy(old);
  }
  *textField = CopyText(text);
  *nodeField = node;
  if (node) node->AddRef();
}

void CAction::SetData1Text(const char* text, CDependent* node) {
  SetField(&m_pData1Text, &m_pData1, text, node);
  if (m_kind == 8) CompileSysxText(m_pOwner, text);
}

void CAction::ClearSlots() {
  for (int i = m_slotCount - 1; i >= 0; --i) {
    if (m_pSlotLinks[i] == 0) continue;
    CDependent* node = GetUsedLink(m_pSlotLinks[i]);
    if (node == nullptr) continue;
    const bool shared = node->GetAliasVariable() != nullptr;
    Unlink(node);
    if (!shared) delete node;
  }
  m_slotCount = 0;
  delete[] m_pSlotLinks;
  delete[] m_pSlotMasks;
  delete[] m_pSlotConstants;
  m_pSlotLinks = nullptr;
  m_pSlotMasks = nullptr;
  m_pSlotConstants = nullptr;
}

void CAction::SetSlots(int count, const std::int32_t* links, const BYTE* masks, const BYTE* constants) {
  ClearSlots();
  if (count <= 0 || links == nullptr || masks == nullptr || constants == nullptr) return;
  auto* l = new (std::nothrow) std::int32_t[count];
  auto* m = new (std::nothrow) BYTE[count];
  auto* c = new (std::nothrow) BYTE[count];
  if (!l || !m || !c) {
    delete[] l;
    delete[] m;
    delete[] c;
    return;
  }
  std::memcpy(l, links, sizeof(std::int32_t) * count);
  std::memcpy(m, masks, count);
  std::memcpy(c, constants, count);
  m_pSlotLinks = l;
  m_pSlotMasks = m;
  m_pSlotConstants = c;
  m_slotCount = count;
}

CDependent* CAction::CompileText(const char* text) {
  if (m_pOwner == nullptr || IsBlankText(text)) return nullptr;
  CFormula* formula = nullptr;
  if (CFormula::Compile(m_pOwner, text, &formula) && formula) return formula;
  ResetExprError();
  CExpression* expression = nullptr;
  if (!CExpression::Compile(m_pOwner, text, &expression) || expression == nullptr) return nullptr;
  if (CVariable* variable = expression->GetAliasVariable()) {
    // Linked before the expression goes, so its reference outlives it.
    Link(variable, depMutual);
    delete expression;
    return variable;
  }
  return expression;
}

CDependent* CAction::CompileTrackValue(const char* text) {
  CDependent* node = CompileText(text);
  if (node == nullptr || node->IsConstant()) return node;
  if (CVariable* variable = node->GetAliasVariable()) {
    Link(variable, depMutual);
    if (variable != node) {
      delete node;
      return variable;
    }
    return node;
  }
  Link(node, depUses);
  return node;
}

CDependent* CAction::CompileField(const char* text, int pos, bool wide, std::int32_t* links, BYTE* masks,
                                  BYTE* constants) {
  CDependent* node = CompileText(text);
  if (node == nullptr) {
    links[pos] = 0;
    masks[pos] = 0xFF;
    constants[pos] = 0;
    if (wide) {
      links[pos + 1] = 0;
      masks[pos + 1] = 0xFF;
      constants[pos + 1] = 0;
    }
    return nullptr;
  }
  if (!node->IsConstant()) {
    if (CVariable* variable = node->GetAliasVariable()) {
      links[pos] = Link(variable, depMutual);
      if (variable != node) {
        delete node;
        node = variable;
      }
    } else {
      links[pos] = Link(node, depUses);
    }
    masks[pos] = 0;
    constants[pos] = 0;
    if (wide) {
      links[pos + 1] = 0;
      masks[pos + 1] = 0;
      constants[pos + 1] = 0;
    }
    return node;
  }
  const std::int32_t v = node->GetValue();
  links[pos] = Link(node, depUses);
  masks[pos] = 0xFF;
  constants[pos] = static_cast<BYTE>(v & 0x7F);
  if (wide) {
    links[pos + 1] = 0;
    masks[pos + 1] = 0xFF;
    constants[pos + 1] = static_cast<BYTE>((v >> 7) & 0x7F);
  }
  return node;
}

int CAction::Define(std::int32_t kind, const char* channelText, const char* data1Text, const char* data2Text,
                    std::int32_t commandBinding, std::int32_t trackParameter) {
  const int result = DefineFields(kind, channelText, data1Text, data2Text, commandBinding, trackParameter);
  UpdateRouteKey();
  return result;
}

void CAction::UpdateRouteKey() {
  if (m_pOwner == nullptr) return;
  PanelRouteKey key;
  switch (m_kind) {
    case 8:
      key.kind = 8;
      key.number = kRouteAnyNumber;
      break;
    case 0x60: case 0x70: case 0x90: case 0xA0: case 0xB0: case 0xC0: case 0xD0: case 0xE0: case 0xF0: {
      const bool twoFields = m_kind != 0xD0 && m_kind != 0xE0 && m_kind != 0xF0;
      if (m_pData1 == nullptr || (twoFields && m_pData2 == nullptr)) break;
      key.kind = m_kind;
      if (m_pChannel && m_pChannel->IsConstant()) key.channel = Clamp(m_pChannel->GetValue() - 1, 0, 15);
      key.number = kRouteAnyNumber;
      if (m_pData1->IsConstant()) {
        const std::int64_t v = m_pData1->GetValue() + (m_kind == 0xE0 ? std::int64_t{8192} : 0);
        // A number no event can carry matches nothing.
        if (v < 0 || v > 0xFFFF) key.kind = -1;
        key.number = static_cast<std::int32_t>(v);
      }
      break;
    }
    default:
      break;
  }
  m_pOwner->SetRouteKey(this, key);
}

int CAction::DefineFields(std::int32_t kind, const char* channelText, const char* data1Text, const char* data2Text,
                          std::int32_t commandBinding, std::int32_t trackParameter) {
  m_kind = kind;
  ResetExprError();
  if (kind == 0 || kind == SameAsPrimary || kind == Command) {
    SetChannelText(nullptr, nullptr);
    SetData1Text(nullptr, nullptr);
    SetData2Text(nullptr, nullptr);
    m_commandBinding = commandBinding;
    SetSlots(0, nullptr, nullptr, nullptr);
    return 0;
  }
  if (IsTextKind(kind)) {
    SetChannelText(nullptr, nullptr);
    SetData2Text(nullptr, nullptr);
    SetData1Text(data1Text, nullptr);
    return GetExprError() ? 4 : 0;
  }
  if (kind == TrackParameter) {
    SetChannelText(nullptr, nullptr);
    SetData1Text(nullptr, nullptr);
    SetData2Text(nullptr, nullptr);
    CDependent* value = CompileTrackValue(data2Text);
    SetData2Text(data2Text, value);
    m_trackParameter = trackParameter;
    SetSlots(0, nullptr, nullptr, nullptr);
    return GetExprError() ? 4 : 0;
  }
  // The message kinds: which fields each uses, in slots.
  int fields = 0;  // 1: first data only, 2: both
  bool wide1 = false, wide2 = false;
  switch (kind) {
    case 0x90: case 0xA0: case 0xB0: fields = 2; break;
    case 0xC0: fields = 2; wide1 = true; break;
    case 0x60: case 0x70: fields = 2; wide1 = wide2 = true; break;
    case 0xE0: fields = 1; wide1 = true; break;
    case 0xD0: case 0xF0: fields = 1; break;
    default: return 1;
  }
  std::int32_t links[5];
  BYTE masks[5], constants[5];
  // The channel is wide, but the next field overwrites its second slot.
  CDependent* node = CompileField(channelText, 0, true, links, masks, constants);
  SetChannelText(channelText, node);
  if (GetExprError()) return 2;
  node = CompileField(data1Text, 1, wide1, links, masks, constants);
  SetData1Text(data1Text, node);
  const int lastCode = fields == 1 && !wide1 ? 4 : 3;
  if (GetExprError()) return fields == 1 ? lastCode : 3;
  int count = 1 + (wide1 ? 2 : 1);
  if (fields == 2) {
    node = CompileField(data2Text, count, wide2, links, masks, constants);
    SetData2Text(data2Text, node);
    if (GetExprError()) return 4;
    count += wide2 ? 2 : 1;
  } else {
    SetData2Text(nullptr, nullptr);
  }
  SetSlots(count, links, masks, constants);
  return 0;
}

void CAction::CopyFrom(const CAction* other, CWidget* widget) {
  if (other == nullptr) {
    Define(0, nullptr, nullptr, nullptr, 0, 0);
    return;
  }
  m_pWidget = widget ? widget : other->m_pWidget;
  Define(other->m_kind, other->m_pChannelText, other->m_pData1Text, other->m_pData2Text, other->m_commandBinding,
         other->m_trackParameter);
}

void CAction::CopyChannelText(char* buffer) const { std::strcpy(buffer, m_pChannelText ? m_pChannelText : ""); }
void CAction::CopyData1Text(char* buffer) const { std::strcpy(buffer, m_pData1Text ? m_pData1Text : ""); }
void CAction::CopyData2Text(char* buffer) const { std::strcpy(buffer, m_pData2Text ? m_pData2Text : ""); }

bool CAction::ValidateText(const char* text, bool required) {
  if (m_pOwner == nullptr) return false;
  if (IsBlankText(text) && !required) return true;
  ResetExprError();
  if (CFormula::Compile(m_pOwner, text, nullptr)) return true;
  ResetExprError();
  return CExpression::Compile(m_pOwner, text, nullptr) != 0;
}

CTrack* CAction::GetWidgetTrack() {
  if (m_pWidget == nullptr || !m_pWidget->HasTrack() || m_pOwner == nullptr) return nullptr;
  CSeq* seq = m_pOwner->GetSeq();
  const int index = m_pWidget->GetTrackIndex();
  if (seq == nullptr || index < 0) return nullptr;
  return seq->GetTrack(index);
}

int CAction::ResolveChannel() {
  if (m_pChannel) return Clamp(m_pChannel->GetValue() - 1, 0, 15);
  if (CTrack* track = GetWidgetTrack()) {
    const int channel = track->GetStrip().GetChannel();
    if (channel != -1) return channel & 0x0F;
  }
  return 0;
}

bool CAction::BuildEvent(CEvent* event, std::int32_t* cursor) {
  if (m_kind == 3) return BuildMciEvent(event, cursor);
  if (m_kind == 8) return BuildSysxEvent(event, cursor);
  if (cursor) *cursor = 0;
  if (event == nullptr || m_kind >= 0x100) return false;
  switch (m_kind) {
    case 0x60: case 0x70: case 0x90: case 0xA0: case 0xB0: case 0xC0: case 0xD0: case 0xE0: case 0xF0:
      break;
    default:
      return false;
  }
  const int channel = ResolveChannel();
  event->SetKind(m_kind);
  event->SetXTime(0);
  if (CEvent::IsChannelKind(m_kind)) event->SetChannel(channel);
  switch (m_kind) {
    case 0x90:
      if (m_pData1) {
        event->SetDataByte(0, static_cast<BYTE>(Clamp(m_pData1->GetValue(), 0, 127)));
        event->SetDataByte(1, event->GetDataByte(1) & 0x7F);
      }
      if (m_pData2) event->SetNoteVel(Clamp(m_pData2->GetValue(), 0, 127));
      break;
    case 0xA0:
      if (m_pData1) event->SetDataByte(0, static_cast<BYTE>(Clamp(m_pData1->GetValue(), 0, 127)));
      if (m_pData2) event->SetVelocity(Clamp(m_pData2->GetValue(), 0, 127));
      break;
    case 0xB0:
      if (m_pData1) event->SetCtrlNum(Clamp(m_pData1->GetValue(), 0, 127));
      if (m_pData2) event->SetCtrlVal(Clamp(m_pData2->GetValue(), 0, 127));
      break;
    case 0x60: case 0x70:
      if (m_pData1) event->SetCtrlNum(Clamp(m_pData1->GetValue(), 0, 16383));
      if (m_pData2) event->SetCtrlVal(Clamp(m_pData2->GetValue(), 0, 16383));
      break;
    case 0xC0:
      if (m_pData1) event->SetDataWord2(static_cast<WORD>(Clamp(m_pData1->GetValue(), 0, 16383)));
      if (m_pData2) event->SetDataByte(0, static_cast<BYTE>(Clamp(m_pData2->GetValue(), 0, 127)));
      break;
    case 0xD0:
      if (m_pData1) event->SetVelocity(Clamp(m_pData1->GetValue(), 0, 127));
      break;
    case 0xE0:
      if (m_pData1) {
        const std::int64_t wheel = static_cast<std::int64_t>(m_pData1->GetValue()) + 8192;
        event->SetWheel(static_cast<int>(std::clamp<std::int64_t>(wheel, 0, 16383)));
      }
      break;
    case 0xF0:
      if (m_pData1) event->SetValue16(static_cast<WORD>(Clamp(m_pData1->GetValue(), 0, 8192)));
      break;
  }
  return true;
}

bool CAction::MayRun() {
  IConsoluxHostApp* host = m_pOwner ? m_pOwner->GetHost() : nullptr;
  return host != nullptr && host->MayRunPanelCommand(m_pOwner, m_kind);
}

void CAction::Perform(TIME now) {
  if (m_pOwner && !m_pOwner->IsOutputEnabled()) return;
  IConsoluxHostApp* host = m_pOwner ? m_pOwner->GetHost() : nullptr;
  CVariable* variable = m_pWidget ? m_pWidget->GetVariable() : nullptr;
  switch (m_kind) {
    case 0:
    case SameAsPrimary:
      return;
    case Command:
      if (host && m_commandBinding != 0) {
        std::int32_t binding = m_commandBinding;
        host->ExecuteCommand(&binding);
      }
      return;
    case Script:
      if (host && m_pData1Text) {
        if (variable) {
          std::int32_t v = variable->GetValue();
          host->RunScript(m_pData1Text, nullptr, 0, variable->GetName(), &v);
          if (v != variable->GetValue()) variable->SetValue(v, 1, nullptr, 0);
        } else {
          host->RunScript(m_pData1Text, nullptr, 0, nullptr, nullptr);
        }
      }
      return;
    case Keystrokes:
      if (host && m_pData1Text && MayRun()) SendKeystrokes(host, m_pData1Text);
      return;
    case SurfaceCommand:
      if (host && m_pData1Text && MayRun()) host->SendSurfaceCommand(m_pData1Text, variable ? variable->GetValue() : 0);
      return;
    case TrackParameter:
      PerformTrackParameter();
      return;
    default:
      break;
  }
  if (m_kind >= 0x100 || m_pWidget == nullptr) return;
  kv::panels::IActionOutput& output = kv::panels::ActionOutput();
  // MCI commands run outside the program: only when the host allows it now.
  if (m_kind == 3 && !MayRun()) return;
  CEvent event;
  std::int32_t cursor = 0;
  do {
    if (!m_pWidget->BuildEvent(&event, &cursor)) continue;
    event.SetXTime(now);
    if (m_pWidget->HasTrack()) {
      CTrack* track = GetWidgetTrack();
      if (track == nullptr) continue;
      if (event.GetKind() == CEvent::kMci)
        output.RunMciCommand(event.GetText());
      else
        output.SendToTrack(track, event);
      if (track->GetPort() < 0 && event.GetKind() == CEvent::kController && track->GetAudTrack() != nullptr) {
        const int number = event.GetCtrlNum();
        const double level = event.GetCtrlVal() / 127.0;
        if (number == 7) track->GetStrip().SetVolume(level);
        if (number == 10) track->GetStrip().SetPan(level);
      }
      m_pWidget->OfferRecordedEvent(this, m_pWidget->GetTrackIndex(), &event);
    } else if (event.GetKind() == CEvent::kMci) {
      output.RunMciCommand(event.GetText());
    } else {
      output.SendToPort(m_pWidget->GetOutputPort(), event);
    }
  } while (cursor > 0);
}

int CAction::Update(TIME now) {
  if (m_updating) Perform(now);
  m_pending = 0;
  m_updating = 0;
  return 1;
}

bool CAction::ChannelMatches(int channel) {
  if (m_kind >= 0x100) return false;
  if (m_pChannel) {
    if (m_pChannel->IsVariable()) return true;
    return channel == Clamp(m_pChannel->GetValue() - 1, 0, 15);
  }
  if (CTrack* track = GetWidgetTrack()) {
    const int own = track->GetStrip().GetChannel();
    if (own != -1 && own == channel) return true;
  }
  return channel == 0;
}

bool CAction::Matches(const CEvent& event, int channel) {
  if (m_kind >= 0x100 || event.GetKind() != GetMidiKind()) return false;
  if (channel == -1 && CEvent::IsChannelKind(event.GetKindByte())) channel = event.GetChannel();
  if (channel != -1 && !ChannelMatches(channel)) return false;
  auto same = [](CDependent* node, int value) { return node->IsVariable() || node->GetValue() == value; };
  switch (m_kind) {
    case 3:
      return false;
    case 8:
      return MatchesSysx(event.GetSysxBytes(), event.GetSysxLength());
    case 0xB0: case 0x60: case 0x70:
      return m_pData1 && m_pData2 && same(m_pData1, event.GetCtrlNum()) && same(m_pData2, event.GetCtrlVal());
    case 0x90:
      return m_pData1 && m_pData2 && same(m_pData1, event.GetDataByte(0) & 0x7F) && same(m_pData2, event.GetNoteVel());
    case 0xA0:
      return m_pData1 && m_pData2 && same(m_pData1, event.GetDataByte(0) & 0x7F) && same(m_pData2, event.GetVelocity());
    case 0xC0:
      return m_pData1 && m_pData2 && same(m_pData1, event.GetDataWord2()) && same(m_pData2, event.GetDataByte(0));
    case 0xD0:
      return m_pData1 && same(m_pData1, event.GetVelocity());
    case 0xE0:
      return m_pData1 && (m_pData1->IsVariable() || event.GetWheel() == std::int64_t{m_pData1->GetValue()} + 8192);
    case 0xF0:
      return m_pData1 && same(m_pData1, event.GetValue16());
    default:
      return false;
  }
}

void CAction::ApplyEvent(const CEvent& event) {
  if (m_kind == 8) {
    ApplySysx(event.GetSysxBytes());
    return;
  }
  m_pending = 0;
  m_updating = 1;
  auto set = [](CDependent* node, std::int32_t value) {
    if (node && node->IsVariable()) node->SetValue(value, 0, nullptr, 0);
  };
  const int channel = event.GetChannel() + 1;
  switch (m_kind) {
    case 0xB0: case 0x60: case 0x70:
      if (m_pData1 && m_pData2) {
        set(m_pChannel, channel);
        set(m_pData1, event.GetCtrlNum());
        set(m_pData2, event.GetCtrlVal());
      }
      break;
    case 0x90: case 0xA0: case 0xC0:
      if (m_pData1 && m_pData2) {
        set(m_pChannel, channel);
        set(m_pData1, m_kind == 0xC0 ? event.GetDataWord2() : event.GetDataByte(0) & 0x7F);
        set(m_pData2, m_kind == 0x90 ? event.GetNoteVel() : m_kind == 0xA0 ? event.GetVelocity() : event.GetDataByte(0));
      }
      break;
    case 0xD0:
      if (m_pData1) {
        set(m_pChannel, channel);
        set(m_pData1, event.GetVelocity());
      }
      break;
    case 0xE0:
      if (m_pData1) {
        set(m_pChannel, channel);
        set(m_pData1, event.GetWheel() - 8192);
      }
      break;
    case 0xF0:
      set(m_pData1, event.GetValue16());
      break;
    default:
      break;
  }
  Flush(m_pOwner, nullptr);
  m_pending = 0;
  m_updating = 0;
}

void CAction::RegisterTarget(CTrack* track, int add) {
  if (track == nullptr || m_kind >= 0x100) return;
  const int channel = (m_pChannel == nullptr || m_pChannel->IsVariable()) ? -1 : m_pChannel->GetValue() - 1;
  CXStrip& strip = track->GetStrip();
  switch (m_kind) {
    case 0x90:
      if (m_pData1) strip.SendLiveNote(add, channel, m_pData1->GetValue());
      break;
    case 0xA0:
      if (m_pData1) strip.SendLiveKeyAftertouch(add, channel, m_pData1->GetValue());
      break;
    case 0xB0:
      if (m_pData1) strip.SendLiveController(add, channel, m_pData1->GetValue());
      break;
    case 0x60:
      if (m_pData1) strip.SendLiveRpn(add, channel, m_pData1->GetValue());
      break;
    case 0x70:
      if (m_pData1) strip.SendLiveNrpn(add, channel, m_pData1->GetValue());
      break;
    case 0xD0:
      strip.SendLiveChannelAftertouch(add, channel);
      break;
    case 0xE0:
      strip.SendLiveWheel(add, channel);
      break;
    default:
      break;
  }
}

// ---- input routing of the panel ------------------------------------------------------------

void CPanel::RouteMidiEvent(const CEvent& event) {
  if (!m_updateFromInput) return;
  // The keys first: only an action whose kind, fixed channel and fixed number fit is asked.
  const int kind = event.GetKind();
  const int channel = CEvent::IsChannelKind(event.GetKindByte()) ? event.GetChannel() : -1;
  std::int32_t number = kRouteAnyNumber;
  switch (kind) {
    case 0xB0: case 0x60: case 0x70: number = event.GetCtrlNum(); break;
    case 0x90: case 0xA0: number = event.GetDataByte(0) & 0x7F; break;
    case 0xC0: number = event.GetDataWord2(); break;
    case 0xD0: number = event.GetVelocity(); break;
    case 0xE0: number = event.GetWheel(); break;
    case 0xF0: number = event.GetValue16(); break;
    default: break;
  }
  // Only the actions whose kind and fixed number fit are looked at, in action-set order; after
  // an action changed the set, the rest of the order is taken from the set as it is then.
  int after = -1;
  for (bool again = true; again;) {
    again = false;
    if (m_routesDirty) PackRoutes();
    auto keyLess = [](const PackedRoute& r, std::pair<std::int32_t, std::int32_t> k) {
      return r.key.kind != k.first ? r.key.kind < k.first : r.key.number < k.second;
    };
    auto fixed = std::lower_bound(m_fixedRoutes.begin(), m_fixedRoutes.end(), std::make_pair(kind, number), keyLess);
    auto any = std::lower_bound(m_anyRoutes.begin(), m_anyRoutes.end(), std::make_pair(kind, kRouteAnyNumber), keyLess);
    const auto fixedEnd = m_fixedRoutes.end();
    const auto anyEnd = m_anyRoutes.end();
    for (;;) {
      const bool haveFixed = fixed != fixedEnd && fixed->key.kind == kind && fixed->key.number == number;
      const bool haveAny = any != anyEnd && any->key.kind == kind;
      if (!haveFixed && !haveAny) break;
      const PackedRoute& route = !haveAny || (haveFixed && fixed->order < any->order) ? *fixed++ : *any++;
      if (route.order <= after) continue;
      if (route.key.channel != channel && route.key.channel >= 0 && channel >= 0) continue;
      after = route.order;
      if (route.action->Matches(event, -1)) route.action->ApplyEvent(event);
      if (m_routesDirty) {
        again = true;
        break;
      }
    }
  }
}

void CPanel::RouteSysx(const BYTE* bytes, int length) {
  if (!m_updateFromInput) return;
  for (int i = 0; i < m_actions.GetCount(); ++i) {
    CAction* action = m_actions.GetItem(i);
    if (action->MatchesSysx(bytes, length)) action->ApplySysx(bytes);
  }
}

void CPanel::RouteTrackChanged(int trackIndex) {
  if (!m_updateFromInput) return;
  for (int i = 0; i < m_actions.GetCount(); ++i) {
    CAction* action = m_actions.GetItem(i);
    if (action->IsTrackParameterFor(trackIndex)) action->RefreshFromTrack();
  }
}
