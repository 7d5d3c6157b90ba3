// Writing a version number into a project's build configurations: the node a build reads last, the value the
// build (MSBuild) will really see, and an exact undo when the wanted version does not take effect.
#pragma once

#include <string>
#include <vector>

#include "Zant.Forgeplan.Model.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::forgeplan {

using TConfigNode = rtl::IntfPtr<ota::IOTABuildConfiguration>;
using TConfigChain = std::vector<TConfigNode>;

// One property's own state on one node.
struct TOwnValue {
  std::string Name;
  bool Exists = false;
  std::string Value;
  bool operator==(const TOwnValue& o) const { return Exists == o.Exists && Value == o.Value; }
};

struct TVersionApplyResult {
  bool Changed = false;   // the node's own values changed and stay changed
  std::string Mismatch;   // what the build would see instead, ", "-joined; empty when it sees the version
  bool Dropped = false;   // written, but without effect
  bool Restored = false;  // after a mismatch every touched value is back
};

// The nodes a build of configuration AConfig on APlatform evaluates, in order: the root, the root's platform
// node, the configurations below the root down to AConfig, AConfig's platform node. Raises
// rtl::EArgumentException for a platform node or none.
TConfigChain MSBuildChain(const TConfigNode& AConfig, const std::string& APlatform);
// The value the build evaluates: each own value in chain order, its "$(name)" replaced by the value so far;
// the IDE's evaluated value of the first node when no node has one.
std::string ChainValue(const TConfigChain& AChain, const std::string& AName);
TBuildVersion ChainVersion(const TConfigChain& AChain);
// Writes AVersion (and the auto-increment switch off when ADisableAutoInc) into the chain's last node only,
// then checks what the build will see; a mismatch restores the node's previous own values. Errors while
// writing restore them too and pass on.
TVersionApplyResult ApplyChainVersion(const TConfigChain& AChain, const TBuildVersion& AVersion, bool ADisableAutoInc);
// True when every listed property's own state equals the listed one afterwards.
bool RestoreOwnValues(const TConfigNode& ANode, const std::vector<TOwnValue>& AStates);
// A platform node, or a node with a non-blank own "VerInfo_Keys".
bool NodeCarriesKeys(const TConfigNode& ALeaf);

// The "key=value;..." text of "VerInfo_Keys".
std::string VerInfoKey(const std::string& AKeys, const std::string& AKey);
std::string SetVerInfoKey(const std::string& AKeys, const std::string& AKey, const std::string& AValue);

}  // namespace zant::forgeplan
