// CBaseSeqCont: the common base of the three containers of the project model (sequence, track,
// stream), and CXContainer<T>, the layer that gives a container typed access to its children.
//
// A container has an identity (GUID, name, numeric id, parent) and a placement in time: a start,
// a start offset and a length, all CXTime values on the container's converter (normally the
// sequence's time server). An attached container holds its start relative to its parent's
// absolute start; an orphan holds it as an absolute time. The start is kept in UTicks form; the
// length follows the form of the start offset. The absolute start, the offset start (start plus
// offset) and the end are cached and marked dirty whenever a time they depend on changes.
//
// The base owns only its name, its times and its caches; children are owned by the concrete
// container's collection. Not locked: containers are changed on the user-interface thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/collections.h"
#include "core/xtime.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CFile;
class CShapeEvent;

class CBaseSeqCont {
 public:
  // Forms of the *As readings, as CXTimeCache::GetAs takes them.
  enum Form { kSeconds = 0, kUTicks = 1 };

  explicit CBaseSeqCont(ITimeConvert* converter);
  virtual ~CBaseSeqCont() = default;
  CBaseSeqCont(const CBaseSeqCont&) = delete;
  CBaseSeqCont& operator=(const CBaseSeqCont&) = delete;

  virtual CBaseSeqCont* GetParent() const { return m_pParent; }
  // A null parent makes the container an orphan; a first parent attaches it.
  virtual CBaseSeqCont* SetParent(CBaseSeqCont* parent);
  virtual const char* GetName() const { return m_name.GetString(); }
  virtual void SetName(const char* name);
  virtual int GetId() const { return m_nId; }
  virtual HRESULT SetId(int id);
  virtual GUID* GetGuid(GUID* out) const;
  virtual int GetChildCount() = 0;

  // E_FAIL without a parent when attaching. Switching keeps every absolute time.
  virtual HRESULT SetOrphan(BOOL orphan);
  virtual BOOL IsOrphan() const { return m_bOrphan != 0 || m_pParent == nullptr; }

  virtual const CXTime& GetStart();
  virtual const CXTime& GetStartAs(int form);
  // The absolute start; stored in UTicks form, relative to the parent when attached.
  virtual HRESULT SetStart(const CXTime& absolute);
  virtual HRESULT SetRelStart(const CXTime& relative);
  virtual CXTime* GetRelStart(CXTime* out);
  // The length follows the offset's form.
  virtual HRESULT SetStartOffset(const CXTime& offset);
  virtual const CXTime& GetStartOffset() { return m_startOffset; }
  virtual const CXTime& GetOffsetStart();
  virtual const CXTime& GetOffsetStartAs(int form);
  virtual const CXTime& GetEnd();
  virtual const CXTime& GetEndAs(int form);
  // A negative length becomes zero; a length of the other form than the offset is converted,
  // read where the offset start lies.
  virtual HRESULT SetLength(const CXTime& length);
  virtual const CXTime& GetLength() { return m_length; }
  // Offset plus length, computed on each call.
  virtual CXTime* GetEndOffset(CXTime* out);
  // E_FAIL (length zero) for an end before the offset start.
  virtual HRESULT SetEnd(const CXTime& absoluteEnd);
  // Moves the offset start and keeps the end; E_FAIL (length zero) past the end.
  virtual HRESULT SetOffsetStart(const CXTime& absolute);
  // Moves the whole container so that its offset start falls on the time.
  virtual HRESULT MoveOffsetStart(const CXTime& absolute);
  virtual HRESULT SetTimeConverter(ITimeConvert* converter);
  virtual void InvalidateTimes();
  virtual void CopyTimes(const CBaseSeqCont& other);
  // E_NOTIMPL; tracks and streams sort their children.
  virtual HRESULT Sort() { return E_NOTIMPL; }
  virtual CXTime* GetLowTime(CXTime* out);
  virtual CXTime* GetHighTime(CXTime* out);
  // E_NOTIMPL; a stream removes its events.
  virtual HRESULT RemoveAll() { return E_NOTIMPL; }
  virtual void CopyParentAndId(const CBaseSeqCont& other);
  virtual void CopyGuidAndName(const CBaseSeqCont& other);
  virtual void SwapTimes(CBaseSeqCont& other);
  virtual void SwapIdentity(CBaseSeqCont& other);

  // The converter of the container's times.
  ITimeConvert* GetTimeConverter() const { return m_start.GetConverter(); }

 protected:
  // Marks the three caches dirty (and their converted copies stale).
  void MarkCaches();
  // Exchanges the base fields that SwapIdentity names, without marking.
  void ExchangeBase(CBaseSeqCont& other, bool identity);

  GUID m_guid{};
  CString m_name;
  CBaseSeqCont* m_pParent = nullptr;
  int m_nId = -1;
  CXTime m_start;
  CXTime m_startOffset;
  CXTime m_length;
  CXTimeCache m_absStartCache;
  CXTimeCache m_offsetStartCache;
  CXTimeCache m_endCache;
  BOOL m_bOrphan = 1;

 private:
  friend HRESULT SaveSeqContBlock(CBaseSeqCont* object, CFile* file, const std::int32_t* fourth);
  friend HRESULT LoadSeqContBlock(CBaseSeqCont* object, CFile* file, std::int32_t* fourth);
};

// Typed access to the children: a sequence's tracks, a track's streams, a stream's events.
template <class T>
class CXContainer : public CBaseSeqCont {
 public:
  using CBaseSeqCont::CBaseSeqCont;

  // Null when the container keeps no child collection (a stream).
  virtual CTypedCollection<T*>* GetChildren() = 0;
  virtual T* GetChildAt(int index) {
    CTypedCollection<T*>* children = GetChildren();
    return children != nullptr ? children->GetItem(index) : nullptr;
  }
  int GetChildCount() override {
    CTypedCollection<T*>* children = GetChildren();
    return children != nullptr ? children->GetCount() : 0;
  }
  // The container's own times, then every child container's.
  HRESULT SetTimeConverter(ITimeConvert* converter) override {
    const HRESULT hr = CBaseSeqCont::SetTimeConverter(converter);
    if constexpr (std::is_base_of_v<CBaseSeqCont, T>) {
      if (CTypedCollection<T*>* children = GetChildren()) {
        const int n = children->GetCount();
        for (int i = 0; i < n; ++i) {
          if (T* child = children->GetItem(i)) child->SetTimeConverter(converter);
        }
      }
    }
    return hr;
  }
};

// The container block of a stored stream: uint32 version 1; start, start offset and length as
// time-value records (SaveXTimeValue); the 16-byte GUID; a 4-byte field; the name as one length
// byte (at most 255) and that many bytes. The project stream keeps the orphan flag in the 4-byte
// field; the work file's clip records keep the stream's id there: with fourth given, the field is
// written from it and read into it, and the orphan flag is left alone. Both return S_OK,
// E_POINTER for a null argument, or the file's failure as an HRESULT. Loading gives E_FAIL for a
// version above 1 or a short read and then leaves the object as it was; version 0 is the 4-byte
// block of nothing. On success the name is set through the object's SetName and the cached times
// are marked stale.
HRESULT SaveSeqContBlock(CBaseSeqCont* object, CFile* file, const std::int32_t* fourth = nullptr);
HRESULT LoadSeqContBlock(CBaseSeqCont* object, CFile* file, std::int32_t* fourth = nullptr);

// The stored header of a shape: uint32 version (0: nothing follows, above 1 refused), start and
// duration as time-value records, start value and end value (8-byte doubles), tag and curve
// (uint32 each). Loading a refused or short header gives E_FAIL and leaves the shape as it was.
HRESULT WriteShapeHeader(CShapeEvent* shape, CFile* file);
HRESULT ReadShapeHeader(CShapeEvent* shape, CFile* file);
