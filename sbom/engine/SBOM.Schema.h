// The official CycloneDX 1.7 JSON schema, built in, and a checker of documents against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/Json.h"

namespace zant::sbom {

// One file of the built-in schema set, by the name other files refer to it.
struct TSchemaText {
  const char* Name;
  std::string_view Text;
};
// bom-1.7.schema.json first, then the SPDX, JSF and cryptography schemas it refers to.
const std::vector<TSchemaText>& BuiltInSchemaTexts();

// A place where a document breaks the schema. Location and Field follow the validator's findings: the object
// that holds the value ("$.components[0]") and the member ("type"), or an empty field for an array entry.
struct TSchemaViolation {
  std::string Location;
  std::string Field;
  std::string Keyword;  // the schema keyword that failed: "type", "required", "enum", "format" ...
  std::string Message;
};

// Every violation of the document against bom-1.7.schema.json (draft-07, formats checked as the official
// checker does, IRI references as RFC 3987 says). Where no branch of a "oneOf" or "anyOf" fits, the violations of
// the branch that came closest are given. Never raises.
std::vector<TSchemaViolation> CheckCdxSchema(const rtl::TJson& document);

}  // namespace zant::sbom
