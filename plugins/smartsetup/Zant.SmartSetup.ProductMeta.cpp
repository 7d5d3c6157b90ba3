// Reading a product's tmsbuild.yaml.
#include "Zant.SmartSetup.ProductMeta.h"

#include <filesystem>
#include <memory>

#include "Zant.SmartSetup.Errors.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::smartsetup {

using yaml::TqxYamlMap;
using yaml::TqxYamlRec;
using yaml::TqxYamlSeq;

// A product's tmsbuild.yaml is parsed once, in the constructor of the metadata object, and its
// values are copied into plain strings and lists; the YAML tree is gone before the first getter is
// called. Sections that are absent or of another kind mostly leave their field empty, while a
// missing file or a parse error raises. The TryOpen functions are the way in and turn such
// exceptions into a false result.
std::string YamlScalarText(const TqxYamlRec& AValue) {
  if (!AValue.Exists()) return {};
  yaml::TqxYamlBase* node = AValue.GetNode();
  // Maps, lists and nulls count as no text, so a section found where a scalar is expected reads as
  // empty.
  if (dynamic_cast<yaml::TqxYamlColl*>(node) || dynamic_cast<yaml::TqxYamlNull*>(node)) return {};
  std::string text;
  if (AValue.TryGet(text, "")) return text;
  // A scalar that does not convert to a string is given in the node's own text form.
  return node->ToString();
}

std::string ReadYamlText(const std::string& AFileName) {
  std::string text = rtl::ReadFileBytes(AFileName);
  // A UTF-8 byte order mark is dropped, so that it does not become part of the first key.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

std::string ProductFolder(const std::string& AFolder, const std::string& AId) {
  return rtl::CombinePath(rtl::CombinePath(AFolder, "Products"), AId);
}

namespace {

// All reading happens in the constructor, so an object that exists is completely filled and its
// getters do no file access, except HelpFilePath, which looks at the disk on each call.
class TProductMeta : public rtl::TInterfacedObject<IProductMeta> {
 public:
  explicit TProductMeta(const std::string& ADir) {
    FDir = rtl::ExcludeTrailingPathDelimiter(ADir);
    const std::string file = rtl::CombinePath(FDir, "tmsbuild.yaml");
    if (!rtl::FileExists(file)) throw rtl::EFileNotFoundException(rtl::Format("%s not found", file));
    // The records below refer to nodes of this tree, so root has to live until the last Read call
    // is done.
    std::unique_ptr<TqxYamlMap> root(new TqxYamlMap(ReadYamlText(file)));
    const TqxYamlRec top = TqxYamlRec::Create(root.get());
    FApplicationId = Text(top, "application.id");
    FApplicationName = Text(top, "application.name");
    FDocs = Text(top, "application.docs");
    FHelpFile = Text(top, "help.file");
    FVersionFile = Text(top, "application.version file");
    ReadDependencies(top["dependencies"]);
    ReadFrameworks(top["supported frameworks"]);
    ReadPackages(top["packages"]);
  }

  std::string GetApplicationId() override { return FApplicationId; }
  std::string GetApplicationName() override { return FApplicationName; }
  std::string GetDocs() override { return FDocs; }
  std::string GetHelpFile() override { return FHelpFile; }
  std::string HelpFilePath() override {
    if (FHelpFile.empty()) return {};
    // A help file outside the product folder ("../..") is not offered: opening it would reach anything.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(fs::path(FDir), ec);
    // An absolute FHelpFile replaces FDir in this join, so the containment test has to look at the
    // joined and resolved path, not at the text from the file.
    const fs::path file = fs::weakly_canonical(fs::path(FDir) / fs::path(FHelpFile), ec);
    if (ec) return {};
    // The comparison goes by path components: for the folder "/p/a", "/p/a/help.chm" passes, while
    // "/p/ab/help.chm" stops at "a" against "ab", although a plain text prefix would match.
    auto mismatch = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
    if (mismatch.first != dir.end()) return {};
    const std::string path = file.string();
    return rtl::FileExists(path) ? path : std::string();
  }
  std::string GetVersionFile() override { return FVersionFile; }
  std::vector<TProductDependency> GetDependencies() override { return FDependencies; }
  std::vector<TProductFramework> GetFrameworks() override { return FFrameworks; }
  std::vector<std::string> GetPackages() override { return FPackages; }
  bool IsEmpty() override {
    return FApplicationId.empty() && FApplicationName.empty() && FDocs.empty() && FHelpFile.empty() &&
           FDependencies.empty() && FFrameworks.empty() && FPackages.empty();
  }

 private:
  static std::string Text(const TqxYamlRec& ATop, const char* APath) { return rtl::Trim(YamlScalarText(ATop[APath])); }

  void ReadDependencies(const TqxYamlRec& AValue) {
    TqxYamlSeq* seq = nullptr;
    // An absent section or one that is not a list leaves the dependencies empty without an error.
    if (!AValue.Exists() || !AValue.TryGet(seq)) return;
    for (yaml::TqxYamlBase* item : *seq) {
      auto* map = dynamic_cast<TqxYamlMap*>(item);
      if (!map) continue;
      // Each pair of a list item is one dependency: "- some.id: text" gives the id "some.id" and
      // the value "text". Items that are not maps were skipped above.
      for (const yaml::TqxYamlPair& pair : *map) {
        const std::string id = rtl::Trim(pair.Name);
        if (!id.empty()) FDependencies.push_back({id, rtl::Trim(YamlScalarText(pair.Value))});
      }
    }
  }

  // Unlike the other two sections this one is a map, with the framework's name as the key. A
  // framework without platforms is still added, with an empty list.
  void ReadFrameworks(const TqxYamlRec& AValue) {
    TqxYamlMap* map = nullptr;
    if (!AValue.Exists() || !AValue.TryGet(map)) return;
    for (const yaml::TqxYamlPair& pair : *map) {
      TProductFramework framework;
      framework.Name = pair.Name;
      // A framework entry that is a plain scalar raises here, as the YAML library does for a path below one.
      framework.IdeSince = YamlScalarText(pair.Value["ide since"]);
      framework.IdeUntil = YamlScalarText(pair.Value["ide until"]);
      TqxYamlSeq* platforms = nullptr;
      const TqxYamlRec list = pair.Value["platforms"];
      if (list.Exists() && list.TryGet(platforms)) {
        for (yaml::TqxYamlBase* item : *platforms) {
          // An item that is itself a map or list reads as empty text and is left out.
          const std::string name = rtl::Trim(YamlScalarText(TqxYamlRec::Create(item)));
          if (!name.empty()) framework.Platforms.push_back(name);
        }
      }
      FFrameworks.push_back(std::move(framework));
    }
  }

  void ReadPackages(const TqxYamlRec& AValue) {
    TqxYamlSeq* seq = nullptr;
    if (!AValue.Exists() || !AValue.TryGet(seq)) return;
    for (yaml::TqxYamlBase* item : *seq) {
      auto* map = dynamic_cast<TqxYamlMap*>(item);
      if (!map) continue;
      for (const yaml::TqxYamlPair& pair : *map) {
        // Only the key is used; whatever stands behind a package name is ignored.
        const std::string name = rtl::Trim(pair.Name);
        if (!name.empty()) FPackages.push_back(name);
      }
    }
  }

  std::string FDir;
  std::string FApplicationId, FApplicationName, FDocs, FHelpFile, FVersionFile;
  std::vector<TProductDependency> FDependencies;
  std::vector<TProductFramework> FFrameworks;
  std::vector<std::string> FPackages;
};

}  // namespace

// False has two meanings, told apart by AError: empty when the folder has no tmsbuild.yaml, filled
// when the file is there but could not be read.
bool TryOpenProductMetaEx(const std::string& ADir, rtl::IntfPtr<IProductMeta>& AMeta, std::string& AError) {
  // Cleared first, so a failure does not leave the caller with the metadata of an earlier product.
  AMeta = nullptr;
  AError.clear();
  if (!rtl::FileExists(rtl::CombinePath(rtl::ExcludeTrailingPathDelimiter(ADir), "tmsbuild.yaml"))) return false;
  try {
    AMeta = new TProductMeta(ADir);
    return true;
  } catch (...) {
    // CurrentError reads the exception in flight, so it has to be called inside this handler.
    const TErrorInfo error = CurrentError();
    AError = error.ClassName + ": " + error.Message;
    return false;
  }
}

// For callers that treat an unreadable file like an absent one; the error text is dropped.
bool TryOpenProductMeta(const std::string& ADir, rtl::IntfPtr<IProductMeta>& AMeta) {
  std::string error;
  return TryOpenProductMetaEx(ADir, AMeta, error);
}

}  // namespace zant::smartsetup
