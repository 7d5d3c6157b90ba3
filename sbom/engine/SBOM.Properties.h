// The BSI property vocabulary of CycloneDX components, the writer that keeps documents valid under it, and the
// facts of a file that those properties state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/Json.h"

namespace zant::sbom {

enum TSBOMPropertyScope { ppsBomMetadata, ppsComponent, ppsAny };
enum TSBOMPropertyCardinality { pcExactlyOnce, pcAtMostOnce, pcAny };
enum TSBOMPropertyStatus { ppsActive, ppsDeprecated };

struct TSBOMPropertyDef {
  std::string Name;
  TSBOMPropertyScope Scope = ppsAny;
  TSBOMPropertyCardinality Cardinality = pcAny;
  std::vector<std::string> AllowedValues;  // empty: any value
  bool Mandatory = false;
  TSBOMPropertyStatus Status = ppsActive;
  std::string Source;  // the reference text of findings about this property

  // True for any value when AllowedValues is empty, else only for one of them exactly (case-sensitive).
  bool IsValidValue(std::string_view value) const;
};

TSBOMPropertyDef MakePropertyDef(std::string name, TSBOMPropertyScope scope, TSBOMPropertyCardinality cardinality,
                                 std::vector<std::string> allowedValues, bool mandatory, TSBOMPropertyStatus status,
                                 std::string source);

// The first definition whose name equals name ignoring case; on a miss def is emptied and the result is false.
bool FindPropertyDef(std::string_view name, TSBOMPropertyDef& def);
std::vector<TSBOMPropertyDef> AllPropertyDefs();

// The object's "properties" array; a member of another kind is replaced by an empty array at the end. nullptr
// when obj is not an object.
rtl::TJson* EnsurePropertiesArray(rtl::TJson& obj);
// Appends {"name", "value"} only for a non-empty value of an active table name that the array does not hold yet
// (when it may stand once) and that its definition allows; false otherwise, and the array stays as it was.
bool AddProperty(rtl::TJson* properties, const std::string& name, const std::string& value);

enum TSBOMTriState { tsUnknown, tsNo, tsYes };

struct TSBOMComponentFacts {
  std::string FileName;
  TSBOMTriState IsExecutable = tsUnknown;
  TSBOMTriState IsArchive = tsUnknown;
  TSBOMTriState IsStructured = tsUnknown;
  std::string EffectiveLicense;

  static TSBOMComponentFacts Empty() { return {}; }
  bool HasAnything() const;
};

// The facts that the name of a file (with or without folder) tells; empty facts for a text without a name part.
TSBOMComponentFacts ComponentFactsFor(std::string_view fileName);
// Writes the known facts as properties; answers how many were written. A component that gains nothing keeps no
// empty "properties" member.
int AddComponentFacts(rtl::TJson& component, const TSBOMComponentFacts& facts);
std::string TriStateText(TSBOMTriState state, const std::string& yesText, const std::string& noText);

}  // namespace zant::sbom
