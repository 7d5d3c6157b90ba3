// The board frame over a todo folder: columns per axis, headers with counts and limits, block marks, moves by
// drag and drop and by the card menu into the files, refused moves, and the edit closure.
#include "Zant.TLaneKanban.Frame.Board.h"

#include <gtest/gtest.h>

#include <memory>

#include "Zant.TLane.TodoFiles.h"
#include "Zant.TLaneKanban.Shared.h"
#include "ZantTest.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "vcl/Dialogs.h"
#include "vcl/Menus.h"

namespace zant::tlane::kanban {
namespace {

using namespace vcl;
using zant::test::TTempDir;
using Lines = std::vector<std::string>;

struct TTodoSpec {
  const char* Id;
  const char* Status;
  const char* SortKey;  // "" writes none
  const char* Category = "";
  const char* Priority = "normal";
};

// The form owns the frame, so the frame is a plain pointer. FData is declared before FForm and is
// therefore destroyed after it, which keeps the pointer given to SetData valid for the frame's
// whole life.
class FrameBoard : public ::testing::Test {
 protected:
  FrameBoard() {
    FForm.reset(new TForm(nullptr));
    FForm->SetClientWidth(1400);
    FForm->SetClientHeight(700);
    FFrame = new TframeBoard(FForm.get());
    FFrame->SetParent(FForm.get());
    FFrame->SetAlign(alClient);
    FFrame->SetData(&FData);
    // Reads the folder again instead of patching the cards, so a refused or finished move ends
    // with the board showing what the files say.
    FFrame->OnDataChanged = [this] {
      FData.Reload();
      FFrame->RefreshFromData();
    };
    FFrame->OnEditTodo = [this](const std::string& id) { FEdited.push_back(id); };
    FForm->Show();
  }
  void Write(const std::vector<TTodoSpec>& todos) {
    for (const TTodoSpec& t : todos) {
      rtl::TJson todo = rtl::TJson::object();
      todo["id"] = t.Id;
      todo["title"] = std::string("Todo ") + t.Id;
      todo["status"] = t.Status;
      todo["priority"] = t.Priority;
      todo["category"] = t.Category;
      // An empty key leaves the member out altogether, while an empty category is still written as
      // "".
      if (*t.SortKey) todo["sort_key"] = t.SortKey;
      SaveTodoJson(t.Id, todo, FDir.Path());
    }
  }
  // The context must be set before Reload, because it names the folder to read.
  void Open(const std::vector<TTodoSpec>& todos) {
    Write(todos);
    FData.SetContext(FDir.Path(), "App");
    FData.Reload();
    FFrame->RefreshFromData();
  }
  TAdvKanbanBoard* Board() const { return FFrame->Board; }
  Lines Names() const {
    Lines names;
    for (int i = 0; i < Board()->Columns()->Count(); ++i) names.push_back(Board()->Columns()->Items(i)->Name());
    return names;
  }
  TAdvKanbanBoardColumn* Column(const std::string& name) const {
    for (int i = 0; i < Board()->Columns()->Count(); ++i)
      if (Board()->Columns()->Items(i)->Name() == name) return Board()->Columns()->Items(i);
    return nullptr;
  }
  // A missing column and an empty one both give an empty list; use Column to tell them apart.
  Lines Keys(const std::string& column) const {
    Lines keys;
    TAdvKanbanBoardColumn* c = Column(column);
    for (int i = 0; c && i < c->Items()->Count(); ++i) keys.push_back(c->Items()->Items(i)->DataString());
    return keys;
  }
  // The column must exist and hold that index; nothing is checked here.
  TAdvKanbanBoardItem* Card(const std::string& column, int index) const { return Column(column)->Items()->Items(index); }
  rtl::TJson File(const std::string& id) const {
    rtl::TJson todo;
    EXPECT_EQ(ReadTodoFile(FDir / (id + ".json"), todo), TTodoReadResult::trOk);
    return todo;
  }
  // Drags the card to (x, y) and answers every message box with OK; their texts.
  Lines Drag(TAdvKanbanBoardItem* card, int x, int y) {
    Lines texts;
    // The scope lasts until the function returns, so a box raised by the drop at MouseUp is
    // answered instead of waiting for a user.
    TDialogDriverScope boxes([&](TCustomForm& form) {
      if (auto* box = dynamic_cast<TMessageForm*>(&form)) texts.push_back(box->Message());
      form.SetModalResult(mrOk);
    });
    const TRect r = Board()->ItemRect(card);
    input::MouseDown(Board(), mbLeft, r.Left + 10, r.Top + 10);
    // A short move of 10 pixels in both directions comes before the jump to the target, so the
    // drag begins on the card itself.
    input::MouseMove(Board(), r.Left + 20, r.Top + 20);
    input::MouseMove(Board(), x, y);
    input::MouseUp(Board(), mbLeft, x, y);
    return texts;
  }
  // Needs a visible column: for a hidden one Column returns null.
  int MiddleX(const std::string& column) const {
    const TRect r = Board()->ColumnRect(Column(column)->Index());
    return (r.Left + r.Right) / 2;
  }

  rtl::TManualClockScope FClock;
  TTempDir FDir{"kanban-frame"};
  TKanbanData FData;
  std::unique_ptr<TForm> FForm;
  TframeBoard* FFrame;
  Lines FEdited;
};

TEST_F(FrameBoard, CategoryColumnsComeFromTheValuesInUseConfiguredOnesFirst) {
  Open({{"A0001", "open", "a", "bugfix"}, {"A0002", "open", "b", "ui"}, {"A0003", "open", "c", "Bugfix"},
        {"A0004", "open", "d", ""}, {"A0005", "done", "e", "docs"}, {"A0006", "open", "f", "Zeta"},
        {"A0007", "open", "g", "alpha"}});
  FFrame->cbGroupBy->SelectByUser(1);
  EXPECT_EQ(Names(), (Lines{"bugfix", "alpha", "ui", "Zeta"})) << "docs is only on a done todo";
  EXPECT_EQ(Keys("bugfix"), (Lines{"A0001", "A0003"})) << "both spellings in the first one's column";
  EXPECT_EQ(Column("bugfix")->HeaderText(), "bugfix  (2)");
  EXPECT_EQ(Column("bugfix")->HeaderFill()->Color(), ParseHexColor("#d32f2f"));
  // "ui" has no configured column, so its header takes the colour hashed from the value.
  EXPECT_EQ(Column("ui")->HeaderFill()->Color(), ParseHexColor(ColorForValue("ui")));
  EXPECT_FALSE(Board()->ShowItemCount()) << "the frame writes the counts itself";
  for (const std::string& name : Names())
    for (const std::string& key : Keys(name)) EXPECT_NE(key, "A0004") << "a todo without a category has no card";

  FFrame->cbGroupBy->SelectByUser(2);
  EXPECT_EQ(Names(), (Lines{"normal"}));
  EXPECT_EQ(Column("normal")->HeaderText(), "normal  (6)");
}

TEST_F(FrameBoard, HeadersShowCountsAndLimitsAndCardsTheirBlockersAndPriority) {
  Open({{"A0001", "in_progress", "a", "", "high"}, {"A0002", "in_progress", "b", "", "Critical"},
        {"A0003", "in_progress", "c"}, {"A0004", "in_progress", "d"}, {"A0005", "testing", "e"},
        {"A0006", "testing", "f"}, {"A0007", "done", "g"}});
  // The specs carry no blockers, so these are added to the files afterwards, and the board learns
  // of them only through the refresh below.
  rtl::TJson blocked = File("A0003");
  blocked["blocked_by"] = rtl::JsonParse(R"(["a0005", "A0007"])");
  SaveTodoJson("A0003", blocked, FDir.Path());
  blocked = File("A0004");
  blocked["blocked_by"] = rtl::JsonParse(R"(["A0007", "gone"])");
  SaveTodoJson("A0004", blocked, FDir.Path());
  blocked = File("A0005");
  blocked["blocked_by"] = rtl::JsonParse(R"(["A0007"])");
  SaveTodoJson("A0005", blocked, FDir.Path());
  FFrame->miRefresh->Click();

  // The default limit for this status is 3, and four cards exceed it without being refused.
  // Testing has no limit, so its header shows the count alone.
  EXPECT_EQ(Column("in_progress")->HeaderText(), "In Progress  (4 / 3)");
  EXPECT_EQ(Column("testing")->HeaderText(), "Testing  (2)");
  EXPECT_EQ(Column("done"), nullptr);
  EXPECT_EQ(Card("in_progress", 0)->BorderColor(), clRed);
  EXPECT_EQ(Card("in_progress", 1)->BorderColor(), clRed) << "any case";
  EXPECT_EQ(Card("in_progress", 2)->BorderColor(), clNone);
  struct TCase {
    const char* Why;
    TAdvKanbanBoardItem* Card;
    TAdvKanbanBoardMarkType Type;
    TColor Color;
  };
  for (const TCase& c : {TCase{"no blockers", Card("in_progress", 0), kbmtNone, clRed},
                         TCase{"a blocker still testing", Card("in_progress", 2), kbmtLeft, clRed},
                         TCase{"an unknown blocker", Card("in_progress", 3), kbmtLeft, clRed},
                         TCase{"every blocker done", Card("testing", 0), kbmtLeft, ParseHexColor("#4caf50")}}) {
    EXPECT_EQ(c.Card->MarkType(), c.Type) << c.Why;
    if (c.Type == kbmtLeft) {
      EXPECT_EQ(c.Card->MarkColor(), c.Color) << c.Why;
      EXPECT_EQ(c.Card->MarkSizeLeft(), 4) << c.Why;
    }
  }
  EXPECT_EQ(Card("testing", 0)->Text(), "<b>Prio:</b> normal<br><b>Status:</b> testing");
}

TEST_F(FrameBoard, ADropWithinAColumnWritesOnlyTheNewKey) {
  Open({{"A0001", "open", "a"}, {"A0002", "open", "c"}, {"A0003", "open", "x"}});
  rtl::TJson before = File("A0003");
  const TRect second = Board()->ItemRect(Card("open", 1));
  // Two pixels above the second card means between A0001 and A0002, so the new key must lie
  // between "a" and "c".
  EXPECT_TRUE(Drag(Card("open", 2), MiddleX("open"), second.Top - 2).empty());
  EXPECT_EQ(Keys("open"), (Lines{"A0001", "A0003", "A0002"}));
  rtl::TJson after = File("A0003");
  EXPECT_EQ(after["sort_key"], "b");
  // The manual clock stands still, so the stamp can be compared exactly.
  EXPECT_EQ(after["updatedAt"], NowStamp());
  after.erase("sort_key"), after.erase("updatedAt"), before.erase("sort_key");
  EXPECT_EQ(after, before) << "nothing else changed";

  // Into the empty Testing column: the status, and a key after nothing.
  EXPECT_TRUE(Drag(Card("open", 0), MiddleX("testing"), 300).empty());
  EXPECT_EQ(File("A0001")["status"], "testing");
  // With no neighbours in the target column the old key "a" is not kept; the move assigns "i".
  EXPECT_EQ(File("A0001")["sort_key"], "i");
}

TEST_F(FrameBoard, RefusedMovesLeaveTheFilesAndTheBoardAsTheyWere) {
  Open({{"A0001", "open", ""}, {"A0002", "open", "b"}, {"A0003", "open", "b"}, {"A0004", "testing", "c"}});
  const std::string before = rtl::ReadFileBytes(FDir / "A0004.json");
  // The upper edge of the first card asks for a place before A0001, which has no key to stay
  // below.
  Lines texts = Drag(Card("testing", 0), MiddleX("open"), Board()->ItemRect(Card("open", 0)).Top + 2);
  EXPECT_EQ(texts, Lines{"Move failed: the todo that should follow has no sort_key. Assign fresh keys first: "
                         "\"Clean up sort order...\" in the Tasklane window."});
  // This drop falls between A0002 and A0003, which share the key "b", so no text sorts strictly
  // between them.
  texts = Drag(Card("testing", 0), MiddleX("open"), Board()->ItemRect(Card("open", 2)).Top - 2);
  EXPECT_EQ(texts, Lines{"Move failed: No sort key fits between \"b\" and \"b\" - rebalance the order."});
  // Comparing the bytes also shows that no new "updatedAt" was written.
  EXPECT_EQ(rtl::ReadFileBytes(FDir / "A0004.json"), before);
  EXPECT_EQ(Keys("testing"), Lines{"A0004"}) << "the card is back where its file says";
  EXPECT_EQ(Keys("open"), (Lines{"A0001", "A0002", "A0003"}));
}

TEST_F(FrameBoard, TheCardMenuMovesToEveryOtherValueAndEdits) {
  Open({{"A0001", "open", "h"}, {"A0002", "done", "a"}});
  // Makes sure the column is hidden first, so that finding "Done" in the menu proves the entries
  // do not come from the visible columns.
  ASSERT_EQ(Column("done"), nullptr);
  const TRect r = Board()->ItemRect(Card("open", 0));
  std::vector<std::string> captions;
  // The submenu is read while the popup is open, and the handler then closes it so that the click
  // can return.
  TPopupHandlerScope menu([&](TPopupMenu& m) {
    for (int i = 0; i < FFrame->miMoveToParent->Count(); ++i) captions.push_back(FFrame->miMoveToParent->Items(i)->Caption());
    EXPECT_TRUE(FFrame->miEdit->Enabled());
    m.CloseMenu();
  });
  input::Click(Board(), r.Left + 10, r.Top + 10, mbRight);
  EXPECT_EQ(captions, (Lines{"TBD", "In Progress", "Testing", "Done", "Cancelled", "Deferred", "External"}))
      << "Done is offered although its column is hidden";
  // The entry still acts on the card that was right-clicked, although the menu has closed.
  FFrame->miEdit->Click();
  EXPECT_EQ(FEdited, Lines{"A0001"});

  TMenuItem* done = FFrame->miMoveToParent->Items(3);
  // The hint carries the raw value to write, while the caption shows the column title.
  EXPECT_EQ(done->Hint(), "done");
  done->Click();
  EXPECT_EQ(File("A0001")["status"], "done");
  EXPECT_EQ(File("A0001")["sort_key"], "h") << "the key stays";
  EXPECT_TRUE(Keys("open").empty());

  FFrame->cbGroupBy->SelectByUser(1);  // no categories at all: no columns, no cards
  EXPECT_TRUE(Names().empty());
}

TEST_F(FrameBoard, ADoubleClickAsksForTheEditor) {
  Open({{"A0001", "open", "h"}});
  const TRect r = Board()->ItemRect(Card("open", 0));
  input::DblClick(Board(), r.Left + 10, r.Top + 10);
  EXPECT_EQ(FEdited, Lines{"A0001"});
}

}  // namespace
}  // namespace zant::tlane::kanban
