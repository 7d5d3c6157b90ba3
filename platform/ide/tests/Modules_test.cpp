// Opening, editing, saving, reloading and closing modules through the Open Tools API, the notifiers they reach,
// and the editor's sub-view tabs.
#include "ide/Modules.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "ide/EditWindow.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "IdeServices.h"

namespace {

using Lines = std::vector<std::string>;
using rtl::IntfPtr;

// Picks the first file editor that answers to the source editor interface. A null module gives
// null, and so does a closed one, because its file count is 0 and the loop body does not run.
IntfPtr<ota::IOTASourceEditor> SourceOf(const IntfPtr<ota::IOTAModule>& module) {
  for (int i = 0; module && i < module->GetModuleFileCount(); ++i)
    if (auto source = module->GetModuleFileEditor(i).As<ota::IOTASourceEditor>()) return source;
  return nullptr;
}

// The whole buffer through a reader, in chunks as the suite reads it.
std::string ReadAll(const IntfPtr<ota::IOTASourceEditor>& editor, int chunk = 65536) {
  // GetText takes a byte offset and returns how many bytes it copied, so the loop advances by that
  // count and stops at 0. A short read does not end it: 17 bytes in chunks of 4 come as 4, 4, 4, 4
  // and 1, and the sixth call returns 0.
  IntfPtr<ota::IOTAEditReader> reader = editor->CreateReader();
  std::vector<char> buffer(static_cast<size_t>(chunk));
  std::string text;
  for (int pos = 0;;) {
    int n = reader->GetText(pos, buffer.data(), chunk);
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
    pos += n;
  }
  return text;
}

// Logs file notifications as "opening a.pas" or "closing a.pas (open)". The suffix comes from
// asking the module services at the moment of the call, so the log shows whether the module is
// listed at that point as well as the order of events. The log is held by reference and must
// outlive the notifier.
class RecordingIdeNotifier : public rtl::TInterfacedObject<ota::IOTAIDENotifier> {
 public:
  RecordingIdeNotifier(Lines& log, bool cancelOpening = false) : FLog(log), FCancelOpening(cancelOpening) {}
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification code, const std::string& file, bool& cancel) override {
    // Indexed by the numeric value of the code, which relies on opening, opened and closing being
    // 0, 1 and 2. Higher codes are logged as "other".
    static const char* const kNames[] = {"opening", "opened", "closing"};
    const int c = static_cast<int>(code);
    bool open = Service<ota::IOTAModuleServices>()->FindModule(file) != nullptr;
    FLog.push_back(std::string(c < 3 ? kNames[c] : "other") + " " + rtl::ExtractFileName(file) +
                   (open ? " (open)" : ""));
    // The flag is set to true or left as it came in, so an earlier notifier's cancel is not undone
    // here.
    if (FCancelOpening && code == ota::ofnFileOpening) cancel = true;
  }
  void BeforeCompile(const IntfPtr<ota::IOTAProject>&, bool&) override {}
  void AfterCompile(bool) override {}

 private:
  Lines& FLog;
  bool FCancelOpening;
};

// Logs the module's callbacks by name. The overwrite argument is the answer given in
// CheckOverwrite, and false makes a save over a file changed on disk give up. ModuleRenamed is
// left out of the log.
class RecordingModuleNotifier : public rtl::TInterfacedObject<ota::IOTAModuleNotifier> {
 public:
  explicit RecordingModuleNotifier(Lines& log, bool overwrite = true) : FLog(log), FOverwrite(overwrite) {}
  void AfterSave() override { FLog.push_back("AfterSave"); }
  void BeforeSave() override { FLog.push_back("BeforeSave"); }
  void Destroyed() override { FLog.push_back("Destroyed"); }
  void Modified() override { FLog.push_back("Modified"); }
  bool CheckOverwrite() override {
    FLog.push_back("CheckOverwrite");
    return FOverwrite;
  }
  void ModuleRenamed(const std::string&) override {}

 private:
  Lines& FLog;
  bool FOverwrite;
};

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { FDir = rtl::CreateTempDir("ide-modules"); }
  // Runs before the fixture's members are destroyed, so the folder goes while the IDE in t still
  // exists and may still hold modules open on files in it.
  void TearDown() override { rtl::RemoveDirTree(FDir); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = FDir + "/" + name;
    rtl::WriteFileAtomic(path, bytes);
    return path;
  }
  // A failed open is recorded but does not stop the test. The result is then whatever FindModule
  // gives, so a caller that goes on to use the module depends on the open having worked.
  IntfPtr<ota::IOTAModule> Open(const std::string& path) {
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(path)) << path;
    return Service<ota::IOTAModuleServices>()->FindModule(path);
  }
  // Makes a file look changed on disk by another program.
  static void TouchLater(const std::string& path, const std::string& bytes) {
    // Two writes in quick succession can carry the same time stamp, and the change would then not
    // show. In that case the modification time is moved 5 seconds ahead, while UTIME_OMIT leaves
    // the access time alone.
    auto before = rtl::FileLastWriteTime(path);
    rtl::WriteFileAtomic(path, bytes);
    if (rtl::FileLastWriteTime(path) == before) {
      timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(rtl::FileAge(path) + 5), 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }

  Lines log;  // outlives the IDE, whose teardown still reaches the notifiers
  ide::TestIde t;
  std::string FDir;
};

TEST_F(ModuleTest, OpenedModulesAreListedInOrderAndFoundByNameOrFullPath) {
  std::string a = Write("Unit1.pas", "unit Unit1;");
  Write("Unit1.dfm", "object Form1: TForm1\r\nend\r\n");
  std::string b = Write("notes.txt", "notes");
  auto modules = Service<ota::IOTAModuleServices>();
  auto actions = Service<ota::IOTAActionServices>();
  EXPECT_EQ(modules->CurrentModule(), nullptr);
  ASSERT_TRUE(actions->OpenFile(a));
  ASSERT_TRUE(actions->OpenFile(b));
  // A missing file, a folder and an empty name are refused with false instead of an exception, and
  // none of them leaves a module behind: the count below is still 2.
  EXPECT_FALSE(actions->OpenFile(FDir + "/missing.pas"));
  EXPECT_FALSE(actions->OpenFile(FDir));
  EXPECT_FALSE(actions->OpenFile(""));
  ASSERT_EQ(modules->GetModuleCount(), 2);
  EXPECT_EQ(modules->GetModule(0)->GetFileName(), a);
  EXPECT_EQ(modules->GetModule(1)->GetFileName(), b);
  // An index one past the end gives null, not an exception.
  EXPECT_EQ(modules->GetModule(2), nullptr);
  EXPECT_EQ(modules->CurrentModule()->GetFileName(), b);

  // An empty Found means that no module may be found under Name.
  struct TCase {
    std::string Name;
    std::string Found;
  };
  const std::vector<TCase> cases = {
      {a, a},
      {FDir + "/sub/../Unit1.pas", a},
      {FDir + "//./notes.txt", b},
      {FDir + "/UNIT1.PAS", a},
      {FDir + "/Unit1.dfm", a},  // by its form too
      {FDir + "/Unit2.pas", ""},
      {"Unit1.pas", ""},  // a bare name is a path in the current folder
      {"", ""},
  };
  // Lookup works on normalised paths: "sub/.." , "//" and "/./" are resolved even though the
  // folder "sub" does not exist, and letter case is ignored.
  for (const TCase& c : cases) {
    IntfPtr<ota::IOTAModule> m = modules->FindModule(c.Name);
    EXPECT_EQ(m ? m->GetFileName() : "", c.Found) << c.Name;
  }

  // Opening an open file (or its form) brings it to the front instead of opening it twice.
  ASSERT_TRUE(actions->OpenFile(FDir + "/Unit1.dfm"));
  EXPECT_EQ(modules->GetModuleCount(), 2);
  EXPECT_EQ(modules->CurrentModule()->GetFileName(), a);

  IntfPtr<ota::IOTAModule> unit = modules->GetModule(0);
  // The unit's source sits at index 0 and its form at index 1. The form editor does not answer to
  // the source editor interface, which is what lets SourceOf tell them apart.
  ASSERT_EQ(unit->GetModuleFileCount(), 2);
  EXPECT_TRUE(unit->GetModuleFileEditor(0).As<ota::IOTASourceEditor>());
  auto form = unit->GetModuleFileEditor(1).As<ota::IOTAFormEditor>();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->GetFileName(), FDir + "/Unit1.dfm");
  EXPECT_FALSE(unit->GetModuleFileEditor(1).As<ota::IOTASourceEditor>());
  EXPECT_EQ(unit->GetModuleFileEditor(2), nullptr);
  EXPECT_EQ(modules->GetModule(1)->GetModuleFileCount(), 1);  // no form beside a text file
  EXPECT_EQ(form->GetModule(), unit);
}

// With a unit of the same name beside it, a form file leads to that unit's module. Without one it
// becomes a module of its own with a single source editor holding the raw text.
TEST_F(ModuleTest, AFormFileWithoutItsUnitOpensAsText) {
  std::string dfm = Write("Lonely.dfm", "object X: TForm\r\nend\r\n");
  IntfPtr<ota::IOTAModule> m = Open(dfm);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetModuleFileCount(), 1);
  EXPECT_EQ(ReadAll(SourceOf(m)), "object X: TForm\r\nend\r\n");
}

TEST_F(ModuleTest, IdeNotifiersSeeOpeningOpenedAndClosingAroundTheModuleItsNotifiersDestroyedBetween) {
  std::string a = Write("a.pas", "a");
  auto services = Service<ota::IOTAServices>();
  // The index returned here is what RemoveNotifier takes later. It is removed before the second
  // recorder is added, or both would write to the same log.
  int id = services->AddNotifier(new RecordingIdeNotifier(log));
  IntfPtr<ota::IOTAModule> m = Open(a);
  m->AddNotifier(new RecordingModuleNotifier(log));
  EXPECT_TRUE(m->CloseModule(true));
  // "opening" has no "(open)" because the module is not listed yet. "closing" still has it, so a
  // notifier can look the module up at that point, and the module's own "Destroyed" comes after
  // that.
  EXPECT_EQ(log, (Lines{"opening a.pas", "opened a.pas (open)", "closing a.pas (open)", "Destroyed"}));
  EXPECT_EQ(Service<ota::IOTAModuleServices>()->GetModuleCount(), 0);
  // What a client still holds answers safely.
  EXPECT_EQ(m->GetModuleFileCount(), 0);
  // Closing a second time counts as success, since the module is already closed, but a save
  // reports false even when forced.
  EXPECT_TRUE(m->CloseModule(true));
  EXPECT_FALSE(m->Save(false, true));
  services->RemoveNotifier(id);

  log.clear();
  id = services->AddNotifier(new RecordingIdeNotifier(log, true));
  EXPECT_FALSE(Service<ota::IOTAActionServices>()->OpenFile(a));
  // The cancelled open ends after the first notification: there is no "opened" entry and no module
  // is added.
  EXPECT_EQ(log, (Lines{"opening a.pas"}));
  EXPECT_EQ(Service<ota::IOTAModuleServices>()->GetModuleCount(), 0);
  services->RemoveNotifier(id);
}

// Refuses to let files close. The base class logs the call first, so a vetoed attempt still leaves
// its "closing" entry.
class VetoClosing : public RecordingIdeNotifier {
 public:
  explicit VetoClosing(Lines& log) : RecordingIdeNotifier(log) {}
  void FileNotification(ota::TOTAFileNotification code, const std::string& file, bool& cancel) override {
    RecordingIdeNotifier::FileNotification(code, file, cancel);
    if (code == ota::ofnFileClosing) cancel = true;
  }
};

TEST_F(ModuleTest, AnUnforcedCloseAsksAboutUnsavedChangesAndMayBeVetoed) {
  std::string a = Write("a.pas", "old");
  struct TCase {
    const char* Name;
    vcl::TModalResult Answer;
    bool Closed;
    std::string OnDisk;
  };
  const std::vector<TCase> cases = {
      {"cancel keeps it open", vcl::mrCancel, false, "old"},
      {"no drops the change", vcl::mrNo, true, "old"},
      {"yes saves first", vcl::mrYes, true, "new"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Puts the same text on disk for each case, whatever the case before it saved, so that OnDisk
    // is judged from a known start.
    rtl::WriteFileAtomic(a, "old");
    IntfPtr<ota::IOTAModule> m = Open(a);
    auto content = SourceOf(m).As<ota::IOTAEditorContent>();
    content->SetContent("new");
    std::string asked;
    {
      // Answers the modal question in place of a user: it keeps the message text and sets the
      // modal result that ends the dialog. The inner braces limit this to the one close. Since
      // asked is empty at the start of each round, the check below also proves that the dialog
      // appeared.
      vcl::TDialogDriverScope driver([&](vcl::TCustomForm& f) {
        asked = static_cast<vcl::TMessageForm&>(f).Message();
        f.SetModalResult(c.Answer);
      });
      EXPECT_EQ(m->CloseModule(false), c.Closed);
    }
    EXPECT_EQ(asked, "Save changes to a.pas?");
    EXPECT_EQ(Service<ota::IOTAModuleServices>()->FindModule(a) != nullptr, !c.Closed);
    EXPECT_EQ(rtl::ReadFileBytes(a), c.OnDisk);
    // After the cancel case the module is still open with an unsaved change, and the forced close
    // drops it without a question. In the other two cases it is already closed and this has no
    // effect.
    m->CloseModule(true);
  }

  // An unmodified module closes without a question; a notifier's veto holds unless the close is forced.
  int id = Service<ota::IOTAServices>()->AddNotifier(new VetoClosing(log));
  IntfPtr<ota::IOTAModule> m = Open(a);
  EXPECT_FALSE(m->CloseModule(false));
  EXPECT_TRUE(m->CloseModule(true));
  // There are two "closing" entries: the first is the vetoed close, the second the forced one. A
  // forced close still notifies but does not heed the cancel flag.
  EXPECT_EQ(log, (Lines{"opening a.pas", "opened a.pas (open)", "closing a.pas (open)", "closing a.pas (open)"}));
  Service<ota::IOTAServices>()->RemoveNotifier(id);
}

TEST_F(ModuleTest, ReaderGivesTheBytesInChunksAndNothingOutOfRange) {
  // 17 bytes: 3 for the mark, 5 for "unit ", 2 for the umlaut, 3 for ";\r\n" and 4 for "end.". In
  // chunks of 4 the line break is split, with \r ending the third chunk and \n starting the
  // fourth, so the reader must hand out bytes and not whole characters or lines.
  const std::string text = "\xEF\xBB\xBFunit \xC3\x84;\r\nend.";
  IntfPtr<ota::IOTAModule> m = Open(Write("a.pas", text));
  auto editor = SourceOf(m);
  EXPECT_EQ(ReadAll(editor), text);
  EXPECT_EQ(ReadAll(editor, 4), text);
  IntfPtr<ota::IOTAEditReader> reader = editor->CreateReader();
  char buffer[8];
  // An offset at the end, a negative offset and a zero count each give 0. Two bytes before the
  // end, a request for 8 is cut to the 2 that are there.
  EXPECT_EQ(reader->GetText(static_cast<int>(text.size()), buffer, 8), 0);
  EXPECT_EQ(reader->GetText(-1, buffer, 8), 0);
  EXPECT_EQ(reader->GetText(0, buffer, 0), 0);
  EXPECT_EQ(reader->GetText(static_cast<int>(text.size()) - 2, buffer, 8), 2);
  // The last line counts although no line break follows it.
  EXPECT_EQ(editor->GetLinesInBuffer(), 2);
}

// Writer positions are byte offsets into the text as it was when the writer was made. Here
// "alpha\r\n" covers 0 to 7, "beta" 7 to 11, its line break 11 to 13 and "gamma\r\n" 13 to 20.
// Edits must go forward through these offsets. They are gathered in the writer and reach the
// buffer when its last reference goes.
TEST_F(ModuleTest, AnUndoableWriterAppliesItsEditsAsOneUndoStepWhenReleased) {
  std::string a = Write("a.pas", "alpha\r\nbeta\r\ngamma\r\n");
  IntfPtr<ota::IOTAModule> m = Open(a);
  m->AddNotifier(new RecordingModuleNotifier(log));
  auto editor = SourceOf(m);
  EXPECT_FALSE(editor->GetModified());
  {
    IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
    writer->CopyTo(7);    // "alpha\r\n"
    writer->DeleteTo(11);  // drops "beta"
    writer->Insert("BETA");
    writer->CopyTo(13);
    // The position follows the old text, so inserted bytes do not move it. The two-byte insert
    // below shows this: after it, deleting to the end gives 20, the length of the old text, and
    // not 22.
    EXPECT_EQ(writer->Position(), 13);
    EXPECT_EQ(writer->GetCurrentPos().Line, 3);
    writer->Insert("\xC3\xA4");
    writer->DeleteTo(INT_MAX);  // past the end: to the end
    EXPECT_EQ(writer->Position(), 20);
    // Going back raises, because the text before position 20 has already been dealt with. The
    // failed call does no harm to the edits gathered so far, which are applied at the release
    // below.
    EXPECT_EQ(zant::test::MessageOf<rtl::EInvalidOperation>([&] { writer->CopyTo(3); }),
              "Edit writer position 3 lies before the current position 20");
    // An editor has at most one writer open, since two sets of edits against the same old text
    // could not both be applied by offset.
    EXPECT_EQ(zant::test::MessageOf<rtl::EInvalidOperation>([&] { editor->CreateUndoableWriter(); }),
              "Another edit writer of " + a + " is still open");
    EXPECT_EQ(ReadAll(editor), "alpha\r\nbeta\r\ngamma\r\n");  // nothing applied before the release
  }
  // Copied "alpha\r\n", "BETA" in place of "beta", the copied line break, then the umlaut in place
  // of the last line.
  EXPECT_EQ(ReadAll(editor), "alpha\r\nBETA\r\n\xC3\xA4");
  EXPECT_TRUE(editor->GetModified());
  // One notification for the whole writer, not one for each of its edits.
  EXPECT_EQ(log, (Lines{"Modified"}));
  EXPECT_EQ(rtl::ReadFileBytes(a), "alpha\r\nbeta\r\ngamma\r\n");  // the disk waits for a save

  // A writer that replaces everything, as the suite's editors do, is one more step.
  {
    IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
    writer->CopyTo(0);
    writer->DeleteTo(2147483647);
    writer->Insert("{}");
  }
  EXPECT_EQ(ReadAll(editor), "{}");
  ide::TSourceEditor* impl = t.Ide().Modules().Find(a)->SourceEditor();
  // Two writers have changed the text, so there are two undo steps, however many calls each one
  // made.
  EXPECT_EQ(impl->Buffer().UndoCount(), 2u);
  EXPECT_TRUE(impl->Undo());
  EXPECT_EQ(ReadAll(editor), "alpha\r\nBETA\r\n\xC3\xA4");
  EXPECT_TRUE(impl->Undo());
  EXPECT_EQ(ReadAll(editor), "alpha\r\nbeta\r\ngamma\r\n");
  // With the history used up, Undo returns false and leaves the text alone.
  EXPECT_FALSE(impl->Undo());
  EXPECT_TRUE(impl->Redo());
  EXPECT_EQ(ReadAll(editor), "alpha\r\nBETA\r\n\xC3\xA4");

  // A writer that only copies changes nothing.
  log.clear();
  // The writer is a temporary, released at the end of this statement. The count stays at 1, which
  // is what two undos and one redo left, and no "Modified" is sent.
  editor->CreateUndoableWriter()->CopyTo(5);
  EXPECT_EQ(impl->Buffer().UndoCount(), 1u);
  EXPECT_TRUE(log.empty());
}

TEST_F(ModuleTest, AWriterWhoseTextChangedMeanwhileIsDroppedAndAClosedEditorTakesNone) {
  IntfPtr<ota::IOTAModule> m = Open(Write("a.pas", "abc"));
  auto editor = SourceOf(m);
  {
    // The writer's offsets refer to "abc". Once SetContent has replaced that text they no longer
    // fit, so the release throws the insert away and the buffer holds "new", not "xnew".
    IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
    writer->Insert("x");
    editor.As<ota::IOTAEditorContent>()->SetContent("new");
  }
  EXPECT_EQ(ReadAll(editor), "new");
  m->CloseModule(true);
  // A closed editor that a client still holds raises when asked for a writer, while the queries
  // below answer with null, 0 and false. The module still knows its file name.
  EXPECT_EQ(zant::test::MessageOf<rtl::EInvalidOperation>([&] { editor->CreateUndoableWriter(); }),
            "The module of " + m->GetFileName() + " is closed");
  EXPECT_EQ(editor->GetModule(), nullptr);
  EXPECT_EQ(editor->GetEditViewCount(), 0);
  EXPECT_FALSE(editor->MarkModified());
}

TEST_F(ModuleTest, SaveWritesModifiedFilesAtomicallyInTheirEncodingBetweenTheNotifiers) {
  // The length is given because the zero bytes would otherwise end the string. The literal is
  // split after \xFE because the letter a is a hex digit and would be read as part of the escape.
  const std::string utf16("\xFF\xFE" "a\0b\0", 6);
  std::string a = Write("a.pas", utf16);
  IntfPtr<ota::IOTAModule> m = Open(a);
  m->AddNotifier(new RecordingModuleNotifier(log));
  auto editor = SourceOf(m);
  // Whatever the encoding on disk, readers and writers see UTF-8 with its mark. Offsets therefore
  // count those bytes: CopyTo(4) below passes the 3-byte mark and "a", which puts the insert
  // between "a" and "b".
  EXPECT_EQ(ReadAll(editor), "\xEF\xBB\xBF" "ab");
  EXPECT_TRUE(m->Save(false, false));  // nothing modified: nothing written
  EXPECT_TRUE(log.empty());
  {
    IntfPtr<ota::IOTAEditWriter> w = editor->CreateUndoableWriter();
    w->CopyTo(4);
    w->Insert("\xC3\xA4");
  }
  // Drops the "Modified" entry left by the writer, so that what follows shows the save alone.
  log.clear();
  EXPECT_FALSE(m->Save(true, false));  // Save As is not offered
  EXPECT_TRUE(m->Save(false, false));
  EXPECT_EQ(log, (Lines{"BeforeSave", "AfterSave"}));
  // Back in UTF-16 with the low byte first: the two UTF-8 bytes C3 A4 become E4 00, and the file
  // grows from 6 to 8 bytes.
  EXPECT_EQ(rtl::ReadFileBytes(a), std::string("\xFF\xFE" "a\0\xE4\0" "b\0", 8));
  EXPECT_FALSE(editor->GetModified());

  // A failed write raises, keeps the old file whole and the buffer modified.
  editor.As<ota::IOTAEditorContent>()->SetContent("zz");
  // A hook that returns false makes the atomic write fail. It is not tied to this fixture, so it
  // has to be taken out again before anything else writes a file. EXPECT_THROW does not leave the
  // test, so the reset below is reached even when the check fails.
  rtl::SetAtomicWriteFailHookForTests([](const std::string&) { return false; });
  EXPECT_THROW(m->Save(false, false), rtl::EInOutError);
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  EXPECT_EQ(rtl::ReadFileBytes(a), std::string("\xFF\xFE" "a\0\xE4\0" "b\0", 8));
  EXPECT_TRUE(editor->GetModified());
}

TEST_F(ModuleTest, SavingOverAFileChangedOnDiskAsksTheNotifiersFirst) {
  std::string a = Write("a.pas", "one");
  IntfPtr<ota::IOTAModule> m = Open(a);
  int refusing = m->AddNotifier(new RecordingModuleNotifier(log, false));
  // Marks the buffer as modified without changing its text, so that an unforced save has something
  // to write.
  SourceOf(m)->MarkModified();
  TouchLater(a, "theirs");
  EXPECT_FALSE(m->Save(false, false));
  // The question comes before the save begins: after a refusal there is no "BeforeSave", and the
  // other program's text stays on disk.
  EXPECT_EQ(log, (Lines{"Modified", "CheckOverwrite"}));
  EXPECT_EQ(rtl::ReadFileBytes(a), "theirs");
  m->RemoveNotifier(refusing);
  // With the refusing notifier gone nobody objects, and the buffer replaces "theirs". The save
  // also takes note of the file's new state, since the forced save further down does not ask about
  // overwriting.
  EXPECT_TRUE(m->Save(false, false));
  EXPECT_EQ(rtl::ReadFileBytes(a), "one");
  // A forced save writes an unmodified file too.
  m->AddNotifier(new RecordingModuleNotifier(log));
  log.clear();
  EXPECT_TRUE(m->Save(false, false));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(m->Save(false, true));
  EXPECT_EQ(log, (Lines{"BeforeSave", "AfterSave"}));
}

TEST_F(ModuleTest, RefreshReloadsFromDiskWithoutDroppingUnsavedWorkUnlessForced) {
  std::string a = Write("a.pas", "one");
  IntfPtr<ota::IOTAModule> m = Open(a);
  auto editor = SourceOf(m);
  m->Refresh(false);  // unchanged on disk
  EXPECT_EQ(ReadAll(editor), "one");
  TouchLater(a, "two");
  // The buffer has no unsaved changes, so even an unforced refresh takes the newer text, and the
  // editor stays unmodified.
  m->Refresh(false);
  EXPECT_EQ(ReadAll(editor), "two");
  EXPECT_FALSE(editor->GetModified());

  editor.As<ota::IOTAEditorContent>()->SetContent("mine");
  TouchLater(a, "three");
  // The file has changed on disk and the buffer too. Unforced, the buffer wins and "three" is not
  // loaded.
  m->Refresh(false);
  EXPECT_EQ(ReadAll(editor), "mine");
  auto actions = Service<ota::IOTAActionServices>();
  // ReloadFile drops the unsaved text without asking. It also empties the undo history, so "mine"
  // cannot be brought back by Undo.
  EXPECT_TRUE(actions->ReloadFile(a));
  EXPECT_EQ(ReadAll(editor), "three");
  EXPECT_FALSE(editor->GetModified());
  EXPECT_EQ(t.Ide().Modules().Find(a)->SourceEditor()->Buffer().UndoCount(), 0u);
  // A path with no open module and a file that has since been deleted both give false. In the
  // second case the buffer keeps the last text it loaded.
  EXPECT_FALSE(actions->ReloadFile(FDir + "/other.pas"));
  rtl::DeleteFile(a);
  EXPECT_FALSE(actions->ReloadFile(a));
  EXPECT_EQ(ReadAll(editor), "three");
}

TEST_F(ModuleTest, EditorContentReplacesTheTextAndClearsTheHistory) {
  IntfPtr<ota::IOTAModule> m = Open(Write("a.pas", "a\nb\n"));
  auto editor = SourceOf(m);
  IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0);
  view->SetCursorPos({2, 2});
  { editor->CreateUndoableWriter()->Insert("x"); }
  auto content = editor.As<ota::IOTAEditorContent>();
  ASSERT_TRUE(content);
  EXPECT_EQ(content->GetContent(), "xa\nb\n");
  content->SetContent("xa\r\nb\r\n");
  EXPECT_EQ(ReadAll(editor), "xa\r\nb\r\n");
  EXPECT_TRUE(editor->GetModified());
  // Unlike an undoable writer, SetContent leaves no step to undo, and the step made by the insert
  // above is gone as well.
  EXPECT_EQ(t.Ide().Modules().Find(m->GetFileName())->SourceEditor()->Buffer().UndoCount(), 0u);
  EXPECT_EQ(view->GetCursorPos().Line, 1);
  EXPECT_EQ(view->GetCursorPos().Col, 1);
}

TEST_F(ModuleTest, EditViewConvertsPositionsAndKeepsTheCursorBlockAndScrollingInTheBuffer) {
  std::string text = "\xEF\xBB\xBF\xC3\xA4" "bc\r\n";
  for (int i = 2; i <= 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  IntfPtr<ota::IOTAModule> m = Open(Write("a.pas", text));
  auto editor = SourceOf(m);
  ASSERT_EQ(editor->GetEditViewCount(), 1);
  EXPECT_EQ(editor->GetEditView(1), nullptr);
  IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0);
  EXPECT_EQ(editor.As<ota::IOTAEditBuffer>()->GetTopView(), view);
  EXPECT_EQ(view->GetBuffer()->GetFileName(), m->GetFileName());
  EXPECT_EQ(editor->GetLinesInBuffer(), 101);

  EXPECT_EQ(view->CharPosToPos({0, 1}), 3);  // behind the mark
  EXPECT_EQ(view->CharPosToPos({1, 1}), 5);
  EXPECT_EQ(view->CharPosToPos({80, 1}), 7);  // the line's end
  EXPECT_EQ(view->CharPosToPos({0, 2}), 9);
  EXPECT_EQ(view->PosToCharPos(5).CharIndex, 1);

  // Cursor positions are column first, then line, both from 1. Values out of range are moved to
  // the nearest valid line or column instead of being refused.
  view->SetCursorPos({3, 500});
  EXPECT_EQ(view->GetCursorPos().Line, 101);
  view->SetCursorPos({0, 0});
  EXPECT_EQ(view->GetCursorPos().Line, 1);
  EXPECT_EQ(view->GetCursorPos().Col, 1);

  IntfPtr<ota::IOTAEditBlock> block = view->GetBlock();
  EXPECT_FALSE(block->GetIsValid());
  EXPECT_EQ(block->GetText(), "");
  view->SetCursorPos({3, 2});  // after "li"
  block->BeginBlock();
  view->SetCursorPos({2, 1});  // the end first: the block is put in order
  block->EndBlock();
  EXPECT_TRUE(block->GetIsValid());
  EXPECT_EQ(block->GetStartingRow(), 1);
  EXPECT_EQ(block->GetStartingColumn(), 2);
  EXPECT_EQ(block->GetEndingRow(), 2);
  EXPECT_EQ(block->GetEndingColumn(), 3);
  EXPECT_EQ(block->GetText(), "bc\r\nli");
  EXPECT_EQ(block->GetSize(), 6);
  block->Reset();
  EXPECT_FALSE(view->GetBlock()->GetIsValid());

  EXPECT_EQ(view->GetTopRow(), 1);
  EXPECT_EQ(view->GetBottomRow(), ide::kEditViewRows);
  view->Center(60, 1);
  EXPECT_EQ(view->GetTopRow(), 60 - ide::kEditViewRows / 2);
  view->Center(1000, 1);
  EXPECT_EQ(view->GetBottomRow(), 101);
  view->SetCursorPos({1, 5});
  view->MoveViewToCursor();
  EXPECT_LE(view->GetTopRow(), 5);
  EXPECT_GE(view->GetBottomRow(), 5);

  ide::TSourceEditor* impl = t.Ide().Modules().Find(m->GetFileName())->SourceEditor();
  int paints = impl->View().PaintCount;
  view->Paint();
  EXPECT_EQ(impl->View().PaintCount, paints + 1);
}

TEST_F(ModuleTest, ThePaintedCodeViewShowsTheVisibleLinesOfTheFileInFront) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  IntfPtr<ota::IOTAModule> a = Open(Write("a.pas", text));
  IntfPtr<ota::IOTAModule> b = Open(Write("b.pas", "b"));
  IntfPtr<ota::IOTAEditView> view = SourceOf(a)->GetEditView(0);
  ide::TEditControl* code = t.Ide().Modules().EditWindow()->CodeView();
  view->Center(50, 1);
  // The code view is shared by the open files and its canvas keeps what was drawn before, so it is
  // emptied ahead of each Paint that is checked.
  code->RecordingCanvas()->Clear();
  view->Paint();  // a is not in front: nothing to draw
  EXPECT_TRUE(code->RecordingCanvas()->Texts().empty());
  a->Show();
  code->RecordingCanvas()->Clear();
  view->Paint();
  Lines texts = code->RecordingCanvas()->Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "line 30");
  // An upper limit, not an exact count: there may be fewer texts than visible rows, but not more.
  EXPECT_LE(texts.size(), static_cast<size_t>(view->GetBottomRow() - view->GetTopRow() + 1));
}

TEST_F(ModuleTest, ShowingAnEditorMakesItsModuleCurrent) {
  IntfPtr<ota::IOTAModule> a = Open(Write("a.pas", "a"));
  Write("b.pas", "b");
  Write("b.dfm", "object B: TForm end");
  IntfPtr<ota::IOTAModule> b = Open(FDir + "/b.pas");
  auto modules = Service<ota::IOTAModuleServices>();
  SourceOf(a)->Show();
  EXPECT_EQ(modules->CurrentModule(), a);
  // Index 1 is the form. Showing it brings its module to the front and selects the "Design" view,
  // where showing a source editor would serve the text.
  b->GetModuleFileEditor(1)->Show();
  EXPECT_EQ(modules->CurrentModule(), b);
  EXPECT_EQ(SourceOf(b)->GetSubViewIdentifier(SourceOf(b)->GetSubViewIndex()), "Design");
  a->Show();
  EXPECT_EQ(modules->CurrentModule(), a);
  // Closing the current module brings the one in front before it back.
  a->CloseModule(true);
  EXPECT_EQ(modules->CurrentModule(), b);
  b->CloseModule(true);
  EXPECT_EQ(modules->CurrentModule(), nullptr);
}

TEST_F(ModuleTest, SaveAllCommandIsEnabledWhileSomethingIsUnsavedAndSavesEverything) {
  std::string a = Write("a.pas", "a");
  std::string b = Write("b.pas", "b");
  auto nta = Service<ota::INTAServices>();
  auto* action = dynamic_cast<vcl::TCustomAction*>(nta->GetActionList()->FindAction("filesaveallcommand"));
  ASSERT_NE(action, nullptr);
  // Enabled is brought up to date by Update, so Update has to run before each check; changing or
  // saving a module is not relied on to do it.
  action->Update();
  EXPECT_FALSE(action->Enabled());
  Open(a);
  IntfPtr<ota::IOTAModule> mb = Open(b);
  SourceOf(mb).As<ota::IOTAEditorContent>()->SetContent("B");
  action->Update();
  EXPECT_TRUE(action->Enabled());
  EXPECT_TRUE(action->Execute());
  EXPECT_EQ(rtl::ReadFileBytes(b), "B");
  EXPECT_EQ(rtl::ReadFileBytes(a), "a");
  action->Update();
  EXPECT_FALSE(action->Enabled());
}

TEST(IdeActions, ViewMessagesShowsTheMessageView) {
  ide::TestIde t;
  auto* action = Service<ota::INTAServices>()->GetActionList()->FindAction("ViewMessagesCommand");
  ASSERT_NE(action, nullptr);
  // Hidden first, so that being visible afterwards can be put down to the action.
  t.Ide().MessageView()->Hide();
  EXPECT_TRUE(action->Execute());
  EXPECT_TRUE(t.Ide().MessageView()->Visible());
}

// A sub-view for ".cdx.json" files that records what the editor asks of it.
class JsonSubView : public rtl::TInterfacedObject<ota::INTACustomEditorSubView> {
 public:
  JsonSubView(Lines& log, std::string id, int priority) : FLog(log), FId(std::move(id)), FPriority(priority) {}
  std::string GetCaption() override { return FId + " tab"; }
  std::string GetViewIdentifier() override { return FId; }
  bool GetCanCloneView() override { return false; }
  int GetPriority() override { return FPriority; }
  // Decides by the file name behind the context. A context that no longer leads to a file is not
  // handled.
  bool Handles(const IntfPtr<rtl::IInterface>& context) override {
    std::string name;
    return Service<ota::IOTAEditorViewServices>()->ContextToFilename(context, name) &&
           rtl::EndsText(".cdx.json", name);
  }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<vcl::TFrame>(); }
  // Keeps the frames the editor has made, so that Record can tell whether a later call passes one
  // of them.
  void FrameCreated(vcl::TCustomFrame* frame) override {
    FLog.push_back(FId + " FrameCreated");
    Frames.push_back(frame);
  }
  void Display(const IntfPtr<rtl::IInterface>& context, vcl::TObject* view) override { Record("Display", context, view); }
  void Hide(const IntfPtr<rtl::IInterface>& context, vcl::TObject* view) override { Record("Hide", context, view); }
  void ViewClosed(const IntfPtr<rtl::IInterface>& context, vcl::TObject* view) override {
    Record("ViewClosed", context, view);
  }
  bool EditAction(const IntfPtr<rtl::IInterface>&, int, vcl::TObject*) override { return false; }
  uint32_t GetEditState(const IntfPtr<rtl::IInterface>&, vcl::TObject*) override { return 0; }
  std::vector<vcl::TCustomFrame*> Frames;

 private:
  // Logs the view, the call and the file's name. A context without a module shows as "?" and a
  // frame not announced through FrameCreated gets a suffix, so the exact log comparisons in the
  // tests also check that the right context and frame were passed.
  void Record(const char* what, const IntfPtr<rtl::IInterface>& context, vcl::TObject* view) {
    IntfPtr<ota::IOTAModule> module;
    Service<ota::IOTAEditorViewServices>()->ContextToModule(context, module);
    bool known = std::find(Frames.begin(), Frames.end(), view) != Frames.end();
    FLog.push_back(FId + " " + what + " " + (module ? rtl::ExtractFileName(module->GetFileName()) : "?") +
                   (known ? "" : " (unknown frame)"));
  }
  Lines& FLog;
  std::string FId;
  int FPriority;
};

TEST_F(ModuleTest, SubViewTabsDisplayHideAndCloseTheirFramesForTheFilesTheyHandle) {
  auto views = Service<ota::IOTAEditorViewServices>();
  // The plain pointer serves to read Frames while the view is registered. It is not used after the
  // view is unregistered, since the object is reference counted and may be gone by then.
  auto* sbomView = new JsonSubView(log, "sbom", 1000);
  void* sbom = views->RegisterEditorSubView(sbomView);
  ASSERT_NE(sbom, nullptr);
  EXPECT_EQ(t.Ide().EditorSubViewCount(), 1u);
  IntfPtr<ota::IOTAModule> json = Open(Write("app.cdx.json", "{}"));
  IntfPtr<ota::IOTAModule> unit = Open(Write("u.pas", "unit u;"));
  auto jsonEditor = SourceOf(json);
  ide::TEditWindow* window = t.Ide().Modules().EditWindow();
  EXPECT_EQ(window->ViewCaptions(), (Lines{"Code"}));  // u.pas is in front and not handled
  EXPECT_EQ(SourceOf(unit)->GetSubViewCount(), 1);
  ASSERT_EQ(jsonEditor->GetSubViewCount(), 2);
  EXPECT_EQ(jsonEditor->GetSubViewIdentifier(1), "sbom");
  EXPECT_TRUE(log.empty());  // no frame before the tab is shown

  // A second view registered while the file is open joins by priority.
  void* early = views->RegisterEditorSubView(new JsonSubView(log, "early", -5));
  ASSERT_EQ(jsonEditor->GetSubViewCount(), 3);
  EXPECT_EQ(jsonEditor->GetSubViewIdentifier(1), "early");
  EXPECT_EQ(jsonEditor->GetSubViewIdentifier(2), "sbom");

  jsonEditor->SwitchToView("sbom");  // brings the file to the front too
  EXPECT_EQ(Service<ota::IOTAModuleServices>()->CurrentModule(), json);
  EXPECT_EQ(window->ViewCaptions(), (Lines{"Code", "early tab", "sbom tab"}));
  EXPECT_EQ(window->ViewTabs()->TabIndex(), 2);
  EXPECT_FALSE(window->CodeView()->Visible());
  ASSERT_EQ(sbomView->Frames.size(), 1u);
  EXPECT_EQ(sbomView->Frames[0]->Parent(), window);
  jsonEditor->SwitchToView("Code");
  jsonEditor->SwitchToView("sbom");  // the same frame is displayed again
  // An unknown name is ignored: the current view stays and nothing is logged.
  jsonEditor->SwitchToView("no such view");
  unit->Show();                      // another file in front hides the view ...
  json->Show();                      // ... and coming back displays it
  window->ViewTabs()->SetTabIndex(1);  // a click on the tab
  EXPECT_EQ(jsonEditor->GetSubViewIndex(), 1);
  // The frame is made once, on first display, and reused. The three "sbom Hide" entries come from
  // the switch to "Code", from the other file coming to the front and from the click on the
  // "early" tab.
  EXPECT_EQ(log, (Lines{"sbom FrameCreated", "sbom Display app.cdx.json", "sbom Hide app.cdx.json",
                        "sbom Display app.cdx.json", "sbom Hide app.cdx.json", "sbom Display app.cdx.json",
                        "sbom Hide app.cdx.json", "early FrameCreated", "early Display app.cdx.json"}));

  // Unregistering a view closes its frames; closing the file closes the others.
  log.clear();
  views->UnregisterEditorSubView(sbom);
  views->UnregisterEditorSubView(sbom);  // unknown now: ignored
  EXPECT_EQ(jsonEditor->GetSubViewCount(), 2);
  // The "sbom" view was already hidden, so closing it gives "ViewClosed" without another "Hide".
  // The shown "early" view gets both when its file closes below.
  EXPECT_EQ(log, (Lines{"sbom ViewClosed app.cdx.json"}));
  log.clear();
  // Taken while the module is open and kept beyond the close. The context object itself lives on,
  // but it no longer leads to a module or a file name, and the lookups return false as they do for
  // null.
  IntfPtr<rtl::IInterface> context = t.Ide().Modules().Find(json->GetFileName())->Context();
  json->CloseModule(true);
  EXPECT_EQ(log, (Lines{"early Hide app.cdx.json", "early ViewClosed app.cdx.json"}));
  IntfPtr<ota::IOTAModule> none;
  std::string name;
  EXPECT_FALSE(views->ContextToModule(context, none));
  EXPECT_FALSE(views->ContextToFilename(context, name));
  EXPECT_FALSE(views->ContextToModule(nullptr, none));
  views->UnregisterEditorSubView(early);
  EXPECT_EQ(t.Ide().EditorSubViewCount(), 0u);
}

TEST_F(ModuleTest, UnregisteringTheShownViewFallsBackToTheCode) {
  auto views = Service<ota::IOTAEditorViewServices>();
  void* handle = views->RegisterEditorSubView(new JsonSubView(log, "v", 0));
  IntfPtr<ota::IOTAModule> json = Open(Write("x.cdx.json", "{}"));
  SourceOf(json)->SwitchToView("v");
  views->UnregisterEditorSubView(handle);
  // A view that is on screen is hidden before it is closed, and the editor then goes back to
  // "Code" instead of leaving the window without a view.
  EXPECT_EQ(log, (Lines{"v FrameCreated", "v Display x.cdx.json", "v Hide x.cdx.json", "v ViewClosed x.cdx.json"}));
  EXPECT_EQ(SourceOf(json)->GetSubViewIdentifier(SourceOf(json)->GetSubViewIndex()), "Code");
  EXPECT_TRUE(t.Ide().Modules().EditWindow()->CodeView()->Visible());
}

}  // namespace
