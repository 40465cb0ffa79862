#include "panels/controls/panelrecord.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "panels/actions/action.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/library/paneledit.h"
#include "panels/library/panellib.h"
#include "panels/library/panelstring.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"

namespace {

constexpr int kHeaderSize = 20;
constexpr int kRecordSize = 196;
// Texts after the record: the control's caption, the alias, the primary and the minimum action's
// three texts, and the track (or port) text.
constexpr int kTextCount = 9;

void Put32(BYTE* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

std::int32_t Get32(const BYTE* at) {
  return static_cast<std::int32_t>(at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24));
}

void PutString(std::vector<BYTE>& out, const char* text) {
  const std::size_t n = text ? std::strlen(text) : 0;
  BYTE count[4];
  Put32(count, static_cast<std::int32_t>(n));
  out.insert(out.end(), count, count + 4);
  for (std::size_t i = 0; i < n; ++i) out.push_back(ScramblePanelByte(static_cast<BYTE>(text[i])));
}

// The first member after the widget in a ring that is being written, else the widget itself.
std::uint32_t LinkId(CWidget* widget, CWidget* (*next)(CWidget*)) {
  for (CWidget* w = next(widget); w && w != widget; w = next(w))
    if (IsInSaveSet(w)) return w->GetId();
  return widget->GetId();
}

CWidget* GroupNext(CWidget* w) { return w->GetGroupNext(); }
CWidget* RadioNext(CWidget* w) { return w->GetRadioNext(); }

void FillRecord(CWidget* widget, WidgetRecord& record) {
  BYTE* r = record.bytes;
  Put32(r + 0x00, static_cast<std::int32_t>(widget->GetId()));
  CWidget* parent = widget->GetParentWidget();
  Put32(r + 0x04, static_cast<std::int32_t>(parent ? parent->GetId() : 0));
  Put32(r + 0x08, static_cast<std::int32_t>(LinkId(widget, &GroupNext)));
  Put32(r + 0x0C, static_cast<std::int32_t>(LinkId(widget, &RadioNext)));
  Put32(r + 0x60, widget->GetOutputMode());
  Put32(r + 0x6C, widget->GetGroupLow());
  Put32(r + 0x70, widget->GetGroupHigh());
  Put32(r + 0x78, widget->GetValue());
  Put32(r + 0x7C, widget->GetRestValue());
  Put32(r + 0xA8, 0);
  CAction* primary = widget->GetPrimaryAction();
  CAction* minimum = widget->GetMinimumAction();
  Put32(r + 0xAC, primary->GetActionKind());
  Put32(r + 0xB0, primary->GetCommandBinding());
  Put32(r + 0xB4, primary->GetTrackParameter());
  Put32(r + 0xB8, minimum->GetActionKind());
  Put32(r + 0xBC, minimum->GetCommandBinding());
  Put32(r + 0xC0, minimum->GetTrackParameter());
}

void ApplyRecord(CWidget* widget, const WidgetRecord& record) {
  const BYTE* r = record.bytes;
  const auto id = static_cast<std::uint32_t>(Get32(r + 0x00));
  // A second record with an id keeps its own fresh id; links resolve to the first.
  PanelLibraryState& lib = PanelLib();
  if (id != 0 && lib.loadMap.find(id) == lib.loadMap.end()) lib.loadMap[id] = widget;
  widget->SetStoredLinks(static_cast<std::uint32_t>(Get32(r + 0x08)), static_cast<std::uint32_t>(Get32(r + 0x0C)));
  widget->SetRestValue(Get32(r + 0x7C));
  CWidgetCtl* control = widget->GetControl();
  if (control) control->FromRecord(record);
  const std::int32_t first = Get32(r + 0x64), second = Get32(r + 0x68);
  widget->SetGroupRange(ClampToRange(first, Get32(r + 0x6C), second), ClampToRange(first, Get32(r + 0x70), second));
  widget->SetValue(Get32(r + 0x78), 0, nullptr, 0);
}

// Reads exactly n bytes within the entry's remaining budget.
bool Take(CFile* file, void* buffer, std::uint64_t n, std::uint64_t* budget) {
  return ReadPanelBytes(file, buffer, n, budget);
}

void Discard(CWidget* widget) {
  if (CWidget* parent = widget->GetParentWidget()) parent->RemoveChild(widget);
  delete widget;
}

const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

CWidget* ReadEntry(CFile* file, CPanel* panel, CWCluster* parent, CWidget* given, int depth, std::uint64_t* outer,
                   int* ok) {
  *ok = 0;
  if (depth > kMaxClusterDepth) return nullptr;
  BYTE header[kHeaderSize];
  if (!Take(file, header, kHeaderSize, outer)) return nullptr;
  std::uint64_t budget = static_cast<std::uint32_t>(Get32(header + 16));
  if (budget > *outer) return nullptr;
  *outer -= budget;
  PanelClassId id;
  std::memcpy(id.bytes, header, 16);
  CWidgetCtlFactory* factory = FindFactoryByClassId(id);
  if (factory == nullptr) return nullptr;
  // A given widget (the panel's root) must be of the stored kind.
  if (given && (given->GetControl() == nullptr || given->GetControl()->GetFactory() != factory)) return nullptr;
  WidgetRecord record;
  if (!Take(file, record.bytes, kRecordSize, &budget)) return nullptr;
  std::string texts[kTextCount];
  for (std::string& text : texts)
    if (!ReadPanelString(file, true, &text, &budget)) return nullptr;
  CWidget* widget = given ? given : CreateWidget(GetFactoryIndex(factory), panel, parent);
  if (widget == nullptr) return nullptr;
  if (PanelUndoCopyContext* context = GetUndoCopyContext()) {
    if (context->ids && context->nextId < context->ids->size()) widget->SetId((*context->ids)[context->nextId++]);
  }
  if (CWidgetCtl* ctl = widget->GetControl()) ctl->SetCaption(TextOrNull(texts[0]));
  widget->SetAliasText(TextOrNull(texts[1]));
  const BYTE* r = record.bytes;
  widget->GetPrimaryAction()->Define(Get32(r + 0xAC), TextOrNull(texts[2]), TextOrNull(texts[3]),
                                     TextOrNull(texts[4]), Get32(r + 0xB0), Get32(r + 0xB4));
  widget->GetMinimumAction()->Define(Get32(r + 0xB8), TextOrNull(texts[5]), TextOrNull(texts[6]),
                                     TextOrNull(texts[7]), Get32(r + 0xBC), Get32(r + 0xC0));
  if (Get32(r + 0x60) != 0) {
    widget->SetTrackText(nullptr);
    widget->SetPortText(texts[8].c_str());
  } else {
    widget->SetPortText(nullptr);
    widget->SetTrackText(TextOrNull(texts[8]));
  }
  ApplyRecord(widget, record);
  // The alias once more, now that range and value are in place.
  widget->SetAliasText(TextOrNull(texts[1]));
  auto* cluster = dynamic_cast<CWCluster*>(widget);
  if (cluster == nullptr) {
    // Bytes a later version added to the entry are passed over.
    if (budget) file->Seek(static_cast<LONGLONG>(budget), CFile::current);
    *ok = 1;
    return widget;
  }
  std::int32_t count = 0;
  if (!ReadPanelInt(file, &count, &budget)) {
    if (widget != given) Discard(widget);
    return given ? widget : nullptr;
  }
  const auto n = static_cast<std::uint32_t>(count);
  // Each child needs at least its header and record.
  if (n > budget / (kHeaderSize + kRecordSize)) return widget;
  for (std::uint32_t i = 0; i < n; ++i) {
    int childOk = 0;
    ReadEntry(file, panel, cluster, nullptr, depth + 1, &budget, &childOk);
    if (!childOk) return widget;
  }
  if (budget) file->Seek(static_cast<LONGLONG>(budget), CFile::current);
  *ok = 1;
  return widget;
}

}  // namespace

bool IsInSaveSet(CWidget* widget) {
  const PanelLibraryState& lib = PanelLib();
  if (lib.saveSet == nullptr) return true;
  const std::uint32_t id = widget ? widget->GetId() : 0;
  return std::find(lib.saveSet->begin(), lib.saveSet->end(), id) != lib.saveSet->end();
}

void AddToSaveSet(CWidget* widget) {
  PanelLibraryState& lib = PanelLib();
  if (lib.saveSet == nullptr || widget == nullptr) return;
  const auto at = static_cast<std::ptrdiff_t>(std::min(lib.saveSetPosition, lib.saveSet->size()));
  lib.saveSet->insert(lib.saveSet->begin() + at, widget->GetId());
  ++lib.saveSetPosition;
}

int WriteWidgetEntry(CFile* file, CWidget* widget) {
  CWidgetCtl* ctl = widget->GetControl();
  if (ctl == nullptr || ctl->GetFactory() == nullptr) return 0;
  try {
    WidgetRecord record{};
    ctl->ToRecord(record);
    FillRecord(widget, record);
    std::vector<BYTE> body(record.bytes, record.bytes + kRecordSize);
    CAction* primary = widget->GetPrimaryAction();
    CAction* minimum = widget->GetMinimumAction();
    PutString(body, ctl->CaptionText());
    PutString(body, widget->GetAliasText());
    PutString(body, primary->GetChannelText());
    PutString(body, primary->GetData1Text());
    PutString(body, primary->GetData2Text());
    PutString(body, minimum->GetChannelText());
    PutString(body, minimum->GetData1Text());
    PutString(body, minimum->GetData2Text());
    PutString(body, widget->HasTrack() ? widget->GetTrackText() : widget->GetPortText());
    PanelClassId id;
    ctl->GetFactory()->GetClassId(&id);
    const ULONGLONG start = file->GetPosition();
    BYTE header[kHeaderSize];
    std::memcpy(header, id.bytes, 16);
    Put32(header + 16, kRecordSize);
    file->Write(header, kHeaderSize);
    file->Write(body.data(), static_cast<UINT>(body.size()));
    if (auto* cluster = dynamic_cast<CWCluster*>(widget)) {
      BYTE count[4];
      Put32(count, cluster->GetChildCount());
      file->Write(count, 4);
      for (int i = 0; i < cluster->GetChildCount(); ++i) {
        if (!WriteWidgetEntry(file, cluster->GetChild(i))) {
          file->Seek(static_cast<LONGLONG>(start), CFile::begin);
          return 0;
        }
      }
    }
    const ULONGLONG end = file->GetPosition();
    Put32(header + 16, static_cast<std::int32_t>(end - start - kHeaderSize));
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    file->Write(header, kHeaderSize);
    file->Seek(static_cast<LONGLONG>(end), CFile::begin);
    return 1;
  } catch (const CException&) {
    return 0;
  }
}

CWidget* ReadWidgetEntry(CFile* file, CPanel* panel, CWCluster* parent, int* ok, std::uint64_t limit,
                         CWidget* into) {
  int done = 0;
  CWidget* widget = nullptr;
  try {
    const ULONGLONG length = file->GetLength();
    const ULONGLONG position = file->GetPosition();
    std::uint64_t budget = length > position ? length - position : 0;
    if (limit < budget) budget = limit;
    widget = ReadEntry(file, panel, parent, into, 1, &budget, &done);
  } catch (const CException&) {
    done = 0;
  }
  if (ok) *ok = done;
  return widget;
}

CWidget* CloneWidget(CWidget* widget, CWCluster* target) {
  CWidgetCtl* ctl = widget->GetControl();
  if (ctl == nullptr) return nullptr;
  if (target == nullptr) target = dynamic_cast<CWCluster*>(widget->GetParentWidget());
  CWidget* copy = CreateWidget(ctl->GetType(), widget->GetOwner(), target);
  if (copy == nullptr) return nullptr;
  copy->CopyFrom(*widget);
  if (auto* cluster = dynamic_cast<CWCluster*>(widget)) {
    auto* into = static_cast<CWCluster*>(copy);
    for (int i = cluster->GetChildCount() - 1; i >= 0; --i) CloneWidget(cluster->GetChild(i), into);
  }
  return copy;
}
