// A draft-07 JSON Schema checker for the keywords the CycloneDX schemas use, over the built-in schema set.
#include "SBOM.Schema.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "SBOM.Formats.h"
#include "rtl/RegEx.h"

namespace zant::sbom {

namespace {

constexpr const char* kRootSchema = "bom-1.7.schema.json";
// The checker follows $ref; a schema that refers to itself without consuming the document would never end.
constexpr int kMaxDepth = 200;

struct TSchemaSet {
  std::map<std::string, rtl::TJson, std::less<>> Docs;
};

const TSchemaSet& Schemas() {
  static const TSchemaSet set = [] {
    TSchemaSet s;
    for (const TSchemaText& text : BuiltInSchemaTexts()) s.Docs[text.Name] = rtl::JsonParse(text.Text);
    return s;
  }();
  return set;
}

// The schemas' patterns are ECMAScript ones: "." stops at every line terminator and "$" only at the very end.
std::string EcmaPattern(std::string_view pattern) {
  std::string out;
  bool inClass = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      out += c;
      out += pattern[++i];
    } else if (inClass) {
      if (c == ']') inClass = false;
      out += c;
    } else if (c == '[') {
      inClass = true;
      out += c;
    } else if (c == '.') {
      out += "[^\\n\\r\\x{2028}\\x{2029}]";
    } else if (c == '$') {
      out += "\\z";
    } else {
      out += c;
    }
  }
  return out;
}

bool MatchesPattern(const std::string& text, const std::string& pattern) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::unique_ptr<rtl::TRegEx>> compiled;
  const rtl::TRegEx* regex = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = compiled[pattern];
    if (!slot) slot = std::make_unique<rtl::TRegEx>(EcmaPattern(pattern));
    regex = slot.get();
  }
  // A search, as ECMAScript's test() does: the schemas anchor their patterns themselves.
  return regex->IsMatch(text);
}

size_t CodePoints(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool IsWholeNumber(const rtl::TJson& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  double d = value.get<double>();
  return std::isfinite(d) && std::floor(d) == d;
}

bool TypeMatches(const rtl::TJson& value, std::string_view type) {
  if (type == "string") return value.is_string();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  if (type == "integer") return IsWholeNumber(value);
  return true;
}

std::string TypeWording(std::string_view type) {
  if (type == "string") return "a string";
  if (type == "object") return "an object";
  if (type == "array") return "an array";
  if (type == "boolean") return "true or false";
  if (type == "null") return "null";
  if (type == "number") return "a number";
  if (type == "integer") return "an integer";
  return std::string(type);
}

// Equality as JSON means it: member order does not count, 1 equals 1.0.
bool DeepEqual(const rtl::TJson& a, const rtl::TJson& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !DeepEqual(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!DeepEqual(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

// A text equal for exactly the values DeepEqual takes as equal.
void AppendCanonical(const rtl::TJson& value, std::string& out) {
  if (value.is_number()) {
    double d = value.get<double>();
    out += IsWholeNumber(value) && std::fabs(d) < 1e18 ? std::to_string(int64_t(d)) : rtl::TJson(d).dump();
  } else if (value.is_object()) {
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    out += '{';
    for (const auto& key : keys) {
      out += rtl::TJson(key).dump();
      out += ':';
      AppendCanonical(value.at(key), out);
      out += ',';
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (const auto& item : value) {
      AppendCanonical(item, out);
      out += ',';
    }
    out += ']';
  } else {
    out += value.dump();
  }
}

std::string ValueText(const rtl::TJson& value) {
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  return text.size() > 80 ? text.substr(0, 77) + "..." : text;
}

std::string FormatWording(std::string_view format) {
  if (format == "date-time") return "date-time (RFC 3339 with a time zone, e.g. 2025-03-01T14:05:09Z)";
  if (format == "date") return "date (e.g. 2025-03-01)";
  if (format == "idn-email" || format == "email") return "e-mail address";
  // The official checker takes every text for an IRI reference; the schema's format asks for one.
  if (format == "iri-reference")
    return "IRI reference (RFC 3987: no blanks) - a CycloneDX rule stricter than the official schema, whose checker "
           "leaves IRI references unchecked";
  if (format == "uri") return "URI";
  return std::string(format);
}

bool FormatMatches(const std::string& text, std::string_view format) {
  if (format == "date-time") return IsDateTime(text);
  if (format == "date") return IsDate(text);
  if (format == "idn-email" || format == "email") return IsEmailAddress(text);
  if (format == "iri-reference") return IsIriReference(text);
  if (format == "uri") {
    size_t colon = text.find(':');
    return IsIriReference(text) && colon != std::string::npos && colon < text.find_first_of("/?#") &&
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }
  return true;  // formats the schemas do not use are not checked, as the official checker does
}

std::string PointerToken(std::string token) {
  std::string out;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size()) {
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else if (token[i] == '%' && i + 2 < token.size()) {
      out += char(std::stoi(token.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += token[i];
    }
  }
  return out;
}

// A schema object with its keywords looked up once; the schemas never change, so a node lives as long as the
// process.
struct TNode {
  std::string Doc;  // the file it lies in, for "#/..." references
  bool IsBoolean = false;
  bool Allows = true;  // a boolean schema's value
  const rtl::TJson* Ref = nullptr;
  const rtl::TJson* Type = nullptr;
  const rtl::TJson* Enum = nullptr;
  const rtl::TJson* Const = nullptr;
  const rtl::TJson* MinLength = nullptr;
  const rtl::TJson* MaxLength = nullptr;
  const rtl::TJson* Pattern = nullptr;
  const rtl::TJson* Format = nullptr;
  const rtl::TJson* Minimum = nullptr;
  const rtl::TJson* Maximum = nullptr;
  const rtl::TJson* MinItems = nullptr;
  const rtl::TJson* MaxItems = nullptr;
  bool Unique = false;
  const rtl::TJson* Items = nullptr;
  const rtl::TJson* Required = nullptr;
  std::unordered_map<std::string, const rtl::TJson*> Properties;
  const rtl::TJson* Additional = nullptr;
  const rtl::TJson* AllOf = nullptr;
  const rtl::TJson* AnyOf = nullptr;
  const rtl::TJson* OneOf = nullptr;
  const rtl::TJson* Not = nullptr;
  const rtl::TJson* If = nullptr;
  const rtl::TJson* Then = nullptr;
  const rtl::TJson* Else = nullptr;
  std::string Description;
  // The node the "$ref" names (nullptr: names nothing) and its file.
  const rtl::TJson* RefTarget = nullptr;
  std::string RefDoc;
};

// Where a value stands: the root, a member of its parent or an entry of it. The texts are built only for a
// violation.
struct TPlace {
  const TPlace* Parent = nullptr;
  const std::string* Key = nullptr;  // a member's name
  size_t Index = 0;                  // an entry's index when Key is null and Parent is set

  std::string Path() const {
    if (!Parent) return "$";
    return Key ? Parent->Path() + "." + *Key : Parent->Path() + "[" + std::to_string(Index) + "]";
  }
  // The validator's location and field: the holding object and the member, or the entry itself.
  std::string Location() const { return Key ? Parent->Path() : Path(); }
  std::string Field() const { return Key ? *Key : std::string(); }
};

class TSchemaCheck {
 public:
  bool Check(const rtl::TJson& schema, const std::string& doc, const rtl::TJson& value, const TPlace& place,
             std::vector<TSchemaViolation>* out, int depth = 0);

 private:
  static const TNode& NodeOf(const rtl::TJson& schema, const std::string& doc);
  static std::string Subject(const TPlace& place) {
    return place.Key ? "\"" + *place.Key + "\"" : std::string("This entry");
  }
  // The schema a $ref names, with the file it lies in; nullptr when it names nothing.
  static const rtl::TJson* Resolve(const std::string& ref, const std::string& doc, std::string& targetDoc);
  // Checks the branches of "anyOf"/"oneOf"; gives how many fit, and when none does and out is set, the
  // violations of the branch that came closest.
  size_t Branches(const rtl::TJson& branches, const std::string& doc, const rtl::TJson& value, const TPlace& place,
                  std::vector<TSchemaViolation>* out, int depth);
};

const TNode& TSchemaCheck::NodeOf(const rtl::TJson& schema, const std::string& doc) {
  static std::mutex lock;
  static std::unordered_map<const rtl::TJson*, std::unique_ptr<TNode>> nodes;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = nodes[&schema];
  if (slot) return *slot;
  slot = std::make_unique<TNode>();
  TNode& node = *slot;
  node.Doc = doc;
  if (schema.is_boolean()) {
    node.IsBoolean = true;
    node.Allows = schema.get<bool>();
    return node;
  }
  if (!schema.is_object()) return node;
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    const std::string& key = it.key();
    const rtl::TJson* v = &it.value();
    if (key == "$ref" && v->is_string()) {
      node.Ref = v;
      node.RefTarget = Resolve(v->get<std::string>(), doc, node.RefDoc);
    }
    else if (key == "type") node.Type = v;
    else if (key == "enum" && v->is_array()) node.Enum = v;
    else if (key == "const") node.Const = v;
    else if (key == "minLength" && v->is_number()) node.MinLength = v;
    else if (key == "maxLength" && v->is_number()) node.MaxLength = v;
    else if (key == "pattern" && v->is_string()) node.Pattern = v;
    else if (key == "format" && v->is_string()) node.Format = v;
    else if (key == "minimum" && v->is_number()) node.Minimum = v;
    else if (key == "maximum" && v->is_number()) node.Maximum = v;
    else if (key == "minItems" && v->is_number()) node.MinItems = v;
    else if (key == "maxItems" && v->is_number()) node.MaxItems = v;
    else if (key == "uniqueItems" && v->is_boolean()) node.Unique = v->get<bool>();
    else if (key == "items" && (v->is_object() || v->is_boolean())) node.Items = v;
    else if (key == "required" && v->is_array()) node.Required = v;
    else if (key == "properties" && v->is_object())
      for (auto p = v->begin(); p != v->end(); ++p) node.Properties.emplace(p.key(), &p.value());
    else if (key == "additionalProperties") node.Additional = v;
    else if (key == "allOf" && v->is_array()) node.AllOf = v;
    else if (key == "anyOf" && v->is_array() && !v->empty()) node.AnyOf = v;
    else if (key == "oneOf" && v->is_array() && !v->empty()) node.OneOf = v;
    else if (key == "not") node.Not = v;
    else if (key == "if") node.If = v;
    else if (key == "then") node.Then = v;
    else if (key == "else") node.Else = v;
    else if (key == "description" && v->is_string()) node.Description = v->get<std::string>();
  }
  return node;
}

const rtl::TJson* TSchemaCheck::Resolve(const std::string& ref, const std::string& doc, std::string& targetDoc) {
  size_t hash = ref.find('#');
  std::string file = ref.substr(0, hash);
  std::string pointer = hash == std::string::npos ? std::string() : ref.substr(hash + 1);
  targetDoc = file.empty() ? doc : file;
  auto found = Schemas().Docs.find(targetDoc);
  if (found == Schemas().Docs.end()) return nullptr;
  const rtl::TJson* node = &found->second;
  size_t at = pointer.empty() || pointer[0] != '/' ? std::string::npos : 1;
  while (at != std::string::npos && node) {
    size_t next = pointer.find('/', at);
    std::string token = PointerToken(pointer.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (node->is_object()) {
      auto child = node->find(token);
      node = child == node->end() ? nullptr : &*child;
    } else if (node->is_array() && !token.empty() &&
               std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::stoul(token) < node->size()) {
      node = &(*node)[std::stoul(token)];
    } else {
      node = nullptr;
    }
    at = next == std::string::npos ? next : next + 1;
  }
  return node;
}

size_t TSchemaCheck::Branches(const rtl::TJson& branches, const std::string& doc, const rtl::TJson& value,
                              const TPlace& place, std::vector<TSchemaViolation>* out, int depth) {
  size_t fitting = 0;
  for (const auto& branch : branches)
    if (Check(branch, doc, value, place, nullptr, depth + 1)) ++fitting;
  if (fitting > 0 || !out) return fitting;
  // A branch meant for another kind of value says least about this one.
  const std::string location = place.Location(), field = place.Field();
  auto weight = [&](const std::vector<TSchemaViolation>& found) {
    size_t kindMismatch = 0;
    for (const auto& v : found) kindMismatch += v.Keyword == "type" && v.Location == location && v.Field == field;
    return kindMismatch * 100000 + found.size();
  };
  std::vector<TSchemaViolation> best;
  bool first = true;
  for (const auto& branch : branches) {
    std::vector<TSchemaViolation> found;
    Check(branch, doc, value, place, &found, depth + 1);
    if (first || weight(found) < weight(best)) best = std::move(found);
    first = false;
  }
  out->insert(out->end(), best.begin(), best.end());
  return 0;
}

bool TSchemaCheck::Check(const rtl::TJson& schema, const std::string& doc, const rtl::TJson& value,
                         const TPlace& place, std::vector<TSchemaViolation>* out, int depth) {
  if (depth > kMaxDepth) return true;
  const TNode& node = NodeOf(schema, doc);
  bool ok = true;
  auto fail = [&](const char* keyword, const std::function<std::string()>& message) {
    ok = false;
    if (out) out->push_back({place.Location(), place.Field(), keyword, message()});
  };
  if (node.IsBoolean) {
    if (!node.Allows) fail("false", [&] { return Subject(place) + " is not allowed here."; });
    return ok;
  }
  auto described = [&](const std::string& fallback) {
    return node.Description.empty() ? fallback : fallback + " (" + node.Description + ")";
  };
#define ZANT_STOP_EARLY \
  if (!ok && !out) return false

  if (node.Ref) {
    if (node.RefTarget && !Check(*node.RefTarget, node.RefDoc, value, place, out, depth + 1)) ok = false;
    ZANT_STOP_EARLY;
  }
  if (const rtl::TJson* type = node.Type) {
    bool matches = false;
    if (type->is_string()) {
      matches = TypeMatches(value, type->get_ref<const std::string&>());
    } else if (type->is_array()) {
      for (const auto& t : *type)
        if (t.is_string() && TypeMatches(value, t.get_ref<const std::string&>())) matches = true;
    }
    // The other keywords say nothing sensible about a value of the wrong kind.
    if (!matches) {
      fail("type", [&] {
        std::string wording;
        if (type->is_string()) wording = TypeWording(type->get<std::string>());
        if (type->is_array())
          for (const auto& t : *type)
            if (t.is_string()) wording += (wording.empty() ? "" : " or ") + TypeWording(t.get<std::string>());
        return Subject(place) + " must be " + wording + ".";
      });
      return false;
    }
  }
  if (node.Enum) {
    if (std::none_of(node.Enum->begin(), node.Enum->end(), [&](const rtl::TJson& v) { return DeepEqual(v, value); }))
      fail("enum", [&] {
        return "\"" + ValueText(value) + "\" is not a value CycloneDX 1.7 allows for " +
               (place.Key ? "\"" + *place.Key + "\"" : std::string("this entry")) + ".";
      });
    ZANT_STOP_EARLY;
  }
  if (node.Const && !DeepEqual(*node.Const, value)) {
    fail("const", [&] { return Subject(place) + " must be " + node.Const->dump() + "."; });
    ZANT_STOP_EARLY;
  }

  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (node.MinLength || node.MaxLength) {
      const double length = double(CodePoints(text));
      if (node.MinLength && length < node.MinLength->get<double>())
        fail("minLength", [&] {
          return node.MinLength->get<double>() <= 1
                     ? Subject(place) + " must not be empty."
                     : Subject(place) + " needs at least " + node.MinLength->dump() + " characters.";
        });
      if (node.MaxLength && length > node.MaxLength->get<double>())
        fail("maxLength", [&] { return Subject(place) + " may have at most " + node.MaxLength->dump() + " characters."; });
    }
    if (node.Pattern && !MatchesPattern(text, node.Pattern->get<std::string>()))
      fail("pattern", [&] {
        return "\"" + ValueText(value) + "\" does not match the pattern " + node.Pattern->get<std::string>() + ".";
      });
    if (node.Format && !FormatMatches(text, node.Format->get_ref<const std::string&>()))
      fail("format", [&] {
        return "\"" + ValueText(value) + "\" is not a valid " + FormatWording(node.Format->get<std::string>()) + ".";
      });
    ZANT_STOP_EARLY;
  }
  if (value.is_number() && (node.Minimum || node.Maximum)) {
    double d = value.get<double>();
    if (node.Minimum && d < node.Minimum->get<double>())
      fail("minimum", [&] { return Subject(place) + " must be at least " + node.Minimum->dump() + "."; });
    if (node.Maximum && d > node.Maximum->get<double>())
      fail("maximum", [&] { return Subject(place) + " must be at most " + node.Maximum->dump() + "."; });
    ZANT_STOP_EARLY;
  }
  if (value.is_array()) {
    if (node.MinItems && double(value.size()) < node.MinItems->get<double>())
      fail("minItems", [&] { return Subject(place) + " needs at least " + node.MinItems->dump() + " entries."; });
    if (node.MaxItems && double(value.size()) > node.MaxItems->get<double>())
      fail("maxItems", [&] { return Subject(place) + " may have at most " + node.MaxItems->dump() + " entries."; });
    if (node.Unique && value.size() > 1) {
      std::unordered_map<std::string, size_t> seen;
      for (size_t i = 0; i < value.size(); ++i) {
        std::string key;
        AppendCanonical(value[i], key);
        auto [it, inserted] = seen.emplace(std::move(key), i);
        if (!inserted) {
          fail("uniqueItems", [&, first = it->second] {
            return "Entries " + std::to_string(first) + " and " + std::to_string(i) + " of " + Subject(place) +
                   " are the same - every entry must be unique.";
          });
          break;
        }
      }
    }
    ZANT_STOP_EARLY;
    if (node.Items) {
      for (size_t i = 0; i < value.size(); ++i) {
        TPlace entry{&place, nullptr, i};
        if (!Check(*node.Items, node.Doc, value[i], entry, out, depth + 1)) ok = false;
        ZANT_STOP_EARLY;
      }
    }
  }
  if (value.is_object()) {
    if (node.Required) {
      for (const auto& name : *node.Required) {
        if (!name.is_string() || value.contains(name.get_ref<const std::string&>())) continue;
        ok = false;
        if (!out) return false;
        out->push_back({place.Path(), name.get<std::string>(), "required",
                        "Mandatory field \"" + name.get<std::string>() + "\" is missing."});
      }
    }
    const bool closed = node.Additional && node.Additional->is_boolean() && !node.Additional->get<bool>();
    const bool open = !node.Additional || (node.Additional->is_boolean() && node.Additional->get<bool>());
    if (!node.Properties.empty() || !open) {
      for (auto it = value.begin(); it != value.end(); ++it) {
        TPlace member{&place, &it.key(), 0};
        auto found = node.Properties.find(it.key());
        if (found != node.Properties.end()) {
          if (!Check(*found->second, node.Doc, it.value(), member, out, depth + 1)) ok = false;
        } else if (closed) {
          ok = false;
          if (out)
            out->push_back({place.Path(), it.key(), "additionalProperties",
                            "\"" + it.key() + "\" is not a field of this object in CycloneDX 1.7."});
        } else if (node.Additional && node.Additional->is_object()) {
          if (!Check(*node.Additional, node.Doc, it.value(), member, out, depth + 1)) ok = false;
        }
        ZANT_STOP_EARLY;
      }
    }
  }

  if (node.AllOf)
    for (const auto& branch : *node.AllOf) {
      if (!Check(branch, node.Doc, value, place, out, depth + 1)) ok = false;
      ZANT_STOP_EARLY;
    }
  if (node.AnyOf) {
    if (Branches(*node.AnyOf, node.Doc, value, place, out, depth) == 0) ok = false;
    ZANT_STOP_EARLY;
  }
  if (node.OneOf) {
    size_t fitting = Branches(*node.OneOf, node.Doc, value, place, out, depth);
    if (fitting == 0) ok = false;
    if (fitting > 1)
      fail("oneOf", [&] { return described(Subject(place) + " fits more than one of the forms CycloneDX allows."); });
    ZANT_STOP_EARLY;
  }
  if (node.Not && Check(*node.Not, node.Doc, value, place, nullptr, depth + 1)) {
    fail("not", [&] { return described(Subject(place) + " has a form CycloneDX does not allow."); });
    ZANT_STOP_EARLY;
  }
  if (node.If) {
    const bool holds = Check(*node.If, node.Doc, value, place, nullptr, depth + 1);
    if (const rtl::TJson* branch = holds ? node.Then : node.Else)
      if (!Check(*branch, node.Doc, value, place, out, depth + 1)) ok = false;
  }
#undef ZANT_STOP_EARLY
  return ok;
}

}  // namespace

std::vector<TSchemaViolation> CheckCdxSchema(const rtl::TJson& document) {
  std::vector<TSchemaViolation> violations;
  try {
    const auto& docs = Schemas().Docs;
    auto root = docs.find(kRootSchema);
    if (root == docs.end()) return violations;
    TSchemaCheck().Check(root->second, kRootSchema, document, TPlace{}, &violations);
  } catch (const std::exception& e) {
    violations.push_back({"$", "", "error", std::string("The schema check failed: ") + e.what()});
  }
  return violations;
}

}  // namespace zant::sbom
