// The BSI CycloneDX property taxonomy and the property writer every SBOM writer of the suite goes through.
#include "SBOM.Properties.h"

#include "Tools.global.h"
#include "rtl/Strings.h"

namespace zant::sbom {

namespace {

// Keeps a table of known property names with their rules, and writes properties into JSON
// components only as far as that table allows. A file name is turned into facts, each known fact
// becomes a text, and each text goes through one gate that checks name, status, value and
// repetition before it appends. Facts that are not known become empty texts, which the gate
// refuses, so a component states nothing that could not be told. The table is built once, on first
// use, and is not changed afterwards.
const std::string kS1 = "BSI TR-03183-2 v2.1.0, Taxonomie 0.1.2";
const std::string kS2 = "BSI TR-03183-2 v2.0.0, Taxonomie 0.1.2";
const std::string kS3 = "Zant SBOM Plugin (historischer Name, ohne Namensraum)";

// The order of the entries is the order of the search in FindPropertyDef. A deprecated entry stays
// in the table so that its name can still be looked up, though AddProperty will not write it.
const std::vector<TSBOMPropertyDef>& Taxonomy() {
  static const std::vector<TSBOMPropertyDef> table = {
      MakePropertyDef("bsi:component:executable", ppsComponent, pcExactlyOnce, {"executable", "non-executable"},
                      true, ppsActive, kS1),
      MakePropertyDef("bsi:component:archive", ppsComponent, pcExactlyOnce, {"archive", "no archive"}, true,
                      ppsActive, kS1),
      MakePropertyDef("bsi:component:structured", ppsComponent, pcExactlyOnce, {"structured", "unstructured"}, true,
                      ppsActive, kS1),
      MakePropertyDef("bsi:component:filename", ppsComponent, pcAtMostOnce, {}, false, ppsActive, kS1),
      MakePropertyDef("bsi:component:effectiveLicence", ppsComponent, pcExactlyOnce, {}, true, ppsActive, kS1),
      MakePropertyDef("bsi:component:associatedLicences", ppsComponent, pcExactlyOnce, {}, false, ppsDeprecated, kS2),
      MakePropertyDef("delphi.framework", ppsBomMetadata, pcAtMostOnce, {}, false, ppsActive, kS3),
  };
  return table;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

// Values are compared exactly, unlike names, whose lookup ignores case: "Archive" is not accepted
// where "archive" is listed.
bool TSBOMPropertyDef::IsValidValue(std::string_view value) const {
  if (AllowedValues.empty()) return true;
  for (const auto& allowed : AllowedValues)
    if (allowed == value) return true;
  return false;
}

TSBOMPropertyDef MakePropertyDef(std::string name, TSBOMPropertyScope scope, TSBOMPropertyCardinality cardinality,
                                 std::vector<std::string> allowedValues, bool mandatory, TSBOMPropertyStatus status,
                                 std::string source) {
  return {std::move(name), scope, cardinality, std::move(allowedValues), mandatory, status, std::move(source)};
}

bool FindPropertyDef(std::string_view name, TSBOMPropertyDef& def) {
  for (const auto& item : Taxonomy()) {
    if (rtl::SameText(item.Name, name)) {
      // The caller gets a copy, so changing def leaves the shared table as it was.
      def = item;
      return true;
    }
  }
  def = TSBOMPropertyDef{};
  return false;
}

std::vector<TSBOMPropertyDef> AllPropertyDefs() { return Taxonomy(); }

// The result points into obj, so it must not be used after the member is removed or obj is
// replaced.
rtl::TJson* EnsurePropertiesArray(rtl::TJson& obj) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find("properties");
  if (it != obj.end() && it->is_array()) return &*it;
  // A "properties" member that is not an array is dropped with its content, because entries could
  // not be appended to it.
  if (it != obj.end()) obj.erase(it);
  obj["properties"] = rtl::TJson::array();
  return &obj["properties"];
}

// All tests come before the single push_back, so a refusal leaves no half-written entry. Scope and
// Mandatory play no part here: the caller must pick the right object and see that required
// properties are there.
bool AddProperty(rtl::TJson* properties, const std::string& name, const std::string& value) {
  if (!properties || !properties->is_array() || value.empty()) return false;
  TSBOMPropertyDef def;
  if (!FindPropertyDef(name, def) || def.Status == ppsDeprecated || !def.IsValidValue(value)) return false;
  // Both of these cardinalities forbid a second entry, whatever its value, so the first value
  // written stays. Names are compared without case here as well, so another spelling does not slip
  // past.
  if (def.Cardinality == pcExactlyOnce || def.Cardinality == pcAtMostOnce)
    for (const auto& item : *properties)
      if (item.is_object() && rtl::SameText(JsonValueText(item, "name"), name)) return false;
  // The name is written as the caller spelled it, not as the table does.
  properties->push_back({{"name", name}, {"value", value}});
  return true;
}

bool TSBOMComponentFacts::HasAnything() const {
  return !FileName.empty() || !EffectiveLicense.empty() || IsExecutable != tsUnknown || IsArchive != tsUnknown ||
         IsStructured != tsUnknown;
}

// Works on the text alone and does not open the file. " C:\lib\rtl.bpl " is trimmed and cut after
// the last separator to "rtl.bpl", and ".bpl" then sets the three states.
TSBOMComponentFacts ComponentFactsFor(std::string_view fileName) {
  TSBOMComponentFacts facts = TSBOMComponentFacts::Empty();
  size_t first = 0, last = fileName.size();
  while (first < last && IsBlank(fileName[first])) ++first;
  while (last > first && IsBlank(fileName[last - 1])) --last;
  std::string_view text = fileName.substr(first, last - first);
  // Native and Windows-authored paths both reach this: "/", "\" and a drive colon all end the folder part.
  size_t cut = text.find_last_of("/\\:");
  std::string_view name = cut == std::string_view::npos ? text : text.substr(cut + 1);
  // A text that ends in a separator, such as "lib/", or is blank leaves no name, so the facts go
  // back empty.
  if (name.empty()) return facts;
  facts.FileName = std::string(name);
  size_t dot = name.rfind('.');
  // Only the part from the last dot counts, in lower case: "Setup.EXE" gives ".exe", "data.tar.gz"
  // gives ".gz", and "README" gives an empty text that matches no list.
  std::string ext = dot == std::string_view::npos ? std::string() : rtl::LowerCase(std::string(name.substr(dot)));
  static const char* const kExecutables[] = {".exe", ".dll", ".bpl", ".ocx", ".sys"};
  static const char* const kArchives[] = {".lib", ".a", ".zip", ".7z", ".tar", ".jar"};
  // An extension in neither list leaves the states at tsUnknown, so that just the file name gets
  // written. The lists must not share an extension, or the later loop would win.
  for (const char* e : kExecutables)
    if (ext == e) {
      facts.IsExecutable = tsYes;
      facts.IsArchive = tsNo;
      facts.IsStructured = tsNo;
    }
  for (const char* e : kArchives)
    if (ext == e) {
      facts.IsExecutable = tsNo;
      facts.IsArchive = tsYes;
      facts.IsStructured = tsYes;
    }
  return facts;
}

// An unknown state gives an empty text, which AddComponentFacts takes as nothing to write.
std::string TriStateText(TSBOMTriState state, const std::string& yesText, const std::string& noText) {
  switch (state) {
    case tsYes:
      return yesText;
    case tsNo:
      return noText;
    case tsUnknown:
      break;
  }
  return {};
}

// Calling this twice with the same facts is harmless: the second time AddProperty finds each name
// in place, and the result is 0.
int AddComponentFacts(rtl::TJson& component, const TSBOMComponentFacts& facts) {
  if (!component.is_object() || !facts.HasAnything()) return 0;
  // Not null, as component is known to be an object. Until the erase below only the array itself
  // grows, so p stays good.
  rtl::TJson* p = EnsurePropertiesArray(component);
  int count = 0;
  const struct {
    const char* Name;
    TSBOMTriState State;
    const char* Yes;
    const char* No;
  } states[] = {{"bsi:component:executable", facts.IsExecutable, "executable", "non-executable"},
                {"bsi:component:archive", facts.IsArchive, "archive", "no archive"},
                {"bsi:component:structured", facts.IsStructured, "structured", "unstructured"}};
  for (const auto& s : states) {
    std::string text = TriStateText(s.State, s.Yes, s.No);
    if (!text.empty() && AddProperty(p, s.Name, text)) ++count;
  }
  // No test for empty texts is needed, because AddProperty refuses them.
  if (AddProperty(p, "bsi:component:filename", facts.FileName)) ++count;
  if (AddProperty(p, "bsi:component:effectiveLicence", facts.EffectiveLicense)) ++count;
  // Removes the array that was perhaps created above for nothing. An array with older entries
  // stays, even when this call added none.
  if (count == 0 && p->empty()) component.erase("properties");
  return count;
}

}  // namespace zant::sbom
