#include "mail/client/xmlreader.h"

#include <algorithm>

namespace mail {

namespace {

const std::string kPrefix = "Ошибка в XML-документе: ";

[[noreturn]] void Fail(const std::string& what) { throw EXmlReader(kPrefix + what); }
[[noreturn]] void FailPlain(const std::string& what) { throw vcl::Exception(kPrefix + what); }

bool Blank(int c) { return c >= 0 && c <= 32; }

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace

std::string XmlEncode(std::string_view text) {
  std::string s = ReplaceAll(text, "&", "&amp;");
  s = ReplaceAll(s, "<", "&lt;");
  s = ReplaceAll(s, ">", "&gt;");
  s = ReplaceAll(s, "\"", "&quot;");
  return ReplaceAll(s, "'", "&apos;");
}

std::string XmlDecode(std::string_view text) {
  std::string s = ReplaceAll(text, "&apos;", "'");
  s = ReplaceAll(s, "&quot;", "\"");
  s = ReplaceAll(s, "&gt;", ">");
  s = ReplaceAll(s, "&lt;", "<");
  return ReplaceAll(s, "&amp;", "&");
}

// ---- TTextReader ------------------------------------------------------------------------------

TTextReader::TTextReader(vcl::TStream* stream, std::size_t bufferSize) : fStream(stream), fBuffer(bufferSize) {}

bool TTextReader::Fill() {
  if (fPos < fEnd) return true;
  fPos = fEnd = 0;
  if (!fStream) return false;
  fEnd = fStream->Read(fBuffer.data(), fBuffer.size());
  return fEnd > 0;
}

int TTextReader::Get() {
  if (!Fill()) return -1;
  return static_cast<unsigned char>(fBuffer[fPos++]);
}

bool TTextReader::AtEnd() { return !Fill(); }

// ---- TXmlReaderStream -------------------------------------------------------------------------

TXmlReaderStream::TXmlReaderStream(vcl::TStream* stream, bool ownsStream)
    : fStream(stream), fOwns(ownsStream), fReader(stream, 4096) {}

TXmlReaderStream::~TXmlReaderStream() {
  if (fOwns) delete fStream;
}

bool TXmlReaderStream::AtEnd() { return fPushed.empty() && fReader.AtEnd(); }

int TXmlReaderStream::Next(bool consume) {
  if (!fPushed.empty()) {
    const int c = static_cast<unsigned char>(fPushed.back());
    if (consume) fPushed.pop_back();
    return c;
  }
  const int c = fReader.Get();
  if (c >= 0 && !consume) fPushed.push_back(static_cast<char>(c));
  return c;
}

void TXmlReaderStream::PushBack(char c) { fPushed.push_back(c); }

void TXmlReaderStream::PushBackText(std::string_view text) {
  for (size_t i = text.size(); i-- > 0;) fPushed.push_back(text[i]);
}

void TXmlReaderStream::SkipBlanks() {
  for (;;) {
    const int c = Next();
    if (c < 0) return;
    if (!Blank(c)) {
      PushBack(static_cast<char>(c));
      return;
    }
  }
}

bool TXmlReaderStream::Match(std::string_view text, bool consume) {
  std::string read;
  for (char want : text) {
    const int c = Next();
    if (c < 0) {
      PushBackText(read);
      return false;
    }
    read.push_back(static_cast<char>(c));
    if (static_cast<char>(c) != want) {
      PushBackText(read);
      return false;
    }
  }
  if (!consume) PushBackText(read);
  return true;
}

// ---- TXmlReader -------------------------------------------------------------------------------

TXmlReader::~TXmlReader() { Close(); }

void TXmlReader::Open(vcl::TStream* stream, bool ownsStream) {
  Close();
  fSource = new TXmlReaderStream(stream, ownsStream);
  fPending = pNone;
  fEnd = fSource->AtEnd();
  fToken = xtEndOfDocument;
}

void TXmlReader::Close() {
  delete fSource;
  fSource = nullptr;
  fOpen.clear();
  fPending = pNone;
  fEnd = true;
}

TXmlReaderStream& TXmlReader::Src() { return *fSource; }

TXmlToken TXmlReader::Read() {
  fName.clear();
  fValue.clear();
  fFirstPart = fLastPart = true;
  TXmlToken result = xtEndOfDocument;
  if (fSource && !fEnd && !Src().AtEnd()) {
    auto& s = Src();
    switch (fPending) {
      case pText:
        fFirstPart = false;
        result = ReadText();
        break;
      case pAttributes:
        result = ReadAttribute();
        break;
      case pComment:
        fFirstPart = false;
        result = ReadComment();
        break;
      case pCData:
        fFirstPart = false;
        result = ReadCData();
        break;
      case pNone: {
        if (fOpen.empty()) s.SkipBlanks();
        const int c = s.Next();
        if (c < 0) break;
        if (c == '<') {
          const int d = s.Next();
          if (d < 0) FailPlain("неожидаемое завершение текста");
          if (d == '!') {
            if (s.Match("--"))
              result = ReadComment();
            else if (s.Match("[CDATA["))
              result = ReadCData();
            else if (s.Match("DOCTYPE"))
              result = ReadDocType();
            else
              FailPlain("неизвестная специальная инструкция");
          } else if (d == '/') {
            result = ReadEndTag();
          } else if (d == '?') {
            result = ReadPI();
          } else {
            s.PushBack(static_cast<char>(d));
            result = ReadStartTag();
          }
        } else {
          s.PushBack(static_cast<char>(c));
          if (fOpen.empty()) FailPlain("текст вне элемента");
          result = ReadText();
        }
        break;
      }
    }
  }
  if (result == xtEndOfDocument) fEnd = true;
  fToken = result;
  return result;
}

bool TXmlReader::CutPart(std::size_t keep, Pending state) {
  if (MaxPartLength == 0) return false;
  const std::size_t limit = std::max(MaxPartLength, keep + 1);
  if (fValue.size() < limit) return false;
  Src().PushBackText(std::string_view(fValue).substr(fValue.size() - keep));
  fValue.resize(fValue.size() - keep);
  fLastPart = false;
  fPending = state;
  return true;
}

TXmlToken TXmlReader::ReadPI() {
  auto& s = Src();
  s.SkipBlanks();
  for (;;) {
    const int c = s.Next();
    if (c < 0) break;
    if (Blank(c)) break;
    if (c == '>' || c == '?') {
      s.PushBack(static_cast<char>(c));
      break;
    }
    fName.push_back(static_cast<char>(c));
  }
  if (fName.empty()) Fail("не задано имя в обрабатывающей инструкции");
  s.SkipBlanks();
  for (;;) {
    const int c = s.Next();
    if (c < 0) Fail("ожидается \"?>\"");
    if (c == '?' && s.Match(">")) break;
    fValue.push_back(static_cast<char>(c));
  }
  return xtProcessingInstruction;
}

TXmlToken TXmlReader::ReadDocType() {
  auto& s = Src();
  s.SkipBlanks();
  for (;;) {
    const int c = s.Next();
    if (c < 0 || Blank(c)) break;
    if (c == '>') {
      s.PushBack('>');
      break;
    }
    fName.push_back(static_cast<char>(c));
  }
  if (fName.empty()) Fail("не задано имя в типе документа");
  s.SkipBlanks();
  int depth = 1;
  for (;;) {
    const int c = s.Next();
    if (c < 0) Fail("ожидается \">\" для типа документа");
    if (c == '<') ++depth;
    if (c == '>' && --depth == 0) break;
    fValue.push_back(static_cast<char>(c));
  }
  return xtDocumentType;
}

TXmlToken TXmlReader::ReadComment() {
  auto& s = Src();
  fPending = pNone;
  for (;;) {
    const int c = s.Next();
    if (c < 0) Fail("ожидается \"-->\"");
    fValue.push_back(static_cast<char>(c));
    if (fValue.size() >= 3 && fValue.compare(fValue.size() - 3, 3, "-->") == 0) {
      fValue.resize(fValue.size() - 3);
      return xtComment;
    }
    if (CutPart(2, pComment)) return xtComment;
  }
}

TXmlToken TXmlReader::ReadCData() {
  auto& s = Src();
  fPending = pNone;
  for (;;) {
    const int c = s.Next();
    if (c < 0) Fail("ожидается \"]]\"");
    fValue.push_back(static_cast<char>(c));
    if (fValue.size() >= 2 && fValue.compare(fValue.size() - 2, 2, "]]") == 0) {
      fValue.resize(fValue.size() - 2);
      s.SkipBlanks();
      if (s.Next() != '>') FailPlain("ожидается \"]]>\"");
      return xtCData;
    }
    if (CutPart(1, pCData)) return xtCData;
  }
}

TXmlToken TXmlReader::ReadStartTag() {
  auto& s = Src();
  s.SkipBlanks();
  int c;
  for (;;) {
    c = s.Next();
    if (c < 0) Fail("ожидается \">\" для открывающего тэга элемента");
    if (Blank(c) || c == '/' || c == '>') break;
    fName.push_back(static_cast<char>(c));
  }
  if (fName.empty()) Fail("не задано имя открывающего тэга элемента");
  if (Blank(c)) {
    s.SkipBlanks();
    c = s.Next();
    if (c < 0) Fail("ожидается \">\" для открывающего тэга элемента");
  }
  if (c == '>') {
    fPending = pNone;
  } else {
    s.PushBack(static_cast<char>(c));
    fPending = pAttributes;
  }
  if (static_cast<int>(fOpen.size()) >= kMaxXmlDepth) Fail("слишком глубокая вложенность элементов");
  fOpen.push_back(fName);
  return xtStartTag;
}

TXmlToken TXmlReader::ReadAttribute() {
  auto& s = Src();
  s.SkipBlanks();
  if (s.Next(false) == '/') {
    s.Next();
    if (s.Next() != '>') Fail("ожидается \"/>\"");
    fName = fOpen.back();
    fOpen.pop_back();
    fPending = pNone;
    return xtEndTag;
  }
  const char* inside = "ожидается атрибут элемента";
  int c;
  for (;;) {
    c = s.Next();
    if (c < 0) Fail(inside);
    if (Blank(c) || c == '=' || c == '>') break;
    fName.push_back(static_cast<char>(c));
  }
  if (Blank(c)) {
    s.SkipBlanks();
    c = s.Next();
    if (c < 0) Fail(inside);
  }
  if (c != '=') Fail("ожидается \"=\" для атрибута элемента");
  if (fName.empty()) Fail("не задано имя атрибута элемента");
  s.SkipBlanks();
  if (s.AtEnd()) Fail("не задано значение атрибута элемента");
  c = s.Next();
  if (c == '"' || c == '\'') {
    const int quote = c;
    for (;;) {
      c = s.Next();
      if (c < 0) Fail(inside);
      if (c == quote) break;
      fValue.push_back(static_cast<char>(c));
    }
  } else {
    s.PushBack(static_cast<char>(c));
    for (;;) {
      c = s.Next();
      if (c < 0) break;
      if (Blank(c) || c == '/' || c == '>') {
        s.PushBack(static_cast<char>(c));
        break;
      }
      fValue.push_back(static_cast<char>(c));
    }
  }
  s.SkipBlanks();
  c = s.Next();
  if (c == '>')
    fPending = pNone;
  else if (c >= 0)
    s.PushBack(static_cast<char>(c));
  return xtAttribute;
}

TXmlToken TXmlReader::ReadEndTag() {
  auto& s = Src();
  s.SkipBlanks();
  int c;
  for (;;) {
    c = s.Next();
    if (c < 0) Fail("ожидается \">\" для закрывающего тэга элемента");
    if (Blank(c) || c == '>') break;
    fName.push_back(static_cast<char>(c));
  }
  if (fName.empty()) Fail("не задано имя закрывающего тэга элемента");
  if (Blank(c)) {
    s.SkipBlanks();
    c = s.Next();
  }
  if (c != '>') Fail("ожидается \">\" для закрывающего тэга элемента");
  if (fOpen.empty() || fOpen.back() != fName) FailPlain("несоответствие имени закрывающего тэга имени открывающему");
  fOpen.pop_back();
  return xtEndTag;
}

TXmlToken TXmlReader::ReadText() {
  auto& s = Src();
  fPending = pNone;
  for (;;) {
    const int c = s.Next();
    if (c < 0) break;
    if (c == '<') {
      s.PushBack('<');
      break;
    }
    fValue.push_back(static_cast<char>(c));
    if (CutPart(1, pText)) break;
  }
  return xtText;
}

}  // namespace mail
