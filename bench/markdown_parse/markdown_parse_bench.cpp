// Parses generated Markdown of 256 KB, 1 MB and 4 MB with TMdParser, cmark and md4c and prints MB/s and ratios.
#include <cmark.h>
#include <md4c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Zant.CompLib.Markdown.Parser.h"
#include "rtl/Strings.h"

namespace {

// One section holds every block and inline kind; sections vary by their number so no two are alike.
std::string Section(int n) {
  // Builds a Markdown text in memory from numbered sections, cuts it to the wanted size and times
  // three parsers over the same bytes. For each size main hands BestSeconds three closures that
  // share the document by reference. The best times come back in the order of the closures, so
  // best[0] to best[2] must be read in that order. Each closure adds to gSink, which main tests at
  // the end for its exit code.
  std::string k = std::to_string(n);
  std::string s;
  s += "# Section " + k + " with *emphasis*\n\n";
  s += "Setext title " + k + "\n=================\n\n";
  s += "A paragraph with **bold**, *italic*, ***both***, ~~struck~~, `code " + k + "`, a [link](https://example.com/" +
       k + " \"Title\") and a [reference][ref" + k + "], an image ![alt " + k + "](img" + k +
       ".png), <https://auto.example/" + k + ">, <user" + k + "@example.com>, a bare https://bare.example/p/" + k +
       ". text, a footnote[^f" + k + "], <span class=\"x\">inline html</span>, escapes \\* \\_ \\[ and snake_case_" +
       k +
       "\\\nafter a hard break, and more plain words to make the paragraph as long as real notes are.\n"
       "Second line of the paragraph that keeps going with ordinary text and a few more words in it.\n\n";
  s += "Subtitle " + k + "\n---\n\n";
  s += "> Quoted text " + k + " with *emphasis*\n> continues here\n>\n> > nested quote " + k + "\n\n";
  s += "```pascal\nprocedure P" + k + ";\nbegin\n  WriteLn('x');\nend;\n```\n\n";
  s += "    indented code " + k + "\n    second line\n\n";
  s += "- item one " + k + "\n- item **two**\n  - nested a\n  - nested b\n- [ ] open task\n- [x] done task\n\n";
  s += "1. first\n2. second\n\n3. loose third\n\n";
  s += "| Name | Value | Note |\n|:-----|------:|:----:|\n| a" + k + " | " + k + " | x \\| y |\n| b | 2 | `c` |\n\n";
  s += "***\n\n";
  s += "<div class=\"note\">\nhtml block " + k + "\n</div>\n\n";
  s += "[^f" + k + "]: The footnote text " + k + "\n  continued on a second line.\n\n";
  // The label matches the [reference][ref...] in the paragraph above. The definition follows its
  // use, so a parser can resolve the link only after it has read on.
  s += "[ref" + k + "]: https://ref.example/" + k + " \"Ref title\"\n\n";
  return s;
}

// The result is never longer than bytes and ends in a newline. If the cut text held no newline,
// rfind would give npos, npos + 1 wraps to 0 and the text would be empty.
std::string Document(size_t bytes) {
  std::string doc;
  for (int n = 1; doc.size() < bytes; ++n) doc += Section(n);
  doc.resize(bytes);
  // End on a whole line so the cut never leaves half a construct in one parser's view only.
  doc.resize(doc.rfind('\n') + 1);
  return doc;
}

// The best time of each run, the runs taking turns so that a busy machine slows all of them alike.
std::vector<double> BestSeconds(const std::vector<std::function<void()>>& runs) {
  using clock = std::chrono::steady_clock;
  // Far above any real run, so the first round replaces it.
  std::vector<double> best(runs.size(), 1e9);
  double total = 0;
  // At least 8 rounds and at most 40; in between, the summed time of all runs decides. Rounds of
  // 0.5 s stop after 12, when total reaches 6.0; rounds of 1 s stop after 8, rounds of 0.1 s go on
  // to 40.
  for (int i = 0; i < 40 && (i < 8 || total < 6.0); ++i) {
    for (size_t r = 0; r < runs.size(); ++r) {
      auto t0 = clock::now();
      runs[r]();
      double s = std::chrono::duration<double>(clock::now() - t0).count();
      best[r] = std::min(best[r], s);
      total += s;
    }
  }
  return best;
}

// Returning 0 tells md_parse to go on; any other value from a callback would end the parse early
// and spoil its time.
int NoBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
int NoSpan(MD_SPANTYPE, void*, void*) { return 0; }
int NoText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

size_t gSink = 0;  // keeps the optimiser from dropping the work

}  // namespace

int main() {
  using zant::complib::TMdParser;
  std::printf(
      "Markdown parse throughput (MB = 2^20 bytes, best of several runs; ours includes UTF-8 to UTF-16\n"
      "conversion and freeing the tree, cmark includes freeing its tree, md4c builds nothing)\n\n");
  std::printf("%-8s %12s %12s %12s %10s %10s %14s\n", "size", "TMdParser", "cmark", "md4c", "vs cmark", "vs md4c",
              "ours ms/MB");
  for (size_t size : {size_t{256} << 10, size_t{1} << 20, size_t{4} << 20}) {
    const std::string doc = Document(size);
    // Taken from the cut document, which can be a little shorter than size.
    const double mb = static_cast<double>(doc.size()) / (1 << 20);

    MD_PARSER sink{};
    sink.abi_version = 0;
    sink.flags = MD_DIALECT_GITHUB;
    sink.enter_block = NoBlock;
    sink.leave_block = NoBlock;
    sink.enter_span = NoSpan;
    sink.leave_span = NoSpan;
    sink.text = NoText;
    std::vector<double> best = BestSeconds({
        [&] {
          TMdParser parser;
          std::u16string text = rtl::Utf8ToUtf16(doc);
          auto root = parser.Parse(text);
          gSink += static_cast<size_t>(root->ChildCount());
        },
        [&] {
          cmark_node* root = cmark_parse_document(doc.data(), doc.size(), CMARK_OPT_DEFAULT);
          gSink += root != nullptr;
          cmark_node_free(root);
        },
        [&] { gSink += md_parse(doc.data(), static_cast<MD_SIZE>(doc.size()), &sink, nullptr) == 0; },
    });
    const double ours = best[0], cm = best[1], md = best[2];

    // Speed is the inverse of time, so a ratio of speeds is the peer's seconds over ours: 0.02 s
    // against our 0.01 s prints 2.00x. The temporary strings behind c_str() live until the call
    // returns.
    std::printf(
        "%-8s %9.1f MB/s %7.1f MB/s %7.1f MB/s %9.2fx %9.2fx %14.2f\n",
        size >= (1 << 20) ? (std::to_string(size >> 20) + " MB").c_str() : (std::to_string(size >> 10) + " KB").c_str(),
        mb / ours, mb / cm, mb / md, cm / ours, md / ours, ours * 1000 / mb);
  }
  std::printf("\n(ratio = our throughput / peer throughput; ms/MB stays flat when cost grows linearly)\n");
  return gSink == 0;
}
