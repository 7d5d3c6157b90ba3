// Parses a generated package-metadata document (4 MB unless given in MB) with uQxYaml, libyaml (building a tree)
// and yaml-cpp, and frees the trees: speeds with and without the free.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uQxYaml.h"

#ifdef ZANT_BENCH_LIBYAML
#include <yaml.h>
#endif
#ifdef ZANT_BENCH_YAMLCPP
#include <yaml-cpp/yaml.h>
#endif

namespace {

using zant::yaml::TqxYamlBase;
using zant::yaml::TqxYamlMap;
using zant::yaml::TqxYamlSeq;

// Deterministic, so every run and every parser sees the same text.
struct TRandom {
  // The seed is fixed and each MakeDocument call starts its own TRandom, so the same size gives
  // the same text on every run of the program.
  uint64_t State = 0x2545F4914F6CDD1DULL;
  uint32_t Next(uint32_t ABound) {
    // A linear congruential step; the unsigned 64-bit product wraps modulo 2^64, which is well
    // defined.
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the upper 31 bits are used.
    // ABound must not be 0; the result lies in 0 to ABound - 1.
    return static_cast<uint32_t>(State >> 33) % ABound;
  }
};

// Words draws an index below a literal 16, so the length of this list and that bound must change
// together.
const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                              "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};

// Joins ACount random words with single spaces; a count of 0 gives an empty string.
std::string Words(TRandom& ARandom, int ACount) {
  std::string out;
  for (int i = 0; i < ACount; ++i) {
    if (i > 0) out += ' ';
    out += kWords[ARandom.Next(16)];
  }
  return out;
}

// Shapes the suite reads: nested mappings, sequences of mappings, quoted and plain scalars, block scalars, a few
// flow collections.
std::string MakeDocument(size_t ABytes) {
  TRandom random;
  std::string doc =
      "# generated package catalogue\n"
      "application:\n  id: tms.bench\n  name: 'Bench Catalogue'\n  version: 1.2.3\n  build: 4711\n"
      "settings:\n  cache:\n    enabled: true\n    size: 65536\n    ratio: 0.75\n  paths:\n"
      "    - /opt/tms\n    - \"C:\\\\Program Files\\\\tms\"\n"
      "packages:\n";
  // The size is checked only between packages, so the text ends with a whole package and may pass
  // ABytes by up to one of them. A size below that of the header gives no packages at all.
  for (int n = 0; doc.size() < ABytes; ++n) {
    doc += "  - id: tms.pkg." + std::to_string(n) + "\n";
    doc += "    name: \"Package " + Words(random, 2) + " #" + std::to_string(n) + "\"\n";
    doc += "    version: " + std::to_string(random.Next(9)) + "." + std::to_string(random.Next(30)) + "." +
           std::to_string(random.Next(200)) + "\n";
    // The literal block holds an empty line in its middle, so a parser has to keep a line break
    // that has no indentation before it.
    doc += "    description: |\n      " + Words(random, 8) + "\n      " + Words(random, 6) + "\n\n      " +
           Words(random, 5) + "\n";
    doc += "    summary: >\n      " + Words(random, 7) + "\n      " + Words(random, 7) + "\n";
    doc += "    enabled: " + std::string(random.Next(2) ? "true" : "false") + "\n";
    doc += "    downloads: " + std::to_string(random.Next(1000000)) + "\n";
    doc += "    rating: " + std::to_string(random.Next(5)) + "." + std::to_string(random.Next(10)) + "\n";
    doc += "    license: '" + Words(random, 1) + "-license'\n";
    doc += "    tags:\n";
    // The count is drawn once, in the loop's initialiser, and gives 1 to 4 tags; drawn in the
    // condition it would change on each round.
    for (uint32_t t = 0, count = 1 + random.Next(4); t < count; ++t) doc += "      - " + Words(random, 1) + "\n";
    doc += "    supported frameworks:\n";
    for (const char* fw : {"vcl", "fmx"}) {
      doc += std::string("      ") + fw + ":\n        ide since: delphi" + std::to_string(10 + random.Next(3)) +
             "\n        platforms:\n          - win32\n          - win64\n";
    }
    // Each item is a mapping with one key inside a sequence. The bound n + 1 keeps Next away from
    // 0 for the first package and lets a package name itself or an earlier one.
    doc += "    dependencies:\n      - tms.pkg." + std::to_string(random.Next(n + 1)) + ": \"" + Words(random, 2) +
           "\"\n";
    doc += "    meta: {size: " + std::to_string(random.Next(100000)) + ", kind: " + Words(random, 1) +
           ", flags: [a, b, c]}\n";
  }
  return doc;
}

// Counts the node and everything below it. Mapping keys are left out, as in CountLib and CountCpp,
// so the printed node counts can be compared between parsers.
size_t CountOurs(const TqxYamlBase& ANode) {
  size_t count = 1;
  // A node that is neither sequence nor mapping fails both casts and counts as 1.
  if (const auto* seq = dynamic_cast<const TqxYamlSeq*>(&ANode)) {
    for (const TqxYamlBase* item : *seq) count += CountOurs(*item);
  } else if (const auto* map = dynamic_cast<const TqxYamlMap*>(&ANode)) {
    for (const auto& pair : *map) count += CountOurs(*pair.Value.GetNode());
  }
  return count;
}

#ifdef ZANT_BENCH_LIBYAML
// A tree of libyaml's events, as a YAML reader would build one.
struct TLibNode {
  // Kind decides which member is filled: Value for a scalar, Items for a sequence, Entries for a
  // mapping.
  enum class TKind { Scalar, Seq, Map } Kind = TKind::Scalar;
  std::string Value;
  std::vector<std::unique_ptr<TLibNode>> Items;
  // A vector keeps the document order and any duplicate keys, and spends no time on hashing or
  // sorting.
  std::vector<std::pair<std::string, std::unique_ptr<TLibNode>>> Entries;
};

// Pulls events until the stream ends and keeps the open containers on a stack. A parse error ends
// the whole program, so a returned tree is complete.
std::unique_ptr<TLibNode> ParseLibyaml(const std::string& AText) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  // libyaml reads straight from this buffer, so AText must stay unchanged until the parser is
  // deleted.
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(AText.data()), AText.size());
  std::unique_ptr<TLibNode> root;
  struct TFrame {
    // Not owned: the node belongs to root or to its parent. Its address survives growth of the
    // parent's vector, which moves only the unique_ptr.
    TLibNode* Node;
    std::string PendingKey;
    // A separate flag, because an empty string is a valid key too.
    bool HaveKey = false;
  };
  std::vector<TFrame> stack;
  // Hands a node to the innermost open container, or makes it the root. For "id: tms.pkg.0" the
  // first scalar becomes PendingKey and its node is dropped; the second is stored as the value
  // under "id".
  const auto attach = [&](std::unique_ptr<TLibNode> node) -> TLibNode* {
    // Taken before the moves below, which leave node empty.
    TLibNode* raw = node.get();
    if (stack.empty()) {
      root = std::move(node);
    } else if (stack.back().Node->Kind == TLibNode::TKind::Seq) {
      stack.back().Node->Items.push_back(std::move(node));
    } else if (!stack.back().HaveKey) {
      // A mapping key; only scalar keys occur in the document.
      stack.back().PendingKey = std::move(node->Value);
      stack.back().HaveKey = true;
      return nullptr;
    } else {
      // Clearing HaveKey afterwards makes the next scalar in this mapping a key again.
      stack.back().Node->Entries.emplace_back(std::move(stack.back().PendingKey), std::move(node));
      stack.back().HaveKey = false;
    }
    return raw;
  };
  bool done = false;
  while (!done) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      std::fprintf(stderr, "libyaml: %s\n", parser.problem ? parser.problem : "error");
      std::exit(1);
    }
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        auto node = std::make_unique<TLibNode>();
        // Copied with its explicit length, because yaml_event_delete below frees the event's own
        // buffer.
        node->Value.assign(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        attach(std::move(node));
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        auto node = std::make_unique<TLibNode>();
        node->Kind = event.type == YAML_SEQUENCE_START_EVENT ? TLibNode::TKind::Seq : TLibNode::TKind::Map;
        // attach runs before the push, so it still sees the parent on top of the stack. It must
        // not return nullptr here, which holds as long as no container is used as a key.
        stack.push_back(TFrame{attach(std::move(node)), std::string(), false});
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        // Only the frame goes; the finished node stays in the tree.
        stack.pop_back();
        break;
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      default:
        // Stream and document markers add no node. An alias would be dropped here as well, but the
        // generated document has none.
        break;
    }
    // Every event that was parsed must be deleted, including the kinds ignored above, or its
    // memory leaks.
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return root;
}

// Needs no look at Kind, since the vector that does not fit the kind is empty. The line "meta:
// {size: 1, kind: kilo, flags: [a, b, c]}" adds 7: the mapping, two scalars, the sequence and its
// three items.
size_t CountLib(const TLibNode& ANode) {
  size_t count = 1;
  for (const auto& item : ANode.Items) count += CountLib(*item);
  for (const auto& entry : ANode.Entries) count += CountLib(*entry.second);
  return count;
}
#endif

#ifdef ZANT_BENCH_YAMLCPP
// Scalars and null nodes count as 1; entry.second is the value, so keys stay out here too.
size_t CountCpp(const YAML::Node& ANode) {
  size_t count = 1;
  if (ANode.IsSequence())
    for (const auto& item : ANode) count += CountCpp(item);
  else if (ANode.IsMap())
    for (const auto& entry : ANode) count += CountCpp(entry.second);
  return count;
}
#endif

// Best of several runs, in MB/s: of parse-and-build alone, and of parse-and-build with freeing the tree.
struct TFigures {
  double Parse = 0;
  double WithFree = 0;
  size_t Nodes = 0;
};

// AParse must return an object that owns the whole tree, because destroying that object is what
// gets timed as the free.
template <class TParse, class TCount>
TFigures Measure(const std::string& AText, int ARuns, TParse&& AParse, TCount&& ACount) {
  using Clock = std::chrono::steady_clock;
  TFigures figures;
  const double megabytes = static_cast<double>(AText.size()) / (1024.0 * 1024.0);
  for (int run = 0; run < ARuns; ++run) {
    // The optional lets the tree be destroyed at a chosen point between two clock readings instead
    // of at the end of the scope.
    std::optional<decltype(AParse())> tree;
    const auto start = Clock::now();
    tree.emplace(AParse());
    const auto parsed = Clock::now();
    // The count falls between parsed and freeing, so it enters neither time.
    if (run == 0) figures.Nodes = ACount(*tree);
    const auto freeing = Clock::now();
    tree.reset();
    const auto freed = Clock::now();
    const double parse = std::chrono::duration<double>(parsed - start).count();
    const double free = std::chrono::duration<double>(freed - freeing).count();
    // Each maximum is kept on its own, so the two may come from different runs. For 4 MB, 0.020 s
    // of parsing gives 200 MB/s, and 0.005 s of freeing on top gives 160.
    figures.Parse = std::max(figures.Parse, megabytes / parse);
    figures.WithFree = std::max(figures.WithFree, megabytes / (parse + free));
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument is in MB and may be a fraction: 0.5 gives 524288 bytes. Text that is no
  // number reads as 0 and leaves only the header.
  const size_t bytes = argc > 1 ? static_cast<size_t>(std::atof(argv[1]) * 1024 * 1024) : 4u * 1024 * 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string text = MakeDocument(bytes);
  std::printf("document: %.2f MB, best of %d runs\n", static_cast<double>(text.size()) / (1024.0 * 1024.0), runs);

  // The parsers run one after the other on the same string, each with its own tree freed before
  // the next run.
  const TFigures ours = Measure(
      text, runs, [&] { return std::make_unique<TqxYamlMap>(text); },
      [](const std::unique_ptr<TqxYamlMap>& m) { return CountOurs(*m); });
  std::printf("%-18s %8s %12s\n", "", "MB/s", "MB/s freed");
  std::printf("uQxYaml            %8.1f %12.1f  %zu nodes\n", ours.Parse, ours.WithFree, ours.Nodes);

#ifdef ZANT_BENCH_LIBYAML
  const TFigures lib = Measure(
      text, runs, [&] { return ParseLibyaml(text); }, [](const std::unique_ptr<TLibNode>& n) { return CountLib(*n); });
  std::printf("libyaml + tree     %8.1f %12.1f  %zu nodes\n", lib.Parse, lib.WithFree, lib.Nodes);
#endif
#ifdef ZANT_BENCH_YAMLCPP
  // YAML::Node is a handle that shares its tree, so the tree is freed when the last handle to it
  // goes.
  const TFigures cpp = Measure(
      text, runs, [&] { return YAML::Load(text); }, [](const YAML::Node& n) { return CountCpp(n); });
  std::printf("yaml-cpp           %8.1f %12.1f  %zu nodes\n", cpp.Parse, cpp.WithFree, cpp.Nodes);
#endif

#ifdef ZANT_BENCH_LIBYAML
  // Ratios of speeds, so a value above 1 means uQxYaml is faster: 300 against 100 MB/s prints
  // 3.00.
  std::printf("uQxYaml / libyaml  %8.2f %12.2f  (goal: at least 3 with the tree freed)\n", ours.Parse / lib.Parse,
              ours.WithFree / lib.WithFree);
#else
  std::printf("libyaml comparison left out (libyaml-dev not installed)\n");
#endif
#ifdef ZANT_BENCH_YAMLCPP
  std::printf("uQxYaml / yaml-cpp %8.2f %12.2f  (goal: above 1)\n", ours.Parse / cpp.Parse, ours.WithFree / cpp.WithFree);
#else
  std::printf("yaml-cpp comparison left out (libyaml-cpp-dev not installed)\n");
#endif
  return 0;
}
