#include "mail/common/coollections.h"

#include <cerrno>

#include "mail/common/codedecode.h"

namespace mail {

// ---- fields --------------------------------------------------------------------------------

void WriteMfdByte(vcl::TStream& stream, std::uint8_t value) { stream.WriteBuffer(&value, 1); }

std::uint8_t ReadMfdByte(vcl::TStream& stream) {
  std::uint8_t v = 0;
  stream.ReadBuffer(&v, 1);
  return v;
}

void WriteMfdInt32(vcl::TStream& stream, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  stream.WriteBuffer(b, 4);
}

std::int32_t ReadMfdInt32(vcl::TStream& stream) {
  unsigned char b[4];
  stream.ReadBuffer(b, 4);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

void WriteMfdInt64(vcl::TStream& stream, std::int64_t value) {
  const auto u = static_cast<std::uint64_t>(value);
  WriteMfdInt32(stream, static_cast<std::int32_t>(u & 0xFFFFFFFFu));
  WriteMfdInt32(stream, static_cast<std::int32_t>(u >> 32));
}

std::int64_t ReadMfdInt64(vcl::TStream& stream) {
  const auto lo = static_cast<std::uint32_t>(ReadMfdInt32(stream));
  const auto hi = static_cast<std::uint32_t>(ReadMfdInt32(stream));
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(hi) << 32) | lo);
}

void WriteMfdString(vcl::TStream& stream, std::string_view text, bool scramble) {
  const std::string bytes = scramble ? ScrambleStored(text) : std::string(text);
  // Never write what no reader would accept.
  if (bytes.size() > static_cast<size_t>(kMfdMaxString))
    throw vcl::EWriteError("String of " + vcl::IntToStr(static_cast<long long>(bytes.size())) + " bytes is too long to store");
  WriteMfdInt32(stream, static_cast<std::int32_t>(bytes.size()));
  stream.WriteBuffer(bytes.data(), bytes.size());
}

std::string ReadMfdString(vcl::TStream& stream, bool unscramble) {
  const std::int32_t len = ReadMfdInt32(stream);
  if (len < 0 || len > kMfdMaxString) throw vcl::EReadError("String length " + vcl::IntToStr(len) + " out of bounds");
  if (len > stream.Remaining()) throw vcl::EReadError("String runs past the end of the data");
  std::string bytes(static_cast<size_t>(len), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  return unscramble ? UnscrambleStored(bytes) : bytes;
}

// ---- items ---------------------------------------------------------------------------------

TCoollection* TCoollectionItem::Owner() const { return static_cast<TCoollection*>(Collection()); }

bool TCoollectionItem::ScrambleOnWrite() const { return Owner() && Owner()->WriteVersion() >= kMfdVersion2; }

bool TCoollectionItem::UnscrambleOnRead() const { return Owner() && Owner()->ReadVersion() >= kMfdVersion2; }

// ---- collections ---------------------------------------------------------------------------

TCoollection::TCoollection(TItemFactory factory) : vcl::TCollection(std::move(factory)) {}

void TCoollection::SaveToStream(vcl::TStream& stream) {
  WriteMfdInt32(stream, kMfdMagic);
  WriteMfdInt32(stream, fWriteVersion);
  WriteMfdInt32(stream, Count());
  for (int i = 0; i < Count(); ++i) GetItem(i)->SaveToStream(stream);
}

TMfdLoadResult TCoollection::LoadFromStream(vcl::TStream& stream) {
  const int before = Count();
  const std::int32_t previousVersion = fReadVersion;
  try {
    if (stream.Remaining() < 12) throw vcl::EReadError("Too short for a collection block");
    if (ReadMfdInt32(stream) != kMfdMagic) throw vcl::EReadError("Not a collection block");
    fReadVersion = ReadMfdInt32(stream);
    const std::int32_t count = ReadMfdInt32(stream);
    // Every item takes at least one byte.
    if (count > stream.Remaining()) throw vcl::EReadError("Item count " + vcl::IntToStr(count) + " exceeds the data");
    for (std::int32_t i = 0; i < count; ++i) AddItem()->LoadFromStream(stream);
  } catch (const vcl::Exception& e) {
    Truncate(before);
    fReadVersion = previousVersion;
    return {TMfdLoad::Damaged, e.Message()};
  }
  return {};
}

void TCoollection::SaveToFile(const std::string& path) {
  if (Count() == 0) {
    if (!vcl::DeleteFile(path) && errno != ENOENT)
      throw vcl::EFCreateError("Cannot delete file \"" + path + "\". " + vcl::LastErrorText());
    return;
  }
  vcl::TMemoryStream block;
  SaveToStream(block);
  // The lists hold logins and (sealed) passwords.
  if (!vcl::WriteFileAtomic(path, block.DataString(), vcl::TFileAccess::Private))
    throw vcl::EFCreateError("Cannot create file \"" + path + "\". " + vcl::LastErrorText());
}

TMfdLoadResult TCoollection::LoadFromFile(const std::string& path) {
  std::string data;
  if (!vcl::ReadFileBytes(path, data)) {
    if (errno == ENOENT) return {TMfdLoad::Missing, {}};
    return {TMfdLoad::Damaged, "Cannot read \"" + path + "\": " + vcl::LastErrorText()};
  }
  vcl::TMemoryStream stream(std::move(data));
  TMfdLoadResult r = LoadFromStream(stream);
  if (!r.ok()) r.error = "\"" + path + "\": " + r.error;
  return r;
}

TMfdLoadResult LoadListFile(TCoollection& list, const std::string& path) {
  TMfdLoadResult r = list.LoadFromFile(path);
  if (r.status != TMfdLoad::Damaged) return r;
  std::string aside = path + ".damaged";
  for (int n = 2; vcl::FileExists(aside); ++n) aside = path + ".damaged." + vcl::IntToStr(n);
  if (vcl::RenameFile(path, aside))
    r.error += "; the file was kept as \"" + aside + "\"";
  else
    r.error += "; the file could not be moved aside: " + vcl::LastErrorText();
  return r;
}

}  // namespace mail
