// Relations and the manual order: the checks of SetRelations, reading relations both ways, moves and rebalancing.
#include <gtest/gtest.h>

#include "TLaneTest.h"

namespace tlanetest {
namespace {

using namespace zant::tlane;
using Ids = std::vector<std::string>;

class Relations : public TTLaneTest {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 4; ++i) Add("Todo " + std::to_string(i));
  }
};

TEST_F(Relations, SetRelationsRefusesSelfReferencesUnknownIdsAndCycles) {
  // A0001 is blocked by A0002, which is blocked by A0003.
  ASSERT_EQ(ErrorOf(Service().SetRelations("A0001", trkBlockedBy, {"A0002"})), "");
  ASSERT_EQ(ErrorOf(Service().SetRelations("A0002", trkBlockedBy, {"A0003"})), "");
  // Read after the two accepted calls, so that only the refused ones below could raise it.
  const int before = FNotified;
  struct TCase {
    std::string id;
    TTLaneRelationKind kind;
    Ids ids;
    std::string error;
  };
  // Ids are compared without case, so "a0002" is A0002 itself. Unknown ids are gathered in the
  // order given and the known A0003 is left out of the message. The cycle would be A0003 -> A0001
  // -> A0002 -> A0003; with A0004 in front it is still found, so the search cannot stop at the
  // first id.
  const std::vector<TCase> cases = {
      {"A0002", trkBlockedBy, {"A0002"}, "Self-reference not allowed for A0002"},
      {"A0002", trkRelatesTo, {"A0001", "a0002"}, "Self-reference not allowed for A0002"},
      {"A0001", trkBlockedBy, {"A0003", "A0099", "../x", "A0098"},
       "Unknown todo id(s): A0099, ../x, A0098. Pass ids as a comma-separated list (e.g. \"A0003,A0007\"); an empty "
       "string clears this relation kind."},
      {"A0003", trkBlockedBy, {"A0001"}, "Cycle detected in blocked_by relation for A0003"},
      {"A0003", trkBlockedBy, {"A0004", "a0001"}, "Cycle detected in blocked_by relation for A0003"},
      {"A0099", trkRelatesTo, {"A0001"}, "Todo not found: A0099"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ErrorOf(Service().SetRelations(c.id, c.kind, c.ids)), c.error);
  }
  EXPECT_EQ(FNotified, before);
  // A0003 never had this member, so its absence shows that the two refused cycles left no trace in
  // the file.
  EXPECT_EQ(Stored("A0003").contains("blocked_by"), false);
  // relates_to may close a circle.
  rtl::TJson answer = Answer(Service().SetRelations("A0003", trkRelatesTo, {"A0001", "a0002"}));
  EXPECT_EQ(answer["relates_to"], rtl::TJson::array({"A0001", "a0002"})) << "ids are stored as passed";
  EXPECT_EQ(answer["project"], "App");
  EXPECT_FALSE(Stored("A0001").contains("relates_to")) << "the other side is never written";
  EXPECT_EQ(FNotified, before + 1);
}

TEST_F(Relations, ClearingAndTheDuplicateTarget) {
  Service().SetRelations("A0001", trkBlockedBy, {"A0002"});
  Service().SetRelations("A0001", trkDuplicateOf, {"A0003", "A0004"});
  EXPECT_EQ(Stored("A0001")["duplicate_of"], "A0003") << "further ids are checked, not stored";
  EXPECT_EQ(ErrorOf(Service().SetRelations("A0001", trkDuplicateOf, {"A0003", "A0099"})).substr(0, 27),
            "Unknown todo id(s): A0099. ");
  Service().SetRelations("A0001", trkDuplicateOf, {});
  Service().SetRelations("A0001", trkBlockedBy, {});
  const std::string text = rtl::ReadFileText(TodoPath("A0001"));
  // Clearing keeps the member in the file: a single target becomes null, a list becomes an empty
  // array, which is written over two lines with CRLF.
  EXPECT_NE(text.find("\"duplicate_of\": null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"blocked_by\": [\r\n  ]"), std::string::npos) << text;
}

TEST_F(Relations, ReadingRelationsBothWays) {
  Service().SetRelations("A0001", trkBlockedBy, {"A0002", "A0003"});
  // Stored in lower case on purpose: the incoming search below must still count A0004 among those
  // blocked by A0002.
  Service().SetRelations("A0004", trkBlockedBy, {"a0002"});
  Service().SetRelations("A0003", trkRelatesTo, {"A0002"});
  Service().SetRelations("A0004", trkDuplicateOf, {"A0002"});
  // Kinds that were never set are answered as an empty list or null, so a caller finds all three
  // members.
  EXPECT_EQ(Service().GetRelations("A0001"),
            (rtl::TJson{{"blocked_by", {"A0002", "A0003"}}, {"relates_to", rtl::TJson::array()}, {"duplicate_of", nullptr}}));
  EXPECT_EQ(Service().GetRelations("A0004")["duplicate_of"], "A0002");
  EXPECT_EQ(Service().GetRelations("A0099"), (rtl::TJson{{"error", "Todo not found: A0099"}}));
  EXPECT_EQ(FormatCompactJson(Service().GetIncomingRelations("a0002")),
            "{\"blocked_by_others\":[\"A0001\",\"A0004\"],\"related_from_others\":[\"A0003\"],"
            "\"duplicate_targets\":[\"A0004\"]}");
  // Unlike GetRelations, the incoming direction reports no error for an unknown id, just three
  // empty lists.
  EXPECT_EQ(FormatCompactJson(Service().GetIncomingRelations("A0042")),
            "{\"blocked_by_others\":[],\"related_from_others\":[],\"duplicate_targets\":[]}");
}

class Ordering : public TTLaneTest {
 protected:
  // The ids in manual order.
  Ids Order() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : ListTodoFiles(FTodoDir)) {
      rtl::TJson todo = Stored(TodoIdOfFile(name));
      entries.emplace_back(MemberText(todo, "sort_key"), TodoIdOfFile(name));
    }
    std::sort(entries.begin(), entries.end());
    Ids ids;
    for (const auto& e : entries) ids.push_back(e.second);
    return ids;
  }
};

TEST_F(Ordering, MovesPlaceATodoBetweenItsNewNeighbours) {
  // The keys follow from halving the space that is left: as base-36 digits they are 18, 27, 32 and
  // 34, each about midway between the one before and 36.
  for (int i = 1; i <= 4; ++i) Add("Todo");  // keys i, r, w, y
  struct TCase {
    const char *id, *before, *after;
    Ids order;
  };
  // Each case starts from the order the previous one left, so they cannot be rearranged. With one
  // anchor the service finds the other neighbour itself. The fourth case puts A0003 midway between
  // A0001 and A0004; the fifth takes the same two keys and so arrives at the same midpoint.
  const TCase cases[] = {
      {"A0001", "A0004", "", {"A0002", "A0003", "A0004", "A0001"}},
      {"A0001", "", "A0002", {"A0001", "A0002", "A0003", "A0004"}},
      {"A0004", "A0001", "", {"A0001", "A0004", "A0002", "A0003"}},
      {"A0003", "", "a0004", {"A0001", "A0003", "A0004", "A0002"}},
      // Between two anchors that are no neighbours: A0003 lies between them and keeps its key, which the new
      // key happens to equal; the ids then decide.
      {"A0002", "A0001", "A0004", {"A0001", "A0002", "A0003", "A0004"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " after " + c.before + " before " + c.after);
    rtl::TJson moved = Answer(Service().MoveTodo(c.id, c.before, c.after));
    ASSERT_EQ(moved["id"], c.id) << moved.dump();
    EXPECT_EQ(Order(), c.order);
  }
}

TEST_F(Ordering, MoveRefusals) {
  for (int i = 1; i <= 3; ++i) Add("Todo");
  WriteRaw("A0004.json", "{\"id\":\"A0004\",\"title\":\"hand-written, no key\"}");
  const std::string advice = " - run RebalanceOrder (tlane_rebalance) first";
  struct TCase {
    const char *id, *before, *after;
    std::string error;
  };
  // The anchors are checked with the before id first, which is why A0099 is named and A0098 is
  // not. The keys here are i, r and w, so A0002 before A0001 asks for a place between "r" and "i".
  const TCase cases[] = {
      {"", "A0001", "", "MoveTodo: ATodoId is empty"},
      {"A0001", "", "", "MoveTodo: give ABeforeId, AAfterId or both - the todo goes directly after ABeforeId and/or "
                        "directly before AAfterId"},
      {"A0001", "a0001", "", "MoveTodo: cannot place A0001 next to itself"},
      {"A0002", "A0099", "A0098", "Todo not found: A0099"},
      {"A0002", "A0001", "A0098", "Todo not found: A0098"},
      // A0004 has no key, so it comes first: moving in front of A0001 means following the keyless A0004.
      {"A0002", "", "A0004", "MoveTodo: the todo that should follow has no sort_key" + advice},
      {"A0003", "A0002", "A0001", "MoveTodo: anchor sort_keys not strictly ordered (before \"r\", after \"i\")" + advice},
      {"A0099", "A0001", "", "Todo not found: A0099"},
  };
  const int before = FNotified;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ErrorOf(Service().MoveTodo(c.id, c.before, c.after)), c.error);
  }
  EXPECT_EQ(FNotified, before);
  WriteRaw("A0005.json", "{\"id\":\"A0005\",\"sort_key\":\"Q\"}");
  EXPECT_EQ(ErrorOf(Service().MoveTodo("A0001", "A0005", "")),
            "MoveTodo: Sort key \"Q\" or \"r\" contains characters outside 0-9/a-z - rebalance the order.");
}

TEST_F(Ordering, AMoveNextToAKeylessTodoWorksAfterARebalance) {
  Add("one");
  Add("two");
  WriteRaw("A0003.json", "{\"id\":\"A0003\"}");
  EXPECT_NE(ErrorOf(Service().MoveTodo("A0002", "", "A0003")), "");
  EXPECT_EQ(Order(), (Ids{"A0003", "A0001", "A0002"}));
  EXPECT_EQ(Service().RebalanceOrder(), "{\"rebalanced\":3,\"project\":\"App\"}");
  EXPECT_EQ(Order(), (Ids{"A0003", "A0001", "A0002"})) << "the keyless todo came first and keeps its place";
  EXPECT_EQ(ErrorOf(Service().MoveTodo("A0002", "", "A0003")), "");
  EXPECT_EQ(Order(), (Ids{"A0002", "A0003", "A0001"}));
}

TEST_F(Ordering, RebalanceGivesFortyTodosKeysOfOneWidthInTheirOrder) {
  for (int i = 1; i <= 40; ++i) Add("Todo");
  // These two moves make the manual order differ from the id order; a rebalance that simply
  // numbered the files by id would fail below.
  Service().MoveTodo("A0040", "", "A0001");
  Service().MoveTodo("A0020", "A0001", "A0002");
  const Ids order = Order();
  // Moves the clock on so that a rewritten stamp must differ from the old one.
  rtl::Clock::Advance(std::chrono::seconds(5));
  const std::string oldStamp = Stored("A0001")["updatedAt"];
  const int notified = FNotified;
  EXPECT_EQ(Service().RebalanceOrder(), "{\"rebalanced\":40,\"project\":\"App\"}");
  EXPECT_EQ(Order(), order);
  for (const std::string& id : order) {
    const rtl::TJson todo = Stored(id);
    EXPECT_EQ(std::string(todo["sort_key"]).size(), 2u) << id;
    EXPECT_NE(todo["updatedAt"], oldStamp) << id;
  }
  EXPECT_EQ(FNotified, notified + 1);
}

TEST_F(Ordering, RebalanceWithoutAFolderChangesNothing) {
  EXPECT_EQ(Service().RebalanceOrder(), "{\"rebalanced\":0,\"project\":\"App\"}");
  EXPECT_EQ(FNotified, 0);
  // Both calls answer 0; the notification is what tells a missing folder from an empty one.
  rtl::ForceDirectories(FTodoDir);
  EXPECT_EQ(Service().RebalanceOrder(), "{\"rebalanced\":0,\"project\":\"App\"}");
  EXPECT_EQ(FNotified, 1) << "an existing empty folder still notifies";
}

}  // namespace
}  // namespace tlanetest
