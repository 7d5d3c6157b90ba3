// The new SBOM file command.
#include "Wizard.NewSBOMFile.h"

#include <memory>

#include "Tools.NewFile.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::sbom {

void CreateNewSBOMFile() {
  auto dialog = std::make_unique<vcl::TSaveDialog>(nullptr);
  dialog->Title = "Create new SBOM file";
  dialog->Filter = "CycloneDX JSON (*.cdx.json)|*.cdx.json";
  dialog->DefaultExt = ".cdx.json";
  dialog->Options.Include(vcl::ofOverwritePrompt);
  dialog->Options.Include(vcl::ofPathMustExist);
  if (!dialog->Execute()) return;
  std::string fileName = dialog->FileName;
  // A name that does not end in ".cdx.json" would be taken for a folder by the new-file writer.
  if (!rtl::EndsText(".cdx.json", fileName)) fileName += ".cdx.json";
  TSBOMNewFile file(fileName);
  file.Save();
}

}  // namespace zant::sbom
