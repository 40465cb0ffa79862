// The component classes the mail programs are built from: ownership trees of components,
// collections of owned items, byte streams and string lists.
//
// Ownership: a component owns the components created with it as owner and destroys them with
// itself (the last created first); deleting an owned component takes it out of its owner's list.
// A collection owns its items. None of these classes is thread-safe by itself: whoever shares one
// between threads guards it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/sysutils.h"

namespace vcl {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

class TPersistent : public TObject {};

using TNotifyEvent = std::function<void(TObject* sender)>;

// ---- components ----------------------------------------------------------------------------

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return fOwner; }
  const std::string& Name() const { return fName; }
  void SetName(std::string name) { fName = std::move(name); }

  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int index) const { return fComponents.at(static_cast<size_t>(index)); }
  // The owned component of that name (case ignored); null when there is none.
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  // Called once the component's stored properties have been read (after the owner's form was
  // built); components that act on their stored state override it.
  virtual void Loaded() {}

  // Published text properties by name ("Caption", "Hint"...), as the streaming system and the
  // translator reach them. A class that publishes none answers false.
  virtual bool GetTextProp(std::string_view name, std::string& value) const;
  virtual bool SetTextProp(std::string_view name, const std::string& value);

 private:
  TComponent* fOwner = nullptr;
  std::string fName;
  std::vector<TComponent*> fComponents;
};

// ---- collections ---------------------------------------------------------------------------

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  TCollection* Collection() const { return fCollection; }
  // Position in the collection, -1 while it belongs to none.
  int Index() const;

 private:
  friend class TCollection;
  TCollection* fCollection = nullptr;
};

class TCollection : public TPersistent {
 public:
  // Makes the items of the collection's one item class.
  using TItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;
  explicit TCollection(TItemFactory factory);
  ~TCollection() override;

  // Appends a new item of the item class and returns it.
  TCollectionItem* Add();
  int Count() const { return static_cast<int>(fItems.size()); }
  TCollectionItem* Items(int index) const { return fItems.at(static_cast<size_t>(index)).get(); }
  void Delete(int index);
  void Clear();
  // Removes the last items until `count` remain.
  void Truncate(int count);

 private:
  TItemFactory fFactory;
  std::vector<std::unique_ptr<TCollectionItem>> fItems;
};

// ---- streams -------------------------------------------------------------------------------

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Reads up to `count` bytes; returns how many were read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes up to `count` bytes; returns how many were written.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual std::int64_t Size();
  // Bytes between the position and the end.
  std::int64_t Remaining() { return Size() - Position(); }

  // All or nothing: EReadError / EWriteError when fewer bytes move.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
};

// File modes: one of the open modes, or fmCreate; the share flags are accepted and ignored.
enum : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyNone = 0x0040,
  fmShareDenyWrite = 0x0020,
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
 public:
  // Opens or creates (fmCreate truncates) the file; EFOpenError / EFCreateError on failure.
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  const std::string& FileName() const { return fFileName; }

 private:
  std::string fFileName;
  int fFd = -1;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : fData(std::move(data)) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(fData.size()); }
  const std::string& DataString() const { return fData; }
  void Clear() {
    fData.clear();
    fPos = 0;
  }

 private:
  std::string fData;
  std::size_t fPos = 0;
};

// ---- string lists --------------------------------------------------------------------------

class TStrings : public TPersistent {
 public:
  virtual int Count() const = 0;
  virtual const std::string& Strings(int index) const = 0;
  virtual void Put(int index, const std::string& s) = 0;
  virtual int Add(const std::string& s) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  const std::string& operator[](int index) const { return Strings(index); }
  // The index of the first string equal to s, ASCII case ignored; -1 when none.
  int IndexOf(std::string_view s) const;
  // Every string followed by CR LF.
  std::string Text() const;
  // Replaces the contents by the lines of text (split at CR LF, LF or CR; a final line break
  // adds no empty line).
  void SetText(std::string_view text);
  void Assign(const TStrings& other);
  // Loads the lines of a file; EFOpenError when it cannot be read.
  void LoadFromFile(const std::string& fileName);
  // Writes Text() atomically; EFCreateError when that fails.
  void SaveToFile(const std::string& fileName) const;
};

class TStringList : public TStrings {
 public:
  int Count() const override { return static_cast<int>(fItems.size()); }
  const std::string& Strings(int index) const override { return fItems.at(static_cast<size_t>(index)); }
  void Put(int index, const std::string& s) override { fItems.at(static_cast<size_t>(index)) = s; }
  int Add(const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override { fItems.clear(); }
  // Sorts ignoring ASCII case.
  void Sort();

  std::vector<std::string>::const_iterator begin() const { return fItems.begin(); }
  std::vector<std::string>::const_iterator end() const { return fItems.end(); }

 private:
  std::vector<std::string> fItems;
};

}  // namespace vcl
