// Connection points: how an object hands out the outgoing interfaces that a client's sink
// implements. Only the calls a client makes to advise and unadvise a sink are used here; the
// enumerations answer E_NOTIMPL in the objects of this tree.
#pragma once

#include "platform/com/unknown.h"

KV_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
KV_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

class IConnectionPointContainer;

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The sink is asked for the point's interface and kept; *cookie names the connection.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(void** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};
KV_DEFINE_IID(IConnectionPoint, IID_IConnectionPoint)

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(void** points) = 0;
  // CONNECT_E_NOCONNECTION when the object has no point for the interface.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};
KV_DEFINE_IID(IConnectionPointContainer, IID_IConnectionPointContainer)

constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200L);
