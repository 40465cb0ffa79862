// The client's small XML tokenizer and its text helpers.
//
// All text is 8-bit: bytes are taken as they come, no character set is converted and the XML
// declaration is only a processing instruction. The tokenizer reads a stream through a 4096-byte
// buffer and keeps a push-back text, so that it can look ahead any number of characters. Errors are
// reported in the client's Russian texts; nesting deeper than kMaxXmlDepth elements is refused so
// that a hostile reply cannot exhaust the stack of the document loader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/sysutils.h"

namespace mail {

class EXmlReader : public vcl::Exception {
  using Exception::Exception;
};

inline constexpr int kMaxXmlDepth = 256;

// "&" "<" ">" '"' "'" to their entities, in this order.
std::string XmlEncode(std::string_view text);
// The five entities back, "&amp;" last; no numeric references.
std::string XmlDecode(std::string_view text);

// Reads a stream through a buffer of fixed size.
class TTextReader {
 public:
  TTextReader(vcl::TStream* stream, std::size_t bufferSize);
  // The next byte, or -1 at the end.
  int Get();
  bool AtEnd();

 private:
  bool Fill();
  vcl::TStream* fStream;
  std::vector<char> fBuffer;
  std::size_t fPos = 0, fEnd = 0;
};

// A character source with push-back: characters pushed back are read again, last pushed first.
class TXmlReaderStream {
 public:
  TXmlReaderStream(vcl::TStream* stream, bool ownsStream);
  ~TXmlReaderStream();
  TXmlReaderStream(const TXmlReaderStream&) = delete;
  TXmlReaderStream& operator=(const TXmlReaderStream&) = delete;

  bool AtEnd();
  // The next character, or -1 at the end; left to be read again when not consuming.
  int Next(bool consume = true);
  void PushBack(char c);
  // The text is read again from its first character.
  void PushBackText(std::string_view text);
  // Drops characters with codes up to 32.
  void SkipBlanks();
  // Reads the text's characters; on a mismatch or at the end everything read is pushed back and
  // the answer is false. On success, when not consuming, the text is pushed back.
  bool Match(std::string_view text, bool consume = true);

 private:
  vcl::TStream* fStream;
  bool fOwns;
  TTextReader fReader;
  std::string fPushed;  // read from the back
};

enum TXmlToken {
  xtProcessingInstruction = 0,
  xtDocumentType = 1,
  xtComment = 2,
  xtCData = 3,
  xtStartTag = 4,
  xtEndTag = 5,
  xtAttribute = 6,
  xtText = 7,
  xtEndOfDocument = 8,
};

class TXmlReader {
 public:
  TXmlReader() = default;
  ~TXmlReader();
  TXmlReader(const TXmlReader&) = delete;
  TXmlReader& operator=(const TXmlReader&) = delete;

  void Open(vcl::TStream* stream, bool ownsStream);
  void Close();
  // The next token's kind; EXmlReader or vcl::Exception on malformed input.
  TXmlToken Read();
  int Depth() const { return static_cast<int>(fOpen.size()); }

  TXmlToken Token() const { return fToken; }
  const std::string& Name() const { return fName; }
  const std::string& Value() const { return fValue; }
  // Whether this token is the first and the last part of a long value cut into parts.
  bool FirstPart() const { return fFirstPart; }
  bool LastPart() const { return fLastPart; }
  // Longest text, comment or CDATA value delivered in one part; 0 = unlimited.
  std::size_t MaxPartLength = 0;

 private:
  enum Pending { pNone = 0, pText = 1, pAttributes = 2, pComment = 3, pCData = 4 };
  TXmlReaderStream& Src();
  TXmlToken ReadPI();
  TXmlToken ReadDocType();
  TXmlToken ReadComment();
  TXmlToken ReadCData();
  TXmlToken ReadStartTag();
  TXmlToken ReadAttribute();
  TXmlToken ReadEndTag();
  TXmlToken ReadText();
  // When a part limit is set and the value reached it: keep `keep` characters back for the next
  // part, mark the part as not last and continue in `state`.
  bool CutPart(std::size_t keep, Pending state);

  TXmlReaderStream* fSource = nullptr;
  TXmlToken fToken = xtEndOfDocument;
  std::string fName, fValue;
  bool fFirstPart = true, fLastPart = true, fEnd = true;
  std::vector<std::string> fOpen;
  Pending fPending = pNone;
};

}  // namespace mail
