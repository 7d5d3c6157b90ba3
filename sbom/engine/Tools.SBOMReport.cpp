// The PDF report of an SBOM, drawn with the component pack's PDF library; installs the engine's report hooks.
#include "Tools.SBOMReport.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "SBOM.DLLExports.h"
#include "Tools.LOG.h"
#include "Tools.global.h"
#include "pdf/PDFLib.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::sbom {

namespace {

using pdf::TPDFGraphics;

// Colours come in two roles: the accent, dark and text shades draw the content, while the muted
// and rule shades serve labels, small print, the running header and footer, and thin separators.
constexpr pdf::TPDFColor kAccent = 0xFF3366CC;
constexpr pdf::TPDFColor kDark = 0xFF333333;
constexpr pdf::TPDFColor kText = 0xFF444444;
constexpr pdf::TPDFColor kMuted = 0xFF999999;
constexpr pdf::TPDFColor kRule = 0xFFCCCCCC;

// The title block runs from kLeft to PageWidth() - kLeft, but the table uses the fixed
// kTableRight. The two agree only for the portrait A4 page set in Run, so a change of page size or
// margin must also adjust kTableRight, kColumns and the detail positions.
constexpr double kLeft = 50;
constexpr double kLabelRight = 140;
constexpr double kTop = 50;
constexpr double kBottomMargin = 50;
constexpr double kTableRight = 545;
// Equals the left edge of the Component column, so the detail lines of a row stand under its name
// and not under its number. The reference type takes the 80 units up to kRefTypeRight, where the
// URL begins.
constexpr double kDetailLeft = 81;
constexpr double kRefTypeRight = 161;

struct TColumn {
  double From;
  double To;
};
// Left and right edge of each column, with a gap of 3 between neighbours (78 to 81, 253 to 256).
// The array is parallel to kColumnTitles and to the cells array in DrawComponentRow: a new column
// needs an entry at the same index in all three.
constexpr TColumn kColumns[] = {{50, 78}, {81, 253}, {256, 323}, {326, 428}, {431, 545}};
constexpr const char* kColumnTitles[] = {"#", "Component", "Version", "License", "Publisher"};

// One table row, already reduced to text. An empty detail field takes no space: RowHeight and
// DrawComponentRow both skip it. ExtRefs holds one "type: url" line per reference, separated by
// line feeds.
struct TComponentRow {
  std::string Name;
  std::string Version;
  std::string License;
  std::string Publisher;
  std::string Purl;
  std::string CompType;
  std::string Copyright;
  std::string Description;
  std::string ExtRefs;
};

// Receives the library's footer event. The handler is bound by pointer to an instance, so that
// instance has to live as long as the document is being drawn; Run keeps it as a local until after
// EndDocument.
class TFooterLineHelper {
 public:
  void BeforeDrawFooter(pdf::TTMSFNCPDFLib* Sender, int APageIndex, const std::string& AFooter,
                        const pdf::TRectF& ARect, TPDFGraphics& AGraphics, bool& ADefaultDraw);
};

void TFooterLineHelper::BeforeDrawFooter(pdf::TTMSFNCPDFLib*, int, const std::string&, const pdf::TRectF& ARect,
                                         TPDFGraphics& AGraphics, bool&) {
  AGraphics.Stroke = {kRule, 0.5};
  AGraphics.DrawLine({ARect.Left, ARect.Top - 4}, {ARect.Right, ARect.Top - 4});
}

// A member's text: a string's content, a number's or Boolean's literal, empty otherwise.
std::string ValueText(const rtl::TJson& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return {};
}

// Accepts null and non-objects, which lets Run chain lookups through missing parents: without
// "metadata", the component is null and each text read from it is simply empty.
std::string Text(const rtl::TJson* object, const char* key) {
  if (!object || !object->is_object()) return {};
  auto it = object->find(key);
  return it == object->end() ? std::string() : ValueText(*it);
}

// Returns the member only when it has the wanted kind, otherwise null, so a value of the wrong
// type is treated like a missing one. The pointer leads into the document itself and is valid only
// while that document is alive and unmodified.
const rtl::TJson* Member(const rtl::TJson* object, const char* key, bool wantArray) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  if (it == object->end()) return nullptr;
  return (wantArray ? it->is_array() : it->is_object()) ? &*it : nullptr;
}
const rtl::TJson* ObjectMember(const rtl::TJson* object, const char* key) { return Member(object, key, false); }
const rtl::TJson* ArrayMember(const rtl::TJson* object, const char* key) { return Member(object, key, true); }

void SetReportFont(TPDFGraphics& g, double size, pdf::TPDFFontStyles style, pdf::TPDFColor color) {
  g.Font = {"Arial", size, style, color};
}

void DrawRule(TPDFGraphics& g, double xFrom, double xTo, double y, double width, pdf::TPDFColor color) {
  g.Stroke = {color, width};
  g.DrawLine({xFrom, y}, {xTo, y});
}

void DrawIn(TPDFGraphics& g, const std::string& text, double left, double top, double right, double height,
            pdf::TPDFTextAlign align = pdf::gtaLeading) {
  g.Alignment = align;
  g.DrawText(text, {left, top, right, top + height});
}

// Counts line feeds plus one, so "a\nb" gives 2 and an empty text 0. RowHeight reserves space by
// this number while DrawComponentRow draws the pieces of SplitString, so both must see the same
// lines.
int CountLines(const std::string& text) {
  if (text.empty()) return 0;
  return int(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Estimates the wrapped height at 80 UTF-16 units a line and 10 per line, without measuring the
// font. The division rounds down before the 1 is added: 79 units give one line (10), 80 give two
// (20), 200 give three (30).
double DescriptionHeight(const std::string& description) {
  return double(rtl::Utf16Length(description) / 80 + 1) * 10;
}

// Must mirror DrawComponentRow part by part, because Run breaks pages and advances by this result.
// With a purl and two references it is 14 + 8 + 20 + 2 = 44: the details start at 12, end at 40,
// and the rule is drawn at 43.5. A change to the height of a drawn part has to be made here too.
double RowHeight(const TComponentRow& row) {
  double h = 14;
  if (!row.Purl.empty()) h += 8;
  if (!row.Description.empty()) h += DescriptionHeight(row.Description);
  h += 10 * CountLines(row.ExtRefs);
  if (!row.Copyright.empty()) h += 8;
  if (h > 14) h += 2;
  return h;
}

// Takes up 16 units including its rule at y + 15; Run advances by that 16 after each call.
void DrawTableHeader(TPDFGraphics& g, double y) {
  SetReportFont(g, 7, pdf::fsBold, kDark);
  for (size_t i = 0; i < std::size(kColumns); ++i)
    DrawIn(g, kColumnTitles[i], kColumns[i].From, y, kColumns[i].To, 16, i == 0 ? pdf::gtaCenter : pdf::gtaLeading);
  DrawRule(g, kLeft, kTableRight, y + 15, 0.8, kDark);
}

// Draws one row with its top at y and does no page handling: the caller has already made sure of
// the space. After the cells, d moves down over the optional details in the same order in which
// RowHeight adds them.
void DrawComponentRow(TPDFGraphics& g, double y, int number, const TComponentRow& row) {
  SetReportFont(g, 7, 0, kText);
  const std::string cells[] = {std::to_string(number), row.Name, row.Version, row.License, row.Publisher};
  for (size_t i = 0; i < std::size(kColumns); ++i)
    DrawIn(g, cells[i], kColumns[i].From, y, kColumns[i].To, 14, i == 0 ? pdf::gtaCenter : pdf::gtaLeading);
  // The details begin 2 units above the end of the 14-unit cell line; RowHeight still counts the
  // full 14, which leaves space before the separator.
  double d = y + 12;
  if (!row.Purl.empty()) {
    SetReportFont(g, 5.5, 0, kMuted);
    DrawIn(g, row.Purl, kDetailLeft, d, kTableRight, 8);
    d += 8;
  }
  if (!row.Description.empty()) {
    const double h = DescriptionHeight(row.Description);
    SetReportFont(g, 7, pdf::fsItalic, kText);
    DrawIn(g, row.Description, kDetailLeft, d, kTableRight, h);
    d += h;
  }
  if (!row.ExtRefs.empty()) {
    for (const auto& line : rtl::SplitString(row.ExtRefs, "\n")) {
      // Splits at the first ": " only, so a later one stays within the URL. A reference without a
      // type arrives as ": url" and gives an empty label. Lines with no ": " can occur when a
      // value itself contains a line feed; they are drawn across the full detail width.
      size_t colon = line.find(": ");
      if (colon != std::string::npos) {
        SetReportFont(g, 7, 0, kMuted);
        DrawIn(g, line.substr(0, colon), kDetailLeft, d, kRefTypeRight, 10);
        SetReportFont(g, 7, 0, kText);
        DrawIn(g, line.substr(colon + 2), kRefTypeRight, d, kTableRight, 10);
      } else {
        SetReportFont(g, 7, 0, kText);
        DrawIn(g, line, kDetailLeft, d, kTableRight, 10);
      }
      d += 10;
    }
  }
  if (!row.Copyright.empty()) {
    SetReportFont(g, 5.5, 0, kMuted);
    DrawIn(g, "(c) " + row.Copyright, kDetailLeft, d, kTableRight, 8);
  }
  DrawRule(g, kLeft, kTableRight, y + RowHeight(row) - 0.5, 0.2, kRule);
}

// Missing members become empty strings, so an incomplete component still gets its row. The licence
// comes from FirstLicenseText, which takes the first entry only.
TComponentRow RowOf(const rtl::TJson& component) {
  TComponentRow row;
  row.Name = Text(&component, "name");
  row.Version = Text(&component, "version");
  row.License = FirstLicenseText(&component);
  row.Publisher = Text(&component, "publisher");
  row.Purl = Text(&component, "purl");
  row.CompType = Text(&component, "type");
  row.Copyright = Text(&component, "copyright");
  row.Description = Text(&component, "description");
  if (const rtl::TJson* refs = ArrayMember(&component, "externalReferences")) {
    for (const auto& ref : *refs) {
      if (!ref.is_object()) continue;
      // The separator goes before each reference except the first. Even an entry with neither type
      // nor url adds ": ", so ExtRefs is no longer empty afterwards and the next entry starts on
      // its own line.
      if (!row.ExtRefs.empty()) row.ExtRefs += '\n';
      row.ExtRefs += Text(&ref, "type") + ": " + Text(&ref, "url");
    }
  }
  return row;
}

// Joins the parts that are present with two spaces: name N, e-mail E and phone P give "N  <E>  P",
// and without a name the text starts at "<E>". The e-mail is tested before the brackets are added,
// since "<>" would no longer count as empty.
std::string ContactText(const rtl::TJson& contact) {
  std::string text = Text(&contact, "name");
  auto append = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "  ";
    text += part;
  };
  std::string email = Text(&contact, "email");
  if (!email.empty()) append("<" + email + ">");
  append(Text(&contact, "phone"));
  return text;
}

// The run-time library's exceptions know their class name; for other standard exceptions the log
// shows the plain word "Exception".
std::string ExceptionClassName(const std::exception& e) {
  if (const auto* rtlError = dynamic_cast<const rtl::Exception*>(&e)) return rtlError->ClassName();
  return "Exception";
}

// Draws the whole document; the page layout follows the report's fixed geometry.
class TReportWriter {
 public:
  explicit TReportWriter(pdf::TTMSFNCPDFLib& lib) : FLib(lib) {}

  void Run(const rtl::TJson& doc, const std::string& pdfFile);

 private:
  TPDFGraphics& G() { return FLib.Graphics(); }
  double Bottom() const { return FLib.PageHeight() - kBottomMargin; }
  // Resetting FY belongs to starting a page: FY is a position on the current page, and a page
  // begun directly through FLib would continue at the old height.
  void NewPage() {
    FLib.NewPage();
    FY = kTop;
  }
  // Title-block lines that would pass the page's end continue on a new page instead of being lost below it.
  void Room(double height) {
    if (FY + height > Bottom()) NewPage();
  }
  // The height is that of the text box and is what Room checks; step is how far FY moves on. Room
  // runs before anything is drawn, so label and value share a page. An empty label leaves the left
  // column blank, which continues a list under its first label.
  void LabelLine(const std::string& label, const std::string& value, double size, double height, double step) {
    Room(height);
    SetReportFont(G(), size, 0, kMuted);
    DrawIn(G(), label, kLeft, FY, kLabelRight, height);
    SetReportFont(G(), size, 0, kText);
    DrawIn(G(), value, kLabelRight, FY, FLib.PageWidth() - kLeft, height);
    FY += step;
  }

  pdf::TTMSFNCPDFLib& FLib;
  // Top of the next free space on the current page. Each drawing step in Run reads it and then
  // moves it on by the space it used.
  double FY = kTop;
};

// Works in three stages: read the values needed from the JSON, set up the library, then draw from
// top to bottom with FY as the cursor. Reading comes before BeginDocument, so an error while
// gathering data happens before any output is begun. None of the JSON members is required.
void TReportWriter::Run(const rtl::TJson& doc, const std::string& pdfFile) {
  const rtl::TJson* metadata = ObjectMember(&doc, "metadata");
  const rtl::TJson* component = ObjectMember(metadata, "component");
  const rtl::TJson* supplier = ObjectMember(component, "supplier");
  const rtl::TJson* components = ArrayMember(&doc, "components");
  const std::string name = Text(component, "name");
  const std::string version = Text(component, "version");
  const std::string group = Text(component, "group");
  const std::string description = Text(component, "description");
  const std::string publisher = Text(component, "publisher");
  const std::string copyright = Text(component, "copyright");
  const std::string purl = Text(component, "purl");
  const std::string license = FirstLicenseText(component);
  const std::string serial = Text(&doc, "serialNumber");
  const std::string specVersion = Text(&doc, "specVersion");
  const std::string supplierName = Text(supplier, "name");
  // ReadToolsFromJson takes a reference, so the null case has to be handled here.
  const std::vector<std::string> tools = metadata ? ReadToolsFromJson(*metadata) : std::vector<std::string>();
  std::string framework;
  if (const rtl::TJson* properties = ArrayMember(metadata, "properties")) {
    for (const auto& property : *properties) {
      // The first property of this name decides, even if its value is empty; the search stops
      // there.
      if (property.is_object() && Text(&property, "name") == "delphi.framework") {
        framework = Text(&property, "value");
        break;
      }
    }
  }
  std::vector<TComponentRow> rows;
  if (components)
    for (const auto& item : *components)
      if (item.is_object()) rows.push_back(RowOf(item));
  // A stable sort keeps components whose names differ only in case in document order, so the
  // numbering is the same on every run for the same SBOM. Entries that are not objects were
  // dropped before, and the heading's count leaves them out as well.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TComponentRow& a, const TComponentRow& b) { return rtl::CompareText(a.Name, b.Name) < 0; });

  TFooterLineHelper footerLine;
  // Page format, header, footer and event are set before BeginDocument and the first NewPage so
  // that they apply from the first page on.
  FLib.PageSize = pdf::psA4;
  FLib.PageOrientation = pdf::poPortrait;
  FLib.EmbedFonts = false;
  FLib.OnBeforeDrawFooter =
      pdf::TTMSFNCPDFLib::TBeforeDrawFooterEvent::Bind<&TFooterLineHelper::BeforeDrawFooter>(&footerLine);
  FLib.Header = "CycloneDX " + specVersion + " SBOM - " + name + " v" + version;
  FLib.HeaderAlignment = pdf::gtaCenter;
  FLib.HeaderFont = {"Arial", 7, 0, kMuted};
  FLib.Footer = "Raduro RAZE Ruvevidiv v" + GetOwnFileVersion() + " by " + "Valdrik Systems";
  FLib.FooterAlignment = pdf::gtaCenter;
  FLib.FooterFont = {"Arial", 7, 0, kMuted};
  FLib.PageNumberAlignment = pdf::gtaTrailing;
  FLib.PageNumberFont = {"Arial", 7, 0, kMuted};

  FLib.BeginDocument(pdfFile);
  NewPage();
  const double right = FLib.PageWidth() - kLeft;

  // The lines down to the description need no Room: they start at kTop on a fresh page and, with a
  // description, use 26 + 18 + 14 + 14 + 16 = 88 units, which puts FY at 138. From LabelLine on,
  // the number of lines depends on the data and the space is checked.
  SetReportFont(G(), 18, pdf::fsBold, kDark);
  DrawIn(G(), name, kLeft, FY, right, 24);
  FY += 26;
  SetReportFont(G(), 10, 0, kMuted);
  DrawIn(G(), version.empty() ? "Software Bill of Materials" : "Software Bill of Materials  v" + version, kLeft, FY,
         right, 14);
  FY += 18;
  SetReportFont(G(), 7, 0, kMuted);
  DrawIn(G(), "Generated " + rtl::FormatDateTime("yyyy-mm-dd hh:nn", rtl::Now()), kLeft, FY, right, 10);
  FY += 14;
  DrawRule(G(), kLeft, 110, FY, 2, kAccent);
  FY += 14;
  if (!description.empty()) {
    SetReportFont(G(), 8.5, 0, kText);
    DrawIn(G(), description, kLeft, FY, right, 14);
    FY += 16;
  }
  const std::pair<const char*, const std::string*> values[] = {
      {"Group", &group}, {"Publisher", &publisher}, {"License", &license}, {"Copyright", &copyright},
      {"Supplier", &supplierName}};
  for (const auto& [label, value] : values)
    if (!value->empty()) LabelLine(label, *value, 7, 14, 14);
  if (const rtl::TJson* urls = ArrayMember(supplier, "url")) {
    bool first = true;
    for (const auto& url : *urls) {
      LabelLine(first ? "URL" : "", ValueText(url), 7, 14, 14);
      first = false;
    }
  }
  if (const rtl::TJson* contacts = ArrayMember(supplier, "contact")) {
    for (size_t i = 0; i < contacts->size(); ++i)
      if ((*contacts)[i].is_object()) LabelLine(i == 0 ? "Contact" : "", ContactText((*contacts)[i]), 7, 14, 14);
  }
  if (!framework.empty()) LabelLine("Framework", framework, 7, 14, 14);
  FY += 4;
  Room(6);
  DrawRule(G(), kLeft, right, FY, 0.3, kRule);
  FY += 6;
  if (!purl.empty()) LabelLine("PURL", purl, 6, 10, 11);
  LabelLine("Serial", serial, 6, 10, 11);
  for (size_t i = 0; i < tools.size(); ++i) LabelLine(i == 0 ? "Tools" : "", tools[i], 6, 10, 11);
  FY += 10;

  Room(16);
  SetReportFont(G(), 11, pdf::fsBold, kDark);
  DrawIn(G(), "Components (" + std::to_string(rows.size()) + ")", kLeft, FY, right, 16);
  FY += 20;
  // 16 for the table header plus 14 for the smallest possible row, so that the header is not
  // placed where no row could follow it.
  if (FY + 16 + 14 > Bottom()) NewPage();
  DrawTableHeader(G(), FY);
  FY += 16;
  int number = 0;
  for (const auto& row : rows) {
    ++number;
    const double h = RowHeight(row);
    // A row is moved to the next page as a whole and never split. The header is repeated there at
    // kTop, so the row starts at 50 + 16 = 66.
    if (FY + h > Bottom()) {
      NewPage();
      DrawTableHeader(G(), kTop);
      FY = kTop + 16;
    }
    DrawComponentRow(G(), FY, number, row);
    FY += h;
  }
  // Closes the table below the last row; with no components it lies directly under the header.
  DrawRule(G(), kLeft, kTableRight, FY, 0.8, kDark);
  // The success line follows EndDocument, so it is not logged when finishing the document raises.
  FLib.EndDocument();
  LogLine("SBOMReport: Created " + pdfFile);
}

}  // namespace

// Checks the input before a PDF object exists, so a missing or malformed SBOM never reaches the
// PDF library. The library object is local to the call, and no drawing state passes from one
// report to the next.
void WriteSBOMReport(const std::string& sbomFile, const std::string& pdfFile) {
  if (!rtl::FileExists(sbomFile)) {
    LogLine("SBOMReport: File not found: " + sbomFile);
    throw ESBOMReportError("File not found: " + sbomFile);
  }
  rtl::TJson doc;
  if (!rtl::JsonTryParse(rtl::ReadFileText(sbomFile), doc) || !doc.is_object()) {
    LogLine("SBOMReport: Invalid JSON");
    throw ESBOMReportError("Invalid JSON: " + sbomFile);
  }
  pdf::TTMSFNCPDFLib lib;
  TReportWriter(lib).Run(doc, pdfFile);
}

void WriteSBOMReportLogged(const std::string& sbomFile, const std::string& pdfFile) {
  try {
    WriteSBOMReport(sbomFile, pdfFile);
  } catch (const ESBOMReportError&) {
    // This handler has to stand before the general one: ESBOMReportError was already logged where
    // it was raised and would otherwise get a second line. A plain "throw;" in both handlers
    // passes on the original object with its own type.
    throw;
  } catch (const std::exception& e) {
    LogLine(rtl::Format("SBOMReport: %s failed (%s: %s)", sbomFile, ExceptionClassName(e), std::string(e.what())));
    throw;
  }
}

void DefaultReportHook(const std::string& sbomFile) {
  WriteSBOMReportLogged(sbomFile, rtl::ChangeFileExt(sbomFile, ".pdf"));
}

namespace {
// Loading the engine binds the report writer, as the unit's initialisation does.
[[maybe_unused]] const bool kBound =
    (SBOMReportHook = DefaultReportHook, WriteSBOMReportLoggedHook = WriteSBOMReportLogged, true);
}  // namespace

}  // namespace zant::sbom
