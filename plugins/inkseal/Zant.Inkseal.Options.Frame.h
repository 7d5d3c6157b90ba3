// The content of the options page Tools > Options > Zant > Inkseal: one group of fields per signature source
// and the fields they share; certificates, providers and key containers of this machine; sign tokens of the
// signing server; the server check and the certificate picker.
#pragma once

#include <string>
#include <vector>

#include "Zant.Inkseal.Settings.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.Options.h"
#include "ZantLib.Crypto.Win.Certificates.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

namespace zant::inkseal {

class TfrmInksealFrame : public plugin::TBaseFrame, public rtl::TNoRefCountObject<plugin::IZantOptionsFrame> {
 public:
  explicit TfrmInksealFrame(vcl::TComponent* AOwner);

  // IZantOptionsFrame
  void LoadSettings() override;
  void SaveSettings() override;
  bool ValidateContents(std::string& AError) override;

  // The settings as the controls show them now.
  TInksealSettings ReadSettingsFromFrame() const;
  const std::string& SelectedThumbprint() const { return FSelectedThumbprint; }
  const std::string& SelectedClientCert() const { return FSelectedClientCert; }

  vcl::TGroupBox* gbProvider;
  vcl::TRadioButton* rbProviderToken;
  vcl::TRadioButton* rbProviderCertFile;
  vcl::TRadioButton* rbProviderAzure;
  vcl::TRadioButton* rbProviderServer;

  vcl::TGroupBox* gbToken;
  vcl::TLabel* lblCertificate;
  vcl::TComboBox* cbxCertificate;
  vcl::TButton* btnRefreshCertificates;
  vcl::TLabel* lblPin;
  vcl::TEdit* edtPin;

  vcl::TGroupBox* gbCertFile;
  vcl::TLabel* lblCertFile;
  vcl::TEdit* edtCertFile;
  vcl::TButton* btnCertFile;
  vcl::TLabel* lblCsp;
  vcl::TComboBox* cbxCsp;
  vcl::TLabel* lblContainer;
  vcl::TComboBox* cbxContainer;
  vcl::TLabel* lblFilePassword;
  vcl::TEdit* edtFilePassword;

  vcl::TGroupBox* gbAzure;
  vcl::TLabel* lblDlib;
  vcl::TEdit* edtAzureDlib;
  vcl::TButton* btnAzureDlib;
  vcl::TLabel* lblMetadata;
  vcl::TEdit* edtAzureMetadata;
  vcl::TButton* btnAzureMetadata;

  vcl::TGroupBox* gbCodeSignServer;
  vcl::TLabel* lblServerUrl;
  vcl::TEdit* edtServerUrl;
  vcl::TButton* btnCheckConnection;
  vcl::TLabel* lblServerAlias;
  vcl::TEdit* edtServerAlias;
  vcl::TButton* btnSelectAlias;
  vcl::TLabel* lblServerAuth;
  vcl::TRadioButton* rbAuthToken;
  vcl::TRadioButton* rbAuthClientCert;
  vcl::TLabel* lblServerToken;
  vcl::TButton* btnStoreToken;
  vcl::TButton* btnRemoveToken;
  vcl::TLabel* lblClientCert;
  vcl::TComboBox* cbxClientCert;
  vcl::TLabel* lblLoginState;
  vcl::TLabel* lblServerTimeout;
  vcl::TEdit* edtServerTimeout;
  vcl::TLinkLabel* lnkServerProduct;
  vcl::TLabel* lblFarquill;

  vcl::TGroupBox* gbServerNotInstalled;
  vcl::TLabel* lblServerNotInstalled;
  vcl::TLinkLabel* lnkServerNotInstalledProduct;

  vcl::TGroupBox* gbGeneral;
  vcl::TLabel* lblSignTool;
  vcl::TEdit* edtSignTool;
  vcl::TButton* btnSignTool;
  vcl::TLabel* lblTimestamp;
  vcl::TEdit* edtTimestamp;
  vcl::TLabel* lblDigest;
  vcl::TComboBox* cbxDigest;
  vcl::TLabel* lblTimeout;
  vcl::TEdit* edtTimeout;
  vcl::TCheckBox* chkVerify;
  vcl::TLabel* lblAdditional;
  vcl::TEdit* edtAdditional;

  vcl::TOpenDialog* dlgOpen;

  // Event handlers of the page.
  void rbProviderClick(vcl::TObject* Sender);
  void rbServerAuthClick(vcl::TObject* Sender);
  void edtServerUrlChange(vcl::TObject* Sender);
  void cbxCertificateChange(vcl::TObject* Sender);
  void cbxClientCertChange(vcl::TObject* Sender);
  void cbxCspChange(vcl::TObject* Sender);
  void btnRefreshCertificatesClick(vcl::TObject* Sender);
  void btnBrowseClick(vcl::TObject* Sender);
  void btnStoreTokenClick(vcl::TObject* Sender);
  void btnRemoveTokenClick(vcl::TObject* Sender);
  void btnSelectAliasClick(vcl::TObject* Sender);
  void btnCheckConnectionClick(vcl::TObject* Sender);
  void lnkServerProductLinkClick(vcl::TObject* Sender, const std::string& ALink, vcl::TSysLinkType ALinkType);

 private:
  void FillCertificates();
  void FillClientCertificates();
  void FillProviders();
  void FillContainers();
  void UpdateGroupVisibility();
  void UpdateServerState();
  bool ServerAddressUsable() const;

  std::vector<lib::TZantCertificate> FCertificates;
  std::string FSelectedThumbprint;
  std::vector<lib::TZantCertificate> FClientCertificates;
  std::string FSelectedClientCert;
  bool FLoading = false;
};

// Shows an editable drop-down's equal item, or the text itself when it lists none, so that a name this
// machine does not know survives.
void ShowComboText(vcl::TComboBox* ACombo, const std::string& AText);

}  // namespace zant::inkseal
