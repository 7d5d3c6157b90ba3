// The Markdown document tree: node kinds, the owning node and the link-reference record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zant::complib {

// Block kinds run up to ntFootnoteDefinition, inline kinds follow; the ordinals are fixed.
enum class TMdNodeType : uint8_t {
  ntDocument,
  ntHeading,
  ntParagraph,
  ntBlockquote,
  ntCodeBlock,
  ntOrderedList,
  ntUnorderedList,
  ntListItem,
  ntTable,
  ntTableRow,
  ntTableCell,
  ntHorizontalRule,
  ntHTMLBlock,
  ntFootnoteDefinition,
  ntText,
  ntBold,
  ntItalic,
  ntBoldItalic,
  ntStrikethrough,
  ntInlineCode,
  ntLink,
  ntImage,
  ntLineBreak,
  ntCheckbox,
  ntFootnoteRef,
  ntInlineHTML
};
using enum TMdNodeType;

enum class TMdTextAlign : uint8_t { mdaLeft, mdaCenter, mdaRight };
using enum TMdTextAlign;

// One link reference definition, kept by the parser under its lower-cased label.
struct TMdLinkRef {
  std::u16string URL;
  std::u16string Title;
  bool operator==(const TMdLinkRef&) const = default;
};

class TMdNode;

// Storage for what a node holds beside itself (its child list): from the node store open on this thread, else
// from the heap; each block remembers where it came from, and a store stays until its last block is gone.
void* MdStoreAllocate(size_t bytes);
void MdStoreRelease(void* p, size_t bytes) noexcept;

template <class T>
struct TMdStoreAllocator {
  using value_type = T;
  TMdStoreAllocator() noexcept = default;
  template <class U>
  TMdStoreAllocator(const TMdStoreAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(MdStoreAllocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { MdStoreRelease(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TMdStoreAllocator<U>&) const noexcept {
    return true;
  }
};

// While one lives, nodes made on this thread come from a new per-document store (used by TMdParser::Parse).
class TMdNodeArenaScope {
 public:
  TMdNodeArenaScope();
  ~TMdNodeArenaScope();
  TMdNodeArenaScope(const TMdNodeArenaScope&) = delete;
  TMdNodeArenaScope& operator=(const TMdNodeArenaScope&) = delete;

 private:
  void* FPrevious;
};

// The children of a node. Owning: deleting or clearing an entry frees that node and its subtree; every node put
// in gets the list's node as its parent.
class TMdNodeList {
 public:
  explicit TMdNodeList(TMdNode* owner) : FOwner(owner) {}
  TMdNodeList(const TMdNodeList&) = delete;
  TMdNodeList& operator=(const TMdNodeList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  // Raises rtl::EArgumentOutOfRangeException for an index outside 0 .. Count-1.
  TMdNode* Items(int index) const;
  TMdNode* operator[](int index) const { return Items(index); }
  TMdNode* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
  TMdNode* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }

  TMdNode* Add(std::unique_ptr<TMdNode> node);
  // index may be Count (append); outside 0 .. Count raises rtl::EArgumentOutOfRangeException.
  TMdNode* Insert(int index, std::unique_ptr<TMdNode> node);
  // Frees the entry and its subtree.
  void Delete(int index);
  // Frees node when it is an entry; returns its former index, -1 when it is none.
  int Remove(TMdNode* node);
  int IndexOf(const TMdNode* node) const;
  void Clear();

  using TItems = std::vector<std::unique_ptr<TMdNode>, TMdStoreAllocator<std::unique_ptr<TMdNode>>>;

  class const_iterator {
   public:
    using Inner = TItems::const_iterator;
    explicit const_iterator(Inner it) : FIt(it) {}
    TMdNode* operator*() const { return FIt->get(); }
    const_iterator& operator++() {
      ++FIt;
      return *this;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    Inner FIt;
  };
  const_iterator begin() const { return const_iterator(FItems.begin()); }
  const_iterator end() const { return const_iterator(FItems.end()); }

 private:
  friend class TMdNode;
  TMdNode* FOwner;
  TItems FItems;
};

// A node of the tree. Each node owns its children; freeing a node frees its whole subtree (iteratively, so a
// tree of any depth is freed without deep recursion).
class TMdNode {
 public:
  // Sets the kind and the parent without inserting the node into the parent's children.
  TMdNode(TMdNodeType aNodeType, TMdNode* aParent);
  ~TMdNode();
  TMdNode(const TMdNode&) = delete;
  TMdNode& operator=(const TMdNode&) = delete;

  TMdNodeType NodeType() const { return FNodeType; }
  void SetNodeType(TMdNodeType value) { FNodeType = value; }
  TMdNodeList& Children() { return FChildren; }
  const TMdNodeList& Children() const { return FChildren; }
  int ChildCount() const { return FChildren.Count(); }
  TMdNode* Parent() const { return FParent; }
  void SetParent(TMdNode* value) { FParent = value; }
  const std::u16string& Text() const { return FText; }
  void SetText(std::u16string value) { FText = std::move(value); }
  int32_t HeadingLevel() const { return FHeadingLevel; }
  void SetHeadingLevel(int32_t value) { FHeadingLevel = value; }
  const std::u16string& URL() const { return FExtra ? FExtra->URL : EmptyText(); }
  void SetURL(std::u16string value) { Extra().URL = std::move(value); }
  const std::u16string& Title() const { return FExtra ? FExtra->Title : EmptyText(); }
  void SetTitle(std::u16string value) { Extra().Title = std::move(value); }
  int32_t ListStart() const { return FListStart; }
  void SetListStart(int32_t value) { FListStart = value; }
  bool IsLoose() const { return FIsLoose; }
  void SetIsLoose(bool value) { FIsLoose = value; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool value) { FChecked = value; }
  const std::u16string& Language() const { return FExtra ? FExtra->Language : EmptyText(); }
  void SetLanguage(std::u16string value) { Extra().Language = std::move(value); }
  TMdTextAlign Align() const { return FAlign; }
  void SetAlign(TMdTextAlign value) { FAlign = value; }
  bool IsHeader() const { return FIsHeader; }
  void SetIsHeader(bool value) { FIsHeader = value; }
  const std::u16string& FootnoteId() const { return FExtra ? FExtra->FootnoteId : EmptyText(); }
  void SetFootnoteId(std::u16string value) { Extra().FootnoteId = std::move(value); }

  // Creates a node of that kind with this node as parent, appends it and returns it (owned by this node).
  TMdNode* AddChild(TMdNodeType aNodeType);
  // AddChild(ntText) with the given text, which may be empty.
  TMdNode* AddTextChild(std::u16string aText);
  // Raises rtl::EArgumentOutOfRangeException for an index outside 0 .. ChildCount-1.
  TMdNode* GetChild(int aIndex) const { return FChildren.Items(aIndex); }

  // Nodes made while TMdParser::Parse runs come from one block store per document, released with the last of
  // its nodes: a parse makes many small nodes, and single allocations of each cost more than parsing them.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;

 private:
  friend class TMdParser;

  // The fields only links, images, code blocks and footnotes use live apart, so the many text and emphasis
  // nodes stay small.
  struct TExtra {
    std::u16string URL, Title, Language, FootnoteId;
  };
  static const std::u16string& EmptyText();
  TExtra& Extra() {
    if (!FExtra) FExtra = std::make_unique<TExtra>();
    return *FExtra;
  }

  TMdNodeList FChildren;
  TMdNode* FParent;
  std::u16string FText;
  std::unique_ptr<TExtra> FExtra;
  int32_t FHeadingLevel = 0;
  int32_t FListStart = 1;
  TMdNodeType FNodeType;
  TMdTextAlign FAlign = mdaLeft;
  bool FIsLoose = false;
  bool FChecked = false;
  bool FIsHeader = false;
};

}  // namespace zant::complib
