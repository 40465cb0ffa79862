// What the model takes from the MIDI engine's parameter connections: the factory through which it
// makes its automation hosts, remote-control connections and track connection sets, and the
// automation side (IParamConnection) of the engine's connection classes, which the model names
// but never declares.
//
// The MIDI engine installs its factory when it starts (SetMidiConnectionFactory); without one
// nothing can be made (E_FAIL) and a sequence's host has no dispatcher. The casts are installed
// by the engine's files that define the connection classes, as the program loads, so they hold
// wherever such a connection can exist, also while no factory is installed.
#pragma once

#include <atomic>

#include "automation/automation.h"
#include "platform/win/types.h"

class CFile;
class CMidiAutomationHost;
class CMidiInConnection;
class CMidiInConnectionMgr;
class CTrack;
class CTrackConnections;
class CTrackMidiOutConnection;

namespace kv::midi {

class IMidiConnectionFactory {
 public:
  virtual ~IMidiConnectionFactory() = default;
  // CreateMidiAutomationHost: a host with its dispatcher and remote-control list, one reference.
  virtual HRESULT CreateAutomationHost(CMidiAutomationHost** out) = 0;
  // CMidiInConnection::Create.
  virtual HRESULT CreateInConnection(CMidiInConnection** out, IAutomationDoc* document,
                                     CMidiInConnectionMgr* dispatcher, DWORD_PTR owner) = 0;
  // The connection's record: CMidiInConnection::Save and Load.
  virtual HRESULT SaveInConnection(CMidiInConnection* connection, CFile* file, void* a, int* b) = 0;
  virtual HRESULT LoadInConnection(CMidiInConnection* connection, CFile* file, void* a, int* status) = 0;
  // A loaded remote-control connection put to work: it follows the group's notify mode, is
  // active, bound to its group and attached to its dispatcher.
  virtual HRESULT PutToWork(CMidiInConnection* connection) = 0;
  // CTrackConnections::Create: a track's set with its standard connections for the document
  // (null: the one of the track's sequence).
  virtual HRESULT CreateTrackConnections(CTrack* track, IAutomationDoc* document, CTrackConnections** out) = 0;
};

namespace detail {
inline std::atomic<IMidiConnectionFactory*> g_midiConnectionFactory{nullptr};
inline std::atomic<IParamConnection* (*)(CMidiInConnection*)> g_inConnectionCast{nullptr};
inline std::atomic<IParamConnection* (*)(CTrackMidiOutConnection*)> g_outConnectionCast{nullptr};
}  // namespace detail

inline IMidiConnectionFactory* MidiConnectionFactory() {
  return detail::g_midiConnectionFactory.load(std::memory_order_acquire);
}
// Null: back to no MIDI engine. The object must outlive its installation.
inline void SetMidiConnectionFactory(IMidiConnectionFactory* factory) {
  detail::g_midiConnectionFactory.store(factory, std::memory_order_release);
}

// CMidiInConnection::Create: a new unattached connection for the document with the dispatcher,
// one reference, made by the installed factory. E_POINTER for a null out, E_FAIL without a
// factory; *out is written only on success.
inline HRESULT CreateInConnection(CMidiInConnection** out, IAutomationDoc* document, CMidiInConnectionMgr* dispatcher,
                                  DWORD_PTR owner) {
  if (out == nullptr) return E_POINTER;
  IMidiConnectionFactory* factory = MidiConnectionFactory();
  if (factory == nullptr) return E_FAIL;
  return factory->CreateInConnection(out, document, dispatcher, owner);
}

// Set once by the file that defines each class.
inline void SetInConnectionCast(IParamConnection* (*cast)(CMidiInConnection*)) {
  detail::g_inConnectionCast.store(cast, std::memory_order_release);
}
inline void SetOutConnectionCast(IParamConnection* (*cast)(CTrackMidiOutConnection*)) {
  detail::g_outConnectionCast.store(cast, std::memory_order_release);
}

}  // namespace kv::midi

// The connection as the automation server sees it; null for null. The model reaches a
// connection only through this and the factory, never through the engine's classes themselves.
inline IParamConnection* AsParamConnection(CMidiInConnection* connection) {
  return connection != nullptr ? kv::midi::detail::g_inConnectionCast.load(std::memory_order_acquire)(connection)
                               : nullptr;
}
inline IParamConnection* AsParamConnection(CTrackMidiOutConnection* connection) {
  return connection != nullptr ? kv::midi::detail::g_outConnectionCast.load(std::memory_order_acquire)(connection)
                               : nullptr;
}
