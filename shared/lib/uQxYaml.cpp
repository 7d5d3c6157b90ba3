// YAML node base, scalar nodes, the value record, pairs and the library's errors.
#include "uQxYaml.h"

#include <cmath>
#include <functional>
#include <typeinfo>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "uQxYaml.Internal.h"

namespace zant::yaml {

using detail::RaiseInvalidCast;
using detail::RaiseNotFound;
using detail::TReleaseOnExit;

// Made by Extra() on first need, so a node with no tag, anchor or notify list pays for one
// pointer. The strings and the list may hold heap memory that a store cannot reclaim by itself.
struct TqxYamlBase::TExtra {
  std::string Tag;
  std::string Anchor;
  std::unique_ptr<TqxYamlNotifyList> Notifies;
};

namespace detail {

// Appends one code point as one to four bytes. U+20AC takes the three-byte branch: 0x20AC >> 12 is
// 2, giving E2, then 82 and AC.
void AppendUtf8(std::string& AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AOut += static_cast<char>(0xC0 | (ACode >> 6));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AOut += static_cast<char>(0xE0 | (ACode >> 12));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AOut += static_cast<char>(0xF0 | (ACode >> 18));
    AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

// Cuts every byte from 0 to 32 at both ends, so control characters go as well as blanks. The
// unsigned cast keeps UTF-8 bytes from 0x80 up from turning negative and being cut. The result is
// a view into the caller's text and lives no longer than that.
std::string_view Trim(std::string_view AText) noexcept {
  while (!AText.empty() && static_cast<unsigned char>(AText.front()) <= 32) AText.remove_prefix(1);
  while (!AText.empty() && static_cast<unsigned char>(AText.back()) <= 32) AText.remove_suffix(1);
  return AText;
}

// Callers use the pointer they have just tested right after this call, so it must always throw.
void RaiseInvalidCast() { throw rtl::EInvalidCast("Invalid class typecast"); }
void RaiseNotFound() { throw EqxYamlException("YAML value not found"); }

}  // namespace detail

namespace {

[[noreturn]] void RaiseAssignError(const TqxYamlBase* ASource, const TqxYamlBase* ATarget) {
  throw rtl::EConvertError(std::string("Cannot assign a ") + (ASource ? ASource->ClassName() : "nil") + " to a " +
                           ATarget->ClassName());
}

// A record without a node raises "not found" in GetNode; a node that is no value raises the cast
// error.
const TqxYamlValueBase* ValueOf(const TqxYamlRec& ARec) {
  auto* v = dynamic_cast<const TqxYamlValueBase*>(ARec.GetNode());
  if (!v) RaiseInvalidCast();
  return v;
}

template <class T>
int32_t CompareValues(const T& A, const T& B) {
  // compare() may return any magnitude, so its sign is reduced to -1, 0 or 1 to match the other
  // branch.
  if constexpr (std::is_same_v<T, std::string_view>) {
    const int c = A.compare(B);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    // Uses only operator<, so a NaN comes out as 0, equal to everything.
    return A < B ? -1 : (B < A ? 1 : 0);
  }
}

}  // namespace

// ---- exceptions

EqxYamlPathException::EqxYamlPathException(std::string_view Msg, std::string_view Path)
    : EqxYamlException("Invalid path (" + std::string(Msg) + "): " + std::string(Path)) {}

EqxYamlParseException::EqxYamlParseException(const TqxYamlParseHelper& AYph, std::string_view AExpected,
                                             std::string_view AMsg) {
  std::string expected;
  if (!AExpected.empty()) expected = "expected <" + std::string(AExpected) + "> ";
  // Parts the message from what follows. With the message "bad" and the expectation "x" the text
  // runs "bad expected <x> at line"; with no expectation the blank alone stands between "bad" and
  // "at line".
  if (!AMsg.empty()) expected.insert(0, " ");
  // substr throws when its start is past the end, so the offset is held to the text size; an error
  // at the end of input then quotes an empty rest.
  const std::string_view rest = AYph.Text().substr(std::min(AYph.Offset(), AYph.Text().size()));
  StringPosition = AYph.Position();
  SetMessage("Parse error: " + std::string(AMsg) + expected + "at line " + std::to_string(AYph.CurrentLine()) +
             " col " + std::to_string(AYph.CurrentCol()) + " pos " + std::to_string(StringPosition) + " ('" +
             rtl::LeftStr(rest, 15) + "'...).");
}

// ---- TqxYamlBase

TqxYamlBase::TqxYamlBase() noexcept : FInStore(detail::TakeNewInStore(this)) {}

// The scalar destructors below call ReleaseNotifies too, while the object still has its own type;
// here only the base part is left. It therefore runs more than once for such a node and has to
// allow that.
TqxYamlBase::~TqxYamlBase() { ReleaseNotifies(); }

TqxYamlBase::TExtra& TqxYamlBase::Extra() {
  if (!FExtra) {
    FExtra = std::make_unique<TExtra>();
    // The new record is on the heap. With Visit set, the store no longer counts as one whose nodes
    // can go without a visit to the subtree, which would leak this record.
    MarkVisit();
  }
  return *FExtra;
}

// Creates the list, and the extra record if need be, which also marks the store. Code that only
// wants to know whether a list exists should use FindNotifyList.
TqxYamlNotifyList* TqxYamlBase::NotifyList() {
  TExtra& extra = Extra();
  if (!extra.Notifies) extra.Notifies = std::make_unique<TqxYamlNotifyList>(this);
  return extra.Notifies.get();
}

TqxYamlNotifyList* TqxYamlBase::FindNotifyList() const noexcept {
  return FExtra ? FExtra->Notifies.get() : nullptr;
}

const std::string& TqxYamlBase::Tag() const noexcept {
  // Gives callers a reference to return for untagged nodes without creating the extra record.
  static const std::string empty;
  return FExtra ? FExtra->Tag : empty;
}

void TqxYamlBase::SetTag(std::string AValue) {
  // Clearing a tag that was never set must not create the extra record, since that would also end
  // the cheap freeing of the whole store.
  if (AValue.empty() && !FExtra) return;
  Extra().Tag = std::move(AValue);
}

const std::string& TqxYamlBase::Anchor() const noexcept {
  static const std::string empty;
  return FExtra ? FExtra->Anchor : empty;
}

void TqxYamlBase::SetAnchor(std::string AValue) {
  // Same rule as in SetTag: an empty value creates nothing.
  if (AValue.empty() && !FExtra) return;
  Extra().Anchor = std::move(AValue);
}

// The caller owns the copy. Until Assign has succeeded the unique_ptr holds it, so a type that
// refuses the assignment does not leak the new instance.
TqxYamlBase* TqxYamlBase::Clone() const {
  std::unique_ptr<TqxYamlBase> copy(NewInstance());
  copy->Assign(this);
  return copy.release();
}

// The base versions of TryGet are the answer for a node of another type: the default, or an empty
// result, and false. Node types override just the ones they can serve.
bool TqxYamlBase::TryGet(int64_t& AResult, int64_t Default) const {
  AResult = Default;
  return false;
}
bool TqxYamlBase::TryGet(int32_t& AResult, int32_t Default) const {
  AResult = Default;
  return false;
}
bool TqxYamlBase::TryGet(double& AResult, double Default) const {
  AResult = Default;
  return false;
}
bool TqxYamlBase::TryGet(bool& AResult, bool Default) const {
  AResult = Default;
  return false;
}
bool TqxYamlBase::TryGet(std::string& AResult, std::string_view Default) const {
  AResult = Default;
  return false;
}
bool TqxYamlBase::TryGet(TqxYamlSeq*& AResult) {
  AResult = nullptr;
  return false;
}
bool TqxYamlBase::TryGet(TqxYamlMap*& AResult) {
  AResult = nullptr;
  return false;
}
bool TqxYamlBase::TryGet(TqxYamlDateTime& AResult, bool) const {
  AResult = TqxYamlDateTime{};
  return false;
}

std::string TqxYamlBase::ToDebugString() const {
  std::string s = ": " + ToYamlString(0);
  const size_t length = rtl::Utf16Length(s);
  // The cut is at 162 because s starts with the two characters ": ", which leaves 160 of the YAML
  // text as announced. The limit for cutting is higher, at 200.
  if (length > 200) s = "(160 of " + std::to_string(length) + " chars)" + rtl::LeftStr(s, 162) + "...";
  return std::string(ClassName()) + " Children:" + std::to_string(ChildCount()) + " Path:'" + Path() + "' Yaml" + s;
}

std::string TqxYamlBase::ToYamlFlow() const { return ToYamlString(0); }

// Reached by types that do not override it; they refuse every source.
void TqxYamlBase::Assign(const TqxYamlBase* Source) { RaiseAssignError(Source, this); }

// Identity by default, and GetHashCode hashes the address to agree with it. A type that overrides
// one must override the other.
bool TqxYamlBase::Equals(const TqxYamlBase* Obj) const { return Obj == this; }

size_t TqxYamlBase::GetHashCode() const { return std::hash<const void*>{}(this); }

int32_t TqxYamlBase::Index() const { return FParent ? FParent->IndexOf(this) : -1; }

std::string TqxYamlBase::Name() const { return FParent ? FParent->NameOfChild(this) : std::string(); }

void TqxYamlBase::SetName(const std::string& AValue) {
  if (!FParent) throw EqxYamlPathException("cannot set name of root", "");
  FParent->SetChildName(Index(), AValue);
}

// Built from the top down by recursion: the root adds nothing and each level below appends its own
// step.
std::string TqxYamlBase::Path() const {
  if (!FParent) return {};
  return FParent->Path() + FParent->PathOfChild(this);
}

TqxYamlMap* TqxYamlBase::Root() {
  TqxYamlBase* top = this;
  while (top->FParent) top = top->FParent;
  // The topmost node may be a sequence or a lone scalar, and both raise the cast error here.
  auto* map = dynamic_cast<TqxYamlMap*>(top);
  if (!map) RaiseInvalidCast();
  return map;
}

void TqxYamlBase::SetAsRec(TqxYamlRec AValue) {
  // Set up before Assign so that it also runs when GetNode or Assign throws.
  TReleaseOnExit release{AValue};
  Assign(AValue.GetNode());
}

TqxYamlMap* TqxYamlBase::MakePath(std::string_view) { throw rtl::ENotImplemented("todo"); }

// Takes the node out of its parent without freeing it; the caller then owns it. A root is returned
// unchanged.
TqxYamlBase* TqxYamlBase::Remove() {
  if (FParent) {
    FParent->DetachChild(FParent->IndexOf(this));
    // Clears the parent and, for a node of a store, drops the "owned inside" mark and takes a
    // reference, so the store outlives the tree the node came from.
    LinkParent(nullptr);
  }
  return this;
}

TqxYamlBase* TqxYamlBase::MoveTo(TqxYamlColl* ANewParent) {
  if (ANewParent) {
    // Walks from the new parent up to its root; meeting this node there would close a cycle. The
    // test comes before Remove, so a refused move leaves the tree as it was.
    for (const TqxYamlBase* up = ANewParent; up; up = up->FParent)
      if (up == this) throw EqxYamlException("Cannot add YAML object to itself or below itself");
  }
  // Read before Remove, because a node without a parent has an empty name.
  const std::string name = Name();
  Remove();
  // With no new parent the node is merely detached and belongs to the caller.
  if (ANewParent) ANewParent->Add(name, TqxYamlRec::Create(this), true);
  return this;
}

// The parent frees its child; a root frees itself, so it must have come from new, unlike the local
// sequence in ParseNew. The object must not be touched afterwards.
void TqxYamlBase::Delete() {
  if (FParent)
    FParent->Delete(Index());
  else
    delete this;
}

TqxYamlBase* TqxYamlBase::ParseNew(std::string_view AYaml) {
  std::string text;
  text.reserve(AYaml.size() + 2);
  // Brackets turn any value into the only item of a flow sequence, which the sequence parser can
  // read: "5" becomes "[5]". An input of "1, 2" becomes "[1, 2]" with two children and is refused
  // below.
  text += '[';
  text += AYaml;
  text += ']';
  TqxYamlSeq seq;
  seq.Parse(text);
  if (seq.ChildCount() != 1) throw EqxYamlException("Invalid YAML value");
  // Taken out before the local sequence is destroyed; the caller owns the node.
  return seq.Remove(0);
}

// ---- scalars

TqxYamlNull::~TqxYamlNull() { ReleaseNotifies(); }

std::string TqxYamlNull::ToYamlString(int32_t) const { return "null"; }

void TqxYamlNull::Assign(const TqxYamlBase* Source) {
  // Nothing to copy between nulls, so this only checks the type. A null pointer fails the cast and
  // raises too.
  if (!dynamic_cast<const TqxYamlNull*>(Source)) RaiseAssignError(Source, this);
}

// Any two null nodes are equal, whichever objects they are; a null pointer is not.
bool TqxYamlNull::Equals(const TqxYamlBase* Obj) const { return dynamic_cast<const TqxYamlNull*>(Obj) != nullptr; }

int32_t TqxYamlNull::CompareTo(const TqxYamlBase*) const { throw EqxYamlException("Cannot compare null"); }

// Setting the value already held changes nothing and sends no notification. A NaN never equals
// itself, so setting it again does notify.
template <class T>
void TqxYamlValueBaseT<T>::SetValue(T AValue) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (std::string_view(AValue) == std::string_view(FValue)) return;
    // Copied by data and length, so bytes of value zero inside the text survive.
    FValue.assign(AValue.data(), AValue.size());
  } else {
    if (AValue == FValue) return;
    FValue = std::move(AValue);
  }
  Changed(ynValueChanged);
}

template <class T>
TqxYamlVariant TqxYamlValueBaseT<T>::GetAsVariant() const {
  // The variant has no 32-bit integer, so the value is widened to 64 bits.
  if constexpr (std::is_same_v<T, int32_t>)
    return static_cast<int64_t>(FValue);
  else if constexpr (std::is_same_v<T, std::string>)
    return std::string(FValue.data(), FValue.size());
  else
    return FValue;
}

template <class T>
void TqxYamlValueBaseT<T>::Assign(const TqxYamlBase* Source) {
  // The dynamic types must match exactly: an integer is not converted for a float node. Only the
  // value is taken over, through SetValue, so tag and anchor stay and listeners hear of a real
  // change.
  if (!Source || typeid(*Source) != typeid(*this)) RaiseAssignError(Source, this);
  SetValue(T(static_cast<const TqxYamlValueBaseT<T>*>(Source)->Value()));
}

template <class T>
bool TqxYamlValueBaseT<T>::Equals(const TqxYamlBase* Obj) const {
  // Also by exact type, so the integer 1 and the float 1.0 are unequal.
  if (!Obj || typeid(*Obj) != typeid(*this)) return false;
  return static_cast<const TqxYamlValueBaseT<T>*>(Obj)->Value() == Value();
}

template <class T>
size_t TqxYamlValueBaseT<T>::GetHashCode() const {
  if constexpr (std::is_same_v<T, std::string>)
    return std::hash<std::string_view>{}(Value());  // the hash of the same std::string
  else
    return std::hash<T>{}(FValue);
}

// The result is the argument against this node: on a node holding 3, comparing with one holding 5
// gives CompareValues(5, 3), which is 1. Nodes of another value type raise the cast error instead
// of being converted.
template <class T>
int32_t TqxYamlValueBaseT<T>::CompareTo(const TqxYamlBase* Obj) const {
  if (dynamic_cast<const TqxYamlNull*>(Obj)) throw EqxYamlException("Cannot compare null");
  auto* other = dynamic_cast<const TqxYamlValueBaseT<T>*>(Obj);
  if (!other) RaiseInvalidCast();
  return CompareValues(other->Value(), Value());
}

// The template bodies are in this source only, so other units link against these instances. A new
// value type needs a line here.
template class TqxYamlValueBaseT<int64_t>;
template class TqxYamlValueBaseT<int32_t>;
template class TqxYamlValueBaseT<double>;
template class TqxYamlValueBaseT<std::string>;
template class TqxYamlValueBaseT<bool>;

TqxYamlInt::~TqxYamlInt() { ReleaseNotifies(); }

bool TqxYamlInt::TryGet(int64_t& AResult, int64_t) const {
  AResult = FValue;
  return true;
}
bool TqxYamlInt::TryGet(int32_t& AResult, int32_t) const {
  // Keeps the low 32 bits and reports success whatever the size: 4294967297 yields 1. Callers that
  // need the full range must ask for int64_t.
  AResult = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(FValue)));
  return true;
}
bool TqxYamlInt::TryGet(double& AResult, double) const {
  // Integers beyond 2^53 in magnitude may be rounded.
  AResult = static_cast<double>(FValue);
  return true;
}

std::string TqxYamlInt::ToString() const { return std::to_string(FValue); }

TqxYamlFloat::~TqxYamlFloat() { ReleaseNotifies(); }

bool TqxYamlFloat::TryGet(double& AResult, double) const {
  AResult = FValue;
  return true;
}

std::string TqxYamlFloat::ToString() const { return rtl::FloatToStr(FValue); }

TqxYamlStr::~TqxYamlStr() { ReleaseNotifies(); }

bool TqxYamlStr::TryGet(std::string& AResult, std::string_view) const {
  AResult.assign(FValue.data(), FValue.size());
  return true;
}

TqxYamlBool::~TqxYamlBool() { ReleaseNotifies(); }

bool TqxYamlBool::TryGet(bool& AResult, bool) const {
  AResult = FValue;
  return true;
}

// ---- TqxYamlRec

struct TqxYamlRec::TTemp {
  explicit TTemp(TqxYamlBase* ANode) noexcept : Node(ANode) {}
  // Two holders of one node would both delete it; records share a single holder through FTemp
  // instead.
  TTemp(const TTemp&) = delete;
  TTemp& operator=(const TTemp&) = delete;
  // Runs when the last record sharing the holder goes. A node that has been put into a tree
  // meanwhile belongs to its parent and is left alone.
  ~TTemp() {
    if (Node && !Node->Parent()) delete Node;
  }
  // Null once TakeNode or ReleaseTemp has taken the node over.
  TqxYamlBase* Node;
};

// Refers to the node without owning it. A null element stays null and makes a record that means
// "not found", whereas the constructor from a pointer turns null into a YAML null node.
TqxYamlRec TqxYamlRec::Create(TqxYamlBase* AElement) noexcept {
  TqxYamlRec rec;
  rec.FValue = AElement;
  return rec;
}

TqxYamlRec TqxYamlRec::Temp(TqxYamlBase* ANode) {
  // Frees the node if make_shared throws; once the holder exists, ownership passes to it and the
  // guard lets go.
  std::unique_ptr<TqxYamlBase> guard(ANode);
  TqxYamlRec rec;
  rec.FTemp = std::make_shared<TTemp>(ANode);
  rec.FValue = guard.release();
  return rec;
}

TqxYamlRec TqxYamlRec::FromInt64(int64_t AValue) { return Temp(new TqxYamlInt(AValue)); }
TqxYamlRec TqxYamlRec::FromFloat(double AValue) { return Temp(new TqxYamlFloat(AValue)); }

// A given node is only referred to; just the substitute null node is owned by the record.
TqxYamlRec::TqxYamlRec(TqxYamlBase* ANode) {
  if (ANode)
    FValue = ANode;
  else
    *this = Temp(new TqxYamlNull);
}

TqxYamlRec::TqxYamlRec(std::nullptr_t) : TqxYamlRec(Temp(new TqxYamlNull)) {}
TqxYamlRec::TqxYamlRec(bool AValue) : TqxYamlRec(Temp(new TqxYamlBool(AValue))) {}
TqxYamlRec::TqxYamlRec(std::string_view AValue) : TqxYamlRec(Temp(new TqxYamlStr(AValue))) {}

TqxYamlRec::TqxYamlRec(const TqxYamlVariant& AValue)
    : TqxYamlRec(std::visit(
          [](const auto& v) -> TqxYamlRec {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
              return Temp(new TqxYamlNull);
            else if constexpr (std::is_same_v<V, int64_t>)
              return FromInt64(v);
            else if constexpr (std::is_same_v<V, double>)
              return FromFloat(v);
            else if constexpr (std::is_same_v<V, bool>)
              return Temp(new TqxYamlBool(v));
            else
              return Temp(new TqxYamlStr(v));
          },
          AValue)) {}

// Dates are kept as ISO text in a string node; AsDateTime reads them back with the same flag.
TqxYamlRec::TqxYamlRec(TqxYamlDateTime AValue)
    : TqxYamlRec(Temp(new TqxYamlStr(detail::DateTimeToIso(AValue, false)))) {}

// Empties the shared holder, so no copy of this record will free the node. The caller must give it
// a parent or delete it.
TqxYamlBase* TqxYamlRec::TakeNode() {
  if (FTemp && FTemp->Node == FValue) FTemp->Node = nullptr;
  return FValue;
}

// Frees any node without a parent, even one the record merely refers to through Create. Other
// copies of the record still hold the old pointer and must not be used afterwards.
void TqxYamlRec::ReleaseTemp() {
  if (FValue && !FValue->Parent()) {
    // Must come before the delete: the holder would otherwise look at the freed node when it is
    // destroyed.
    if (FTemp && FTemp->Node == FValue) FTemp->Node = nullptr;
    delete FValue;
  }
  FValue = nullptr;
  FTemp.reset();
}

// The As... accessors that come through here raise "not found" for a missing node and keep the
// cast error for one of the wrong type.
TqxYamlBase* TqxYamlRec::GetNode() const {
  if (!FValue) RaiseNotFound();
  return FValue;
}

bool TqxYamlRec::HasChildren() const { return FValue && FValue->ChildCount() > 0; }

TqxYamlType TqxYamlRec::YamlType() const { return GetNode()->YamlType(); }

TqxYamlRec TqxYamlRec::GetItem(std::string_view APath) const { return GetNode()->GetByPath(APath); }

TqxYamlColl* TqxYamlRec::AsColl() const {
  auto* c = dynamic_cast<TqxYamlColl*>(GetNode());
  if (!c) RaiseInvalidCast();
  return c;
}

TqxYamlSeq* TqxYamlRec::AsSeq() const {
  auto* c = dynamic_cast<TqxYamlSeq*>(GetNode());
  if (!c) RaiseInvalidCast();
  return c;
}

TqxYamlMap* TqxYamlRec::AsMap() const {
  auto* c = dynamic_cast<TqxYamlMap*>(GetNode());
  if (!c) RaiseInvalidCast();
  return c;
}

int64_t TqxYamlRec::AsInt64() const {
  auto* n = dynamic_cast<TqxYamlInt*>(GetNode());
  if (!n) RaiseInvalidCast();
  return n->Value();
}

// Integers are accepted as floats, but AsInt64 does not accept floats.
double TqxYamlRec::AsFloat() const {
  TqxYamlBase* node = GetNode();
  if (auto* i = dynamic_cast<TqxYamlInt*>(node)) return static_cast<double>(i->Value());
  auto* f = dynamic_cast<TqxYamlFloat*>(node);
  if (!f) RaiseInvalidCast();
  return f->Value();
}

std::string TqxYamlRec::AsString() const {
  auto* n = dynamic_cast<TqxYamlStr*>(GetNode());
  if (!n) RaiseInvalidCast();
  return std::string(n->Value());
}

bool TqxYamlRec::AsBoolean() const {
  auto* n = dynamic_cast<TqxYamlBool*>(GetNode());
  if (!n) RaiseInvalidCast();
  return n->Value();
}

TqxYamlVariant TqxYamlRec::AsVariant() const { return GetNode()->GetAsVariant(); }

TqxYamlDateTime TqxYamlRec::AsDateTime() const {
  auto* n = dynamic_cast<TqxYamlStr*>(GetNode());
  if (!n) RaiseInvalidCast();
  TqxYamlDateTime result;
  // Text that is no date gives the default value without an error; only a node that is not a
  // string raises.
  if (!detail::IsoToDateTime(n->Value(), false, result)) result = TqxYamlDateTime{};
  return result;
}

// Unlike AsVariant this does not raise on an empty record: it gives monostate, as it does for
// nulls and collections.
TqxYamlVariant TqxYamlRec::AsTValue() const {
  if (!FValue) return std::monostate{};
  switch (FValue->YamlType()) {
    case ytNull:
    case ytSeq:
    case ytMap:
      return std::monostate{};
    default:
      return FValue->GetAsVariant();
  }
}

bool TqxYamlRec::TryGet(bool& AResult, bool Default) const {
  // dynamic_cast of a null pointer gives null, so an empty record ends at the default in this and
  // the following overloads.
  if (auto* n = dynamic_cast<TqxYamlBool*>(FValue)) {
    AResult = n->Value();
    return true;
  }
  AResult = Default;
  return false;
}

bool TqxYamlRec::TryGet(double& AResult, double Default) const {
  if (auto* f = dynamic_cast<TqxYamlFloat*>(FValue)) {
    AResult = f->Value();
    return true;
  }
  if (auto* i = dynamic_cast<TqxYamlInt*>(FValue)) {
    AResult = static_cast<double>(i->Value());
    return true;
  }
  AResult = Default;
  return false;
}

bool TqxYamlRec::TryGet(int64_t& AResult, int64_t Default) const {
  if (auto* i = dynamic_cast<TqxYamlInt*>(FValue)) {
    AResult = i->Value();
    return true;
  }
  AResult = Default;
  return false;
}

bool TqxYamlRec::TryGet(int32_t& AResult, int32_t Default) const {
  if (auto* n = dynamic_cast<TqxYamlValueBaseT<int32_t>*>(FValue)) {
    AResult = n->Value();
    return true;
  }
  if (auto* i = dynamic_cast<TqxYamlInt*>(FValue)) {
    // Wraps to the low 32 bits like TqxYamlInt::TryGet.
    AResult = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i->Value())));
    return true;
  }
  AResult = Default;
  return false;
}

bool TqxYamlRec::TryGet(std::string& AResult, std::string_view Default) const {
  if (auto* s = dynamic_cast<TqxYamlStr*>(FValue)) {
    AResult = s->Value();
    return true;
  }
  AResult = Default;
  return false;
}

bool TqxYamlRec::TryGet(TqxYamlBase*& AResult) const {
  AResult = FValue;
  return FValue != nullptr;
}

bool TqxYamlRec::TryGet(TqxYamlMap*& AResult) const {
  AResult = dynamic_cast<TqxYamlMap*>(FValue);
  return AResult != nullptr;
}

bool TqxYamlRec::TryGet(TqxYamlSeq*& AResult) const {
  AResult = dynamic_cast<TqxYamlSeq*>(FValue);
  return AResult != nullptr;
}

bool TqxYamlRec::TryGet(TqxYamlDateTime& AResult, bool UTC) const {
  if (auto* s = dynamic_cast<TqxYamlStr*>(FValue)) {
    if (detail::IsoToDateTime(s->Value(), UTC, AResult)) return true;
  }
  // Reached both for a node that is no string and for text that failed to convert; whatever the
  // attempt left in the result is overwritten.
  AResult = TqxYamlDateTime{};
  return false;
}

// Both sides must hold value nodes or this raises. Equality goes by type as well as value.
bool operator==(const TqxYamlRec& A, const TqxYamlRec& B) {
  const TqxYamlValueBase* a = ValueOf(A);
  const TqxYamlValueBase* b = ValueOf(B);
  return a->Equals(b);
}

// CompareTo answers the argument against the receiver, so b.CompareTo(a) orders a against b.
bool operator>(const TqxYamlRec& A, const TqxYamlRec& B) { return ValueOf(B)->CompareTo(ValueOf(A)) > 0; }
// For 3 >= 5 the node holding 5 is asked to compare with 3, which gives -1, so the answer is
// false.
bool operator>=(const TqxYamlRec& A, const TqxYamlRec& B) { return ValueOf(B)->CompareTo(ValueOf(A)) >= 0; }
bool operator<(const TqxYamlRec& A, const TqxYamlRec& B) { return ValueOf(B)->CompareTo(ValueOf(A)) < 0; }
bool operator<=(const TqxYamlRec& A, const TqxYamlRec& B) { return ValueOf(B)->CompareTo(ValueOf(A)) <= 0; }

std::string TqxYamlRec::ToString() const { return GetNode()->ToString(); }
std::string TqxYamlRec::ToDebugString() const { return "Rec " + GetNode()->ToDebugString(); }
std::string TqxYamlRec::ToYamlString() const { return GetNode()->ToYamlString(0); }

// ---- TqxYamlPair

std::string TqxYamlPair::ToString(std::string_view Separator) const {
  // GetNode raises if the pair has no value node, here and in the two methods below.
  return Name + std::string(Separator) + Value.GetNode()->ToString();
}

std::string TqxYamlPair::ToDebugString() const { return "Pair " + Value.GetNode()->ToDebugString(); }

std::string TqxYamlPair::ToYamlString() const { return Name + ": " + Value.GetNode()->ToYamlString(0); }

}  // namespace zant::yaml
