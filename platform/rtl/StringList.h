// TStrings and TStringList: Delphi's string lists with objects, name=value pairs, texts, sorting and change events.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

enum TDuplicates { dupIgnore, dupAccept, dupError };

struct TStringItem {
  std::string FString;
  void* FObject = nullptr;  // not owned
};

// The abstract list: Text, DelimitedText, Names/Values and files are built on a few virtual primitives, so that
// other lists (a list box's items, a memo's lines) behave the same.
// Bad indexes raise EStringListError "List index out of bounds (<index>)".
class TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings();

  virtual int Count() const = 0;
  std::string operator[](int index) const { return Get(index); }
  std::string Strings(int index) const { return Get(index); }
  // Replaces the string at index, keeping its object.
  virtual void Put(int index, const std::string& s);
  virtual void* Objects(int index) const;
  virtual void PutObject(int index, void* object);

  // Both return the index the string went to.
  int Add(const std::string& s) { return AddObject(s, nullptr); }
  virtual int AddObject(const std::string& s, void* object);
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void InsertObject(int index, const std::string& s, void* object);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int index1, int index2);
  // Moves the item at curIndex so that it ends up at newIndex; both must be valid indexes.
  virtual void Move(int curIndex, int newIndex);
  virtual void AddStrings(const TStrings& strings);
  // Copies the strings, objects, Delimiter, QuoteChar, StrictDelimiter, NameValueSeparator and WriteBOM.
  virtual void Assign(const TStrings& source);

  // -1 when absent; comparisons ignore ASCII case unless the list says otherwise (TStringList::CaseSensitive).
  virtual int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const void* object) const;

  // Nested pairs count; only the outermost EndUpdate ends the update (an unpaired EndUpdate does nothing).
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Every line followed by CR LF ("" for an empty list). Setting splits at CR LF, LF or CR; a final line break
  // does not add an empty line.
  std::string Text() const;
  void SetText(std::string_view text);

  // Items joined by Delimiter; an item is quoted with QuoteChar (inner quotes doubled) when it contains the
  // delimiter, the quote character or, unless StrictDelimiter, a character up to the space. A list of one empty
  // string gives two quote characters. Setting parses the same form; without StrictDelimiter, blanks also
  // separate items and are skipped around them.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // DelimitedText with "," and '"', whatever Delimiter and QuoteChar are.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char c) { FDelimiter = c; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char c) { FQuoteChar = c; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool b) { FStrictDelimiter = b; }

  // name=value lines. Names(i) is "" for a line without the separator; Values("") of an absent name is "".
  // Setting a value to "" deletes the line.
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
  std::string Names(int index) const;
  std::string Values(std::string_view name) const;
  void SetValues(std::string_view name, std::string_view value);
  std::string ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, std::string_view value);

  // UTF-8 files. Loading detects a UTF-8 or UTF-16 LE/BE byte-order mark (and raises EFileNotFoundException or
  // EFOpenError); saving writes through a temporary file and a rename, with a UTF-8 BOM only when WriteBOM is set.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  bool WriteBOM() const { return FWriteBOM; }
  void SetWriteBOM(bool b) { FWriteBOM = b; }

 protected:
  virtual std::string Get(int index) const = 0;
  // Called with true by the outermost BeginUpdate and with false by the matching EndUpdate.
  virtual void SetUpdateState(bool updating);
  virtual int CompareStrings(std::string_view a, std::string_view b) const;
  // Replaces the whole content as one change. The default clears and adds inside an update.
  virtual void SetLines(std::vector<TStringItem> items);
  // Gives the line at index a new text for Values and ValueFromIndex.
  virtual void ReplaceLine(int index, const std::string& s);
  [[noreturn]] static void IndexError(int index);

 private:
  std::string BuildDelimited(char delimiter, char quote) const;
  void ParseDelimited(std::string_view text, char delimiter, char quote);

  int FUpdateCount = 0;
  char FDelimiter = ',';
  char FQuoteChar = '"';
  char FNameValueSeparator = '=';
  bool FStrictDelimiter = false;
  bool FWriteBOM = false;
};

class TStringList : public TStrings {
 public:
  using TNotifyEvent = std::function<void(TStringList* sender)>;
  // < 0, 0, > 0 for the items at index1 and index2, as Delphi's TStringListSortCompare.
  using TSortCompare = std::function<int(TStringList* list, int index1, int index2)>;

  TStringList();
  TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive);
  ~TStringList() override;

  int Count() const override { return static_cast<int>(FList.size()); }
  // Put and Insert raise EStringListError "Operation not allowed on sorted list" on a sorted list, as does Move.
  void Put(int index, const std::string& s) override;
  void* Objects(int index) const override;
  void PutObject(int index, void* object) override;
  // On a sorted list the string goes to its place; an equal one is ignored (dupIgnore, returning the existing
  // index), accepted, or refused with EStringListError "String list does not allow duplicates" (dupError).
  int AddObject(const std::string& s, void* object) override;
  void Insert(int index, const std::string& s) override;
  void InsertObject(int index, const std::string& s, void* object) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  void Move(int curIndex, int newIndex) override;
  // A refused duplicate raises before anything is added.
  void AddStrings(const TStrings& strings) override;
  // From another TStringList also Sorted, Duplicates and CaseSensitive.
  void Assign(const TStrings& source) override;
  int IndexOf(std::string_view s) const override;

  // Binary search of a sorted list: true when found; index is the position of s or where it would go.
  bool Find(std::string_view s, int& index) const;
  // Sorting does nothing on a list that is already Sorted, as in Delphi. Equal items keep their order.
  void Sort();
  void CustomSort(const TSortCompare& compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // A sorted list sorts itself again.
  void SetCaseSensitive(bool b);

  // OnChanging fires before a change and OnChange after it; inside BeginUpdate/EndUpdate each fires once for the
  // whole update, and only when something changed.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  std::string Get(int index) const override;
  void SetUpdateState(bool updating) override;
  int CompareStrings(std::string_view a, std::string_view b) const override;
  void SetLines(std::vector<TStringItem> items) override;
  void ReplaceLine(int index, const std::string& s) override;

 private:
  void Changing();
  void Changed();
  void CheckIndex(int index) const;
  [[noreturn]] static void SortedListError();
  size_t LowerBound(const std::vector<TStringItem>& list, std::string_view s) const;
  // The sorted list that adding items one by one to base would give; raises on a refused duplicate.
  std::vector<TStringItem> SortedMerge(std::vector<TStringItem> base, std::vector<TStringItem> added) const;
  void SortBy(const std::function<bool(int, int)>& less);

  std::vector<TStringItem> FList;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FChangingSent = false;
  bool FChangedInUpdate = false;
};

}  // namespace rtl
ZANT_PLATFORM_END
