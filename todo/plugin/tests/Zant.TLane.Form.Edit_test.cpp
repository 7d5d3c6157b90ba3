// The todo editor and the picker over a real project: loading, saving through the service, paging, relations,
// notes, the picker's filter and exclusions, and a picture of the editor.
#include <gtest/gtest.h>

#include "TLaneWindowTest.h"
#include "Zant.TLane.Form.Edit.h"
#include "Zant.TLane.Form.PickTodo.h"
#include "vcl/Styles.h"
#include "vcl/Windows.h"

namespace tlanetest {
namespace {

using namespace zant::tlane;

class TodoEditor : public TTLaneWindowTest {
 protected:
  // Shows the editor for id; answer runs on the open dialog (nested dialogs reach answerOther).
  bool Edit(const std::string& id, const std::function<void(TfrmTLaneEdit&)>& answer,
            const std::function<void(vcl::TCustomForm&)>& answerOther = {}) {
    // The scope has to live until ShowTodoEditor returns. After that the fixture's own handler,
    // which fails the test on an unexpected dialog, is in charge again.
    auto scope = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* editor = dynamic_cast<TfrmTLaneEdit*>(&form)) answer(*editor);
      else if (answerOther) answerOther(form);
      else vcl::ClickButton(form, "OK");
    });
    return ShowTodoEditor(FTodoDir, id);
  }
  // Copies the texts, so that they can be compared after the dialog and its list box are gone.
  static Lines Items(vcl::TListBox* list) {
    Lines items;
    for (int i = 0; i < list->Items()->Count(); ++i) items.push_back(list->Items()->Strings(i));
    return items;
  }
};

TEST_F(TodoEditor, LoadsTheTodoAndKeepsAStatusTheListDoesNotOffer) {
  const std::string other = AddGlobal("Other");
  WriteTodo("A0002", {{"id", "A0002"}, {"title", "External"}, {"description", "line 1\r\nline 2"}, {"status", "ext"},
                      {"priority", "low"}, {"category", "infra"}, {"owner", "bo"}, {"createdAt", "2026-01-02T03:04:05"},
                      {"updatedAt", "2026-01-03T03:04:05"}, {"blocked_by", {other, "A0099"}},
                      {"duplicate_of", other}});
  rtl::WriteFileAtomic(FTodoDir + "/A0002.md", "# Heading\r\nbody");
  Lines seen;
  // Everything is gathered into one list inside the callback and compared after the dialog has
  // closed.
  EXPECT_FALSE(Edit("A0002", [&](TfrmTLaneEdit& e) {
    // The index -1 shows that no status is chosen for "ext". The viewer's text is trimmed at the
    // end, so a closing line break makes no difference.
    seen = {e.lblToDoID->Caption(), e.edtTitle->Text(), e.memDescription->Text(), std::to_string(e.cmbStatus->ItemIndex()),
            e.cmbPriority->Text(), e.edtCategory->Text(), e.edtOwner->Text(), e.lblCreatedValue->Caption(),
            e.lblUpdatedValue->Caption(), e.lblDuplicateOfValue->Caption(), rtl::TrimRight(e.md->Text())};
    const Lines blocked = Items(e.lbBlockedBy);
    seen.insert(seen.end(), blocked.begin(), blocked.end());
    vcl::ClickButton(e, "Cancel");
  }));
  const std::string dash = " \xE2\x80\x94 ";
  EXPECT_EQ(seen, (Lines{"A0002", "External", "line 1\r\nline 2", "-1", "low", "infra", "bo", "2026-01-02T03:04:05",
                         "2026-01-03T03:04:05", other + dash + "Other", "# Heading\r\nbody", other + dash + "Other",
                         "A0099"}));

  Global().SetRelations("A0002", trkBlockedBy, {other});
  EXPECT_TRUE(Edit("A0002", [&](TfrmTLaneEdit& e) { vcl::ClickButton(e, "OK"); }));
  EXPECT_EQ(Stored("A0002")["status"], "ext") << "a status the list cannot show survives the save";
  EXPECT_EQ(Stored("A0002")["priority"], "low");
}

TEST_F(TodoEditor, SavesEveryFieldAndTheRelationsAsIds) {
  const std::string a = AddGlobal("First"), b = AddGlobal("Second"), c = AddGlobal("Third");
  EXPECT_TRUE(Edit(c, [&](TfrmTLaneEdit& e) {
    e.edtTitle->SetText("Third, edited");
    e.cmbStatus->SetItemIndex(e.cmbStatus->Items()->IndexOf("done"));
    e.cmbPriority->SetItemIndex(e.cmbPriority->Items()->IndexOf("critical"));
    e.edtOwner->SetText("cy");
    // Adds one entry as the editor shows it, with the title, and the next one as a bare id. Both
    // forms have to end up as ids in the file.
    e.lbBlockedBy->Items()->Add(FormatRelationItem(a, "First"));
    e.lbRelatesTo->Items()->Add(b);
    vcl::ClickButton(e, "OK");
  }));
  const rtl::TJson stored = Stored(c);
  EXPECT_EQ(stored["title"], "Third, edited");
  EXPECT_EQ(stored["status"], "done");
  // The editor has no part in this stamp here: setting the status to done is enough to have it
  // filled.
  EXPECT_FALSE(std::string(stored["completedAt"]).empty());
  EXPECT_EQ(stored["priority"], "critical");
  EXPECT_EQ(stored["owner"], "cy");
  EXPECT_EQ(stored["blocked_by"], rtl::TJson::array({a})) << "an entry with its title is written as the id alone";
  EXPECT_EQ(stored["relates_to"], rtl::TJson::array({b}));
  EXPECT_TRUE(stored["duplicate_of"].is_null());
}

TEST_F(TodoEditor, AnEmptyTitleKeepsTheDialogOpenAndCancelWritesNothing) {
  const std::string id = AddGlobal("Keep me");
  // The whole file is kept as bytes, so even a new time stamp would show up as a change.
  const std::string before = rtl::ReadFileBytes(TodoPath(id));
  int shown = 0;
  EXPECT_FALSE(Edit(id, [&](TfrmTLaneEdit& e) {
    ++shown;
    // Blanks count as an empty title, so the text is trimmed before it is tested.
    e.edtTitle->SetText("   ");
    vcl::ClickButton(e, "OK");
    EXPECT_EQ(e.ModalResult(), vcl::mrNone) << "OK does nothing while the title is empty";
    // The focus goes to the title, the field that holds up the save.
    EXPECT_EQ(e.ActiveControl(), e.edtTitle);
    vcl::ClickButton(e, "Cancel");
  }));
  EXPECT_EQ(rtl::ReadFileBytes(TodoPath(id)), before);
}

TEST_F(TodoEditor, ARefusedRelationIsShownWhileTheFieldsAreStored) {
  const std::string a = AddGlobal("A"), b = AddGlobal("B");
  // A is blocked by B, so making B blocked by A below closes a circle, which the service refuses.
  Global().SetRelations(a, trkBlockedBy, {b});
  Lines boxes;
  EXPECT_FALSE(Edit(
      b,
      [&](TfrmTLaneEdit& e) {
        e.edtOwner->SetText("me");
        e.lbBlockedBy->Items()->Add(a);
        vcl::ClickButton(e, "OK");
        // A refused save leaves the modal result at mrNone, which keeps a modal form open, so the
        // dialog has to be closed by Cancel afterwards.
        EXPECT_EQ(e.ModalResult(), vcl::mrNone) << "the dialog stays open";
        vcl::ClickButton(e, "Cancel");
      },
      [&](vcl::TCustomForm& form) {
        if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) boxes.push_back(box->Message());
        vcl::ClickButton(form, "OK");
      }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "The todo was not saved completely. The dialog stays open, so nothing is lost:\r\n\r\n"
            "blocked_by: Cycle detected in blocked_by relation for A0002");
  // Fields and relations are stored in two steps, fields first. Neither the refusal nor the later
  // Cancel takes the first step back.
  EXPECT_EQ(Stored(b)["owner"], "me") << "the fields were stored before the relation was refused";
  EXPECT_EQ(Errors().back(), "[TLane] [Error] TfrmTLaneEdit.SaveToFile (A0002): blocked_by: Cycle detected in "
                             "blocked_by relation for A0002");
}

TEST_F(TodoEditor, PagingSavesOnlyWhatChanged) {
  const std::string a = AddGlobal("A"), b = AddGlobal("B"), c = AddGlobal("C");
  rtl::Clock::Advance(std::chrono::seconds(10));
  const std::string stampA = Stored(a)["updatedAt"], stampB = Stored(b)["updatedAt"];
  Lines visited;
  bool firstBack = true, lastNext = true;
  // The path is A, forward to B, forward to C, back to B. B is changed before it is left, A and C
  // are not. Paging stores the change itself, so the Cancel at the end does not undo it.
  EXPECT_TRUE(Edit(a, [&](TfrmTLaneEdit& e) {
    firstBack = e.bLastToDo->Enabled();
    visited.push_back(e.TodoId());
    vcl::ClickButton(e, ">");  // unchanged: nothing written
    visited.push_back(e.TodoId());
    e.edtOwner->SetText("paged");
    vcl::ClickButton(e, ">");  // changed: written once
    visited.push_back(e.TodoId());
    lastNext = e.bNextToDo->Enabled();
    vcl::ClickButton(e, "<");
    visited.push_back(e.TodoId());
    vcl::ClickButton(e, "Cancel");
  }) == false);
  EXPECT_FALSE(firstBack);
  EXPECT_FALSE(lastNext);
  EXPECT_EQ(visited, (Lines{a, b, c, b}));
  EXPECT_EQ(Stored(a)["updatedAt"], stampA) << "paging past an untouched todo does not restamp it";
  EXPECT_EQ(Stored(b)["owner"], "paged");
  EXPECT_NE(Stored(b)["updatedAt"], stampB);
}

TEST_F(TodoEditor, ATodoWhoseFileIdIsUnknownCannotPage) {
  AddGlobal("A");
  // The file is X1 but the id inside is "Other", so the editor cannot find X1 among the ids and
  // knows no neighbours.
  WriteTodo("X1", {{"id", "Other"}, {"title", "Named apart"}});
  // Both start as true, so the checks fail if the callback does not run.
  bool back = true, next = true;
  Edit("X1", [&](TfrmTLaneEdit& e) {
    back = e.bLastToDo->Enabled();
    next = e.bNextToDo->Enabled();
    vcl::ClickButton(e, "Cancel");
  });
  EXPECT_FALSE(back);
  EXPECT_FALSE(next);
}

TEST_F(TodoEditor, EditNotesCreatesTheFileWithTheTitleAndOpensIt) {
  const std::string id = AddGlobal("Notes here");
  // The button also closes the editor with a positive result, so no further click is needed.
  EXPECT_TRUE(Edit(id, [](TfrmTLaneEdit& e) { vcl::ClickButton(e, "Edit Notes..."); }));
  const std::string notes = FTodoDir + "/" + id + ".md";
  EXPECT_EQ(rtl::ReadFileBytes(notes), "\xEF\xBB\xBF# Notes here\r\n");
  EXPECT_NE(FIde.Modules().Find(notes), nullptr) << "opened in the IDE's editor";
  // Different content shows whether the second run writes the file again: the heading would
  // replace it.
  rtl::WriteFileAtomic(notes, "kept");
  EXPECT_TRUE(Edit(id, [](TfrmTLaneEdit& e) { vcl::ClickButton(e, "Edit Notes..."); }));
  EXPECT_EQ(rtl::ReadFileBytes(notes), "kept") << "existing notes are only opened";
}

TEST_F(TodoEditor, ThePickerOffersNeitherTheTodoNorWhatIsListed) {
  const std::string a = AddGlobal("Alpha"), b = AddGlobal("Beta"), c = AddGlobal("Gamma");
  Global().SetRelations(c, trkBlockedBy, {a});
  Lines offered, duplicateOffered;
  EXPECT_TRUE(Edit(
      c,
      [&](TfrmTLaneEdit& e) {
        // Several buttons may carry this caption; the click reaches the one of the blocked_by
        // list. The picker runs modally inside the click, so its entry is in the list when the
        // next line starts.
        vcl::ClickButton(e, "Add...");  // blocked by: the picker opens
        vcl::ClickButton(e, "Pick...");
        vcl::ClickButton(e, "OK");
      },
      [&](vcl::TCustomForm& form) {
        auto* picker = dynamic_cast<TfrmPickTodo*>(&form);
        // Inside a lambda this leaves just the callback, not the test, so the checks after Edit
        // still run.
        ASSERT_NE(picker, nullptr);
        Lines ids;
        for (int i = 0; i < picker->lvTodos->Items()->Count(); ++i) ids.push_back(picker->lvTodos->Items()->Item(i)->Caption());
        // Both pickers come through the same callback; the caption tells them apart.
        if (picker->Caption() == "Add blocked_by todos") {
          offered = ids;
          EXPECT_TRUE(picker->lvTodos->MultiSelect());
          picker->lvTodos->Items()->Item(0)->SetSelected(true);
          vcl::ClickButton(form, "OK");
        } else {
          duplicateOffered = ids;
          EXPECT_EQ(picker->Caption(), "Pick duplicate target");
          EXPECT_FALSE(picker->lvTodos->MultiSelect());
          picker->lvTodos->Items()->Item(1)->SetSelected(true);
          // A double-click takes the selected row and closes the picker, so this branch needs no
          // OK.
          picker->lvTodosDblClick(nullptr);
        }
      }));
  EXPECT_EQ(offered, (Lines{b}));
  EXPECT_EQ(duplicateOffered, (Lines{a, b}));
  const rtl::TJson stored = Stored(c);
  // The picked entry is added behind the one already there instead of replacing the list.
  EXPECT_EQ(stored["blocked_by"], rtl::TJson::array({a, b}));
  EXPECT_EQ(stored["duplicate_of"], b);
}

TEST_F(TodoEditor, ThePickerFiltersIgnoringCaseAndSkipsTodosWithoutId) {
  WriteTodo("A0001", {{"id", "A0001"}, {"title", "Write docs"}, {"status", "in_progress"}});
  // The id inside differs in case from the file name. The loader keeps it as written, and the
  // exclusion further down has to match it all the same.
  WriteTodo("A0002", {{"id", "a0002"}, {"title", "Other"}, {"status", "open"}});
  WriteTodo("A0003", {{"title", "No id member"}, {"status", "open"}});
  std::vector<TTodoDisplayItem> items;
  LoadTodosForPicker(items, FTodoDir);
  EXPECT_EQ(items, (std::vector<TTodoDisplayItem>{{"A0001", "Write docs", "in_progress"}, {"a0002", "Other", "open"}}));
  LoadTodosForPicker(items, FTodoDir + "/missing");
  EXPECT_TRUE(items.empty());

  std::vector<TTodoDisplayItem> picked{{"x", "", ""}};
  Lines rows, unfiltered;
  auto scope = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto* picker = dynamic_cast<TfrmPickTodo*>(&form);
    ASSERT_NE(picker, nullptr);
    for (int i = 0; i < picker->lvTodos->Items()->Count(); ++i)
      unfiltered.push_back(picker->lvTodos->Items()->Item(i)->Caption());
    // The blanks are trimmed and the case is ignored, and the status is searched too: "prog" is in
    // "in_progress" but in neither the id nor the title.
    picker->edtFilter->SetText(" PROG ");
    for (int i = 0; i < picker->lvTodos->Items()->Count(); ++i) rows.push_back(picker->lvTodos->Items()->Item(i)->Caption());
    picker->edtFilter->SetText("");
    vcl::ClickButton(form, "OK");
  });
  // A true result says that OK was clicked, not that something was picked, so a caller has to look
  // at the vector as well.
  EXPECT_TRUE(PickTodos(FTodoDir, "A0002", {}, true, "", picked));
  EXPECT_EQ(unfiltered, (Lines{"A0001"})) << "the excluded id is hidden whatever its letter case";
  EXPECT_EQ(rows, (Lines{"A0001"}));
  EXPECT_TRUE(picked.empty()) << "OK without a selection picks nothing";
}

TEST_F(TodoEditor, APictureOfTheEditor) {
  const std::string a = AddGlobal("Design the board");
  const std::string b = AddGlobal("Write the loader");
  Global().UpdateTodo(b, "", "Loads the library beside the plug-in and binds its four exports.", "in_progress", "high",
                      "feature", "ann");
  Global().SetRelations(b, trkBlockedBy, {a});
  Global().SetNotes(b, "# Loader\n\n- binds **four** exports\n- polls every `250 ms`\n");
  // The picture is taken in the callback because the form has to be open while it is painted.
  Edit(b, [&](TfrmTLaneEdit& e) {
    Render(&e, "tlane-editor.png");
    vcl::ClickButton(e, "Cancel");
  });
  EXPECT_TRUE(rtl::FileExists(OutputDir() + "/tlane-editor.png"));
}

TEST_F(TodoEditor, ALongNoteShowsTheViewersSunkenEdgeAndItsScrollBar) {
  const std::string id = AddGlobal("Long notes");
  std::string notes = "# Notes\n\n";
  // Sixty lines are more than the viewer can show at once, which is what brings up an enabled
  // scroll bar.
  for (int i = 1; i <= 60; ++i) notes += "- line " + std::to_string(i) + " of a note longer than the viewer\n";
  Global().SetNotes(id, notes);
  struct TSeen {
    bool Shown = false, Enabled = false;
    int ClientWidth = 0, Width = 0;
    vcl::TColor Edge = 0, Track = 0, Thumb = 0;
  };
  // Runs the editor once under the style active at the time and returns plain values, so that the
  // two runs can be compared with their own style's colours.
  auto look = [&](const char* picture) {
    TSeen seen;
    Edit(id, [&](TfrmTLaneEdit& e) {
      seen.Shown = e.md->ScrollBarShown(vcl::SB_VERT);
      seen.Enabled = e.md->ScrollBarEnabled(vcl::SB_VERT);
      seen.ClientWidth = e.md->ClientWidth();
      seen.Width = e.md->Width();
      Render(&e, picture);
      // Render writes its picture to a file and keeps nothing, so the form is painted a second
      // time into a bitmap whose pixels can be read.
      vcl::TBitmap shot(e.Width(), e.Height());
      {
        vcl::TRasterCanvas canvas(&shot);
        e.PaintTo(canvas, 0, 0);
      }
      vcl::TRect form, md;
      vcl::GetWindowRect(e.Handle(), &form);
      vcl::GetWindowRect(e.md->Handle(), &md);
      // Both rectangles are in screen coordinates; their difference is the viewer's place within
      // the picture of the form.
      const int x = md.Left - form.Left, y = md.Top - form.Top;
      // The middle of the scroll bar: from the viewer's right side inwards past the 2-pixel edge
      // and half the bar's width.
      const int barX = x + md.Width() - 2 - vcl::kWindowScrollBarSize / 2;
      seen.Edge = shot.PixelColor(x, y);
      // Past the edge and the up arrow, which is as high as the bar is wide, then 3 pixels
      // further. The viewer is not scrolled, so the thumb begins there.
      seen.Thumb = shot.PixelColor(barX, y + 2 + vcl::kWindowScrollBarSize + 3);
      // The same distance from the bottom, just above the down arrow. With the thumb at the top
      // this point lies on the free track.
      seen.Track = shot.PixelColor(barX, y + md.Height() - 2 - vcl::kWindowScrollBarSize - 3);
      vcl::ClickButton(e, "Cancel");
    });
    return seen;
  };
  const vcl::TCustomStyleServices& system = *vcl::TStyleManager::SystemStyle();
  const TSeen light = look("tlane-editor-long-notes.png");
  EXPECT_TRUE(light.Shown);
  EXPECT_TRUE(light.Enabled) << "the note is longer than the viewer";
  // The 4 are the edge's 2 pixels on the left and on the right.
  EXPECT_EQ(light.ClientWidth, light.Width - 4 - vcl::kWindowScrollBarSize) << "edge and bar lie outside the text";
  EXPECT_EQ(light.Edge, system.SystemColor(vcl::COLOR_BTNSHADOW));
  EXPECT_EQ(light.Thumb, system.SystemColor(vcl::COLOR_BTNFACE));
  EXPECT_EQ(light.Track, system.SystemColor(vcl::COLOR_SCROLLBAR));

  // The viewer registered the scrolling hook for its class: an application style reaches the bar and the edge.
  vcl::TStyleManager::SetStyle("Dark");
  // Fetched after SetStyle because StyleServices() gives the style that is active at the moment of
  // the call.
  const vcl::TCustomStyleServices& dark = *vcl::StyleServices();
  const TSeen styled = look("tlane-editor-long-notes-dark.png");
  // The style applies to the whole process, so it is set back before the checks; otherwise later
  // tests would be drawn dark.
  vcl::TStyleManager::SetStyle("Windows");
  EXPECT_EQ(styled.Edge, dark.SystemColor(vcl::COLOR_BTNSHADOW));
  EXPECT_EQ(styled.Thumb, dark.SystemColor(vcl::COLOR_BTNFACE));
  EXPECT_EQ(styled.Track, dark.SystemColor(vcl::COLOR_SCROLLBAR));
}

TEST(TLaneEditorTexts, RelationEntriesAndServiceErrors) {
  EXPECT_EQ(FormatRelationItem("A1", ""), "A1");
  EXPECT_EQ(FormatRelationItem("A1", "T"), "A1 \xE2\x80\x94 T");
  // The first dash ends the id, so a title with a dash of its own does no harm, and the blanks
  // around the id are dropped.
  EXPECT_EQ(ExtractRelationId(" A1  \xE2\x80\x94 Title \xE2\x80\x94 more"), "A1");
  EXPECT_EQ(ExtractRelationId(" A2 "), "A2");
  EXPECT_EQ(ServiceError("{\"error\":\"bad\"}"), "bad");
  // An error that is an object and not a text is given back as its JSON, so the details are kept.
  EXPECT_EQ(ServiceError("{\"error\":{\"code\":1}}"), "{\"code\":1}");
  EXPECT_EQ(ServiceError("{\"id\":\"A1\"}"), "");
  // An answer that is not JSON gives the same empty text as one without an error, so empty means
  // no more than that no error was found in it.
  EXPECT_EQ(ServiceError("not json"), "");
}

}  // namespace
}  // namespace tlanetest
