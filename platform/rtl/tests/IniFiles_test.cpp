// TMemIniFile: Delphi's reading rules, round trips through files, comments and failed writes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "rtl/Files.h"
#include "rtl/IniFiles.h"
#include "rtl/StringList.h"

namespace {

using V = std::vector<std::string>;

// Pins how TMemIniFile reads, changes and writes ini text, both in memory and through real files.
// The helpers turn its results into plain vectors, strings and bytes, so that a test compares
// whole contents, order and line ends included. Tests that touch the disk work in a folder of
// their own, which goes when the test ends. Changes stay in memory until UpdateFile, so the file
// tests call it before they look at the bytes.
V Lines(const rtl::TStrings& list) {
  V v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list[i]);
  return v;
}

// Gives the text the ini holds now, through GetStrings and without a file, so unsaved changes can
// be checked.
std::string TextOf(const rtl::TMemIniFile& ini) {
  rtl::TStringList list;
  ini.GetStrings(list);
  return list.Text();
}

// Writes each code unit low byte first, whatever the byte order of the machine. U+FEFF becomes FF
// FE, the byte order mark that the encoding test expects at the start of the file.
std::string Utf16LE(std::u16string_view text) {
  std::string bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// Owns a fresh folder and removes it with its contents in the destructor, so it also goes when an
// assertion leaves the test early. Declare it before the ini objects that use its paths, so that
// it outlives them.
class TempFolder {
 public:
  TempFolder() : FPath(rtl::CreateTempDir("rtl-ini")) {}
  ~TempFolder() { rtl::RemoveDirTree(FPath); }
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  // Lists what is in the folder, so a test can show that no temporary file stayed behind. The
  // order is the one readdir gives, which is unspecified: compare directly only where one name is
  // expected. A folder that cannot be opened gives an empty list.
  V Entries() const {
    V names;
    if (DIR* d = opendir(FPath.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

 private:
  std::string FPath;
};

// One sample for all the reading rules. The rows cover blanks, quotes, number and boolean
// spellings, a line without '=', a comment that contains '=', a section without keys, and a
// section repeated in another case. The tests below count its rows, so a new line in [Main]
// changes the expected lists, the index 14 and the count 16.
const char* const kSample =
    "[Main]\r\n"
    "  Key1 =  value one  \r\n"
    "key2=\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Num=0x1F\r\n"
    "Hex=$10\r\n"
    "Bad=12abc\r\n"
    "B0=0\r\n"
    "B1=1\r\n"
    "B2=-1\r\n"
    "BT=true\r\n"
    "BF=FALSE\r\n"
    "BX=yes\r\n"
    "F=1.5\r\n"
    "FB=1,5\r\n"
    "noequals\r\n"
    "; a=comment\r\n"
    "[Empty]\r\n"
    "[Second]\r\n"
    "k=v\r\n"
    "[main]\r\n"
    "extra=1\r\n";

TEST(TMemIniFile, ReadsAsDelphiDoes) {
  const rtl::TMemIniFile ini = rtl::TMemIniFile::FromText(kSample);
  EXPECT_EQ(ini.ReadString("MAIN", "KEY1", "d"), "value one") << "blanks around name and value are trimmed";
  EXPECT_EQ(ini.ReadString("Main", "key2", "d"), "") << "a present key answers its empty value";
  EXPECT_EQ(ini.ReadString("Main", "Quoted", "d"), "\"  spaced  \"") << "quotes are kept";
  EXPECT_EQ(ini.ReadString("Main", "missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("Nowhere", "k", "d"), "d");
  EXPECT_EQ(ini.ReadString("Main", "; a", "d"), "d") << "a comment is no key";
  EXPECT_EQ(ini.ReadString("Main", "extra", "d"), "1") << "a repeated section continues the first";

  struct TIntRow {
    const char* Key;
    int32_t Want;
  };
  // The default -5 appears nowhere in the sample, so it shows that the default was used. "12abc"
  // is not read as 12: text that is no number as a whole gives the default.
  for (const TIntRow& r : {TIntRow{"Num", 31}, {"Hex", 16}, {"Bad", -5}, {"missing", -5}, {"B2", -1}})
    EXPECT_EQ(ini.ReadInteger("Main", r.Key, -5), r.Want) << r.Key;

  struct TBoolRow {
    const char* Key;
    bool Default;
    bool Want;
  };
  // "BX" is asked with both defaults, since "yes" is no boolean and each default must come back
  // unchanged. Numbers count as true when they are not zero, so -1 and 0x1F are true, while the
  // empty "key2" gives the default.
  const TBoolRow bools[] = {
      {"B0", true, false}, {"B1", false, true},  {"B2", false, true}, {"BT", false, true},
      {"BF", true, false}, {"BX", true, true},   {"BX", false, false}, {"missing", true, true},
      {"key2", true, true}, {"Num", false, true},
  };
  for (const TBoolRow& r : bools) EXPECT_EQ(ini.ReadBool("Main", r.Key, r.Default), r.Want) << r.Key;

  EXPECT_EQ(ini.ReadFloat("Main", "F", 0), 1.5);
  EXPECT_EQ(ini.ReadFloat("Main", "FB", 9), 9) << "the separator is always '.'";
  EXPECT_EQ(ini.ReadFloat("Main", "missing", 9), 9);

  rtl::TStringList list;
  // A leftover entry shows that ReadSections replaces the list's contents and does not append to
  // them.
  list.Add("stale");
  ini.ReadSections(list);
  EXPECT_EQ(Lines(list), (V{"Main", "Empty", "Second"}));
  ini.ReadSection("main", list);
  // The names come from both [Main] blocks, in file order and as first spelled. The line without
  // '=' and the comment are no keys and are left out.
  EXPECT_EQ(Lines(list), (V{"Key1", "key2", "Quoted", "Num", "Hex", "Bad", "B0", "B1", "B2", "BT", "BF", "BX", "F",
                            "FB", "extra"}));
  ini.ReadSectionValues("Second", list);
  EXPECT_EQ(Lines(list), V{"k=v"});
  ini.ReadSectionValues("Main", list);
  EXPECT_EQ(list[0], "Key1=value one");
  // Unlike ReadSection, the values form keeps the line without '='. It follows 14 keys and so has
  // index 14; with "extra" from the repeated section the count is 16.
  EXPECT_EQ(list.IndexOf("noequals"), 14);
  EXPECT_EQ(list.Count(), 16);

  EXPECT_TRUE(ini.SectionExists("SECOND"));
  EXPECT_FALSE(ini.SectionExists("Empty")) << "as Delphi's: a section without keys does not exist";
  EXPECT_FALSE(ini.SectionExists("Nowhere"));
  EXPECT_TRUE(ini.ValueExists("main", "KEY2"));
  EXPECT_FALSE(ini.ValueExists("main", "noequals"));
  EXPECT_FALSE(ini.ValueExists("Nowhere", "k"));
}

TEST(TMemIniFile, RoundTripThroughAFileKeepsOrderAndFirstSpelling) {
  TempFolder dir;
  const std::string path = dir.File("settings.ini");
  {
    rtl::TMemIniFile ini(path);  // missing: an empty ini
    EXPECT_FALSE(ini.SectionExists("General"));
    ini.WriteString("General", "Name", "Zant");
    ini.WriteInteger("General", "Count", 3);
    ini.WriteBool("Paths", "Enabled", true);
    ini.WriteBool("Paths", "Hidden", false);
    ini.WriteFloat("Paths", "Scale", 1.25);
    ini.WriteString("GENERAL", "NAME", "Zant Tools");  // found ignoring case; the first spelling stays
    ini.WriteString("Paths", "Root", "/opt/zant");
    ini.UpdateFile();
  }
  // Compares the whole file: booleans are written as 1 and 0, the fraction uses '.', and a blank
  // line closes each section, the last one too.
  EXPECT_EQ(rtl::ReadFileBytes(path),
            "[General]\r\nName=Zant Tools\r\nCount=3\r\n\r\n"
            "[Paths]\r\nEnabled=1\r\nHidden=0\r\nScale=1.25\r\nRoot=/opt/zant\r\n\r\n");

  rtl::TMemIniFile ini(path);
  EXPECT_EQ(ini.ReadString("general", "name", ""), "Zant Tools");
  EXPECT_EQ(ini.ReadInteger("GENERAL", "count", 0), 3);
  EXPECT_TRUE(ini.ReadBool("paths", "enabled", false));
  EXPECT_FALSE(ini.ReadBool("paths", "hidden", true));
  EXPECT_EQ(ini.ReadFloat("Paths", "Scale", 0), 1.25);
  rtl::TStringList keys;
  ini.ReadSection("Paths", keys);
  EXPECT_EQ(Lines(keys), (V{"Enabled", "Hidden", "Scale", "Root"}));

  ini.DeleteKey("PATHS", "hidden");
  // Deleting a key that is not there does nothing and raises nothing.
  ini.DeleteKey("Paths", "absent");
  ini.EraseSection("general");
  ini.UpdateFile();
  EXPECT_EQ(rtl::ReadFileBytes(path), "[Paths]\r\nEnabled=1\r\nScale=1.25\r\nRoot=/opt/zant\r\n\r\n");
  // The ini file is alone in its folder, so the two updates left no temporary file.
  EXPECT_EQ(dir.Entries(), V{"settings.ini"});
}

TEST(TMemIniFile, CommentsAndBlankLinesSurviveARoundTrip) {
  const std::string text =
      "; settings for Zant\r\n"
      "\r\n"
      "; about main\r\n"
      "[Main]\r\n"
      "a=1\r\n"
      "\r\n"
      "  ; middle\r\n"
      "b = 2\r\n"
      "\r\n"
      "\r\n"
      "[Other]\r\n"
      "c=3\r\n"
      "; trailing comment\r\n";
  // Differs from the input in three places: "b = 2" loses the blanks around '=', the two blank
  // lines before [Other] become one, and a blank line closes the last section. Comments keep their
  // text and indentation.
  const std::string want =
      "; settings for Zant\r\n"
      "\r\n"
      "; about main\r\n"
      "[Main]\r\n"
      "a=1\r\n"
      "\r\n"
      "  ; middle\r\n"
      "b=2\r\n"
      "\r\n"
      "[Other]\r\n"
      "c=3\r\n"
      "; trailing comment\r\n"
      "\r\n";
  rtl::TMemIniFile ini = rtl::TMemIniFile::FromText(text);
  EXPECT_EQ(TextOf(ini), want);
  EXPECT_EQ(TextOf(rtl::TMemIniFile::FromText(want)), want) << "a second round trip changes nothing";

  // The new key lands after "b", before the blank line that closes the section. Erasing [Other]
  // also takes the trailing comment inside it.
  ini.WriteString("Main", "z", "26");
  ini.EraseSection("Other");
  EXPECT_EQ(TextOf(ini),
            "; settings for Zant\r\n\r\n; about main\r\n[Main]\r\na=1\r\n\r\n  ; middle\r\nb=2\r\nz=26\r\n\r\n");
  ini.EraseSection("Main");
  // "; settings for Zant" stays because a blank line separates it from the comment block directly
  // above [Main].
  EXPECT_EQ(TextOf(ini), "; settings for Zant\r\n\r\n") << "the comment above a section goes with it";

  rtl::TStringList list;
  list.SetText("[A]\r\nx=1\r\n");
  // SetStrings replaces the whole content; nothing of the earlier text is merged in.
  ini.SetStrings(list);
  EXPECT_EQ(TextOf(ini), "[A]\r\nx=1\r\n\r\n");
}

TEST(TMemIniFile, WritesThatWouldNotReadBackAreRefused) {
  rtl::TMemIniFile ini = rtl::TMemIniFile::FromText("[S]\r\nk=v\r\n");
  struct TRow {
    const char* Name;
    std::string Section, Key, Value;
  };
  // Each row would be read back as something else. The first value would open a section
  // [Injected], "a=b" would split at its first '=', and " [k" would look like a section line once
  // its leading blank is trimmed.
  const std::vector<TRow> rows = {
      {"line break in value", "S", "k", "a\r\n[Injected]\r\nx=1"},
      {"LF in value", "S", "k", "a\nb"},
      {"line break in key", "S", "k\n2", "v"},
      {"line break in section", "S]\n[T", "k", "v"},
      {"= in key", "S", "a=b", "v"},
      {"comment key", "S", ";k", "v"},
      {"section-like key", "S", " [k", "v"},
  };
  for (const TRow& r : rows) {
    EXPECT_THROW(ini.WriteString(r.Section, r.Key, r.Value), rtl::EIniFileException) << r.Name;
  }
  // The refusals come before any change, so the text is the same as at the start.
  EXPECT_EQ(TextOf(ini), "[S]\r\nk=v\r\n\r\n");
  // These characters matter at the start of a line or in a key. After the first '=' they are plain
  // text and survive the round trip.
  ini.WriteString("S", "k", "= and ; and [x] are fine in a value");
  EXPECT_EQ(rtl::TMemIniFile::FromText(TextOf(ini)).ReadString("S", "k", ""), "= and ; and [x] are fine in a value");
}

// Hook for the atomic write; its answer false makes the write fail, whatever the path.
bool FailEveryWrite(const std::string&) { return false; }

TEST(TMemIniFile, AFailedUpdateLeavesTheOldFile) {
  TempFolder dir;
  const std::string path = dir.File("a.ini");
  rtl::WriteFileAtomic(path, "[S]\r\nk=old\r\n");
  rtl::TMemIniFile ini(path);
  ini.WriteString("S", "k", "new");
  // The hook is global to the process and must be taken out again before the next write.
  // EXPECT_THROW lets the test go on after a failure, so the reset below is still reached.
  rtl::SetAtomicWriteFailHookForTests(&FailEveryWrite);
  EXPECT_THROW(ini.UpdateFile(), rtl::EInOutError);
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  EXPECT_EQ(rtl::ReadFileBytes(path), "[S]\r\nk=old\r\n");
  EXPECT_EQ(dir.Entries(), V{"a.ini"});
  // The failed update kept the change in memory, so a second call is enough to write it.
  ini.UpdateFile();
  EXPECT_EQ(rtl::TMemIniFile(path).ReadString("S", "k", ""), "new");

  // Without a file name the ini works in memory but cannot be saved. That is an ini error, while
  // the missing folder below is an I/O error that shows up at UpdateFile and not at construction.
  rtl::TMemIniFile unnamed;
  unnamed.WriteString("S", "k", "v");
  EXPECT_THROW(unnamed.UpdateFile(), rtl::EIniFileException);
  rtl::TMemIniFile nowhere(dir.File("missing/dir/b.ini"));
  EXPECT_THROW(nowhere.UpdateFile(), rtl::EInOutError);
}

TEST(TMemIniFile, KeepsTheEncodingItWasReadIn) {
  TempFolder dir;
  const std::string path = dir.File("bom.ini");
  // The UTF-8 byte order mark is no part of the first section name, and it is written back when
  // the file is updated.
  rtl::WriteFileAtomic(path, "\xEF\xBB\xBF[S]\r\nName=\xC3\xA4\r\n");
  rtl::TMemIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "Name", ""), "\xC3\xA4");
  ini.WriteString("S", "Other", "x");
  ini.UpdateFile();
  EXPECT_EQ(rtl::ReadFileBytes(path), "\xEF\xBB\xBF[S]\r\nName=\xC3\xA4\r\nOther=x\r\n\r\n");

  const std::string utf16 = dir.File("utf16.ini");
  // The input has a bare LF and no line end after the last key. The update keeps UTF-16LE and its
  // mark but writes CRLF and the closing blank line.
  rtl::WriteFileAtomic(utf16, Utf16LE(u"\uFEFF[S]\nk=v"));
  rtl::TMemIniFile wide(utf16);
  EXPECT_EQ(wide.ReadString("S", "k", ""), "v");
  wide.UpdateFile();
  EXPECT_EQ(rtl::ReadFileBytes(utf16), Utf16LE(u"\uFEFF[S]\r\nk=v\r\n\r\n"));
}

}  // namespace
