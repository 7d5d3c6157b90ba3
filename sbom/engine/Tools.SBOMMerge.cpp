// BOM-Links, merging with unique bom-refs, and dependency wiring on the JSON object model.
#include "Tools.SBOMMerge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "rtl/Strings.h"

namespace zant::sbom {

namespace {

// BuildBomLink cuts the serial number at this length, so the trailing colon has to stay part of
// the prefix.
constexpr std::string_view kUrnUuid = "urn:uuid:";

// The integer value of a JSON number, held inside int64.
int64_t WholeValue(const rtl::TJson& number) {
  // In the JSON library is_number_integer is also true for unsigned values, so those are excluded
  // here and get their own range check below.
  if (number.is_number_integer() && !number.is_number_unsigned()) return number.get<int64_t>();
  if (number.is_number_unsigned()) {
    uint64_t u = number.get<uint64_t>();
    // A plain cast above the int64 maximum would turn negative, and BuildBomLink would then treat
    // a huge version as 1.
    return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
  }
  double d = std::trunc(number.get<double>());
  // Converting an out-of-range double to int64 is undefined, so both ends are cut off just inside
  // the limit of about 9.223e18. The negated comparisons also catch NaN, which fails every
  // ordering test and so ends here.
  if (!(d > -9.2e18)) return std::numeric_limits<int64_t>::min();
  if (!(d < 9.2e18)) return std::numeric_limits<int64_t>::max();
  return int64_t(d);
}

// A value's text as JsonText gives a member's.
std::string ValueText(const rtl::TJson& value) {
  if (value.is_string()) return value.get<std::string>();
  // The literal makes the number 5 and the string "5" the same text, which the comparisons in
  // FindComponent, AddDependsOn and RenameReferences then treat as equal.
  if (value.is_number() || value.is_boolean()) return value.dump();
  return {};
}

bool InTexts(const std::string& text, const std::vector<std::string>& texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Removes the member and appends it again with the new text, the way the suite's editors update a member.
void ReplaceAtEnd(rtl::TJson& object, const std::string& member, rtl::TJson value) {
  // Erasing invalidates iterators into the object, so callers must look members up again
  // afterwards. A member that is absent is simply appended.
  object.erase(member);
  object[member] = std::move(value);
}

}  // namespace

std::string JsonText(const rtl::TJson* object, std::string_view member) {
  if (!object || !object->is_object()) return {};
  auto it = object->find(member);
  if (it == object->end()) return {};
  return ValueText(*it);
}

void SetStringMember(rtl::TJson& object, const std::string& member, const std::string& text) {
  object[member] = text;  // ordered_json keeps the place of an existing member
}

std::string ComponentPurl(const rtl::TJson* component) { return JsonText(component, "purl"); }

rtl::TJson* GetMetadataComponent(rtl::TJson* document) {
  if (!document || !document->is_object()) return nullptr;
  auto metadata = document->find("metadata");
  if (metadata == document->end() || !metadata->is_object()) return nullptr;
  auto component = metadata->find("component");
  if (component == metadata->end() || !component->is_object()) return nullptr;
  return &*component;
}

const rtl::TJson* GetMetadataComponent(const rtl::TJson* document) {
  // The cast is harmless because the other overload only looks members up and never inserts one.
  return GetMetadataComponent(const_cast<rtl::TJson*>(document));
}

namespace {
// Shared lookup behind the components and dependencies accessors. Creating the member appends to
// the object, and since ordered_json stores members in a vector, pointers to other members of the
// same object may no longer be valid after that.
rtl::TJson* ArrayOf(rtl::TJson* object, const char* member, bool create) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(member);
  if (it == object->end()) {
    if (!create) return nullptr;
    (*object)[member] = rtl::TJson::array();
    return &(*object)[member];
  }
  return it->is_array() ? &*it : nullptr;
}
}  // namespace

rtl::TJson* GetComponentsArray(rtl::TJson* object, bool create) { return ArrayOf(object, "components", create); }

const rtl::TJson* GetComponentsArray(const rtl::TJson* object) {
  return ArrayOf(const_cast<rtl::TJson*>(object), "components", false);
}

rtl::TJson* GetDependenciesArray(rtl::TJson* object, bool create) { return ArrayOf(object, "dependencies", create); }

bool IsUuid(std::string_view text) {
  // Only lower-case digits pass the check below, so BuildBomLink lowers the text before it calls
  // this.
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  std::vector<std::string> groups = rtl::SplitString(text, "-");
  if (groups.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (groups[i].size() != kGroups[i]) return false;
    for (char c : groups[i])
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string BuildBomLink(const rtl::TJson& moduleSbom, const std::string& bomRef) {
  std::string serial = rtl::Trim(JsonText(&moduleSbom, "serialNumber"));
  // The length test comes first so that a short or missing serial number is rejected before the
  // prefix is compared.
  if (serial.size() < kUrnUuid.size() || !rtl::SameText(std::string_view(serial).substr(0, kUrnUuid.size()), kUrnUuid))
    return {};
  std::string uuid = rtl::LowerCase(serial.substr(kUrnUuid.size()));
  if (!IsUuid(uuid)) return {};
  // The version stays 1 when the member is missing or is not a number, so the string "3" also
  // gives 1. Fractions are cut (2.9 gives 2), and zero or negative numbers are raised to 1 below.
  int64_t version = 1;
  if (moduleSbom.is_object()) {
    auto it = moduleSbom.find("version");
    if (it != moduleSbom.end() && it->is_number()) version = WholeValue(*it);
  }
  if (version < 1) version = 1;
  std::string link = "urn:cdx:" + uuid + "/" + std::to_string(version);
  std::string ref = rtl::Trim(bomRef);
  if (!ref.empty()) link += "#" + ref;
  return link;
}

std::string UniqueBomRef(const std::string& base, TBomRefSet& set) {
  std::string candidate = base;
  // With "lib" and "lib_2" already in the set, base "lib" tries n = 2, finds it taken, and returns
  // "lib_3".
  for (int n = 2; set.count(candidate); ++n) candidate = base + "_" + std::to_string(n);
  set.insert(candidate);
  return candidate;
}

// Walks every nested object and array, so refs inside nested components count as well. Run it on
// the target document before creating or renaming refs, because UniqueBomRef only avoids what the
// set holds.
void GatherBomRefs(const rtl::TJson& value, TBomRefSet& set) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "bom-ref" && it->is_string())
        set.insert(it->get<std::string>());
      else
        GatherBomRefs(*it, set);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) GatherBomRefs(item, set);
  }
}

// The set must hold the refs of the target, not those of value itself, or each ref would collide
// with its own entry and gain a suffix. Two equal refs inside value also end up distinct: with
// neither taken, "x" and "x" become "x" and "x_2".
void RenameBomRefs(rtl::TJson& value, TBomRefSet& set) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "bom-ref" && it->is_string()) {
        std::string ref = it->get<std::string>();
        // An empty ref identifies nothing and is left alone; EnsureBomRef can later fill it from
        // the purl.
        if (ref.empty()) continue;
        std::string unique = UniqueBomRef(ref, set);
        if (unique != ref) *it = unique;
      } else {
        RenameBomRefs(*it, set);
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) RenameBomRefs(item, set);
  }
}

std::string EnsureBomRef(rtl::TJson* component, TBomRefSet& set) {
  std::string ref = JsonText(component, "bom-ref");
  // An existing ref is returned without being added to the set, so the set should already come
  // from GatherBomRefs. A null component gives empty texts here and for the purl, and so returns
  // before the dereference below.
  if (!ref.empty()) return ref;
  std::string purl = ComponentPurl(component);
  if (purl.empty()) return {};
  ref = UniqueBomRef(purl, set);
  SetStringMember(*component, "bom-ref", ref);
  return ref;
}

rtl::TJson* FindComponent(rtl::TJson* array, const std::string& purl, const std::string& name,
                          const std::string& version) {
  if (!array || !array->is_array()) return nullptr;
  for (auto& item : *array) {
    if (!item.is_object()) continue;
    // The two keys are never mixed: once a purl is given, an element with the same name and
    // version but another or no purl does not match. Without one, the element's own purl is
    // ignored. The first match wins.
    if (!purl.empty() ? JsonText(&item, "purl") == purl
                      : JsonText(&item, "name") == name && JsonText(&item, "version") == version)
      return &item;
  }
  return nullptr;
}

rtl::TJson* AddComponentIfMissing(rtl::TJson& array, const rtl::TJson& component, TBomRefSet& set) {
  if (rtl::TJson* found = FindComponent(&array, ComponentPurl(&component), JsonText(&component, "name"),
                                        JsonText(&component, "version")))
    return found;
  // The copy is appended first and renamed in place, so the module's component stays unchanged. A
  // component found above is returned as it is, with nothing merged into it.
  array.push_back(component);
  rtl::TJson& copy = array.back();
  RenameBomRefs(copy, set);
  return &copy;
}

void CopyMember(const rtl::TJson& source, rtl::TJson& target, const std::string& member, TBomRefSet& set) {
  if (!source.is_object()) return;
  auto it = source.find(member);
  if (it == source.end()) return;
  // Renaming works on a copy because source is the module's SBOM, which must keep its own refs.
  rtl::TJson copy = *it;
  RenameBomRefs(copy, set);
  target[member] = std::move(copy);
}

rtl::TJson& FindOrAddDependency(rtl::TJson& dependencies, const std::string& ref) {
  for (auto& item : dependencies)
    if (item.is_object() && JsonText(&item, "ref") == ref) return item;
  // The double braces build an object with one member. Appending can move the array's elements, so
  // references returned by earlier calls must not be used after this.
  dependencies.push_back({{"ref", ref}});
  return dependencies.back();
}

void AddDependsOn(rtl::TJson& dependency, const std::string& ref) {
  if (ref.empty()) return;
  auto it = dependency.find("dependsOn");
  if (it == dependency.end() || !it->is_array()) {
    // Anything but an array here could not hold the reference; it is replaced rather than left wrong.
    ReplaceAtEnd(dependency, "dependsOn", rtl::TJson::array());
    // The iterator from the first lookup does not survive the erase and append, so the new array
    // is looked up again.
    it = dependency.find("dependsOn");
  }
  for (const auto& item : *it)
    if (ValueText(item) == ref) return;
  it->push_back(ref);
}

void AddDependencies(rtl::TJson* document, const std::string& ref, const std::vector<std::string>& refs,
                     TBomRefSet& set) {
  if (ref.empty() || !document) return;
  rtl::TJson* dependencies = GetDependenciesArray(document, true);
  if (!dependencies) return;
  // entry is finished with before the root's entry is looked up below, since adding that one may
  // move the array's elements and leave this reference dangling.
  rtl::TJson& entry = FindOrAddDependency(*dependencies, ref);
  for (const auto& r : refs) AddDependsOn(entry, r);
  std::string root = EnsureBomRef(GetMetadataComponent(document), set);
  // The inequality keeps the root from depending on itself when ref is the root's own bom-ref.
  if (!root.empty() && root != ref) AddDependsOn(FindOrAddDependency(*dependencies, root), ref);
}

bool AddBomLinkComponent(rtl::TJson& document, const rtl::TJson& moduleSbom) {
  const rtl::TJson* comp = GetMetadataComponent(&moduleSbom);
  if (!comp) return false;
  const std::string compRef = JsonText(comp, "bom-ref");
  // The link carries the module's own bom-ref, while the new component may need another one here:
  // if "app" is taken, the component becomes "app_2" and the link still ends in "#app". The checks
  // up to the components lookup run before the document is changed, so a false result leaves it
  // untouched.
  const std::string link = BuildBomLink(moduleSbom, compRef);
  if (link.empty()) return false;
  const std::string key = compRef.empty() ? ComponentPurl(comp) : compRef;
  if (key.empty()) return false;
  TBomRefSet set;
  GatherBomRefs(document, set);
  rtl::TJson* components = GetComponentsArray(&document, true);
  if (!components) return false;
  const std::string version = JsonText(comp, "version");
  rtl::TJson* existing = FindComponent(components, ComponentPurl(comp), JsonText(comp, "name"), version);
  if (!existing) {
    rtl::TJson linkComponent = rtl::TJson::object();
    std::string type = JsonText(comp, "type");
    linkComponent["type"] = type.empty() ? "library" : type;
    const std::string ref = UniqueBomRef(key, set);
    linkComponent["bom-ref"] = ref;
    linkComponent["name"] = JsonText(comp, "name");
    if (!version.empty()) linkComponent["version"] = version;
    // Refs nested in these members are made unique too, which is why they go through CopyMember
    // with the same set.
    for (const char* member : {"publisher", "manufacturer", "supplier", "isExternal"})
      CopyMember(*comp, linkComponent, member, set);
    linkComponent["externalReferences"] = rtl::TJson::array({{{"type", "bom"}, {"url", link}}});
    // This has to precede AddDependencies, which may append "dependencies" to the document and so
    // invalidate the components pointer.
    components->push_back(std::move(linkComponent));
    // The empty list gives the module an entry without "dependsOn"; only the link from the root to
    // it is added.
    AddDependencies(&document, ref, {}, set);
  } else {
    const std::string ref = EnsureBomRef(existing, set);
    AddDependencies(&document, ref, {}, set);
  }
  return true;
}

bool MergeComponents(rtl::TJson& document, const rtl::TJson& moduleSbom) {
  const rtl::TJson* comp = GetMetadataComponent(&moduleSbom);
  if (!comp || !document.is_object()) return false;
  TBomRefSet set;
  GatherBomRefs(document, set);
  rtl::TJson* components = GetComponentsArray(&document, true);
  if (!components) return false;
  // The returned pointer is used at once, because the next component appended may move the array.
  // If the project already uses "a" and a module root with another identity also has "a", rootRef
  // is "a_2".
  const std::string rootRef = EnsureBomRef(AddComponentIfMissing(*components, *comp, set), set);
  std::vector<std::string> refs;
  if (const rtl::TJson* moduleComponents = GetComponentsArray(&moduleSbom)) {
    for (const auto& element : *moduleComponents) {
      if (!element.is_object()) continue;
      std::string r = EnsureBomRef(AddComponentIfMissing(*components, element, set), set);
      // A module may list its own root among its components; the lookup then returns the element
      // added above, and this test prevents a self-dependency. Other repeats are dropped by
      // AddDependsOn.
      if (!r.empty() && r != rootRef) refs.push_back(r);
    }
  }
  // A module root with neither bom-ref nor purl is still copied along with its components, but
  // nothing can be wired to it.
  if (!rootRef.empty()) AddDependencies(&document, rootRef, refs, set);
  return true;
}

void RenameReferences(rtl::TJson* document, const std::vector<std::string>& oldIds, const std::string& newId) {
  if (!document || !document->is_object() || newId.empty()) return;
  std::vector<std::string> olds;
  // Leaving newId out avoids rewriting members that are already right, which would needlessly move
  // them to the end of their object.
  for (const auto& id : oldIds)
    if (!id.empty() && id != newId) olds.push_back(id);
  if (olds.empty()) return;
  if (rtl::TJson* dependencies = GetDependenciesArray(document, false)) {
    for (auto& dependency : *dependencies) {
      if (!dependency.is_object()) continue;
      if (InTexts(JsonText(&dependency, "ref"), olds)) ReplaceAtEnd(dependency, "ref", newId);
      // This lookup must follow the replacement of "ref", whose erase would invalidate an iterator
      // taken earlier.
      auto dependsOn = dependency.find("dependsOn");
      if (dependsOn == dependency.end() || !dependsOn->is_array()) continue;
      // The list is rebuilt because several old ids can fall together: with olds "a" and "b" and
      // new id "n", the entries a, c, b become n, c. The first occurrence sets the position.
      rtl::TJson renamed = rtl::TJson::array();
      std::vector<std::string> seen;
      for (const auto& item : *dependsOn) {
        std::string text = ValueText(item);
        if (InTexts(text, olds)) text = newId;
        if (InTexts(text, seen)) continue;
        seen.push_back(text);
        renamed.push_back(text);
      }
      ReplaceAtEnd(dependency, "dependsOn", std::move(renamed));
    }
  }
  if (rtl::TJson* components = GetComponentsArray(document, false)) {
    for (auto& component : *components) {
      if (!component.is_object()) continue;
      // The old ids are compared with the purl and the bom-ref separately, since a bom-ref made by
      // EnsureBomRef is often the purl itself and both must change together.
      if (InTexts(JsonText(&component, "purl"), olds)) ReplaceAtEnd(component, "purl", newId);
      if (InTexts(JsonText(&component, "bom-ref"), olds)) ReplaceAtEnd(component, "bom-ref", newId);
    }
  }
}

}  // namespace zant::sbom
