// The Markdown document tree: node kinds, the owning node and the link-reference record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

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

// While one lives, the nodes that AddChild makes on this thread, and what they hold, come from a new
// per-document store (opened by TMdParser::Parse); the store goes with the last of its nodes.
class TMdNodeArenaScope {
 public:
  TMdNodeArenaScope();
  ~TMdNodeArenaScope();
  TMdNodeArenaScope(const TMdNodeArenaScope&) = delete;
  TMdNodeArenaScope& operator=(const TMdNodeArenaScope&) = delete;

 private:
  void* FPrevious;
};

// The children of a node (only ever a node's own member). Owning: deleting or clearing an entry frees that node
// and its subtree; every node put in gets the list's node as its parent.
class TMdNodeList {
 public:
  TMdNodeList(const TMdNodeList&) = delete;
  TMdNodeList& operator=(const TMdNodeList&) = delete;

  int Count() const { return static_cast<int>(FCount); }
  bool Empty() const { return FCount == 0; }
  // Raises rtl::EArgumentOutOfRangeException for an index outside 0 .. Count-1.
  TMdNode* Items(int index) const;
  TMdNode* operator[](int index) const { return Items(index); }
  TMdNode* First() const { return FCount ? FItems[0] : nullptr; }
  TMdNode* Last() const { return FCount ? FItems[FCount - 1] : nullptr; }

  TMdNode* Add(std::unique_ptr<TMdNode> node);
  // index may be Count (append); outside 0 .. Count raises rtl::EArgumentOutOfRangeException.
  TMdNode* Insert(int index, std::unique_ptr<TMdNode> node);
  // Frees the entry and its subtree.
  void Delete(int index);
  // Frees node when it is an entry; returns its former index, -1 when it is none.
  int Remove(TMdNode* node);
  int IndexOf(const TMdNode* node) const;
  void Clear();

  using const_iterator = TMdNode* const*;
  const_iterator begin() const { return FItems; }
  const_iterator end() const { return FItems + FCount; }

 private:
  friend class TMdNode;
  TMdNodeList() = default;
  ~TMdNodeList() = default;
  TMdNode* Owner() const;
  // Room for one more entry; the list's node owns FItems (from its store or the heap).
  void Grow();
  // Takes node in at index (already checked), noting whether it now belongs to its owner's store.
  TMdNode* Put(size_t index, TMdNode* node);

  TMdNode** FItems = nullptr;
  uint32_t FCount = 0;
  uint32_t FCapacity = 0;
};

// A node of the tree. Each node owns its children; freeing a node frees its whole subtree (iteratively, so a
// tree of any depth is freed without deep recursion). The texts are views: one stays valid until that text of
// the node is set again or the node is freed.
class TMdNode {
 public:
  // Sets the kind and the parent without inserting the node into the parent's children.
  TMdNode(TMdNodeType aNodeType, TMdNode* aParent) : FParent(aParent), FNodeType(aNodeType) {}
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
  std::u16string_view Text() const { return FText.View(); }
  void SetText(std::u16string_view value) { Assign(FText, value, kTextOnHeap); }
  int32_t HeadingLevel() const { return FHeadingLevel; }
  void SetHeadingLevel(int32_t value) { FHeadingLevel = value; }
  std::u16string_view URL() const { return FExtra ? FExtra->URL.View() : std::u16string_view(); }
  void SetURL(std::u16string_view value) { Assign(Extra().URL, value, kURLOnHeap); }
  std::u16string_view Title() const { return FExtra ? FExtra->Title.View() : std::u16string_view(); }
  void SetTitle(std::u16string_view value) { Assign(Extra().Title, value, kTitleOnHeap); }
  int32_t ListStart() const { return FExtra ? FExtra->ListStart : 1; }
  void SetListStart(int32_t value) { Extra().ListStart = value; }
  bool IsLoose() const { return FFlags & kLoose; }
  void SetIsLoose(bool value) { SetFlag(kLoose, value); }
  bool Checked() const { return FFlags & kChecked; }
  void SetChecked(bool value) { SetFlag(kChecked, value); }
  std::u16string_view Language() const { return FExtra ? FExtra->Language.View() : std::u16string_view(); }
  void SetLanguage(std::u16string_view value) { Assign(Extra().Language, value, kLanguageOnHeap); }
  TMdTextAlign Align() const { return FAlign; }
  void SetAlign(TMdTextAlign value) { FAlign = value; }
  bool IsHeader() const { return FFlags & kIsHeader; }
  void SetIsHeader(bool value) { SetFlag(kIsHeader, value); }
  std::u16string_view FootnoteId() const { return FExtra ? FExtra->FootnoteId.View() : std::u16string_view(); }
  void SetFootnoteId(std::u16string_view value) { Assign(Extra().FootnoteId, value, kFootnoteIdOnHeap); }

  // Creates a node of that kind with this node as parent, appends it and returns it (owned by this node).
  TMdNode* AddChild(TMdNodeType aNodeType);
  // AddChild(ntText) with the given text, which may be empty.
  TMdNode* AddTextChild(std::u16string_view aText);
  // Raises rtl::EArgumentOutOfRangeException for an index outside 0 .. ChildCount-1.
  TMdNode* GetChild(int aIndex) const { return FChildren.Items(aIndex); }

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;

 private:
  friend class TMdNodeList;
  friend class TMdParser;

  struct TText {
    const char16_t* Data = nullptr;
    size_t Length = 0;
    std::u16string_view View() const { return {Data, Length}; }
  };
  // The fields only links, images, code blocks, footnotes and lists use live apart, so the many text and
  // emphasis nodes stay small.
  struct TExtra {
    TText URL, Title, Language, FootnoteId;
    int32_t ListStart = 1;
  };
  enum : uint16_t {
    kLoose = 1,
    kChecked = 2,
    kIsHeader = 4,
    kInStore = 8,  // made in a parse's store; the word before the node names the store
    kItemsOnHeap = 16,
    kExtraOnHeap = 32,
    kTextOnHeap = 64,
    kURLOnHeap = 128,
    kTitleOnHeap = 256,
    kLanguageOnHeap = 512,
    kFootnoteIdOnHeap = 1024,
  };
  void SetFlag(uint16_t flag, bool value) { FFlags = value ? FFlags | flag : FFlags & ~flag; }
  TExtra& Extra() { return FExtra ? *FExtra : NewExtra(); }
  TExtra& NewExtra();
  // Copies value into this node's store while the store is open on this thread, else onto the heap.
  void Assign(TText& field, std::u16string_view value, uint16_t heapFlag);
  // The store this node was made in (nullptr: the heap or a stack frame).
  void* Store() const;
  // Something from the heap or from elsewhere now hangs below this node: freeing its store's nodes must visit.
  void MarkVisit();
  // Memory for what this node holds: from its store while the store is open on this thread, else nullptr.
  void* FromStore(size_t bytes);
  // Frees what this node holds on the heap, children aside.
  void FreeOwn() noexcept;

  // The parse's own path (the store open on this thread): the root, and text memory from the store that a
  // node of it takes as it is.
  static std::unique_ptr<TMdNode> NewStoredRoot(TMdNodeType aNodeType);
  static char16_t* StoreText(size_t length);
  void AdoptText(std::u16string_view storedText) { FText = {storedText.data(), storedText.size()}; }

  TMdNodeList FChildren;  // first, so a list finds its node at its own address
  TMdNode* FParent;
  TText FText;
  TExtra* FExtra = nullptr;
  int32_t FHeadingLevel = 0;
  TMdNodeType FNodeType;
  TMdTextAlign FAlign = mdaLeft;
  uint16_t FFlags = 0;
};

inline TMdNode* TMdNodeList::Owner() const {
  static_assert(std::is_standard_layout_v<TMdNode>);
  return reinterpret_cast<TMdNode*>(const_cast<TMdNodeList*>(this));
}

}  // namespace zant::complib
