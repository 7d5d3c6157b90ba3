// The organisational entity frame.
#include "frame.SBOMEntity.h"

#include <algorithm>

#include "Tools.Controls.h"
#include "Tools.GridHelpers.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "rtl/Strings.h"

namespace zant::sbom {

// Builds the name field and the two grids in code and converts between them and a TSBOMSupplier. A
// host fills the controls with SetEntity and reads them back with GetEntity; the controls hold the
// only copy of the data in between. Edits in the name field or a grid and clicks on the row
// buttons all end in Changed, which calls FOnChanged without passing any data, so the host calls
// GetEntity to learn the new state. Both directions count grid rows from FixedRows, which is 0 for
// URLs and 1 for contacts.
TfrmSBOMEntityFrame::TfrmSBOMEntityFrame(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("frmSBOMEntityFrame");
  SetParentColor(true);
  SetWidth(520);
  SetHeight(330);
  lblName = NewLabel(this, this, "lblName", "Name:", Box(0, 4, 100, 15), true);
  edtName = NewControl<vcl::TEdit>(this, this, "edtName", Box(104, 0, 400, 23));
  edtName->OnChange = vcl::TNotifyEvent::Bind<&TfrmSBOMEntityFrame::ControlChanged>(this);
  lblURLs = NewLabel(this, this, "lblURLs", "URLs:", Box(0, 36, 100, 15), true);
  grdURLs = NewControl<vcl::TStringGrid>(this, this, "grdURLs", Box(0, 56, 420, 100));
  grdURLs->SetHint(
      "### URLs\n\nOne URL per row; they become the `url` array of this organisation. Empty rows are ignored, so a "
      "stray blank line costs nothing.\n\n**+** appends a row, **-** removes the selected one - except for the last "
      "row, which is only emptied so that the grid always keeps one line.");
  btnAddUrl = NewControl<vcl::TButton>(this, this, "btnAddUrl", Box(428, 56, 28, 25));
  btnAddUrl->SetCaption("+");
  btnAddUrl->OnClick = vcl::TNotifyEvent::Bind<&TfrmSBOMEntityFrame::btnAddUrlClick>(this);
  btnDelUrl = NewControl<vcl::TButton>(this, this, "btnDelUrl", Box(428, 86, 28, 25));
  btnDelUrl->SetCaption("-");
  btnDelUrl->OnClick = vcl::TNotifyEvent::Bind<&TfrmSBOMEntityFrame::btnDelUrlClick>(this);
  lblContacts = NewLabel(this, this, "lblContacts", "Contacts:", Box(0, 168, 100, 15), true);
  grdContacts = NewControl<vcl::TStringGrid>(this, this, "grdContacts", Box(0, 188, 420, 130));
  grdContacts->SetHint(
      "### Contacts\n\nOne contact per row; they become the `contact` array (`name` / `email`) of this organisation."
      "\n\nA row only counts when **Name** is filled - an e-mail address on its own is dropped without a warning. "
      "**+** and **-** work as on the URL grid; the last row is emptied rather than removed.");
  btnAddContact = NewControl<vcl::TButton>(this, this, "btnAddContact", Box(428, 188, 28, 25));
  btnAddContact->SetCaption("+");
  btnAddContact->OnClick = vcl::TNotifyEvent::Bind<&TfrmSBOMEntityFrame::btnAddContactClick>(this);
  btnDelContact = NewControl<vcl::TButton>(this, this, "btnDelContact", Box(428, 218, 28, 25));
  btnDelContact->SetCaption("-");
  btnDelContact->OnClick = vcl::TNotifyEvent::Bind<&TfrmSBOMEntityFrame::btnDelContactClick>(this);
  // Both grids are edited in place, and a cell edit is reported through the same handler.
  for (vcl::TStringGrid* grid : {grdURLs, grdContacts}) {
    vcl::TGridOptions options = grid->Options();
    grid->SetOptions(options.Include(vcl::goEditing));
    grid->OnSetEditText = vcl::TSetEditEvent::Bind<&TfrmSBOMEntityFrame::GridChanged>(this);
  }

  // Runs after the captions and hints above are set. The header cells "Name" and "E-Mail" are
  // filled further down, so this call does not see them.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);

  // The fixed column goes before the count drops to 1, so the single column is a data column. With
  // no fixed row either, URL data starts at row 0.
  grdURLs->SetFixedCols(0);
  grdURLs->SetFixedRows(0);
  grdURLs->SetColCount(1);
  grdURLs->SetRowCount(1);
  grdURLs->SetColWidths(0, 393);
  grdContacts->SetFixedCols(0);
  grdContacts->SetColCount(2);
  // Two rows come first, so that fixing one as the header still leaves a data row.
  grdContacts->SetRowCount(2);
  grdContacts->SetFixedRows(1);
  grdContacts->SetCells(0, 0, "Name");
  grdContacts->SetCells(1, 0, "E-Mail");
  grdContacts->SetColWidths(0, 160);
  grdContacts->SetColWidths(1, 220);
  // The grids start with a fixed column: without it the first column is the first one shown.
  for (vcl::TStringGrid* grid : {grdURLs, grdContacts}) {
    grid->SetLeftCol(0);
    grid->SetCol(0);
  }
}

TSBOMSupplier TfrmSBOMEntityFrame::GetEntity() const {
  TSBOMSupplier entity;
  entity.Name = rtl::Trim(edtName->Text());
  // Rows "a", "" and " b " give the two URLs "a" and "b", in grid order.
  for (int row = grdURLs->FixedRows(); row < grdURLs->RowCount(); ++row)
    if (std::string url = rtl::Trim(grdURLs->Cells(0, row)); !url.empty()) entity.URLs.push_back(url);
  // Starting below the fixed row keeps the header from being read as a contact called "Name".
  for (int row = grdContacts->FixedRows(); row < grdContacts->RowCount(); ++row) {
    std::string name = rtl::Trim(grdContacts->Cells(0, row));
    if (!name.empty()) entity.Contacts.push_back(TSBOMContact{name, rtl::Trim(grdContacts->Cells(1, row))});
  }
  return entity;
}

// Not an exact inverse of GetEntity: a contact without a name is shown here but dropped by the
// next read, and surrounding blanks are trimmed then.
void TfrmSBOMEntityFrame::SetEntity(const TSBOMSupplier& AEntity) {
  edtName->SetText(AEntity.Name);
  const int urls = static_cast<int>(AEntity.URLs.size());
  // Three URLs give three rows; none still gives one, so there is a line to type into.
  grdURLs->SetRowCount(grdURLs->FixedRows() + std::max(urls, 1));
  // The placeholder row is written too: after a longer list, row 0 would otherwise keep the old
  // first URL.
  for (int i = 0; i < std::max(urls, 1); ++i)
    grdURLs->SetCells(0, grdURLs->FixedRows() + i, i < urls ? AEntity.URLs[static_cast<size_t>(i)] : "");
  const int contacts = static_cast<int>(AEntity.Contacts.size());
  // The header counts as a row here: two contacts give 1 + 2 = 3 rows, none gives 1 + 1 = 2.
  grdContacts->SetRowCount(grdContacts->FixedRows() + std::max(contacts, 1));
  for (int i = 0; i < std::max(contacts, 1); ++i) {
    const int row = grdContacts->FixedRows() + i;
    // An empty contact stands in for the placeholder row, so the vector is not indexed when it has
    // no elements.
    const TSBOMContact contact = i < contacts ? AEntity.Contacts[static_cast<size_t>(i)] : TSBOMContact{};
    grdContacts->SetCells(0, row, contact.Name);
    grdContacts->SetCells(1, row, contact.Email);
  }
}

// The change is reported even though a blank row leaves the result of GetEntity as it was.
void TfrmSBOMEntityFrame::btnAddUrlClick(vcl::TObject*) {
  GridAddRow(grdURLs);
  Changed();
}
void TfrmSBOMEntityFrame::btnDelUrlClick(vcl::TObject*) {
  GridDeleteSelectedRow(grdURLs);
  Changed();
}
void TfrmSBOMEntityFrame::btnAddContactClick(vcl::TObject*) {
  GridAddRow(grdContacts);
  Changed();
}
void TfrmSBOMEntityFrame::btnDelContactClick(vcl::TObject*) {
  GridDeleteSelectedRow(grdContacts);
  Changed();
}
void TfrmSBOMEntityFrame::ControlChanged(vcl::TObject*) { Changed(); }
void TfrmSBOMEntityFrame::GridChanged(vcl::TObject*, int, int, const std::string&) { Changed(); }

// Calling an empty std::function throws, so a host that sets no callback needs this test.
void TfrmSBOMEntityFrame::Changed() {
  if (FOnChanged) FOnChanged();
}

// The constructor gives each frame the same name, and component names must be unique within an
// owner. Renaming at once lets a host create a second frame, for example supplier and
// manufacturer, under one owner. AOwner frees the frame, so callers must not delete it.
TfrmSBOMEntityFrame* NewEntityFrame(vcl::TComponent* AOwner, vcl::TWinControl* APanel, const char* AName) {
  auto* frame = new TfrmSBOMEntityFrame(AOwner);
  frame->SetName(AName);
  frame->SetParent(APanel);
  frame->SetAlign(vcl::alClient);
  return frame;
}

}  // namespace zant::sbom
