// Package services over the package manager of the running IDE.
#include "ide/PackageServices.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ide/Ide.h"
#include "ide/Packages.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/ToolsAPI.h"
#include "win/VersionInfo.h"

namespace ide {
namespace {

// As the run-time library's LoadPackage raises it.
RTL_EXCEPTION(EPackageError, rtl::Exception);

[[noreturn]] void RaiseLoadError(const std::string& fileName, const std::string& reason) {
  throw EPackageError("Can't load package " + fileName + ": " + reason);
}

// The manager is looked up on every call and not stored, because a package can hold these services
// when no IDE is running; the result is then nullptr.
TPackageManager* Packages() {
  TIde* ide = TIde::Instance();
  return ide ? &ide->Packages() : nullptr;
}

// This is the bounds check for the indexed calls below. A name that is not empty also proves that
// an IDE is running, so they may then use Packages() without testing it.
std::string FileOf(int index) {
  TPackageManager* packages = Packages();
  if (!packages || index < 0 || index >= static_cast<int>(packages->KnownPackages().size())) return "";
  return packages->KnownPackages()[static_cast<size_t>(index)];
}

// Reads the file description from the version resource; a file without one gives "".
std::string Description(const std::string& fileName) {
  win::DWORD handle = 0;
  win::DWORD size = win::GetFileVersionInfoSize(fileName, &handle);
  if (size == 0) return "";
  std::vector<char> block(size);
  if (!win::GetFileVersionInfo(fileName, handle, size, block.data())) return "";
  const void* translation = nullptr;
  win::UINT length = 0;
  // This table name is used when the block lists no translation.
  std::string table = "040904b0";
  // Two 16-bit words are read below, hence the test for at least 4 bytes.
  if (win::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &translation, &length, size) && length >= 4) {
    const auto* words = static_cast<const uint16_t*>(translation);
    char text[16];
    // The words become eight hex digits with leading zeros: 0x0407 and 0x04b0 give "040704b0",
    // which names the string table.
    std::snprintf(text, sizeof text, "%04x%04x", words[0], words[1]);
    table = text;
  }
  std::string value;
  win::VerQueryString(block.data(), "\\StringFileInfo\\" + table + "\\FileDescription", value, size);
  return value;
}

// Holds the file name instead of the index, so it keeps meaning the same package when the list
// changes. The loaded state is asked for each time.
class TPackageInfo : public rtl::TInterfacedObject<ota::IOTAPackageInfo> {
 public:
  explicit TPackageInfo(std::string fileName) : FFileName(std::move(fileName)) {}
  std::string GetName() override { return rtl::ChangeFileExt(rtl::ExtractFileName(FFileName), ""); }
  std::string GetFileName() override { return FFileName; }
  std::string GetDescription() override { return Description(FFileName); }
  bool GetLoaded() override {
    TPackageManager* packages = Packages();
    return packages && packages->IsLoaded(FFileName);
  }
  void SetLoaded(bool loaded) override {
    TPackageManager* packages = Packages();
    // Nothing happens without an IDE or when the package is already in the wanted state. Only a
    // failed load raises; the result of unloading is not looked at.
    if (!packages || packages->IsLoaded(FFileName) == loaded) return;
    if (!loaded) packages->Unload(FFileName);
    else if (!packages->Load(FFileName)) RaiseLoadError(FFileName, packages->LastLoadError());
  }

 private:
  std::string FFileName;
};

class TPackageServices : public rtl::TInterfacedObject<ota::IOTAPackageServices210> {
 public:
  int GetPackageCount() override {
    TPackageManager* packages = Packages();
    return packages ? static_cast<int>(packages->KnownPackages().size()) : 0;
  }
  std::string GetPackageName(int index) override {
    std::string file = FileOf(index);
    return file.empty() ? "" : rtl::ChangeFileExt(rtl::ExtractFileName(file), "");
  }
  int GetComponentCount(int packageIndex) override {
    std::string file = FileOf(packageIndex);
    return file.empty() ? 0 : static_cast<int>(Packages()->ComponentsOf(file).size());
  }
  std::string GetComponentName(int packageIndex, int componentIndex) override {
    std::string file = FileOf(packageIndex);
    if (file.empty()) return "";
    std::vector<std::string> components = Packages()->ComponentsOf(file);
    // FileOf checked the package index only, so the component index needs its own check.
    if (componentIndex < 0 || componentIndex >= static_cast<int>(components.size())) return "";
    return components[static_cast<size_t>(componentIndex)];
  }
  bool InstallPackage(const std::string& fileName) override {
    TPackageManager* packages = Packages();
    // A package that is already known or a missing file gives false, while a file that fails to
    // load raises. The path is expanded for loading because Known compares expanded paths.
    if (!packages || !Known(fileName).empty() || !rtl::FileExists(fileName)) return false;
    if (!packages->Load(rtl::ExpandFileName(fileName))) RaiseLoadError(fileName, packages->LastLoadError());
    return true;
  }
  bool UninstallPackage(const std::string& fileName) override {
    TPackageManager* packages = Packages();
    std::string known = Known(fileName);
    // Forget gets the list's own spelling: for "c:\lib\foo.bpl" that may be "C:\Lib\Foo.bpl".
    return packages && !known.empty() && packages->Forget(known);
  }
  rtl::IntfPtr<ota::IOTAPackageInfo> GetPackageInfo(int index) override {
    std::string file = FileOf(index);
    return file.empty() ? nullptr : new TPackageInfo(file);
  }

 private:
  // The known package of that file (its path compared ignoring case), "" when there is none.
  static std::string Known(const std::string& fileName) {
    TPackageManager* packages = Packages();
    if (!packages) return "";
    // A relative name is resolved first, as the comparison is between whole paths.
    const std::string full = rtl::ExpandFileName(fileName);
    for (auto& p : packages->KnownPackages())
      if (rtl::SameText(p, full)) return p;
    return "";
  }
};

}  // namespace

// The object keeps no state of its own, so several of them would answer alike.
rtl::IntfPtr<rtl::IInterface> NewPackageServices() {
  return static_cast<ota::IOTAPackageServices*>(new TPackageServices());
}

}  // namespace ide
