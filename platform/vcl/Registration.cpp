// What form files need of the headless VCL: its classes by name, the identifiers of colours and cursors, and
// the published properties of fonts and status panels.
#include "vcl/ActnList.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/Grids.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/ProgressCtrls.h"
#include "vcl/Samples.Spin.h"
#include "vcl/StdCtrls.h"

namespace vcl {
namespace {

// Fills the lookup tables a form loader needs, as a side effect of initialising one constant at
// the end. That initialiser calls the two registration functions and then the two table functions,
// left to right, during static initialisation. Classes go in as a name with a factory, identifiers
// as names with integer values under a type name, and properties as tables of getters and setters.
// The type name "TColor" links two of these steps, since the font's colour property refers to the
// identifiers registered under it.
void RegisterStandardClasses() {
// The # operator turns the type's own spelling into the registered name, so ZANT_REGISTER(TForm)
// passes "TForm" together with the factory for TForm and the two can't drift apart. A new class
// needs one line here and its header among the includes.
#define ZANT_REGISTER(T) RegisterClass(#T, ComponentFactoryOf<T>())
  ZANT_REGISTER(TForm);
  ZANT_REGISTER(TFrame);
  ZANT_REGISTER(TDataModule);
  ZANT_REGISTER(TPanel);
  ZANT_REGISTER(TLabel);
  ZANT_REGISTER(TLinkLabel);
  ZANT_REGISTER(TStaticText);
  ZANT_REGISTER(TEdit);
  ZANT_REGISTER(TButtonedEdit);
  ZANT_REGISTER(TMemo);
  ZANT_REGISTER(TButton);
  ZANT_REGISTER(TBitBtn);
  ZANT_REGISTER(TSpeedButton);
  ZANT_REGISTER(TCheckBox);
  ZANT_REGISTER(TRadioButton);
  ZANT_REGISTER(TListBox);
  ZANT_REGISTER(TCheckListBox);
  ZANT_REGISTER(TComboBox);
  ZANT_REGISTER(TGroupBox);
  ZANT_REGISTER(TRadioGroup);
  ZANT_REGISTER(TScrollBox);
  ZANT_REGISTER(TGridPanel);
  ZANT_REGISTER(TFlowPanel);
  ZANT_REGISTER(TBevel);
  ZANT_REGISTER(TShape);
  ZANT_REGISTER(TPaintBox);
  ZANT_REGISTER(TSplitter);
  ZANT_REGISTER(TImage);
  ZANT_REGISTER(TTimer);
  ZANT_REGISTER(TMainMenu);
  ZANT_REGISTER(TPopupMenu);
  ZANT_REGISTER(TMenuItem);
  ZANT_REGISTER(TActionList);
  ZANT_REGISTER(TAction);
  ZANT_REGISTER(TImageList);
  ZANT_REGISTER(TListView);
  ZANT_REGISTER(TTreeView);
  ZANT_REGISTER(TPageControl);
  ZANT_REGISTER(TTabSheet);
  ZANT_REGISTER(TTabControl);
  ZANT_REGISTER(TToolBar);
  ZANT_REGISTER(TToolButton);
  ZANT_REGISTER(TStatusBar);
  ZANT_REGISTER(TCoolBar);
  ZANT_REGISTER(TProgressBar);
  ZANT_REGISTER(TTrackBar);
  ZANT_REGISTER(TUpDown);
  ZANT_REGISTER(TSpinEdit);
  ZANT_REGISTER(TDrawGrid);
  ZANT_REGISTER(TStringGrid);
#undef ZANT_REGISTER
}

void RegisterIdentifiers() {
  // The type name is the key that ties these identifiers to a property, so it must match the
  // string given to props::Integer in FontTable letter for letter.
  RegisterIntegerConsts(
      "TColor",
      {{"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive}, {"clNavy", clNavy},
       {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray}, {"clSilver", clSilver}, {"clRed", clRed},
       {"clLime", clLime}, {"clYellow", clYellow}, {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua},
       {"clWhite", clWhite}, {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue}, {"clCream", clCream},
       {"clMedGray", clMedGray}, {"clNone", clNone}, {"clDefault", clDefault}, {"clScrollBar", clScrollBar},
       {"clBackground", clBackground}, {"clActiveCaption", clActiveCaption}, {"clInactiveCaption", clInactiveCaption},
       {"clMenu", clMenu}, {"clWindow", clWindow}, {"clWindowFrame", clWindowFrame}, {"clMenuText", clMenuText},
       {"clWindowText", clWindowText}, {"clCaptionText", clCaptionText}, {"clActiveBorder", clActiveBorder},
       {"clInactiveBorder", clInactiveBorder}, {"clAppWorkSpace", clAppWorkSpace}, {"clHighlight", clHighlight},
       {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace}, {"clBtnShadow", clBtnShadow},
       {"clGrayText", clGrayText}, {"clBtnText", clBtnText}, {"clInactiveCaptionText", clInactiveCaptionText},
       {"clBtnHighlight", clBtnHighlight}, {"cl3DDkShadow", cl3DDkShadow}, {"cl3DLight", cl3DLight},
       {"clInfoText", clInfoText}, {"clInfoBk", clInfoBk}, {"clHotLight", clHotLight},
       {"clGradientActiveCaption", clGradientActiveCaption},
       {"clGradientInactiveCaption", clGradientInactiveCaption}, {"clMenuHighlight", clMenuHighlight},
       {"clMenuBar", clMenuBar}});
  RegisterIntegerConsts(
      "TCursor",
      {{"crDefault", crDefault}, {"crNone", crNone}, {"crArrow", crArrow}, {"crCross", crCross},
       {"crIBeam", crIBeam}, {"crSizeNESW", crSizeNESW}, {"crSizeNS", crSizeNS}, {"crSizeNWSE", crSizeNWSE},
       {"crSizeWE", crSizeWE}, {"crUpArrow", crUpArrow}, {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
       {"crNoDrop", crNoDrop}, {"crHSplit", crHSplit}, {"crVSplit", crVSplit}, {"crNo", crNo},
       {"crAppStart", crAppStart}, {"crHelp", crHelp}, {"crHandPoint", crHandPoint}, {"crSizeAll", crSizeAll}});
  // The values are written out here as literals, so they have to be kept equal to whatever modal
  // result numbers the rest of the program uses.
  RegisterIntegerConsts("TModalResult", {{"mrNone", 0}, {"mrOk", 1}, {"mrCancel", 2}, {"mrAbort", 3}, {"mrRetry", 4},
                                         {"mrIgnore", 5}, {"mrYes", 6}, {"mrNo", 7}, {"mrClose", 8}});
}

// Built by hand because the set travels as one integer bit mask: a style whose Bits() is 5 is read
// as int64_t 5, and writing 5 back goes through FromBits(5) to the same set.
TPropInfo FontStyleProp() {
  TPropInfo p{"Style", tkSet, "TFontStyles", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, {}, {}};
  // The object must really be a TFont, because the cast result is used at once. The explicit
  // int64_t selects the integer alternative of TPropValue.
  p.Get = [](TObject* o) -> TPropValue { return static_cast<int64_t>(dynamic_cast<TFont*>(o)->Style().Bits()); };
  // std::get throws std::bad_variant_access when the value holds another alternative, in which
  // case the font keeps its old style.
  p.Set = [](TObject* o, const TPropValue& v) {
    dynamic_cast<TFont*>(o)->SetStyle(TFontStyles::FromBits(static_cast<uint64_t>(std::get<int64_t>(v))));
  };
  return p;
}

// The table is a function-local static, built on the first call; later calls return the same
// object.
const TPropertyTable& FontTable() {
  static TPropertyTable t("TFont", nullptr, &IsInstanceOf<TFont>,
                          {props::Integer<TFont>("Color", &TFont::Color, &TFont::SetColor, "TColor"),
                           props::Integer<TFont>("Height", &TFont::Height, &TFont::SetHeight),
                           props::String<TFont>("Name", &TFont::Name, &TFont::SetName),
                           [] {
                             // The descriptor has to be changed before it enters the initialiser
                             // list, hence the lambda that is called on the spot. Size keeps its
                             // getter and setter; only its Stored flag differs.
                             auto p = props::Integer<TFont>("Size", &TFont::Size, &TFont::SetSize);
                             p.Stored = false;  // the form file holds Height
                             return p;
                           }(),
                           FontStyleProp()});
  return t;
}

const TPropertyTable& StatusPanelTable() {
  // The enum names carry no numbers, so their order is what ties them to values: taCenter stands
  // third, at position 2. Keep each list in the order of its enumeration.
  static TPropertyTable t(
      "TStatusPanel", nullptr, &IsInstanceOf<TStatusPanel>,
      {props::Enum<TStatusPanel>("Alignment", "TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"},
                                 &TStatusPanel::Alignment, &TStatusPanel::SetAlignment),
       props::Enum<TStatusPanel>("Style", "TStatusPanelStyle", {"psText", "psOwnerDraw"}, &TStatusPanel::Style,
                                 &TStatusPanel::SetStyle),
       props::String<TStatusPanel>("Text", &TStatusPanel::Text, &TStatusPanel::SetText),
       props::Integer<TStatusPanel>("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth)});
  return t;
}

// The comma operator discards every result but the final true, so the constant exists only for the
// calls. They run during static initialisation, so whatever state the registration functions use
// must be ready by then.
const bool kRegistered = (RegisterStandardClasses(), RegisterIdentifiers(), FontTable(), StatusPanelTable(), true);

}  // namespace
}  // namespace vcl
