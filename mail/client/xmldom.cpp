#include "mail/client/xmldom.h"

#include <algorithm>

#include "platform/vcl/sysutils.h"

namespace mail {

namespace {

const char* const kTypeNames[] = {"element", "attribute", "text", "cdatasection", "entityreference", "entity",
                                  "processinginstruction", "comment", "document", "documenttype",
                                  "documentfragment", "notation"};

std::string TypeName(TXmlNodeType t) { return kTypeNames[t]; }

bool Accepts(TXmlNodeType parent, TXmlNodeType child, bool& parentMayHold) {
  parentMayHold = true;
  switch (parent) {
    case ntElement:
    case ntDocumentFragment:
      return child == ntElement || child == ntText || child == ntCDataSection || child == ntEntityReference ||
             child == ntProcessingInstruction || child == ntComment || child == ntDocumentFragment;
    case ntDocument:
      return child == ntElement || child == ntProcessingInstruction || child == ntComment ||
             child == ntDocumentType || child == ntDocumentFragment;
    case ntEntityReference:
    case ntEntity:
    case ntDocumentType:
      return true;
    default:
      parentMayHold = false;
      return false;
  }
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool AllBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

const char* const kBadConstruct = "XML: неправильная конструкция в XML-документе";

}  // namespace

// ---- node lists -------------------------------------------------------------------------------

int TXmlDNodeList::IndexOf(const TXmlDNode* node) const {
  const auto it = std::find(fItems.begin(), fItems.end(), node);
  return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

void TXmlDNodeList::Insert(int index, TXmlDNode* node) {
  if (fLinkParents && node->fParent) throw EXmlDocument("XML: Нельзя добавлять узел в два списка");
  if (index < 0 || index > Count()) index = Count();
  node->AddRef();
  fItems.insert(fItems.begin() + index, node);
  if (!fLinkParents) return;
  node->fParent = fOwner;
  node->fPrevious = index > 0 ? fItems[static_cast<size_t>(index - 1)] : nullptr;
  node->fNext = index + 1 < Count() ? fItems[static_cast<size_t>(index + 1)] : nullptr;
  if (node->fPrevious) node->fPrevious->fNext = node;
  if (node->fNext) node->fNext->fPrevious = node;
}

void TXmlDNodeList::Delete(int index) {
  TXmlDNode* node = fItems.at(static_cast<size_t>(index));
  fItems.erase(fItems.begin() + index);
  if (fLinkParents) {
    if (node->fPrevious) node->fPrevious->fNext = node->fNext;
    if (node->fNext) node->fNext->fPrevious = node->fPrevious;
    node->fParent = node->fPrevious = node->fNext = nullptr;
  }
  node->Release();
}

void TXmlDNodeList::Clear() {
  while (!fItems.empty()) Delete(Count() - 1);
}

TXmlDNode* TXmlDNamedNodeMap::GetNamedItem(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (Item(i)->GetNodeName() == name) return Item(i);
  return nullptr;
}

// ---- TXmlDNode --------------------------------------------------------------------------------

TXmlDNode::TXmlDNode(TXmlNodeType type, std::string name) : fType(type), fName(std::move(name)) {
  const size_t colon = fName.find(':');
  if (colon == std::string::npos) {
    fLocalName = fName;
  } else {
    fPrefix = fName.substr(0, colon);
    fLocalName = fName.substr(colon + 1);
  }
}

TXmlDNode::~TXmlDNode() {
  // Children first, so that none of them points back at a half-destroyed parent.
  fChildren.Clear();
  fAttributes.Clear();
}

std::string TXmlDNode::NodeTypeName() const { return TypeName(fType); }

void TXmlDNode::SetNodeValue(const std::string&) {
  throw EXmlDocument("XML: Нельзя изменять значение узла \"" + NodeTypeName() + "\"");
}

void TXmlDNode::SetText(const std::string&) {
  throw EXmlDocument("XML: Нельзя изменять текст узла \"" + NodeTypeName() + "\"");
}

void TXmlDNode::InsertChild(TXmlDNode* node, int index) {
  // Held from the start, so that a new node that is refused is freed.
  TXmlRef<TXmlDNode> hold(node);
  bool mayHold = true;
  const bool ok = Accepts(fType, node->fType, mayHold);
  if (!mayHold) throw EXmlDocument("XML: узел \"" + NodeTypeName() + "\" не может содержать подузлы");
  if (!ok)
    throw EXmlDocument("XML: узел \"" + NodeTypeName() + "\" не может содержать подузел \"" + node->NodeTypeName() +
                       "\"");
  if (TXmlDNode* old = node->fParent) {
    const int at = old->fChildren.IndexOf(node);
    if (at < 0) throw EXmlDocument("XML: Не найден подузел для удаления");
    old->fChildren.Delete(at);
  }
  if (node->fType == ntDocumentFragment) {
    const int at = index < 0 ? fChildren.Count() : index;
    while (node->HasChildNodes()) {
      TXmlRef<TXmlDNode> child(node->LastChild());
      node->fChildren.Delete(node->fChildren.Count() - 1);
      fChildren.Insert(at, child.get());
    }
    return;
  }
  fChildren.Insert(index, node);
}

TXmlDNode* TXmlDNode::ChildByName(std::string_view name) const {
  for (int i = 0; i < fChildren.Count(); ++i)
    if (fChildren.Item(i)->GetNodeName() == name) return fChildren.Item(i);
  return nullptr;
}

std::string TXmlDNode::ChildrenXml() const {
  std::string s;
  for (int i = 0; i < fChildren.Count(); ++i) s += fChildren.Item(i)->GetXml();
  return s;
}

std::string TXmlDNode::ChildrenText() const {
  std::string s;
  for (int i = 0; i < fChildren.Count(); ++i) {
    const TXmlDNode* c = fChildren.Item(i);
    if (c->fType == ntElement || c->fType == ntText || c->fType == ntCDataSection) s += c->GetText();
  }
  return s;
}

// ---- elements and documents ---------------------------------------------------------------------

void TXmlDElement::SetText(const std::string& text) {
  ClearChildren();
  AppendChild(new TXmlDText(text));
}

std::string TXmlDElement::GetXml() const {
  std::string s = "<" + GetNodeName();
  for (int i = 0; i < fAttributes.Count(); ++i) s += " " + fAttributes.Item(i)->GetXml();
  if (!HasChildNodes()) return s + "/>";
  return s + ">" + ChildrenXml() + "</" + GetNodeName() + ">";
}

void TXmlDElement::SetAttribute(const std::string& name, const std::string& value) {
  TXmlDNode* a = fAttributes.GetNamedItem(name);
  if (!a) {
    a = new TXmlDAttribute(name, "");
    fAttributes.Insert(-1, a);
  }
  a->SetNodeValue(value);
}

TXmlDAttribute* TXmlDElement::GetAttributeNode(std::string_view name) const {
  return static_cast<TXmlDAttribute*>(fAttributes.GetNamedItem(name));
}

TXmlRef<TXmlDNode> TXmlDDocument::CloneNode() const {
  auto* d = new TXmlDDocument;
  d->KeepBlankText = KeepBlankText;
  return d;
}

TXmlDElement* TXmlDDocument::DocumentElement() const {
  for (int i = 0; i < ChildCount(); ++i)
    if (Child(i)->NodeType() == ntElement) return static_cast<TXmlDElement*>(Child(i));
  return nullptr;
}

bool TXmlDDocument::AddSpecial(TXmlReader& r, TXmlDNode* parent) {
  switch (r.Token()) {
    case xtProcessingInstruction:
      parent->AppendChild(new TXmlDProcessingInstruction(r.Name(), r.Value()));
      return true;
    case xtDocumentType:
      parent->AppendChild(new TXmlDDocumentType(r.Name()));
      return true;
    case xtComment:
      parent->AppendChild(new TXmlDComment(r.Value()));
      return true;
    default:
      return false;
  }
}

void TXmlDDocument::LoadFromStream(vcl::TStream& stream) {
  ClearChildren();
  ClearAttributes();
  TXmlReader r;
  r.Open(&stream, false);
  for (TXmlToken t = r.Read(); t != xtEndOfDocument; t = r.Read()) {
    if (AddSpecial(r, this)) continue;
    if (t != xtStartTag) throw EXmlDocument(kBadConstruct);
    ReadElement(r, this);
    if (r.Token() == xtEndOfDocument) break;
  }
}

void TXmlDDocument::LoadFromText(std::string_view text) {
  vcl::TMemoryStream m{std::string(text)};
  LoadFromStream(m);
}

void TXmlDDocument::ReadElement(TXmlReader& r, TXmlDNode* parent) {
  TXmlRef<TXmlDElement> e(new TXmlDElement(r.Name()));
  parent->AppendChild(e.get());
  for (;;) {
    const TXmlToken t = r.Read();
    if (t == xtEndOfDocument) return;
    if (t == xtEndTag) {
      if (r.Name() != e->GetNodeName()) throw EXmlDocument("XML: Имена открывающего и закрывающего тэгов не совпадают");
      return;
    }
    if (AddSpecial(r, e.get())) continue;
    switch (t) {
      case xtCData:
        e->AppendChild(new TXmlDCDATASection(r.Value()));
        break;
      case xtStartTag:
        ReadElement(r, e.get());
        if (r.Token() == xtEndOfDocument) return;
        break;
      case xtAttribute:
        e->SetAttribute(r.Name(), XmlDecode(r.Value()));
        break;
      case xtText: {
        const std::string& v = r.Value();
        if (KeepBlankText || !HasLineBreak(v) || !AllBlank(v)) e->AppendChild(new TXmlDText(XmlDecode(v)));
        break;
      }
      default:
        throw EXmlDocument(kBadConstruct);
    }
  }
}

std::string XmlPathText(const TXmlDNode* from, std::initializer_list<std::string_view> path) {
  for (std::string_view step : path) {
    if (!from) return {};
    from = from->ChildByName(step);
  }
  return from ? from->GetText() : std::string();
}

}  // namespace mail
