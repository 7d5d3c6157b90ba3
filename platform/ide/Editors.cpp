// Source and form editors: the buffer with its lines and undo history, readers, writers, the edit view.
#include "ide/Editors.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ide/EditWindow.h"
#include "ide/Guarded.h"
#include "ide/Modules.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"

namespace ide {
namespace {

// The mark stays in the buffer as ordinary bytes, so reader and writer positions count it: in a
// marked file the first character sits at offset 3.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Bytes of the form 10xxxxxx. Counting the bytes that fail this test counts characters: "é" is C3
// A9, and only C3 is counted.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// ---- file encodings --------------------------------------------------------------------------------------

TBufferText DecodeFile(std::string_view fileBytes) {
  // Tested before the plain UTF-8 check, because marked text is valid UTF-8 too and would lose the
  // fact that it had a mark.
  if (StartsWith(fileBytes, kBom)) return {std::string(fileBytes), TFileEncoding::feUtf8Bom};
  if (StartsWith(fileBytes, "\xFF\xFE") || StartsWith(fileBytes, "\xFE\xFF")) {
    rtl::TTextFile text = rtl::DecodeText(fileBytes);
    return {std::string(kBom) + text.Text,
            fileBytes[0] == '\xFF' ? TFileEncoding::feUtf16LE : TFileEncoding::feUtf16BE};
  }
  // Pure ASCII passes this check, so such a file counts as UTF-8 and not as ANSI.
  if (rtl::IsValidUtf8(fileBytes)) return {std::string(fileBytes), TFileEncoding::feUtf8};
  return {rtl::AnsiToUtf8(fileBytes), TFileEncoding::feAnsi};
}

std::string EncodeFile(std::string_view buffer, TFileEncoding& encoding) {
  // The cases that settle the mark themselves work on the text without it, so a marked buffer does
  // not end up with two marks and an unmarked one still gets its mark back.
  std::string_view body = StartsWith(buffer, kBom) ? buffer.substr(kBom.size()) : buffer;
  switch (encoding) {
    case TFileEncoding::feUtf8:
      return std::string(buffer);
    case TFileEncoding::feUtf8Bom:
      return std::string(kBom) + std::string(body);
    case TFileEncoding::feUtf16LE:
      return rtl::EncodeText(body, rtl::TTextEncoding::Utf16LE);
    case TFileEncoding::feUtf16BE:
      return rtl::EncodeText(body, rtl::TTextEncoding::Utf16BE);
    case TFileEncoding::feAnsi: {
      bool lossless = false;
      std::string ansi = rtl::Utf8ToAnsi(buffer, &lossless);
      if (lossless) return ansi;
      // Set through the reference, so the editor that passed its own field stays on marked UTF-8
      // for later saves, even if the characters that forced the change are deleted again.
      encoding = TFileEncoding::feUtf8Bom;
      return std::string(kBom) + std::string(body);
    }
  }
  return std::string(buffer);
}

// ---- the buffer ------------------------------------------------------------------------------------------

void TSourceBuffer::SetText(std::string text) {
  FText = std::move(text);
  // The recorded steps hold offsets into the old text and would replace the wrong bytes in the new
  // one.
  FUndo.clear();
  FRedo.clear();
  Reindex();
}

bool TSourceBuffer::Change(size_t offset, size_t count, std::string_view inserted) {
  // The offset is clamped first because the limit for count depends on it. With 10 bytes of text,
  // offset 8 and count 5 give count 2; offset 20 becomes 10 with count 0, which appends.
  offset = std::min(offset, FText.size());
  count = std::min(count, FText.size() - offset);
  // A change without effect leaves here, before the history is touched, so the redo steps survive
  // it.
  if (FText.compare(offset, count, inserted) == 0) return false;
  // The removed bytes have to be saved before Apply overwrites them. The redo steps go because
  // they were recorded against a text this change replaces.
  FUndo.push_back({offset, FText.substr(offset, count), std::string(inserted)});
  FRedo.clear();
  Apply(offset, count, inserted);
  return true;
}

bool TSourceBuffer::Undo() {
  if (FUndo.empty()) return false;
  TStep step = std::move(FUndo.back());
  FUndo.pop_back();
  // Undo swaps the two halves of a step. For offset 4, Removed "ab" and Inserted "xyz", it
  // replaces 3 bytes at 4 with "ab", and Redo replaces 2 bytes at 4 with "xyz". Offsets stay right
  // because steps are taken strictly last in, first out.
  Apply(step.Offset, step.Inserted.size(), step.Removed);
  FRedo.push_back(std::move(step));
  return true;
}

bool TSourceBuffer::Redo() {
  if (FRedo.empty()) return false;
  TStep step = std::move(FRedo.back());
  FRedo.pop_back();
  Apply(step.Offset, step.Removed.size(), step.Inserted);
  FUndo.push_back(std::move(step));
  return true;
}

void TSourceBuffer::Apply(size_t offset, size_t count, std::string_view inserted) {
  FText.replace(offset, count, inserted);
  Reindex();
}

// Rebuilds both line tables from the whole text. They have the same length and at least one entry,
// which the clamping in LineStart and LineEnd relies on. "ab\r\nc" gives starts 0, 4 and ends 2,
// 5; an empty text gives one line from 0 to 0.
void TSourceBuffer::Reindex() {
  FStarts.clear();
  FEnds.clear();
  size_t i = FText.size() >= kBom.size() && StartsWith(FText, kBom) ? kBom.size() : 0;
  FStarts.push_back(i);
  const size_t n = FText.size();
  while (i < n) {
    const char c = FText[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    FEnds.push_back(i);
    i += c == '\r' && i + 1 < n && FText[i + 1] == '\n' ? 2 : 1;
    FStarts.push_back(i);
  }
  FEnds.push_back(n);
}

size_t TSourceBuffer::LineStart(int line) const {
  return FStarts[static_cast<size_t>(std::clamp(line, 1, LineCount()) - 1)];
}

size_t TSourceBuffer::LineEnd(int line) const {
  return FEnds[static_cast<size_t>(std::clamp(line, 1, LineCount()) - 1)];
}

int TSourceBuffer::LineOf(size_t pos) const {
  auto it = std::upper_bound(FStarts.begin(), FStarts.end(), pos);
  return std::max(1, static_cast<int>(it - FStarts.begin()));
}

size_t TSourceBuffer::PosOf(int line, int charIndex) const {
  size_t p = LineStart(line);
  const size_t end = LineEnd(line);
  // One round passes a lead byte and its continuation bytes, so the result does not split a
  // character: in "é=1" index 1 is byte 2 of the line. A negative index gives the line's start.
  for (int k = 0; k < charIndex && p < end; ++k) {
    ++p;
    while (p < end && IsContinuation(FText[p])) ++p;
  }
  return p;
}

ota::TOTACharPos TSourceBuffer::CharPosOf(size_t pos) const {
  pos = std::min(pos, FText.size());
  const int line = LineOf(pos);
  const size_t start = LineStart(line);
  // A position inside the line break is reported as the end of its line, and one inside the
  // byte-order mark as character 0.
  const size_t stop = std::min(pos, LineEnd(line));
  int chars = 0;
  for (size_t p = start; p < stop; ++p)
    if (!IsContinuation(FText[p])) ++chars;
  // CharIndex is a 16-bit field, so the count is capped before the cast to keep it from wrapping
  // to a negative number.
  return {static_cast<int16_t>(std::min(chars, 32767)), line};
}

// ---- readers, writers, views and blocks ------------------------------------------------------------------

class TEditReader : public rtl::TInterfacedObject<ota::IOTAEditReader> {
 public:
  explicit TEditReader(TSourceEditor* editor) : FEditor(editor) {}
  // Copies from the buffer as it is at the time of the call, not from a snapshot. Zero means the
  // end or unusable arguments. No terminating null is written, and a chunk may end in the middle
  // of a UTF-8 character.
  int GetText(int pos, char* buffer, int count) override {
    const std::string& text = FEditor->Buffer().Text();
    if (!buffer || pos < 0 || count <= 0 || static_cast<size_t>(pos) >= text.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(count), text.size() - static_cast<size_t>(pos));
    std::memcpy(buffer, text.data() + pos, n);
    return static_cast<int>(n);
  }

 private:
  rtl::IntfPtr<TSourceEditor> FEditor;
};

// Walks forward over a snapshot of the text and builds the new text in FOut; the buffer changes
// when the writer is destroyed. On "abcdef", CopyTo(2), DeleteTo(4) and Insert("X") lead to
// "abXef", as the unvisited tail is kept.
class TEditWriter : public rtl::TInterfacedObject<ota::IOTAEditWriter> {
 public:
  explicit TEditWriter(TSourceEditor* editor)
      : FEditor(editor), FOriginal(editor->Buffer().Text()), FVersion(editor->FVersion) {
    // While this is set, CreateUndoableWriter refuses a second writer, and the editor's Undo and
    // Redo do nothing.
    editor->FWriterOpen = true;
  }
  ~TEditWriter() override {
    // An exception leaving a destructor would normally end the program, so a failed commit is
    // logged instead.
    try {
      Commit();
    } catch (const std::exception& e) {
      detail::Log("applying an edit of " + FEditor->GetFileName() + " raised: " + e.what());
    }
    // Cleared after Commit, so a notifier that runs during the commit still cannot open another
    // writer or undo.
    FEditor->FWriterOpen = false;
  }
  void CopyTo(int pos) override {
    const size_t p = Target(pos);
    // Target does not return less than FPos, so this subtraction cannot wrap around.
    FOut.append(FOriginal, FPos, p - FPos);
    FPos = p;
  }
  void DeleteTo(int pos) override { FPos = Target(pos); }
  void Insert(const char* text) override {
    if (text) FOut += text;
  }
  int Position() override { return static_cast<int>(FPos); }
  ota::TOTACharPos GetCurrentPos() override {
    // Positions refer to the snapshot, which the editor's buffer may no longer match, so a
    // temporary buffer is indexed here. That costs a pass over the whole text per call.
    TSourceBuffer original;
    original.SetText(FOriginal);
    return original.CharPosOf(FPos);
  }

 private:
  // Positions are offsets in the original text and may stay or grow, but not go back, since passed
  // text is already copied or dropped. One beyond the end means the end.
  size_t Target(int pos) {
    if (pos < 0 || static_cast<size_t>(pos) < FPos)
      throw rtl::EInvalidOperation(
          rtl::Format("Edit writer position %d lies before the current position %d", pos, static_cast<int>(FPos)));
    return std::min(static_cast<size_t>(pos), FOriginal.size());
  }
  void Commit() {
    // With no calls on the writer FOut now equals the original, and Change then reports no
    // difference, so no undo step arises.
    FOut.append(FOriginal, FPos, std::string::npos);
    if (!FEditor->Attached()) return;
    if (FEditor->FVersion != FVersion) {
      // The text changed under the writer (a reload, new content): its edit no longer fits, so it is dropped.
      detail::Log(FEditor->GetFileName() + " changed while an edit writer was open; the writer's edit is dropped");
      return;
    }
    // One undo step covering what differs between the old and the new text.
    size_t prefix = 0;
    const size_t limit = std::min(FOriginal.size(), FOut.size());
    while (prefix < limit && FOriginal[prefix] == FOut[prefix]) ++prefix;
    // The suffix may not reach into the prefix. For "aa" becoming "aaa" the prefix is 2 and the
    // limit 2, so the suffix stays 0 and one "a" is inserted at 2; an overlap would make the
    // lengths below wrap.
    size_t suffix = 0;
    while (suffix < limit - prefix &&
           FOriginal[FOriginal.size() - 1 - suffix] == FOut[FOut.size() - 1 - suffix])
      ++suffix;
    if (FEditor->FBuffer.Change(prefix, FOriginal.size() - prefix - suffix,
                                std::string_view(FOut).substr(prefix, FOut.size() - prefix - suffix)))
      FEditor->Changed();
  }
  rtl::IntfPtr<TSourceEditor> FEditor;
  std::string FOriginal;
  uint64_t FVersion;
  std::string FOut;
  size_t FPos = 0;
};

// The view keeps its position and marks in the editor's TViewState. It points back without a
// counted reference because the editor holds the view through FViewObject, and two counted
// references would keep both alive forever. The methods answer with empty values once the editor
// is gone.
class TEditView : public rtl::TInterfacedObject<ota::IOTAEditView> {
 public:
  explicit TEditView(TSourceEditor* editor) : FEditor(editor) {}
  // The editor is going: the view answers with nothing from now on.
  void Detach() { FEditor = nullptr; }
  TSourceEditor* Editor() const { return FEditor; }

  ota::TOTAEditPos GetCursorPos() override { return FEditor ? FEditor->FView.Cursor : ota::TOTAEditPos{}; }
  void SetCursorPos(const ota::TOTAEditPos& pos) override {
    if (!FEditor) return;
    // The line is kept within the text, but the column only has to be at least 1, so the cursor
    // may stand behind the end of a line.
    FEditor->FView.Cursor = {std::max<int16_t>(pos.Col, 1),
                             std::clamp(pos.Line, 1, FEditor->FBuffer.LineCount())};
  }
  rtl::IntfPtr<ota::IOTAEditBlock> GetBlock() override;
  int GetTopRow() override {
    if (!FEditor) return 0;
    // Edits can shrink the text below the stored row, so the row is clamped when it is read.
    return std::clamp(FEditor->FView.TopRow, 1, FEditor->FBuffer.LineCount());
  }
  int GetBottomRow() override {
    if (!FEditor) return 0;
    const int top = GetTopRow();
    return std::max(top, std::min(top + kEditViewRows - 1, FEditor->FBuffer.LineCount()));
  }
  void Center(int row, int) override {
    if (!FEditor) return;
    row = std::clamp(row, 1, FEditor->FBuffer.LineCount());
    // Row 100 gives top row 80, which shows rows 80 to 119; row 5 gives top row 1.
    FEditor->FView.TopRow = std::max(1, row - kEditViewRows / 2);
  }
  void MoveViewToCursor() override {
    if (!FEditor) return;
    const int line = FEditor->FView.Cursor.Line;
    const int top = GetTopRow();
    if (line < top || line > top + kEditViewRows - 1) Center(line, 1);
  }
  void Paint() override {
    if (!FEditor) return;
    ++FEditor->FView.PaintCount;
    if (TModule* m = FEditor->Module()) m->Manager().EditWindow()->RepaintCode(FEditor);
  }
  int CharPosToPos(const ota::TOTACharPos& pos) override {
    if (!FEditor) return 0;
    return static_cast<int>(FEditor->FBuffer.PosOf(pos.Line, std::max<int>(pos.CharIndex, 0)));
  }
  ota::TOTACharPos PosToCharPos(int pos) override {
    if (!FEditor) return {};
    return FEditor->FBuffer.CharPosOf(static_cast<size_t>(std::max(pos, 0)));
  }
  rtl::IntfPtr<ota::IOTAEditBuffer> GetBuffer() override {
    return FEditor ? rtl::IntfPtr<ota::IOTAEditBuffer>(static_cast<ota::IOTAEditBuffer*>(FEditor)) : nullptr;
  }

 private:
  TSourceEditor* FEditor;  // cleared by the editor before it goes
};

// A block holds no marks of its own. They live in the editor's view state, so blocks obtained from
// separate GetBlock calls show and change the same selection.
class TEditBlock : public rtl::TInterfacedObject<ota::IOTAEditBlock> {
 public:
  explicit TEditBlock(TEditView* view) : FView(view) {}
  int GetStartingColumn() override { return State() ? State()->BlockStart.Col : 0; }
  int GetStartingRow() override { return State() ? State()->BlockStart.Line : 0; }
  int GetEndingColumn() override { return State() ? State()->BlockEnd.Col : 0; }
  int GetEndingRow() override { return State() ? State()->BlockEnd.Line : 0; }
  bool GetIsValid() override {
    size_t start, end;
    // Offsets are compared, not columns: on a 3-character line, columns 10 and 20 both map to the
    // line's end, so that block is empty and not valid.
    return Range(start, end) && start < end;
  }
  std::string GetText() override {
    size_t start, end;
    if (!Range(start, end) || start >= end) return "";
    return FView->Editor()->Buffer().Text().substr(start, end - start);
  }
  int GetSize() override { return static_cast<int>(GetText().size()); }
  void BeginBlock() override {
    TViewState* s = State();
    if (!s) return;
    s->BlockStart = s->Cursor;
    s->BlockBegun = true;
    if (!s->BlockEnded) s->BlockEnd = s->Cursor;
    Order();
  }
  void EndBlock() override {
    TViewState* s = State();
    if (!s) return;
    s->BlockEnd = s->Cursor;
    s->BlockEnded = true;
    if (!s->BlockBegun) s->BlockStart = s->Cursor;
    Order();
  }
  void Reset() override {
    if (TViewState* s = State()) {
      s->BlockBegun = s->BlockEnded = false;
      s->BlockStart = s->BlockEnd = {0, 0};
    }
  }

 private:
  TViewState* State() { return FView->Editor() ? &FView->Editor()->View() : nullptr; }
  // The start never lies behind the end.
  void Order() {
    TViewState* s = State();
    auto key = [](const ota::TOTAEditPos& p) { return std::pair(p.Line, p.Col); };
    if (key(s->BlockEnd) < key(s->BlockStart)) std::swap(s->BlockStart, s->BlockEnd);
  }
  bool Range(size_t& start, size_t& end) {
    TViewState* s = State();
    if (!s || !s->BlockBegun || !s->BlockEnded) return false;
    const TSourceBuffer& b = FView->Editor()->Buffer();
    // Columns are 1-based and PosOf takes a 0-based index. The offsets are worked out on each
    // call, so they follow the text as it is now.
    start = b.PosOf(s->BlockStart.Line, s->BlockStart.Col - 1);
    end = b.PosOf(s->BlockEnd.Line, s->BlockEnd.Col - 1);
    return true;
  }
  rtl::IntfPtr<TEditView> FView;
};

rtl::IntfPtr<ota::IOTAEditBlock> TEditView::GetBlock() {
  if (!FEditor) return nullptr;
  return new TEditBlock(this);
}

// ---- the source editor -----------------------------------------------------------------------------------

TSourceEditor::TSourceEditor(TModule* module, std::string fileName, TBufferText text)
    : FModule(module), FFileName(std::move(fileName)), FEncoding(text.Encoding) {
  FBuffer.SetText(std::move(text.Bytes));
  FViewObject = new TEditView(this);
}

TSourceEditor::~TSourceEditor() {
  // Outside holders can keep the view alive longer than the editor; clearing its pointer keeps it
  // from reaching freed memory.
  if (FViewObject) FViewObject->Detach();
}

bool TSourceEditor::MarkModified() {
  if (!FModule) return false;
  // The text is untouched, so FVersion stays and an open writer can still commit.
  FModified = true;
  FModule->NotifyModified();
  return true;
}

void TSourceEditor::Show() {
  if (!FModule) return;
  TEditWindow* window = FModule->Manager().EditWindow();
  window->SelectView(*FModule, window->FindView(*FModule, "Code"));
}

rtl::IntfPtr<ota::IOTAModule> TSourceEditor::GetModule() { return FModule; }

rtl::IntfPtr<ota::IOTAEditReader> TSourceEditor::CreateReader() { return new TEditReader(this); }

rtl::IntfPtr<ota::IOTAEditWriter> TSourceEditor::CreateUndoableWriter() {
  assert(rtl::MainLoop::IsMainThread());
  if (!FModule) throw rtl::EInvalidOperation("The module of " + FFileName + " is closed");
  // Two writers would start from the same snapshot, and the first commit would raise the version
  // and cost the second its edit.
  if (FWriterOpen) throw rtl::EInvalidOperation("Another edit writer of " + FFileName + " is still open");
  return new TEditWriter(this);
}

int TSourceEditor::GetEditViewCount() { return FModule ? 1 : 0; }

rtl::IntfPtr<ota::IOTAEditView> TSourceEditor::GetEditView(int index) {
  if (!FModule || index != 0) return nullptr;
  return FViewObject;
}

int TSourceEditor::GetSubViewCount() { return FModule ? static_cast<int>(FModule->Tabs().size()) : 0; }

std::string TSourceEditor::GetSubViewIdentifier(int index) {
  if (!FModule || index < 0 || index >= GetSubViewCount()) return "";
  return FModule->Tabs()[static_cast<size_t>(index)].Identifier;
}

int TSourceEditor::GetSubViewIndex() { return FModule ? FModule->CurrentTab() : -1; }

void TSourceEditor::SwitchToView(const std::string& identifier) {
  if (!FModule) return;
  TEditWindow* window = FModule->Manager().EditWindow();
  int index = window->FindView(*FModule, identifier);
  if (index >= 0) window->SelectView(*FModule, index);
}

void TSourceEditor::SetContent(const std::string& bytes) {
  if (!FModule) throw rtl::EInvalidOperation("The module of " + FFileName + " is closed");
  // Drops the undo history but leaves FEncoding alone, so the new text is saved in the file's
  // present encoding.
  FBuffer.SetText(bytes);
  FView.Cursor = {1, 1};
  FView.BlockBegun = FView.BlockEnded = false;
  Changed();
}

bool TSourceEditor::Undo() {
  // The tests run left to right, so a refusal comes before the buffer moves a step. Undoing under
  // an open writer would change the version and make the writer drop its edit.
  if (!FModule || FWriterOpen || !FBuffer.Undo()) return false;
  Changed();
  return true;
}

bool TSourceEditor::Redo() {
  if (!FModule || FWriterOpen || !FBuffer.Redo()) return false;
  Changed();
  return true;
}

void TSourceEditor::Detach() { FModule = nullptr; }

void TSourceEditor::Reload(TBufferText text) {
  FBuffer.SetText(std::move(text.Bytes));
  FEncoding = text.Encoding;
  FModified = false;
  // Changed is not called, because text from disk is no modification and the notifiers are not
  // told. The version must still go up by hand, or an open writer would commit over the reloaded
  // text.
  ++FVersion;
  FView.Cursor.Line = std::clamp(FView.Cursor.Line, 1, FBuffer.LineCount());
  FView.BlockBegun = FView.BlockEnded = false;
  if (FModule) FModule->Manager().EditWindow()->RepaintCode(this);
}

std::string TSourceEditor::FileBytes() { return EncodeFile(FBuffer.Text(), FEncoding); }

void TSourceEditor::Changed() {
  // The flag and the version are set before the notifiers run, so a handler that looks at the
  // editor finds its new state.
  FModified = true;
  ++FVersion;
  if (!FModule) return;
  FModule->NotifyModified();
  FModule->Manager().EditWindow()->RepaintCode(this);
}

// ---- the form editor -------------------------------------------------------------------------------------

bool TFormEditor::MarkModified() {
  if (!FModule) return false;
  DesignerChanged();
  FModified = true;
  FModule->NotifyModified();
  return true;
}

void TFormEditor::Show() {
  if (!FModule) return;
  TEditWindow* window = FModule->Manager().EditWindow();
  window->SelectView(*FModule, window->FindView(*FModule, "Design"));
}

rtl::IntfPtr<ota::IOTAModule> TFormEditor::GetModule() { return FModule; }

void TFormEditor::Reload(std::string bytes) {
  // What was built over the old bytes is closed before they are replaced.
  Close();
  FBytes = std::move(bytes);
  FModified = false;
}

}  // namespace ide
