// The IDE's MSBuild files as it edits them in place: projects (".dproj", ".cbproj") with their configuration tree,
// values, platforms and file items, and project groups (".groupproj"). Everything the IDE does not understand
// stays in the file as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/Platform.h"
#include "rtl/Xml.h"

ZANT_PLATFORM_BEGIN
namespace ide {

// The platforms the IDE knows, in its order.
const std::vector<std::string>& KnownPlatforms();

// One step of inheritance: the own value with every "$(<name>)" (letter case ignored) replaced by the inherited
// value; an empty inherited value takes one neighbouring ";" with it.
std::string MergeInherited(std::string_view own, std::string_view inherited, std::string_view name);

// The path of target relative to the folder base, written as the IDE writes paths into its files ("\"); an
// absolute native path when the two share no root.
std::string IdeRelativePath(const std::string& baseDir, const std::string& target);
// A path from an IDE file ("\" and drive letters allowed) as a full native path against baseDir.
std::string IdeFullPath(const std::string& baseDir, std::string_view path);

// An MSBuild document of the IDE, edited in place.
class TMSBuildFile {
 public:
  virtual ~TMSBuildFile();
  TMSBuildFile(const TMSBuildFile&) = delete;
  TMSBuildFile& operator=(const TMSBuildFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string fileName) { FFileName = std::move(fileName); }
  // The folder of the file.
  std::string Dir() const;
  pugi::xml_node Root() const { return FXml.DocumentElement(); }
  // The text as Save writes it.
  std::string Text() const;
  // Writes the file atomically in the encoding, formatting and line ends it was read with.
  void Save() const;

  // The sections of ProjectExtensions/BorlandProject (the IDE's per-file settings of other tools).
  pugi::xml_node Section(const std::string& name) const;
  pugi::xml_node AddSection(const std::string& name);

 protected:
  TMSBuildFile(std::string fileName, rtl::TXmlDocument xml);
  // A new child element named name, indented like its siblings: at the end, or right after after.
  pugi::xml_node AppendElement(pugi::xml_node parent, const std::string& name);
  pugi::xml_node InsertElementAfter(pugi::xml_node parent, pugi::xml_node after, const std::string& name);
  // A child element with text, at the end of parent.
  pugi::xml_node AppendText(pugi::xml_node parent, const std::string& name, const std::string& text);
  // Removes the element with the line it stood on.
  static void RemoveElement(pugi::xml_node node);
  // ProjectExtensions/BorlandProject; created when create is set, else empty when missing.
  pugi::xml_node BorlandProject(bool create);

  std::string FFileName;
  rtl::TXmlDocument FXml;

 private:
  std::string ChildIndent(pugi::xml_node parent) const;
  std::string IndentUnit() const;
};

// A build configuration as the project lists it.
struct TConfigDef {
  std::string Name, Key;
  std::string ParentKey;  // "" for the root (Base)
};

// A file entry of a project's item groups.
struct TProjectItem {
  std::string Tag;      // "DCCReference", "RcCompile", "CppCompile", "None" ...
  std::string Include;  // as written
  std::string Path;     // full native path
  std::string Form;     // the <Form> child ("" when none)
  std::string DependentOn;
};

class TProjectFile : public TMSBuildFile {
 public:
  // Raises the file and XML errors; EInvalidOperation for a document that is no MSBuild project.
  static std::unique_ptr<TProjectFile> Load(const std::string& path);
  static std::unique_ptr<TProjectFile> FromText(const std::string& path, std::string_view text);
  // Reads the file again (the same errors as Load); the object stays as it was when that fails.
  void Reload();

  bool IsCpp() const;
  // "Delphi.Personality" or "CPlusPlusBuilder.Personality".
  std::string Personality() const;
  // "Application", "Console", "Library", "Package" or "StaticLibrary".
  std::string AppType() const;
  bool IsPackage() const { return AppType() == "Package"; }
  // ".exe", ".dll", ".bpl" or ".lib".
  std::string OutputExtension() const;
  // The project's name: the file name without folder and extension.
  std::string Name() const;
  // The main source's full path ("" when the file names none and none lies beside it).
  std::string MainSource() const;
  // "{...}" from ProjectGuid, "" when there is none.
  std::string ProjectGuid() const;

  // ---- the configuration tree ----
  // Every configuration, the root first as the file lists them; a file without a list has the root "Base".
  std::vector<TConfigDef> Configurations() const;
  std::optional<TConfigDef> ConfigByKey(std::string_view key) const;
  std::optional<TConfigDef> ConfigByName(std::string_view name) const;  // letter case ignored
  std::string RootKey() const;
  // The configurations from the root down to key (the root first); empty for an unknown key.
  std::vector<TConfigDef> Ancestry(std::string_view key) const;
  // The platforms the configuration has a node for, in the IDE's platform order.
  std::vector<std::string> NodePlatforms(std::string_view configKey) const;
  bool HasNode(std::string_view configKey, std::string_view platform) const;
  static std::string NodeKey(std::string_view configKey, std::string_view platform);
  // A new configuration under parentKey with nodes for the parent's platforms; returns its key.
  std::string AddConfiguration(const std::string& name, const std::string& parentKey);
  // Removes the configuration, its platform nodes, its values and its declarations.
  void RemoveConfiguration(const std::string& key);
  // Declares the node of a configuration for a platform (nothing when it exists).
  void AddPlatformNode(const std::string& configKey, const std::string& platform);

  // ---- values of a node ("Base", "Cfg_1", "Cfg_1_Win32") ----
  bool HasOwn(std::string_view nodeKey, std::string_view name) const;
  std::string Own(std::string_view nodeKey, std::string_view name) const;
  std::vector<std::string> OwnNames(std::string_view nodeKey) const;
  void SetOwn(const std::string& nodeKey, const std::string& name, const std::string& value);
  bool RemoveOwn(std::string_view nodeKey, std::string_view name);

  // The nodes a value is inherited along, root first. The IDE's view of a configuration on a platform takes
  // each ancestor configuration followed by its node for the platform; a build (MSBuild) takes the root, the
  // root's platform node, the other configurations down to this one, then this one's platform node.
  std::vector<std::string> IdeChain(std::string_view configKey, std::string_view platform) const;
  std::vector<std::string> BuildChain(std::string_view configKey, std::string_view platform) const;
  // The value after the steps of a chain (all of them, or all but the last).
  std::string Evaluate(const std::vector<std::string>& chain, std::string_view name, bool skipLast = false) const;
  // The build's value with $(Platform), $(Config), the project's name and folder, $(BDS) and environment
  // variables expanded.
  std::string BuildValueExpanded(std::string_view configKey, std::string_view platform, std::string_view name,
                                 const std::string& bdsDir) const;

  // ---- the active configuration and platform (stored as the file's defaults) ----
  std::string ActiveConfigName() const;
  void SetActiveConfigName(const std::string& name);
  std::string ActivePlatform() const;
  void SetActivePlatform(const std::string& platform);

  // ---- platforms ----
  // The project's platforms with their enabled flags, in the file's order.
  std::vector<std::pair<std::string, bool>> Platforms() const;
  // Adds the platform when it is missing.
  void SetPlatformEnabled(const std::string& platform, bool enabled);
  // The platforms the project type can target, in the IDE's order.
  std::vector<std::string> SupportedPlatforms() const;

  // ---- files ----
  std::vector<TProjectItem> Items() const;
  // The number of Items and the one at index (nullopt past the end), without building the others.
  size_t ItemCount() const;
  std::optional<TProjectItem> ItemAt(size_t index) const;
  // The item of a file (the path compared ignoring case), nullopt when the project does not list it.
  std::optional<TProjectItem> FindItem(const std::string& fullPath) const;
  // Adds an item with child elements (in order) next to the project's other files.
  void AddItem(const std::string& tag, const std::string& fullPath,
               const std::vector<std::pair<std::string, std::string>>& children);
  bool RemoveItem(const std::string& fullPath);
  // Points the item of oldPath at newPath.
  bool RenameItem(const std::string& oldPath, const std::string& newPath);

 private:
  TProjectFile(std::string fileName, rtl::TXmlDocument xml);
  // Calls visit(node, include) for each element that is an item, in the file's order, until it gives false.
  template <class F>
  void ForEachItem(F&& visit) const;
  TProjectItem MakeItem(const pugi::xml_node& node, const std::string& include) const;
  // Property groups holding a node's values ("'$(KEY)'!=''").
  std::vector<pugi::xml_node> ValueGroups(std::string_view nodeKey) const;
  pugi::xml_node FirstPlainGroup(bool create);
  std::vector<pugi::xml_node> DeclarationGroups() const;
  pugi::xml_node InsertGroupAfterLast(bool declaration, const std::string& condition);
  pugi::xml_node FileItemGroup(bool create);
  std::string DefaultElement(std::string_view name) const;
  void SetDefaultElement(const std::string& name, const std::string& value);
  pugi::xml_node PlatformsNode(bool create);
};

// A project group file.
class TGroupFile : public TMSBuildFile {
 public:
  static std::unique_ptr<TGroupFile> Load(const std::string& path);
  // An empty group for a file that does not exist yet.
  static std::unique_ptr<TGroupFile> New(const std::string& path);
  // The projects' full native paths in the file's order.
  std::vector<std::string> Projects() const;
  // Adds the project with its build targets; nothing when it is listed already.
  void AddProject(const std::string& fullPath);
  bool RemoveProject(const std::string& fullPath);

 private:
  TGroupFile(std::string fileName, rtl::TXmlDocument xml);
  void AddToCallTarget(const std::string& target, const std::string& name);
  void RemoveFromCallTargets(const std::string& name);
};

}  // namespace ide
ZANT_PLATFORM_END
