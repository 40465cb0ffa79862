// CBaseMidiConnection: the parameter connection that binds one MIDI message (controller, RPN,
// NRPN, wheel, note, channel aftertouch or a system-exclusive message with a value inside) to an
// automatable parameter. It describes the message, maps between the normalised value and the
// message through a taper, builds the outgoing event and stores itself as one binary record.
//
// Input connections, output connections and the two-way remote sync connection build on it.
// Prefix, suffix and the message fields are guarded by the connection's lock; GetValue and
// SetValue use none. Whatever the sequencer core calls of these classes is virtual or inline, so
// the core reaches them without linking the MIDI engine.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/mix/paramconnection.h"

class CEvent;
class CFile;

enum eMsgType : DWORD {
  MSG_CONTROLLER = 0,
  MSG_NRPN = 1,
  MSG_RPN = 2,
  MSG_SYSX_BYTE = 3,
  MSG_SYSX_MSB_FIRST = 4,
  MSG_SYSX_LSB_FIRST = 5,
  MSG_WHEEL = 6,
  MSG_NOTE_ON = 7,
  MSG_NOTE_ON_OFF = 8,
  MSG_CHANNEL_PRESSURE = 9,
};

enum eTaper : DWORD {
  TAPER_DB = 0,
  TAPER_LINEAR = 1,
  TAPER_UNITY_DETENT = 2,
};

KV_GUID(PARAMTYPE_EXTERNAL_MIDI_RPN, 0xB7BDD95C, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(PARAMTYPE_EXTERNAL_MIDI_NRPN, 0xB7BDD95D, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(PARAMTYPE_EXTERNAL_MIDI_WHEEL, 0x6E8D8B0F, 0x627B, 0x4CA0, 0x81, 0xDE, 0xF6, 0x71, 0x2F, 0x34, 0x5D, 0x54);
KV_GUID(PARAMTYPE_EXTERNAL_MIDI_PRESSURE, 0xB05FF56C, 0xC049, 0x4665, 0x8A, 0xDC, 0x57, 0x0B, 0xA3, 0x47, 0xD4, 0x9F);

namespace kv::midi {
// A system-exclusive event holds at most this many bytes: prefix, value bytes and suffix of a
// connection must fit, whatever its value width.
inline constexpr int kMaxSysxEventBytes = 254;
inline constexpr int kMaxSysxValueBytes = 2;
// Load statuses of the record.
inline constexpr int kRecordShortRead = 4;

bool IsSysxType(DWORD type);
bool Is14BitType(DWORD type);
// The message value's bytes inside a system-exclusive message: 1, 2, or 0 for other types.
int SysxValueWidth(DWORD type);
// 7-bit and 14-bit message values of a position 0..1: rounded half up, clamped.
int ToMessage7(double p);
int ToMessage14(double p);
}  // namespace kv::midi

class CBaseMidiConnection : public CParamConnection<CBaseMidiConnection> {
 public:
  HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) override;
  // Prefix and suffix become one zero byte each.
  HRESULT Initialize() override;

  virtual HRESULT SetMsgType(DWORD type);
  virtual HRESULT SetControllerNumber(WORD number);
  virtual HRESULT SetNoteNumber(WORD number);
  virtual HRESULT SetNrpnNumber(WORD number);
  virtual HRESULT SetRpnNumber(WORD number);
  virtual HRESULT SetChannel(WORD channel);
  virtual WORD GetChannel();
  virtual HRESULT SetPort(WORD port);
  virtual HRESULT SetToggleValue(DWORD value);
  // A copy of the bytes replaces the old block. E_INVALIDARG when prefix, value and suffix could
  // not fit in one event (nothing changes); E_OUTOFMEMORY leaves no block and length 0.
  virtual HRESULT SetSysxPrefix(const BYTE* bytes, DWORD length);
  virtual HRESULT SetSysxSuffix(const BYTE* bytes, DWORD length);
  virtual double GetValue();
  virtual void SetValue(double value);
  // The record; a and b pass through to the classes that continue it. A write failure answers
  // STG_E_WRITEFAULT, else the neutral value's answer.
  virtual HRESULT Save(CFile* file, void* a, int* b);
  // Reads the record; a short read or a length beyond the bytes left sets *status to 4.
  virtual HRESULT Load(CFile* file, void* a, int* status);
  virtual HRESULT CopyTo(CBaseMidiConnection* target);
  virtual HRESULT ReadMessageFromParameter();
  virtual BOOL MatchesParameter();
  virtual BOOL GetFollowNotifyMode();
  virtual void SetFollowNotifyMode(BOOL on);

  // ---- reads, under the lock ----
  DWORD GetMsgType() {
    Guard guard(this);
    return m_msgType;
  }
  WORD GetControllerNumber() {
    Guard guard(this);
    return m_controller;
  }
  WORD GetNoteNumber() {
    Guard guard(this);
    return m_note;
  }
  WORD GetNrpnNumber() {
    Guard guard(this);
    return m_nrpn;
  }
  WORD GetRpnNumber() {
    Guard guard(this);
    return m_rpn;
  }
  WORD GetPort() {
    Guard guard(this);
    return m_port;
  }
  DWORD GetToggleValue() {
    Guard guard(this);
    return m_toggleValue;
  }
  // The block stays the connection's.
  HRESULT GetSysxPrefix(const BYTE** bytes, DWORD* length);
  HRESULT GetSysxSuffix(const BYTE** bytes, DWORD* length);

  // While inactive, input is ignored and nothing is sent.
  BOOL IsInactive() {
    Guard guard(this);
    return m_inactive != 0 ? TRUE : FALSE;
  }
  void SetInactive(BOOL inactive) {
    Guard guard(this);
    m_inactive = inactive ? 1 : 0;
  }
  void SetTaper(DWORD kind) {
    Guard guard(this);
    m_taper = kind;
  }
  DWORD GetTaper() {
    Guard guard(this);
    return m_taper;
  }
  void SetDbRange(std::int32_t floor, std::int32_t ceiling) {
    Guard guard(this);
    m_dbFloor = floor;
    m_dbCeiling = ceiling;
  }
  void SetMargin(double margin) {
    Guard guard(this);
    m_margin = margin;
  }
  double GetMargin() {
    Guard guard(this);
    return m_margin;
  }

  // The word its creator gave it.
  DWORD_PTR GetOwnerWord() const { return m_ownerWord; }
  void SetOwnerWord(DWORD_PTR owner) { m_ownerWord = owner; }

  // Position 0..1 of the message from the parameter value, and back.
  double TaperOutput(double x);
  double TaperInputValue(double p);
  // The message of value v into the event (its time kept); the taper's position into *mapped
  // when given. E_NOTIMPL for MSG_NOTE_ON and unknown types, E_INVALIDARG for a
  // system-exclusive message that would not fit in an event; the event is then unchanged.
  HRESULT BuildMessage(double v, CEvent* event, double* mapped);

 protected:
  friend class CParamConnection<CBaseMidiConnection>;
  CBaseMidiConnection() = default;
  ~CBaseMidiConnection() override;

  // TaperOutput and BuildMessage for callers that hold the lock already.
  double TaperOutputHeld(double x) const;
  // The same for a taper and decibel range read before.
  static double TaperOutputOf(DWORD taper, std::int32_t dbFloor, std::int32_t dbCeiling, double x);
  HRESULT BuildMessageHeld(double v, CEvent* event, double* mapped) const;
  // Under the lock: replaces a block; false when it cannot be allocated (the block is then gone).
  static bool ReplaceBlock(BYTE** block, DWORD* length, const BYTE* bytes, DWORD n);
  // Under the lock: whether a prefix and suffix of these lengths fit in one event.
  static bool FitsEvent(DWORD prefix, DWORD suffix);

  DWORD m_msgType = MSG_CONTROLLER;
  WORD m_controller = 0;
  BYTE* m_prefix = nullptr;
  DWORD m_prefixLength = 0;
  BYTE* m_suffix = nullptr;
  DWORD m_suffixLength = 0;
  WORD m_nrpn = 0;
  WORD m_rpn = 0;
  WORD m_note = 0;
  WORD m_channel = 0;
  WORD m_port = 0;
  DWORD m_inactive = 1;
  DWORD m_toggleValue = 0;
  std::int32_t m_dbFloor = -96;
  std::int32_t m_dbCeiling = 0;
  DWORD m_taper = TAPER_LINEAR;
  std::atomic<double> m_value{0.0};
  double m_margin = 0.0;
  DWORD m_followNotify = 0;
  DWORD_PTR m_ownerWord = 0;
};

// The value carried by a group's change as an output sends it: the group's offset combined by
// the controller (pan, volume, others) on channel 0; unchanged on other channels. Clamped 0..1.
namespace kv::midi {
float CombinePanOffset(float v, float o);
double CombineOffset(WORD controller, WORD channel, double v, double o);
}  // namespace kv::midi
