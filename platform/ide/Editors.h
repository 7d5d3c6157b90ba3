// The headless IDE's editors: source text as a UTF-8 byte buffer with readers, undoable writers and an edit
// view, and the form entry of a unit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Platform.h"
#include "toolsapi/DesignIntf.h"
#include "toolsapi/ToolsAPI.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TModule;
class TEditView;

// How a file was stored; saving writes it back the same way.
enum class TFileEncoding { feUtf8, feUtf8Bom, feUtf16LE, feUtf16BE, feAnsi };

struct TBufferText {
  std::string Bytes;  // UTF-8
  TFileEncoding Encoding = TFileEncoding::feUtf8;
};

// A file's bytes as an editor buffer: a file with a byte-order mark gets the UTF-8 mark at the start of the
// buffer (UTF-16 is converted); ill-formed UTF-8 without a mark is read in the ANSI code page.
TBufferText DecodeFile(std::string_view fileBytes);
// The buffer as the file's bytes. An ANSI file whose buffer holds characters the code page lacks is written as
// UTF-8 with a mark instead (encoding changes to feUtf8Bom), so nothing is lost.
std::string EncodeFile(std::string_view buffer, TFileEncoding& encoding);

// The bytes of a source editor, its lines and its undo history.
class TSourceBuffer {
 public:
  TSourceBuffer() { Reindex(); }
  const std::string& Text() const { return FText; }
  // Replaces everything and drops the history.
  void SetText(std::string text);
  // One undoable change: count bytes at offset (both kept within the text) become inserted. False when the
  // text stays the same.
  bool Change(size_t offset, size_t count, std::string_view inserted);
  bool Undo();
  bool Redo();
  size_t UndoCount() const { return FUndo.size(); }
  size_t RedoCount() const { return FRedo.size(); }

  // Lines as the editor shows them, 1-based: a line ends at CR LF, LF or a lone CR; a text ending in a break has
  // an empty last line; line 1 starts behind a UTF-8 byte-order mark. A line out of range is taken as the
  // nearest one.
  int LineCount() const { return static_cast<int>(FStarts.size()); }
  size_t LineStart(int line) const;
  size_t LineEnd(int line) const;  // where the line's break begins
  int LineOf(size_t pos) const;
  // Byte offset of a 0-based character index in a line (stops at the line's end), and back.
  size_t PosOf(int line, int charIndex) const;
  ota::TOTACharPos CharPosOf(size_t pos) const;

 private:
  struct TStep {
    size_t Offset;
    std::string Removed, Inserted;
  };
  void Apply(size_t offset, size_t count, std::string_view inserted);
  void Reindex();
  std::string FText;
  std::vector<size_t> FStarts, FEnds;
  std::vector<TStep> FUndo, FRedo;
};

// What the one edit view of a source editor shows.
struct TViewState {
  ota::TOTAEditPos Cursor{1, 1};
  int TopRow = 1;
  bool BlockBegun = false, BlockEnded = false;
  ota::TOTAEditPos BlockStart{0, 0}, BlockEnd{0, 0};
  int PaintCount = 0;
};

// The rows an edit view shows at once.
inline constexpr int kEditViewRows = 40;

class TSourceEditor : public rtl::TInterfacedObject<ota::IOTAEditBuffer, ota::IOTAEditorContent> {
 public:
  TSourceEditor(TModule* module, std::string fileName, TBufferText text);
  ~TSourceEditor() override;

  // IOTAEditor
  std::string GetFileName() override { return FFileName; }
  bool GetModified() override { return FModified; }
  bool MarkModified() override;
  void Show() override;
  rtl::IntfPtr<ota::IOTAModule> GetModule() override;
  // IOTASourceEditor
  rtl::IntfPtr<ota::IOTAEditReader> CreateReader() override;
  rtl::IntfPtr<ota::IOTAEditWriter> CreateUndoableWriter() override;
  int GetEditViewCount() override;
  rtl::IntfPtr<ota::IOTAEditView> GetEditView(int index) override;
  int GetLinesInBuffer() override { return FBuffer.LineCount(); }
  int GetSubViewCount() override;
  std::string GetSubViewIdentifier(int index) override;
  int GetSubViewIndex() override;
  void SwitchToView(const std::string& identifier) override;
  // IOTAEditBuffer
  rtl::IntfPtr<ota::IOTAEditView> GetTopView() override { return GetEditView(0); }
  // IOTAEditorContent
  std::string GetContent() override { return FBuffer.Text(); }
  void SetContent(const std::string& bytes) override;

  // ---- the IDE's side ----
  const TSourceBuffer& Buffer() const { return FBuffer; }
  TFileEncoding Encoding() const { return FEncoding; }
  // The user's undo and redo (false when there is nothing to undo or redo, or a writer is open).
  bool Undo();
  bool Redo();
  TViewState& View() { return FView; }
  bool Attached() const { return FModule != nullptr; }
  TModule* Module() const { return FModule; }
  // The module closed: the editor keeps its last text but no longer changes.
  void Detach();
  // Text read from disk: unmodified, no history, the view kept within the new lines.
  void Reload(TBufferText text);
  // The bytes to write; may switch an ANSI file to UTF-8 (see EncodeFile).
  std::string FileBytes();
  void SetModified(bool modified) { FModified = modified; }
  std::chrono::system_clock::time_point DiskTime() const { return FDiskTime; }
  void SetDiskTime(std::chrono::system_clock::time_point t) { FDiskTime = t; }

 private:
  friend class TEditWriter;
  friend class TEditView;
  friend class TEditBlock;
  // After every change of the text: modified, the module's notifiers, the view repainted.
  void Changed();
  TModule* FModule;
  std::string FFileName;
  TSourceBuffer FBuffer;
  TFileEncoding FEncoding;
  bool FModified = false;
  bool FWriterOpen = false;
  uint64_t FVersion = 0;  // counts every change, so a writer sees whether its text is still the buffer's
  std::chrono::system_clock::time_point FDiskTime{};
  TViewState FView;
  rtl::IntfPtr<TEditView> FViewObject;
};

class TFormDesigner;

// The form of a unit: its ".dfm" file, kept as read until the designer comes.
class TFormEditor : public rtl::TInterfacedObject<ota::IOTAFormEditor, ota::INTAFormEditor> {
 public:
  TFormEditor(TModule* module, std::string fileName, std::string bytes)
      : FModule(module), FFileName(std::move(fileName)), FBytes(std::move(bytes)) {}
  std::string GetFileName() override { return FFileName; }
  bool GetModified() override { return FModified || (FTextView && FTextView->GetModified()); }
  bool MarkModified() override;
  void Show() override;
  rtl::IntfPtr<ota::IOTAModule> GetModule() override;

  const std::string& Bytes() const { return FBytes; }
  void Reload(std::string bytes);
  void Detach() {
    Close();
    FModule = nullptr;
  }
  void SetModified(bool modified) { FModified = modified; }
  std::chrono::system_clock::time_point DiskTime() const { return FDiskTime; }
  void SetDiskTime(std::chrono::system_clock::time_point t) { FDiskTime = t; }

  // IOTAFormEditor's designer members (Designer.cpp)
  rtl::IntfPtr<ota::IOTAComponent> GetRootComponent() override;
  rtl::IntfPtr<ota::IOTAComponent> FindComponent(const std::string& name) override;
  rtl::IntfPtr<ota::IOTAComponent> GetComponentFromHandle(vcl::TComponent* component) override;
  int GetSelCount() override;
  rtl::IntfPtr<ota::IOTAComponent> GetSelComponent(int index) override;
  rtl::IntfPtr<ota::IOTAComponent> CreateComponent(const rtl::IntfPtr<ota::IOTAComponent>& container,
                                                   const std::string& typeName, int x, int y, int w, int h) override;
  // INTAFormEditor
  rtl::IntfPtr<ota::IDesigner> GetFormDesigner() override;
  void GetFormResource(std::string& stream) override;

  // The designer, made on first use from the form file; nullptr when the file does not read as a form (the
  // reason is logged once).
  TFormDesigner* Designer();
  // The designer wrote the form anew: the form's bytes follow it and the module is modified.
  void DesignerChanged();
  // The form's text view ("ViewSwapSourceFormCommand"): a source editor over the form's text while it is shown.
  TSourceEditor* TextView() const { return FTextView.get(); }
  // To the text view, or back to the designer; going back reads the text again and rebuilds the form from it.
  // False (staying in the text view) when the text does not read as a form; error tells why.
  bool SwapView(std::string* error = nullptr);
  // Before the module writes the form: text still in the text view is taken in. Raises dfm::EDfmError.
  void BeforeSave();
  // The module closes.
  void Close();
  // The designer when one was made (never builds it).
  TFormDesigner* ShownDesigner() const { return FDesigner; }

 private:
  TModule* FModule;
  std::string FFileName;
  std::string FBytes;
  bool FModified = false;
  std::chrono::system_clock::time_point FDiskTime{};
  TFormDesigner* FDesigner = nullptr;  // kept alive by FDesignerRef
  rtl::IntfPtr<ota::IDesigner> FDesignerRef;
  bool FDesignerFailed = false;
  rtl::IntfPtr<TSourceEditor> FTextView;
};

}  // namespace ide
ZANT_PLATFORM_END
