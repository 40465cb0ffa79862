// One step of the document's history for a setting that a strip control changed: its undo and
// redo run the same setter with the old and the new value. The setter reaches the project through
// the document and the track's index, never through the control, which may be gone by then.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "core/track.h"
#include "views/trackview/controls/tvcontrol.h"

template <class T>
class CTVSettingUndo final : public CUndoAction {
 public:
  // False when the setting's owner is gone.
  using Setter = std::function<BOOL(T)>;
  CTVSettingUndo(std::string name, T before, T after, Setter setter)
      : m_name(std::move(name)), m_before(std::move(before)), m_after(std::move(after)), m_setter(std::move(setter)) {
    m_state = kDone;
  }
  std::string GetName() override { return m_name; }
  BOOL Undo() override { return Run(m_before, kUndone); }
  BOOL Redo() override { return Run(m_after, kDone); }

 private:
  BOOL Run(const T& value, State next) {
    if (!m_setter(value)) return FALSE;
    m_state = next;
    return TRUE;
  }
  std::string m_name;
  T m_before;
  T m_after;
  Setter m_setter;
};

// Files a change that has been applied; an unchanged value files nothing.
template <class T>
void RecordSettingChange(CKorvantaDoc* document, std::string name, T before, T after,
                         typename CTVSettingUndo<T>::Setter setter) {
  if (document == nullptr || before == after) return;
  auto* step = new CTVSettingUndo<T>(std::move(name), std::move(before), std::move(after), std::move(setter));
  if (!document->GetUndoHistory().Add(step)) delete step;
}

// A setting of the track at an index of the document's sequence: `store` writes it (false when
// the track is gone), `read` gives it back.
template <class T>
struct TrackSetting {
  T (*read)(CTrack* track);
  BOOL (*store)(CKorvantaDoc* document, int trackIndex, T value);
  // The hint the views get when an undo step changes it.
  int hint;
};

// Stores a value in the site's track (its context) and files the change as one step whose undo
// and redo store the old and the new value again, mark the project modified and tell the views.
// Returns whether the setting changed.
template <class T>
BOOL ChangeTrackSetting(CTVControlSite* site, const TrackSetting<T>& setting, T value, std::string name) {
  CTrack* track = site != nullptr ? static_cast<CTrack*>(site->GetContext()) : nullptr;
  CKorvantaDoc* document = site != nullptr ? site->GetDocument() : nullptr;
  if (track == nullptr || document == nullptr) return FALSE;
  const int index = track->GetTrackIndex();
  const T before = setting.read(track);
  if (!setting.store(document, index, value)) return FALSE;
  const T after = setting.read(track);
  RecordSettingChange<T>(document, std::move(name), before, after, [document, index, setting](T stored) {
    if (!setting.store(document, index, stored)) return FALSE;
    document->SetModifiedFlag(TRUE);
    document->NotifyViews(nullptr, setting.hint, static_cast<LONG>(index));
    return TRUE;
  });
  return before != after ? TRUE : FALSE;
}
