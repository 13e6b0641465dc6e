/*
 * Feeds hand-written XML documents to extractXmlTexts and compares the texts it delivers, and
 * their order, with the ones expected. Most tests go through textsOf, which gathers the deliveries
 * into a vector; the exception test calls the extractor itself because its receiver has to throw.
 * The documents go from well-formed sitemaps through encodings and zero bytes to broken, truncated
 * and hostile input, where the point is which texts survive and which must not appear. The tests
 * share no state, and the files one of them needs live in a temporary folder.
 */
#include "intake/xml_texts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <string>
#include <vector>

#include "base/errors.h"

namespace {

// The receiver refers to the local vector, so this relies on the last delivery coming before
// extractXmlTexts returns.
std::vector<std::string> textsOf(std::string_view document) {
  std::vector<std::string> texts;
  extractXmlTexts(document, [&](const std::string& text) { texts.push_back(text); });
  return texts;
}

using Texts = std::vector<std::string>;

// Addresses also stand in a comment, a CDATA section, a processing instruction and attributes; one
// of them in the result means markup was taken for text.
TEST(XmlTexts, SitemapYieldsElementTextsOnly) {
  const std::string sitemap =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"\r\n"
      "        xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">\r\n"
      "  <!-- http://commented.example/ -->\r\n"
      "  <url>\r\n"
      "    <loc>\r\n"
      "      http://example.com/a?x=1&amp;y=2   \r\n"
      "    </loc>\r\n"
      "    <lastmod>2024-01-02</lastmod>\r\n"
      "    <xhtml:link rel=\"alternate\" hreflang=\"de\" href=\"http://example.com/de/a\"/>\r\n"
      "  </url>\r\n"
      "  <url>\r\n"
      "\t<loc><![CDATA[http://cdata.example/]]></loc>\r\n"
      "  </url>\r\n"
      "  <url><loc>https://example.com/b</loc></url>\r\n"
      "  <?robots http://pi.example/ ?>\r\n"
      "</urlset>\r\n";
  // The first address was written with &amp; and surrounded by line ends and blanks: it comes back
  // with a plain & and trimmed.
  EXPECT_EQ(textsOf(sitemap), (Texts{"http://example.com/a?x=1&y=2", "2024-01-02", "https://example.com/b"}));
}

// A reference must not end the text it stands in: each <loc> gives one text, not one piece before
// and one after the reference.
TEST(XmlTexts, ReferencesJoinTheirText) {
  const std::string document =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE urlset [\n"
      "  <!ENTITY host \"example.com\">\n"
      "  <!ENTITY deep \"&host;/deep\">\n"
      "]>\n"
      "<urlset>\n"
      "<loc>http://&host;/page</loc>\n"
      "<loc>&#104;ttp://x.example/&lt;&gt;&apos;&quot;&#x41;</loc>\n"
      "<loc>http://&deep;</loc>\n"
      "<loc>http://x.example/&#x20AC;&#233;</loc>\n"
      "</urlset>\n";
  // The last text holds U+20AC as the bytes E2 82 AC and U+00E9 (decimal 233) as C3 A9.
  EXPECT_EQ(textsOf(document), (Texts{"http://example.com/page", "http://x.example/<>'\"A", "http://example.com/deep",
                                      "http://x.example/\xE2\x82\xAC\xC3\xA9"}));
}

// Markup that yields nothing still ends the text before it: <b> gives three texts, with the
// CDATA's x missing between the first two. <d> holds white space alone, which trims to nothing and
// is not delivered.
TEST(XmlTexts, MarkupSplitsTextAndWhiteSpaceIsNormalised) {
  const std::string document =
      "<r>\n"
      "  <a>http://a.example/<!-- note -->rest</a>\n"
      "  <b>http://b.example/<![CDATA[x]]>tail<?pi data?>end</b>\n"
      "  <c>\t http://c.example/ \r\n\t more \t words  </c>\n"
      "  <d> \t \n </d><e/>\n"
      "</r>";
  EXPECT_EQ(textsOf(document), (Texts{"http://a.example/", "rest", "http://b.example/", "tail", "end",
                                      "http://c.example/ more words"}));
}

TEST(XmlTexts, DeclaredEncodingIsConvertedToUtf8) {
  // The byte E9 is not valid UTF-8 here and must become C3 A9. A hex escape swallows all hex
  // digits after it, so a letter from a to f may not directly follow \xE9 in the literal.
  EXPECT_EQ(textsOf("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>http://x/caf\xE9</a></r>"),
            (Texts{"http://x/caf\xC3\xA9"}));
  // Byte 80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so this case
  // tells the two encodings apart.
  EXPECT_EQ(textsOf("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><a>\x80 http://x/</a></r>"),
            (Texts{"\xE2\x82\xAC http://x/"}));
}

TEST(XmlTexts, InputEndsAtFirstZeroByte) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the embedded zero. A plain literal would turn into a view
  // ending there, and the test would pass even if the extractor read on.
  EXPECT_EQ(textsOf("<r><a>http://a/</a>\0<a>http://b/</a></r>"s), (Texts{"http://a/"}));
  // UTF-16: the zero byte after the first character ends the text at once.
  const std::string utf16 = "\xFF\xFE<\0r\0>\0h\0t\0t\0p\0:\0/\0/\0a\0<\0/\0r\0>\0"s;
  // Only the byte order mark and the < come before the first zero byte, so there is no element to
  // take a text from.
  EXPECT_TRUE(textsOf(utf16).empty());
  EXPECT_TRUE(textsOf("").empty());
}

TEST(XmlTexts, MistakesLoseOnlyTheirOwnText) {
  const std::string sitemap =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset>\n"
      "  <url><loc>http://one.example/</loc></url>\n"
      "  <url><loc>http://two.example/a&nbsp;b</loc></url>\n"
      "  <url><loc>http://three.example/</loc></url>\n"
      "  <url><loc>http://four.example/&#xZZ;x</loc></url>\n"
      "  <url><loc>http://five.example/</loc></url>\n"
      "  <url><loc>http://six.example/?a=1&b=2</loc></url>\n"
      "  <url><loc>http://seven.example/</loc></url>\n"
      "  <url><loc>http://eight.example/&#0;</loc></url>\n"
      "  <url><loc>http://nine.example/</loc></urlx>\n"
      "  <url><loc>http://ten.example/</loc></url>\n"
      "</urlset>\n";
  // The text before a wrong end tag was complete when the mistake came.
  EXPECT_EQ(textsOf(sitemap), (Texts{"http://one.example/", "http://three.example/", "http://five.example/",
                                     "http://seven.example/", "http://nine.example/", "http://ten.example/"}));
}

TEST(XmlTexts, TruncatedDocumentKeepsCompleteTexts) {
  // The input stops inside the second <loc>, so nothing shows whether its address is complete; it
  // is dropped.
  EXPECT_EQ(textsOf("<urlset><url><loc>http://a/</loc></url><url><loc>http://b/cut"), (Texts{"http://a/"}));
}

// A receiver's exception ends the reading and reaches the caller.
TEST(XmlTexts, ReceiverExceptionStopsReading) {
  // The count shows that the second text is not delivered after the throw; EXPECT_THROW alone
  // would also accept an exception passed on at the end of the document.
  int calls = 0;
  EXPECT_THROW(extractXmlTexts("<r><a>http://a/</a><a>http://b/</a></r>",
                               [&](const std::string&) {
                                 ++calls;
                                 throw Error("stop");
                               }),
               Error);
  EXPECT_EQ(calls, 1);
}

// A document must never make the program open a file: neither an external
// general entity, nor an external parameter entity, nor an external DTD.
TEST(XmlTexts, ExternalEntitiesAreNeverRead) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString secret = folder.filePath("secret.txt");
  const QString declarations = folder.filePath("decl.dtd");
  {
    // The inner block closes both files, which writes out their contents before a document refers
    // to them. With empty files a leak would go unnoticed.
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("http://secret.example/");
    QFile dtd(declarations);
    ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
    // Only this file declares leak, so a text with "leaked" in it proves that the DTD was read.
    dtd.write("<!ENTITY leak \"http://leaked.example/\">");
  }
  const std::string secretUrl = QUrl::fromLocalFile(secret).toString().toStdString();
  const std::string dtdUrl = QUrl::fromLocalFile(declarations).toString().toStdString();
  const std::string general =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + secretUrl + "\">]>\n"
      "<r><a>&ext;</a><a>http://&ext;</a><a>http://ok.example/</a></r>";
  // The same entity named by a bare path instead of a file: URL, as a reader could open either
  // form.
  const std::string plainPath =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + secret.toStdString() + "\">]>\n"
      "<r><a>&ext;</a><a>http://ok.example/</a></r>";
  const std::string parameter =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]>\n"
      "<r><a>&leak;</a><a>http://ok.example/</a></r>";
  const std::string externalDtd =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + dtdUrl + "\">\n"
      "<r><a>&leak;</a><a>http://ok.example/</a></r>";
  for (const std::string& document : {general, plainPath, parameter, externalDtd}) {
    SCOPED_TRACE(document);
    const Texts texts = textsOf(document);
    for (const auto& text : texts) {
      EXPECT_EQ(text.find("secret"), std::string::npos) << text;
      EXPECT_EQ(text.find("leaked"), std::string::npos) << text;
    }
    // An entity that is not loaded must not cost the texts after it.
    EXPECT_EQ(texts.back(), "http://ok.example/");
  }
}

// Nested references, a long text referenced many times, and markup
// referenced many times: reading ends at the bomb, in a moment.
TEST(XmlTexts, EntityBombsEndReading) {
  // Each level refers ten times to the one below, so lol9 stands for 10^9 copies of "lol",
  // 3,000,000,000 bytes.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
  for (int k = 1; k <= 9; ++k) {
    laughs += "<!ENTITY lol" + std::to_string(k) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + std::to_string(k - 1) + ";";
    laughs += "\">\n";
  }
  // The bomb is referenced both in an attribute value and in element content, since either place
  // can make a reader expand it.
  laughs += "]>\n<lolz><a>http://before/</a><c x=\"&lol9;\"/><b>&lol9;</b><a>http://after/</a></lolz>\n";

  // No nesting here: 100,000 references to 100,000 bytes make 10^10 bytes out of a document of
  // about 400 KB, so a limit on depth would not help.
  std::string longText = "<?xml version=\"1.0\"?>\n<!DOCTYPE q [<!ENTITY a \"" + std::string(100000, 'x') +
                         "\">]>\n<q><a>http://before/</a><b>";
  for (int k = 0; k < 100000; ++k) longText += "&a;";
  longText += "</b><a>http://after/</a></q>";

  // 20,000 references to 20,000 empty elements make 400 million elements without a single
  // character of text, so counting text alone would miss it.
  std::string markup = "<?xml version=\"1.0\"?>\n<!DOCTYPE q [<!ENTITY a \"";
  for (int k = 0; k < 20000; ++k) markup += "<x/>";
  markup += "\">]>\n<q><a>http://before/</a>";
  for (int k = 0; k < 20000; ++k) markup += "&a;";
  markup += "<a>http://after/</a></q>";

  // Whether the text after the bomb is still read depends on where the
  // library or the budget stopped it; the expansion itself never arrives.
  for (const std::string* document : {&laughs, &longText, &markup}) {
    const Texts texts = textsOf(*document);
    // front() needs at least one text, hence an assertion that ends the test.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "http://before/");
    // A failure prints the size, as the text itself could be enormous.
    for (const auto& text : texts) EXPECT_TRUE(text == "http://before/" || text == "http://after/") << text.size();
  }
}

}  // namespace
