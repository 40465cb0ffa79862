// Persistent collections in .mfd files: "VER ", a 32-bit version, a 32-bit item count and the
// items back to back, each written and read by its own class (little-endian, no padding).
//
// Strings that an item class lets take part in scrambling are scrambled in blocks of version 2.0
// and later and stored as they are in older ones. Reading is bounded: a string longer than 4046
// bytes or than what is left, a count larger than the bytes left, or a block that ends early makes
// the whole load fail, and a failed load leaves the collection as it was before (no half items).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vcl/classes.h"

namespace mail {

constexpr std::int32_t kMfdMagic = 0x20524556;  // "VER "
constexpr std::int32_t kMfdVersion1 = 0x00010000;
constexpr std::int32_t kMfdVersion2 = 0x00020000;
constexpr std::int32_t kMfdMaxString = 4046;

enum class TMfdLoad {
  Loaded,   // every item read (possibly none)
  Missing,  // no such file; nothing changed
  Damaged,  // not a collection block, or it ends early or breaks a bound; nothing changed
};

struct TMfdLoadResult {
  TMfdLoad status = TMfdLoad::Loaded;
  std::string error;  // why a load failed
  bool ok() const { return status == TMfdLoad::Loaded; }
};

class TCoollection;

class TCoollectionItem : public vcl::TCollectionItem {
 public:
  virtual void SaveToStream(vcl::TStream& stream) = 0;
  // Reads the fields back in the order SaveToStream wrote them; throws vcl::EReadError when the
  // stream ends early or a field breaks its bounds.
  virtual void LoadFromStream(vcl::TStream& stream) = 0;

 protected:
  TCoollection* Owner() const;
  // Whether strings that take part in scrambling are scrambled in the block being written / read.
  bool ScrambleOnWrite() const;
  bool UnscrambleOnRead() const;
};

class TCoollection : public vcl::TCollection {
 public:
  explicit TCoollection(TItemFactory factory);

  std::int32_t WriteVersion() const { return fWriteVersion; }
  void SetWriteVersion(std::int32_t v) { fWriteVersion = v; }
  // The version of the last block loaded; 0 until then.
  std::int32_t ReadVersion() const { return fReadVersion; }

  // An empty collection deletes the file (a missing file is no error). Otherwise the block is
  // written to a temporary file that is renamed into place. vcl::EFCreateError on failure, with
  // the old file left as it was.
  virtual void SaveToFile(const std::string& path);
  // A missing file leaves the collection unchanged. Items are appended to those present.
  [[nodiscard]] virtual TMfdLoadResult LoadFromFile(const std::string& path);
  virtual void SaveToStream(vcl::TStream& stream);
  [[nodiscard]] virtual TMfdLoadResult LoadFromStream(vcl::TStream& stream);

  TCoollectionItem* GetItem(int index) const { return static_cast<TCoollectionItem*>(Items(index)); }
  TCoollectionItem* AddItem() { return static_cast<TCoollectionItem*>(Add()); }

 private:
  std::int32_t fWriteVersion = kMfdVersion2;
  std::int32_t fReadVersion = 0;
};

// Field encodings of the items. Readers throw vcl::EReadError on a short stream or a string
// outside 0..kMfdMaxString bytes; WriteMfdString throws vcl::EWriteError for a longer string.
void WriteMfdString(vcl::TStream& stream, std::string_view text, bool scramble);
std::string ReadMfdString(vcl::TStream& stream, bool unscramble);
void WriteMfdByte(vcl::TStream& stream, std::uint8_t value);
std::uint8_t ReadMfdByte(vcl::TStream& stream);
void WriteMfdInt32(vcl::TStream& stream, std::int32_t value);
std::int32_t ReadMfdInt32(vcl::TStream& stream);
void WriteMfdInt64(vcl::TStream& stream, std::int64_t value);
std::int64_t ReadMfdInt64(vcl::TStream& stream);

// Loads a program list at start. A file that is there but does not load is renamed aside (to
// path + ".damaged", or ".damaged.2" and on when taken), so that saving the list later can neither
// overwrite nor delete it; the result says so in its error text.
[[nodiscard]] TMfdLoadResult LoadListFile(TCoollection& list, const std::string& path);

}  // namespace mail
