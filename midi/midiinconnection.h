// MIDI remote control: CMidiInConnection describes one incoming MIDI message and, when it
// arrives, hands the value it carries to its connection group, which moves the parameter and
// every other connection bound to it. CMidiInConnectionMgr, one per sequence (its automation
// host owns it), observes the MIDI input monitor, keeps the attached connections in ten indexes
// keyed by channel and message number, passes each message only to the connections whose key it
// matches, and learns the layout of system-exclusive messages for the remote-control dialogs.
//
// Lock order on the input path: monitor, dispatcher, connection. A connection computes its value
// under its own lock but notifies its group after leaving it, so the automation server may call
// back into the connection from its own threads. Attaching, detaching and the key setters run on
// the user-interface thread.
//
// The sequencer core makes connections and hosts through the factory the MIDI engine installs
// (core/connection_services.h); without one nothing can be made (E_FAIL) and a sequence's host
// has no dispatcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "base/collections.h"
#include "core/connection_services.h"
#include "midi/inputmonitor.h"
#include "midi/midiconnection.h"

class CMidiInConnectionMgr;

namespace kv::midi {
// The MIDI engine's factory: installs it unless another one is installed, and takes it out.
void InstallMidiConnectionFactory();
void RemoveMidiConnectionFactory();
}  // namespace kv::midi

enum eValueMode : DWORD {
  VALUEMODE_ABSOLUTE = 0,
  VALUEMODE_TOGGLE = 1,
  VALUEMODE_STEP = 2,
  VALUEMODE_FACTOR = 3,
};

// The source a group is told of when a connection notifies without naming itself.
inline IParamConnection* const kAnonymousSource = reinterpret_cast<IParamConnection*>(~std::uintptr_t{0});

class CMidiInConnection : public CBaseMidiConnection {
 public:
  // A new unattached connection for the document with the dispatcher, one reference; the
  // dispatcher starts observing. E_UNEXPECTED without a dispatcher, E_FAIL when it cannot
  // observe or no MIDI engine is installed; *out is written only on success.
  static HRESULT Create(CMidiInConnection** out, IAutomationDoc* document, CMidiInConnectionMgr* dispatcher,
                        DWORD_PTR owner) {
    return kv::midi::CreateInConnection(out, document, dispatcher, owner);
  }

  // The key setters re-index an attached connection.
  HRESULT SetMsgType(DWORD type) override;
  HRESULT SetControllerNumber(WORD number) override;
  HRESULT SetNoteNumber(WORD number) override;
  HRESULT SetNrpnNumber(WORD number) override;
  HRESULT SetRpnNumber(WORD number) override;
  HRESULT SetChannel(WORD channel) override;
  HRESULT SetPort(WORD port) override;
  HRESULT SetSysxPrefix(const BYTE* bytes, DWORD length) override;
  // Records the change from the previous value.
  void SetValue(double value) override;
  // The record, then attached flag, value mode, all channels, keep, user value, step table and
  // factor table. Load leaves the connection detached and answers E_FAIL when status is 4.
  HRESULT Save(CFile* file, void* a, int* b) override;
  HRESULT Load(CFile* file, void* a, int* status) override;
  HRESULT Initialize() override;
  // Only stores the value.
  HRESULT OnNotify(double value) override;

  virtual void OnMidiMessage(CEvent* event);
  // 1 when the message is this connection's (also while inactive).
  virtual BOOL OnSysx(CEvent* event);
  virtual void OnNoteOff(int note, int channel);
  virtual BOOL GetAnonymousNotify();
  // The previous value.
  virtual BOOL SetAnonymousNotify(BOOL on);
  // S_FALSE when attached already / not attached; E_FAIL without a dispatcher.
  virtual HRESULT Attach();
  virtual HRESULT Detach();

  using CBaseMidiConnection::CopyTo;
  // The base copy with value mode, all channels, keep, user value and both tables.
  HRESULT CopyTo(CMidiInConnection* target);
  // A copy for another document with the same dispatcher; null on failure.
  CMidiInConnection* Clone(IAutomationDoc* document);

  HRESULT AddStep(WORD messageValue, float step);
  HRESULT ClearSteps();
  HRESULT AddFactor(WORD messageValue, float factor);

  HRESULT PunchOutNow();
  BOOL IsNotPunched();
  void SetPunched(BOOL punched);

  double TaperInput(double p) { return TaperInputValue(p); }

  BOOL IsAttached();
  void SetAttachedFlag(BOOL attached);
  DWORD GetValueMode();
  void SetValueMode(DWORD mode);
  BOOL GetAllChannels();
  void SetAllChannels(BOOL on);
  BOOL GetKeep();
  void SetKeep(BOOL keep);
  double GetUserValue();
  void SetUserValue(double value);
  double GetLastChange();
  CMidiInConnectionMgr* GetDispatcher() const { return m_pDispatcher; }
  void SetDispatcher(CMidiInConnectionMgr* dispatcher) { m_pDispatcher = dispatcher; }
  // The steps of Create after the factory: cleared state and the dispatcher, which starts
  // observing. On failure the new connection is released (E_UNEXPECTED without a dispatcher,
  // E_FAIL when it cannot observe); on success it is handed out.
  HRESULT JoinDispatcher(CMidiInConnectionMgr* dispatcher, CMidiInConnection** out);
  // Under the lock: the channel field as the dispatcher indexes it (no re-indexing).
  void SetChannelField(WORD channel);

 protected:
  friend class CParamConnection<CBaseMidiConnection>;
  CMidiInConnection() = default;
  ~CMidiInConnection() override = default;

  // Stores v and notifies the group (outside the lock); nothing without a group.
  void NotifyGroup(double v);
  // A key change: detach, set, attach again.
  template <class Set>
  HRESULT Rekey(Set set);

 private:
  DWORD m_attached = 0;
  DWORD m_valueMode = VALUEMODE_ABSOLUTE;
  DWORD m_allChannels = 0;
  std::map<WORD, float> m_factors;
  std::map<WORD, float> m_steps;
  CMidiInConnectionMgr* m_pDispatcher = nullptr;  // not counted
  DWORD m_keep = 0;
  DWORD m_punched = 0;
  double m_userValue = 0.0;
  double m_lastChange = 0.0;
  DWORD m_anonymousNotify = 1;
};

// Makes a MIDI input connection through the connection base's CreateInstance: registered with the
// automation document, initialised, carrying the owner word, with one reference. It does not join
// a dispatcher (the engine's connection factory and Create do that next).
HRESULT CreateMidiInConnection(CMidiInConnection** out, IAutomationDoc* document, DWORD_PTR owner);

class CMidiInConnectionMgr : public CMidiInputMonitor::CEventObserver {
 public:
  enum IndexKind {
    kControllers = 0,
    kNrpn,
    kRpn,
    kNotes,
    kWheel,
    kAftertouch,
    kSysx7,
    kSysx8,
    kSysx9,
    kSysxShort,
    kIndexCount,
  };

  CMidiInConnectionMgr();
  ~CMidiInConnectionMgr() override;
  CMidiInConnectionMgr(const CMidiInConnectionMgr&) = delete;
  CMidiInConnectionMgr& operator=(const CMidiInConnectionMgr&) = delete;

  void OnMessage(DWORD message) override;
  void OnEvent(CEvent* event) override;
  virtual HRESULT SetLearnedPrefix(const BYTE* bytes, DWORD length);
  virtual HRESULT SetLearnedSuffix(const BYTE* bytes, DWORD length);
  virtual HRESULT SetReferenceMessage(const BYTE* bytes, DWORD length);
  virtual HRESULT SetPreviousMessage(const BYTE* bytes, DWORD length);

  // Joins the input monitor once; E_FAIL when it cannot.
  HRESULT Start();
  BOOL IsObserving();
  HRESULT AttachConnection(CMidiInConnection* connection);
  HRESULT DetachConnection(CMidiInConnection* connection);

  // Learning, switched by the remote-control dialogs.
  void SetLearning(BOOL on, int step = 0);
  BOOL IsLearning();
  int GetLearnStep();
  DWORD GetLearnedType();
  std::vector<BYTE> GetLearnedPrefix();
  std::vector<BYTE> GetLearnedSuffix();
  WORD GetLearnedNote();
  WORD GetLearnedController();
  WORD GetLearnedNrpn();
  WORD GetLearnedRpn();
  WORD GetLearnedChannel();

  // The connection under a key's duplicate index (no reference added); null when none.
  CMidiInConnection* Lookup(IndexKind index, DWORD key, int duplicate);

 private:
  struct Block {
    BYTE* bytes = nullptr;
    DWORD length = 0;
  };
  // The masks are written under the lock and read without it by the quick test of each message.
  struct Index {
    CDict<unsigned long, CMidiInConnection*> entries;
    WORD buckets[64] = {};
    std::atomic<DWORD> bucketMask{0};
    WORD channels[16] = {};
    std::atomic<WORD> channelMask{0};
  };
  struct Key {
    IndexKind index;
    DWORD key;
    int bucket;   // -1: none
    int channel;  // -1: none
  };

  // Under the lock.
  HRESULT KeyOf(CMidiInConnection* connection, Key* key);
  HRESULT IndexOne(CMidiInConnection* connection);
  HRESULT UnindexOne(CMidiInConnection* connection);
  void CloseGap(Index& index, DWORD key, int from);
  bool Passes(const Index& index, int bucket, int channel) const;
  // Before any parsing or locking: a plain controller, note or note-off that no connection can
  // take is only recorded. True when the message needs nothing more.
  bool QuickReject(DWORD message);
  // The last-message record, packed: type, channel (-1: kept), note, controller, NRPN and RPN
  // numbers.
  void Record(DWORD type, int channel, int field, int number);
  static constexpr int kFieldNone = 0, kFieldNote = 1, kFieldController = 2, kFieldNrpn = 3, kFieldRpn = 4;
  void DispatchNoteOff(int note, int channel);
  void DispatchSysx(CEvent* event);
  void Learn(const BYTE* bytes, DWORD length);
  void Deliver(IndexKind kind, DWORD key, CEvent* event);
  static HRESULT Replace(Block* block, const BYTE* bytes, DWORD length);
  static void Free(Block* block);

  CHeapCriticalSection* m_pLock;
  BOOL m_observing = FALSE;
  std::atomic<BOOL> m_learning{FALSE};
  int m_learnStep = 0;
  Block m_reference, m_previous, m_learnedPrefix, m_learnedSuffix;
  std::atomic<std::uint64_t> m_record{0};
  Index m_indexes[kIndexCount];
};
