// Module SBOMs in a project's CycloneDX document: referenced by BOM-Link, or embedded with unique bom-refs, and
// wired into the dependencies without repeats.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rtl/Json.h"

namespace zant::sbom {

// Every bom-ref of one document; whatever the operations create or rename is added, so all stay distinct.
using TBomRefSet = std::unordered_set<std::string>;

// A member's text: a string's content, a number's or Boolean's literal; empty for no object, no such member,
// null, an object or an array.
std::string JsonText(const rtl::TJson* object, std::string_view member);
// Replaces the value of an existing member in place, else appends the member.
void SetStringMember(rtl::TJson& object, const std::string& member, const std::string& text);
std::string ComponentPurl(const rtl::TJson* component);

// The document's metadata.component when it is an object, else nullptr.
rtl::TJson* GetMetadataComponent(rtl::TJson* document);
const rtl::TJson* GetMetadataComponent(const rtl::TJson* document);
// The member as an array; with create a missing one is appended empty. A member of another kind is left as it is
// and gives nullptr.
rtl::TJson* GetComponentsArray(rtl::TJson* object, bool create);
const rtl::TJson* GetComponentsArray(const rtl::TJson* object);
rtl::TJson* GetDependenciesArray(rtl::TJson* object, bool create);

// Exactly 8-4-4-4-12 lower-case hexadecimal digits.
bool IsUuid(std::string_view text);
// "urn:cdx:<uuid>/<version>" with "#<bom-ref>" when one is given; empty without a "urn:uuid:" serial number.
std::string BuildBomLink(const rtl::TJson& moduleSbom, const std::string& bomRef);
// base, else base_2, base_3 ...; the chosen text joins the set.
std::string UniqueBomRef(const std::string& base, TBomRefSet& set);
void GatherBomRefs(const rtl::TJson& value, TBomRefSet& set);
// Gives every string bom-ref below value a text the set does not hold yet.
void RenameBomRefs(rtl::TJson& value, TBomRefSet& set);
// The component's bom-ref; without one it is made from the purl (and stored); empty without both.
std::string EnsureBomRef(rtl::TJson* component, TBomRefSet& set);

// By purl when purl is not empty, else by name and version; exact comparisons; nullptr when none matches.
rtl::TJson* FindComponent(rtl::TJson* array, const std::string& purl, const std::string& name,
                          const std::string& version);
// The matching element, or a copy of the component appended with its bom-refs made unique. The pointer is valid
// until the array changes again.
rtl::TJson* AddComponentIfMissing(rtl::TJson& array, const rtl::TJson& component, TBomRefSet& set);
// Deep copy of source's member into target (bom-refs made unique); nothing when source lacks it.
void CopyMember(const rtl::TJson& source, rtl::TJson& target, const std::string& member, TBomRefSet& set);

// The dependency object of ref, appended as {"ref": ref} when missing.
rtl::TJson& FindOrAddDependency(rtl::TJson& dependencies, const std::string& ref);
// Appends ref to "dependsOn" (created when missing) unless it is there; nothing for an empty ref.
void AddDependsOn(rtl::TJson& dependency, const std::string& ref);
// ref depends on every refs entry, and the document's root depends on ref.
void AddDependencies(rtl::TJson* document, const std::string& ref, const std::vector<std::string>& refs,
                     TBomRefSet& set);

// One component pointing at the module SBOM by BOM-Link, depended on by the root; false when the module has no
// root component, no usable serial number or neither bom-ref nor purl for its root.
bool AddBomLinkComponent(rtl::TJson& document, const rtl::TJson& moduleSbom);
// The module's root and top-level components copied in (those already there by identity are reused), with the
// chain project root -> module root -> module components; false without a module root.
bool MergeComponents(rtl::TJson& document, const rtl::TJson& moduleSbom);

// Replaces the old ids by the new one in the top-level dependencies and components (refs, dependsOn, purls,
// bom-refs), keeping each dependsOn entry once.
void RenameReferences(rtl::TJson* document, const std::vector<std::string>& oldIds, const std::string& newId);

}  // namespace zant::sbom
