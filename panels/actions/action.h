// What a panel widget sends and receives: a MIDI channel message, system-exclusive messages, MCI
// commands, a track parameter, a script, a command, keystrokes or a control-surface command. The
// field texts are panel formulas; the action performs in the flush after a value it reads
// changed, and writes incoming values back into the variables it reads.
#pragma once

#include <cstdint>

#include "core/xtime.h"
#include "panels/engine/dependent.h"
#include "platform/win/types.h"

class CEvent;
class CTrack;
class CWidget;
class IConsoluxHostApp;

class CAction : public CDependent {
 public:
  // Kinds above the MIDI event kinds.
  enum Kind : std::int32_t {
    Command = 0x101,
    Script = 0x102,
    SameAsPrimary = 0x103,
    TrackParameter = 0x104,
    Keystrokes = 0x105,
    SurfaceCommand = 0x106,
  };
  // The most slots a list holds, and the longest message one event carries.
  static constexpr int kMaxSlots = 16384;
  static constexpr int kMaxSysxBytes = 255;

  CAction(CPanel* owner, CWidget* widget);
  ~CAction() override;

  int GetKind() override { return kDepKindAction; }
  int Update(TIME now) override;

  void SetOwner(CPanel* panel, CWidget* widget);
  CWidget* GetWidget() const { return m_pWidget; }

  // 0 success, 1 unknown kind, 2/3/4 the channel, first or last compiled text failed.
  int Define(std::int32_t kind, const char* channelText, const char* data1Text, const char* data2Text,
             std::int32_t commandBinding, std::int32_t trackParameter);
  void CopyFrom(const CAction* other, CWidget* widget);

  std::int32_t GetActionKind() const { return m_kind; }
  std::int32_t GetMidiKind() const { return m_kind < 0x100 ? m_kind : 0; }
  std::int32_t GetCommandBinding() const { return m_commandBinding; }
  std::int32_t GetTrackParameter() const { return m_trackParameter; }
  const char* GetChannelText() const { return m_pChannelText; }
  const char* GetData1Text() const { return m_pData1Text; }
  const char* GetData2Text() const { return m_pData2Text; }
  void CopyChannelText(char* buffer) const;
  void CopyData1Text(char* buffer) const;
  void CopyData2Text(char* buffer) const;
  CDependent* GetChannelNode() const { return m_pChannel; }
  CDependent* GetData1Node() const { return m_pData1; }
  CDependent* GetData2Node() const { return m_pData2; }

  int GetSlotCount() const { return m_slotCount; }
  std::int32_t GetSlotLink(int i) const { return m_pSlotLinks[i]; }
  BYTE GetSlotMask(int i) const { return m_pSlotMasks[i]; }
  BYTE GetSlotConstant(int i) const { return m_pSlotConstants[i]; }

  // One event; the cursor (0 at the start and after the last event) lets the text kinds make
  // several in turn. False when the kind makes no event.
  bool BuildEvent(CEvent* event, std::int32_t* cursor);
  void Perform(TIME now);

  bool Matches(const CEvent& event, int channel);
  bool ChannelMatches(int channel);
  void ApplyEvent(const CEvent& event);
  void RegisterTarget(CTrack* track, int add);
  bool ValidateText(const char* text, bool required);

  // System-exclusive and MCI kinds.
  void CompileSysxText(CPanel* panel, const char* text);
  bool BuildSysxEvent(CEvent* event, std::int32_t* cursor);
  bool BuildMciEvent(CEvent* event, std::int32_t* cursor);
  bool MatchesSysx(const BYTE* bytes, int length);
  void ApplySysx(const BYTE* bytes);
  // 1 when the name is a checksum name ("Checksum_" and digits), with the digits' value as start.
  static int ParseChecksumName(const char* name, int* start);

  // Track parameters.
  bool ArmTrack(int trackIndex, int value);
  bool IsTrackParameterFor(int trackIndex);
  void RefreshFromTrack();

  // Keystrokes.
  void SendKeystrokes(IConsoluxHostApp* host, const char* text);

  static bool IsTrackParameterKind(std::int32_t kind) { return kind == TrackParameter; }
  static bool IsRoutedKind(std::int32_t kind);
  static bool IsKnownKind(std::int32_t kind);

 private:
  int DefineFields(std::int32_t kind, const char* channelText, const char* data1Text, const char* data2Text,
                   std::int32_t commandBinding, std::int32_t trackParameter);
  // Hands the panel what routing compares first.
  void UpdateRouteKey();
  CDependent* CompileText(const char* text);
  CDependent* CompileTrackValue(const char* text);
  // Compiles a field into slot `pos` (and pos + 1 when wide); returns the dependent or none.
  CDependent* CompileField(const char* text, int pos, bool wide, std::int32_t* links, BYTE* masks, BYTE* constants);
  void SetChannelText(const char* text, CDependent* node) { SetField(&m_pChannelText, &m_pChannel, text, node); }
  void SetData1Text(const char* text, CDependent* node);
  void SetData2Text(const char* text, CDependent* node) { SetField(&m_pData2Text, &m_pData2, text, node); }
  void SetField(char** textField, CDependent** nodeField, const char* text, CDependent* node);
  void ClearSlots();
  void SetSlots(int count, const std::int32_t* links, const BYTE* masks, const BYTE* constants);
  int ResolveChannel();
  CTrack* GetWidgetTrack();
  void PerformTrackParameter();
  bool MayRun();

  CWidget* m_pWidget;
  CDependent* m_pChannel = nullptr;
  CDependent* m_pData1 = nullptr;
  CDependent* m_pData2 = nullptr;
  char* m_pChannelText = nullptr;
  char* m_pData1Text = nullptr;
  char* m_pData2Text = nullptr;
  std::int32_t m_kind = 0;
  std::int32_t m_commandBinding = 0;
  std::int32_t m_trackParameter = 0;
  int m_slotCount = 0;
  std::int32_t* m_pSlotLinks = nullptr;
  BYTE* m_pSlotMasks = nullptr;
  BYTE* m_pSlotConstants = nullptr;
};

namespace kv::panels {

// Where performed actions send: the MIDI engine's immediate sends and the media control
// strings. Tests and benchmarks install their own.
class IActionOutput {
 public:
  virtual ~IActionOutput() = default;
  virtual void SendToTrack(CTrack* track, const CEvent& event) = 0;
  virtual void SendToPort(int port, const CEvent& event) = 0;
  virtual void RunMciCommand(const char* command) = 0;
  // Synthetic key presses into the program's own focused window.
  virtual void SendKey(BYTE key, bool up) = 0;
};
IActionOutput& ActionOutput();
// Null: back to the engine's sends.
void SetActionOutput(IActionOutput* output);

// An MCI line that may be sent: open, play, stop, close or seek of a device alias (a plain
// name); nothing else.
bool IsAllowedMciLine(const char* line);
// The line with "%d"/"%i" conversions (flags and width allowed) replaced by the value and "%%"
// by "%"; every other "%" sequence stays as written. At most `size` - 1 characters.
void FormatMciLine(const char* line, std::int32_t value, char* out, int size);

}  // namespace kv::panels
