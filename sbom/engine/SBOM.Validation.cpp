// The validator behind SBOM_ValidateFile: CycloneDX 1.7 structure rules and the BSI TR-03183-2 profile.
#include "SBOM.Validation.h"

#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "SBOM.DLLExports.h"
#include "SBOM.Properties.h"
#include "SBOM.Schema.h"
#include "rtl/DateTime.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"

namespace zant::sbom {

// ---------------------------------------------------------------------------------------------------------------
// Result

std::string SeverityText(TSBOMFindingSeverity severity) {
  // A value without a case here falls through to the empty string below, so a severity added to
  // the enum needs its word added here too.
  switch (severity) {
    case fsInfo:
      return "info";
    case fsWarning:
      return "warning";
    case fsError:
      return "error";
  }
  return {};
}

// These words are written as "status" into the result JSON and open the summary line, so changing
// one changes what readers of both see.
std::string StatusText(TSBOMComplianceStatus status) {
  switch (status) {
    case csNotEvaluated:
      return "NotEvaluated";
    case csCompliant:
      return "Compliant";
    case csCompliantWithWarnings:
      return "CompliantWithWarnings";
    case csNotCompliant:
      return "NotCompliant";
  }
  return {};
}

// "severity", "ruleId" and "message" are written for every finding. The other members are left out
// when empty, so a reader of the JSON has to treat them as optional.
rtl::TJson TSBOMFinding::ToJson() const {
  rtl::TJson obj = rtl::TJson::object();
  obj["severity"] = SeverityText(Severity);
  obj["ruleId"] = RuleId;
  if (!BomRef.empty()) obj["bomRef"] = BomRef;
  if (!Location.empty()) obj["location"] = Location;
  if (!Field.empty()) obj["field"] = Field;
  obj["message"] = Message;
  if (!Reference.empty()) obj["reference"] = Reference;
  if (!Suggestion.empty()) obj["suggestion"] = Suggestion;
  return obj;
}

// An error CDX001 at Location "$" with Field "bomFormat" reads: [ERROR] CDX001: Mandatory field
// "bomFormat" is missing. ($/bomFormat). With neither a location nor a field, the parentheses are
// dropped.
std::string TSBOMFinding::AsText() const {
  std::string text = "[" + rtl::UpperCase(SeverityText(Severity)) + "] " + RuleId + ": " + Message;
  std::string place = Location;
  if (!Field.empty()) place += "/" + Field;
  if (!place.empty()) text += " (" + place + ")";
  return text;
}

// The braces fill TSBOMFinding by position, and seven of the values are strings, so two swapped
// arguments still compile and end up in the wrong members. Adding a finding does not touch Status:
// ComputeStatus has to run after the last one.
void TSBOMValidationResult::Add(TSBOMFindingSeverity severity, std::string ruleId, std::string bomRef,
                                std::string location, std::string field, std::string message, std::string reference,
                                std::string suggestion) {
  Findings.push_back({severity, std::move(ruleId), std::move(bomRef), std::move(location), std::move(field),
                      std::move(message), std::move(reference), std::move(suggestion)});
}

// Counted afresh on each call instead of kept as a total, so the number stays right when findings
// are appended to the list directly, as ValidateSbom does.
int TSBOMValidationResult::CountOf(TSBOMFindingSeverity severity) const {
  int count = 0;
  for (const auto& finding : Findings)
    if (finding.Severity == severity) ++count;
  return count;
}

// The worst severity decides. No errors and two warnings give CompliantWithWarnings; no errors, no
// warnings and three infos give Compliant, because an info never lowers the status. The value is a
// snapshot of the list at the time of the call.
void TSBOMValidationResult::ComputeStatus() {
  if (CountOf(fsError) > 0)
    Status = csNotCompliant;
  else if (CountOf(fsWarning) > 0)
    Status = csCompliantWithWarnings;
  else
    Status = csCompliant;
}

// All members are present even without findings; "findings" is then an empty array rather than
// missing. The status written is the stored one, so ComputeStatus must have run before.
rtl::TJson TSBOMValidationResult::ToJson() const {
  rtl::TJson obj = rtl::TJson::object();
  obj["status"] = StatusText();
  obj["profile"] = ProfileName;
  obj["profileVersion"] = ProfileVersion;
  obj["taxonomyVersion"] = TaxonomyVersion;
  obj["timestamp"] = Timestamp;
  rtl::TJson findings = rtl::TJson::array();
  for (const auto& finding : Findings) findings.push_back(finding.ToJson());
  obj["findings"] = std::move(findings);
  return obj;
}

// Two errors and one warning of a combined run give "NotCompliant (2 error(s), 1 warning(s)) -
// CycloneDX + BSI TR-03183-2 1.7 / v2.1.0, taxonomy 0.1.2". Info findings are not counted in the
// line.
std::string TSBOMValidationResult::Summary() const {
  return StatusText() + " (" + std::to_string(CountOf(fsError)) + " error(s), " + std::to_string(CountOf(fsWarning)) +
         " warning(s)) - " + ProfileName + " " + ProfileVersion + ", taxonomy " + TaxonomyVersion;
}

// ---------------------------------------------------------------------------------------------------------------
// Readers

namespace {

// A string comes back without its quotes; other scalars come back as their JSON text, so 5 gives
// "5" and true gives "true". A null gives the text "null", which callers testing for empty text
// take as present. Objects and arrays give an empty string.
std::string ScalarText(const rtl::TJson& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_object() || value.is_array()) return {};
  return value.dump();
}

// Hands out a pointer into the document, not a copy, so the document must outlive it and stay
// unchanged meanwhile. Both a missing key and a value that is no object give null, which spares
// callers a check before descending.
const rtl::TJson* Member(const rtl::TJson& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool Has(const rtl::TJson& obj, std::string_view key) { return Member(obj, key) != nullptr; }

// A member of the wrong kind looks like a missing one here. The walk can afford this because
// CheckFields on the parent reports the wrong kind on its own.
const rtl::TJson* ObjectMember(const rtl::TJson& obj, std::string_view key) {
  const rtl::TJson* m = Member(obj, key);
  return m && m->is_object() ? m : nullptr;
}

// Location "$.components" with index 2 gives "$.components[2]", the form BomRefAt later takes
// apart again.
std::string Indexed(const std::string& location, size_t index) {
  return location + "[" + std::to_string(index) + "]";
}

// At most count characters of UTF-8 text, never cutting one in two.
std::string FirstChars(const std::string& text, size_t count) {
  // Counts characters but returns whole byte sequences: after each first byte, the continuation
  // bytes (bit pattern 10xxxxxx) are skipped too. For "aéb" with count 2, i goes to 1 after "a",
  // to 2 at the first byte of "é" and to 3 past its second byte, so 3 bytes are returned.
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

// A missing member, an empty string, an object and an array all give the same empty text. A rule
// that must tell them apart has to look at the member itself, as the name check in CheckComponent
// does.
std::string MemberText(const rtl::TJson& value, std::string_view key) {
  const rtl::TJson* m = Member(value, key);
  return m ? ScalarText(*m) : std::string();
}

// The label a finding carries in its bomRef member, so a component without a bom-ref can still be
// recognised in the report. It may therefore be a purl or a plain name and must not be taken as
// proof that such a bom-ref exists in the document.
std::string ComponentRef(const rtl::TJson& component) {
  std::string ref = MemberText(component, "bom-ref");
  if (ref.empty()) ref = MemberText(component, "purl");
  if (ref.empty()) ref = MemberText(component, "name");
  return ref;
}

// Null stands for both "missing" and "not an array"; ForEachObject and PropertyValue accept that
// null, so the result can be passed straight on to them.
const rtl::TJson* ArrayMember(const rtl::TJson& object, std::string_view key) {
  const rtl::TJson* m = Member(object, key);
  return m && m->is_array() ? m : nullptr;
}

// The comparison is exact, including case: "sha-256" is not found in a list that holds "SHA-256".
bool InList(std::string_view text, std::initializer_list<std::string_view> list) {
  for (std::string_view item : list)
    if (item == text) return true;
  return false;
}

std::string ValidationTimestamp() { return rtl::DateToISO8601(rtl::UtcNow()); }

// ---------------------------------------------------------------------------------------------------------------
// CycloneDX 1.7 fields

namespace {

// Owner names a group of rows and is more than a key: CheckFields prints it in the message about
// an unknown field. Some groups stand for one shape of an object, such as "lifecyclePhase" and
// "lifecycleCustom", which are two forms of the same array's entries.
struct TCdxField {
  std::string_view Owner;
  std::string_view Name;
  TCdxKind Kind;
};

// The rows of one owner must stay next to each other: OwnerOf stops at the first row of another
// owner, and a row placed further down would be reported as an unknown field. The order inside a
// group is free. ckAny marks members whose kind is not settled here, such as "tools", which
// CheckMetadata judges itself.
constexpr TCdxField kCdxFields[] = {
    {"bom", "$schema", ckString},
    {"bom", "annotations", ckArray},
    {"bom", "bomFormat", ckString},
    {"bom", "citations", ckArray},
    {"bom", "components", ckArray},
    {"bom", "compositions", ckArray},
    {"bom", "declarations", ckObject},
    {"bom", "definitions", ckObject},
    {"bom", "dependencies", ckArray},
    {"bom", "externalReferences", ckArray},
    {"bom", "formulation", ckArray},
    {"bom", "metadata", ckObject},
    {"bom", "properties", ckArray},
    {"bom", "serialNumber", ckString},
    {"bom", "services", ckArray},
    {"bom", "signature", ckAny},
    {"bom", "specVersion", ckString},
    {"bom", "version", ckInteger},
    {"bom", "vulnerabilities", ckArray},
    {"metadata", "authors", ckArray},
    {"metadata", "component", ckObject},
    {"metadata", "distributionConstraints", ckObject},
    {"metadata", "licenses", ckArray},
    {"metadata", "lifecycles", ckArray},
    {"metadata", "manufacture", ckObject},
    {"metadata", "manufacturer", ckObject},
    {"metadata", "properties", ckArray},
    {"metadata", "supplier", ckObject},
    {"metadata", "timestamp", ckString},
    {"metadata", "tools", ckAny},
    {"component", "author", ckString},
    {"component", "authors", ckArray},
    {"component", "bom-ref", ckString},
    {"component", "components", ckArray},
    {"component", "copyright", ckString},
    {"component", "cpe", ckString},
    {"component", "cryptoProperties", ckObject},
    {"component", "data", ckArray},
    {"component", "description", ckString},
    {"component", "evidence", ckObject},
    {"component", "externalReferences", ckArray},
    {"component", "group", ckString},
    {"component", "hashes", ckArray},
    {"component", "isExternal", ckBoolean},
    {"component", "licenses", ckArray},
    {"component", "manufacturer", ckObject},
    {"component", "mime-type", ckString},
    {"component", "modelCard", ckObject},
    {"component", "modified", ckBoolean},
    {"component", "name", ckString},
    {"component", "omniborId", ckArray},
    {"component", "patentAssertions", ckArray},
    {"component", "pedigree", ckObject},
    {"component", "properties", ckArray},
    {"component", "publisher", ckString},
    {"component", "purl", ckString},
    {"component", "releaseNotes", ckObject},
    {"component", "scope", ckString},
    {"component", "signature", ckAny},
    {"component", "supplier", ckObject},
    {"component", "swhid", ckArray},
    {"component", "swid", ckObject},
    {"component", "tags", ckArray},
    {"component", "type", ckString},
    {"component", "version", ckString},
    {"component", "versionRange", ckString},
    {"externalReference", "comment", ckString},
    {"externalReference", "hashes", ckArray},
    {"externalReference", "properties", ckArray},
    {"externalReference", "type", ckString},
    {"externalReference", "url", ckString},
    {"hash", "alg", ckString},
    {"hash", "content", ckString},
    {"license", "acknowledgement", ckString},
    {"license", "bom-ref", ckString},
    {"license", "id", ckString},
    {"license", "licensing", ckObject},
    {"license", "name", ckString},
    {"license", "properties", ckArray},
    {"license", "text", ckObject},
    {"license", "url", ckString},
    {"licenseEntry", "license", ckObject},
    {"licenseExpression", "acknowledgement", ckString},
    {"licenseExpression", "bom-ref", ckString},
    {"licenseExpression", "expression", ckString},
    {"licenseExpression", "expressionDetails", ckArray},
    {"licenseExpression", "licensing", ckObject},
    {"licenseExpression", "properties", ckArray},
    {"organizationalEntity", "address", ckObject},
    {"organizationalEntity", "bom-ref", ckString},
    {"organizationalEntity", "contact", ckArray},
    {"organizationalEntity", "name", ckString},
    {"organizationalEntity", "url", ckArray},
    {"organizationalContact", "bom-ref", ckString},
    {"organizationalContact", "email", ckString},
    {"organizationalContact", "name", ckString},
    {"organizationalContact", "phone", ckString},
    {"postalAddress", "bom-ref", ckString},
    {"postalAddress", "country", ckString},
    {"postalAddress", "locality", ckString},
    {"postalAddress", "postOfficeBoxNumber", ckString},
    {"postalAddress", "postalCode", ckString},
    {"postalAddress", "region", ckString},
    {"postalAddress", "streetAddress", ckString},
    {"dependency", "dependsOn", ckArray},
    {"dependency", "provides", ckArray},
    {"dependency", "ref", ckString},
    {"property", "name", ckString},
    {"property", "value", ckString},
    {"tools", "components", ckArray},
    {"tools", "services", ckArray},
    {"lifecyclePhase", "phase", ckString},
    {"lifecycleCustom", "description", ckString},
    {"lifecycleCustom", "name", ckString},
};
// A guard against rows lost or doubled by accident. Whoever adds or removes a field has to change
// this number too, or the build stops.
static_assert(std::size(kCdxFields) == 114);

// The rows of one owner, found once, so a member lookup scans only its own group.
struct TCdxOwner {
  // Begin and End form a half-open range: End points just past the last row of the group. Both
  // point into kCdxFields, and Name into a string literal, so copies are cheap and stay valid for
  // the whole run.
  std::string_view Name;
  const TCdxField* Begin;
  const TCdxField* End;
};

// A misspelt owner does not fail here: both pointers end up at the end of the table, the range is
// empty, and CheckFields would then report every member of such an object as unknown.
TCdxOwner OwnerOf(std::string_view name) {
  // First find where the group starts, then run on while the owner stays the same. For "hash" that
  // gives a range of two rows, "alg" and "content".
  const TCdxField* begin = std::begin(kCdxFields);
  while (begin != std::end(kCdxFields) && begin->Owner != name) ++begin;
  const TCdxField* end = begin;
  while (end != std::end(kCdxFields) && end->Owner == name) ++end;
  return {name, begin, end};
}

// These are set up at load, from a table that is a compile-time constant, and stand above the hook
// binding at the end of the file. Objects of one source file are initialised from top to bottom,
// so the groups are ready before the validator can be reached through the hook.
const TCdxOwner kBom = OwnerOf("bom");
const TCdxOwner kMetadata = OwnerOf("metadata");
const TCdxOwner kComponent = OwnerOf("component");
const TCdxOwner kExternalReference = OwnerOf("externalReference");
const TCdxOwner kHash = OwnerOf("hash");
const TCdxOwner kLicense = OwnerOf("license");
const TCdxOwner kLicenseEntry = OwnerOf("licenseEntry");
const TCdxOwner kLicenseExpression = OwnerOf("licenseExpression");
const TCdxOwner kOrganizationalEntity = OwnerOf("organizationalEntity");
const TCdxOwner kOrganizationalContact = OwnerOf("organizationalContact");
const TCdxOwner kPostalAddress = OwnerOf("postalAddress");
const TCdxOwner kDependency = OwnerOf("dependency");
const TCdxOwner kProperty = OwnerOf("property");
const TCdxOwner kTools = OwnerOf("tools");
const TCdxOwner kLifecyclePhase = OwnerOf("lifecyclePhase");
const TCdxOwner kLifecycleCustom = OwnerOf("lifecycleCustom");

// The reference text given to each CycloneDX finding, from the walk and from the schema check
// alike.
const char* const kCdxRef = "CycloneDX 1.7 (bom-1.7.schema.json)";
// Ends the messages of the rules that ask more than the official schema, so a reader knows why a schema check of
// the same document finds nothing.
const char* const kStricter = " (a CycloneDX rule stricter than the official schema)";
// The version number also stands as plain text in kCdxRef, in the suggestion of rule CDX005 and in
// the combined profile version in ValidateSbom. Those places have to change together with this
// one.
const char* const kCdxVersion = "1.7";

// The arrays behind these lists live as long as the lists themselves, because the lists are
// initialised directly at namespace scope. Assigning a new braced list to one later would not keep
// its array alive.
const std::initializer_list<std::string_view> kComponentTypes = {
    "application", "framework", "library", "container", "platform", "operating-system", "device",
    "device-driver", "firmware", "file", "machine-learning-model", "data", "cryptographic-asset"};
const std::initializer_list<std::string_view> kScopes = {"required", "optional", "excluded"};
// Spelling and case count, as InList compares exactly. An algorithm missing from this list is
// reported as CDX002 even if its value is well formed.
const std::initializer_list<std::string_view> kHashAlgs = {
    "MD5",      "SHA-1",       "SHA-256",     "SHA-384",     "SHA-512", "SHA3-256",     "SHA3-384",
    "SHA3-512", "BLAKE2b-256", "BLAKE2b-384", "BLAKE2b-512", "BLAKE3",  "Streebog-256", "Streebog-512"};
const std::initializer_list<std::string_view> kLifecyclePhases = {
    "design", "pre-build", "build", "post-build", "operations", "discovery", "decommission"};
const std::initializer_list<std::string_view> kExternalRefTypes = {
    "vcs", "issue-tracker", "website", "advisories", "bom", "mailing-list", "social", "chat", "documentation",
    "support", "source-distribution", "distribution", "distribution-intake", "license", "build-meta",
    "build-system", "release-notes", "security-contact", "model-card", "log", "configuration", "evidence",
    "formulation", "attestation", "threat-model", "adversary-model", "risk-assessment", "vulnerability-assertion",
    "exploitability-statement", "pentest-report", "static-analysis-report", "dynamic-analysis-report",
    "runtime-analysis-report", "component-analysis-report", "maturity-report", "certification-report",
    "codified-infrastructure", "quality-metrics", "poam", "electronic-signature", "digital-signature", "rfc-9116",
    "patent", "patent-family", "patent-assertion", "citation", "other"};
const std::initializer_list<std::string_view> kAcknowledgements = {"declared", "concluded"};

// Built on the first call and kept, so a document with many components does not compile the
// pattern again for each one. The same holds for the two patterns below.
const rtl::TRegEx& SerialPattern() {
  // Hex digits must be lower case: a UUID written with "A" to "F" is rejected. The anchors make
  // the whole text count, so extra characters before or after it fail too.
  static const rtl::TRegEx re("^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return re;
}
const rtl::TRegEx& PurlPattern() {
  static const rtl::TRegEx re("^pkg:[A-Za-z][A-Za-z0-9.+-]*/\\S+$");
  return re;
}
const rtl::TRegEx& HashPattern() {
  // The lengths are those of digests of 16, 20, 32, 48 and 64 bytes written as two hex digits per
  // byte. Upper and lower case may be mixed. Only the form is judged; which algorithm the entry
  // names plays no part here.
  static const rtl::TRegEx re(
      "^([a-fA-F0-9]{32}|[a-fA-F0-9]{40}|[a-fA-F0-9]{64}|[a-fA-F0-9]{96}|[a-fA-F0-9]{128})$");
  return re;
}

// One run of the CycloneDX rules over one document.
class TCdxCheck {
 public:
  // Keeps a reference to the result and adds to it, so the result must outlive the checker. It
  // neither clears the result nor computes its status; ValidateCdx does both around the run.
  explicit TCdxCheck(TSBOMValidationResult& result) : R(result) {}

  void Run(const rtl::TJson& doc);

 private:
  // Error and Warning differ in severity alone and fill in the CycloneDX reference, so a rule
  // states just what is its own. The rule id groups kinds of mistakes and is shared by many
  // checks; location and field tell them apart.
  void Error(std::string rule, const std::string& bomRef, const std::string& location, std::string field,
             std::string message, std::string suggestion = {}) {
    R.Add(fsError, std::move(rule), bomRef, location, std::move(field), std::move(message), kCdxRef,
          std::move(suggestion));
  }
  void Warning(std::string rule, const std::string& bomRef, const std::string& location, std::string field,
               std::string message, std::string suggestion = {}) {
    R.Add(fsWarning, std::move(rule), bomRef, location, std::move(field), std::move(message), kCdxRef,
          std::move(suggestion));
  }

  void CheckFields(const rtl::TJson& obj, const TCdxOwner& owner, const std::string& bomRef,
                   const std::string& location);
  // The field stays empty because the array entry itself is the place, not a member of it.
  // AddSchemaFindings relies on that form when it compares places.
  void AddNotObject(const std::string& bomRef, const std::string& location) {
    Error("CDX009", bomRef, location, "", "This entry must be an object.");
  }
  void CheckMetadata(const rtl::TJson& metadata);
  void CheckComponent(const rtl::TJson& component, const std::string& location, bool primary);
  void CheckHashes(const rtl::TJson* array, const std::string& bomRef, const std::string& location);
  void CheckExternalReferences(const rtl::TJson* array, const std::string& bomRef, const std::string& location);
  void CheckLicenses(const rtl::TJson* array, const std::string& bomRef, const std::string& location);
  void CheckAcknowledgement(const rtl::TJson& obj, const std::string& bomRef, const std::string& location);
  void CheckEntityMember(const rtl::TJson& parent, std::string_view key, const std::string& bomRef,
                         const std::string& location);
  void CheckEntity(const rtl::TJson& value, const std::string& bomRef, const std::string& location);
  void CheckContacts(const rtl::TJson* array, const std::string& bomRef, const std::string& location);
  void CheckProperties(const rtl::TJson* array, const std::string& bomRef, const std::string& location);
  void CheckBomRefPresence(const rtl::TJson& doc);
  // path is the location of value; it is extended and restored on the way down, so only found refs copy it.
  void CollectBomRefs(const rtl::TJson& value, std::string& path);
  // Needs FRefs filled by CollectBomRefs. Run before it, every reference would be reported as
  // unknown.
  void CheckDependencies(const rtl::TJson& doc);

  // Walks the elements of an array, reporting non-objects and handing objects with their location to check.
  template <typename F>
  void ForEachObject(const rtl::TJson* array, const std::string& bomRef, const std::string& location, F check) {
    // Null means the array is missing or the member is of another kind. There is nothing to walk
    // in either case, and a wrong kind has been reported by the CheckFields call on the parent.
    if (!array) return;
    for (size_t i = 0; i < array->size(); ++i) {
      const rtl::TJson& element = (*array)[i];
      // The location is built once per entry and passed on, so each check reports the exact
      // element, such as "$.components[3].hashes[0]", without knowing its index.
      std::string elementLocation = Indexed(location, i);
      if (element.is_object())
        check(element, elementLocation);
      else
        AddNotObject(bomRef, elementLocation);
    }
  }

  TSBOMValidationResult& R;
  // Maps each bom-ref to the location of the object that used it first. CollectBomRefs fills it
  // and uses the location in the message about a duplicate; CheckDependencies only asks whether a
  // key is there.
  std::unordered_map<std::string, std::string> FRefs;
};

// Judges every member of one object against its group: unknown names give CDX008, known names with
// a value of the wrong kind give CDX009. It expects an object, which its callers check first. It
// does not look for missing fields, nor go into nested values; the separate checks do that.
void TCdxCheck::CheckFields(const rtl::TJson& obj, const TCdxOwner& owner, const std::string& bomRef,
                            const std::string& location) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& name = it.key();
    // A linear scan is enough because it covers one group, at most the 36 rows of "component". The
    // pointer stopping at End means the name was not found.
    const TCdxField* row = owner.Begin;
    while (row != owner.End && row->Name != name) ++row;
    if (row == owner.End) {
      Error("CDX008", bomRef, location, name,
            "\"" + name + "\" is not a field of " + std::string(owner.Name) + " in CycloneDX " + kCdxVersion + ".",
            "Own information belongs in \"properties\".");
    } else if (!MatchesKind(it.value(), row->Kind)) {
      // JSON Schema draft-07 counts 1.0 as an integer, whereas this rule goes by how the number is
      // written. For 1.0 the value equals its whole part, so the message says that the rule is
      // stricter than the schema. For 1.5 the two differ and the plain message is enough, since
      // the schema rejects that value as well.
      const bool wholeFraction = row->Kind == ckInteger && it.value().is_number_float() &&
                                 it.value().get<double>() == double(int64_t(it.value().get<double>()));
      Error("CDX009", bomRef, location, name,
            "\"" + name + "\" must be " + KindText(row->Kind) + "." +
                (wholeFraction ? " It is written with a fraction" + std::string(kStricter) + "." : ""));
    }
  }
}

// Walks the document from the root down, then settles the references in two steps at the end. The
// checks do not stop at the first error: a document with a wrong bomFormat is still walked to its
// end, so one run lists as much as possible.
void TCdxCheck::Run(const rtl::TJson& doc) {
  const std::string root = "$";
  CheckFields(doc, kBom, "", root);

  std::string bomFormat = MemberText(doc, "bomFormat");
  if (bomFormat.empty())
    Error("CDX001", "", root, "bomFormat", "Mandatory field \"bomFormat\" is missing.");
  else if (bomFormat != "CycloneDX")
    Error("CDX002", "", root, "bomFormat", "\"" + bomFormat + "\" is not a CycloneDX document.");

  // Any version other than 1.7 is one error, yet the rest of the document is still judged by the
  // 1.7 rules. An older document can therefore also get findings about fields that do not belong
  // to 1.7.
  std::string specVersion = MemberText(doc, "specVersion");
  if (specVersion.empty())
    Error("CDX001", "", root, "specVersion", "Mandatory field \"specVersion\" is missing.");
  else if (specVersion != kCdxVersion)
    Error("CDX005", "", root, "specVersion",
          "The document states CycloneDX " + specVersion + "; required is " + kCdxVersion + kStricter + ".",
          "Raise the document to 1.7: the SBOM editor does so when saving a change, a newly generated SBOM is 1.7 "
          "already.");

  // The serial number is optional, so an absent or empty one is passed over here and a given one
  // has to match in full.
  std::string serial = MemberText(doc, "serialNumber");
  if (!serial.empty() && !SerialPattern().IsMatch(serial))
    Error("CDX003", "", root, "serialNumber", "\"" + serial + "\" does not match the pattern urn:uuid:<uuid> (lower case).");

  // The version is optional as well. A value that is no number has already got its CDX009 from
  // CheckFields and is left alone here.
  if (const rtl::TJson* version = Member(doc, "version"); version && version->is_number()) {
    // Only a whole number's text counts as written; anything else reads as the default 1.
    bool below = version->is_number_integer() && !version->is_number_unsigned() && version->get<int64_t>() < 1;
    // The JSON parser stores a number without a minus sign as unsigned and one with it as signed,
    // so both forms need a test. Parsed input -3 is caught by the signed test and 0 by this one.
    // Reading each through its own type avoids turning a very large unsigned value into a negative
    // number.
    if (version->is_number_unsigned()) below = version->get<uint64_t>() < 1;
    if (below) Error("CDX006", "", root, "version", "The BOM version starts at 1.");
  }

  if (const rtl::TJson* metadata = ObjectMember(doc, "metadata")) CheckMetadata(*metadata);

  // Passes false for "primary": only metadata.component describes the product itself and gets the
  // extra rule about isExternal.
  ForEachObject(ArrayMember(doc, "components"), "", "$.components",
                [&](const rtl::TJson& c, const std::string& loc) { CheckComponent(c, loc, false); });
  CheckExternalReferences(ArrayMember(doc, "externalReferences"), "", root);
  CheckProperties(ArrayMember(doc, "properties"), "", root);
  CheckBomRefPresence(doc);

  // All bom-refs of the document are gathered before any dependency is looked at, because a
  // dependency may name an object that stands anywhere in the document, before or after it.
  std::string path = root;
  CollectBomRefs(doc, path);
  CheckDependencies(doc);
  // Leaves the checker empty, so refs of one document cannot pass as known, or as duplicates, in a
  // later Run of the same object.
  FRefs.clear();
}

// Checks the parts of "metadata" in turn and hands shared shapes to the same methods the
// components use. The primary component goes through CheckComponent as any other does, but with
// its flag set.
void TCdxCheck::CheckMetadata(const rtl::TJson& metadata) {
  const std::string loc = "$.metadata";
  CheckFields(metadata, kMetadata, "", loc);

  ForEachObject(ArrayMember(metadata, "lifecycles"), "", loc + ".lifecycles",
                [&](const rtl::TJson& e, const std::string& l) {
                  // "phase" decides the shape when both are given. An entry {"phase": "build",
                  // "name": "x"} is judged as a phase entry, whose group has the one field
                  // "phase", so "name" is reported as CDX008. An entry with "name" and
                  // "description" is judged as a custom one.
                  if (Has(e, "phase")) {
                    CheckFields(e, kLifecyclePhase, "", l);
                    std::string phase = MemberText(e, "phase");
                    // There is no test for empty text as with optional fields: the member is known
                    // to be present, so an empty phase is an error like any other wrong word.
                    if (!InList(phase, kLifecyclePhases))
                      Error("CDX002", "", l, "phase", "\"" + phase + "\" is not a valid lifecycle phase.");
                  } else if (Has(e, "name")) {
                    CheckFields(e, kLifecycleCustom, "", l);
                  } else {
                    Error("CDX001", "", l, "phase", "A lifecycle needs a \"phase\" or a \"name\".");
                  }
                });

  // "tools" has two legal forms, so the field table accepts any kind and this is where its kind is
  // judged. The object form is walked, the old array form gives a warning, and anything else is an
  // error.
  if (const rtl::TJson* tools = Member(metadata, "tools")) {
    if (tools->is_object()) {
      CheckFields(*tools, kTools, "", loc + ".tools");
      // Tools listed as components follow the full component rules, including hashes, licences and
      // nested components. Of "services" this walk checks just that it is an array.
      ForEachObject(ArrayMember(*tools, "components"), "", loc + ".tools.components",
                    [&](const rtl::TJson& c, const std::string& l) { CheckComponent(c, l, false); });
    } else if (tools->is_array()) {
      Warning("CDX006", "", loc, "tools", "metadata.tools as an array is the deprecated legacy form.",
              "Use {\"components\": [...]} instead.");
    } else {
      Error("CDX009", "", loc, "tools", "\"tools\" must be an object (or the deprecated array form).");
    }
  }

  CheckEntityMember(metadata, "manufacturer", "", loc);
  CheckEntityMember(metadata, "supplier", "", loc);
  // The deprecated member is still checked in full, and the warning comes on top. Its presence
  // alone does not make the document invalid.
  if (Has(metadata, "manufacture")) {
    CheckEntityMember(metadata, "manufacture", "", loc);
    Warning("CDX006", "", loc, "manufacture", "\"manufacture\" is deprecated - use metadata.component.manufacturer.");
  }
  // CheckContacts takes the finished location of the array, because the same entries appear under
  // "authors" and under "contact". CheckLicenses, CheckProperties, CheckHashes and
  // CheckExternalReferences take the location of the parent and append their own member name.
  CheckContacts(ArrayMember(metadata, "authors"), "", loc + ".authors");
  CheckLicenses(ArrayMember(metadata, "licenses"), "", loc);
  CheckProperties(ArrayMember(metadata, "properties"), "", loc);
  if (const rtl::TJson* component = ObjectMember(metadata, "component"))
    CheckComponent(*component, loc + ".component", true);
}

// Checks one component and calls itself for the nested ones, with the location growing on the way
// down. The label taken from ComponentRef is passed to the checks of hashes, licences and other
// parts, so a finding deep inside still tells which component it concerns.
void TCdxCheck::CheckComponent(const rtl::TJson& component, const std::string& location, bool primary) {
  const std::string ref = ComponentRef(component);
  CheckFields(component, kComponent, ref, location);

  std::string type = MemberText(component, "type");
  if (type.empty())
    Error("CDX001", ref, location, "type", "Mandatory field \"type\" is missing.");
  else if (!InList(type, kComponentTypes))
    Error("CDX002", ref, location, "type", "\"" + type + "\" is not a valid component.type.");
  // Three cases are kept apart. A missing name is an error for the schema too. A present but empty
  // name is an error of this walk alone, and its message says so. A name that is an object or
  // array also reads as empty text, but CheckFields has already reported its kind, so nothing is
  // added.
  if (!Has(component, "name"))
    Error("CDX001", ref, location, "name", "Mandatory field \"name\" is missing.");
  else if (MemberText(component, "name").empty() && !Member(component, "name")->is_structured())
    Error("CDX001", ref, location, "name", "Mandatory field \"name\" is empty" + std::string(kStricter) + ".");
  // Scope and purl are optional: an empty text is passed over and only a given value is judged.
  std::string scope = MemberText(component, "scope");
  if (!scope.empty() && !InList(scope, kScopes))
    Error("CDX002", ref, location, "scope", "\"" + scope + "\" is not a valid scope.");
  std::string purl = MemberText(component, "purl");
  if (!purl.empty() && !PurlPattern().IsMatch(purl))
    Error("CDX003", ref, location, "purl", "\"" + purl + "\" is not a valid package URL (pkg:<type>/<name>, no blanks).");

  // Only a real boolean true counts. The string "true" is treated as not external here and gets
  // its CDX009 from CheckFields.
  const rtl::TJson* isExternal = Member(component, "isExternal");
  bool external = isExternal && isExternal->is_boolean() && isExternal->get<bool>();
  if (external && primary)
    Error("CDX006", ref, location, "isExternal",
          "The primary component (metadata.component) is part of the product itself - isExternal must be false "
          "here" + std::string(kStricter) + ".",
          "Remove isExternal from metadata.component.");
  if (external && scope == "excluded")
    Error("CDX006", ref, location, "isExternal",
          "isExternal may only be true for runtime components - this one has scope \"excluded\"" +
              std::string(kStricter) + ".");
  // The two rules are independent and may both fire. A component with "version", "versionRange"
  // and no isExternal gets two CDX006 findings at the same field; setting isExternal to true
  // clears the second, and removing "version" clears the first.
  bool hasVersionRange = Has(component, "versionRange");
  if (hasVersionRange && Has(component, "version"))
    Error("CDX006", ref, location, "versionRange", "\"version\" and \"versionRange\" must not be present together.");
  if (hasVersionRange && !external)
    Error("CDX006", ref, location, "versionRange",
          "\"versionRange\" is only allowed for an external component (isExternal true).");
  // The type decides whether these members may appear at all, whatever their content. If the type
  // is missing or misspelt, the member is reported in addition to the type.
  if (Has(component, "data") && type != "data")
    Error("CDX006", ref, location, "data", "\"data\" is only allowed for components of type \"data\".");
  if (Has(component, "modelCard") && type != "machine-learning-model")
    Error("CDX006", ref, location, "modelCard",
          "\"modelCard\" is only allowed for components of type \"machine-learning-model\".");

  CheckHashes(ArrayMember(component, "hashes"), ref, location);
  CheckExternalReferences(ArrayMember(component, "externalReferences"), ref, location);
  CheckLicenses(ArrayMember(component, "licenses"), ref, location);
  CheckEntityMember(component, "supplier", ref, location);
  CheckEntityMember(component, "manufacturer", ref, location);
  CheckContacts(ArrayMember(component, "authors"), ref, location + ".authors");
  CheckProperties(ArrayMember(component, "properties"), ref, location);
  // Nested components derive their own label from ComponentRef. The outer label is used only for
  // an entry that is no object and so cannot name itself.
  ForEachObject(ArrayMember(component, "components"), ref, location + ".components",
                [&](const rtl::TJson& c, const std::string& l) { CheckComponent(c, l, false); });
}

// Serves components and external references alike, with the location of the owner passed in. An
// entry can get two findings, as the algorithm and the value are judged separately.
void TCdxCheck::CheckHashes(const rtl::TJson* array, const std::string& bomRef, const std::string& location) {
  ForEachObject(array, bomRef, location + ".hashes", [&](const rtl::TJson& e, const std::string& l) {
    CheckFields(e, kHash, bomRef, l);
    std::string alg = MemberText(e, "alg");
    if (alg.empty())
      Error("CDX001", bomRef, l, "alg", "Hash without an algorithm.");
    else if (!InList(alg, kHashAlgs))
      Error("CDX002", bomRef, l, "alg", "\"" + alg + "\" is not a valid hash algorithm.");
    // The value may be text of any length, so the message quotes at most its first 24 characters.
    // Cutting by characters rather than bytes keeps the message valid UTF-8.
    std::string content = MemberText(e, "content");
    if (content.empty())
      Error("CDX001", bomRef, l, "content", "Hash without a value.");
    else if (!HashPattern().IsMatch(content))
      Error("CDX003", bomRef, l, "content",
            "\"" + FirstChars(content, 24) + "\" is not a valid hash value (hex digits, 32/40/64/96/128 characters).");
  });
}

// The type must come from the fixed list, whereas for the URL this walk asks only that it is
// there. Hashes and properties of the reference are checked under the reference's own location,
// with the label of the component that holds it.
void TCdxCheck::CheckExternalReferences(const rtl::TJson* array, const std::string& bomRef,
                                        const std::string& location) {
  ForEachObject(array, bomRef, location + ".externalReferences", [&](const rtl::TJson& e, const std::string& l) {
    CheckFields(e, kExternalReference, bomRef, l);
    std::string type = MemberText(e, "type");
    if (type.empty())
      Error("CDX001", bomRef, l, "type", "externalReference without a type.");
    else if (!InList(type, kExternalRefTypes))
      Error("CDX002", bomRef, l, "type", "\"" + type + "\" is not a valid externalReference type.");
    if (MemberText(e, "url").empty()) Error("CDX001", bomRef, l, "url", "externalReference without a URL.");
    CheckHashes(ArrayMember(e, "hashes"), bomRef, l);
    CheckProperties(ArrayMember(e, "properties"), bomRef, l);
  });
}

void TCdxCheck::CheckLicenses(const rtl::TJson* array, const std::string& bomRef, const std::string& location) {
  ForEachObject(array, bomRef, location + ".licenses", [&](const rtl::TJson& e, const std::string& l) {
    // The entry's shape is settled by what it holds: an object "license" first, else an
    // "expression", else it is an error. Each shape has its own field group, so an entry with both
    // a license object and an expression is read as a license entry, and "expression" is reported
    // as an unknown field.
    if (const rtl::TJson* license = ObjectMember(e, "license")) {
      CheckFields(e, kLicenseEntry, bomRef, l);
      const std::string ll = l + ".license";
      CheckFields(*license, kLicense, bomRef, ll);
      bool hasId = !MemberText(*license, "id").empty();
      bool hasName = !MemberText(*license, "name").empty();
      // Exactly one of the two must be given. The finding uses "id/name" as its field because it
      // concerns the pair; no member has that name, so a reader of findings cannot look it up in
      // the document.
      if (!hasId && !hasName)
        Error("CDX006", bomRef, ll, "id/name", "A license needs an SPDX \"id\" or a \"name\".");
      else if (hasId && hasName)
        Error("CDX006", bomRef, ll, "id/name", "A license has either an SPDX \"id\" or a \"name\", not both.");
      CheckAcknowledgement(*license, bomRef, ll);
      CheckProperties(ArrayMember(*license, "properties"), bomRef, ll);
    } else if (Has(e, "expression")) {
      CheckFields(e, kLicenseExpression, bomRef, l);
      // Trimming makes an expression of nothing but blanks count as empty.
      if (rtl::Trim(MemberText(e, "expression")).empty())
        Error("CDX001", bomRef, l, "expression", "Empty license expression" + std::string(kStricter) + ".");
      CheckAcknowledgement(e, bomRef, l);
      CheckProperties(ArrayMember(e, "properties"), bomRef, l);
    } else {
      Error("CDX006", bomRef, l, "", "A licenses entry needs either \"license\" or \"expression\".");
    }
  });
}

// Used for both licence shapes, a license object and an expression. The member is optional, so
// only a given value is compared with the list.
void TCdxCheck::CheckAcknowledgement(const rtl::TJson& obj, const std::string& bomRef, const std::string& location) {
  std::string ack = MemberText(obj, "acknowledgement");
  if (!ack.empty() && !InList(ack, kAcknowledgements))
    Error("CDX002", bomRef, location, "acknowledgement", "\"" + ack + "\" is not a valid acknowledgement.");
}

// Builds the location from the key, so the same check serves "supplier", "manufacturer" and the
// deprecated "manufacture".
void TCdxCheck::CheckEntityMember(const rtl::TJson& parent, std::string_view key, const std::string& bomRef,
                                  const std::string& location) {
  if (const rtl::TJson* value = Member(parent, key)) CheckEntity(*value, bomRef, location + "." + std::string(key));
}

void TCdxCheck::CheckEntity(const rtl::TJson& value, const std::string& bomRef, const std::string& location) {
  // Silent on purpose: each member handed in is listed as an object in its parent's field group,
  // so a wrong kind already has its finding. Reporting it again would count one mistake twice.
  if (!value.is_object()) return;
  CheckFields(value, kOrganizationalEntity, bomRef, location);
  CheckContacts(ArrayMember(value, "contact"), bomRef, location + ".contact");
  if (const rtl::TJson* address = ObjectMember(value, "address"))
    CheckFields(*address, kPostalAddress, bomRef, location + ".address");
}

void TCdxCheck::CheckContacts(const rtl::TJson* array, const std::string& bomRef, const std::string& location) {
  ForEachObject(array, bomRef, location,
                [&](const rtl::TJson& e, const std::string& l) { CheckFields(e, kOrganizationalContact, bomRef, l); });
}

// A property needs a name. The value may be missing or empty for CycloneDX; whether a certain
// property needs a certain value is judged by the BSI profile.
void TCdxCheck::CheckProperties(const rtl::TJson* array, const std::string& bomRef, const std::string& location) {
  ForEachObject(array, bomRef, location + ".properties", [&](const rtl::TJson& e, const std::string& l) {
    CheckFields(e, kProperty, bomRef, l);
    if (MemberText(e, "name").empty()) Error("CDX001", bomRef, l, "name", "Property without a name.");
  });
}

// A bom-ref is optional in CycloneDX, so its absence is a warning. The primary component and the
// entries directly under "components" are looked at; nested components and tools are not.
void TCdxCheck::CheckBomRefPresence(const rtl::TJson& doc) {
  if (const rtl::TJson* metadata = ObjectMember(doc, "metadata"))
    if (const rtl::TJson* component = ObjectMember(*metadata, "component"))
      if (MemberText(*component, "bom-ref").empty())
        Warning("CDX001", "", "$.metadata.component", "bom-ref",
                "The primary component has no bom-ref - the dependencies graph cannot reference it.",
                "Set bom-ref (convention of this generator: same as the purl).");
  if (const rtl::TJson* components = ArrayMember(doc, "components"))
    for (size_t i = 0; i < components->size(); ++i) {
      const rtl::TJson& c = (*components)[i];
      // The name serves as the label here, since there is no bom-ref to show. Entries that are no
      // objects are passed over because the component walk has reported them.
      if (c.is_object() && MemberText(c, "bom-ref").empty())
        Warning("CDX001", MemberText(c, "name"), Indexed("$.components", i), "bom-ref",
                "Component without bom-ref - it cannot be referenced in the dependencies graph.");
    }
}

// Goes through the entire document without regard to what the parts mean, so a bom-ref inside
// services, licences or any other part is found too. On return path has the same text as on entry;
// each caller relies on that for its next sibling.
void TCdxCheck::CollectBomRefs(const rtl::TJson& value, std::string& path) {
  // The length to cut back to after each child. With path "$", the member "components" makes it
  // "$.components", its first entry "$.components[0]", and the two resizes lead back to "$".
  const size_t mark = path.size();
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const rtl::TJson& member = it.value();
      if (it.key() == "bom-ref" && member.is_string()) {
        const std::string& ref = member.get_ref<const std::string&>();
        // Stores the ref only if it is new; the first object keeps its location even when others
        // follow. A ref used three times gives two errors, both naming the place of the first use.
        auto [found, inserted] = FRefs.try_emplace(ref, path);
        if (!inserted)
          Error("CDX007", ref, path, "bom-ref",
                "bom-ref \"" + ref + "\" is already used at " + found->second +
                    " - every bom-ref must be unique within the BOM" + kStricter + ".");
        if (rtl::StartsStr("urn:cdx:", ref))
          Warning("CDX003", ref, path, "bom-ref",
                  "A bom-ref should not start with \"urn:cdx:\" - that is the prefix of BOM-Links.");
      } else if (member.is_structured()) {
        path += '.';
        path += it.key();
        CollectBomRefs(member, path);
        path.resize(mark);
      }
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      // A plain value cannot hold a bom-ref, so the path is not even extended for it.
      if (!value[i].is_structured()) continue;
      path += '[';
      path += std::to_string(i);
      path += ']';
      CollectBomRefs(value[i], path);
      path.resize(mark);
    }
  }
}

// Checks that the entry's own "ref" and every text in its two lists name a bom-ref collected
// before. Any object with a bom-ref qualifies, not just a component, so a dependency on a service
// is accepted.
void TCdxCheck::CheckDependencies(const rtl::TJson& doc) {
  ForEachObject(ArrayMember(doc, "dependencies"), "", "$.dependencies", [&](const rtl::TJson& e, const std::string& l) {
    CheckFields(e, kDependency, "", l);
    std::string ref = MemberText(e, "ref");
    if (ref.empty())
      Error("CDX001", "", l, "ref", "dependencies entry without \"ref\".");
    else if (!FRefs.count(ref))
      Error("CDX004", ref, l, "ref", "\"" + ref + "\" is not a bom-ref of this SBOM" + std::string(kStricter) + ".",
            "Every reference must point to a component of the document.");
    for (std::string_view member : {"dependsOn", "provides"}) {
      const rtl::TJson* list = ArrayMember(e, member);
      // A list of the wrong kind was reported by CheckFields above; a missing one is fine, as both
      // are optional.
      if (!list) continue;
      for (size_t i = 0; i < list->size(); ++i) {
        // An entry that is an object or array reads as empty text and is skipped here, so no
        // senseless name appears in the message. For a text the finding points at the entry
        // itself, for example "$.dependencies[0].dependsOn[1]", with an empty field and the ref of
        // the dependency as label.
        std::string text = ScalarText((*list)[i]);
        if (!text.empty() && !FRefs.count(text))
          Error("CDX004", ref, l + "." + std::string(member) + "[" + std::to_string(i) + "]", "",
                "\"" + text + "\" is not a bom-ref of this SBOM" + std::string(kStricter) + ".");
      }
    }
  });
}

}  // namespace

// The way for other code to ask the field table. The owner must be one of the table's group names.
// Where nothing fits, kind is set to ckAny, so it holds a defined value even if the caller ignores
// the result.
bool FindCdxField(std::string_view owner, std::string_view name, TCdxKind& kind) {
  for (const auto& row : kCdxFields)
    if (row.Owner == owner && row.Name == name) {
      kind = row.Kind;
      return true;
    }
  kind = ckAny;
  return false;
}

// Decides by the stored type alone and converts nothing: the string "1" is no integer and 0 is no
// boolean. A null fits ckAny and no other kind.
bool MatchesKind(const rtl::TJson& value, TCdxKind kind) {
  switch (kind) {
    case ckString:
      return value.is_string();
    case ckBoolean:
      return value.is_boolean();
    case ckInteger:
      // The parser keeps numbers written with ".", "e" or "E" as floating point, so this is the text rule.
      return value.is_number_integer();
    case ckNumber:
      return value.is_number();
    case ckObject:
      return value.is_object();
    case ckArray:
      return value.is_array();
    case ckAny:
      return true;
  }
  return false;
}

// The texts are worded to follow "must be", as in: "version" must be an integer. A new kind needs
// a text that fits that sentence.
std::string KindText(TCdxKind kind) {
  switch (kind) {
    case ckString:
      return "a string";
    case ckBoolean:
      return "true or false";
    case ckInteger:
      return "an integer";
    case ckNumber:
      return "a number";
    case ckObject:
      return "an object";
    case ckArray:
      return "an array";
    case ckAny:
      return "any value";
  }
  return {};
}

namespace {

// Gives schema violations the same rule ids the walk uses, so a missing field is CDX001 whichever
// of the two found it. Keywords about text form, size or range become CDX003, and whatever is not
// listed, such as "oneOf", falls to CDX006.
std::string SchemaRule(const std::string& keyword) {
  if (keyword == "required") return "CDX001";
  if (keyword == "enum" || keyword == "const") return "CDX002";
  if (keyword == "additionalProperties") return "CDX008";
  if (keyword == "type") return "CDX009";
  if (keyword == "pattern" || keyword == "format" || keyword == "minLength" || keyword == "maxLength" ||
      keyword == "minimum" || keyword == "maximum" || keyword == "minItems" || keyword == "maxItems")
    return "CDX003";
  return "CDX006";
}

// The bom-ref of the innermost object on the way to a "$.a.b[0]" location that has one.
std::string BomRefAt(const rtl::TJson& document, const std::string& location) {
  std::string ref;
  const rtl::TJson* node = &document;
  // Starts behind the "$". For "$.components[2].name" the steps are "components", then index 2,
  // then "name". The ref of the component is picked up before the last step and stays, since the
  // name is a plain string without one.
  size_t at = 1;
  while (node && at < location.size()) {
    // Looked at before each step, so a deeper object with a bom-ref replaces the one found further
    // out, while an object without one leaves it in place.
    if (node->is_object() && !MemberText(*node, "bom-ref").empty()) ref = MemberText(*node, "bom-ref");
    if (location[at] == '.') {
      size_t end = location.find_first_of(".[", at + 1);
      std::string key = location.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      // A step that leads nowhere sets node to null and ends the loop; the ref found up to there
      // is still returned. This happens for a missing field, whose location names a member the
      // document does not have.
      node = node->is_object() ? Member(*node, key) : nullptr;
      at = end == std::string::npos ? location.size() : end;
    } else if (location[at] == '[') {
      size_t end = location.find(']', at);
      if (end == std::string::npos || !node->is_array()) break;
      size_t index = std::stoul(location.substr(at + 1, end - at - 1));
      node = index < node->size() ? &(*node)[index] : nullptr;
      at = end + 1;
    } else {
      break;
    }
  }
  // The loop ends once the location is used up, before the last node was looked at. This line
  // makes up for it, so the object a location points to counts as well.
  if (node && node->is_object() && !MemberText(*node, "bom-ref").empty()) ref = MemberText(*node, "bom-ref");
  return ref;
}

// The walk knows the parts of a document this suite writes; the official schema covers the rest. A place the
// walk has reported already keeps its finding alone.
bool IsShapeKeyword(const std::string& keyword) {
  // These keywords speak about an object as a whole, not about one value in it. The caller drops
  // them where the walk has already reported an error about the same object.
  return keyword == "required" || keyword == "oneOf" || keyword == "anyOf" || keyword == "not" || keyword == "false";
}

// Must run after the walk, because it decides from the findings already in the result which
// violations are news. It adds errors only.
void AddSchemaFindings(TSBOMValidationResult& result, const rtl::TJson& document) {
  std::set<std::pair<std::string, std::string>> reported;
  std::set<std::string> walked;  // locations the walk reported an error for
  for (const auto& finding : result.Findings) {
    // A warning does not count as having reported the place, so a schema error at the same field
    // is still added beside it.
    if (finding.Severity != fsError) continue;
    reported.emplace(finding.Location, finding.Field);
    walked.insert(finding.Location);
  }
  for (const TSchemaViolation& violation : CheckCdxSchema(document)) {
    // Location and Field name a member in two parts; joined, they give the location the member's
    // value would have if it were walked itself. "$.metadata" with "component" gives
    // "$.metadata.component".
    const std::string own = violation.Field.empty() ? violation.Location : violation.Location + "." + violation.Field;
    // The walk's finding about an object's shape says it in this system's words; a value the walk did not
    // judge keeps the schema's own finding.
    const bool shape = IsShapeKeyword(violation.Keyword) || violation.Field.empty();
    // A shape violation is dropped if the walk found an error at the object or at the value
    // itself. Suppose a license has both "id" and "name": the walk has reported "id/name" at that
    // license, so a "oneOf" violation there would repeat it. A violation of "pattern" on another
    // field of the same object passes on to the next tests.
    if (shape && (walked.count(violation.Location) || walked.count(own))) continue;
    // The insert is test and record in one: it fails if the walk or an earlier violation has
    // reported the same location and field, so each such pair gets at most one finding from here.
    if (!reported.emplace(violation.Location, violation.Field).second) continue;
    // The same place can be named in two ways, as field "b" of "$.a" or as "$.a.b" with an empty
    // field. If the second form is already reported, the first is left out.
    if (!violation.Field.empty() && reported.count({own, ""})) continue;
    // The label is looked up with the joined location, so a violation on a member that is itself
    // an object with a bom-ref shows that object's ref rather than its parent's.
    result.Add(fsError, SchemaRule(violation.Keyword), BomRefAt(document, own), violation.Location, violation.Field,
               violation.Message, kCdxRef, "");
  }
}

}  // namespace

// Clears the result first, so an object used before can be passed in again and findings do not
// pile up. Status is computed last, over the findings of both the walk and the schema check.
void ValidateCdx(TSBOMValidationResult& result, const rtl::TJson* document) {
  result.Clear();
  result.ProfileName = "CycloneDX";
  result.ProfileVersion = kCdxVersion;
  // The property taxonomy belongs to the BSI profile; a run of CycloneDX alone has no version to
  // state. ValidateSbom replaces the dash in a combined run.
  result.TaxonomyVersion = "-";
  result.Timestamp = ValidationTimestamp();
  // Null and any JSON value other than an object end in this single error. The walk below needs an
  // object to iterate over.
  if (!document || !document->is_object()) {
    result.Add(fsError, "CDX001", "", "$", "", "Not a readable JSON document.", kCdxRef, "");
  } else {
    // The walk has to come first: the schema check reads its findings to avoid saying the same
    // thing twice.
    TCdxCheck(result).Run(*document);
    AddSchemaFindings(result, *document);
  }
  result.ComputeStatus();
}

// ---------------------------------------------------------------------------------------------------------------
// BSI TR-03183-2

namespace {

const char* const kBsiName = "BSI TR-03183-2";
const char* const kBsiVersion = "v2.1.0";
// Also part of the text of kRefTaxonomy, and the TR version is written out in each reference
// below, so a move to a newer edition has to touch all of them and their section numbers.
const char* const kTaxonomyVersion = "0.1.2";
const char* const kRefTr = "BSI TR-03183-2 v2.1.0";
const char* const kRefDocument = "BSI TR-03183-2 v2.1.0, 5.2.1";
const char* const kRefPrimary = "BSI TR-03183-2 v2.1.0, 3.2.1";
const char* const kRefComponent = "BSI TR-03183-2 v2.1.0, 5.2.2";
const char* const kRefLicences = "BSI TR-03183-2 v2.1.0, 5.2.2 / 6.1";
const char* const kRefLogical = "BSI TR-03183-2 v2.1.0, 3.2.2";
const char* const kRefEffective = "BSI TR-03183-2 v2.1.0, 5.2.5";
const char* const kRefTaxonomy = "BSI CycloneDX Property Taxonomy 0.1.2";
// Treated apart in CheckBsiProperties: it can be required even of a component that is not a file,
// and an empty value has a rule of its own.
const char* const kEffectiveLicence = "bsi:component:effectiveLicence";

// The entity that stands for the creator: manufacturer first, then supplier; an array gives its first object.
const rtl::TJson* CreatorEntity(const rtl::TJson& value) {
  // The supplier is tried only if there is no usable manufacturer. A manufacturer object is taken
  // as it is, even without contact details. An empty array, or one whose first entry is no object,
  // does not count, and the search goes on to the next key.
  for (std::string_view key : {"manufacturer", "supplier"}) {
    const rtl::TJson* m = Member(value, key);
    if (!m) continue;
    if (m->is_object()) return m;
    if (m->is_array() && !m->empty() && m->front().is_object()) return &m->front();
  }
  return nullptr;
}

// Accepts null, so the result of CreatorEntity can be passed in directly, and a missing creator
// counts as one without contact. A URL is enough by itself; otherwise one contact with a non-empty
// e-mail address will do, wherever it stands in the list.
bool HasContact(const rtl::TJson* entity) {
  if (!entity) return false;
  if (const rtl::TJson* url = Member(*entity, "url")) {
    // Any entry in the array counts; its content is not judged here. The plain string below is
    // accepted too, although the CycloneDX field table asks for an array and reports it.
    if (url->is_array() && !url->empty()) return true;
    if (url->is_string() && !url->get_ref<const std::string&>().empty()) return true;
  }
  if (const rtl::TJson* contacts = ArrayMember(*entity, "contact"))
    for (const auto& contact : *contacts)
      if (contact.is_object() && !MemberText(contact, "email").empty()) return true;
  return false;
}

bool HasLicenses(const rtl::TJson& value) {
  const rtl::TJson* licenses = ArrayMember(value, "licenses");
  return licenses && !licenses->empty();
}

// Answers whether a hash of this algorithm is listed. The value beside it is not looked at; its
// form is judged by CheckHashes in the CycloneDX walk.
bool HasHashAlg(const rtl::TJson& value, std::string_view alg) {
  if (const rtl::TJson* hashes = ArrayMember(value, "hashes"))
    for (const auto& hash : *hashes)
      if (hash.is_object() && rtl::SameText(MemberText(hash, "alg"), alg)) return true;
  return false;
}

// Returns the value of the first match and counts all matches. The count is what tells a missing
// property (0) from one with an empty value (1 or more), as both return empty text. It is set to 0
// before anything else, so it is also right for a null list.
std::string PropertyValue(const rtl::TJson* properties, std::string_view name, int& count) {
  count = 0;
  std::string value;
  if (!properties) return value;
  for (const auto& item : *properties) {
    if (!item.is_object() || !rtl::SameText(MemberText(item, "name"), name)) continue;
    if (count++ == 0) value = MemberText(item, "value");
  }
  return value;
}

// Decides how strict the BSI checks are. The product itself, a component with a non-empty file
// name property and a component with at least one hash are taken as files. Anything else is taken
// as a logical part, such as a statically linked library.
bool IsFileComponent(const rtl::TJson& component, bool primary) {
  if (primary) return true;
  int count = 0;
  if (!PropertyValue(ArrayMember(component, "properties"), "bsi:component:filename", count).empty()) return true;
  const rtl::TJson* hashes = ArrayMember(component, "hashes");
  return hashes && !hashes->empty();
}

// Checks the fields the TR asks of each component. Every gap has the same rule id, so field and
// reference tell them apart. It does not rely on the CycloneDX run: in a combined validation a
// missing name is reported by both, once as CDX001 and once as BSI001.
void CheckBsiComponent(TSBOMValidationResult& r, const rtl::TJson& component, const std::string& location,
                       bool primary) {
  const std::string ref = ComponentRef(component);
  if (MemberText(component, "name").empty())
    r.Add(fsError, "BSI001", ref, location, "name", "Component name is missing.", kRefComponent, "");
  if (MemberText(component, "version").empty())
    r.Add(fsError, "BSI001", ref, location, "version", "Component version is missing.", kRefComponent,
          "Without a vendor version the TR accepts the file's modification date instead.");
  if (!HasContact(CreatorEntity(component)))
    r.Add(fsError, "BSI001", ref, location, "manufacturer/supplier",
          "Creator without contact details: the TR requires an e-mail address, or a URL instead.", kRefComponent,
          "Maintain manufacturer.contact[].email or manufacturer.url.");
  if (!HasLicenses(component))
    r.Add(fsError, "BSI001", ref, location, "licenses", "Distribution licence is missing.", kRefLicences, "");
  if (!HasHashAlg(component, "SHA-512")) {
    // A component with just a SHA-256 hash counts as a file because it has a hash, so the missing
    // SHA-512 is an error. One with neither hashes nor a file name gets an info, which leaves the
    // status as it is.
    if (IsFileComponent(component, primary))
      r.Add(fsError, "BSI001", ref, location, "hashes", "SHA-512 of the deliverable component is missing.",
            kRefComponent, "The TR requires SHA-512; further algorithms may stand beside it.");
    else
      r.Add(fsInfo, "BSI001", ref, location, "hashes",
            "No hash - allowed for a logical component that is not a file of its own (statically linked).",
            kRefLogical, "");
  }
}

// Works in two passes. The first goes through the taxonomy and asks what the component lacks or
// has wrong; the second goes through the component's own properties and asks which of them do not
// belong. Neither pass alone would find both kinds of mistakes.
void CheckBsiProperties(TSBOMValidationResult& r, const rtl::TJson& component, const std::string& location,
                        bool primary) {
  const std::string ref = ComponentRef(component);
  // May be null when the component has no properties. PropertyValue then counts 0, so mandatory
  // properties are still reported as missing.
  const rtl::TJson* p = ArrayMember(component, "properties");
  const bool isFile = IsFileComponent(component, primary);

  for (const auto& def : AllPropertyDefs()) {
    // Properties meant for the document's metadata and deprecated ones are never asked of a
    // component. If one is present anyway, the second pass reports it.
    if (def.Scope == ppsBomMetadata || def.Status == ppsDeprecated) continue;
    int n = 0;
    std::string v = PropertyValue(p, def.Name, n);
    bool isEffective = rtl::SameText(def.Name, kEffectiveLicence);
    // A mandatory property is required of file components. For a logical one the file-related
    // properties are excused and just the effective licence remains, provided the taxonomy marks
    // it as mandatory.
    bool required = def.Mandatory && (isFile || isEffective);
    if (required && n == 0)
      r.Add(fsError, "BSI001", ref, location, def.Name,
            "Mandatory property \"" + def.Name + "\" is missing on this component.", def.Source,
            "Determine the value and set it through SBOM.Properties.AddProperty; where it cannot be determined "
            "reliably, it has to be maintained by hand.");
    // With no occurrence there is no value to judge: an absent optional property is fine, and an
    // absent required one has just been reported.
    if (n == 0) continue;
    if (n > 1 && (def.Cardinality == pcExactlyOnce || def.Cardinality == pcAtMostOnce))
      r.Add(fsError, "BSI002", ref, location, def.Name,
            "\"" + def.Name + "\" occurs " + std::to_string(n) + " times, at most once is allowed.", def.Source, "");
    if (!def.IsValidValue(v))
      r.Add(fsError, "BSI003", ref, location, def.Name,
            "Value \"" + v + "\" is not allowed for \"" + def.Name + "\".", def.Source, "");
    // Tested apart from the check of allowed values, because an empty effective licence means that
    // it could not be determined, which has its own rule and reference.
    if (isEffective && rtl::Trim(v).empty())
      r.Add(fsError, "BSI005", ref, location, def.Name, "The effective licence cannot be determined (empty value).",
            kRefEffective, "");
  }

  // From here on the component's own list is followed, which needs the array to exist.
  if (!p) return;
  for (const auto& item : *p) {
    if (!item.is_object()) continue;
    std::string name = MemberText(item, "name");
    // Properties of other vendors or tools are outside this taxonomy and pass without a finding.
    if (!rtl::StartsText("bsi:", name)) continue;
    TSBOMPropertyDef def;
    if (FindPropertyDef(name, def)) {
      if (def.Scope == ppsBomMetadata)
        r.Add(fsError, "BSI004", ref, location, name, "\"" + name + "\" does not belong on a component.", def.Source,
              "");
      if (def.Status == ppsDeprecated)
        r.Add(fsWarning, "BSI006", ref, location, name, "\"" + name + "\" is marked as deprecated in the taxonomy.",
              def.Source, "Replace it with its successor property.");
    } else {
      // A warning and not an error, since the name may come from a taxonomy newer than the one
      // built in.
      r.Add(fsWarning, "BSI006", ref, location, name,
            "\"" + name + "\" is not defined in taxonomy " + kTaxonomyVersion +
                " - a typo, or a newer version of the taxonomy.",
            kRefTaxonomy, "");
    }
  }
}

}  // namespace

// Judges the BSI profile on its own and, like ValidateCdx, starts by clearing the result. A caller
// that wants both profiles must therefore use two results and merge them, as ValidateSbom does.
void ValidateBsi(TSBOMValidationResult& result, const rtl::TJson* document) {
  result.Clear();
  result.ProfileName = kBsiName;
  result.ProfileVersion = kBsiVersion;
  result.TaxonomyVersion = kTaxonomyVersion;
  result.Timestamp = ValidationTimestamp();
  if (!document || !document->is_object()) {
    result.Add(fsError, "BSI001", "", "$", "", "No readable CycloneDX document was passed in.", kRefTr, "");
    // This early return needs its own ComputeStatus call, or the error just added would not show
    // in the status.
    result.ComputeStatus();
    return;
  }
  const rtl::TJson& doc = *document;
  const rtl::TJson* metadata = ObjectMember(doc, "metadata");
  if (metadata) {
    if (MemberText(*metadata, "timestamp").empty())
      result.Add(fsError, "BSI001", "", "$.metadata", "timestamp", "Timestamp of the SBOM is missing.", kRefDocument,
                 "UTC recommended (\"Zulu\" time).");
    if (!HasContact(CreatorEntity(*metadata)))
      result.Add(fsError, "BSI001", "", "$.metadata", "manufacturer",
                 "Creator of the SBOM without contact details: the TR requires an e-mail address, or a URL instead.",
                 kRefDocument, "Maintain it under \"Manufacturer\" in the project settings.");
  } else {
    result.Add(fsError, "BSI001", "", "$", "metadata",
               "metadata is missing - without it creator and timestamp cannot be stated.", kRefDocument, "");
  }
  // Without usable metadata this branch is reached with a null component. A document with no
  // "metadata" thus gets two errors, one for the metadata and one for the product, while timestamp
  // and creator are not listed separately.
  if (const rtl::TJson* component = metadata ? ObjectMember(*metadata, "component") : nullptr) {
    CheckBsiComponent(result, *component, "$.metadata.component", true);
    CheckBsiProperties(result, *component, "$.metadata.component", true);
  } else {
    result.Add(fsError, "BSI001", "", "$.metadata", "component",
               "metadata.component is missing - the product itself is not described.", kRefPrimary, "");
  }
  // Goes through the entries directly under "components"; components nested inside them are not
  // visited by this profile.
  if (const rtl::TJson* components = ArrayMember(doc, "components"))
    for (size_t i = 0; i < components->size(); ++i) {
      const rtl::TJson& c = (*components)[i];
      // No finding here, because the CycloneDX walk reports an entry that is no object.
      if (!c.is_object()) continue;
      std::string location = Indexed("$.components", i);
      CheckBsiComponent(result, c, location, false);
      CheckBsiProperties(result, c, location, false);
    }
  result.ComputeStatus();
}

// Fills the caller's result with the CycloneDX findings and, if asked, appends those of the BSI
// profile behind them. The timestamp stays that of the first run.
void ValidateSbom(TSBOMValidationResult& result, const rtl::TJson* document, bool withBsi) {
  ValidateCdx(result, document);
  if (!withBsi) return;
  // A result of its own is needed because ValidateBsi clears what it is given; passing the
  // caller's would lose the CycloneDX findings.
  TSBOMValidationResult bsi;
  ValidateBsi(bsi, document);
  for (auto& finding : bsi.Findings) result.Findings.push_back(std::move(finding));
  // The version strings pair up with the two names in the same order: "1.7 / v2.1.0" belongs to
  // "CycloneDX + BSI TR-03183-2".
  result.ProfileName = "CycloneDX + " + bsi.ProfileName;
  result.ProfileVersion = "1.7 / " + bsi.ProfileVersion;
  result.TaxonomyVersion = bsi.TaxonomyVersion;
  // ValidateCdx computed a status before the BSI findings were added. Without this second call a
  // document that breaks just the BSI profile would still be shown as Compliant.
  result.ComputeStatus();
}

// Returns the number of errors, so 0 also covers a document with warnings; the JSON and the
// summary tell the difference. Both output parameters are overwritten.
int32_t ValidateDocument(const rtl::TJson* document, bool bsiProfile, rtl::TJson& resultJson, std::string& summary) {
  TSBOMValidationResult result;
  // A null document is judged by CycloneDX alone, whatever bsiProfile says. It gives one error and
  // so returns 1; the combined run would say twice that nothing could be read. A document that is
  // JSON but no object does take the combined run and returns 2 with the BSI profile on.
  if (document)
    ValidateSbom(result, document, bsiProfile);
  else
    ValidateCdx(result, nullptr);
  resultJson = result.ToJson();
  summary = result.Summary();
  return result.CountOf(fsError);
}

namespace {
// Binding at load, as the library's units initialise in link order.
[[maybe_unused]] const bool kBound = (SBOMValidateHook = ValidateDocument, true);
}  // namespace

}  // namespace zant::sbom
