// The suite's YAML library: node tree, value record, parser, emitter, paths and change subscriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Exception.h"

namespace zant::yaml {

// Ordinal values are part of the contract.
enum TqxYamlType : uint8_t { ytNull, ytInteger, ytFloat, ytString, ytBoolean, ytSeq, ytMap };

enum TqxYamlNotification : uint8_t {
  ynValueAdded,
  ynValueDeleted,
  ynValueChanged,
  ynValueReplaced,
  ynSubChanged,
  ynNotifyCreated,
  ynNotifyDestroy,
  ynNotifyMoved
};

class TqxYamlBase;
class TqxYamlColl;
class TqxYamlSeq;
class TqxYamlMap;
class TqxYamlRec;
class TqxYamlNotify;
class TqxYamlNotifyList;
class TqxYamlParseHelper;
namespace detail {
struct TAccess;

// Memory for what a node holds (child lists, keys, texts): from AStore, the store of the node's parse, while that
// parse runs on this thread; else from the heap, and then AStore must be visited when its nodes are freed.
void* StoreAllocate(void* AStore, size_t ABytes);
void StoreDeallocate(void* APointer, size_t ABytes) noexcept;

template <class T>
class TqxYamlAllocator {
 public:
  static_assert(alignof(T) <= sizeof(void*));
  using value_type = T;
  // Each container keeps the store of its node: what moves between nodes is copied.
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  using is_always_equal = std::false_type;

  TqxYamlAllocator() noexcept = default;
  explicit TqxYamlAllocator(void* AStore) noexcept : FStore(AStore) {}
  template <class U>
  TqxYamlAllocator(const TqxYamlAllocator<U>& AOther) noexcept : FStore(AOther.Store()) {}  // NOLINT

  T* allocate(size_t ACount) {
    if (ACount > (SIZE_MAX - 64) / sizeof(T)) throw std::bad_array_new_length();  // room for the header
    return static_cast<T*>(StoreAllocate(FStore, ACount * sizeof(T)));
  }
  void deallocate(T* APointer, size_t ACount) noexcept { StoreDeallocate(APointer, ACount * sizeof(T)); }
  void* Store() const noexcept { return FStore; }
  friend bool operator==(const TqxYamlAllocator& A, const TqxYamlAllocator& B) noexcept {
    return A.FStore == B.FStore;
  }

 private:
  void* FStore = nullptr;
};

// What a scalar node stores for a value of type T (texts in the node's store), and how Value hands it out.
template <class T>
struct TqxYamlStored {
  using Type = T;
  using Ref = const T&;
};
template <>
struct TqxYamlStored<std::string> {
  using Type = std::basic_string<char, std::char_traits<char>, TqxYamlAllocator<char>>;
  using Ref = std::string_view;
};
}  // namespace detail

// A text held by a node, in the node's store when it has one.
using TqxYamlText = detail::TqxYamlStored<std::string>::Type;

// Null (monostate), Int64, Extended, string, Boolean: the values a node hands out as a variant.
using TqxYamlVariant = std::variant<std::monostate, int64_t, double, std::string, bool>;

// A date as the platform's TDateTime (days since 1899-12-30), boxed so that dates and floats stay apart in the
// overloads of the value record.
struct TqxYamlDateTime {
  rtl::TDateTime Value = 0;
};

using TqxYamlNotifyProc = std::function<void(const TqxYamlRec& Value, TqxYamlNotification Action)>;

// Parsing refuses documents nested deeper than this, and aliases and merge keys that would create more nodes than
// kqxYamlMaxAliasNodes in total: metadata files come from outside.
constexpr int32_t kqxYamlMaxDepth = 512;
constexpr int64_t kqxYamlMaxAliasNodes = 1000000;

class EqxYamlException : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EqxYamlException"; }
};

// Calling an operation a collection kind does not have (the one-argument Add of a mapping).
class EAbstractError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EAbstractError"; }
};

class EqxYamlPathException : public EqxYamlException {
 public:
  // "Invalid path (<Msg>): <Path>"
  EqxYamlPathException(std::string_view Msg, std::string_view Path);
  const char* ClassName() const noexcept override { return "EqxYamlPathException"; }
};

class EqxYamlParseException : public EqxYamlException {
 public:
  // "Parse error: <AMsg> expected <AExpected> at line L col C pos P ('<next 15 characters>'...)."
  EqxYamlParseException(const TqxYamlParseHelper& AYph, std::string_view AExpected, std::string_view AMsg);
  const char* ClassName() const noexcept override { return "EqxYamlParseException"; }
  int32_t StringPosition = 0;  // 1-based, in UTF-16 code units like the column
};

// A handle on a node (or on nothing) for reading, converting and comparing without testing first.
// A record made from a plain value (5, "x", true, 1.5, a variant, a date, a null node pointer) owns a new
// parentless node, its temporary. Operations that take a record adopt its node into a collection or release it:
// releasing frees the node when it has no parent, also a parentless node the caller wrapped. A temporary that
// never reaches such an operation is freed with the last copy of its record.
class TqxYamlRec {
 public:
  TqxYamlRec() noexcept = default;
  // Wraps the node without taking it; none gives an empty record.
  static TqxYamlRec Create(TqxYamlBase* AElement) noexcept;

  TqxYamlRec(TqxYamlBase* ANode);  // none becomes a new TqxYamlNull temporary
  TqxYamlRec(std::nullptr_t);
  // Other pointers would silently become Booleans.
  template <class T>
    requires(!std::is_convertible_v<T*, TqxYamlBase*> && !std::is_same_v<std::remove_cv_t<T>, char>)
  TqxYamlRec(T*) = delete;
  TqxYamlRec(char) = delete;
  TqxYamlRec(bool AValue);
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  TqxYamlRec(T AValue) : TqxYamlRec(FromInt64(static_cast<int64_t>(AValue))) {}
  template <class T>
    requires std::is_floating_point_v<T>
  TqxYamlRec(T AValue) : TqxYamlRec(FromFloat(static_cast<double>(AValue))) {}
  TqxYamlRec(std::string_view AValue);
  TqxYamlRec(const std::string& AValue) : TqxYamlRec(std::string_view(AValue)) {}
  TqxYamlRec(const char* AValue) : TqxYamlRec(std::string_view(AValue ? AValue : "")) {}
  TqxYamlRec(const TqxYamlVariant& AValue);
  // The ISO 8601 text of the date taken as local time, to the millisecond, with the local offset ("Z" when it is
  // zero).
  TqxYamlRec(TqxYamlDateTime AValue);

  bool Exists() const noexcept { return FValue != nullptr; }
  bool HasChildren() const;
  TqxYamlType YamlType() const;
  // The wrapped node; an empty record raises EqxYamlException "YAML value not found".
  TqxYamlBase* GetNode() const;

  // The node at the path below the wrapped node; empty when a key or index on the way is missing.
  TqxYamlRec GetItem(std::string_view APath) const;
  TqxYamlRec operator[](std::string_view APath) const { return GetItem(APath); }

  // Conversions; each raises on an empty record and EInvalidCast when the node is of another kind.
  TqxYamlBase* AsNode() const { return GetNode(); }
  TqxYamlColl* AsColl() const;
  TqxYamlSeq* AsSeq() const;
  TqxYamlMap* AsMap() const;
  int64_t AsInt64() const;
  double AsFloat() const;  // an integer is converted
  std::string AsString() const;
  bool AsBoolean() const;
  TqxYamlVariant AsVariant() const;
  TqxYamlDateTime AsDateTime() const;  // local time; 0 when the text is no ISO 8601 date
  // Empty (monostate) for an empty record, a null or a collection; never raises.
  TqxYamlVariant AsTValue() const;

  // None raises; on failure AResult takes the default (none for nodes) and the result is false.
  bool TryGet(bool& AResult, bool Default) const;
  bool TryGet(double& AResult, double Default) const;
  bool TryGet(int64_t& AResult, int64_t Default) const;
  bool TryGet(int32_t& AResult, int32_t Default) const;
  bool TryGet(std::string& AResult, std::string_view Default) const;
  bool TryGet(TqxYamlBase*& AResult) const;
  bool TryGet(TqxYamlMap*& AResult) const;
  bool TryGet(TqxYamlSeq*& AResult) const;
  bool TryGet(TqxYamlDateTime& AResult, bool UTC) const;

  // Values of different classes are unequal; collections raise EInvalidCast; ordering different kinds raises
  // EInvalidCast, ordering a null "Cannot compare null".
  friend bool operator==(const TqxYamlRec& A, const TqxYamlRec& B);
  friend bool operator<(const TqxYamlRec& A, const TqxYamlRec& B);
  friend bool operator>(const TqxYamlRec& A, const TqxYamlRec& B);
  friend bool operator<=(const TqxYamlRec& A, const TqxYamlRec& B);
  friend bool operator>=(const TqxYamlRec& A, const TqxYamlRec& B);

  std::string ToString() const;
  std::string ToDebugString() const;
  std::string ToYamlString() const;

  // Frees the wrapped node when it has no parent, and empties the record.
  void ReleaseTemp();

 private:
  friend class TqxYamlBase;
  friend class TqxYamlColl;
  friend class TqxYamlSeq;
  friend class TqxYamlMap;

  struct TTemp;
  static TqxYamlRec Temp(TqxYamlBase* ANode);
  static TqxYamlRec FromInt64(int64_t AValue);
  static TqxYamlRec FromFloat(double AValue);
  // The node for a collection to adopt: the record stops owning it.
  TqxYamlBase* TakeNode();

  TqxYamlBase* FValue = nullptr;
  std::shared_ptr<TTemp> FTemp;
};

// One element of a collection enumeration.
struct TqxYamlPair {
  int32_t Index = -1;
  std::string Name;  // the key, or "[i]" in a sequence
  TqxYamlRec Value;

  std::string ToString(std::string_view Separator) const;
  std::string ToDebugString() const;
  std::string ToYamlString() const;
};

// A node of the tree. A node belongs to at most one collection (its parent), which frees it; a node without parent
// belongs to whoever made it. Children leave a collection through Remove, Delete or MoveTo, never by being freed
// directly.
class TqxYamlBase {
 public:
  TqxYamlBase() noexcept;
  TqxYamlBase(const TqxYamlBase&) = delete;
  TqxYamlBase& operator=(const TqxYamlBase&) = delete;
  virtual ~TqxYamlBase();

  // Nodes made while a parse runs on this thread come from that parse's store, which is freed at once with the
  // last of them; a parsed tree that holds nothing from elsewhere is then freed without visiting its nodes.
  static void* operator new(size_t ASize);
  static void operator delete(void* APointer, size_t ASize) noexcept;

  virtual const char* ClassName() const noexcept = 0;
  virtual TqxYamlType GetYamlType() const noexcept = 0;
  TqxYamlType YamlType() const noexcept { return GetYamlType(); }

  // Delivers a change of Sender (this node or one below it) to the subscribers, up to the root.
  virtual void NotifyChange(TqxYamlBase* Sender, TqxYamlNotification Action);
  void Changed(TqxYamlNotification Action) { NotifyChange(this, Action); }

  // Collections raise EqxYamlException "Cannot return collection object as variant".
  virtual TqxYamlVariant GetAsVariant() const = 0;
  virtual int32_t GetChildCount() const noexcept { return -1; }
  int32_t ChildCount() const noexcept { return GetChildCount(); }

  // One step of a path: the child it names (shortening APath) or none; raises EqxYamlPathException when the step
  // does not fit the node's kind.
  virtual TqxYamlBase* PathStep(std::string& APath) const;
  // Follows APath as far as it exists; APath keeps the unresolved rest.
  TqxYamlBase* WalkPath(std::string& APath) const;

  // A new empty node of the same class.
  virtual TqxYamlBase* NewInstance() const = 0;
  // A new parentless copy; collections are copied through their flow text, so kinds follow what that text reads as.
  virtual TqxYamlBase* Clone() const;

  virtual bool TryGet(int64_t& AResult, int64_t Default) const;
  virtual bool TryGet(int32_t& AResult, int32_t Default) const;
  virtual bool TryGet(double& AResult, double Default) const;
  virtual bool TryGet(bool& AResult, bool Default) const;
  virtual bool TryGet(std::string& AResult, std::string_view Default) const;
  virtual bool TryGet(TqxYamlSeq*& AResult);
  virtual bool TryGet(TqxYamlMap*& AResult);
  bool TryGet(TqxYamlDateTime& AResult, bool UTC) const;

  virtual std::string ToString() const = 0;
  virtual std::string ToDebugString() const;
  // Block form, indented by AIndent spaces; lines are separated by line feeds, with none after the last.
  virtual std::string ToYamlString(int32_t AIndent = 0) const = 0;
  // Flow form on one line.
  virtual std::string ToYamlFlow() const;

  // Scalars take the value of a scalar of exactly their class; anything else raises EConvertError
  // "Cannot assign a <source> to a <target>".
  virtual void Assign(const TqxYamlBase* Source);
  virtual bool Equals(const TqxYamlBase* Obj) const;
  virtual size_t GetHashCode() const;

  // One flow-level value (a scalar, a flow mapping or sequence) as a new parentless node; raises
  // EqxYamlException "Invalid YAML value" unless the text gives exactly one.
  static TqxYamlBase* ParseNew(std::string_view AYaml);

  TqxYamlColl* Parent() const noexcept { return FParent; }
  void SetParent(TqxYamlColl* AValue) { MoveTo(AValue); }
  const std::string& Tag() const noexcept;
  void SetTag(std::string AValue);
  const std::string& Anchor() const noexcept;
  void SetAnchor(std::string AValue);
  int32_t Index() const;
  std::string Name() const;
  void SetName(const std::string& AValue);
  std::string Path() const;
  // The topmost ancestor; EInvalidCast when it is not a mapping.
  TqxYamlMap* Root();
  TqxYamlRec AsRec() noexcept { return TqxYamlRec::Create(this); }
  // Assigns from the record's node, then releases the record, also when the assignment fails.
  void SetAsRec(TqxYamlRec AValue);

  TqxYamlRec GetByPath(std::string_view APath) const;
  // The node at the path must exist ("path not found (SetByPath requires existing child)"); it is assigned from
  // the record's node, which is then released, also on error.
  void SetByPath(std::string_view APath, TqxYamlRec AValue);
  TqxYamlRec operator[](std::string_view APath) const { return GetByPath(APath); }

  // Subscribes to the node at the path, also when it does not exist yet. The caller owns the subscription and
  // frees it to unsubscribe.
  std::unique_ptr<TqxYamlNotify> AddNotify(std::string_view APath, TqxYamlNotifyProc ANotifyProc);
  // Not implemented: raises ENotImplemented "todo".
  TqxYamlMap* MakePath(std::string_view APath);

  // Detaches the node from its parent without notifying; returns the node.
  TqxYamlBase* Remove();
  // Moves the node under ANewParent (under its old name in a mapping, appended in a sequence).
  TqxYamlBase* MoveTo(TqxYamlColl* ANewParent);
  // Deleted through the parent (notifying), or freed when there is none.
  void Delete();

 protected:
  // Hands the node's subscriptions to the parent, or tells them it is gone. Every concrete node class calls it
  // first in its destructor, while the node is still whole.
  void ReleaseNotifies();
  TqxYamlNotifyList* NotifyList();
  TqxYamlNotifyList* FindNotifyList() const noexcept;
  void FireNotifies(TqxYamlNotification Action);

  // The store this node was made in (none: the heap, a stack frame or a member).
  void* Store() const noexcept;
  // Whether freeing this node may leave its subtree to its store: everything below it lives there.
  bool FreedWithStore() const noexcept;
  // Something from the heap or from elsewhere now belongs to a node of this node's store.
  void MarkVisit() const noexcept;

  bool FParsing = false;

 private:
  friend class TqxYamlColl;
  friend class TqxYamlSeq;
  friend class TqxYamlMap;
  friend class TqxYamlParseHelper;

  struct TExtra;
  TExtra& Extra();
  // Sets FParent, keeping the store's count of the nodes that hold it.
  void LinkParent(TqxYamlColl* AParent) noexcept;

  bool FInStore = false;

  TqxYamlColl* FParent = nullptr;
  std::unique_ptr<TExtra> FExtra;  // tag, anchor and subscriptions: made when first needed
};

class TqxYamlValueBase : public TqxYamlBase {
 public:
  // The other node's value compared with this one's: negative when the other is the smaller.
  virtual int32_t CompareTo(const TqxYamlBase* Obj) const = 0;
};

class TqxYamlNull : public TqxYamlValueBase {
 public:
  TqxYamlNull() noexcept = default;
  ~TqxYamlNull() override;
  const char* ClassName() const noexcept override { return "TqxYamlNull"; }
  TqxYamlType GetYamlType() const noexcept override { return ytNull; }
  TqxYamlVariant GetAsVariant() const override { return std::monostate{}; }
  TqxYamlBase* NewInstance() const override { return new TqxYamlNull; }
  std::string ToString() const override { return "null"; }
  std::string ToYamlString(int32_t AIndent = 0) const override;
  void Assign(const TqxYamlBase* Source) override;
  bool Equals(const TqxYamlBase* Obj) const override;
  size_t GetHashCode() const override { return 0; }
  int32_t CompareTo(const TqxYamlBase* Obj) const override;  // raises "Cannot compare null"
};

// A scalar holding a value of type T. Instantiated for int64_t, int32_t, double, std::string and bool.
template <class T>
class TqxYamlValueBaseT : public TqxYamlValueBase {
 public:
  using TStored = typename detail::TqxYamlStored<T>::Type;
  TqxYamlValueBaseT() : FValue(Make(Store())) {}
  explicit TqxYamlValueBaseT(T AValue) : FValue(Make(Store(), std::move(AValue))) {}

  // A text is handed out as a view, valid until the value is set again or the node is freed.
  typename detail::TqxYamlStored<T>::Ref Value() const noexcept { return FValue; }
  // A different value is stored and notified as ynValueChanged; an equal one changes nothing.
  void SetValue(T AValue);

  TqxYamlVariant GetAsVariant() const override;
  void Assign(const TqxYamlBase* Source) override;
  bool Equals(const TqxYamlBase* Obj) const override;
  size_t GetHashCode() const override;
  int32_t CompareTo(const TqxYamlBase* Obj) const override;

 protected:
  static TStored Make(void* AStore, T AValue = T{}) {
    if constexpr (std::is_same_v<T, std::string>)
      return TStored(AValue.data(), AValue.size(), detail::TqxYamlAllocator<char>(AStore));
    else
      return AValue;
  }

  TStored FValue;
};

extern template class TqxYamlValueBaseT<int64_t>;
extern template class TqxYamlValueBaseT<int32_t>;
extern template class TqxYamlValueBaseT<double>;
extern template class TqxYamlValueBaseT<std::string>;
extern template class TqxYamlValueBaseT<bool>;

class TqxYamlInt : public TqxYamlValueBaseT<int64_t> {
 public:
  using TqxYamlValueBaseT::TqxYamlValueBaseT;
  ~TqxYamlInt() override;
  const char* ClassName() const noexcept override { return "TqxYamlInt"; }
  TqxYamlType GetYamlType() const noexcept override { return ytInteger; }
  TqxYamlBase* NewInstance() const override { return new TqxYamlInt; }
  using TqxYamlBase::TryGet;
  bool TryGet(int64_t& AResult, int64_t Default) const override;
  bool TryGet(int32_t& AResult, int32_t Default) const override;
  bool TryGet(double& AResult, double Default) const override;
  std::string ToString() const override;
  std::string ToYamlString(int32_t = 0) const override { return ToString(); }
};

class TqxYamlFloat : public TqxYamlValueBaseT<double> {
 public:
  using TqxYamlValueBaseT::TqxYamlValueBaseT;
  ~TqxYamlFloat() override;
  const char* ClassName() const noexcept override { return "TqxYamlFloat"; }
  TqxYamlType GetYamlType() const noexcept override { return ytFloat; }
  TqxYamlBase* NewInstance() const override { return new TqxYamlFloat; }
  using TqxYamlBase::TryGet;
  bool TryGet(double& AResult, double Default) const override;
  std::string ToString() const override;
  // 15 significant digits, ".0" added to whole numbers; ".nan", ".inf" and "-.inf" for the special values.
  std::string ToYamlString(int32_t AIndent = 0) const override;
};

class TqxYamlStr : public TqxYamlValueBaseT<std::string> {
 public:
  using TqxYamlValueBaseT::TqxYamlValueBaseT;
  explicit TqxYamlStr(std::string_view AValue) : TqxYamlValueBaseT(std::string(AValue)) {}
  explicit TqxYamlStr(const char* AValue) : TqxYamlValueBaseT(std::string(AValue)) {}
  ~TqxYamlStr() override;
  const char* ClassName() const noexcept override { return "TqxYamlStr"; }
  TqxYamlType GetYamlType() const noexcept override { return ytString; }
  TqxYamlBase* NewInstance() const override { return new TqxYamlStr; }
  using TqxYamlBase::TryGet;
  bool TryGet(std::string& AResult, std::string_view Default) const override;
  std::string ToString() const override { return std::string(FValue.data(), FValue.size()); }
  // Bare, or in single quotes when the text could be misread.
  std::string ToYamlString(int32_t AIndent = 0) const override;
};

class TqxYamlBool : public TqxYamlValueBaseT<bool> {
 public:
  using TqxYamlValueBaseT::TqxYamlValueBaseT;
  ~TqxYamlBool() override;
  const char* ClassName() const noexcept override { return "TqxYamlBool"; }
  TqxYamlType GetYamlType() const noexcept override { return ytBoolean; }
  TqxYamlBase* NewInstance() const override { return new TqxYamlBool; }
  using TqxYamlBase::TryGet;
  bool TryGet(bool& AResult, bool Default) const override;
  std::string ToString() const override { return FValue ? "true" : "false"; }
  std::string ToYamlString(int32_t = 0) const override { return ToString(); }
};

// The common base of sequences and mappings: owns its children in insertion order.
class TqxYamlColl : public TqxYamlBase {
 public:
  class TEnumerator {
   public:
    explicit TEnumerator(const TqxYamlColl* AOwner) noexcept : FOwner(AOwner) {}
    bool MoveNext() noexcept;
    TqxYamlPair Current() const;

   private:
    const TqxYamlColl* FOwner;
    int32_t FIndex = -1;
  };

  // Range-for over pairs (a sequence's own begin/end yields its nodes instead).
  class TPairIterator {
   public:
    TPairIterator(const TqxYamlColl* AOwner, int32_t AIndex) noexcept : FOwner(AOwner), FIndex(AIndex) {}
    TqxYamlPair operator*() const;
    TPairIterator& operator++() noexcept {
      ++FIndex;
      return *this;
    }
    bool operator!=(const TPairIterator& AOther) const noexcept { return FIndex != AOther.FIndex; }

   private:
    const TqxYamlColl* FOwner;
    int32_t FIndex;
  };

  bool Modified() const noexcept { return FModified; }
  void SetModified(bool AValue) noexcept { FModified = AValue; }

  TqxYamlVariant GetAsVariant() const override;
  void NotifyChange(TqxYamlBase* Sender, TqxYamlNotification Action) override;
  using TqxYamlBase::TryGet;

  virtual std::string GetChildName(int32_t AIndex) const;
  // A sequence raises EqxYamlPathException "cannot set name of seq item".
  virtual void SetChildName(int32_t AIndex, const std::string& AValue);
  // Frees the child at the index and adopts ANode in its place; raises EArgumentOutOfRangeException for an index
  // outside the collection and "Cannot add YAML object with existing owner" for a node with a parent.
  virtual void ReplaceChild(int32_t AIndex, TqxYamlBase* ANode) = 0;
  virtual std::string NameOfChild(const TqxYamlBase* ANode) const = 0;
  virtual std::string PathOfChild(const TqxYamlBase* ANode) const = 0;
  virtual TqxYamlColl* Add(TqxYamlRec AValue) = 0;
  virtual TqxYamlColl* Add(std::string_view AName, TqxYamlRec AValue, bool ACondition);
  virtual TqxYamlColl* AsCollection() noexcept = 0;
  // Frees every child, last to first, without notifying.
  virtual void Clear() = 0;
  virtual int32_t IndexOf(const TqxYamlBase* AElement) const = 0;
  virtual bool TryGet(int32_t AIndex, TqxYamlBase*& AResult) const = 0;

  // Reads the text into the collection (after emptying it unless AAppend). Raises EqxYamlParseException for the
  // few errors the reader does not absorb; the collection then keeps only what it held before (when appending).
  void Parse(std::string_view AYaml, bool AAppend = false);

  // An empty record for an index outside the collection.
  TqxYamlRec GetItem(int32_t AIndex) const;
  // Replaces the child, or assigns to it when both are scalars of the same class.
  void SetItem(int32_t AIndex, TqxYamlRec AValue);
  TqxYamlRec operator[](int32_t AIndex) const { return GetItem(AIndex); }
  using TqxYamlBase::operator[];
  std::string ChildName(int32_t AIndex) const { return GetChildName(AIndex); }
  bool Exists(int32_t AIndex) const noexcept { return AIndex >= 0 && AIndex < GetChildCount(); }
  TqxYamlRec FirstChild() const;
  TqxYamlRec LastChild() const;
  // Raises EqxYamlException "Exactly one child expected" unless there is exactly one.
  TqxYamlRec OnlyChild() const;

  using TqxYamlBase::Remove;
  // Detaches the child without notifying; none for an index out of range.
  TqxYamlBase* Remove(int32_t AIndex);
  using TqxYamlBase::Delete;
  // Notifies, frees and detaches the child; false for an index out of range.
  bool Delete(int32_t AIndex);
  // The first child equal to the value (collections raise EInvalidCast); -1 when none. Releases AValue unless AKeep.
  int32_t IndexOfValue(TqxYamlRec AValue, bool AKeep = false) const;
  TqxYamlRec First(const std::function<bool(const TqxYamlRec&)>& APredicate) const;
  TqxYamlSeq* EndSeq() const;
  TqxYamlMap* EndMap() const;

  TEnumerator GetEnumerator() const noexcept { return TEnumerator(this); }
  TPairIterator begin() const noexcept { return TPairIterator(this, 0); }
  TPairIterator end() const noexcept { return TPairIterator(this, GetChildCount()); }

  std::string ToString() const override { return ToDebugString(); }
  // ToYamlString, then the collection frees itself, also when writing failed.
  std::string ToYamlStringAndFree();

 protected:
  // Removes the entry at the index without freeing the node or touching it.
  virtual void DetachChild(int32_t AIndex) = 0;
  virtual TqxYamlBase* ChildAt(int32_t AIndex) const noexcept = 0;
  // "Cannot add YAML object with existing owner" unless ANode is parentless (and not this collection or above it).
  void Adopt(TqxYamlBase* ANode);
  void ResolvePendingNotifies();
  // Moves the children of a parsed collection of the same kind into this one.
  virtual void TakeParsed(std::unique_ptr<TqxYamlBase> ANode) = 0;

  bool FModified = false;

 private:
  friend class TqxYamlParseHelper;
  friend class TqxYamlBase;
  friend struct detail::TAccess;
};

class TqxYamlSeq : public TqxYamlColl {
 public:
  TqxYamlSeq() noexcept = default;
  // TqxYamlSeq("- a") reads the text; TqxYamlSeq{"- a"} holds the one string.
  explicit TqxYamlSeq(std::string_view AYaml);
  explicit TqxYamlSeq(const char* AYaml) : TqxYamlSeq(std::string_view(AYaml)) {}
  TqxYamlSeq(std::initializer_list<TqxYamlRec> AItems);
  ~TqxYamlSeq() override;

  const char* ClassName() const noexcept override { return "TqxYamlSeq"; }
  TqxYamlType GetYamlType() const noexcept override { return ytSeq; }
  int32_t GetChildCount() const noexcept override { return static_cast<int32_t>(FItems.size()); }
  TqxYamlBase* NewInstance() const override { return new TqxYamlSeq; }
  TqxYamlBase* Clone() const override;
  TqxYamlBase* PathStep(std::string& APath) const override;
  using TqxYamlColl::TryGet;
  bool TryGet(TqxYamlSeq*& AResult) override;
  bool TryGet(int32_t AIndex, TqxYamlBase*& AResult) const override;

  void ReplaceChild(int32_t AIndex, TqxYamlBase* ANode) override;
  std::string NameOfChild(const TqxYamlBase* ANode) const override;
  std::string PathOfChild(const TqxYamlBase* ANode) const override { return NameOfChild(ANode); }
  // Appends the record's node; returns the sequence.
  TqxYamlSeq* Add(TqxYamlRec AValue) override;
  // Appends AValue; the name and the condition are ignored; returns none.
  TqxYamlColl* Add(std::string_view AName, TqxYamlRec AValue, bool ACondition) override;
  // Appends unless an equal value is there already (then releases AValue).
  TqxYamlSeq* AddUnique(TqxYamlRec AValue);
  TqxYamlSeq* AddSeq();
  TqxYamlMap* AddMap();
  TqxYamlColl* AsCollection() noexcept override { return this; }
  void Clear() override;
  int32_t IndexOf(const TqxYamlBase* AElement) const override;

  std::string ToYamlString(int32_t AIndent = 0) const override;
  std::string ToYamlFlow() const override;

  using TItems = std::vector<TqxYamlBase*, detail::TqxYamlAllocator<TqxYamlBase*>>;
  // Range-for over the child nodes.
  TItems::const_iterator begin() const noexcept { return FItems.begin(); }
  TItems::const_iterator end() const noexcept { return FItems.end(); }

 protected:
  void DetachChild(int32_t AIndex) override;
  TqxYamlBase* ChildAt(int32_t AIndex) const noexcept override;
  void TakeParsed(std::unique_ptr<TqxYamlBase> ANode) override;

 private:
  friend class TqxYamlParseHelper;
  TItems FItems{detail::TqxYamlAllocator<TqxYamlBase*>(Store())};
};

class TqxYamlMap : public TqxYamlColl {
 public:
  using TOnChange = std::function<void(TqxYamlMap* Sender, TqxYamlBase* Item, TqxYamlNotification Action)>;

  TqxYamlMap() noexcept = default;
  explicit TqxYamlMap(std::string_view AYaml);
  explicit TqxYamlMap(const char* AYaml) : TqxYamlMap(std::string_view(AYaml)) {}
  ~TqxYamlMap() override;

  const char* ClassName() const noexcept override { return "TqxYamlMap"; }
  TqxYamlType GetYamlType() const noexcept override { return ytMap; }
  int32_t GetChildCount() const noexcept override { return static_cast<int32_t>(FChildren.size()); }
  TqxYamlBase* NewInstance() const override { return new TqxYamlMap; }
  TqxYamlBase* Clone() const override;
  TqxYamlBase* PathStep(std::string& APath) const override;
  void NotifyChange(TqxYamlBase* Sender, TqxYamlNotification Action) override;
  using TqxYamlColl::TryGet;
  bool TryGet(TqxYamlMap*& AResult) override;
  bool TryGet(int32_t AIndex, TqxYamlBase*& AResult) const override;
  bool TryGet(std::string_view AName, TqxYamlBase*& AResult) const;

  std::string GetChildName(int32_t AIndex) const override;
  // Renames the entry; a different key is notified as ynValueChanged.
  void SetChildName(int32_t AIndex, const std::string& AValue) override;
  void ReplaceChild(int32_t AIndex, TqxYamlBase* ANode) override;
  std::string NameOfChild(const TqxYamlBase* ANode) const override;
  std::string PathOfChild(const TqxYamlBase* ANode) const override;
  // A mapping needs a key: raises EAbstractError.
  TqxYamlColl* Add(TqxYamlRec AValue) override;
  // Appends the entry (an existing key gets a second entry) when ACondition, else releases AValue.
  TqxYamlMap* Add(std::string_view AName, TqxYamlRec AValue, bool ACondition = true) override;
  TqxYamlSeq* AddSeq(std::string_view AName);
  TqxYamlMap* AddMap(std::string_view AName);
  // The child under the key (EInvalidCast when of another kind), made when missing.
  TqxYamlSeq* Seq(std::string_view AName);
  TqxYamlMap* Map(std::string_view AName);
  // The date as ISO 8601 text: in UTC ending in "Z", or as local time with the local offset.
  TqxYamlMap* AddDateTime(std::string_view AName, TqxYamlDateTime AValue, bool AUTC);
  TqxYamlColl* AsCollection() noexcept override { return this; }
  void Clear() override;

  // The first child under the key, or an empty record.
  TqxYamlRec GetChild(std::string_view AName) const;
  void SetChild(std::string_view AName, TqxYamlRec AValue);
  TqxYamlRec operator[](std::string_view AName) const { return GetChild(AName); }
  using TqxYamlColl::operator[];
  bool Exists(std::string_view AName) const { return IndexOf(AName) >= 0; }
  using TqxYamlColl::Exists;
  int32_t IndexOf(std::string_view AName) const;
  int32_t IndexOf(const TqxYamlBase* AElement) const override;
  using TqxYamlColl::Remove;
  TqxYamlBase* Remove(std::string_view AName);
  using TqxYamlColl::Delete;
  bool Delete(std::string_view AName);

  // Moves AMap's entries in (nested mappings merge, other values replace or assign) and frees AMap, which must
  // not belong to a tree.
  TqxYamlMap* Merge(TqxYamlMap* AMap);
  TqxYamlMap* Merge(std::string_view AYaml);

  const TOnChange& OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TOnChange AValue) {
    if (AValue) MarkVisit();  // a handler must be freed with its node
    FOnChange = std::move(AValue);
  }

  std::string ToYamlString(int32_t AIndent = 0) const override;
  std::string ToYamlFlow() const override;

 protected:
  void DetachChild(int32_t AIndex) override;
  TqxYamlBase* ChildAt(int32_t AIndex) const noexcept override;
  void TakeParsed(std::unique_ptr<TqxYamlBase> ANode) override;

 private:
  friend class TqxYamlParseHelper;
  friend struct detail::TAccess;
  struct TEntry {
    TqxYamlText Key;
    TqxYamlBase* Node;
    // Built in place in the list: a key moved in is copied again when it is short.
    TEntry(std::string_view AKey, TqxYamlBase* ANode, const detail::TqxYamlAllocator<char>& AStore)
        : Key(AKey, AStore), Node(ANode) {}
  };
  using TEntries = std::vector<TEntry, detail::TqxYamlAllocator<TEntry>>;
  void Append(std::string_view AName, TqxYamlBase* ANode);
  void DropIndex() noexcept { FIndex.reset(); }

  TEntries FChildren{detail::TqxYamlAllocator<TEntry>(Store())};
  // First index of each key, built for large mappings when a key is first looked up.
  mutable std::unique_ptr<std::unordered_map<std::string, int32_t>> FIndex;
  TOnChange FOnChange;
};

// One subscription: sits on its node's list, or on the nearest existing ancestor's list while the rest of its
// path (Path) does not exist yet.
class TqxYamlNotify {
 public:
  TqxYamlNotify(const TqxYamlNotify&) = delete;
  TqxYamlNotify& operator=(const TqxYamlNotify&) = delete;
  ~TqxYamlNotify();  // leaves its list

  const std::string& Path() const noexcept { return FPath; }
  // None once the subscribed tree was freed.
  TqxYamlNotifyList* List() const noexcept { return FList; }
  // Leaves the current list, joins the end of AList and receives ynNotifyMoved.
  void MoveTo(TqxYamlNotifyList* AList);
  // The callback with the node when the whole path exists, else with an empty record.
  void Fire(TqxYamlNotification Action);

 private:
  friend class TqxYamlNotifyList;
  friend class TqxYamlBase;
  friend class TqxYamlColl;
  TqxYamlNotify(std::string APath, TqxYamlNotifyProc ANotifyProc, TqxYamlNotifyList* AList);

  std::string FPath;
  TqxYamlNotifyProc FNotifyProc;
  TqxYamlNotifyList* FList;
};

// The subscriptions of one node; it does not own them.
class TqxYamlNotifyList {
 public:
  explicit TqxYamlNotifyList(TqxYamlBase* AOwner) noexcept : FOwner(AOwner) {}
  TqxYamlNotifyList(const TqxYamlNotifyList&) = delete;
  TqxYamlNotifyList& operator=(const TqxYamlNotifyList&) = delete;
  // Detaches the remaining subscriptions, so freeing them later does not touch the list.
  ~TqxYamlNotifyList();

  TqxYamlBase* Owner() const noexcept { return FOwner; }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // A new subscription: told ynNotifyCreated, then appended.
  std::unique_ptr<TqxYamlNotify> CreateNotify(std::string APath, TqxYamlNotifyProc ANotifyProc);
  // Every subscription, last to first. Callbacks may free any subscription, their own or others.
  void Fire(TqxYamlNotification Action);

 private:
  friend class TqxYamlNotify;
  friend class TqxYamlBase;
  friend class TqxYamlColl;

  // A delivery in progress: subscriptions that leave the list are blanked out of its snapshot.
  struct TRun {
    std::vector<TqxYamlNotify*> Items;
    TRun* Next = nullptr;
    bool ListGone = false;
  };
  // Visits a snapshot of the subscriptions, skipping those that left the list meanwhile; false when the list was
  // freed during a visit.
  template <class F>
  bool ForEach(bool AReverse, F&& AVisit);
  void Append(TqxYamlNotify* ANotify);
  void Unlink(TqxYamlNotify* ANotify) noexcept;

  TqxYamlBase* FOwner;
  std::vector<TqxYamlNotify*> FItems;
  TRun* FRuns = nullptr;
};

// The reader of YAML text. Positions are reported 1-based in UTF-16 code units; internally they are byte offsets.
class TqxYamlParseHelper {
 public:
  explicit TqxYamlParseHelper(std::string_view AYaml);
  ~TqxYamlParseHelper();

  bool IsAtEnd() const noexcept { return FPos >= FYaml.size(); }
  int32_t CurrentLine() const;
  int32_t CurrentCol() const;
  int32_t Position() const;  // FPos, 1-based
  std::string_view Text() const noexcept { return FYaml; }
  size_t Offset() const noexcept { return FPos; }

  void SkipWhitespace() noexcept;
  void SkipComment() noexcept;
  void SkipWhitespaceAndComments() noexcept;
  int32_t GetCurrentIndent();
  char PeekChar() const noexcept { return FPos < FYaml.size() ? FYaml[FPos] : '\0'; }
  char GetChar();
  std::string_view PeekLine() const noexcept;

  // A node whose lines are indented by at least AMinIndent; at the start of the text also the document's
  // directives and markers. None when the text (or the document) holds no node there.
  std::unique_ptr<TqxYamlBase> ParseNode(int32_t AMinIndent);
  // The block collections whose entries start at column AColumn, FPos being at the first entry.
  std::unique_ptr<TqxYamlMap> ParseBlockMapping(int32_t AColumn);
  std::unique_ptr<TqxYamlSeq> ParseBlockSequence(int32_t AColumn);
  std::unique_ptr<TqxYamlMap> ParseFlowMapping();
  std::unique_ptr<TqxYamlSeq> ParseFlowSequence();
  // A scalar in block context whose continuation lines are indented by at least AMinIndent.
  std::unique_ptr<TqxYamlBase> ParseScalar(int32_t AMinIndent);
  // A quoted scalar, folded across lines as YAML folds it.
  std::string ParseQuotedString(char AQuoteChar);
  // A literal ("|") or folded (">") block scalar under a node indented by AParentIndent (-1 at the top).
  std::string ParseBlockScalar(char AStyle, int32_t AParentIndent = -1);
  // A plain scalar, folded across lines; the view stays valid until the next plain scalar is read.
  std::string_view ParsePlainScalar(int32_t AMinIndent);
  std::string_view ParseTag();
  std::string_view ParseAnchorName();
  // The node a plain scalar text stands for: null, Boolean, integer, float or string.
  static std::unique_ptr<TqxYamlBase> DetectScalarType(std::string_view AValue);

 private:
  class TDepthGuard;
  // Where a block node stands: what may follow on its line and how far it must be indented.
  enum class TPlace { Top, MapValue, SeqEntry, ExplicitKey };
  // A tag and an anchor read before a node.
  struct TProperties {
    std::string_view Tag, Anchor;
    bool HasTag = false, HasAnchor = false;
    bool Any() const noexcept { return HasTag || HasAnchor; }
  };
  // A flow node, with the text it had when it was a plain scalar (for keys).
  struct TFlowNode {
    std::unique_ptr<TqxYamlBase> Node;
    std::string Key;
    bool Found = false;     // some node stood there, possibly an empty one with properties
    bool JsonLike = false;  // quoted or a collection: a ":" may follow without a blank
    bool Plain = false;     // a plain scalar (a plain "<<" key merges)
  };
  size_t LineStart();
  int32_t IndentAt(size_t ALineStart) const noexcept;
  bool AtDocumentMarker(size_t APos) const noexcept;
  bool AtLineContent();
  bool LineHoldsMapping() const noexcept;
  size_t ScanImplicitKey(size_t AFrom) const noexcept;
  // Most nodes have no properties: those are told apart without a call.
  void ParseProperties(TProperties& AProps, bool AInFlow) {
    if (PeekChar() == '!' || PeekChar() == '&') ParsePropertiesAt(AProps, AInFlow);
  }
  void ParsePropertiesAt(TProperties& AProps, bool AInFlow);
  void ApplyProperties(TqxYamlBase& ANode, const TProperties& AProps) {
    if (AProps.Any()) ApplyPropertiesTo(ANode, AProps);
  }
  void ApplyPropertiesTo(TqxYamlBase& ANode, const TProperties& AProps);
  std::unique_ptr<TqxYamlBase> ParseAlias();
  std::unique_ptr<TqxYamlBase> ParseBlockNode(int32_t AParent, TPlace APlace);
  std::unique_ptr<TqxYamlBase> ParseBlockContent(int32_t AParent, TPlace APlace, bool ASameLine);
  // Into AKey, so that one buffer serves the keys of a mapping.
  void ReadBlockKey(std::string& AKey, bool& AFound, bool& APlain);
  void AddEntry(TqxYamlMap& AMap, std::string_view AKey, std::unique_ptr<TqxYamlBase> AValue, bool APlainKey);
  TFlowNode ParseFlowNode(bool AAsKey);
  std::string KeyText(const TqxYamlBase* ANode) const;
  void KeepKey(std::unique_ptr<TqxYamlBase> ANode);
  std::string_view ScanPlain(int32_t AMinIndent, bool AInFlow);
  std::unique_ptr<TqxYamlBase> CloneCounted(const TqxYamlBase& ANode, size_t AAt);
  static void AddParsed(TqxYamlSeq& ASeq, std::unique_ptr<TqxYamlBase> ANode);
  // What reading the collection's flow text gives, made without writing and reading the text; none when the text
  // would not read back with the same keys and shape (then the text itself is read).
  static std::unique_ptr<TqxYamlColl> CopyAsFlowReads(const TqxYamlColl& AColl);
  static std::unique_ptr<TqxYamlBase> CopyNodeAsFlowReads(const TqxYamlBase& ANode);
  friend class TqxYamlSeq;
  friend class TqxYamlMap;
  static void AddParsed(TqxYamlMap& AMap, std::string_view AKey, std::unique_ptr<TqxYamlBase> ANode);
  [[noreturn]] void Fail(std::string_view AExpected, std::string_view AMsg) const;

  std::string_view FYaml;
  size_t FPos = 0;
  int32_t FFlowLevel = 0;
  int32_t FDepth = 0;
  int64_t FAliasBudget = kqxYamlMaxAliasNodes;
  std::unordered_map<std::string, TqxYamlBase*> FAnchors;  // not owned
  // Merged mappings and anchored keys stay alive until the end, as their anchors may still be aliased.
  std::vector<std::unique_ptr<TqxYamlBase>> FKept;
  std::string FPlain;  // the text of a plain scalar that spans lines
  bool FPlainAtColon = false;  // the last plain scalar's first line ended at a ": " (it was a key)
  size_t FLineQuery = 0;  // the line start of FLineQuery is FLineStart
  size_t FLineStart = 0;
};

}  // namespace zant::yaml
