#include "intake/xml_texts.h"

// libxml2's SAX interface rather than QXmlStreamReader: users' sitemaps carry
// mistakes (an HTML entity such as &nbsp;, a bad character reference, a
// stray "&"), and libxml2's recovery mode reads on past them, so the URLs of
// the other elements still arrive, while QXmlStreamReader stops at the first
// error. SAX also hands us the document's encoding conversion, internal
// entity expansion and its limits against expansion bombs.
//
// Texts come out in UTF-8, the program's code page: a character reference
// gives its character whatever its code. (Reading into 8-bit strings once
// meant keeping only the low byte of a code above 255, which mangled such
// characters; UTF-8 needs no such cut.)
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstdint>
#include <exception>
#include <vector>

namespace {

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks, tabs, CRs and LFs at both ends and makes each inner run of
// them one blank.
std::string normalized(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (isXmlBlank(c)) {
      gap = !result.empty();
      continue;
    }
    if (gap) result += ' ';
    gap = false;
    result += c;
  }
  return result;
}

// Gathers the character data between two pieces of markup. libxml2 hands
// it over in pieces (around references, at buffer boundaries, from the
// expansion of an entity), so a text is complete only when markup follows.
//
// Entity expansion can make a small document produce endless text or markup
// (nested or repeated references). libxml2 catches deep nesting itself; the
// collector also weighs everything it is handed and stops reading once that
// exceeds what the document itself could hold, several times over.
class TextCollector {
 public:
  TextCollector(xmlParserCtxtPtr document, size_t documentSize, const XmlElementTextReceiver& onText,
                const ReadProgress& onProgress)
      : m_document(document),
        m_onText(onText),
        m_onProgress(onProgress),
        m_budget(kBudgetBase + kBudgetFactor * documentSize),
        m_progressStep(readProgressStep(documentSize)),
        m_nextReport(onProgress ? m_progressStep : SIZE_MAX) {}

  // Character data from ctxt: part of the text being read.
  void characters(xmlParserCtxtPtr ctxt, const xmlChar* chars, int length) {
    if (!charge(ctxt, static_cast<size_t>(length))) return;
    if (!m_broken) m_text.append(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
  }

  // A piece of markup read by ctxt: the text so far is complete.
  void markup(xmlParserCtxtPtr ctxt) {
    if (charge(ctxt, kMarkupWeight)) flush(ctxt);
    if (m_nextReport != SIZE_MAX && !m_error && inputRead() >= m_nextReport) reportProgress(ctxt);
  }

  // An element starts or ends (after markup() has delivered the text
  // before it). Names are local: the namespace prefix is dropped.
  void enter(const xmlChar* localName) {
    m_open.emplace_back(localName ? reinterpret_cast<const char*>(localName) : "");
  }
  void leave() {
    if (!m_open.empty()) m_open.pop_back();
  }

  // A mistake in the document: the text being read may be cut short or
  // missing a part, so it is not delivered. The first one is kept to tell.
  void markBroken(const xmlError* error = nullptr) {
    m_broken = true;
    if (error && m_problem.empty()) {
      std::string message = error->message ? error->message : "not well formed";
      while (!message.empty() && isXmlBlank(message.back())) message.pop_back();
      m_problem = "line " + std::to_string(error->line) + ": " + message;
    }
  }
  // The first mistake met: "line 3: ..." ; empty for a well-formed document.
  const std::string& problem() const { return m_problem; }

  // Drops whatever was gathered after the last markup: at the end of a
  // document cut off, it is no text between two pieces of markup.
  void discard() {
    m_text.clear();
    m_broken = false;
  }

  // Throws what the receiver threw, once the library is out of the way.
  void rethrow() const {
    if (m_error) std::rethrow_exception(m_error);
  }

  // Whether the document has produced more than its budget: an expansion bomb.
  bool overBudget() const { return m_received > m_budget; }

  // Ends the reading of ctxt (the document or an entity's replacement text
  // being read inside it) and of the document; the text being read is lost.
  void stop(xmlParserCtxtPtr ctxt) {
    m_broken = true;
    xmlStopParser(ctxt);
    if (ctxt != m_document) xmlStopParser(m_document);
  }

 private:
  static constexpr size_t kBudgetBase = 16u << 20;
  static constexpr size_t kBudgetFactor = 8;
  static constexpr size_t kMarkupWeight = 4;  // the shortest element, "<a/>"

  // The document's own input (an entity being expanded reads from an input
  // of its own).
  xmlParserInputPtr documentInput() const {
    const xmlParserInputPtr input = m_document->inputNr > 0 ? m_document->inputTab[0] : m_document->input;
    return input && input->base && input->cur && input->end ? input : nullptr;
  }
  // How far the reader has got in its input: the document's bytes, or for
  // a document in another encoding the UTF-8 the library made of them.
  size_t inputRead() const {
    const xmlParserInputPtr input = documentInput();
    return input ? static_cast<size_t>(input->consumed) + static_cast<size_t>(input->cur - input->base) : 0;
  }
  // The same in the document's bytes. The library converts another encoding
  // ahead of the reading (libxml2 2.9 all of it at its first read): its raw
  // bytes converted so far, in the share of the converted text read.
  // (Converting the rest back, as xmlByteConsumed does, would cost a pass
  // over it a call.)
  size_t documentRead() const {
    const xmlParserInputPtr input = documentInput();
    if (!input || !input->buf || !input->buf->encoder) return inputRead();
    const size_t converted = static_cast<size_t>(input->consumed) + static_cast<size_t>(input->end - input->base);
    if (converted == 0) return 0;
    return static_cast<size_t>(double(input->buf->rawconsumed) * double(inputRead()) / double(converted));
  }

  // Tells the receiver how far the reading has got; what it throws is kept
  // like the text receiver's.
  void reportProgress(xmlParserCtxtPtr ctxt) {
    m_nextReport = inputRead() + m_progressStep;
    const size_t read = documentRead();
    try {
      m_onProgress(read);
    } catch (...) {
      m_error = std::current_exception();
      stop(ctxt);
    }
  }

  // Delivers the text read since the last markup unless it is broken. An
  // exception from the receiver must not unwind through the library's C
  // frames: it stops reading and is kept for rethrow().
  void flush(xmlParserCtxtPtr ctxt) {
    std::string text = m_broken ? std::string() : normalized(m_text);
    m_text.clear();
    m_broken = false;
    if (text.empty()) return;
    try {
      m_onText(text, m_open);
    } catch (...) {
      m_error = std::current_exception();
      stop(ctxt);
    }
  }

  // Adds bytes to what the document produced; false (and reading stopped)
  // once that is over the budget.
  bool charge(xmlParserCtxtPtr ctxt, size_t bytes) {
    m_received += bytes;
    if (!overBudget()) return true;
    stop(ctxt);
    return false;
  }

  xmlParserCtxtPtr m_document;
  const XmlElementTextReceiver& m_onText;
  const ReadProgress& m_onProgress;
  std::vector<std::string> m_open;  // the elements open around the text, outermost first
  std::string m_problem;
  std::string m_text;
  bool m_broken = false;
  size_t m_received = 0;  // weight of the text and markup handed over so far
  size_t m_budget;
  size_t m_progressStep;
  size_t m_nextReport;  // inputRead() at which progress is reported next
  std::exception_ptr m_error;
};

// Every callback gets its parser context (the document's, or the one that
// reads an entity's replacement text); both carry the collector.
TextCollector& collectorOf(void* ctx) {
  return *static_cast<TextCollector*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Character data, from the document or from an entity's replacement text.
void onCharacters(void* ctx, const xmlChar* chars, int length) {
  collectorOf(ctx).characters(static_cast<xmlParserCtxtPtr>(ctx), chars, length);
}

// Any piece of markup ends the text being read.
void onMarkup(void* ctx) { collectorOf(ctx).markup(static_cast<xmlParserCtxtPtr>(ctx)); }

void onStartElement(void* ctx, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                    int, const xmlChar**) {
  onMarkup(ctx);
  collectorOf(ctx).enter(localName);
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  onMarkup(ctx);
  collectorOf(ctx).leave();
}

void onComment(void* ctx, const xmlChar*) { onMarkup(ctx); }

void onProcessingInstruction(void* ctx, const xmlChar*, const xmlChar*) { onMarkup(ctx); }

// A CDATA section ends the text before it; its own content is not a text.
void onCdata(void* ctx, const xmlChar*, int) { onMarkup(ctx); }


// Entity lookups stop once expansion has run over its budget, so a nested
// bomb ends at every level instead of being expanded to its last leaf.
xmlEntityPtr onGetEntity(void* ctx, const xmlChar* name) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  TextCollector& collector = collectorOf(ctx);
  if (collector.overBudget()) {
    collector.stop(ctxt);
    return nullptr;
  }
  return xmlSAX2GetEntity(ctx, name);
}

// Errors and fatal errors break the text being read; warnings do not.
// Nothing is printed.
void onStructuredError(void* ctx, xmlErrorPtr error) {
  if (!ctx || !static_cast<xmlParserCtxtPtr>(ctx)->_private || !error) return;
  if (error->level >= XML_ERR_ERROR) collectorOf(ctx).markBroken(error);
}

// The library's printed messages, replaced by onStructuredError.
void ignoreMessage(void*, const char*, ...) {}

// A document never makes us open a file or a URL: its DTD and external
// entities stay unread.
xmlParserInputPtr refuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// The external DTD named by the document type declaration is not read.
void ignoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// The process-wide loader's stand-in: loads nothing.
xmlParserInputPtr refuseExternalLoad(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// The process-wide loader refuses too while a document is read, in case a
// path of the library asks it directly rather than through the handler.
class RefusingLoaderScope {
 public:
  RefusingLoaderScope() : m_previous(xmlGetExternalEntityLoader()) { xmlSetExternalEntityLoader(refuseExternalLoad); }
  ~RefusingLoaderScope() { xmlSetExternalEntityLoader(m_previous); }
  RefusingLoaderScope(const RefusingLoaderScope&) = delete;
  RefusingLoaderScope& operator=(const RefusingLoaderScope&) = delete;

 private:
  xmlExternalEntityLoader m_previous;
};

// Messages that the library reports without a parser context (encoding
// conversion) go nowhere instead of to standard error.
class SilentGenericErrors {
 public:
  SilentGenericErrors() : m_previous(xmlGenericError), m_previousContext(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
  }
  ~SilentGenericErrors() { xmlSetGenericErrorFunc(m_previousContext, m_previous); }
  SilentGenericErrors(const SilentGenericErrors&) = delete;
  SilentGenericErrors& operator=(const SilentGenericErrors&) = delete;

 private:
  xmlGenericErrorFunc m_previous;
  void* m_previousContext;
};

// Our callbacks over the library's SAX2 defaults.
xmlSAXHandler makeHandler() {
  xmlSAXHandler handler{};
  // The library's SAX2 defaults keep the document type: the internal
  // subset's entity declarations are stored and looked up there.
  xmlSAXVersion(&handler, 2);
  handler.startElementNs = onStartElement;
  handler.endElementNs = onEndElement;
  handler.startElement = nullptr;
  handler.endElement = nullptr;
  handler.characters = onCharacters;
  handler.ignorableWhitespace = onCharacters;
  handler.cdataBlock = onCdata;
  handler.comment = onComment;
  handler.processingInstruction = onProcessingInstruction;
  handler.reference = nullptr;
  handler.getEntity = onGetEntity;
  handler.resolveEntity = refuseEntity;
  handler.externalSubset = ignoreExternalSubset;
  handler.serror = onStructuredError;
  handler.warning = ignoreMessage;
  handler.error = ignoreMessage;
  handler.fatalError = ignoreMessage;
  return handler;
}

}  // namespace

std::string extractXmlElementTexts(std::string_view document, const XmlElementTextReceiver& onText,
                                  const ReadProgress& onProgress) {
  const size_t nul = document.find('\0');
  if (nul != std::string_view::npos) document = document.substr(0, nul);
  if (document.empty()) return "the document is empty";
  if (document.size() > static_cast<size_t>(INT_MAX)) return "the document is too large";

  xmlInitParser();
  RefusingLoaderScope refuseLoads;
  SilentGenericErrors silence;
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(document.data(), static_cast<int>(document.size()));
  if (!ctxt) return "the XML reader could not start";
  *ctxt->sax = makeHandler();
  ctxt->userData = ctxt;
  // Recovery reads on past a mistake; no network; entities are not
  // substituted by the library (that would load external ones), no external
  // DTD, and the library's size and depth limits stay on (no HUGE).
  xmlCtxtUseOptions(ctxt, XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  TextCollector collector(ctxt, document.size(), onText, onProgress);
  ctxt->_private = &collector;
  xmlParseDocument(ctxt);
  collector.discard();
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  collector.rethrow();
  if (collector.overBudget()) return "entity expansion beyond what the document could hold";
  return collector.problem();
}

void extractXmlTexts(std::string_view document, const std::function<void(const std::string& text)>& onText,
                     const ReadProgress& onProgress) {
  extractXmlElementTexts(
      document, [&](const std::string& text, const std::vector<std::string>&) { onText(text); }, onProgress);
}
