#include "platform/vcl/classes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace vcl {

// ---- components ----------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  while (!fComponents.empty()) {
    TComponent* last = fComponents.back();
    fComponents.pop_back();
    last->fOwner = nullptr;
    delete last;
  }
  if (fOwner) fOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : fComponents)
    if (SameText(c->fName, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->fOwner == this) return;
  if (component->fOwner) component->fOwner->RemoveComponent(component);
  fComponents.push_back(component);
  component->fOwner = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(fComponents.begin(), fComponents.end(), component);
  if (it == fComponents.end()) return;
  fComponents.erase(it);
  component->fOwner = nullptr;
}

bool TComponent::GetTextProp(std::string_view, std::string&) const { return false; }
bool TComponent::SetTextProp(std::string_view, const std::string&) { return false; }

// ---- collections ---------------------------------------------------------------------------

int TCollectionItem::Index() const {
  if (!fCollection) return -1;
  for (int i = 0; i < fCollection->Count(); ++i)
    if (fCollection->Items(i) == this) return i;
  return -1;
}

TCollection::TCollection(TItemFactory factory) : fFactory(std::move(factory)) {}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Add() {
  std::unique_ptr<TCollectionItem> item = fFactory();
  item->fCollection = this;
  fItems.push_back(std::move(item));
  return fItems.back().get();
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  fItems.erase(fItems.begin() + index);
}

void TCollection::Clear() { fItems.clear(); }

void TCollection::Truncate(int count) {
  if (count >= 0 && static_cast<size_t>(count) < fItems.size()) fItems.resize(static_cast<size_t>(count));
}

// ---- streams -------------------------------------------------------------------------------

std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fFileName(fileName) {
  const std::string path = ToNativePath(fileName);
  if (mode == fmCreate) {
    fFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fFd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + LastErrorText());
    return;
  }
  int flags = O_RDONLY;
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  fFd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fFd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + LastErrorText());
}

TFileStream::~TFileStream() {
  if (fFd >= 0) ::close(fFd);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fFd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fFd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fFd, offset, whence);
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  if (fPos >= fData.size()) return 0;
  const std::size_t n = std::min(count, fData.size() - fPos);
  std::copy_n(fData.data() + fPos, n, static_cast<char*>(buffer));
  fPos += n;
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (fPos > fData.size()) fData.resize(fPos, '\0');
  const char* p = static_cast<const char*>(buffer);
  const std::size_t overlap = std::min(count, fData.size() - fPos);
  std::copy_n(p, overlap, fData.begin() + static_cast<std::ptrdiff_t>(fPos));
  fData.append(p + overlap, count - overlap);
  fPos += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = static_cast<std::int64_t>(fPos);
  if (origin == TSeekOrigin::soEnd) base = static_cast<std::int64_t>(fData.size());
  const std::int64_t target = base + offset;
  if (target < 0) return -1;
  fPos = static_cast<std::size_t>(target);
  return target;
}

// ---- string lists --------------------------------------------------------------------------

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Strings(i), s)) return i;
  return -1;
}

std::string TStrings::Text() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    r += Strings(i);
    r += "\r\n";
  }
  return r;
}

void TStrings::SetText(std::string_view text) {
  Clear();
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      Add(std::string(text.substr(start, i - start)));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) Add(std::string(text.substr(start)));
}

void TStrings::Assign(const TStrings& other) {
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.Count(); ++i) Add(other.Strings(i));
}

void TStrings::LoadFromFile(const std::string& fileName) {
  std::string data;
  if (!ReadFileBytes(fileName, data)) throw EFOpenError("Cannot open file \"" + fileName + "\". " + LastErrorText());
  SetText(data);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  if (!WriteFileAtomic(fileName, Text()))
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + LastErrorText());
}

int TStringList::Add(const std::string& s) {
  fItems.push_back(s);
  return Count() - 1;
}

void TStringList::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  fItems.insert(fItems.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  fItems.erase(fItems.begin() + index);
}

void TStringList::Sort() {
  std::stable_sort(fItems.begin(), fItems.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

}  // namespace vcl
