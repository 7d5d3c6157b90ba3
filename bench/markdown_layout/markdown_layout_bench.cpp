// Lays out and paints a 100 KB Markdown document at 800 px and prints the times next to its parse time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Zant.CompLib.Markdown.Layout.h"
#include "Zant.CompLib.Markdown.Parser.h"
#include "rtl/Strings.h"
#include "vcl/Graphics.h"

namespace {

using namespace zant::complib;
using namespace vcl;

std::string Section(int n) {
  std::string k = std::to_string(n);
  std::string s;
  s += "# Section " + k + "\r\n\r\n";
  s += "A paragraph with **bold**, *italic*, ~~struck~~, `code " + k + "`, a [link](https://example.com/" + k +
       ") and a footnote[^f" + k + "], with more plain words so that it wraps over a few lines as real notes "
       "do when they explain what a change is about and why it was made.\r\n\r\n";
  s += "> Quoted text " + k + " with *emphasis* that continues for a while\r\n\r\n";
  s += "```pascal\r\nprocedure P" + k + ";\r\nbegin\r\n  WriteLn('x', 42); // done\r\nend;\r\n```\r\n\r\n";
  s += "- item one " + k + "\r\n- item **two**\r\n- [ ] open task\r\n- [x] done task\r\n\r\n";
  s += "1. first\r\n2. second\r\n\r\n";
  s += "| Name | Value | Note |\r\n|:-----|------:|:----:|\r\n| a" + k + " | " + k + " | x |\r\n| b | 2 | `c` |\r\n\r\n";
  s += "---\r\n\r\n";
  s += "[^f" + k + "]: The footnote text " + k + ".\r\n\r\n";
  return s;
}

double BestSeconds(const std::function<void()>& run, int rounds) {
  using clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  std::string md;
  for (int n = 1; md.size() < 100 * 1024; ++n) md += Section(n);
  const std::u16string text = rtl::Utf8ToUtf16(md);
  TMdParser parser;
  std::unique_ptr<TMdNode> doc = parser.Parse(text);
  TMdRenderStyle style;
  TMdRenderer renderer(&style);

  const double parse = BestSeconds([&] { doc = parser.Parse(text); }, 10);
  std::printf("document: %zu bytes, %d blocks, width 800 px\n", md.size(), doc->ChildCount());
  std::printf("%-34s %10s %12s\n", "step", "ms", "x parse");
  std::printf("%-34s %10.2f %12.2f\n", "parse (TMdParser)", parse * 1e3, 1.0);

  struct TBackend {
    const char* Name;
    std::function<TCanvas*()> Canvas;
  };
  TRecordingCanvas recording;
  TBitmap target(800, 600);
  const TBackend backends[] = {{"recording canvas", [&]() -> TCanvas* { return &recording; }},
                               {"raster canvas (cairo/Pango)", [&]() -> TCanvas* { return target.Canvas(); }}};
  for (const TBackend& b : backends) {
    TCanvas* c = b.Canvas();
    std::unique_ptr<TMdRenderedLayout> layout;
    const int rounds = c == &recording ? 10 : 3;
    double lay = BestSeconds([&] { layout.reset(renderer.Layout(c, doc.get(), 800, 96)); }, rounds);
    double paint = BestSeconds(
        [&] {
          recording.Clear();
          renderer.Paint(c, layout.get(), doc.get(), 0, TRect{0, 0, 800, 600}, 800);
        },
        rounds);
    std::printf("%-34s %10.2f %12.2f\n", (std::string("layout, ") + b.Name).c_str(), lay * 1e3, lay / parse);
    std::printf("%-34s %10.2f %12.2f\n", (std::string("paint, ") + b.Name).c_str(), paint * 1e3, paint / parse);
    std::printf("  total height %d px, %zu characters recorded\n", layout->TotalHeight(), layout->CharMap().size());
  }
  return 0;
}
