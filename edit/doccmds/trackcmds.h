// The track property commands the document builds: each asks for its value in a dialog (value
// -1) and sets it on the target tracks. Identities and least behaviour; the dialogs come with
// the track view.
#pragma once

#include <cstdint>
#include <string>

#include "app/selection/selection.h"
#include "app/undo/command.h"

class CCmdSetTrackProperty : public CCommand, public IForEachTrack {
 public:
  explicit CCmdSetTrackProperty(std::int32_t value) : m_value(value) {}
  // The value's dialog; the stand-in answers Cancel.
  BOOL RunInteractive(CSelection* selection) override;
  int Visit(CSelection*, CTrack*) override { return kVisitNext; }
  // The hint the document sends after the run (0: none) and its parameter.
  virtual int GetUpdateHint() const { return 0; }

  std::int32_t m_value;
  std::uint32_t m_word = 0;
};

class CCmdTrackName : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32915; }
  int GetUpdateHint() const override { return 5; }
  std::string m_name;
};

class CCmdTrackMute : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32916; }
};

class CCmdTrackPort : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32918; }
  int GetUpdateHint() const override { return 7; }
  std::int32_t m_word1 = 0;
  std::int32_t m_word2 = 0;
};

class CCmdTrackChan : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32919; }
  int GetUpdateHint() const override { return 7; }
  std::int32_t m_extra = -1;
};

class CCmdTrackKeyPlus : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32920; }
  std::int32_t m_extra = 0;
};

class CCmdTrackVelPlus : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32921; }
  std::int32_t m_extra = 0;
};

class CCmdTrackTimePlus : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32922; }
  std::int32_t m_extra = 0;
};

class CCmdTrackBank : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32923; }
  int GetUpdateHint() const override { return 8; }
  std::int32_t m_extra = -1;
};

class CCmdTrackPatch : public CCmdSetTrackProperty {
 public:
  using CCmdSetTrackProperty::CCmdSetTrackProperty;
  UINT GetCommandId() override { return 32924; }
  int GetUpdateHint() const override { return 9; }
  std::int32_t m_extra = -1;
};

// Empties the target tracks; no value, no dialog.
class CCmdTrackWipe : public CCommand, public IForEachTrack {
 public:
  UINT GetCommandId() override { return 32931; }
  int Visit(CSelection*, CTrack*) override { return kVisitNext; }
};
