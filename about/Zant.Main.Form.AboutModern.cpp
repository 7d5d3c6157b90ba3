// The About dialog and the export that shows it.
#include "Zant.Main.Form.AboutModern.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "vcl/ShellApi.h"
#include "vcl/Windows.h"
#include "win/Modules.h"
#include "win/Resources.h"

namespace zant::about {

using namespace vcl;

namespace {

// Builds the About dialog in code, fills it from the record a caller passes in and shows it
// modally. ShowZantAboutDialog is the way in: it sets the language, creates and localises the
// form, calls ApplyInfo and returns how the dialog was closed. The constructor lays out the
// controls with what LoadAboutSettings finds in the resources; ApplyInfo then puts the caller's
// texts over these defaults, measures the labels and has BuildPluginList make one row per plug-in.
// Clicked links pass through OpenLink, and no exception leaves the export.
constexpr const char* kDefaultProduct = "Zant Tool-Suite for Delphi";
constexpr TColor kHeaderColor = RGB(43, 43, 51);
// Labels inside a row or the scroll box are cut by their parent, not by a width of their own.
constexpr int kUnbounded = 1 << 14;

// The bytes of one of this library's RCDATA resources; empty when it is missing.
std::string ResourceBytes(const char* AName) {
  const win::HMODULE module = win::HInstance();
  const win::HRSRC res = win::FindResource(module, AName, win::RT_RCDATA);
  if (!res) return {};
  // Resource memory belongs to the module, so it is copied and not freed; the explicit length
  // keeps zero bytes inside a PNG.
  const auto* bytes = static_cast<const char*>(win::LockResource(win::LoadResource(module, res)));
  return bytes ? std::string(bytes, win::SizeofResource(module, res)) : std::string();
}

// A PNG of this library's resources into AImage; a missing or unreadable one leaves it empty (decoration only).
void LoadPicture(TImage* AImage, const char* AName) {
  const std::string bytes = ResourceBytes(AName);
  if (bytes.empty()) return;
  try {
    TPngImage png;
    png.LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    AImage->Picture()->SetGraphic(&png);
  } catch (const rtl::Exception&) {
    AImage->Picture()->SetGraphic(nullptr);
  }
}

// An empty text counts as missing: a caller without a version resource hands over "" rather than nil.
std::string TextOr(const char16_t* AText, const std::string& ADefault) {
  return AText && *AText ? rtl::Utf16ToUtf8(AText) : ADefault;
}

// A pixel-for-pixel copy of the caller's bitmap; nullptr when the handle holds none.
std::unique_ptr<TBitmap> CopyBitmap(HBITMAP AHandle) {
  const TBitmap* source = BitmapFromHandle(AHandle);
  if (!source || source->Empty()) return nullptr;
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(source);
  return copy;
}

TLabel* NewLabel(TComponent* AOwner, TWinControl* AParent, const std::string& AName, int ALeft, int ATop) {
  auto* label = new TLabel(AOwner);
  // Names must be unique within an owner, so the labels of repeated rows go without one.
  if (!AName.empty()) label->SetName(AName);
  label->SetParent(AParent);
  label->SetLeft(ALeft);
  label->SetTop(ATop);
  return label;
}

// The size the label's text takes as it is painted, as AutoSize gives it on Windows (the headless label
// measures with fixed metrics); single lines are cut at AMaxWidth.
void FitLabel(TLabel* ALabel, int AMaxWidth) {
  TBitmap probe(1, 1);
  TCanvas* canvas = probe.Canvas();
  // The measure holds for the font and caption of this moment: set both before the call, and call
  // again after a change. Empty text is measured as a blank and so keeps the height of a line.
  canvas->Font()->Assign(ALabel->Font());
  TRect r{0, 0, 0, 0};
  canvas->DrawText(ALabel->Caption().empty() ? std::string(" ") : ALabel->Caption(), r, DT_CALCRECT | DT_NOPREFIX);
  // Off first, or the label would put its own size over these bounds.
  ALabel->SetAutoSize(false);
  ALabel->SetBounds(ALabel->Left(), ALabel->Top(), std::max(1, std::min(r.Width(), AMaxWidth)), r.Height());
}

void UseFont(TControl* AControl, const std::string& AName, int AHeight, TColor AColor) {
  AControl->Font()->SetName(AName);
  // A negative height is the character height without the leading above it, so 12 means 12 pixels
  // of text.
  AControl->Font()->SetHeight(-AHeight);
  AControl->Font()->SetColor(AColor);
}

}  // namespace

TAboutSettings LoadAboutSettings() {
  TAboutSettings settings;
  rtl::TJson json;
  if (!rtl::JsonTryParse(ResourceBytes("ABOUTSETTINGS"), json)) return settings;
  settings.CompanyName = rtl::JsonGetStr(json, "companyName");
  // Two steps, so that either kind of line end becomes one "\r\n"; replacing "\n" directly would
  // turn "\r\n" into "\r\r\n".
  const std::string lines = rtl::StringReplace(rtl::JsonGetStr(json, "address"), "\r\n", "\n", rtl::rfReplaceAll);
  settings.Address = rtl::StringReplace(lines, "\n", "\r\n", rtl::rfReplaceAll);
  settings.Email = rtl::JsonGetStr(json, "email");
  settings.Website = rtl::JsonGetStr(json, "website");
  return settings;
}

// ShellExecute would also start programs and open files, and link texts can come from the caller,
// so anything without one of the three prefixes is refused. True means that the shell was asked,
// not that a page opened.
bool OpenLink(const std::string& AText) {
  if (!rtl::StartsText("http://", AText) && !rtl::StartsText("https://", AText) && !rtl::StartsText("mailto:", AText))
    return false;
  ShellExecute(nullptr, "open", AText, "", "", SW_SHOWNORMAL);
  return true;
}

// Has to be asked before any other field of the record is read. A null pointer or a stated size
// under 64 counts as no information, and the dialog falls back to its defaults.
bool HasAboutInfo(const TZantAboutInfo* AInfo) { return AInfo && AInfo->StructSize >= 64; }

// Compares the whole tag: "DE" matches, "de-DE" does not.
bool WantsGerman(const TZantAboutInfo* AInfo) {
  if (!HasAboutInfo(AInfo)) return false;
  const char16_t* tag = AInfo->LanguageTag;
  return tag && rtl::SameText(rtl::Utf16ToUtf8(tag), "de");
}

// FOwnerWindow is set before the body runs because CreateParams reads it when the window is
// created, and FSettings because the address and e-mail labels take their text from it.
TfrmZantAboutModern::TfrmZantAboutModern(TComponent* AOwner, rtl::HWND AOwnerWindow)
    : TForm(AOwner), FOwnerWindow(AOwnerWindow), FSettings(LoadAboutSettings()) {
  SetName("frmZantAboutModern");
  SetBorderStyle(bsDialog);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetColor(clWindow);
  UseFont(this, "Segoe UI", 12, clWindowText);
  SetCaption("About Zant");
  SetClientWidth(631);
  SetClientHeight(466);
  OnMouseWheel = TMouseWheelEvent::Bind<&TfrmZantAboutModern::FormMouseWheel>(this);

  pnlHeader = new TPanel(this);
  pnlHeader->SetName("pnlHeader");
  pnlHeader->SetParent(this);
  pnlHeader->SetAlign(alTop);
  pnlHeader->SetHeight(110);
  pnlHeader->SetBevelOuter(bvNone);
  // A panel takes its name as caption, which would otherwise show in the header.
  pnlHeader->SetShowCaption(false);
  pnlHeader->SetParentBackground(false);
  pnlHeader->SetColor(kHeaderColor);
  // Created before the labels of the header, so they are painted over it.
  Image2 = new TImage(this);
  Image2->SetName("Image2");
  Image2->SetParent(pnlHeader);
  Image2->SetAlign(alClient);
  Image2->SetStretch(true);
  LoadPicture(Image2, "ABOUTHEADER");
  lblProduct = NewLabel(this, pnlHeader, "lblProduct", 24, 16);
  // An ampersand in the caller's text shows as such instead of underlining the next letter.
  lblProduct->SetShowAccelChar(false);
  lblProduct->SetTransparent(true);
  UseFont(lblProduct, "Segoe UI Semibold", 27, clWhite);
  lblTagline = NewLabel(this, pnlHeader, "lblTagline", 26, 62);
  lblTagline->SetTransparent(true);
  UseFont(lblTagline, "Segoe UI", 13, RGB(210, 210, 210));
  lblTagline->SetCaption("Plugins that make Delphi better");
  lblVersion = NewLabel(this, pnlHeader, "lblVersion", 0, 0);
  // Fixed bounds with right alignment keep the text's right edge 24 from the border: 367 + 240 =
  // 607 of 631.
  lblVersion->SetAutoSize(false);
  lblVersion->SetShowAccelChar(false);
  lblVersion->SetTransparent(true);
  lblVersion->SetAlignment(taRightJustify);
  UseFont(lblVersion, "Segoe UI Semibold", 14, RGB(255, 184, 64));
  lblVersion->SetBounds(631 - 24 - 240, 26, 240, 20);
  lblVersion->SetAnchors({akTop, akRight});

  pnlFooter = new TPanel(this);
  pnlFooter->SetName("pnlFooter");
  pnlFooter->SetParent(this);
  pnlFooter->SetAlign(alBottom);
  pnlFooter->SetHeight(56);
  pnlFooter->SetBevelOuter(bvNone);
  pnlFooter->SetShowCaption(false);
  pnlFooter->SetParentBackground(false);
  pnlFooter->SetColor(kHeaderColor);
  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(pnlFooter);
  Image1->SetBounds(16, 8, 40, 40);
  Image1->SetProportional(true);
  Image1->SetCenter(true);
  Image1->SetTransparent(true);
  LoadPicture(Image1, "ABOUTFOOTER");
  lblCopyright = NewLabel(this, pnlFooter, "lblCopyright", 66, 21);
  lblCopyright->SetShowAccelChar(false);
  lblCopyright->SetTransparent(true);
  lblCopyright->SetAnchors({akLeft, akBottom});
  UseFont(lblCopyright, "Segoe UI", 12, RGB(150, 150, 150));
  btnClose = new TButton(this);
  btnClose->SetName("btnClose");
  btnClose->SetParent(pnlFooter);
  btnClose->SetCaption("close");
  btnClose->SetWidth(110);
  btnClose->SetHeight(32);
  btnClose->Margins()->SetBounds(20, 12, 20, 12);
  btnClose->SetAlignWithMargins(true);
  btnClose->SetAlign(alRight);
  btnClose->SetDefault(true);
  // Enter and Esc both press this button and so end with mrOk; closing by the title bar does not.
  btnClose->SetCancel(true);
  btnClose->SetModalResult(mrOk);

  ZantLogo1 = new TZantLogo(this);
  ZantLogo1->SetName("ZantLogo1");
  ZantLogo1->SetParent(this);
  ZantLogo1->SetAlign(alRight);
  ZantLogo1->SetWidth(278);
  ZantLogo1->SetColor(RGB(248, 248, 248));
  ZantLogo1->SetDepth(50);
  ZantLogo1->SetLightAzimuthDeg(30);
  ZantLogo1->SetLightElevationDeg(50);

  pgcContent = new TPageControl(this);
  pgcContent->SetName("pgcContent");
  pgcContent->SetParent(this);
  pgcContent->SetAlign(alClient);
  tsInfo = new TTabSheet(this);
  tsInfo->SetName("tsInfo");
  tsInfo->SetPageControl(pgcContent);
  tsInfo->SetCaption("Info");
  tsPlugins = new TTabSheet(this);
  tsPlugins->SetName("tsPlugins");
  tsPlugins->SetPageControl(pgcContent);
  tsPlugins->SetCaption("Plugins");
  pgcContent->SetActivePage(tsInfo);
  // Pages keep the bounds a form file gives them: a hidden page is not aligned until it is shown, and the
  // plug-in rows take their width from the list on the hidden page.
  const int tabs = pgcContent->TabHeight();
  for (TTabSheet* page : {tsInfo, tsPlugins})
    page->SetBounds(4, tabs + 4, pgcContent->Width() - 8, pgcContent->Height() - tabs - 8);

  lblCompany = NewLabel(this, tsInfo, "lblCompany", 16, 16);
  lblCompany->SetShowAccelChar(false);
  UseFont(lblCompany, "Segoe UI", 21, clWindowText);
  lblAddress = NewLabel(this, tsInfo, "lblAddress", 16, 54);
  lblAddress->SetShowAccelChar(false);
  UseFont(lblAddress, "Segoe UI", 12, clGrayText);
  lblAddress->SetCaption(FSettings.Address);
  // Left empty here; ApplyInfo decides between the caller's site and the one in the settings.
  // Address and e-mail come from the settings alone.
  lblWebsite = MakeLink(this, tsInfo, "lblWebsite", 16, 114, "");
  lblWebsite->OnClick = TNotifyEvent::Bind<&TfrmZantAboutModern::lblWebsiteClick>(this);
  lblEmail = MakeLink(this, tsInfo, "lblEmail", 16, 136, FSettings.Email);
  lblEmail->OnClick = TNotifyEvent::Bind<&TfrmZantAboutModern::lblEmailClick>(this);

  sbPlugins = new TScrollBox(this);
  sbPlugins->SetName("sbPlugins");
  sbPlugins->SetParent(tsPlugins);
  sbPlugins->SetAlign(alClient);
  sbPlugins->SetBorderSingle(false);
  sbPlugins->SetColor(clWindow);
  sbPlugins->HorzScrollBar()->SetVisible(false);
  // A scroll box would scroll by its own steps under the mouse; the dialog's rule holds there too.
  sbPlugins->OnMouseWheel = TMouseWheelEvent::Bind<&TfrmZantAboutModern::FormMouseWheel>(this);
}

void TfrmZantAboutModern::CreateParams(TCreateParams& AParams) {
  TForm::CreateParams(AParams);
  // With a window given, the dialog is owned by it: it stays in front of it and has no taskbar
  // button of its own. Without one the form's defaults remain.
  if (!FOwnerWindow) return;
  AParams.WndParent = FOwnerWindow;
  AParams.ExStyle &= ~WS_EX_APPWINDOW;
}

TLabel* TfrmZantAboutModern::MakeLink(TComponent* AOwner, TWinControl* AParent, const std::string& AName, int ALeft,
                                      int ATop, const std::string& AText) {
  TLabel* link = NewLabel(AOwner, AParent, AName, ALeft, ATop);
  link->SetShowAccelChar(false);
  link->SetCaption(AText);
  link->Font()->SetColor(clHighlight);
  link->SetCursor(crHandPoint);
  link->OnMouseEnter = TNotifyEvent::Bind<&TfrmZantAboutModern::LinkMouseEnter>(this);
  link->OnMouseLeave = TNotifyEvent::Bind<&TfrmZantAboutModern::LinkMouseLeave>(this);
  return link;
}

void TfrmZantAboutModern::ApplyInfo(const TZantAboutInfo* AInfo) {
  const bool has = HasAboutInfo(AInfo);
  lblProduct->SetCaption(has ? TextOr(AInfo->ProductName, kDefaultProduct) : kDefaultProduct);
  lblVersion->SetCaption("Version " + (has ? TextOr(AInfo->Version, "?") : std::string("?")));
  lblCompany->SetCaption(has ? TextOr(AInfo->Company, FSettings.CompanyName) : FSettings.CompanyName);
  lblCopyright->SetCaption(has ? TextOr(AInfo->Copyright, "") : std::string());
  FWebsite = has ? TextOr(AInfo->Website, FSettings.Website) : FSettings.Website;
  lblWebsite->SetCaption(FWebsite);
  const int page = pgcContent->ClientWidth() - 2 * 16;
  for (TLabel* label : {lblCompany, lblAddress, lblWebsite, lblEmail}) FitLabel(label, page);
  FitLabel(lblProduct, ClientWidth() - 2 * 24);
  FitLabel(lblTagline, ClientWidth() - 2 * 24);
  FitLabel(lblCopyright, ClientWidth() - lblCopyright->Left() - btnClose->Width() - 40);
  BuildPluginList(AInfo);
}

// Starts by freeing what the list holds, from the end because each Free shortens it, so a repeated
// call does not double the rows.
void TfrmZantAboutModern::BuildPluginList(const TZantAboutInfo* AInfo) {
  while (sbPlugins->ControlCount() > 0) sbPlugins->Controls(sbPlugins->ControlCount() - 1)->Free();
  // A negative count or a null array gives the same notice as an empty list.
  const int count = HasAboutInfo(AInfo) && AInfo->PluginCount > 0 && AInfo->Plugins ? AInfo->PluginCount : 0;
  if (count == 0) {
    TLabel* none = NewLabel(sbPlugins, sbPlugins, "", 16, 16);
    none->SetCaption(plugin::Loc("About.NoPlugins", "No plugins registered."));
    none->Font()->SetColor(clGrayText);
    FitLabel(none, kUnbounded);
    return;
  }
  const TZantPluginInfo* plugins = AInfo->Plugins;
  for (int i = 0; i < count; ++i) AddPluginRow(i, plugins[i]);
}

void TfrmZantAboutModern::AddPluginRow(int AIndex, const TZantPluginInfo& APlugin) {
  // The row owns its children, so freeing the row in BuildPluginList frees them too.
  auto* row = new TPanel(sbPlugins);
  row->SetParent(sbPlugins);
  row->SetBevelOuter(bvNone);
  row->SetShowCaption(false);
  row->SetParentColor(true);
  // Rows are 64 apart and 56 high: row 2 runs from 136 to 192. Anchored on both sides, they follow
  // the width of the list.
  row->SetBounds(8, AIndex * 64 + 8, sbPlugins->ClientWidth() - 24, 56);
  row->SetAnchors({akLeft, akTop, akRight});

  auto* image = new TImage(row);
  image->SetParent(row);
  image->SetBounds(0, 2, 48, 48);
  image->SetCenter(true);
  image->SetProportional(true);
  image->SetStretch(true);
  if (APlugin.Image) {
    try {
      if (std::unique_ptr<TBitmap> copy = CopyBitmap(APlugin.Image)) image->Picture()->SetGraphic(copy.get());
    } catch (const rtl::Exception&) {
      image->Picture()->SetGraphic(nullptr);
    }
  }

  TLabel* name = NewLabel(row, row, "", 60, 2);
  name->SetShowAccelChar(false);
  name->Font()->SetStyle({fsBold});
  name->SetCaption(TextOr(APlugin.PluginName, plugin::Loc("About.UnnamedPlugin", "(unnamed plugin)")) + "   v" +
                   TextOr(APlugin.Version, "?"));
  FitLabel(name, kUnbounded);

  const std::string url = TextOr(APlugin.WebURL, "");
  if (!url.empty()) {
    TLabel* link = MakeLink(row, row, "", 60, 24, url);
    link->OnClick = TNotifyEvent::Bind<&TfrmZantAboutModern::PluginLinkClick>(this);
    FitLabel(link, kUnbounded);
  }
}

void TfrmZantAboutModern::FormMouseWheel(TObject*, TShiftState, int WheelDelta, TPoint, bool& Handled) {
  if (pgcContent->ActivePage() != tsPlugins || !sbPlugins->HandleAllocated()) return;
  TControlScrollBar* bar = sbPlugins->VertScrollBar();
  // Windows reports 120 for a notch, positive away from the user, so one notch up moves the list
  // back by 120, almost two rows. Handled then stops the scroll box from adding its own step.
  bar->SetPosition(bar->Position() - WheelDelta);
  Handled = true;
}

void TfrmZantAboutModern::LinkMouseEnter(TObject* Sender) {
  if (auto* link = dynamic_cast<TLabel*>(Sender)) link->Font()->SetStyle(link->Font()->Style() + TFontStyles{fsUnderline});
}

void TfrmZantAboutModern::LinkMouseLeave(TObject* Sender) {
  if (auto* link = dynamic_cast<TLabel*>(Sender)) link->Font()->SetStyle(link->Font()->Style() - TFontStyles{fsUnderline});
}

void TfrmZantAboutModern::lblWebsiteClick(TObject*) { OpenLink(FWebsite); }

void TfrmZantAboutModern::lblEmailClick(TObject*) { OpenLink("mailto:" + lblEmail->Caption()); }

// The caption is the address, so one handler serves every row.
void TfrmZantAboutModern::PluginLinkClick(TObject* Sender) {
  if (auto* link = dynamic_cast<TLabel*>(Sender)) OpenLink(link->Caption());
}

}  // namespace zant::about

namespace {

// Frees the form however the call ends; a failure while freeing is swallowed like any other.
struct TFormScope {
  zant::about::TfrmZantAboutModern* Form = nullptr;
  ~TFormScope() {
    // A destructor that throws ends the process, so nothing may leave it.
    try {
      if (Form) Form->Free();
    } catch (...) {
    }
  }
};

}  // namespace

// Returns -1 when the dialog ended with mrOk and 0 otherwise, a failure included. Callers may be
// written in another language, so exceptions stop here.
extern "C" ZANT_EXPORT int32_t ShowZantAboutDialog(rtl::HWND AParent, const zant::host::TZantAboutInfo* AInfo) {
  try {
    // Comes first, as the localising and the texts of the list depend on the language.
    zant::plugin::SetGermanUI(zant::about::WantsGerman(AInfo));
    // Declared before the form exists, so a failure in any later step still frees it.
    TFormScope scope;
    scope.Form = vcl::CreateForm<zant::about::TfrmZantAboutModern>(nullptr, AParent);
    // Before ApplyInfo, so that the caller's texts are put in last and labels are measured with
    // their final words.
    zant::plugin::LocalizeComponent(scope.Form);
    scope.Form->ApplyInfo(AInfo);
    return scope.Form->ShowModal() == vcl::mrOk ? -1 : 0;
  } catch (...) {
    return 0;
  }
}
