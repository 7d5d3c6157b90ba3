// The signing settings of one project: whether its output is signed after a build, for which configurations,
// and the signature's description and URL. They are stored in the project.
#pragma once

#include "Zant.OTAHelper.BaseForm.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::inkseal {

class TfrmInksealProjectOptions : public plugin::TBaseForm {
 public:
  explicit TfrmInksealProjectOptions(vcl::TComponent* AOwner);
  vcl::TPageControl* pcPages;
  vcl::TTabSheet* tsGeneral;
  vcl::TLabel* lblProjectCaption;
  vcl::TLabel* lblProject;
  vcl::TLabel* lblTargetCaption;
  vcl::TLabel* lblTarget;
  vcl::TBevel* bvlTop;
  vcl::TCheckBox* chkEnabled;
  vcl::TLabel* lblConfigurationsCaption;
  vcl::TCheckListBox* clbConfigurations;
  vcl::TBevel* bvlMiddle;
  vcl::TLabel* lblDescriptionCaption;
  vcl::TEdit* edtDescription;
  vcl::TLabel* lblUrlCaption;
  vcl::TEdit* edtUrl;
  vcl::TLabel* lblSignHint;
  vcl::TLabel* lblHint;
  vcl::TPanel* pnlButtons;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;
};

// Shows the project's signing settings and writes them when the user confirms; false without a project or
// when nothing was written.
bool ShowProjectOptions(const rtl::IntfPtr<ota::IOTAProject>& AProject);

}  // namespace zant::inkseal
