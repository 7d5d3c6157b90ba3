// The vocabulary through which agents read and change a project's build options: the option table, the write
// modes, the configuration tree's nodes and the writes into them through the IDE's configuration interface, and
// the values as MSBuild evaluates them along a build's chain of nodes. Main thread for everything that touches a
// project.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "rtl/Interface.h"
#include "rtl/Json.h"
#include "rtl/StringList.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

enum TMcpOptionKind { okScalar, okList, okInteger, okBoolean, okKeyValue, okVersion };
enum TMcpOptionMode { omAppend, omPrepend, omRemove, omReplace, omInherit };

struct TMcpProjectOption {
  std::string Name;
  std::string MSBuildProperty;  // empty for the version option
  TMcpOptionKind Kind = okScalar;
  bool CheckGlobalPath = false;
  std::string AllowedValues;  // comma-separated; empty: any value
  bool IdeOnly = false;
};

struct TMcpSkippedPath {
  std::string Entry;
  std::string GlobalMatch;
};

using TBuildNode = rtl::IntfPtr<ota::IOTABuildConfiguration>;
using TConfigs = rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations>;
using TVersionParts = std::array<int, 4>;

// The description of the "project" parameter that most project tools share.
inline constexpr const char* ProjectParamDescription =
    "Project name or path (e.g. \"MyApp.dproj\"). Pass this explicitly to target the intended project - do not rely "
    "on the active project (it may have been switched).";

// --- the table and its names -----------------------------------------------------------------------------
const std::vector<TMcpProjectOption>& AllProjectOptions();
bool FindProjectOption(const std::string& AName, TMcpProjectOption& AOption);
std::string ProjectOptionNames();
bool TryParseOptionMode(const std::string& AText, TMcpOptionMode& AMode);
std::string OptionModeNames();
std::string OptionModeName(TMcpOptionMode AMode);
std::string OptionKindName(TMcpOptionKind AKind);
bool OptionAllowsMode(const TMcpProjectOption& AOption, TMcpOptionMode AMode);
std::string AllowedModeNames(const TMcpProjectOption& AOption);
TMcpOptionMode DefaultOptionMode(const TMcpProjectOption& AOption);
std::vector<std::string> OptionProperties(const TMcpProjectOption& AOption);

// --- values --------------------------------------------------------------------------------------------
std::vector<std::string> SplitEntries(const std::string& AText);
std::string EntryKey(const std::string& AEntry);
std::string GetEntryValue(const std::string& AList, const std::string& AKey);
std::string SetEntryValue(const std::string& AList, const std::string& AKey, const std::string& AValue);
std::string RemoveEntry(const std::string& AList, const std::string& AKey);
std::vector<std::string> AllowedValueList(const TMcpProjectOption& AOption);
bool IsAllowedValue(const TMcpProjectOption& AOption, const std::string& AValue);
std::string CanonicalValue(const TMcpProjectOption& AOption, const std::string& AValue);
// Parts above 65535 fail: a version resource holds 16 bits per part and would cut them off.
bool TryParseVersion(const std::string& AText, TVersionParts& AParts);
// Raises rtl::Exception "Version "%s" is not of the form Major.Minor.Release.Build.".
std::string NormalizeVersion(const std::string& AText, TVersionParts& AParts);
bool ValidateOptionValue(const TMcpProjectOption& AOption, TMcpOptionMode AMode, const std::string& AValue,
                         std::string& AError);
std::string VersionKeysMismatch(const std::string& ANumeric, const std::string& AKeys);

// --- configuration nodes ---------------------------------------------------------------------------------
bool TryGetConfigurations(const rtl::IntfPtr<ota::IOTAProject>& AProject, TConfigs& AConfigs);
std::string ConfigurationNames(const TConfigs& AConfigs);
TBuildNode FindConfiguration(const TConfigs& AConfigs, const std::string& AName);
std::string PlatformNamesOf(const TBuildNode& ANode);
TBuildNode ResolveConfig(const TConfigs& AConfigs, const std::string& AConfig, const std::string& APlatform,
                         std::string& AError);
TBuildNode PlatformNode(const TBuildNode& ANode, const std::string& APlatform);
std::vector<std::string> EnabledPlatforms(const rtl::IntfPtr<ota::IOTAProject>& AProject);
std::string EnabledPlatformList(const rtl::IntfPtr<ota::IOTAProject>& AProject);
bool TryEnabledPlatform(const rtl::IntfPtr<ota::IOTAProject>& AProject, const std::string& APlatform,
                        std::string& ACanonical);
std::string PlatformNotEnabledMessage(const rtl::IntfPtr<ota::IOTAProject>& AProject, const std::string& APlatform);

int ReadIntValue(const TBuildNode& ANode, const std::string& AProperty);
std::string NumericVersion(const TBuildNode& ANode);
void GetOwnListValues(const TBuildNode& ANode, const std::string& AProperty, rtl::TStrings& AList);
int IndexOfText(const rtl::TStrings& AList, const std::string& AText);

// The one entry point for writes; true when the node's stored text changed.
bool ApplyOption(const TBuildNode& ANode, const TMcpProjectOption& AOption, TMcpOptionMode AMode,
                 const std::string& AValue, const std::string& ABaseDir, const std::string& APlatform,
                 std::vector<TMcpSkippedPath>& ASkipped);
// Of the entries a remove was asked for, those the node's value still carries afterwards (they come from a parent
// node), as the build evaluates the node on APlatform.
std::vector<std::string> EntriesStillEffective(const TBuildNode& ANode, const TMcpProjectOption& AOption,
                                               const std::string& AValue, const std::string& APlatform);

// --- the values as a build sees them ------------------------------------------------------------------------
struct TMSBuildStep {
  TBuildNode Node;
  std::string Name;
};
using TMSBuildChain = std::vector<TMSBuildStep>;

TMSBuildChain MSBuildChain(const TBuildNode& ANode, const std::string& APlatform);
std::vector<std::string> MSBuildChainNames(const TBuildNode& ANode, const std::string& APlatform);
std::string MergedMSBuildValue(const TMSBuildChain& AChain, size_t ACount, const std::string& AProperty, bool AIsList);
std::string MergeListStep(const TBuildNode& ANode, const std::string& AProperty, const std::string& AInherited);
std::string MergedVersion(const TMSBuildChain& AChain, size_t ACount);
std::string OptionValueOf(const TMSBuildChain& AChain, const TMcpProjectOption& AOption);
std::string BuildValue(const TBuildNode& ANode, const std::string& APlatform, const TMcpProjectOption& AOption);
// Raises "No build configuration to read the option from." for an empty chain.
rtl::TJson DescribeOption(const TBuildNode& ANode, const std::string& APlatform, const TMcpProjectOption& AOption);
rtl::TJson DescribeVersion(const TMSBuildChain& AChain);
rtl::TJson VersionReport(const TBuildNode& ANode, const std::string& APlatform, const std::string& AVersion,
                         bool& AAllMatch);

}  // namespace zant::mcp
