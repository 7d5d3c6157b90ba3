// The todo editor dialog.
#include "Zant.TLane.Form.Edit.h"

#include <algorithm>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "Zant.TLane.Form.PickTodo.h"
#include "Zant.TLane.Lookup.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::tlane {

// CreateParams reads this when the dialog's window is created, so it has to be set before that;
// ShowTodoEditor does so. While it is null the base class's window parameters stay as they are.
rtl::HWND gTLaneEditorParentHwnd = nullptr;

namespace {

// Separates id and title in every relation row. FormatRelationItem writes it and ExtractRelationId
// cuts at it, so both must go on using the same bytes or the ids read back from the lists are
// wrong.
const std::string kDash = " \xE2\x80\x94 ";  // " — "
// Display text only: the duplicate target itself is held in FDuplicateOfId, where an empty string
// means none, so this caption never reaches a save.
const std::string kNone = "(none)";

// Does nothing when the host offers no action services.
void OpenFileInIde(const std::string& AFileName) {
  rtl::IntfPtr<ota::IOTAActionServices> actions;
  if (rtl::Supports(plugin::GetHostInterface(ota::IOTAActionServices::IID), actions)) actions->OpenFile(AFileName);
}

// Puts the separator before every item except the first: {"a", "b"} with ", " gives "a, b", and an
// empty vector gives an empty string.
std::string Joined(const std::vector<std::string>& AItems, const std::string& ASeparator) {
  std::string text;
  for (size_t i = 0; i < AItems.size(); ++i) text += (i ? ASeparator : "") + AItems[i];
  return text;
}

// The drop-down entry whose text is exactly AText; -1 when none.
int ExactIndex(vcl::TComboBox* ABox, const std::string& AText) {
  // The comparison is case-sensitive. The -1 for no match goes straight into SetItemIndex, where
  // it means that nothing is selected.
  for (int i = 0; i < ABox->Items()->Count(); ++i)
    if (ABox->Items()->Strings(i) == AText) return i;
  return -1;
}

}  // namespace

std::string FormatRelationItem(const std::string& AId, const std::string& ATitle) {
  return ATitle.empty() ? AId : AId + kDash + ATitle;
}

std::string ExtractRelationId(const std::string& AText) {
  // Cuts at the first separator, so a title may contain one itself: "t1 — Fix — later" still gives
  // "t1". A row without a separator is taken whole as the id. This relies on ids that do not
  // contain the separator.
  const size_t dash = AText.find(kDash);
  return rtl::Trim(dash == std::string::npos ? AText : AText.substr(0, dash));
}

// Returns the text of the answer's "error" member. SaveToFile takes an empty result as success for
// that call.
std::string ServiceError(const std::string& AAnswer) {
  rtl::TJson answer;
  if (!rtl::JsonTryParse(AAnswer, answer) || !answer.is_object()) return {};
  auto it = answer.find("error");
  if (it == answer.end()) return {};
  // An error that is not a string, such as an object, is turned into its JSON text so that its
  // details still reach the log and the message box.
  return it->is_string() ? it->get<std::string>() : rtl::JsonToString(*it);
}

// ---- construction -----------------------------------------------------------------------------------------

TfrmTLaneEdit::TfrmTLaneEdit(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmTLaneEdit");
  SetCaption("Edit Project Todo");
  SetBorderIcons({vcl::biSystemMenu});
  SetPosition(vcl::poMainFormCenter);
  Font()->SetName("Segoe UI");
  Font()->SetSize(9);
  SetClientWidth(899);
  SetClientHeight(806);
  Constraints()->SetMinWidth(500);
  Constraints()->SetMinHeight(720);

  // Labels get the room the layout leaves them rather than the size of their text.
  auto label = [this](const char* name, vcl::TWinControl* parent, int x, int y, const std::string& caption,
                      int width = 90) {
    // The form is the owner and frees the control; the parent only decides where it is shown. The
    // other helpers below work the same way, which is why nothing here is deleted by hand.
    auto* l = new vcl::TLabel(this);
    l->SetName(name);
    l->SetParent(parent);
    l->SetAutoSize(false);
    l->SetBounds(x, y, width, 17);
    l->SetCaption(caption);
    if (caption.ends_with(":") || caption == "ToDo-ID") l->Font()->SetStyle({vcl::fsBold});
    return l;
  };
  auto button = [this](const char* name, vcl::TWinControl* parent, vcl::TRect r, const std::string& caption,
                       vcl::TAnchors anchors, vcl::TNotifyEvent onClick) {
    auto* b = new vcl::TButton(this);
    b->SetName(name);
    b->SetParent(parent);
    // The rectangle is used as left, top, width and height, not as two corners: {791, 6, 41, 17}
    // is a button 41 wide and 17 high at x 791.
    b->SetBounds(r.Left, r.Top, r.Right, r.Bottom);
    b->SetCaption(caption);
    b->SetAnchors(anchors);
    b->OnClick = onClick;
    return b;
  };
  auto edit = [this](const char* name, int x, int y, int w, vcl::TAnchors anchors) {
    auto* e = new vcl::TEdit(this);
    e->SetName(name);
    e->SetParent(this);
    e->SetBounds(x, y, w, 23);
    e->SetAnchors(anchors);
    return e;
  };
  auto dropDown = [this](const char* name, int x, int y, vcl::TAnchors anchors, std::initializer_list<const char*> items) {
    auto* c = new vcl::TComboBox(this);
    c->SetName(name);
    c->SetParent(this);
    c->SetBounds(x, y, 160, 23);
    c->SetAnchors(anchors);
    // This style allows no free typing, so a value missing from the entries leaves the box with
    // index -1 and empty text. SaveToFile looks for exactly that state.
    c->SetStyle(vcl::csDropDownList);
    for (const char* item : items) c->Items()->Add(item);
    return c;
  };
  auto list = [this](const char* name, int x, int y) {
    auto* l = new vcl::TListBox(this);
    l->SetName(name);
    l->SetParent(this);
    l->SetBounds(x, y, 669, 80);
    l->SetAnchors({vcl::akLeft, vcl::akTop, vcl::akRight});
    // RemoveSelectedItems depends on this: it asks each row for its own selected state.
    l->SetMultiSelect(true);
    return l;
  };
  using vcl::akBottom, vcl::akLeft, vcl::akRight, vcl::akTop;
  // Controls anchored with `right` keep their size and move with the right edge, while `stretched`
  // ones also hold their left edge and grow with the dialog.
  const vcl::TAnchors right{akTop, akRight}, stretched{akLeft, akTop, akRight};

  lblToDoIDCaption = label("lblToDoIDCaption", this, 8, 8, "ToDo-ID");
  lblToDoID = label("lblToDoID", this, 100, 8, "", 300);
  bLastToDo = button("bLastToDo", this, {791, 6, 41, 17}, "<", right, vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::bLastToDoClick>(this));
  bNextToDo = button("bNextToDo", this, {850, 6, 41, 17}, ">", right, vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::bNextToDoClick>(this));
  lblTitle = label("lblTitle", this, 8, 32, "Title:");
  edtTitle = edit("edtTitle", 100, 29, 791, stretched);
  lblDescription = label("lblDescription", this, 8, 61, "Description:");
  memDescription = new vcl::TMemo(this);
  memDescription->SetName("memDescription");
  memDescription->SetParent(this);
  memDescription->SetBounds(100, 58, 791, 60);
  memDescription->SetAnchors(stretched);
  memDescription->SetScrollBars(vcl::ssVertical);
  lblCreated = label("lblCreated", this, 8, 131, "Created:");
  lblCreatedValue = label("lblCreatedValue", this, 100, 128, "...", 160);
  lblStatus = label("lblStatus", this, 264, 131, "Status:");
  cmbStatus = dropDown("cmbStatus", 356, 128, {akLeft, akTop},
                       {"open", "tbd", "in_progress", "testing", "done", "cancelled", "deferred"});
  lblPriority = label("lblPriority", this, 662, 131, "Priority:", 68);
  lblPriority->SetAnchors(right);
  cmbPriority = dropDown("cmbPriority", 731, 128, right, {"low", "normal", "high", "critical"});
  lblUpdated = label("lblUpdated", this, 8, 159, "Updated:");
  lblUpdatedValue = label("lblUpdatedValue", this, 100, 156, "...", 160);
  lblCategory = label("lblCategory", this, 264, 159, "Category:");
  edtCategory = edit("edtCategory", 356, 156, 160, {akLeft, akTop});
  lblOwner = label("lblOwner", this, 662, 159, "Owner:", 68);
  lblOwner->SetAnchors(right);
  edtOwner = edit("edtOwner", 731, 156, 160, right);
  lblBlockedBy = label("lblBlockedBy", this, 8, 185, "Blocked by:");
  lbBlockedBy = list("lbBlockedBy", 100, 185);
  btnBlockedByAdd = button("btnBlockedByAdd", this, {775, 201, 116, 25}, "Add...", right,
                           vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnBlockedByAddClick>(this));
  btnBlockedByDel = button("btnBlockedByDel", this, {775, 232, 116, 25}, "Remove", right,
                           vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnBlockedByDelClick>(this));
  lblRelatesTo = label("lblRelatesTo", this, 8, 271, "Relates to:");
  lbRelatesTo = list("lbRelatesTo", 100, 271);
  btnRelatesToAdd = button("btnRelatesToAdd", this, {775, 285, 116, 25}, "Add...", right,
                           vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnRelatesToAddClick>(this));
  btnRelatesToDel = button("btnRelatesToDel", this, {775, 316, 116, 25}, "Remove", right,
                           vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnRelatesToDelClick>(this));
  lblDuplicateOf = label("lblDuplicateOf", this, 8, 361, "Duplicate of:");
  lblDuplicateOfValue = label("lblDuplicateOfValue", this, 100, 360, kNone, 669);
  lblDuplicateOfValue->SetAnchors(stretched);
  lblDuplicateOfValue->SetEllipsisPosition(vcl::epEndEllipsis);
  lblDuplicateOfValue->SetLayout(vcl::tlCenter);
  btnDuplicateOfSel = button("btnDuplicateOfSel", this, {775, 357, 59, 25}, "Pick...", right,
                             vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnDuplicateOfSelClick>(this));
  btnDuplicateOfDel = button("btnDuplicateOfDel", this, {840, 357, 51, 25}, "Clear", right,
                             vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnDuplicateOfDelClick>(this));

  md = new complib::TZantMarkdownViewer(this);
  md->SetName("md");
  md->SetParent(this);
  md->SetBounds(8, 388, 883, 382);
  md->SetAnchors({akLeft, akTop, akRight, akBottom});
  md->Style()->BaseFont()->SetName("Segoe UI");
  md->Style()->BaseFont()->SetSize(10);
  md->Style()->SetMonoFontName("Cascadia Code");
  // One size per heading level, taken with level - 1: level 1 gets 20 and level 6 gets 9. As level
  // 6 is smaller than the body text of 10, italics and grey set it apart as well.
  const int sizes[] = {20, 16, 13, 11, 10, 9};
  for (int level = 1; level <= 6; ++level) {
    complib::TMdHeadingFont* heading = md->Style()->GetHeading(level);
    heading->SetFontSize(sizes[level - 1]);
    heading->SetFontStyle(level == 6 ? vcl::TFontStyles{vcl::fsBold, vcl::fsItalic} : vcl::TFontStyles{vcl::fsBold});
    if (level == 6) heading->SetFontColor(vcl::clGray);
  }

  pnlButtons = new vcl::TPanel(this);
  pnlButtons->SetName("pnlButtons");
  pnlButtons->SetParent(this);
  pnlButtons->SetAlign(vcl::alBottom);
  pnlButtons->SetHeight(30);
  // In the VCL, naming a panel can also put that name into its caption, so the caption is emptied
  // after SetName.
  pnlButtons->SetCaption("");
  pnlButtons->SetBevelOuter(vcl::bvNone);
  // The parent is the button panel, so these coordinates count from the panel's corner and not
  // from the form's.
  btnEditNotes = button("btnEditNotes", pnlButtons, {8, 3, 120, 25}, "Edit Notes...", {akLeft, akTop},
                        vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnEditNotesClick>(this));
  btnOK = button("btnOK", pnlButtons, {721, 3, 80, 25}, "OK", right, vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnOKClick>(this));
  // Enter triggers the default button, and Escape triggers the one marked as cancel below.
  btnOK->SetDefault(true);
  btnCancel = button("btnCancel", pnlButtons, {807, 3, 80, 25}, "Cancel", right,
                     vcl::TNotifyEvent::Bind<&TfrmTLaneEdit::btnCancelClick>(this));
  btnCancel->SetCancel(true);

  // Assigning ascending numbers in one pass makes the tab order follow this list instead of the
  // order of creation. That is how the two arrow buttons, created near the top, come last.
  int order = 0;
  for (vcl::TWinControl* control :
       std::initializer_list<vcl::TWinControl*>{edtTitle, memDescription, cmbStatus, cmbPriority, edtCategory, edtOwner,
                                                lbBlockedBy, btnBlockedByAdd, btnBlockedByDel, lbRelatesTo,
                                                btnRelatesToAdd, btnRelatesToDel, btnDuplicateOfSel, btnDuplicateOfDel,
                                                md, pnlButtons, bNextToDo, bLastToDo})
    control->SetTabOrder(order++);
  // Tab order counts separately within each parent, so the buttons on the panel start again at 0.
  btnEditNotes->SetTabOrder(0);
  btnOK->SetTabOrder(1);
  btnCancel->SetTabOrder(2);
  SetActiveControl(edtTitle);

  // The hints are written in Markdown and depend on the ApplyMdHints call at the end of the
  // constructor. They also describe behaviour implemented further down, so a change there needs a
  // look at these texts too.
  lblToDoID->SetHint(
      "### Todo id\n\nId of the item and at the same time the file name in `.todo\\`: `<id>.json`, plus `<id>.md` for "
      "the notes.\n\nAssigned when the todo is created and not editable here - the relations of other todos point at "
      "exactly this string.");
  // The rule about the empty title is enforced twice: in TrySave for OK and the notes button, and
  // in NavigateTodo for the arrows.
  edtTitle->SetHint(
      "### Title\n\nOne-line heading of the item, shown in the *Title* column of the todo list and on the Kanban "
      "card.\n\nMandatory: while it is empty, *OK* and the two arrow buttons do nothing but put the cursor back here - "
      "the item is not saved.");
  memDescription->SetHint(
      "### Description\n\nShort free text about the item; it goes into the `description` field of the `<id>.json`."
      "\n\nNot the notes. Anything longer belongs in `<id>.md` via *Edit Notes...* - that is the file the preview at "
      "the bottom renders.");
  // That an item with `ext` keeps its status rests on FOriginalStatus: the drop-down cannot show
  // the value, so SaveToFile sends the remembered one instead.
  cmbStatus->SetHint(
      "### Status\n\nWorkflow state of the item. The service knows one value more than this list offers, `ext`; an "
      "item already carrying it keeps it - the drop-down just cannot select it back.\n\n`tbd` marks a point that "
      "waits on a decision of yours. It stays in the list and in the status bar whatever the filters are set to - "
      "nothing hides it, that is the whole point of it.\n\n`done` and `cancelled` stamp `completedAt` on the first "
      "save; every other value clears the stamp again.\n\nBoth also drop the item out of the todo list, unless *Show "
      "done* is ticked there.");
  cmbPriority->SetHint(
      "### Priority\n\nOne of `low`, `normal`, `high`, `critical`; a new todo starts at `normal`. The value triggers "
      "nothing by itself.\n\nWhere it shows: the *Priority* column sorts **alphabetically**, not by severity, and on "
      "the Kanban board a `high` or `critical` card gets a red border.");
  edtCategory->SetHint(
      "### Category\n\nFree text, no fixed list - whatever you type becomes the value of the `category` field.\n\nThe "
      "Kanban board builds its category columns from the values that actually occur, so a typo gets a column of its "
      "own. Worth reusing the spellings already in the project.");
  edtOwner->SetHint(
      "### Owner\n\nFree text: no list of users, no validation, no check that someone of that name exists.\n\nIt "
      "appears in the *Owner* column of the todo list and on the Kanban card - beyond that nothing acts on it; there "
      "is no owner filter and no grouping by owner on the board.");
  lbBlockedBy->SetHint(
      "### Blocked by\n\nHard dependencies: the todos that have to be finished first. *Add...* opens a picker which "
      "already hides this todo and everything on the list.\n\nThe item counts as blocked - red stripe in the todo "
      "list, red bar on the Kanban card - as long as at least one of these is neither `done` nor `cancelled`.\n\nOnly "
      "this side is written; the blocking todo stays untouched. A link that would close a cycle is rejected on save.");
  lbRelatesTo->SetHint(
      "### Relates to\n\nLoose cross references to related todos. They block nothing: no stripe in the list, no marker "
      "on the board.\n\nCycles are allowed here, and as with *Blocked by* only this todo is written - the other side "
      "does not learn about the link.");
  lblDuplicateOfValue->SetHint(
      "### Duplicate of\n\nPoints at the todo this one duplicates - at most one, `(none)` when unset. *Pick...* "
      "chooses it, *Clear* removes it again.\n\nA note and nothing more: neither todo changes status, and nothing is "
      "hidden or closed because of it.");
  // The promise about paging is kept by NavigateTodo, which saves only when the current signature
  // differs from the one taken after loading.
  lblUpdatedValue->SetHint(
      "### Updated\n\nTime of the last write (`updatedAt`). The service refreshes it on every save - also when only a "
      "relation or the sort position changed.\n\nPaging with `<` and `>` saves only when a field really differs from "
      "what was loaded, so browsing through the project does not restamp every todo you pass.");
  btnEditNotes->SetHint(
      "### Edit Notes...\n\nOpens the notes file `<id>.md` in the IDE editor, creating it with a `# <title>` heading if "
      "it does not exist yet.\n\nIt **closes this dialog with OK** on the way: the fields above are saved and you carry "
      "on in the editor. The preview below only renders the file, it cannot be typed in.");
  // The step order is that of FAllIds, which LoadFromFile fills in the order LoadTodosForPicker
  // delivers.
  bNextToDo->SetHint(
      "### Next todo\n\nSteps to the next todo of the project without closing the dialog. The order is by id - the same "
      "one the picker uses. The todo window has its own manual order, so this is not necessarily the row below it.\n\n"
      "Edited fields are saved before the jump, untouched ones are left alone. An empty title blocks the step, exactly "
      "as *OK* does.\n\nGreyed out on the last todo.");
  bLastToDo->SetHint(
      "### Previous todo\n\nSteps to the previous todo of the project without closing the dialog. The order is by id - "
      "the same one the picker uses. The todo window has its own manual order, so this is not necessarily the row "
      "above it.\n\nEdited fields are saved before the jump, untouched ones are left alone. An empty title blocks the "
      "step, exactly as *OK* does.\n\nGreyed out on the first todo.");

  // These two calls come last so that all controls, captions and hints are already in place.
  // Anything added to the constructor belongs above them.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmTLaneEdit::BeforeDestruction() {
  // A hint may still be on the screen when the dialog goes, so it is taken down before the base
  // class begins its teardown.
  complib::HideMdHint();
  plugin::TBaseForm::BeforeDestruction();
}

void TfrmTLaneEdit::CreateParams(vcl::TCreateParams& AParams) {
  // The base class fills the structure first; the changes below would otherwise be at risk of
  // being overwritten.
  plugin::TBaseForm::CreateParams(AParams);
  if (gTLaneEditorParentHwnd) {
    // Owned by the given window, the dialog stays in front of it. Clearing the style bit below
    // keeps the dialog from being forced onto the taskbar with a button of its own.
    AParams.WndParent = gTLaneEditorParentHwnd;
    AParams.ExStyle &= ~vcl::WS_EX_APPWINDOW;
  }
}

// ---- loading and saving ---------------------------------------------------------------------------------------

void TfrmTLaneEdit::LoadFromFile(const std::string& ATodoDir, const std::string& AId) {
  FTodoDir = ATodoDir;
  FId = AId;
  lblToDoID->SetCaption(AId);
  edtTitle->SetText("");
  memDescription->SetText("");
  edtCategory->SetText("");
  edtOwner->SetText("");
  cmbStatus->SetItemIndex(-1);
  cmbPriority->SetItemIndex(-1);
  FOriginalStatus.clear();
  FOriginalPriority.clear();
  lblCreatedValue->SetCaption("...");
  lblUpdatedValue->SetCaption("...");
  SetDuplicateOf("", "");
  lbBlockedBy->Clear();
  lbRelatesTo->Clear();
  FAllIds.clear();
  FCurIndex = -1;
  bLastToDo->SetEnabled(false);
  bNextToDo->SetEnabled(false);

  // With no usable path or no file the dialog stays blank under the given id, and both arrows stay
  // disabled.
  const std::string path = TodoFilePath(ATodoDir, AId);
  if (!path.empty() && rtl::FileExists(path)) {
    std::vector<TTodoDisplayItem> items;
    LoadTodosForPicker(items, ATodoDir);
    std::map<std::string, std::string> titles;
    for (const TTodoDisplayItem& item : items) {
      titles.emplace(item.Id, item.Title);
      // Taken before the push_back, so the current size is the index this item is about to get:
      // for the third item it is 2.
      if (item.Id == AId) FCurIndex = static_cast<int32_t>(FAllIds.size());
      FAllIds.push_back(item.Id);
    }
    // With three ids, index 0 enables only the next button, index 1 enables both and index 2 only
    // the previous one. An index of -1 leaves both disabled.
    bLastToDo->SetEnabled(FCurIndex >= 1);
    // The size is cast to a signed type before 1 is subtracted; unsigned, an empty list would wrap
    // round to a huge number.
    bNextToDo->SetEnabled(FCurIndex >= 0 && FCurIndex < static_cast<int32_t>(FAllIds.size()) - 1);
    // An unknown id gives an empty title, which FormatRelationItem turns into a row with the id
    // alone.
    auto titleOf = [&](const std::string& id) {
      auto it = titles.find(id);
      return it == titles.end() ? std::string() : it->second;
    };
    rtl::TJson todo;
    if (ReadTodoFile(path, todo) == TTodoReadResult::trOk) {
      // Applies a member only when it exists and is a string; otherwise the control keeps the
      // value from the reset above.
      auto text = [&](const char* name, auto&& apply) {
        auto it = todo.find(name);
        if (it != todo.end() && it->is_string()) apply(it->template get<std::string>());
      };
      text("title", [&](const std::string& v) { edtTitle->SetText(v); });
      text("description", [&](const std::string& v) { memDescription->SetText(v); });
      text("status", [&](const std::string& v) {
        // The raw value is kept even when the drop-down has no entry for it. For "ext" the index
        // becomes -1 and this copy is the only place the status survives until the save.
        FOriginalStatus = v;
        cmbStatus->SetItemIndex(ExactIndex(cmbStatus, v));
      });
      text("priority", [&](const std::string& v) {
        FOriginalPriority = v;
        cmbPriority->SetItemIndex(ExactIndex(cmbPriority, v));
      });
      text("category", [&](const std::string& v) { edtCategory->SetText(v); });
      text("owner", [&](const std::string& v) { edtOwner->SetText(v); });
      text("createdAt", [&](const std::string& v) { lblCreatedValue->SetCaption(v); });
      text("updatedAt", [&](const std::string& v) { lblUpdatedValue->SetCaption(v); });
      // Both relation lists are filled by the same code; array elements that are not strings are
      // passed over.
      for (const auto& [member, box] : {std::pair{"blocked_by", lbBlockedBy}, std::pair{"relates_to", lbRelatesTo}})
        for (const rtl::TJson& element : rtl::JsonGetArray(todo, member))
          if (element.is_string()) box->Items()->Add(FormatRelationItem(element.get<std::string>(), titleOf(element.get<std::string>())));
      const std::string duplicate = MemberText(todo, "duplicate_of");
      if (!duplicate.empty()) SetDuplicateOf(duplicate, titleOf(duplicate));
      const std::string notes = NotesFilePath(ATodoDir, AId);
      SetNotesPreview(rtl::FileExists(notes) ? ReadUtf8File(notes).value_or("") : "");
    }
  }
  // Taken from the filled controls rather than from the file, so a value that a control shows
  // differently from its stored form does not count as an edit.
  FLoadedSignature = ComputeSignature();
}

std::string TfrmTLaneEdit::ComputeSignature() const {
  // Two different separators keep fields and list entries apart. Without them, title "ab" with an
  // empty description would look the same as title "a" with description "b", and the edit would go
  // unnoticed.
  const std::string one = "\x01", two = "\x02";
  // Relations enter by id only, so a title changed elsewhere is no edit. Their order does count:
  // removing an id and adding it again may move it to the end and then leads to a save.
  return Joined({edtTitle->Text(), memDescription->Text(), cmbStatus->Text(), cmbPriority->Text(), edtCategory->Text(),
                 edtOwner->Text(), Joined(GetListIds(lbBlockedBy), two), Joined(GetListIds(lbRelatesTo), two),
                 FDuplicateOfId},
                one);
}

// The rows are the only place the dialog holds these relations, so the ids are recovered from the
// display text each time.
std::vector<std::string> TfrmTLaneEdit::GetListIds(vcl::TListBox* AList) const {
  std::vector<std::string> ids;
  for (int i = 0; i < AList->Items()->Count(); ++i) ids.push_back(ExtractRelationId(AList->Items()->Strings(i)));
  return ids;
}

bool TfrmTLaneEdit::SaveToFile(std::string& AError) {
  AError.clear();
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    plugin::PluginLogError("TfrmTLaneEdit.SaveToFile: ITLaneService not available");
    AError = "TLane service not available";
    return false;
  }
  std::string status = cmbStatus->Text();
  // No selection together with empty text means the stored value is not among the entries. Sending
  // the remembered one keeps "ext" as "ext" instead of replacing it with an empty status.
  if (cmbStatus->ItemIndex() < 0 && status.empty()) status = FOriginalStatus;
  std::string priority = cmbPriority->Text();
  if (cmbPriority->ItemIndex() < 0 && priority.empty()) priority = FOriginalPriority;
  std::vector<std::string> lines;
  // Puts the name of the part before the error, as in "blocked_by: ...", so the user can tell
  // which of the four calls was refused.
  auto collect = [&](const char* what, const std::string& answer) {
    const std::string error = ServiceError(answer);
    if (!error.empty()) lines.push_back(std::string(what) + ": " + error);
  };
  collect("fields", service->ReplaceTodo(FId, edtTitle->Text(), memDescription->Text(), status, priority,
                                         edtCategory->Text(), edtOwner->Text()));
  // Hands over the complete list from the box, not just the changes made to it.
  collect("blocked_by", service->SetRelations(FId, trkBlockedBy, GetListIds(lbBlockedBy)));
  collect("relates_to", service->SetRelations(FId, trkRelatesTo, GetListIds(lbRelatesTo)));
  collect("duplicate_of", service->SetRelations(FId, trkDuplicateOf,
                                                FDuplicateOfId.empty() ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{FDuplicateOfId}));
  for (const std::string& line : lines) plugin::PluginLogError("TfrmTLaneEdit.SaveToFile (" + FId + "): " + line);
  AError = rtl::TrimRight(Joined(lines, "\r\n"));
  return lines.empty();
}

// True only when everything was saved. OK, the arrows and the notes button all stop on false,
// which keeps the dialog open with the user's input.
bool TfrmTLaneEdit::TrySave() {
  // A title of nothing but blanks counts as empty. Only the check trims; the title is sent as it
  // was typed.
  if (rtl::Trim(edtTitle->Text()).empty()) {
    // The VCL raises an exception when focus is set on a control that cannot take it, hence the
    // test. Setting the active control as well makes the form remember the field in either case.
    if (edtTitle->CanFocus()) edtTitle->SetFocus();
    SetActiveControl(edtTitle);
    return false;
  }
  std::string error;
  if (SaveToFile(error)) return true;
  vcl::MessageDlg(plugin::Loc("Edit.SaveFailed",
                              "The todo was not saved completely. The dialog stays open, so nothing is lost:") +
                      "\r\n\r\n" + error,
                  vcl::mtError, {vcl::mbOK});
  return false;
}

// ---- handlers -------------------------------------------------------------------------------------------------

void TfrmTLaneEdit::btnOKClick(vcl::TObject*) {
  // Setting the modal result is what ends ShowModal, so it happens only after a complete save.
  if (TrySave()) SetModalResult(vcl::mrOk);
}

// Discards only what is on the screen now; edits saved earlier while paging with the arrows stay
// written.
void TfrmTLaneEdit::btnCancelClick(vcl::TObject*) { SetModalResult(vcl::mrCancel); }

void TfrmTLaneEdit::NavigateTodo(int AStep) {
  if (FCurIndex < 0) return;
  // Checked against both ends here as well, so the index stays valid without relying on the
  // disabled buttons.
  const int target = FCurIndex + AStep;
  if (target < 0 || target >= static_cast<int>(FAllIds.size())) return;
  if (rtl::Trim(edtTitle->Text()).empty()) {
    if (edtTitle->CanFocus()) edtTitle->SetFocus();
    SetActiveControl(edtTitle);
    return;
  }
  if (ComputeSignature() != FLoadedSignature && !TrySave()) return;
  // This has to be a copy: LoadFromFile clears FAllIds while still using the id, and a reference
  // into the vector would then dangle.
  const std::string id = FAllIds[static_cast<size_t>(target)];
  LoadFromFile(FTodoDir, id);
}

void TfrmTLaneEdit::bLastToDoClick(vcl::TObject*) { NavigateTodo(-1); }

void TfrmTLaneEdit::bNextToDoClick(vcl::TObject*) { NavigateTodo(+1); }

void TfrmTLaneEdit::AddRelations(vcl::TListBox* AList, const std::string& ACaption) {
  // The folder is empty until LoadFromFile has run, and without it there is nothing to pick from.
  if (FTodoDir.empty()) return;
  std::vector<TTodoDisplayItem> picked;
  if (!PickTodos(FTodoDir, FId, GetListIds(AList), true, ACaption, picked)) return;
  // Changes only the list box; the relation reaches the service with the next save.
  for (const TTodoDisplayItem& item : picked) AList->Items()->Add(FormatRelationItem(item.Id, item.Title));
}

void TfrmTLaneEdit::RemoveSelectedItems(vcl::TListBox* AList) {
  // Runs from the end because deleting a row moves the later ones up. Going forward with rows 1
  // and 2 selected, deleting row 1 would turn row 2 into row 1, and the loop would step over it.
  for (int i = AList->Items()->Count() - 1; i >= 0; --i)
    if (AList->Selected(i)) AList->Items()->Delete(i);
}

void TfrmTLaneEdit::btnBlockedByAddClick(vcl::TObject*) { AddRelations(lbBlockedBy, "Add blocked_by todos"); }
void TfrmTLaneEdit::btnBlockedByDelClick(vcl::TObject*) { RemoveSelectedItems(lbBlockedBy); }
void TfrmTLaneEdit::btnRelatesToAddClick(vcl::TObject*) { AddRelations(lbRelatesTo, "Add relates_to todos"); }
void TfrmTLaneEdit::btnRelatesToDelClick(vcl::TObject*) { RemoveSelectedItems(lbRelatesTo); }

void TfrmTLaneEdit::btnDuplicateOfSelClick(vcl::TObject*) {
  if (FTodoDir.empty()) return;
  std::vector<std::string> taken;
  // The present target is handed over as already taken, just as AddRelations does with its rows.
  if (!FDuplicateOfId.empty()) taken.push_back(FDuplicateOfId);
  std::vector<TTodoDisplayItem> picked;
  // front() needs at least one element, so a confirmed but empty choice keeps the present target.
  if (PickTodos(FTodoDir, FId, taken, false, "Pick duplicate target", picked) && !picked.empty())
    SetDuplicateOf(picked.front().Id, picked.front().Title);
}

void TfrmTLaneEdit::btnDuplicateOfDelClick(vcl::TObject*) { SetDuplicateOf("", ""); }

// Sets the id and its caption together. Saving and the signature use only the id, so the target
// should be changed through this method to keep the label in step.
void TfrmTLaneEdit::SetDuplicateOf(const std::string& AId, const std::string& ATitle) {
  FDuplicateOfId = AId;
  lblDuplicateOfValue->SetCaption(AId.empty() ? kNone : FormatRelationItem(AId, ATitle));
}

void TfrmTLaneEdit::SetNotesPreview(const std::string& AText) { md->SetText(AText); }

void TfrmTLaneEdit::btnEditNotesClick(vcl::TObject*) {
  // The fields are saved first because the dialog closes at the end. If that fails, it stays open
  // and no notes file is created or opened.
  if (!TrySave()) return;
  const std::string notes = NotesFilePath(FTodoDir, FId);
  if (notes.empty()) return;
  // Written only when the file is missing, so existing notes are never replaced by the bare
  // heading.
  if (!rtl::FileExists(notes)) WriteNotesFile(notes, "# " + edtTitle->Text() + "\r\n");
  OpenFileInIde(notes);
  SetModalResult(vcl::mrOk);
}

// ---- the entry ------------------------------------------------------------------------------------------------

bool ShowTodoEditor(const std::string& ATodoDir, const std::string& AId) {
  // Must come before the form is created, since CreateParams reads it when the window handle is
  // made.
  gTLaneEditorParentHwnd = GetIdeMainWindow();
  auto* dialog = vcl::CreateForm<TfrmTLaneEdit>(vcl::Application);
  bool ok = false;
  try {
    dialog->LoadFromFile(ATodoDir, AId);
    ok = dialog->ShowModal() == vcl::mrOk;
  } catch (...) {
    // The form is freed on this path too before the exception travels on to the caller.
    dialog->Free();
    throw;
  }
  dialog->Free();
  return ok;
}

}  // namespace zant::tlane
