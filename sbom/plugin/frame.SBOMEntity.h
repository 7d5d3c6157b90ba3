// One organisational entity of an SBOM (a supplier or a manufacturer: name, URLs, contacts) as one small frame that
// the settings dialog and the editors embed.
#pragma once

#include <functional>
#include <string>

#include "Tools.global.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

class TfrmSBOMEntityFrame : public vcl::TFrame {
 public:
  explicit TfrmSBOMEntityFrame(vcl::TComponent* AOwner);

  // Texts trimmed; empty URL rows are skipped, and so are contact rows without a name.
  TSBOMSupplier GetEntity() const;
  // One data row per URL and per contact; one empty data row for none.
  void SetEntity(const TSBOMSupplier& AEntity);

  vcl::TLabel* lblName;
  vcl::TEdit* edtName;
  vcl::TLabel* lblURLs;
  vcl::TStringGrid* grdURLs;
  vcl::TButton* btnAddUrl;
  vcl::TButton* btnDelUrl;
  vcl::TLabel* lblContacts;
  vcl::TStringGrid* grdContacts;
  vcl::TButton* btnAddContact;
  vcl::TButton* btnDelContact;

  void btnAddUrlClick(vcl::TObject* Sender);
  void btnDelUrlClick(vcl::TObject* Sender);
  void btnAddContactClick(vcl::TObject* Sender);
  void btnDelContactClick(vcl::TObject* Sender);
  void ControlChanged(vcl::TObject* Sender);
  void GridChanged(vcl::TObject* Sender, int ACol, int ARow, const std::string& AValue);
  // Called after every edit; unassigned unless the host sets it.
  std::function<void()> FOnChanged;

 private:
  void Changed();
};

// A frame named AName, owned by AOwner, filling APanel; the editors and dialogs host one per entity.
TfrmSBOMEntityFrame* NewEntityFrame(vcl::TComponent* AOwner, vcl::TWinControl* APanel, const char* AName);

}  // namespace zant::sbom
