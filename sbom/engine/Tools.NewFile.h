// TSBOMNewFile: writer of a new minimal CycloneDX 1.7 file that describes one component.
#pragma once

#include <string>
#include <vector>

#include "Tools.global.h"
#include "rtl/Json.h"

namespace zant::sbom {

// Runs after Save wrote a new file (the plug-in opens it in the IDE); unset in the engine. It must not raise.
using TNewFileSavedHook = void (*)(const std::string& fileName);
extern TNewFileSavedHook NewFileSavedHook;

class TSBOMNewFile {
 public:
  // A folder (the file is named after it) or a file name ending in ".cdx.json"; empty leaves both to the caller.
  explicit TSBOMNewFile(const std::string& path = {});

  const std::string& Directory() const { return FDirectory; }
  // When no file name is set yet, the folder's last name becomes it.
  void SetDirectory(const std::string& folder);
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  const std::string& ComponentName() const { return FComponentName; }
  void SetComponentName(const std::string& value) { FComponentName = value; }
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& value) { FVersion = value; }
  const std::string& ComponentType() const { return FComponentType; }
  void SetComponentType(const std::string& value) { FComponentType = value; }
  const std::string& Purl() const { return FPurl; }
  void SetPurl(const std::string& value) { FPurl = value; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& value) { FDescription = value; }
  const std::string& Namespace() const { return FNamespace; }
  void SetNamespace(const std::string& value) { FNamespace = value; }
  const std::string& License() const { return FLicense; }
  void SetLicense(const std::string& value) { FLicense = value; }
  const std::string& Publisher() const { return FPublisher; }
  void SetPublisher(const std::string& value) { FPublisher = value; }
  const std::string& Copyright() const { return FCopyright; }
  void SetCopyright(const std::string& value) { FCopyright = value; }
  TSBOMSupplier& Supplier() { return FSupplier; }
  void SetSupplier(const TSBOMSupplier& value) { FSupplier = value; }
  TSBOMSupplier& Manufacturer() { return FManufacturer; }
  void SetManufacturer(const TSBOMSupplier& value) { FManufacturer = value; }

  std::string FilePath() const;
  void AddExternalRef(const std::string& refType, const std::string& url);
  void AddSupplierURL(const std::string& url);
  void AddSupplierContact(const std::string& name, const std::string& email);

  // The whole document; each call has a new serial number.
  rtl::TJson BuildRoot() const;
  // Writes FilePath (replacing a file of that name), logging success and write failures, then runs
  // NewFileSavedHook after a successful write; a folder that cannot be created raises.
  void Save();

 private:
  static std::string FolderName(const std::string& path);
  std::string ToJsonText() const;

  std::string FDirectory;
  std::string FFileName;
  std::string FComponentName;
  std::string FVersion = "0.0.0";
  std::string FComponentType = "application";
  std::string FPurl;
  std::string FDescription;
  std::string FNamespace;
  std::string FLicense;
  std::string FPublisher;
  std::string FCopyright;
  TSBOMSupplier FSupplier;
  TSBOMSupplier FManufacturer;
  std::vector<TSBOMExternalRef> FExternalRefs;
};

}  // namespace zant::sbom
