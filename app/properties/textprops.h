// Text-valued properties: plain names, lyric syllables, short byte strings in hexadecimal and
// system-exclusive messages. No range, no stepping, every character may be typed; the sequence
// is not used. Text is UTF-8 in memory.
#pragma once

#include <cstdint>

#include "app/properties/property.h"

class CPropTextBase : public CProperty {
 public:
  bool IsNumeric() const override { return false; }
  bool IsText() const override { return true; }
  bool IsValidChar(unsigned) const override { return true; }
  void Nudge(char, CSeq*) override {}
};

// A name with a maximum length in characters.
class CPropText final : public CPropOf<CPropText, CPropTextBase> {
 public:
  CPropText(const char* text = "", int maxLength = 255) : m_text(text != nullptr ? text : ""), m_maxLength(maxLength) {}
  void GetValue(VARIANT* out) const override;
  // Stored without a length test.
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  void Format(CString& out, CSeq* seq) const override { out = m_text; }
  // A text longer than the maximum length is refused.
  bool Parse(const char* text, CSeq* seq) override;

  CString m_text;
  std::int32_t m_maxLength;
};

// A lyric syllable whose line breaks show as the mark "¶" in a one-line field.
class CPropLyric final : public CPropOf<CPropLyric, CPropTextBase> {
 public:
  CPropLyric(const char* text = "", int maxLength = 255) : m_text(text != nullptr ? text : ""), m_maxLength(maxLength) {}
  void GetValue(VARIANT* out) const override;
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  void Format(CString& out, CSeq* seq) const override;
  bool Parse(const char* text, CSeq* seq) override;

  CString m_text;
  std::int32_t m_maxLength;
};

// Up to 256 bytes shown as hexadecimal pairs.
class CPropHexText : public CPropTextBase {
 public:
  static constexpr int kCapacity = 256;
  // Length clamped to 0..256; null bytes give zeros.
  CPropHexText(int length = 0, const BYTE* bytes = nullptr);

  std::unique_ptr<CProperty> Clone() const override { return std::make_unique<CPropHexText>(*this); }
  bool Assign(const CProperty& other) override;
  void GetValue(VARIANT* out) const override;
  // Parses the text; returns the parse result.
  bool SetValue(const VARIANT& value, HRESULT* error = nullptr) override;
  void Format(CString& out, CSeq* seq) const override;
  // Stores only on success; a failed parse keeps the old length and bytes.
  bool Parse(const char* text, CSeq* seq) override;

  virtual BYTE* GetData() { return m_data; }
  // At most 256 bytes are taken; null bytes give zeros.
  virtual void SetData(const BYTE* bytes, int length);
  // Called after each parsed byte (at m_parsePos); false refuses the text.
  virtual bool AcceptByte() { return true; }
  virtual void ResetCounts() {}
  // Called when a parse ends; false refuses the text.
  virtual bool Validate() { return true; }

  std::int32_t m_length = 0;
  BYTE m_data[kCapacity] = {};
  std::int32_t m_parsePos = 0;
};

// A system-exclusive message: begins with F0 and ends with F7, each at most once; F0 is supplied
// in front and F7 at the end when missing. Strict: data bytes below 0x80.
class CPropSysx final : public CPropHexText {
 public:
  CPropSysx(int length = 0, const BYTE* bytes = nullptr) : CPropHexText(length, bytes) {}
  std::unique_ptr<CProperty> Clone() const override { return std::make_unique<CPropSysx>(*this); }
  bool Assign(const CProperty& other) override;
  bool AcceptByte() override;
  void ResetCounts() override;
  bool Validate() override;

  std::int32_t m_strict = 0;
  std::int32_t m_f0Count = 0;
  std::int32_t m_f7Count = 0;
};

// Trims white space at both ends and replaces '=' with '-', ';' with ',' and '"' with '\''.
void CleanName(CString& text);
