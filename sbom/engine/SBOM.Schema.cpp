// A draft-07 JSON Schema checker for the keywords the CycloneDX schemas use, over the built-in schema set.
#include "SBOM.Schema.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "SBOM.Formats.h"
#include "rtl/RegEx.h"

namespace zant::sbom {

namespace {

// Checks a JSON document against the built-in schemas and lists each violation with its place,
// field, keyword and message. One recursive function walks schema and value together, follows
// references between the schema files and tries the alternatives of combined schemas. It has two
// modes: with a list it collects what it finds, without one it gives a quick yes or no and stops
// at the first failure. Parsed schemas and compiled patterns are kept for the life of the program
// and shared by all checks. An exception along the way ends up as a violation, not as a crash of
// the caller.
constexpr const char* kRootSchema = "bom-1.7.schema.json";
// The checker follows $ref; a schema that refers to itself without consuming the document would never end.
constexpr int kMaxDepth = 200;

// The transparent comparison lets the map be searched with a plain character pointer such as
// kRootSchema without building a string.
struct TSchemaSet {
  std::map<std::string, rtl::TJson, std::less<>> Docs;
};

const TSchemaSet& Schemas() {
  // Built once, by the first caller, while other threads wait. If a text fails to parse with an
  // exception, the set stays unbuilt and the next call tries again. The nodes are not changed
  // later, so pointers into them stay good.
  static const TSchemaSet set = [] {
    TSchemaSet s;
    for (const TSchemaText& text : BuiltInSchemaTexts()) s.Docs[text.Name] = rtl::JsonParse(text.Text);
    return s;
  }();
  return set;
}

// The schemas' patterns are ECMAScript ones: "." stops at every line terminator and "$" only at the very end.
std::string EcmaPattern(std::string_view pattern) {
  // One pass rewrites what the two dialects read differently: "^a.$" comes out with the dot as a
  // class without line terminators and the "$" as \z.
  std::string out;
  bool inClass = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // Escaped pairs are copied whole and tested first, so "\." and "\$" stay literal and an
    // escaped "]" does not end a class.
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

// Compiles a pattern on first use and keeps it, since a document repeats the same few checks many
// times. The key is the pattern as the schema writes it.
bool MatchesPattern(const std::string& text, const std::string& pattern) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::unique_ptr<rtl::TRegEx>> compiled;
  const rtl::TRegEx* regex = nullptr;
  {
    // The lock covers the lookup and the compiling, not the match, so several threads may run
    // IsMatch on the same object at once. The pointer stays good because entries are not removed
    // and each regex has its own allocation.
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = compiled[pattern];
    // If the constructor throws, the slot stays empty and the next call compiles again.
    if (!slot) slot = std::make_unique<rtl::TRegEx>(EcmaPattern(pattern));
    regex = slot.get();
  }
  // A search, as ECMAScript's test() does: the schemas anchor their patterns themselves.
  return regex->IsMatch(text);
}

// Lengths in a schema are counted in characters, not bytes, so "é" must count as 1 although it
// takes two bytes.
size_t CodePoints(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// JSON Schema takes 1.0 as an integer, so a float without a fraction passes; infinities and NaN
// are sorted out before floor is asked.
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
  // An unknown type name restricts nothing.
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
  // Numbers come before the comparison of kinds, because 1 and 1.0 are stored as different kinds
  // and would be told apart there.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // Equal sizes plus every member of a found in b are enough to show that b holds no extra one.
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
    // 1 and 1.0 both become "1". The limit keeps the value inside the range of int64_t, outside of
    // which the cast would be undefined.
    out += IsWholeNumber(value) && std::fabs(d) < 1e18 ? std::to_string(int64_t(d)) : rtl::TJson(d).dump();
  } else if (value.is_object()) {
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    // Sorting removes the influence of member order: {"b":1,"a":2.0} becomes {"a":2,"b":1,}. The
    // comma after the last member does no harm, as this text is not parsed again.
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
    // Strings are written with their quotes, which keeps the text "1" apart from the number 1.
    out += value.dump();
  }
}

std::string ValueText(const rtl::TJson& value) {
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  // Keeps messages short: a text above 80 bytes is cut to 77 and three dots.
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
  // A URI is an IRI reference with a scheme and without non-ASCII bytes. If no delimiter exists,
  // the search gives npos, which is greater than any index, so "urn:x" passes.
  if (format == "uri") {
    size_t colon = text.find(':');
    return IsIriReference(text) && colon != std::string::npos && colon < text.find_first_of("/?#") &&
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }
  return true;  // formats the schemas do not use are not checked, as the official checker does
}

// Undoes the escapes of one pointer step: "a~1b" becomes "a/b", "~0" becomes "~" and "%24defs"
// becomes "$defs". It runs after the pointer has been split, so a decoded slash cannot be mistaken
// for a step.
std::string PointerToken(std::string token) {
  std::string out;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size()) {
      // One pass over the text matters for "~01": it gives "~" followed by "1", not a slash.
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else if (token[i] == '%' && i + 2 < token.size()) {
      // Two characters that do not start with a hex digit make stoi throw, which CheckCdxSchema
      // turns into a violation.
      out += char(std::stoi(token.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += token[i];
    }
  }
  return out;
}

class TSchemaCheck {
 public:
  // Answers whether value fits schema. The value is named by the path of its holder (location) and
  // its own name (field); field is empty for the root and for array entries, whose index is
  // already in the path. doc is the file the schema lies in, which references without a file name
  // need. A null out asks for the answer alone.
  bool Check(const rtl::TJson& schema, const std::string& doc, const rtl::TJson& value, const std::string& location,
             const std::string& field, std::vector<TSchemaViolation>* out, int depth = 0);

 private:
  // With location "$" and field "components" this gives "$.components", which then is the location
  // for whatever lies inside.
  static std::string ValuePath(const std::string& location, const std::string& field) {
    return field.empty() ? location : location + "." + field;
  }
  static std::string Subject(const std::string& field) { return field.empty() ? "This entry" : "\"" + field + "\""; }
  // The schema a $ref names, with the file it lies in; nullptr when it names nothing.
  static const rtl::TJson* Resolve(const std::string& ref, const std::string& doc, std::string& targetDoc);
  // Checks the branches of "anyOf"/"oneOf"; gives how many fit, and when none does and out is set, the
  // violations of the branch with the fewest.
  size_t Branches(const rtl::TJson& branches, const std::string& doc, const rtl::TJson& value,
                  const std::string& location, const std::string& field, std::vector<TSchemaViolation>* out,
                  int depth);
};

const rtl::TJson* TSchemaCheck::Resolve(const std::string& ref, const std::string& doc, std::string& targetDoc) {
  size_t hash = ref.find('#');
  std::string file = ref.substr(0, hash);
  std::string pointer = hash == std::string::npos ? std::string() : ref.substr(hash + 1);
  // "#/definitions/a" stays in the current file, "other.json#/definitions/a" moves to another one.
  // The caller must go on with targetDoc, or references inside the target would be looked up in
  // the wrong file.
  targetDoc = file.empty() ? doc : file;
  auto found = Schemas().Docs.find(targetDoc);
  if (found == Schemas().Docs.end()) return nullptr;
  const rtl::TJson* node = &found->second;
  // Without a pointer that starts with a slash the loop is skipped and the whole file is the
  // result.
  size_t at = pointer.empty() || pointer[0] != '/' ? std::string::npos : 1;
  // Takes one step for each token: "/definitions/a" goes to the member "definitions", then to "a".
  // A step that leads nowhere sets node to null and ends the walk.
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
                              const std::string& location, const std::string& field,
                              std::vector<TSchemaViolation>* out, int depth) {
  // The first pass runs without a list, so each branch stops at its first failure. Messages are
  // gathered in a second pass, and just when no branch fits and the caller wants them.
  size_t fitting = 0;
  for (const auto& branch : branches)
    if (Check(branch, doc, value, location, field, nullptr, depth + 1)) ++fitting;
  if (fitting > 0 || !out) return fitting;
  // A branch meant for another kind of value says least about this one.
  auto weight = [&](const std::vector<TSchemaViolation>& found) {
    size_t kindMismatch = 0;
    for (const auto& v : found) kindMismatch += v.Keyword == "type" && v.Location == location && v.Field == field;
    return kindMismatch * 100000 + found.size();
  };
  std::vector<TSchemaViolation> best;
  bool first = true;
  for (const auto& branch : branches) {
    std::vector<TSchemaViolation> found;
    Check(branch, doc, value, location, field, &found, depth + 1);
    // The strict comparison keeps the earlier branch on a tie, so the order in the schema decides.
    if (first || weight(found) < weight(best)) best = std::move(found);
    first = false;
  }
  out->insert(out->end(), best.begin(), best.end());
  return 0;
}

bool TSchemaCheck::Check(const rtl::TJson& schema, const std::string& doc, const rtl::TJson& value,
                         const std::string& location, const std::string& field, std::vector<TSchemaViolation>* out,
                         int depth) {
  bool ok = true;
  // Records a violation of the value itself. Failures of nested values come back as false from the
  // inner call, which has added its own entries already.
  auto fail = [&](const char* keyword, std::string message) {
    ok = false;
    if (out) out->push_back({location, field, keyword, std::move(message)});
  };
  // A schema may be just true or false: true accepts every value, false refuses it, as for a field
  // that is ruled out.
  if (schema.is_boolean()) {
    if (!schema.get<bool>()) fail("false", Subject(field) + " is not allowed here.");
    return ok;
  }
  // Past the depth limit the value counts as fitting, which is what ends a reference that leads
  // back to itself.
  if (!schema.is_object() || depth > kMaxDepth) return true;
  auto member = [&](const char* name) -> const rtl::TJson* {
    auto it = schema.find(name);
    return it == schema.end() ? nullptr : &*it;
  };
  // Adds the schema's own description to a message, for failures where the keyword alone would
  // tell the reader little.
  auto described = [&](const std::string& fallback) {
    const rtl::TJson* description = member("description");
    return description && description->is_string() ? fallback + " (" + description->get<std::string>() + ")"
                                                   : fallback;
  };
// Without a list the first failure settles the answer, so the remaining keywords would be wasted
// work. The macro stands after each group of checks and leaves Check directly.
#define ZANT_STOP_EARLY \
  if (!ok && !out) return false

  if (const rtl::TJson* ref = member("$ref"); ref && ref->is_string()) {
    std::string targetDoc;
    // A reference that names nothing adds no condition. Keywords that stand beside $ref are still
    // checked below.
    if (const rtl::TJson* target = Resolve(ref->get<std::string>(), doc, targetDoc))
      if (!Check(*target, targetDoc, value, location, field, out, depth + 1)) ok = false;
    ZANT_STOP_EARLY;
  }
  if (const rtl::TJson* type = member("type")) {
    bool matches = false;
    std::string wording;
    if (type->is_string()) {
      matches = TypeMatches(value, type->get<std::string>());
      wording = TypeWording(type->get<std::string>());
    } else if (type->is_array()) {
      // A list of types is met by any one of them, and the message names them all, as in "a string
      // or null".
      for (const auto& t : *type) {
        if (!t.is_string()) continue;
        matches = matches || TypeMatches(value, t.get<std::string>());
        wording += (wording.empty() ? "" : " or ") + TypeWording(t.get<std::string>());
      }
    }
    // The other keywords say nothing sensible about a value of the wrong kind.
    if (!matches) {
      fail("type", Subject(field) + " must be " + wording + ".");
      // Leaves in both modes, so a value of the wrong kind gives one message and not a trail of
      // follow-up ones.
      return false;
    }
  }
  if (const rtl::TJson* values = member("enum"); values && values->is_array()) {
    // DeepEqual rather than a plain comparison, so that a listed 1 also admits 1.0.
    if (std::none_of(values->begin(), values->end(), [&](const rtl::TJson& v) { return DeepEqual(v, value); }))
      fail("enum", "\"" + ValueText(value) + "\" is not a value CycloneDX 1.7 allows for " +
                       (field.empty() ? std::string("this entry") : "\"" + field + "\"") + ".");
    ZANT_STOP_EARLY;
  }
  if (const rtl::TJson* constant = member("const"); constant && !DeepEqual(*constant, value)) {
    fail("const", Subject(field) + " must be " + constant->dump() + ".");
    ZANT_STOP_EARLY;
  }

  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // A minimum of 1 gets the plainer wording that the field must not be empty. The string checks
    // are independent, so one text can collect several violations.
    if (const rtl::TJson* min = member("minLength"); min && min->is_number() && CodePoints(text) < min->get<double>())
      fail("minLength", min->get<double>() <= 1 ? Subject(field) + " must not be empty."
                                                : Subject(field) + " needs at least " + min->dump() + " characters.");
    if (const rtl::TJson* max = member("maxLength"); max && max->is_number() && CodePoints(text) > max->get<double>())
      fail("maxLength", Subject(field) + " may have at most " + max->dump() + " characters.");
    if (const rtl::TJson* pattern = member("pattern"); pattern && pattern->is_string())
      if (!MatchesPattern(text, pattern->get<std::string>()))
        fail("pattern", "\"" + ValueText(value) + "\" does not match the pattern " + pattern->get<std::string>() + ".");
    if (const rtl::TJson* format = member("format"); format && format->is_string())
      if (!FormatMatches(text, format->get<std::string>()))
        fail("format", "\"" + ValueText(value) + "\" is not a valid " + FormatWording(format->get<std::string>()) + ".");
    ZANT_STOP_EARLY;
  }
  if (value.is_number()) {
    double d = value.get<double>();
    if (const rtl::TJson* min = member("minimum"); min && min->is_number() && d < min->get<double>())
      fail("minimum", Subject(field) + " must be at least " + min->dump() + ".");
    if (const rtl::TJson* max = member("maximum"); max && max->is_number() && d > max->get<double>())
      fail("maximum", Subject(field) + " must be at most " + max->dump() + ".");
    ZANT_STOP_EARLY;
  }
  if (value.is_array()) {
    const std::string path = ValuePath(location, field);
    // The limits are read as doubles, so a schema may write them as 2 or 2.0.
    if (const rtl::TJson* min = member("minItems"); min && min->is_number() && value.size() < min->get<double>())
      fail("minItems", Subject(field) + " needs at least " + min->dump() + " entries.");
    if (const rtl::TJson* max = member("maxItems"); max && max->is_number() && value.size() > max->get<double>())
      fail("maxItems", Subject(field) + " may have at most " + max->dump() + " entries.");
    if (const rtl::TJson* unique = member("uniqueItems"); unique && unique->is_boolean() && unique->get<bool>()) {
      std::unordered_map<std::string, size_t> seen;
      for (size_t i = 0; i < value.size(); ++i) {
        std::string key;
        AppendCanonical(value[i], key);
        // The map keeps the index of the first occurrence: for [1,2,1.0] the third entry meets the
        // key "1" and the message names entries 0 and 2.
        auto [it, inserted] = seen.emplace(std::move(key), i);
        if (!inserted) {
          fail("uniqueItems", "Entries " + std::to_string(it->second) + " and " + std::to_string(i) + " of " +
                                  Subject(field) + " are the same - every entry must be unique.");
          // One pair is enough; further duplicates in the same array are not listed.
          break;
        }
      }
    }
    ZANT_STOP_EARLY;
    // Applies one schema to all entries. Each goes down with its index in the path, for example
    // "$.components[2]", and with an empty field.
    if (const rtl::TJson* items = member("items"); items && (items->is_object() || items->is_boolean())) {
      for (size_t i = 0; i < value.size(); ++i) {
        if (!Check(*items, doc, value[i], path + "[" + std::to_string(i) + "]", "", out, depth + 1)) ok = false;
        ZANT_STOP_EARLY;
      }
    }
  }
  if (value.is_object()) {
    const std::string path = ValuePath(location, field);
    if (const rtl::TJson* required = member("required"); required && required->is_array()) {
      for (const auto& name : *required) {
        if (!name.is_string() || value.contains(name.get<std::string>())) continue;
        ok = false;
        if (!out) return false;
        // Written directly instead of through fail, because the place is different: the location
        // is this object and the field is the missing name, so the finding points to where the
        // field belongs.
        out->push_back({path, name.get<std::string>(), "required",
                        "Mandatory field \"" + name.get<std::string>() + "\" is missing."});
      }
    }
    // The two keywords work as a pair: a member named in "properties" follows its schema there,
    // and "additionalProperties" governs just the rest. If that keyword is absent or true, other
    // members are accepted.
    const rtl::TJson* properties = member("properties");
    const rtl::TJson* additional = member("additionalProperties");
    for (auto it = value.begin(); it != value.end(); ++it) {
      const rtl::TJson* propertySchema = nullptr;
      if (properties && properties->is_object())
        if (auto found = properties->find(it.key()); found != properties->end()) propertySchema = &*found;
      if (propertySchema) {
        if (!Check(*propertySchema, doc, it.value(), path, it.key(), out, depth + 1)) ok = false;
      } else if (additional && additional->is_boolean() && !additional->get<bool>()) {
        // Also bypasses fail, since the finding belongs to the extra member inside this object and
        // not to the object.
        ok = false;
        if (out)
          out->push_back({path, it.key(), "additionalProperties",
                          "\"" + it.key() + "\" is not a field of this object in CycloneDX 1.7."});
      } else if (additional && additional->is_object()) {
        if (!Check(*additional, doc, it.value(), path, it.key(), out, depth + 1)) ok = false;
      }
      ZANT_STOP_EARLY;
    }
  }

  if (const rtl::TJson* all = member("allOf"); all && all->is_array())
    for (const auto& branch : *all) {
      // Every branch must hold, so with a list the violations of all of them are collected.
      if (!Check(branch, doc, value, location, field, out, depth + 1)) ok = false;
      ZANT_STOP_EARLY;
    }
  if (const rtl::TJson* any = member("anyOf"); any && any->is_array() && !any->empty()) {
    // When nothing fits, Branches has already added the violations of the closest branch, so just
    // the result is set here. Depth goes over unchanged, because Branches adds the level itself.
    if (Branches(*any, doc, value, location, field, out, depth) == 0) ok = false;
    ZANT_STOP_EARLY;
  }
  if (const rtl::TJson* one = member("oneOf"); one && one->is_array() && !one->empty()) {
    size_t fitting = Branches(*one, doc, value, location, field, out, depth);
    if (fitting == 0) ok = false;
    // A value that fits two forms breaks "oneOf" without any violation inside the branches, so the
    // message has to be made here.
    if (fitting > 1) fail("oneOf", described(Subject(field) + " fits more than one of the forms CycloneDX allows."));
    ZANT_STOP_EARLY;
  }
  if (const rtl::TJson* negated = member("not"))
    if (Check(*negated, doc, value, location, field, nullptr, depth + 1)) {
      fail("not", described(Subject(field) + " has a form CycloneDX does not allow."));
      ZANT_STOP_EARLY;
    }
  if (const rtl::TJson* condition = member("if")) {
    // The condition is asked silently: that it does not hold is no violation, it just selects
    // "else" in place of "then". If the selected keyword is missing, nothing more is required.
    const bool holds = Check(*condition, doc, value, location, field, nullptr, depth + 1);
    if (const rtl::TJson* branch = member(holds ? "then" : "else"))
      if (!Check(*branch, doc, value, location, field, out, depth + 1)) ok = false;
  }
#undef ZANT_STOP_EARLY
  return ok;
}

}  // namespace

// The document is the root "$" with an empty field, and an empty result means that no violation
// was recorded.
std::vector<TSchemaViolation> CheckCdxSchema(const rtl::TJson& document) {
  std::vector<TSchemaViolation> violations;
  try {
    const auto& docs = Schemas().Docs;
    auto root = docs.find(kRootSchema);
    if (root == docs.end()) return violations;
    TSchemaCheck().Check(root->second, kRootSchema, document, "$", "", &violations);
  } catch (const std::exception& e) {
    // Turned into a finding so that a check that broke off cannot pass for a valid document.
    // Violations found before the exception stay in the list.
    violations.push_back({"$", "", "error", std::string("The schema check failed: ") + e.what()});
  }
  return violations;
}

}  // namespace zant::sbom
