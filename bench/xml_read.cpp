// Reading the SVG corpus: the SVG XML document (tokenizer, tree builder and
// attribute pairs), its tokenizer alone, and the generic XML document, side
// by side with expat (SAX callbacks) and libxml2's xmlTextReader (every node
// visited) over the same bytes. Two inputs: every corpus file concatenated
// into one document as siblings under one element, and the files one by one.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corelib/qbXML.h"
#include "svg/document/qbSVGHelpersXML.h"

namespace {

// Files keeps the texts as read, and FileBytes is their total size. Joined differs from that
// total, as it gains the wrapper element and loses the prologs.
struct TCorpus {
  std::vector<std::string> Files;
  std::string Joined;  // <corpus> file file ... </corpus>
  size_t FileBytes = 0;
};

// Drops an XML declaration and a DOCTYPE at the start of a file, which may
// not appear inside the joined document.
std::string WithoutProlog(std::string text) {
  // The order matters: once the declaration is erased, a DOCTYPE behind it becomes the start of
  // the text and the second pass can find it. Erasing from 0 also removes a byte order mark or
  // blanks in front. For "<?xml?><svg/>" the first pass leaves "<svg/>" and the second changes
  // nothing.
  for (const char* open : {"<?xml", "<!DOCTYPE"}) {
    const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (start == std::string::npos || text.compare(start, std::strlen(open), open) != 0) continue;
    const size_t end = text.find('>', start);
    if (end != std::string::npos) text.erase(0, end + 1);
  }
  return text;
}

const TCorpus& Corpus() {
  // Built once, on the first call, which the runs make before their timed loop, so disk reads
  // aren't measured.
  static const TCorpus corpus = [] {
    TCorpus c;
    const std::filesystem::path dir = std::filesystem::path(QB_CORPUS_DIR) / "svg";
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(dir))
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().extension() == ".svg") paths.push_back(e.path());
    // Directory iteration has no specified order; sorting gives the joined document the same
    // layout on each run.
    std::sort(paths.begin(), paths.end());
    c.Joined = "<corpus>\n";
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      c.FileBytes += text.size();
      // WithoutProlog works on its own copy, so text is still whole when it is moved into Files.
      // The move has to come last.
      c.Joined += WithoutProlog(text);
      c.Files.push_back(std::move(text));
    }
    c.Joined += "</corpus>\n";
    return c;
  }();
  return corpus;
}

// ---------------------------------------------------------------- parsers

void OursSVGDocument(const std::string& text) {
  // The document is local, so the time includes freeing the tree as well as building it.
  qb::TkqSVGXMLDocument doc;
  doc.LoadFromXML(text);
  benchmark::DoNotOptimize(doc.Root().GetCount());
}

void OursSVGTokenizer(const std::string& text) {
  qb::TReadOnlyMemoryStream stream(text.data(), static_cast<int64_t>(text.size()));
  qb::TkqSVGXMLReader reader(stream);
  std::string name, value, item;
  // Summing the name lengths gives the loop a result that must be computed, without storing the
  // items.
  size_t n = 0;
  while (reader.ReadValuedItem(name, value, item)) n += name.size();
  benchmark::DoNotOptimize(n);
}

void OursGenericDocument(const std::string& text) {
  qb::TqbValuedXMLDocument doc;
  doc.LoadFromXML(text);
  benchmark::DoNotOptimize(doc.Root().GetCount());
}

void Expat(const std::string& text) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  size_t n = 0;
  // The handlers reach n through this pointer, so n must outlive XML_Parse.
  XML_SetUserData(parser, &n);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char** attrs) {
        // expat passes names and values in turn, ended by a null pointer; a step of 2 counts one
        // per attribute.
        for (; *attrs; attrs += 2) ++*static_cast<size_t*>(data);
      },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int len) {
    *static_cast<size_t*>(data) += static_cast<size_t>(len);
  });
  // The final 1 marks this as the last piece, so an unfinished document is an error. Aborting
  // keeps a rejected text from being timed as if it had been read in full.
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK) std::abort();
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(n);
}

void LibXML2Reader(const std::string& text) {
  xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
  size_t n = 0;
  int ret;
  // The reader answers 1 for a node, 0 at the end and a negative number on an error, so anything
  // but 0 after the loop means that the text wasn't read to its end.
  while ((ret = xmlTextReaderRead(reader)) == 1) {
    n += xmlTextReaderConstName(reader) != nullptr;
    if (xmlTextReaderHasValue(reader)) n += xmlTextReaderConstValue(reader) != nullptr;
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) n += xmlTextReaderConstValue(reader) != nullptr;
  }
  xmlFreeTextReader(reader);
  if (ret != 0) std::abort();
  benchmark::DoNotOptimize(n);
}

// ---------------------------------------------------------------- runs

template <void (*Parse)(const std::string&)>
void Joined(benchmark::State& state) {
  const TCorpus& c = Corpus();
  // Tests Files because Joined is never empty: without a corpus it still holds the wrapper
  // element.
  if (c.Files.empty()) {
    state.SkipWithError("the SVG corpus is absent");
    return;
  }
  for (auto _ : state) Parse(c.Joined);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.Joined.size()));
}

template <void (*Parse)(const std::string&)>
void SingleFiles(benchmark::State& state) {
  const TCorpus& c = Corpus();
  if (c.Files.empty()) {
    state.SkipWithError("the SVG corpus is absent");
    return;
  }
  // One iteration parses the whole corpus, each file with a fresh parser, so set-up costs weigh
  // more here than in the joined run. FileBytes is what one such pass reads.
  for (auto _ : state)
    for (const std::string& file : c.Files) Parse(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.FileBytes));
}

// The part before the slash names the input and the part after it the parser, so a benchmark
// filter can pick either.
BENCHMARK(Joined<OursSVGDocument>)->Name("joined/TkqSVGXMLDocument");
BENCHMARK(Joined<OursSVGTokenizer>)->Name("joined/TkqSVGXMLReader_tokens_only");
BENCHMARK(Joined<OursGenericDocument>)->Name("joined/TqbValuedXMLDocument");
BENCHMARK(Joined<Expat>)->Name("joined/expat");
BENCHMARK(Joined<LibXML2Reader>)->Name("joined/libxml2_xmlTextReader");
BENCHMARK(SingleFiles<OursSVGDocument>)->Name("files/TkqSVGXMLDocument");
BENCHMARK(SingleFiles<OursSVGTokenizer>)->Name("files/TkqSVGXMLReader_tokens_only");
BENCHMARK(SingleFiles<OursGenericDocument>)->Name("files/TqbValuedXMLDocument");
BENCHMARK(SingleFiles<Expat>)->Name("files/expat");
BENCHMARK(SingleFiles<LibXML2Reader>)->Name("files/libxml2_xmlTextReader");

}  // namespace

BENCHMARK_MAIN();
