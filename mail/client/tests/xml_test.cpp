#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mail/client/xmldom.h"
#include "mail/client/xmlreader.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

using namespace mail;

namespace {

// Hands out its data a few bytes per read, as a slow connection would.
class TrickleStream : public vcl::TStream {
 public:
  TrickleStream(std::string data, size_t step) : fData(std::move(data)), fStep(step) {}
  size_t Read(void* buffer, size_t count) override {
    const size_t n = std::min({count, fStep, fData.size() - fPos});
    std::memcpy(buffer, fData.data() + fPos, n);
    fPos += n;
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }
  std::int64_t Seek(std::int64_t, vcl::TSeekOrigin) override { return static_cast<std::int64_t>(fPos); }

 private:
  std::string fData;
  size_t fStep, fPos = 0;
};

struct Tok {
  int kind;
  std::string name, value;
  bool operator==(const Tok&) const = default;
};

void PrintTo(const Tok& t, std::ostream* os) { *os << t.kind << " '" << t.name << "' '" << t.value << "'"; }

std::vector<Tok> Tokens(const std::string& text, size_t step = 4096, size_t maxPart = 0) {
  TXmlReader r;
  r.MaxPartLength = maxPart;
  r.Open(new TrickleStream(text, step), true);
  std::vector<Tok> out;
  for (;;) {
    const int k = r.Read();
    out.push_back({k, r.Name(), r.Value()});
    if (k == xtEndOfDocument) break;
  }
  return out;
}

std::string LoadError(const std::string& text) {
  TXmlDDocument d;
  try {
    d.LoadFromText(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Element tree in one line per node: element (local name), its attributes in order (namespace
// declarations left out), and its text and tails, with blank text holding a line break left out.
void Dump(const TXmlDNode* n, int depth, std::string& out) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  out += pad + "E " + n->LocalName() + "\n";
  for (int i = 0; i < n->Attributes().Count(); ++i) {
    const TXmlDNode* a = n->Attributes().Item(i);
    if (a->GetNodeName().rfind("xmlns", 0) == 0) continue;
    out += pad + " A " + a->LocalName() + "=" + a->GetNodeValue() + "\n";
  }
  std::string text;
  auto flush = [&] {
    if (!text.empty()) out += pad + " T [" + text + "]\n";
    text.clear();
  };
  for (int i = 0; i < n->ChildCount(); ++i) {
    const TXmlDNode* c = n->Child(i);
    if (c->NodeType() == ntText || c->NodeType() == ntCDataSection) {
      text += c->GetNodeValue();
    } else if (c->NodeType() == ntElement) {
      flush();
      Dump(c, depth + 1, out);
    }
  }
  flush();
}

const char* const kPythonDump = R"PY(
import sys, xml.etree.ElementTree as ET
def keep(t):
    return t is not None and t != '' and not (t.strip() == '' and ('\n' in t or '\r' in t))
def local(n):
    return n.split('}', 1)[1] if n.startswith('{') else n
def dump(e, d, out):
    pad = '  ' * d
    out.append(pad + 'E ' + local(e.tag))
    for k, v in e.attrib.items():
        out.append(pad + ' A ' + local(k) + '=' + v)
    if keep(e.text):
        out.append(pad + ' T [' + e.text + ']')
    for c in e:
        dump(c, d + 1, out)
        if keep(c.tail):
            out.append(pad + ' T [' + c.tail + ']')
out = []
dump(ET.parse(sys.argv[1]).getroot(), 0, out)
sys.stdout.write(''.join(l + '\n' for l in out))
)PY";

std::string RunPython(const std::string& script, const std::string& file) {
  const std::string cmd = "/usr/bin/python3 " + script + " " + file;
  std::string out;
  FILE* p = kvtest::Popen(cmd);
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(XmlReader, TokensOfTags) {
  const std::vector<Tok> want = {
      {xtStartTag, "a", ""}, {xtAttribute, "x", "1"}, {xtAttribute, "y", "2"}, {xtEndTag, "a", ""}, {xtEndOfDocument, "", ""}};
  EXPECT_EQ(Tokens("<a x='1' y=\"2\"/>"), want);

  const std::vector<Tok> mixed = {
      {xtProcessingInstruction, "xml", "version=\"1.0\""},
      {xtDocumentType, "r", "[<!ELEMENT r ANY>]"},
      {xtComment, "", " c - d "},
      {xtStartTag, "r", ""},
      {xtAttribute, "k", "v"},
      {xtText, "", "a &amp; b"},
      {xtCData, "", "<x>] "},
      {xtStartTag, "p:q", ""},
      {xtEndTag, "p:q", ""},
      {xtEndTag, "r", ""},
      {xtEndOfDocument, "", ""},
  };
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r ANY>]>\n<!-- c - d -->\n"
      "<r k=v>a &amp; b<![CDATA[<x>] ]]  ><p:q></p:q ></r>\n";
  for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) EXPECT_EQ(Tokens(text, step), mixed) << step;
}

TEST(XmlReader, LongValuesInParts) {
  const std::string body(20, 'x');
  const auto t = Tokens("<a>" + body + "<!--" + body + "--><![CDATA[" + body + "]]></a>", 1, 8);
  std::string text, comment, cdata;
  for (const Tok& k : t) {
    EXPECT_LE(k.value.size(), 8u);
    (k.kind == xtText ? text : k.kind == xtComment ? comment : k.kind == xtCData ? cdata : text) += k.value;
  }
  EXPECT_EQ(text, body);
  EXPECT_EQ(comment, body);
  EXPECT_EQ(cdata, body);
}

TEST(XmlReader, EntitiesAreDecodedOnce) {
  EXPECT_EQ(XmlDecode("&amp;lt;"), "&lt;");
  EXPECT_EQ(XmlDecode("&lt;a&gt; &quot;&apos;&#65;"), "<a> \"'&#65;");
  EXPECT_EQ(XmlEncode("<&>\"'"), "&lt;&amp;&gt;&quot;&apos;");
  EXPECT_EQ(XmlDecode(XmlEncode("a&lt;<b>&amp;")), "a&lt;<b>&amp;");
}

TEST(XmlDocument, MalformedInputFails) {
  const std::string p = "Ошибка в XML-документе: ";
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"<a></b>", p + "несоответствие имени закрывающего тэга имени открывающему"},
      {"<a><b></a>", p + "несоответствие имени закрывающего тэга имени открывающему"},
      {"  text<a/>", p + "текст вне элемента"},
      {"<a/>tail", p + "текст вне элемента"},
      {"<", p + "неожидаемое завершение текста"},
      {"<!x>", p + "неизвестная специальная инструкция"},
      {"<a><![CDATA[x]]x</a>", p + "ожидается \"]]>\""},
      {"<a><![CDATA[x", p + "ожидается \"]]\""},
      {"<!-- x", p + "ожидается \"-->\""},
      {"<?xml x", p + "ожидается \"?>\""},
      {"<?" "?>", p + "не задано имя в обрабатывающей инструкции"},
      {"<!DOCTYPE>", p + "не задано имя в типе документа"},
      {"<!DOCTYPE a [", p + "ожидается \">\" для типа документа"},
      {"<a", p + "ожидается \">\" для открывающего тэга элемента"},
      {"< >", p + "не задано имя открывающего тэга элемента"},
      {"<a x=1/ >", p + "ожидается \"/>\""},
      {"<a x>", p + "ожидается \"=\" для атрибута элемента"},
      {"<a =1>", p + "не задано имя атрибута элемента"},
      {"<a x=", p + "не задано значение атрибута элемента"},
      {"<a x='1", p + "ожидается атрибут элемента"},
      {"<a></>", p + "не задано имя закрывающего тэга элемента"},
      {"<a></a", p + "ожидается \">\" для закрывающего тэга элемента"},
      {"<a><![CDATA[x]]></a><![CDATA[y]]>", "XML: неправильная конструкция в XML-документе"},
      {"<a/>", ""},
      {"<a><b>open", ""},
      {"<a x='1'", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.text), c.error) << c.text;
}

TEST(XmlDocument, ErrorClasses) {
  EXPECT_THROW(Tokens("<a x>"), EXmlReader);
  try {
    Tokens("<a></b>");
    FAIL();
  } catch (const EXmlReader&) {
    FAIL() << "name mismatch is a plain exception";
  } catch (const vcl::Exception&) {
  }
}

TEST(XmlDocument, NestingIsBounded) {
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<e>";
    for (int i = 0; i < n; ++i) s += "</e>";
    return s;
  };
  EXPECT_EQ(LoadError(nested(kMaxXmlDepth)), "");
  EXPECT_NE(LoadError(nested(kMaxXmlDepth + 1)), "");
}

TEST(XmlDocument, InputEndingInsideKeepsWhatWasRead) {
  TXmlDDocument d;
  d.LoadFromText("<?xml version=\"1.0\"?><r><a>x</a><b y=\"&lt;\">partial");
  ASSERT_NE(d.DocumentElement(), nullptr);
  const TXmlDNode* r = d.DocumentElement();
  ASSERT_EQ(r->ChildCount(), 2);
  EXPECT_EQ(r->Child(0)->GetText(), "x");
  EXPECT_EQ(static_cast<const TXmlDElement*>(r->Child(1))->GetAttributeNode("y")->GetNodeValue(), "<");
  EXPECT_EQ(r->Child(1)->GetText(), "partial");
}

TEST(XmlDocument, BlankText) {
  const struct {
    const char* between;
    bool keep, kept;
  } cases[] = {{" ", false, true}, {"\n  ", false, false}, {"\r\n", false, false}, {" x\n", false, true}, {"\n", true, true}};
  for (const auto& c : cases) {
    TXmlDDocument d;
    d.KeepBlankText = c.keep;
    d.LoadFromText(std::string("<r><a/>") + c.between + "<b/></r>");
    EXPECT_EQ(d.DocumentElement()->ChildCount(), c.kept ? 3 : 2) << '[' << c.between << ']';
  }
}

TEST(XmlDocument, ChildByNameIsExact) {
  TXmlDDocument d;
  d.LoadFromText("<D:multistatus xmlns:D=\"DAV:\" xmlns:a=\"DAV:\"><a:href>1</a:href><D:HREF>2</D:HREF><D:href>3</D:href></D:multistatus>");
  const TXmlDNode* root = d.DocumentElement();
  EXPECT_EQ(root->Prefix(), "D");
  EXPECT_EQ(root->LocalName(), "multistatus");
  EXPECT_EQ(XmlPathText(&d, {"D:multistatus", "D:href"}), "3");
  EXPECT_EQ(XmlPathText(&d, {"D:multistatus", "D:missing", "x"}), "");
  EXPECT_EQ(root->ChildByName("D:href")->PreviousSibling()->GetNodeName(), "D:HREF");
}

TEST(XmlDocument, XmlRoundTripAndNodeRules) {
  TXmlDDocument d;
  d.LoadFromText("<?pi data?><!--c--><r a=\"&quot;x&amp;\"><e/>t&lt;<![CDATA[<c>]]></r>");
  EXPECT_EQ(d.GetXml(), "<?pi data?><!--c--><r a=\"&quot;x&amp;\"><e/>t&lt;<![CDATA[<c>]]></r>");
  EXPECT_EQ(d.GetText(), "t<<c>");

  TXmlDElement* r = d.DocumentElement();
  EXPECT_THROW(r->SetNodeValue("x"), EXmlDocument);
  EXPECT_THROW(d.SetText("x"), EXmlDocument);
  TXmlRef<TXmlDNode> text(new TXmlDText("t"));
  EXPECT_THROW(text->AppendChild(new TXmlDText("u")), EXmlDocument);
  TXmlRef<TXmlDNode> attr(new TXmlDAttribute("a", "b"));
  EXPECT_THROW(r->AppendChild(attr.get()), EXmlDocument);

  // Moving a child between parents relinks both lists.
  TXmlDNode* e = r->FirstChild();
  TXmlRef<TXmlDNode> other(new TXmlDElement("o"));
  other->AppendChild(e);
  EXPECT_EQ(e->ParentNode(), other.get());
  EXPECT_EQ(r->FirstChild()->NodeType(), ntText);
  EXPECT_EQ(r->FirstChild()->PreviousSibling(), nullptr);
  r->SetText("only");
  EXPECT_EQ(r->GetXml(), "<r a=\"&quot;x&amp;\">only</r>");
}

TEST(XmlDocument, SameTreeAsPythonWhateverTheReads) {
  kvtest::TempDir dir;
  const std::string script = dir.File("dump.py");
  std::ofstream(script) << kPythonDump;
  const char* const fixtures[] = {
      "<?xml version=\"1.0\"?>\r\n<D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">\r\n"
      "<D:response><D:href>http://h/a?b=1&amp;c=2</D:href>\r\n<D:propstat><D:prop>"
      "<hm:special>inbox</hm:special><D:getcontentlength>17</D:getcontentlength></D:prop></D:propstat>"
      "</D:response>\r\n</D:multistatus>\r\n",
      "<r a='1' b=\"x&gt;y\"><p>one <b>two</b> three</p> <q/>tail &lt;&amp;&gt;<!-- no --></r>",
      "<root><e k='v'\n  l=\"w\"  >\n\t<f>  spaced  </f>\n</e><![CDATA[a<b]]></root>",
  };
  int n = 0;
  for (const char* fixture : fixtures) {
    const std::string file = dir.File("f" + std::to_string(n++) + ".xml");
    std::ofstream(file, std::ios::binary) << fixture;
    const std::string want = RunPython(script, file);
    ASSERT_FALSE(want.empty()) << fixture;
    for (size_t step : {size_t{1}, size_t{5}, size_t{4096}}) {
      TXmlDDocument d;
      TrickleStream s(fixture, step);
      d.LoadFromStream(s);
      std::string got;
      Dump(d.DocumentElement(), 0, got);
      EXPECT_EQ(got, want) << fixture << " step " << step;
    }
  }
}

}  // namespace
