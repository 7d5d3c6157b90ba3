// The plug-in's image list, shared by its list views and menus while the plug-in is initialised.
#pragma once

#include "vcl/Forms.h"
#include "vcl/ImgList.h"

namespace zant::sbom {

// The images by index.
enum TDMImage { imgLogo, imgOK, imgMissed, imgSbom, imgLink, imgAbout, imgExplorer, imgVirtualSBOMFolder, imgProject, imgPDF };

class TDM : public vcl::TDataModule {
 public:
  explicit TDM(vcl::TComponent* AOwner);
  vcl::TImageList* Images;
};

// The instance while the plug-in is initialised, else nil (a window created then gets no images).
TDM*& DM();

}  // namespace zant::sbom
