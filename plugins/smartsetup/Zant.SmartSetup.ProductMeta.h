// What the front end reads of an installed product's build description "Products/<id>/tmsbuild.yaml".
#pragma once

#include <string>
#include <vector>

#include "rtl/Interface.h"
#include "uQxYaml.h"

namespace zant::smartsetup {

struct TProductDependency {
  std::string Id;
  std::string Name;
};

struct TProductFramework {
  std::string Name;
  std::string IdeSince;
  std::string IdeUntil;
  std::vector<std::string> Platforms;
};

// Read completely when opened; never changes afterwards.
struct IProductMeta : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{3C2B1E4A-9D57-4F2E-9C13-6A0F5B7E8D21}");
  virtual std::string GetApplicationId() = 0;
  virtual std::string GetApplicationName() = 0;
  virtual std::string GetDocs() = 0;
  // As written in the file, relative to the product folder.
  virtual std::string GetHelpFile() = 0;
  // The full path of the help file when it exists inside the product folder, else empty.
  virtual std::string HelpFilePath() = 0;
  virtual std::string GetVersionFile() = 0;
  virtual std::vector<TProductDependency> GetDependencies() = 0;
  virtual std::vector<TProductFramework> GetFrameworks() = 0;
  virtual std::vector<std::string> GetPackages() = 0;
  // Nothing but (at most) the version file was found.
  virtual bool IsEmpty() = 0;
};

// <AFolder>/Products/<AId>.
std::string ProductFolder(const std::string& AFolder, const std::string& AId);
// False (AMeta empty) when tmsbuild.yaml is missing or cannot be read.
bool TryOpenProductMeta(const std::string& ADir, rtl::IntfPtr<IProductMeta>& AMeta);
// The same with the reason: empty for a missing file, else "<class>: <message>" of the error.
bool TryOpenProductMetaEx(const std::string& ADir, rtl::IntfPtr<IProductMeta>& AMeta, std::string& AError);

// The text of a scalar node (numbers and Booleans in their YAML form, null as empty); empty for a collection or
// no node.
std::string YamlScalarText(const yaml::TqxYamlRec& AValue);
// The text of a YAML file read as UTF-8, without a leading byte-order mark.
std::string ReadYamlText(const std::string& AFileName);

}  // namespace zant::smartsetup
