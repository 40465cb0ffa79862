// A small reference-counted document model over the client's XML tokenizer.
//
// A node lives as long as some list or TXmlRef holds it: a node list holds a reference on every
// node in it, and a list that links parents also keeps each node's parent and sibling pointers.
// Freeing a document releases its children recursively. One thread uses a document at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail/client/xmlreader.h"

namespace mail {

class EXmlDocument : public vcl::Exception {
  using Exception::Exception;
};

class TRefObject {
 public:
  TRefObject() = default;
  TRefObject(const TRefObject&) = delete;
  TRefObject& operator=(const TRefObject&) = delete;
  virtual ~TRefObject() = default;
  void AddRef() { ++fRefCount; }
  // Destroys the object when the last reference goes.
  void Release() {
    if (--fRefCount <= 0) delete this;
  }
  int RefCount() const { return fRefCount; }

 private:
  int fRefCount = 0;
};

// A counted reference to a node.
template <class T>
class TXmlRef {
 public:
  TXmlRef() = default;
  TXmlRef(T* p) : fP(p) {  // NOLINT: a plain pointer takes a reference
    if (fP) fP->AddRef();
  }
  TXmlRef(const TXmlRef& o) : TXmlRef(o.fP) {}
  TXmlRef(TXmlRef&& o) noexcept : fP(std::exchange(o.fP, nullptr)) {}
  TXmlRef& operator=(TXmlRef o) noexcept {
    std::swap(fP, o.fP);
    return *this;
  }
  ~TXmlRef() {
    if (fP) fP->Release();
  }
  T* get() const { return fP; }
  T* operator->() const { return fP; }
  T& operator*() const { return *fP; }
  explicit operator bool() const { return fP != nullptr; }

 private:
  T* fP = nullptr;
};

enum TXmlNodeType : std::uint8_t {
  ntElement = 0,
  ntAttribute = 1,
  ntText = 2,
  ntCDataSection = 3,
  ntEntityReference = 4,
  ntEntity = 5,
  ntProcessingInstruction = 6,
  ntComment = 7,
  ntDocument = 8,
  ntDocumentType = 9,
  ntDocumentFragment = 10,
  ntNotation = 11,
};

class TXmlDNode;

class TXmlDNodeList {
 public:
  TXmlDNodeList(TXmlDNode* owner, bool linkParents) : fOwner(owner), fLinkParents(linkParents) {}
  ~TXmlDNodeList() { Clear(); }
  TXmlDNodeList(const TXmlDNodeList&) = delete;
  TXmlDNodeList& operator=(const TXmlDNodeList&) = delete;

  int Count() const { return static_cast<int>(fItems.size()); }
  TXmlDNode* Item(int index) const { return fItems.at(static_cast<size_t>(index)); }
  int IndexOf(const TXmlDNode* node) const;
  // -1 = at the end. A linking list refuses a node that still has a parent.
  void Insert(int index, TXmlDNode* node);
  void Delete(int index);
  // Removes the items from the last to the first.
  void Clear();

 private:
  TXmlDNode* fOwner;
  bool fLinkParents;
  std::vector<TXmlDNode*> fItems;
};

class TXmlDNamedNodeMap : public TXmlDNodeList {
 public:
  using TXmlDNodeList::TXmlDNodeList;
  // The first node whose name equals name exactly, or none.
  TXmlDNode* GetNamedItem(std::string_view name) const;
};

class TXmlDNode : public TRefObject {
 public:
  ~TXmlDNode() override;

  TXmlNodeType NodeType() const { return fType; }
  std::string NodeTypeName() const;
  const std::string& Prefix() const { return fPrefix; }
  const std::string& LocalName() const { return fLocalName; }

  virtual std::string GetNodeName() const { return fName; }
  virtual std::string GetNodeValue() const { return {}; }
  virtual void SetNodeValue(const std::string& value);
  virtual std::string GetText() const { return {}; }
  virtual void SetText(const std::string& text);
  virtual std::string GetXml() const = 0;
  virtual TXmlRef<TXmlDNode> CloneNode() const = 0;

  TXmlDNode* ParentNode() const { return fParent; }
  TXmlDNode* PreviousSibling() const { return fPrevious; }
  TXmlDNode* NextSibling() const { return fNext; }
  TXmlDNode* FirstChild() const { return fChildren.Count() ? fChildren.Item(0) : nullptr; }
  TXmlDNode* LastChild() const { return fChildren.Count() ? fChildren.Item(fChildren.Count() - 1) : nullptr; }
  bool HasChildNodes() const { return fChildren.Count() > 0; }
  int ChildCount() const { return fChildren.Count(); }
  TXmlDNode* Child(int index) const { return fChildren.Item(index); }
  const TXmlDNamedNodeMap& Attributes() const { return fAttributes; }

  // EXmlDocument when this node may not hold the child (index -1 = at the end).
  void InsertChild(TXmlDNode* node, int index);
  void AppendChild(TXmlDNode* node) { InsertChild(node, -1); }
  // The first child whose node name equals the qualified name exactly, or none.
  TXmlDNode* ChildByName(std::string_view name) const;
  void ClearChildren() { fChildren.Clear(); }
  void ClearAttributes() { fAttributes.Clear(); }

 protected:
  TXmlDNode(TXmlNodeType type, std::string name);
  std::string ChildrenXml() const;
  // Texts of the element, text and CDATA children, concatenated.
  std::string ChildrenText() const;

  TXmlDNamedNodeMap fAttributes{this, true};

 private:
  friend class TXmlDNodeList;
  TXmlNodeType fType;
  std::string fName, fPrefix, fLocalName;
  TXmlDNodeList fChildren{this, true};
  TXmlDNode* fParent = nullptr;
  TXmlDNode* fPrevious = nullptr;
  TXmlDNode* fNext = nullptr;
};

class TXmlDCharacterData : public TXmlDNode {
 public:
  std::string GetNodeValue() const override { return fData; }
  void SetNodeValue(const std::string& value) override { fData = value; }
  std::string GetText() const override { return fData; }
  void SetText(const std::string& text) override { fData = text; }
  const std::string& Data() const { return fData; }

 protected:
  TXmlDCharacterData(TXmlNodeType type, std::string name, std::string data)
      : TXmlDNode(type, std::move(name)), fData(std::move(data)) {}
  std::string fData;
};

class TXmlDText : public TXmlDCharacterData {
 public:
  explicit TXmlDText(std::string data) : TXmlDCharacterData(ntText, "#text", std::move(data)) {}
  std::string GetXml() const override { return XmlEncode(fData); }
  TXmlRef<TXmlDNode> CloneNode() const override { return new TXmlDText(fData); }

 protected:
  TXmlDText(TXmlNodeType type, std::string name, std::string data)
      : TXmlDCharacterData(type, std::move(name), std::move(data)) {}
};

class TXmlDCDATASection : public TXmlDText {
 public:
  explicit TXmlDCDATASection(std::string data) : TXmlDText(ntCDataSection, "#cdata-section", std::move(data)) {}
  std::string GetXml() const override { return "<![CDATA[" + fData + "]]>"; }
  TXmlRef<TXmlDNode> CloneNode() const override { return new TXmlDCDATASection(fData); }
};

class TXmlDComment : public TXmlDCharacterData {
 public:
  explicit TXmlDComment(std::string data) : TXmlDCharacterData(ntComment, "#comment", std::move(data)) {}
  std::string GetXml() const override { return "<!--" + fData + "-->"; }
  TXmlRef<TXmlDNode> CloneNode() const override { return new TXmlDComment(fData); }
};

class TXmlDProcessingInstruction : public TXmlDCharacterData {
 public:
  TXmlDProcessingInstruction(std::string target, std::string data)
      : TXmlDCharacterData(ntProcessingInstruction, std::move(target), std::move(data)) {}
  std::string GetXml() const override { return "<?" + GetNodeName() + " " + fData + "?>"; }
  TXmlRef<TXmlDNode> CloneNode() const override { return new TXmlDProcessingInstruction(GetNodeName(), fData); }
};

class TXmlDAttribute : public TXmlDNode {
 public:
  TXmlDAttribute(std::string name, std::string value) : TXmlDNode(ntAttribute, std::move(name)), fValue(std::move(value)) {}
  std::string GetNodeValue() const override { return fValue; }
  void SetNodeValue(const std::string& value) override { fValue = value; }
  std::string GetText() const override { return fValue; }
  void SetText(const std::string& text) override { fValue = text; }
  std::string GetXml() const override { return GetNodeName() + "=\"" + XmlEncode(fValue) + "\""; }
  TXmlRef<TXmlDNode> CloneNode() const override { return new TXmlDAttribute(GetNodeName(), fValue); }

 private:
  std::string fValue;
};

class TXmlDElement : public TXmlDNode {
 public:
  explicit TXmlDElement(std::string name) : TXmlDNode(ntElement, std::move(name)) {}
  std::string GetText() const override { return ChildrenText(); }
  // Replaces all children by one text node.
  void SetText(const std::string& text) override;
  std::string GetXml() const override;
  TXmlRef<TXmlDNode> CloneNode() const override { return new TXmlDElement(GetNodeName()); }

  // Finds the attribute by exact name or appends a new one, then sets its value.
  void SetAttribute(const std::string& name, const std::string& value);
  TXmlDAttribute* GetAttributeNode(std::string_view name) const;
};

class TXmlDDocumentType : public TXmlDNode {
 public:
  explicit TXmlDDocumentType(std::string name) : TXmlDNode(ntDocumentType, std::move(name)) {}
  std::string GetXml() const override { return "<!DOCTYPE " + GetNodeName() + " [" + ChildrenXml() + "]>"; }
  TXmlRef<TXmlDNode> CloneNode() const override { return new TXmlDDocumentType(GetNodeName()); }

 private:
  TXmlDNamedNodeMap fEntities{this, false};
  TXmlDNamedNodeMap fNotations{this, false};
};

class TXmlDDocument : public TXmlDNode {
 public:
  TXmlDDocument() : TXmlDNode(ntDocument, "#document") {}
  std::string GetText() const override { return ChildrenText(); }
  std::string GetXml() const override { return ChildrenXml(); }
  TXmlRef<TXmlDNode> CloneNode() const override;

  // The first child element, or none.
  TXmlDElement* DocumentElement() const;
  // Replaces the contents by the document in the stream; the errors of the tokenizer or
  // EXmlDocument on malformed input (the document is then partly built).
  void LoadFromStream(vcl::TStream& stream);
  void LoadFromText(std::string_view text);

  // Keeps text that is blank and holds a line break.
  bool KeepBlankText = false;

 private:
  void ReadElement(TXmlReader& reader, TXmlDNode* parent);
  bool AddSpecial(TXmlReader& reader, TXmlDNode* parent);
};

// The text of the node reached through the given child names (each by ChildByName); empty when
// any step is missing.
std::string XmlPathText(const TXmlDNode* from, std::initializer_list<std::string_view> path);

}  // namespace mail
