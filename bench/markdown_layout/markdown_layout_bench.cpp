// Lays out and paints a 100 KB Markdown document at 800 px and prints the times next to its parse time: warm (the
// canvas has measured the document before) and cold (a new canvas and renderer, on words never measured before).
// Then scrolls an 800 x 600 view through documents of 100 KB, 400 KB and 1.6 MB and prints the time of a step,
// and times the viewer's first paint and its resize steps at those sizes.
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

std::string Document(int salt, size_t bytes = 100 * 1024) {
  std::string md;
  for (int n = 1; md.size() < bytes; ++n) md += Section(n, salt);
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

  // A scroll step as the viewer makes it: the page's background, then a paint at the new position, on the
  // viewer's 800 x 600 buffer. The first paint after the layout is timed on its own.
  std::printf("\nscroll steps of 60 px in an 800 x 600 view, spread over the document (goal: <= 16 ms a step)\n");
  std::printf("%-10s %12s %12s %12s %12s %8s\n", "document", "first paint", "median step", "p90 step", "worst step",
              "steps");
  bool goal = true;
  for (size_t kb : {100, 400, 1600}) {
    const std::u16string big = rtl::Utf8ToUtf16(Document(0, kb * 1024));
    std::unique_ptr<TMdNode> d = parser.Parse(big);
    TBitmap view(800, 600);
    TCanvas* c = view.Canvas();
    TMdRenderer renderer(&style);
    std::unique_ptr<TMdRenderedLayout> layout(renderer.Layout(c, d.get(), 800, 96));
    auto page = [&](int scroll) {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clWhite);
      c->FillRect(TRect{0, 0, 800, 600});
      renderer.Paint(c, layout.get(), d.get(), scroll, TRect{0, 0, 800, 600}, 800);
    };
    auto t0 = Clock::now();
    page(0);
    const double first = Seconds(t0) * 1e3;
    TStats steps;
    const int total = layout->TotalHeight();
    const int count = 60;
    for (int i = 0; i < count; ++i) {
      // Ten places down the document, six steps at each.
      const int at = static_cast<int>(int64_t{total - 600} * (i / 6) / 10) + 60 * (i % 6 + 1);
      t0 = Clock::now();
      page(std::clamp(at, 0, std::max(total - 600, 0)));
      steps.Runs.push_back(Seconds(t0) * 1e3);
    }
    std::vector<double> sorted = steps.Runs;
    std::sort(sorted.begin(), sorted.end());
    const double p90 = sorted[sorted.size() * 9 / 10];
    std::printf("%7zu KB %12.2f %12.2f %12.2f %12.2f %8d\n", kb, first, steps.Median(), p90, sorted.back(), count);
    goal = goal && steps.Median() <= 16;
  }
  std::printf("goal (median step <= 16 ms at every size) %s\n", goal ? "met" : "NOT met");

  // What the viewer does (TZantMarkdownViewer::Relayout, then Paint into its buffer): the layout measures on a
  // 1 x 1 bitmap of its own, the paint fills the 800 x 600 buffer and draws into it. First paint: from a parsed
  // document to a painted buffer, in a new viewer; "rest after" is the rest of that layout, which the viewer
  // queues behind the paint in steps ("rest step": the longest one). Resize step: the width 10 px narrower, laid out again and
  // painted, at ten scroll positions spread over the document.
  std::printf("\nviewer: first paint and resize steps of 10 px from 800 px, 600 px high (goal: first paint and "
              "resize step <= 16 ms at 1.6 MB)\n");
  std::printf("%-10s %12s %12s %12s %12s %12s %8s %12s %12s\n", "document", "first best", "first median",
              "resize med", "resize p90", "resize worst", "steps", "rest after", "rest step");
  bool viewerGoal = true;
  for (size_t kb : {100, 400, 1600}) {
    const std::u16string big = rtl::Utf8ToUtf16(Document(0, kb * 1024));
    std::unique_ptr<TMdNode> d = parser.Parse(big);
    TStats first, rest, restStep{{0}};
    TStats steps;
    for (int round = 0; round < 3; ++round) {
      // A new viewer: its own canvases and renderer.
      TBitmap measure(1, 1), buffer(800, 600);
      TMdRenderer renderer(&style);
      std::unique_ptr<TMdRenderedLayout> layout;
      int scroll = 0;
      auto show = [&](int width) {
        std::unique_ptr<TMdRenderedLayout> previous = std::move(layout);
        if (!previous) {
          // A new document: its first pages now, the rest after the paint.
          layout.reset(renderer.LayoutTop(measure.Canvas(), d.get(), width, 96, scroll + 2 * 600));
        } else {
          // The same document at a new width: the viewer hands the old layout on.
          layout.reset(renderer.Layout(measure.Canvas(), d.get(), width, 96, previous.get()));
        }
        previous.reset();
        scroll = std::clamp(scroll, 0, std::max(layout->TotalHeight() - 600, 0));
        TCanvas* c = buffer.Canvas();
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(clWhite);
        c->FillRect(TRect{0, 0, 800, 600});
        renderer.Paint(c, layout.get(), d.get(), scroll, TRect{0, 0, width, 600}, width);
      };
      auto t0 = Clock::now();
      show(800);
      first.Runs.push_back(Seconds(t0) * 1e3);
      // What the viewer queues after that paint: the rest of the layout, in steps of 2000 top-level blocks
      // with the main loop free between them.
      double restMs = 0;
      while (!layout->IsComplete()) {
        t0 = Clock::now();
        renderer.Complete(measure.Canvas(), layout.get(), d.get(), 2000);
        const double stepMs = Seconds(t0) * 1e3;
        restMs += stepMs;
        restStep.Runs.push_back(stepMs);
      }
      rest.Runs.push_back(restMs);
      const int total = layout->TotalHeight();
      int width = 800;
      for (int place = 0; place < 10; ++place) {
        scroll = static_cast<int>(int64_t{std::max(total - 600, 0)} * place / 9);
        // Two steps narrower at each place: 790, 780 ... 600 px over a round.
        for (int i = 0; i < 2; ++i) {
          width -= 10;
          t0 = Clock::now();
          show(width);
          steps.Runs.push_back(Seconds(t0) * 1e3);
        }
      }
    }
    std::vector<double> sorted = steps.Runs;
    std::sort(sorted.begin(), sorted.end());
    const double p90 = sorted[sorted.size() * 9 / 10];
    std::printf("%7zu KB %12.2f %12.2f %12.2f %12.2f %12.2f %8zu %12.2f %12.2f\n", kb, first.Best(),
                first.Median(), steps.Median(), p90, sorted.back(), sorted.size(), rest.Median(),
                *std::max_element(restStep.Runs.begin(), restStep.Runs.end()));
    if (kb == 1600) viewerGoal = first.Median() <= 16 && steps.Median() <= 16;
  }
  std::printf("goal (first paint and resize step <= 16 ms at 1.6 MB, medians) %s\n", viewerGoal ? "met" : "NOT met");
  return 0;
}
