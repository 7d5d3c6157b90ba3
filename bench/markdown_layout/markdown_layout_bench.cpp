// Lays out and paints a 100 KB Markdown document at 800 px and prints the times next to its parse time: warm (the
// canvas has measured the document before) and cold (a new canvas and renderer, on words never measured before).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Zant.CompLib.Markdown.Layout.h"
#include "Zant.CompLib.Markdown.Parser.h"
#include "rtl/Strings.h"
#include "vcl/Graphics.h"

namespace {

using namespace zant::complib;
using namespace vcl;
using Clock = std::chrono::steady_clock;

// Section n of the document; `salt` makes every number, and so many words, differ between variants.
std::string Section(int n, int salt) {
  std::string k = std::to_string(n + salt * 100000);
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

std::string Document(int salt) {
  std::string md;
  for (int n = 1; md.size() < 100 * 1024; ++n) md += Section(n, salt);
  return md;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct TStats {
  std::vector<double> Runs;
  double Best() const { return *std::min_element(Runs.begin(), Runs.end()); }
  double Median() const {
    std::vector<double> v = Runs;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

// A step's times and, per round, its time over the parse time of that round: a shared machine changes speed
// between rounds, so the ratio is taken within each round.
struct TStep {
  TStats Ms, PerParse;
  void Add(double seconds, double parse) {
    Ms.Runs.push_back(seconds * 1e3);
    PerParse.Runs.push_back(seconds / parse);
  }
};

void Row(const std::string& step, const TStep& t) {
  std::printf("%-40s %9.2f %9.2f %9.2f %9.2f\n", step.c_str(), t.Ms.Best(), t.Ms.Median(), t.PerParse.Best(),
              t.PerParse.Median());
}

double TimedParse(TMdParser& parser, const std::u16string& text, std::unique_ptr<TMdNode>& doc) {
  auto t0 = Clock::now();
  doc = parser.Parse(text);
  return Seconds(t0);
}

}  // namespace

int main() {
  const std::u16string text = rtl::Utf8ToUtf16(Document(0));
  TMdParser parser;
  std::unique_ptr<TMdNode> doc = parser.Parse(text);
  TMdRenderStyle style;
  for (int i = 0; i < 5; ++i) doc = parser.Parse(text);  // warms the allocator
  std::printf("document: %zu UTF-16 units, %d blocks, width 800 px; ratios are to the parse of the same document in "
              "the same round\n",
              text.size(), doc->ChildCount());
  std::printf("%-40s %9s %9s %9s %9s\n", "step", "best ms", "median ms", "best/prs", "med/prs");

  // Cold: each round a new bitmap (so a new canvas with nothing measured), a new renderer and a document whose
  // numbers no earlier round used; the paint is the first one after that layout, as a viewer does it. The first
  // round also loads the fonts.
  const int coldRounds = 9;
  TStep parse, coldLayout, coldPaint, firstLayout, firstPaint;
  for (int round = 1; round <= coldRounds; ++round) {
    const std::u16string variant = rtl::Utf8ToUtf16(Document(round));
    std::unique_ptr<TMdNode> d;
    const double p = TimedParse(parser, variant, d);
    TBitmap target(800, 600);
    TMdRenderer renderer(&style);
    auto t0 = Clock::now();
    std::unique_ptr<TMdRenderedLayout> layout(renderer.Layout(target.Canvas(), d.get(), 800, 96));
    const double lay = Seconds(t0);
    t0 = Clock::now();
    renderer.Paint(target.Canvas(), layout.get(), d.get(), 0, TRect{0, 0, 800, 600}, 800);
    const double paint = Seconds(t0);
    parse.Add(p, p);
    (round == 1 ? firstLayout : coldLayout).Add(lay, p);
    (round == 1 ? firstPaint : coldPaint).Add(paint, p);
  }
  Row("parse (TMdParser)", parse);
  Row("layout, raster, first in process", firstLayout);
  Row("paint after it, raster, first in process", firstPaint);
  Row("layout, raster canvas, cold", coldLayout);
  Row("paint after it, raster canvas, cold", coldPaint);

  struct TBackend {
    const char* Name;
    std::function<TCanvas*()> Canvas;
  };
  TRecordingCanvas recording;
  TBitmap target(800, 600);
  const TBackend backends[] = {{"recording canvas", [&]() -> TCanvas* { return &recording; }},
                               {"raster canvas", [&]() -> TCanvas* { return target.Canvas(); }}};
  for (const TBackend& b : backends) {
    TCanvas* c = b.Canvas();
    TMdRenderer renderer(&style);
    std::unique_ptr<TMdRenderedLayout> layout(renderer.Layout(c, doc.get(), 800, 96));  // warms the canvas
    TStep lay, paint;
    for (int i = 0; i < 9; ++i) {
      const double p = TimedParse(parser, text, doc);
      auto t0 = Clock::now();
      layout.reset(renderer.Layout(c, doc.get(), 800, 96));
      lay.Add(Seconds(t0), p);
      recording.Clear();
      t0 = Clock::now();
      renderer.Paint(c, layout.get(), doc.get(), 0, TRect{0, 0, 800, 600}, 800);
      paint.Add(Seconds(t0), p);
    }
    Row(std::string("layout, ") + b.Name + ", warm", lay);
    Row(std::string("paint, ") + b.Name + ", warm", paint);
    std::printf("  total height %d px, %zu characters recorded\n", layout->TotalHeight(), layout->CharMap().size());
  }
  return 0;
}
