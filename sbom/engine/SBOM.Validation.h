// Validation of CycloneDX 1.7 documents and of the BSI TR-03183-2 profile: the result with its findings, its JSON
// form and summary, the document readers the rules share, and the three entry points.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Json.h"

namespace zant::sbom {

enum TSBOMFindingSeverity { fsInfo, fsWarning, fsError };
std::string SeverityText(TSBOMFindingSeverity severity);

struct TSBOMFinding {
  TSBOMFindingSeverity Severity = fsInfo;
  std::string RuleId;
  std::string BomRef;
  std::string Location;
  std::string Field;
  std::string Message;
  std::string Reference;
  std::string Suggestion;

  // "severity", "ruleId" and "message" always; the other five only when not empty.
  rtl::TJson ToJson() const;
  // "[ERROR] CDX001: message (location/field)".
  std::string AsText() const;
};

enum TSBOMComplianceStatus { csNotEvaluated, csCompliant, csCompliantWithWarnings, csNotCompliant };
std::string StatusText(TSBOMComplianceStatus status);

struct TSBOMValidationResult {
  TSBOMComplianceStatus Status = csNotEvaluated;
  std::vector<TSBOMFinding> Findings;
  std::string ProfileName;
  std::string ProfileVersion;
  std::string TaxonomyVersion;
  std::string Timestamp;

  void Clear() { *this = TSBOMValidationResult{}; }
  void Add(TSBOMFindingSeverity severity, std::string ruleId, std::string bomRef, std::string location,
           std::string field, std::string message, std::string reference, std::string suggestion);
  int CountOf(TSBOMFindingSeverity severity) const;
  // Errors make it not compliant, warnings compliant with warnings; info findings count for nothing.
  void ComputeStatus();
  std::string StatusText() const { return sbom::StatusText(Status); }
  rtl::TJson ToJson() const;
  std::string Summary() const;
};

// Shared readers of a parsed document; none of them raises.
// The member as text: a string's content, a number's text, "true"/"false"/"null"; empty for a missing member,
// an object, an array, or a value that is not an object.
std::string MemberText(const rtl::TJson& value, std::string_view key);
// bom-ref, else purl, else name.
std::string ComponentRef(const rtl::TJson& component);
// The member when it is an array, else nullptr.
const rtl::TJson* ArrayMember(const rtl::TJson& object, std::string_view key);
bool InList(std::string_view text, std::initializer_list<std::string_view> list);

enum TCdxKind { ckString, ckBoolean, ckInteger, ckNumber, ckObject, ckArray, ckAny };
// The kind CycloneDX 1.7 gives the member of that kind of object; false (kind ckAny) for a member it lacks.
bool FindCdxField(std::string_view owner, std::string_view name, TCdxKind& kind);
bool MatchesKind(const rtl::TJson& value, TCdxKind kind);
std::string KindText(TCdxKind kind);

// The time of a check: UTC as 2025-03-01T14:05:09Z.
std::string ValidationTimestamp();

// Each entry point empties the result first and ends with ComputeStatus. A null (or non-object) document is one
// finding, never an exception.
void ValidateCdx(TSBOMValidationResult& result, const rtl::TJson* document);
void ValidateBsi(TSBOMValidationResult& result, const rtl::TJson* document);
// The CycloneDX checks and, with withBsi, the BSI findings appended to the same result.
void ValidateSbom(TSBOMValidationResult& result, const rtl::TJson* document, bool withBsi);

// What SBOM_ValidateFile runs (installed at load): the checks of the document, its result JSON and summary;
// answers the number of error findings.
int32_t ValidateDocument(const rtl::TJson* document, bool bsiProfile, rtl::TJson& resultJson, std::string& summary);

}  // namespace zant::sbom
