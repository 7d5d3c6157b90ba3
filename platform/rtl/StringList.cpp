// TStrings and TStringList.
#include "rtl/StringList.h"

#include <algorithm>

#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace rtl {

namespace {

// Holds an ordered list of strings with attached object pointers, and converts it to and from line
// text, delimited text, name=value pairs and files. The base class does this through virtual
// primitives, and its parsers collect all items first and hand them to SetLines. The derived list
// keeps the items in one vector and brackets each change to it with Changing and Changed, which an
// update count reduces to one event each. While the sorted flag is set, lookups are binary
// searches, so the vector must stay ordered by CompareStrings. Bulk changes are built in a
// separate vector and swapped in, so an error while building leaves the list as it was.
constexpr std::string_view kLineBreak = "\r\n";

// NUL does not count as blank. Bytes of multi-byte UTF-8 characters do not either: they are
// negative where char is signed and above the space where it is not.
bool IsBlankChar(char c) { return c >= 1 && c <= ' '; }

// Stable bottom-up merge sort of a permutation. It relies on nothing but the answers of less, so an inconsistent
// user comparison gives some order, never a fault.
void MergeSort(std::vector<int>& idx, const std::function<bool(int, int)>& less) {
  const size_t n = idx.size();
  std::vector<int> buf(n);
  // Each pass merges neighbouring runs of width items from idx into buf and then swaps the two, so
  // idx holds the latest result. The right-hand item is taken only when it is strictly less, which
  // keeps equal items in order.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n for a short last run. With n = 5 and width = 2, lo = 4 gives
      // mid = hi = 5, and the single item is just copied.
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t a = lo, b = mid, k = lo;
      while (a < mid && b < hi) buf[k++] = less(idx[b], idx[a]) ? idx[b++] : idx[a++];
      while (a < mid) buf[k++] = idx[a++];
      while (b < hi) buf[k++] = idx[b++];
    }
    idx.swap(buf);
  }
}

// Takes a snapshot of strings and objects, so a caller can add a list to itself without reading
// items it has just added.
std::vector<TStringItem> ItemsOf(const TStrings& list) {
  std::vector<TStringItem> items;
  const int n = list.Count();
  items.reserve(n);
  for (int i = 0; i < n; ++i) items.push_back({list[i], list.Objects(i)});
  return items;
}

}  // namespace

// ---- TStrings ----

TStrings::~TStrings() = default;

void TStrings::IndexError(int index) {
  throw EStringListError(Format("List index out of bounds (%d)", index));
}

// Default for lists without in-place replacement. The object is fetched first because Delete
// discards it together with the string.
void TStrings::Put(int index, const std::string& s) {
  void* object = Objects(index);
  BeginUpdate();
  try {
    Delete(index);
    InsertObject(index, s, object);
  } catch (...) {
    // Without this the count would stay raised after an exception, and the list would remain in
    // its update state.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// A list that stores no objects still checks the index and reports null for a valid one.
void* TStrings::Objects(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return nullptr;
}

// Ignoring the object lets InsertObject and Exchange work on lists that store strings only.
void TStrings::PutObject(int, void*) {}

int TStrings::AddObject(const std::string& s, void* object) {
  const int index = Count();
  InsertObject(index, s, object);
  return index;
}

void TStrings::InsertObject(int index, const std::string& s, void* object) {
  Insert(index, s);
  PutObject(index, object);
}

// Strings and objects are all copied out before the first write, since each Put overwrites a value
// the other position still needs. Put keeps the old object, hence the separate PutObject calls.
void TStrings::Exchange(int index1, int index2) {
  const std::string s1 = Get(index1), s2 = Get(index2);
  void* o1 = Objects(index1);
  void* o2 = Objects(index2);
  BeginUpdate();
  try {
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex < 0 || curIndex >= Count()) IndexError(curIndex);
  if (newIndex < 0 || newIndex >= Count()) IndexError(newIndex);
  if (curIndex == newIndex) return;
  const std::string s = Get(curIndex);
  void* object = Objects(curIndex);
  BeginUpdate();
  try {
    Delete(curIndex);
    // After the deletion, newIndex is already the final position: moving 0 to 2 in a,b,c,d leaves
    // b,c,d and then gives b,c,a,d.
    InsertObject(newIndex, s, object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AddStrings(const TStrings& strings) {
  const std::vector<TStringItem> items = ItemsOf(strings);
  BeginUpdate();
  try {
    for (const TStringItem& item : items) AddObject(item.FString, item.FObject);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& source) {
  if (&source == this) return;
  FDelimiter = source.FDelimiter;
  FQuoteChar = source.FQuoteChar;
  FStrictDelimiter = source.FStrictDelimiter;
  FNameValueSeparator = source.FNameValueSeparator;
  FWriteBOM = source.FWriteBOM;
  // SetLines is virtual, so a derived list applies its own ordering and duplicate rules and can
  // replace the content in one step.
  SetLines(ItemsOf(source));
}

int TStrings::IndexOf(std::string_view s) const {
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    // The copy must be named: Get returns a temporary, and the view compared below would otherwise
    // outlive it.
    const std::string s = Get(i);
    const size_t sep = s.find(FNameValueSeparator);
    // The first matching line wins. A line without the separator never matches, not even for an
    // empty name, while "=x" has the empty name.
    if (sep != std::string::npos && CompareStrings(std::string_view(s).substr(0, sep), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* object) const {
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (Objects(i) == object) return i;
  return -1;
}

void TStrings::BeginUpdate() {
  // The count changes before SetUpdateState runs, here and in EndUpdate, so code called at the end
  // of the outermost update already sees a count of 0.
  if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// Single point that decides equality for IndexOf and IndexOfName; overriding it changes both.
int TStrings::CompareStrings(std::string_view a, std::string_view b) const { return CompareText(a, b); }

void TStrings::SetLines(std::vector<TStringItem> items) {
  BeginUpdate();
  try {
    Clear();
    for (TStringItem& item : items) AddObject(item.FString, item.FObject);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::ReplaceLine(int index, const std::string& s) { Put(index, s); }

// The last line gets a break too, so a list holding one empty string gives CR LF and stays
// distinct from an empty list.
std::string TStrings::Text() const {
  std::string out;
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    out += Get(i);
    out += kLineBreak;
  }
  return out;
}

void TStrings::SetText(std::string_view text) {
  std::vector<TStringItem> items;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    items.push_back({std::string(text.substr(start, i - start)), nullptr});
    // Testing CR and then LF consumes CR LF as one break, while LF CR counts as two. "a\r\nb\n"
    // gives a and b: after the last break the loop ends with no further item.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  SetLines(std::move(items));
}

std::string TStrings::BuildDelimited(char delimiter, char quote) const {
  const int n = Count();
  // Joined plainly, one empty string would give "", which parses back as an empty list.
  if (n == 1 && Get(0).empty()) return std::string(2, quote);
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string s = Get(i);
    // With the default settings the items "a b" and "c" become "a b",c with the first one quoted.
    // Under StrictDelimiter the space alone does not call for quotes.
    const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](char c) {
      return c == '\0' || c == quote || c == delimiter || (!FStrictDelimiter && IsBlankChar(c));
    });
    if (i > 0) out.push_back(delimiter);
    out += needsQuotes ? QuotedStr(s, quote) : s;
  }
  return out;
}

// Reads one item per round, quoted or plain. A delimiter is optional after an item, so without
// StrictDelimiter "a b,c" gives a, b and c. The list is replaced only once the whole text is
// parsed.
void TStrings::ParseDelimited(std::string_view text, char delimiter, char quote) {
  std::vector<TStringItem> items;
  const bool strict = FStrictDelimiter;
  size_t p = 0;
  auto skipBlanks = [&] {
    if (!strict)
      while (p < text.size() && IsBlankChar(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    std::string s;
    if (text[p] == quote) {
      // Takes p by reference and moves it past the quoted part, so parsing goes on from there.
      s = detail::ExtractQuotedStr(text, p, quote);
    } else {
      const size_t start = p;
      while (p < text.size() && text[p] != delimiter && (strict || static_cast<unsigned char>(text[p]) > ' ')) ++p;
      s = std::string(text.substr(start, p - start));
    }
    items.push_back({std::move(s), nullptr});
    skipBlanks();
    if (p < text.size() && text[p] == delimiter) {
      // A delimiter as the very last character announces one more, empty item, which the loop
      // would not reach: "a," gives a and "".
      if (p + 1 == text.size()) items.push_back({});
      ++p;
      skipBlanks();
    }
  }
  SetLines(std::move(items));
}

std::string TStrings::DelimitedText() const { return BuildDelimited(FDelimiter, FQuoteChar); }
void TStrings::SetDelimitedText(std::string_view text) { ParseDelimited(text, FDelimiter, FQuoteChar); }
std::string TStrings::CommaText() const { return BuildDelimited(',', '"'); }
void TStrings::SetCommaText(std::string_view text) { ParseDelimited(text, ',', '"'); }

std::string TStrings::Names(int index) const {
  const std::string s = Get(index);
  const size_t sep = s.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(0, sep);
}

std::string TStrings::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value for an absent name changes nothing. Otherwise the first line with that name is
// replaced or deleted, or a new line is added.
void TStrings::SetValues(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  const std::string line = std::string(name) + FNameValueSeparator + std::string(value);
  if (!value.empty()) {
    if (i < 0)
      Add(line);
    else
      ReplaceLine(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::ValueFromIndex(int index) const {
  const std::string s = Get(index);
  const size_t sep = s.find(FNameValueSeparator);
  // Splits at the first separator only, so "a=b=c" has the value "b=c".
  return sep == std::string::npos ? std::string() : s.substr(sep + 1);
}

void TStrings::SetValueFromIndex(int index, std::string_view value) {
  if (!value.empty()) {
    // A negative index appends a line first; its name is empty, so the value x is stored as "=x".
    if (index < 0) index = Add("");
    ReplaceLine(index, Names(index) + FNameValueSeparator + std::string(value));
  } else if (index >= 0) {
    Delete(index);
  }
}

// The file is read before SetText runs, so a failed read leaves the list unchanged.
void TStrings::LoadFromFile(const std::string& fileName) { SetText(ReadFileText(fileName)); }

void TStrings::SaveToFile(const std::string& fileName) const { WriteTextFileAtomic(fileName, Text(), FWriteBOM); }

// ---- TStringList ----

TStringList::TStringList() = default;

TStringList::TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive)
    : FDuplicates(duplicates), FSorted(sorted), FCaseSensitive(caseSensitive) {}

TStringList::~TStringList() = default;

void TStringList::SortedListError() { throw EStringListError("Operation not allowed on sorted list"); }

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

// Must be called before the list is touched, and after the checks that can raise, so a refused
// operation fires no event. Inside an update only the first call fires.
void TStringList::Changing() {
  if (UpdateCount() == 0) {
    if (OnChanging) OnChanging(this);
  } else if (!FChangingSent) {
    FChangingSent = true;
    if (OnChanging) OnChanging(this);
  }
}

// Inside an update the change is only recorded; SetUpdateState fires the event when the outermost
// update ends.
void TStringList::Changed() {
  if (UpdateCount() == 0) {
    if (OnChange) OnChange(this);
  } else {
    FChangedInUpdate = true;
  }
}

void TStringList::SetUpdateState(bool updating) {
  const bool changed = FChangedInUpdate;
  // Both flags are cleared before OnChange runs, so a handler that starts its own update begins
  // with a clean state.
  FChangingSent = false;
  FChangedInUpdate = false;
  if (!updating && changed && OnChange) OnChange(this);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return FList[index].FString;
}

void TStringList::Put(int index, const std::string& s) {
  if (FSorted) SortedListError();
  CheckIndex(index);
  Changing();
  FList[index].FString = s;
  Changed();
}

void* TStringList::Objects(int index) const {
  CheckIndex(index);
  return FList[index].FObject;
}

// Allowed on a sorted list, because the object plays no part in the order.
void TStringList::PutObject(int index, void* object) {
  CheckIndex(index);
  Changing();
  FList[index].FObject = object;
  Changed();
}

// Gives the first position whose string is not less than s, or the size if there is none. For c in
// a,c,c,e the probes at 2, 1 and 0 end at 1, the first c. The list must be ordered by the current
// CompareStrings; it is a parameter because SortedMerge searches a list other than FList.
size_t TStringList::LowerBound(const std::vector<TStringItem>& list, std::string_view s) const {
  size_t lo = 0, hi = list.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (CompareStrings(list[mid].FString, s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Sets index in either case, which AddObject relies on for the insertion point.
bool TStringList::Find(std::string_view s, int& index) const {
  const size_t at = LowerBound(FList, s);
  index = static_cast<int>(at);
  return at < FList.size() && CompareStrings(FList[at].FString, s) == 0;
}

int TStringList::AddObject(const std::string& s, void* object) {
  int index = Count();
  // An unsorted list skips Find and appends, so Duplicates has no effect there. On a sorted one
  // Find overwrites index even when it returns false, and an accepted duplicate goes before its
  // equals.
  if (FSorted && Find(s, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  Changing();
  FList.insert(FList.begin() + index, TStringItem{s, object});
  Changed();
  return index;
}

void TStringList::Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const std::string& s, void* object) {
  if (FSorted) SortedListError();
  // An index equal to Count() is valid and appends.
  if (index < 0 || index > Count()) IndexError(index);
  Changing();
  FList.insert(FList.begin() + index, TStringItem{s, object});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  FList.erase(FList.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no events.
  if (FList.empty()) return;
  Changing();
  FList.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(FList[index1], FList[index2]);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  if (FSorted) SortedListError();
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  if (curIndex == newIndex) return;
  Changing();
  // The rotation shifts the items between the two positions by one place. In a,b,c,d, moving 0 to
  // 2 gives b,c,a,d and moving 2 to 0 gives c,a,b,d.
  if (curIndex < newIndex)
    std::rotate(FList.begin() + curIndex, FList.begin() + curIndex + 1, FList.begin() + newIndex + 1);
  else
    std::rotate(FList.begin() + newIndex, FList.begin() + curIndex, FList.begin() + curIndex + 1);
  Changed();
}

// Works on copies, so a refused duplicate raises with FList untouched. The base must already be
// sorted.
std::vector<TStringItem> TStringList::SortedMerge(std::vector<TStringItem> base, std::vector<TStringItem> added) const {
  auto less = [&](const TStringItem& a, const TStringItem& b) { return CompareStrings(a.FString, b.FString) < 0; };
  if (FDuplicates == dupAccept) {
    // One by one, each new item goes before the equal ones already there.
    std::reverse(added.begin(), added.end());
    // Putting the reversed new items in front of the base makes the stable sort give that order:
    // base b1 with b2 and b3 added becomes b3, b2, b1.
    added.insert(added.end(), std::make_move_iterator(base.begin()), std::make_move_iterator(base.end()));
    std::stable_sort(added.begin(), added.end(), less);
    return added;
  }
  std::stable_sort(added.begin(), added.end(), less);
  std::vector<TStringItem> fresh;
  for (TStringItem& item : added) {
    // As the added items are sorted, an equal one can only be the last kept. The stable sort makes
    // the first of several equals the one that stays, so adding c, b, B to a, c without case
    // sensitivity under dupIgnore gives a, b, c.
    const bool dupOfAdded = !fresh.empty() && CompareStrings(fresh.back().FString, item.FString) == 0;
    const size_t at = LowerBound(base, item.FString);
    const bool dupOfBase = at < base.size() && CompareStrings(base[at].FString, item.FString) == 0;
    if (dupOfAdded || dupOfBase) {
      if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
      continue;
    }
    fresh.push_back(std::move(item));
  }
  std::vector<TStringItem> merged;
  merged.reserve(base.size() + fresh.size());
  std::merge(std::make_move_iterator(base.begin()), std::make_move_iterator(base.end()),
             std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()), std::back_inserter(merged),
             less);
  return merged;
}

void TStringList::AddStrings(const TStrings& strings) {
  std::vector<TStringItem> items = ItemsOf(strings);
  if (items.empty()) return;
  std::vector<TStringItem> result;
  if (FSorted) {
    // FList is passed as a copy and the result is complete before Changing, so an exception fires
    // no event and OnChanging still sees the old content.
    result = SortedMerge(FList, std::move(items));
  } else {
    result = FList;
    result.insert(result.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  Changing();
  FList.swap(result);
  Changed();
}

void TStringList::SetLines(std::vector<TStringItem> items) {
  // Merging into an empty base sorts the items and applies the duplicate rule among them.
  if (FSorted) items = SortedMerge({}, std::move(items));
  Changing();
  FList.swap(items);
  Changed();
}

void TStringList::ReplaceLine(int index, const std::string& s) {
  if (!FSorted) {
    Put(index, s);
    return;
  }
  // A sorted list cannot take a new text in place: the line moves to where its new text belongs.
  CheckIndex(index);
  TStringItem item{s, FList[index].FObject};
  std::vector<TStringItem> rest = FList;
  rest.erase(rest.begin() + index);
  // The old line is taken out first so that it cannot count as a duplicate of its own new text.
  // Under dupIgnore, a text equal to another line leaves only that other line.
  std::vector<TStringItem> result = SortedMerge(std::move(rest), {std::move(item)});
  Changing();
  FList.swap(result);
  Changed();
}

void TStringList::Assign(const TStrings& source) {
  if (&source == this) return;
  if (auto* list = dynamic_cast<const TStringList*>(&source)) {
    // These must be set before the base Assign, whose SetLines call sorts and compares by them.
    FSorted = list->FSorted;
    FDuplicates = list->FDuplicates;
    FCaseSensitive = list->FCaseSensitive;
  }
  TStrings::Assign(source);
}

// Both paths give the first of several equal strings.
int TStringList::IndexOf(std::string_view s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

// The indexes given to less refer to FList, so only a permutation is sorted and FList stays in
// place until the swap. An exception from the comparison therefore leaves the old order.
void TStringList::SortBy(const std::function<bool(int, int)>& less) {
  if (FList.size() < 2) return;
  std::vector<int> idx(FList.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
  MergeSort(idx, less);
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  // Copies rather than moves, because an OnChanging handler may still read the old list.
  for (int i : idx) sorted.push_back(FList[i]);
  Changing();
  FList.swap(sorted);
  Changed();
}

void TStringList::Sort() {
  if (FSorted) return;
  SortBy([this](int a, int b) { return CompareStrings(FList[a].FString, FList[b].FString) < 0; });
}

void TStringList::CustomSort(const TSortCompare& compare) {
  if (FSorted || !compare) return;
  SortBy([&](int a, int b) { return compare(this, a, b) < 0; });
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == FSorted) return;
  // Sort returns at once on a sorted list, so it has to run before the flag is set. Equal items
  // are kept whatever Duplicates says; turning the flag off leaves the order as it is.
  if (sorted) Sort();
  FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool b) {
  if (b == FCaseSensitive) return;
  FCaseSensitive = b;
  // CompareStrings reads the new flag, so it is set first. SortBy is called directly because Sort
  // would do nothing here.
  if (FSorted) SortBy([this](int x, int y) { return CompareStrings(FList[x].FString, FList[y].FString) < 0; });
}

}  // namespace rtl
