// TStringList: texts, name=value pairs, delimited texts, sorting, change events and files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Files.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace {

using V = std::vector<std::string>;

// Copies the items through Count and the index operator, so that a whole list can be compared and
// printed as one vector.
V Lines(const rtl::TStrings& list) {
  V v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list[i]);
  return v;
}

// Adds one item at a time, so a sorted list places each item and applies its duplicate rule as it
// would for separate callers.
void Fill(rtl::TStrings& list, const V& items) {
  for (const std::string& s : items) list.Add(s);
}

// Names come in the order readdir gives them, which is unspecified, so a comparison is stable only
// for folders with at most one entry. A folder that cannot be opened gives an empty vector.
V FolderEntries(const std::string& dir) {
  V names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Writes each UTF-16 unit as two bytes in the order asked for. No byte order mark is added;
// callers put U+FEFF at the start of the text, which becomes FF FE in little endian and FE FF in
// big endian.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (char16_t u : text) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

// Owns a fresh directory for the life of one test. The destructor removes the whole tree, so the
// files go away even when a test returns early.
class TempFolder {
 public:
  TempFolder() : FPath(rtl::CreateTempDir("rtl-stringlist")) {}
  ~TempFolder() { rtl::RemoveDirTree(FPath); }
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// An empty list and a list with one empty item must give different texts, "" and a lone CR LF, or
// SetText could not tell them apart.
TEST(TStringList, TextJoinsWithCrLfAndAFinalCrLf) {
  rtl::TStringList list;
  EXPECT_EQ(list.Text(), "");
  list.Add("");
  EXPECT_EQ(list.Text(), "\r\n");
  list.Clear();
  Fill(list, {"a", "b"});
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
}

// A line break ends a line rather than separating two, so a final break adds no item, while a
// second one adds an empty item. CR LF is one break; in "a\n\rb" the LF and the CR each end a
// line, which leaves an empty one between.
TEST(TStringList, SetTextSplitsAtAnyLineBreak) {
  struct TRow {
    const char* Name;
    std::string Text;
    V Want;
  };
  const std::vector<TRow> rows = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF without final break", "a\nb", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"mixed", "x\ry\nz\r\nw", {"x", "y", "z", "w"}},
      {"empty line kept", "a\r\n\r\nb", {"a", "", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"only a break", "\r\n", {""}},
      {"final empty line", "a\r\n\r\n", {"a", ""}},
      {"empty", "", {}},
      {"blanks are text", " a \t\r\n", {" a \t"}},
  };
  for (const TRow& r : rows) {
    rtl::TStringList list;
    // The old item shows that SetText replaces the content instead of adding to it.
    list.Add("old");
    list.SetText(r.Text);
    EXPECT_EQ(Lines(list), r.Want) << r.Name;
  }
}

TEST(TStringList, NamesAndValues) {
  rtl::TStringList list;
  Fill(list, {"a=1", "B=2", "noeq", "c=", "k=x=y"});
  // Names are compared without case unless SetCaseSensitive is on, so "b" finds "B=2".
  EXPECT_EQ(list.IndexOfName("b"), 1);
  EXPECT_EQ(list.Names(0), "a");
  // A line without the separator has neither name nor value, and both come back as "".
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(1), "2");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.Values("A"), "1");
  EXPECT_EQ(list.Values("c"), "");
  // The split is at the first separator, so later ones belong to the value.
  EXPECT_EQ(list.Values("k"), "x=y");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.Values("noeq"), "");

  list.SetValues("b", "3");  // replaced in place, with the spelling given
  list.SetValues("new", "n");
  list.SetValues("a", "");  // "" deletes
  list.SetValues("absent", "");
  EXPECT_EQ(Lines(list), (V{"b=3", "noeq", "c=", "k=x=y", "new=n"}));
  // The name is kept and the value alone changes, so "b=3" becomes "b=4".
  list.SetValueFromIndex(0, "4");
  EXPECT_EQ(list[0], "b=4");

  list.SetCaseSensitive(true);
  // The flag governs name lookup and IndexOf alike: the line is now "b=4", so "B" is no longer
  // found.
  EXPECT_EQ(list.IndexOfName("B"), -1);
  EXPECT_EQ(list.IndexOf("NOEQ"), -1);
  list.SetCaseSensitive(false);
  EXPECT_EQ(list.IndexOf("NOEQ"), 1);

  rtl::TStringList colon;
  colon.SetNameValueSeparator(':');
  Fill(colon, {"Host: x", "a=b"});
  EXPECT_EQ(colon.Names(0), "Host");
  // The blank after the colon belongs to the value. With ':' as separator "a=b" has no name at
  // all.
  EXPECT_EQ(colon.Values("host"), " x");
  EXPECT_EQ(colon.Names(1), "");
}

TEST(TStringList, DelimitedTextQuotesWhatWouldNotReadBack) {
  struct TRow {
    const char* Name;
    V Items;
    bool Strict;
    std::string Want;
  };
  // Without strict mode a blank also separates items on reading, so items holding blanks need
  // quotes; strict mode reads blanks as text and leaves them bare. A single empty item is written
  // as a pair of quotes because empty text would read back as an empty list.
  const std::vector<TRow> rows = {
      {"plain", {"a", "b"}, false, "a,b"},
      {"blank inside", {"a b"}, false, "\"a b\""},
      {"delimiter inside", {"d,e"}, false, "\"d,e\""},
      {"quote inside", {"f\"g"}, false, "\"f\"\"g\""},
      {"tab inside", {"a\tb"}, false, "\"a\tb\""},
      {"empty parts", {"a", "", "b", ""}, false, "a,,b,"},
      {"single empty item", {""}, false, "\"\""},
      {"empty list", {}, false, ""},
      {"strict keeps blanks", {"a b", " c"}, true, "a b, c"},
      {"strict still quotes the delimiter", {"x,y"}, true, "\"x,y\""},
  };
  for (const TRow& r : rows) {
    rtl::TStringList list;
    list.SetStrictDelimiter(r.Strict);
    Fill(list, r.Items);
    EXPECT_EQ(list.DelimitedText(), r.Want) << r.Name;
    rtl::TStringList back;
    // The reader needs the same strict setting as the writer: "a b, c" written in strict mode
    // would split at the blanks without it.
    back.SetStrictDelimiter(r.Strict);
    back.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(Lines(back), r.Items) << r.Name << ": read back";
  }
}

TEST(TStringList, SetDelimitedTextParsesDelphisForm) {
  struct TRow {
    std::string Text;
    bool Strict;
    V Want;
  };
  // Outside strict mode blanks around items vanish and also separate them, so "  " holds no item.
  // A closing quote ends its item even with no delimiter after it, which makes "a"b two items. A
  // missing closing quote takes the rest of the text, and a trailing delimiter adds an empty item.
  const std::vector<TRow> rows = {
      {"a, b ,c", false, {"a", "b", "c"}},
      {"a b", false, {"a", "b"}},  // blanks separate too
      {"\"a b\",c", false, {"a b", "c"}},
      {"a,,b", false, {"a", "", "b"}},
      {"a,", false, {"a", ""}},
      {",a", false, {"", "a"}},
      {"\"x\"\"y\"", false, {"x\"y"}},
      {"\"unterminated", false, {"unterminated"}},
      {"\"a\"b", false, {"a", "b"}},
      {"  ", false, {}},
      {"", false, {}},
      {"a b,c ", true, {"a b", "c "}},
      {"a,", true, {"a", ""}},
      {"\"q,1\",x", true, {"q,1", "x"}},
      {" a", true, {" a"}},
  };
  for (const TRow& r : rows) {
    rtl::TStringList list;
    list.SetStrictDelimiter(r.Strict);
    list.SetDelimitedText(r.Text);
    EXPECT_EQ(Lines(list), r.Want) << "[" << r.Text << "] strict=" << r.Strict;
  }
}

TEST(TStringList, DelimiterQuoteCharAndCommaText) {
  rtl::TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  Fill(list, {"it's", "a,b", "c"});
  // "it's" is quoted because it holds the current quote character, which is doubled inside; "a,b"
  // needs no quotes while the delimiter is a semicolon.
  EXPECT_EQ(list.DelimitedText(), "'it''s';a,b;c");
  EXPECT_EQ(list.CommaText(), "it's,\"a,b\",c");  // always "," and '"'
  list.SetCommaText("x,\"y;z\"");
  EXPECT_EQ(Lines(list), (V{"x", "y;z"}));
  // Reading and writing CommaText must leave the list's own delimiter as it was.
  EXPECT_EQ(list.Delimiter(), ';');
}

TEST(TStringList, SortedListsHonourDuplicates) {
  struct TRow {
    const char* Name;
    rtl::TDuplicates Dups;
    bool CaseSensitive;
    V Want;
    bool Raises;
  };
  // Each list starts with "b" and "a" and then gets "B" and "c". In the error row "B" raises, so
  // "c" is not reached and two items remain. With case sensitivity "B" differs from "b" and sorts
  // before "a", since upper case letters have lower codes.
  const std::vector<TRow> rows = {
      {"ignore", rtl::dupIgnore, false, {"a", "b", "c"}, false},
      {"accept, newest first among equals", rtl::dupAccept, false, {"a", "B", "b", "c"}, false},
      {"error", rtl::dupError, false, {"a", "b"}, true},
      {"case sensitive error", rtl::dupError, true, {"B", "a", "b", "c"}, false},
  };
  for (const TRow& r : rows) {
    rtl::TStringList list(r.Dups, true, r.CaseSensitive);
    Fill(list, {"b", "a"});
    bool raised = false;
    try {
      list.Add("B");
      list.Add("c");
    } catch (const rtl::EStringListError& e) {
      raised = true;
      EXPECT_EQ(e.Message(), "String list does not allow duplicates") << r.Name;
    }
    EXPECT_EQ(raised, r.Raises) << r.Name;
    EXPECT_EQ(Lines(list), r.Want) << r.Name;
  }

  rtl::TStringList list(rtl::dupIgnore, true, false);
  Fill(list, {"m", "c", "x"});
  // The list is c, m, x, so "C" meets the "c" at index 0.
  EXPECT_EQ(list.Add("C"), 0) << "an ignored duplicate answers the existing index";
  int at = -1;
  EXPECT_TRUE(list.Find("X", at));
  EXPECT_EQ(at, 2);
  // When Find fails, the index it sets is where the text would be inserted: "d" belongs between
  // "c" and "m", at 1.
  EXPECT_FALSE(list.Find("d", at));
  EXPECT_EQ(at, 1);
  EXPECT_EQ(list.IndexOf("M"), 1);
  EXPECT_EQ(list.IndexOf("q"), -1);
  // Insert, Put and Move name a position, which could break the order, so a sorted list refuses
  // them whatever the text is.
  for (auto change : std::vector<std::function<void()>>{[&] { list.Insert(0, "a"); }, [&] { list.Put(0, "a"); },
                                                         [&] { list.Move(0, 1); }}) {
    try {
      change();
      ADD_FAILURE() << "a sorted list took a positioned change";
    } catch (const rtl::EStringListError& e) {
      EXPECT_EQ(e.Message(), "Operation not allowed on sorted list");
    }
  }
  EXPECT_EQ(Lines(list), (V{"c", "m", "x"}));
}

TEST(TStringList, RefusedDuplicatesChangeNothing) {
  // One by one, Delphi would have added the lines before the duplicate and then raised.
  rtl::TStringList list(rtl::dupError, true, false);
  Fill(list, {"keep"});
  // The clash is within the new text: "A" equals "a" when case is ignored. The old content must
  // survive, so duplicates have to be found before the list is cleared.
  EXPECT_THROW(list.SetText("a\r\nb\r\nA\r\n"), rtl::EStringListError);
  EXPECT_EQ(Lines(list), V{"keep"});
  EXPECT_THROW(list.SetDelimitedText("x,y,x"), rtl::EStringListError);
  EXPECT_EQ(Lines(list), V{"keep"});
  rtl::TStringList more;
  Fill(more, {"z", "KEEP"});
  // Here "z" would fit and "KEEP" clashes with the existing item, yet "z" must not stay behind.
  EXPECT_THROW(list.AddStrings(more), rtl::EStringListError);
  EXPECT_EQ(Lines(list), V{"keep"});

  list.SetText("b\r\na\r\n");
  EXPECT_EQ(Lines(list), (V{"a", "b"}));
}

TEST(TStringList, ValuesOnASortedListKeepItSorted) {
  // Delphi adds an empty line and then fails on Put for a sorted list.
  rtl::TStringList list(rtl::dupIgnore, true, false);
  Fill(list, {"x=1", "y=2"});
  // Changing a value can change where the line sorts, so the line has to end up at its sorted
  // place. Adding "a=0" moves "y=2" to index 2, which is the index the next call uses.
  list.SetValues("x", "3");
  list.SetValues("a", "0");
  list.SetValueFromIndex(2, "9");
  EXPECT_EQ(Lines(list), (V{"a=0", "x=3", "y=9"}));
}

// The list stores the plain addresses of these locals, and comparing pointers shows which object
// travelled with which string.
TEST(TStringList, SortingKeepsObjectsWithTheirStrings) {
  int one = 1, two = 2, three = 3;
  rtl::TStringList list;
  list.AddObject("b", &two);
  list.AddObject("A", &one);
  list.AddObject("c", &three);
  list.AddObject("a", nullptr);
  list.Sort();
  EXPECT_EQ(Lines(list), (V{"A", "a", "b", "c"}));  // equal items keep their order
  EXPECT_EQ(list.Objects(0), &one);
  EXPECT_EQ(list.Objects(2), &two);
  EXPECT_EQ(list.IndexOfObject(&three), 3);

  // The comparison gets the list and two indexes and reads the items itself. Swapping b and a
  // gives descending order, and CompareStr heeds case, so "a" comes before "A".
  list.CustomSort([](rtl::TStringList* l, int a, int b) { return rtl::CompareStr((*l)[b], (*l)[a]); });
  EXPECT_EQ(Lines(list), (V{"c", "b", "a", "A"}));
  EXPECT_EQ(list.Objects(0), &three);

  // A comparison that contradicts itself gives some order of the same items, never a fault.
  unsigned seed = 7;
  // The generator yields -1, 0 or 1 without regard to the items, wrapping around as unsigned
  // arithmetic may. No order can be expected, so the result is sorted by std::sort and checked for
  // lost or doubled items.
  list.CustomSort([&](rtl::TStringList*, int, int) { return static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 3 - 1; });
  V sorted = Lines(list);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (V{"A", "a", "b", "c"}));

  rtl::TStringList already(rtl::dupAccept, true, false);
  Fill(already, {"b", "a"});
  already.CustomSort([](rtl::TStringList* l, int a, int b) { return rtl::CompareStr((*l)[b], (*l)[a]); });
  EXPECT_EQ(Lines(already), (V{"a", "b"})) << "a sorted list is not re-sorted";

  rtl::TStringList unsorted;
  Fill(unsorted, {"b", "a", "B"});
  unsorted.SetSorted(true);
  EXPECT_EQ(Lines(unsorted), (V{"a", "b", "B"})) << "turning Sorted on keeps existing duplicates";
  // Changing case sensitivity on a sorted list must sort it again, or later searches would run on
  // an order that no longer fits the comparison.
  unsorted.SetCaseSensitive(true);
  EXPECT_EQ(Lines(unsorted), (V{"B", "a", "b"}));
}

TEST(TStringList, ExchangeMoveInsertDelete) {
  int o = 0;
  rtl::TStringList list;
  Fill(list, {"a", "b", "c", "d"});
  list.PutObject(0, &o);
  list.Exchange(0, 3);
  EXPECT_EQ(Lines(list), (V{"d", "b", "c", "a"}));
  EXPECT_EQ(list.Objects(3), &o);
  // Move takes the item out and puts it in at the new index, shifting those between: d, b, c, a
  // becomes d, a, b, c, and the object goes along.
  list.Move(3, 1);
  EXPECT_EQ(Lines(list), (V{"d", "a", "b", "c"}));
  EXPECT_EQ(list.Objects(1), &o);
  list.Move(0, 3);
  EXPECT_EQ(Lines(list), (V{"a", "b", "c", "d"}));
  list.Insert(4, "e");
  list.Insert(0, "_");
  // After the two inserts the list is _, a, b, c, d, e, so index 2 is "b".
  list.Delete(2);
  list.Put(0, "^");
  EXPECT_EQ(Lines(list), (V{"^", "a", "c", "d", "e"}));
}

TEST(TStringList, BadIndexesRaiseAndChangeNothing) {
  rtl::TStringList list;
  Fill(list, {"a", "b"});
  // The number in each row is the index the message must name. For Move(0, 5) that is the bad
  // target, and for Insert(3) on two items the position one beyond Count.
  const std::vector<std::pair<int, std::function<void()>>> rows = {
      {5, [&] { list.Delete(5); }},       {-1, [&] { (void)list[-1]; }},
      {2, [&] { (void)list.Objects(2); }}, {3, [&] { list.Insert(3, "x"); }},
      {2, [&] { list.Put(2, "x"); }},      {5, [&] { list.Move(0, 5); }},
      {-1, [&] { list.Exchange(-1, 0); }}, {2, [&] { list.PutObject(2, nullptr); }},
      {7, [&] { (void)list.Names(7); }},
  };
  for (const auto& [index, call] : rows) {
    try {
      call();
      ADD_FAILURE() << "no exception for index " << index;
    } catch (const rtl::EStringListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
      EXPECT_STREQ(e.ClassName(), "EStringListError");
    }
  }
  EXPECT_EQ(Lines(list), (V{"a", "b"}));
  list.Insert(2, "c");  // Count itself is a valid insert position
  EXPECT_EQ(list.Count(), 3);
}

TEST(TStringList, ChangeEventsFireOncePerUpdate) {
  struct TRow {
    const char* Name;
    std::function<void(rtl::TStringList&)> Act;
    int Changing, Change;
  };
  // The numbers are the expected OnChanging and OnChange calls. An update fires one pair however
  // many changes it holds, and none if nothing changed. In the sort row two adds and the sort make
  // three. After an unpaired EndUpdate the next Add must still fire, so the nesting count may not
  // go below zero.
  const std::vector<TRow> rows = {
      {"one add", [](rtl::TStringList& l) { l.Add("x"); }, 1, 1},
      {"two adds", [](rtl::TStringList& l) { l.Add("x"); l.Add("y"); }, 2, 2},
      {"adds inside an update",
       [](rtl::TStringList& l) {
         l.BeginUpdate();
         l.Add("x");
         l.Add("y");
         l.Delete(0);
         l.EndUpdate();
       },
       1, 1},
      {"nested updates",
       [](rtl::TStringList& l) {
         l.BeginUpdate();
         l.BeginUpdate();
         l.Add("x");
         // The inner EndUpdate must not fire yet; the "y" added after it still belongs to the
         // outer update.
         l.EndUpdate();
         l.Add("y");
         l.EndUpdate();
       },
       1, 1},
      {"update without change", [](rtl::TStringList& l) { l.BeginUpdate(); l.EndUpdate(); }, 0, 0},
      {"unpaired EndUpdate", [](rtl::TStringList& l) { l.EndUpdate(); l.Add("x"); }, 1, 1},
      {"set text", [](rtl::TStringList& l) { l.SetText("a\r\nb\r\nc"); }, 1, 1},
      {"clear an empty list", [](rtl::TStringList& l) { l.Clear(); }, 0, 0},
      {"values set", [](rtl::TStringList& l) { l.SetValues("k", "v"); }, 1, 1},
      {"sort", [](rtl::TStringList& l) { l.Add("b"); l.Add("a"); l.Sort(); }, 3, 3},
      {"failed delete", [](rtl::TStringList& l) { try { l.Delete(3); } catch (const rtl::EStringListError&) {} }, 0, 0},
  };
  for (const TRow& r : rows) {
    rtl::TStringList list;
    int changing = 0, change = 0;
    list.OnChanging = [&](rtl::TStringList* sender) {
      EXPECT_EQ(sender, &list);
      ++changing;
    };
    list.OnChange = [&](rtl::TStringList* sender) {
      EXPECT_EQ(sender, &list);
      ++change;
    };
    r.Act(list);
    EXPECT_EQ(changing, r.Changing) << r.Name;
    EXPECT_EQ(change, r.Change) << r.Name;
  }

  rtl::TStringList list(rtl::dupIgnore, true, false);
  list.Add("a");
  int change = 0;
  // The handler is set after the first Add, so that call is not counted.
  list.OnChange = [&](rtl::TStringList*) { ++change; };
  list.Add("A");
  EXPECT_EQ(change, 0) << "an ignored duplicate changes nothing";
  list.BeginUpdate();
  list.Add("b");
  EXPECT_EQ(change, 0) << "nothing fires before the update ends";
  list.EndUpdate();
  EXPECT_EQ(change, 1);
}

TEST(TStringList, AssignAndAddStrings) {
  rtl::TStringList source(rtl::dupError, true, true);
  source.SetDelimiter(';');
  source.SetNameValueSeparator(':');
  int o = 0;
  source.AddObject("b", &o);
  source.Add("a");
  rtl::TStringList copy;
  copy.Add("old");
  // Assign takes over the settings as well as the items and objects, and it replaces "old" rather
  // than adding to it.
  copy.Assign(source);
  EXPECT_EQ(Lines(copy), (V{"a", "b"}));
  EXPECT_EQ(copy.Objects(1), &o);
  EXPECT_TRUE(copy.Sorted());
  EXPECT_EQ(copy.Duplicates(), rtl::dupError);
  EXPECT_TRUE(copy.CaseSensitive());
  EXPECT_EQ(copy.Delimiter(), ';');
  EXPECT_EQ(copy.NameValueSeparator(), ':');
  // Assigning a list to itself must not clear the items before they are read.
  copy.Assign(copy);
  EXPECT_EQ(Lines(copy), (V{"a", "b"}));

  rtl::TStringList plain;
  Fill(plain, {"x"});
  // Adding a list to itself has to stop at the items it held at the start, so one "x" becomes two
  // and no more.
  plain.AddStrings(plain);
  plain.AddStrings(source);
  EXPECT_EQ(Lines(plain), (V{"x", "x", "a", "b"}));

  rtl::TStringList sorted(rtl::dupIgnore, true, false);
  Fill(sorted, {"m"});
  rtl::TStringList more;
  Fill(more, {"z", "M", "a", "z"});
  // "M" equals the existing "m" and the second "z" equals the first, so just "a" and "z" are new.
  sorted.AddStrings(more);
  EXPECT_EQ(Lines(sorted), (V{"a", "m", "z"}));
}

TEST(TStringList, FilesReadBomsAndWriteUtf8) {
  TempFolder dir;
  rtl::TStringList list;
  Fill(list, {"Zeile \xC3\xA4", "two"});
  const std::string plain = dir.File("plain.txt");
  list.SaveToFile(plain);
  EXPECT_EQ(rtl::ReadFileBytes(plain), "Zeile \xC3\xA4\r\ntwo\r\n");
  list.SetWriteBOM(true);
  const std::string bom = dir.File("bom.txt");
  list.SaveToFile(bom);
  EXPECT_EQ(rtl::ReadFileBytes(bom), "\xEF\xBB\xBFZeile \xC3\xA4\r\ntwo\r\n");

  struct TRow {
    const char* Name;
    std::string Bytes;
  };
  // The rows mix LF and CR LF and differ in the final break, yet all must load as the same two
  // lines with no BOM left in the first.
  const std::vector<TRow> rows = {
      {"UTF-8 with BOM", "\xEF\xBB\xBFZeile \xC3\xA4\ntwo"},
      {"UTF-16 LE", Utf16Bytes(u"\uFEFFZeile \u00E4\r\ntwo", false)},
      {"UTF-16 BE", Utf16Bytes(u"\uFEFFZeile \u00E4\ntwo", true)},
      {"no BOM", "Zeile \xC3\xA4\r\ntwo\r\n"},
  };
  for (const TRow& r : rows) {
    const std::string path = dir.File("in.txt");
    rtl::WriteFileAtomic(path, r.Bytes);
    rtl::TStringList in;
    in.LoadFromFile(path);
    EXPECT_EQ(Lines(in), (V{"Zeile \xC3\xA4", "two"})) << r.Name;
  }
  rtl::TStringList missing;
  EXPECT_THROW(missing.LoadFromFile(dir.File("absent.txt")), rtl::EFileNotFoundException);
}

// Installed as the hook of the atomic writer; answering false for any path stands for a write that
// fails.
bool FailEveryWrite(const std::string&) { return false; }

TEST(TStringList, AFailedSaveLeavesTheOldFile) {
  TempFolder dir;
  const std::string path = dir.File("list.txt");
  rtl::TStringList list;
  Fill(list, {"old"});
  list.SaveToFile(path);

  // The new text differs from the saved one, so finding "old" in the file later proves that it was
  // not touched.
  list.SetText("new\r\n");
  rtl::SetAtomicWriteFailHookForTests(&FailEveryWrite);
  // The hook is global state and must be reset for later writes. EXPECT_THROW goes on after a
  // failure where ASSERT_THROW would return before the reset.
  EXPECT_THROW(list.SaveToFile(path), rtl::EInOutError);
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  EXPECT_EQ(rtl::ReadFileBytes(path), "old\r\n");
  EXPECT_EQ(FolderEntries(dir.Path()), V{"list.txt"}) << "the temporary file is gone";

  // A folder that does not exist: the temporary cannot even be created.
  EXPECT_THROW(list.SaveToFile(dir.File("no/such/list.txt")), rtl::EInOutError);
  EXPECT_EQ(FolderEntries(dir.Path()), V{"list.txt"});
}

}  // namespace
