// Version numbering in build configurations.
#include "Zant.Forgeplan.Version.h"

#include <algorithm>

#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::forgeplan {
namespace {

// Finds the version a build configuration ends up with and writes a new one into the last node of
// its chain. MSBuildChain lists the nodes in evaluation order and ChainValue folds one property
// over them. ApplyChainVersion records the last node's own values, writes the parts, the keys and
// the auto-increment switch, reads the result back through the same chain and undoes everything on
// a mismatch. Part and ChainVersion rely on the order of this array.
const char* const kPartNames[] = {"VerInfo_MajorVer", "VerInfo_MinorVer", "VerInfo_Release", "VerInfo_Build"};
constexpr const char* kKeys = "VerInfo_Keys";
constexpr const char* kAutoInc = "VerInfo_AutoIncVersion";

// The index follows kPartNames; anything outside 0 to 2 gives Build.
int32_t Part(const TBuildVersion& V, int AIndex) {
  switch (AIndex) {
    case 0: return V.Major;
    case 1: return V.Minor;
    case 2: return V.Release;
    default: return V.Build;
  }
}

// Passing false asks for the node's own value rather than an inherited one. An absent property
// keeps an empty Value, so two absent states compare equal.
TOwnValue OwnState(const TConfigNode& ANode, const std::string& AName) {
  TOwnValue state{AName, ANode->PropertyExists(AName), ""};
  if (state.Exists) state.Value = ANode->GetValue(AName, false);
  return state;
}

// Every occurrence of "$(name)", letter case ignored.
std::string ReplaceReference(const std::string& AText, const std::string& AName, const std::string& AWith) {
  return rtl::StringReplace(AText, "$(" + AName + ")", AWith, rtl::rfReplaceAll | rtl::rfIgnoreCase);
}

bool IsOn(const std::string& AValue) { return rtl::SameText(rtl::Trim(AValue), "true"); }

struct TKeyEntry {
  std::string Key, Text;
};

// "A=1;;B" gives the entries A with text "A=1" and B with text "B": blank pieces vanish, and an
// entry without "=" is all key.
std::vector<TKeyEntry> SplitKeys(const std::string& AKeys) {
  std::vector<TKeyEntry> entries;
  for (auto& raw : rtl::SplitString(AKeys, ";")) {
    std::string entry = rtl::Trim(raw);
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    entries.push_back({rtl::Trim(entry.substr(0, eq)), entry});
  }
  return entries;
}

}  // namespace

TConfigChain MSBuildChain(const TConfigNode& AConfig, const std::string& APlatform) {
  if (!AConfig || !AConfig->GetPlatform().empty())
    throw rtl::EArgumentException("MSBuildChain needs a configuration node, not a platform node.");
  TConfigChain lineage;
  // Walks up from AConfig and inserts at the front, which puts the root first.
  for (TConfigNode n = AConfig; n; n = n->GetParent()) lineage.insert(lineage.begin(), n);
  auto platformNode = [&](const TConfigNode& c) -> TConfigNode {
    const std::string wanted = rtl::Trim(APlatform);
    if (wanted.empty()) return nullptr;
    for (auto& p : c->GetPlatforms())
      if (rtl::SameText(p, wanted)) return c->GetPlatformConfiguration(p);
    return nullptr;
  };
  // For Release directly below the root on Win32 the chain is root, root's Win32 node, Release,
  // Release's Win32 node. Platform nodes of configurations in between are not included.
  TConfigChain chain{lineage.front()};
  if (TConfigNode p = platformNode(lineage.front())) chain.push_back(p);
  for (size_t i = 1; i < lineage.size(); ++i) chain.push_back(lineage[i]);
  // When AConfig is the root itself, its platform node is already in the chain and must not be
  // added twice.
  if (lineage.size() > 1)
    if (TConfigNode p = platformNode(lineage.back())) chain.push_back(p);
  return chain;
}

std::string ChainValue(const TConfigChain& AChain, const std::string& AName) {
  if (AChain.empty()) return "";
  std::string result;
  bool found = false;
  for (auto& node : AChain) {
    if (!node->PropertyExists(AName)) continue;
    // With "A=1" on the root and "B=2;$(VerInfo_Keys)" below, the result is "B=2;A=1". A reference
    // in the first own value is replaced by nothing.
    result = ReplaceReference(node->GetValue(AName, false), AName, result);
    found = true;
  }
  // The flag tells an own but empty value from none at all; only the latter asks the IDE.
  return found ? result : AChain.front()->GetValue(AName, true);
}

// Blank or non-numeric parts count as 0.
TBuildVersion ChainVersion(const TConfigChain& AChain) {
  int32_t parts[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) parts[i] = rtl::StrToIntDef(rtl::Trim(ChainValue(AChain, kPartNames[i])), 0);
  return {parts[0], parts[1], parts[2], parts[3]};
}

// Splits at the first "=", so "Comments=a=b" yields "a=b". A missing key and a key without "="
// both give an empty string.
std::string VerInfoKey(const std::string& AKeys, const std::string& AKey) {
  for (auto& e : SplitKeys(AKeys))
    if (rtl::SameText(e.Key, AKey)) {
      size_t eq = e.Text.find('=');
      return eq == std::string::npos ? "" : e.Text.substr(eq + 1);
    }
  return "";
}

// Replaces the first matching entry in place or appends a new one, leaving the others in order.
// AValue goes in as it is, so it must not contain ";".
std::string SetVerInfoKey(const std::string& AKeys, const std::string& AKey, const std::string& AValue) {
  std::vector<TKeyEntry> entries = SplitKeys(AKeys);
  const std::string entry = rtl::Trim(AKey) + "=" + AValue;
  auto found = std::find_if(entries.begin(), entries.end(), [&](const TKeyEntry& e) { return rtl::SameText(e.Key, AKey); });
  if (found != entries.end()) found->Text = entry;
  else entries.push_back({rtl::Trim(AKey), entry});
  std::string out;
  for (auto& e : entries) out += (out.empty() ? "" : ";") + e.Text;
  return out;
}

bool NodeCarriesKeys(const TConfigNode& ALeaf) {
  if (!ALeaf->GetPlatform().empty()) return true;
  return ALeaf->PropertyExists(kKeys) && !rtl::Trim(ALeaf->GetValue(kKeys, false)).empty();
}

bool RestoreOwnValues(const TConfigNode& ANode, const std::vector<TOwnValue>& AStates) {
  for (auto& s : AStates) {
    // Values that already match are not written again.
    if (OwnState(ANode, s.Name) == s) continue;
    // A property that was absent is removed, not blanked, because an empty own value would still
    // hide the inherited one.
    if (s.Exists) ANode->SetValue(s.Name, s.Value);
    else ANode->Remove(s.Name);
  }
  return std::all_of(AStates.begin(), AStates.end(), [&](const TOwnValue& s) { return OwnState(ANode, s.Name) == s; });
}

TVersionApplyResult ApplyChainVersion(const TConfigChain& AChain, const TBuildVersion& AVersion, bool ADisableAutoInc) {
  TVersionApplyResult result;
  if (AChain.empty()) return result;
  const TConfigNode& leaf = AChain.back();
  std::vector<TOwnValue> snapshot;
  for (const char* name : kPartNames) snapshot.push_back(OwnState(leaf, name));
  snapshot.push_back(OwnState(leaf, kKeys));
  snapshot.push_back(OwnState(leaf, kAutoInc));
  // Taken before any write, so the check at the end judges the node by its former state.
  const bool carries = NodeCarriesKeys(leaf);
  const std::string text = AVersion.ToString();
  // Compares the state before and after, so a write that the node ignores does not count as a
  // change.
  auto written = [&](const std::string& name, const TOwnValue& before) {
    if (!(OwnState(leaf, name) == before)) result.Changed = true;
  };
  try {
    for (int i = 0; i < 4; ++i) {
      const TOwnValue before = OwnState(leaf, kPartNames[i]);
      const int32_t current = rtl::StrToIntDef(rtl::Trim(ChainValue(AChain, kPartNames[i])), 0);
      // Also written when the inherited number already fits but the node has no own value, so that
      // the version is fixed on this node.
      if (current != Part(AVersion, i) || !before.Exists) {
        leaf->SetAsInteger(kPartNames[i], Part(AVersion, i));
        written(kPartNames[i], before);
      }
    }
    if (NodeCarriesKeys(leaf)) {
      // Starts from the evaluated keys, not the node's own text, so inherited entries such as a
      // company name stay when the node's own value takes over.
      const std::string chainKeys = ChainValue(AChain, kKeys);
      const std::string keys = SetVerInfoKey(SetVerInfoKey(chainKeys, "FileVersion", text), "ProductVersion", text);
      if (keys != chainKeys) {
        const TOwnValue before = OwnState(leaf, kKeys);
        leaf->SetValue(kKeys, keys);
        written(kKeys, before);
      }
    }
    if (ADisableAutoInc && IsOn(ChainValue(AChain, kAutoInc))) {
      const TOwnValue before = OwnState(leaf, kAutoInc);
      leaf->SetAsBoolean(kAutoInc, false);
      written(kAutoInc, before);
    }
  } catch (...) {
    // The outcome of the undo is not reported here; the caller gets the original error.
    RestoreOwnValues(leaf, snapshot);
    throw;
  }
  std::vector<std::string> mismatches;
  const TBuildVersion seen = ChainVersion(AChain);
  if (!(seen == AVersion)) {
    mismatches.push_back(seen.ToString());
    result.Dropped = true;
  }
  const std::string keys = ChainValue(AChain, kKeys);
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    const std::string value = rtl::Trim(VerInfoKey(keys, key));
    if (value != text && (!value.empty() || carries)) {
      mismatches.push_back(std::string(key) + "=" + value);
      if (carries) result.Dropped = true;
    }
  }
  if (ADisableAutoInc && IsOn(ChainValue(AChain, kAutoInc))) {
    mismatches.push_back("VerInfo_AutoIncVersion=true");
    result.Dropped = true;
  }
  if (!mismatches.empty()) {
    for (auto& m : mismatches) result.Mismatch += (result.Mismatch.empty() ? "" : ", ") + m;
    result.Restored = RestoreOwnValues(leaf, snapshot);
    // After a mismatch the node counts as changed only if the undo did not bring every value back.
    result.Changed = !result.Restored;
  }
  return result;
}

}  // namespace zant::forgeplan
