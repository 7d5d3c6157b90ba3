// The PE import scanner: every header and table boundary on hand-made images, real mingw-w64 PE32 and PE32+ files,
// version resources of PE files, the choice of reader and the tdump reader through a stand-in tdump.exe.
#include "Tools.PEScanner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "DLLInfo.h"
#include "EngineTest.h"
#include "PeImage.h"
#include "Tools.Config.h"
#include "Tools.PEScanner.PEMemMap.h"
#include "Tools.PEScanner.TDUMP.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "win/Environment.h"
#include "win/VersionInfo.h"

using namespace zant::sbom;
using sbomtest::BuildImportTables;
using sbomtest::TLogLines;
using sbomtest::TPeImage;
using sbomtest::TPeSection;

namespace {

const std::string kPeFixtures = SBOM_PE_FIXTURES;

// The names of the list in order, a delay-loaded one marked with "*".
std::vector<std::string> Names(const TDLLList& list) {
  std::vector<std::string> names;
  for (const auto& dll : list) names.push_back(dll.DLLName() + (dll.Delayed() ? "*" : ""));
  return names;
}

// An image with one section at $1000 holding the tables.
TPeImage WithImports(const std::vector<std::string>& imports, const std::vector<std::string>& delayed = {},
                     bool plus = false) {
  // The address passed here must equal the section's address below, because the tables hold
  // addresses relative to the image and not offsets within the section.
  sbomtest::TImportTables tables = BuildImportTables(0x1000, imports, delayed);
  TPeImage image;
  image.Plus = plus;
  // Directory 1 is the import table and directory 13 the delay-load table. The latter stays empty
  // when there are no delayed names.
  image.Directories[1] = tables.Imports;
  if (!delayed.empty()) image.Directories[13] = tables.DelayImports;
  image.Sections.push_back({0x1000, tables.Data});
  return image;
}

// The length includes the four characters of .dll, so 1024 gives 1020 letters plus the ending. It
// must be at least 4, as the subtraction is unsigned.
std::string LongName(char c, size_t length) { return std::string(length - 4, c) + ".dll"; }

// "$xxxxxxxx" of the import table that BuildImportTables lays out for these names.
std::string ImportsAt(const std::vector<std::string>& names) {
  // The names lie in front of the table, so its address depends on how many there are and how long
  // they are. Building the tables again avoids a fixed number in the expected messages.
  return rtl::Format("$%.8x", BuildImportTables(0x1000, names).Imports.VirtualAddress);
}

// One row of the boundary table. Bytes is a function, so an image is built when its test runs and
// not when the table is set up. Imports uses the form of Names, with a star for a delay-loaded
// DLL.
struct TBoundaryCase {
  const char* Name;
  std::function<std::string()> Bytes;
  std::string Message;  // without the prefix and the path; empty: none of the Warn lines
  std::vector<std::string> Imports = {};
  std::string Found = {};  // the "Found" line's tail, empty when the headers were refused
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const TBoundaryCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TBoundaryCase> BoundaryCases() {
  std::vector<TBoundaryCase> cases;
  // A DOS header has 64 bytes, so this is one too few, and the size is checked before the
  // signature.
  cases.push_back({"FileOf63Bytes", [] { return std::string(63, 'M'); }, "File too small for a DOS header (63 bytes)"});
  // Exactly 64 bytes, so the size passes. The letters Z and M read as a little-endian word give
  // $4D5A.
  cases.push_back({"NoMZ", [] { return "ZM" + std::string(62, '\0'); },
                   "Invalid DOS signature ($4D5A, expected $5A4D), file 64 bytes"});
  cases.push_back({"NegativeLfanew",
                   [] {
                     std::string bytes = "MZ" + std::string(62, '\0');
                     // The field at 0x3C holds the offset of the PE header. As a signed number
                     // this value is -16, which would pass a plain comparison with the file size.
                     sbomtest::PutU32(bytes, 0x3C, 0xFFFFFFF0u);
                     return bytes;
                   },
                   "PE header offset $FFFFFFF0 outside the file (64 bytes)"});
  cases.push_back({"LfanewTwentyFiveBeforeTheEnd",
                   [] {
                     std::string bytes = TPeImage{}.Build();
                     bytes.resize(0x100, '\0');
                     // The reader needs 26 bytes from here: 4 for the signature, 20 for the file
                     // header and 2 for the magic. With 25 left it must refuse; 256 - 25 is 231,
                     // or $E7.
                     sbomtest::PutU32(bytes, 0x3C, 0x100 - 25);
                     return bytes;
                   },
                   "PE header offset $000000E7 outside the file (256 bytes)"});
  cases.push_back({"LfanewTwentySixBeforeTheEnd",
                   [] {
                     // Signature, file header and magic end exactly at the end; no sections, no directories.
                     std::string bytes = "MZ" + std::string(0x100 - 2, '\0');
                     // 256 - 26 is 230, and the magic at 230 + 24 = 254 fills the last two bytes.
                     // The headers are accepted, which the Found line with 0 imports shows.
                     const size_t nt = 0x100 - 26;
                     sbomtest::PutU32(bytes, 0x3C, nt);
                     sbomtest::PutU32(bytes, nt, 0x4550);
                     sbomtest::PutU16(bytes, nt + 24, 0x10B);
                     return bytes;
                   },
                   "", {}, "Found 0 DLL imports (PE32)"});
  cases.push_back({"NoPESignature",
                   [] {
                     std::string bytes = WithImports({"a.dll"}).Build();
                     // The PE header starts at 0x80, so this is the fourth byte of its signature.
                     // Read as a little-endian number the signature becomes $01004550.
                     bytes[0x83] = 1;
                     return bytes;
                   },
                   "Invalid PE signature ($01004550 at _lfanew $00000080)"});
  cases.push_back({"UnknownMagic",
                   [] {
                     TPeImage image = WithImports({"a.dll"});
                     // Neither 0x10B for PE32 nor 0x20B for PE32+. The place of the directories
                     // depends on the magic, so reading stops here and no Found line follows.
                     image.Magic = 0x10C;
                     return image.Build();
                   },
                   "Unknown OptionalHeader magic $010C - no imports read"});
  cases.push_back({"SectionTableCutOff",
                   [] {
                     TPeImage image;
                     // Two section headers of 40 bytes need 80 bytes after the start of the table;
                     // the file is cut so that 79 remain.
                     image.NumberOfSections = 2;
                     std::string bytes = image.Build();
                     bytes.resize(image.SectionTableAt() + 79, '\0');  // one byte short of two headers
                     return bytes;
                   },
                   rtl::Format("Section table (2 entries at offset $%x) outside the file (%d bytes)",
                               TPeImage{}.SectionTableAt(), TPeImage{}.SectionTableAt() + 79)});
  cases.push_back({"TableInNoSection",
                   [] {
                     TPeImage image = WithImports({"a.dll"});
                     // The single section starts at 0x1000 and does not reach this address. The
                     // headers were fine, so the Found line still appears, with 0 imports.
                     image.Directories[1] = {0x5000, 40};
                     return image.Build();
                   },
                   "Import table at RVA $00005000 lies in no section with file data", {}, "Found 0 DLL imports (PE32)"});
  cases.push_back({"SectionDataBeyondTheFile",
                   [] {
                     TPeImage image = WithImports({"a.dll"});
                     // The section still covers the table's address, but its data would start at 1
                     // MiB in a file of at most 1024 bytes.
                     image.Sections[0].PointerToRawData = 0x100000;
                     return image.Build().substr(0, 0x400);
                   },
                   "Import table at RVA " + ImportsAt({"a.dll"}) + " lies in no section with file data", {}, "Found 0 DLL imports (PE32)"});
  cases.push_back({"LastDescriptorEndsTheSection",
                   [] {
                     // The last argument leaves out the empty descriptor that closes a table. The
                     // reader meets the end of the section instead, reports it and keeps both
                     // names.
                     sbomtest::TImportTables tables = BuildImportTables(0x1000, {"a.dll", "b.dll"}, {}, false);
                     TPeImage image;
                     image.Directories[1] = tables.Imports;
                     image.Sections.push_back({0x1000, tables.Data});
                     return image.Build();
                   },
                   "Import table at RVA " + ImportsAt({"a.dll", "b.dll"}) + " runs past its section after 2 entries", {"a.dll", "b.dll"},
                   "Found 2 DLL imports (PE32)"});
  cases.push_back({"TableCutByTheEndOfTheFile",
                   [] {
                     TPeImage image = WithImports({"a.dll", "b.dll", "c.dll"});
                     image.Sections[0].SizeOfRawData = 0x200;
                     std::string bytes = image.Build();
                     // The three names take 18 bytes, 20 with padding. The file ends after 512 +
                     // 50 bytes, so the second descriptor is incomplete and a.dll is the one
                     // import kept.
                     return bytes.substr(0, 0x200 + 20 + 20 + 10);  // names, one descriptor, half the next
                   },
                   "Import table at RVA " + ImportsAt({"a.dll", "b.dll", "c.dll"}) +
                       " runs past its section after 1 entries", {"a.dll"},
                   "Found 1 DLL imports (PE32)"});
  cases.push_back({"UnreadableName",
                   [] {
                     TPeImage image = WithImports({"a.dll", "b.dll"});
                     // Two names of 6 bytes with their closing zero put the first descriptor at
                     // 12, and its name field lies 12 bytes further. No section covers 0x9000, so
                     // entry 0 is skipped and reading goes on with b.dll.
                     sbomtest::PutU32(image.Sections[0].Data, 12 + 12, 0x9000);  // after the names
                     return image.Build();
                   },
                   "Import table entry 0: DLL name at RVA $00009000 is not readable", {"b.dll"},
                   "Found 1 DLL imports (PE32)"});
  cases.push_back({"MoreThan4096Descriptors",
                   [] {
                     std::vector<std::string> names;
                     // One descriptor more than the reader accepts. The row leaves Message and
                     // Imports empty because the test body checks this case by itself.
                     for (int i = 0; i < 4097; ++i) names.push_back("l" + std::to_string(i));
                     return WithImports(names).Build();
                   },
                   "", {}, "Found 4096 DLL imports (PE32)"});
  // The longest name that is still read; the next row is one character longer and counts as
  // unreadable.
  cases.push_back({"NameOf1024CharactersIsRead", [] { return WithImports({LongName('a', 1024)}).Build(); }, "",
                   {LongName('a', 1024)}, "Found 1 DLL imports (PE32)"});
  cases.push_back({"NameOf1025CharactersIsNot", [] { return WithImports({LongName('b', 1025)}).Build(); },
                   "Import table entry 0: DLL name at RVA $00001000 is not readable", {},
                   "Found 0 DLL imports (PE32)"});
  cases.push_back({"ThirteenDirectoriesHaveNoDelayTable",
                   [] {
                     TPeImage image = WithImports({"a.dll"}, {"b.dll"});
                     // With 13 entries the valid directories are 0 to 12. Directory 13 is then not
                     // part of the header, so b.dll must not be read.
                     image.NumberOfRvaAndSizes = 13;
                     return image.Build();
                   },
                   "", {"a.dll"}, "Found 1 DLL imports (PE32)"});
  // Four names give three imports: kernel32.DLL equals KERNEL32.dll ignoring case and stays a
  // normal import, and zlib1 gets the ending .dll.
  cases.push_back({"ImportedAndDelayLoadedCountsOnceNotDelayed",
                   [] { return WithImports({"KERNEL32.dll", "zlib1"}, {"kernel32.DLL", "late.dll"}).Build(); }, "",
                   {"KERNEL32.dll", "zlib1.dll", "late.dll*"}, "Found 3 DLL imports (PE32)"});
  // In PE32+ the directories start 16 bytes further into the optional header than in PE32, at 112
  // instead of 96.
  cases.push_back({"PE32PlusReadsItsDirectoriesFurtherOn",
                   [] { return WithImports({"a.dll"}, {"b.dll"}, true).Build(); }, "", {"a.dll", "b.dll*"},
                   "Found 2 DLL imports (PE32+)"});
  // Windows cannot map a file of zero length, so this fails before a header is looked at. The test
  // body checks the message with its error code.
  cases.push_back({"EmptyFile", [] { return std::string(); }, "", {}, ""});
  return cases;
}

class PEBoundaries : public sbomtest::TEngineTest, public ::testing::WithParamInterface<TBoundaryCase> {};

TEST_P(PEBoundaries, GiveTheirMessageAndKeepWhatWasRead) {
  const TBoundaryCase& c = GetParam();
  std::string file = sbomtest::WriteText(FDir / "image.bin", c.Bytes());
  TDLLList list;
  ReadImportsMemMap(file, list);
  // Compares the count and the names on both sides of the limit: l4095 is the 4096th and the last
  // one taken. The names have no ending in the image; the list adds .dll.
  if (std::string(c.Name) == "MoreThan4096Descriptors") {
    std::vector<std::string> names;
    for (int i = 0; i < 4097; ++i) names.push_back("l" + std::to_string(i));
    EXPECT_EQ(list.Count(), 4096u);
    EXPECT_TRUE(list.Find("l4095.dll"));
    EXPECT_FALSE(list.Find("l4096.dll"));
    EXPECT_TRUE(TLogLines::Contains("[PEScanner.PEMemMap] Import table at RVA " + ImportsAt(names) +
                                    " has more than 4096 entries - the rest is ignored: " + file))
        << TLogLines::All();
  } else {
    EXPECT_EQ(Names(list), c.Imports) << TLogLines::All();
  }
  // A message ends with the file's path, so the expected text here is complete apart from what may
  // stand in front.
  if (!c.Message.empty()) {
    EXPECT_TRUE(TLogLines::Contains("[PEScanner.PEMemMap] " + c.Message + ": " + file)) << TLogLines::All();
  }
  if (std::string(c.Name) == "EmptyFile") {
    EXPECT_TRUE(TLogLines::Contains("[PEScanner.PEMemMap] CreateFileMapping failed (Win32 error 1006): " + file))
        << TLogLines::All();
  }
  // An empty tail means the headers were refused, and then there must be no Found line at all, not
  // even one with 0.
  if (c.Found.empty()) {
    EXPECT_FALSE(TLogLines::Contains("Found ")) << TLogLines::All();
  } else {
    EXPECT_TRUE(TLogLines::Contains("[PEScanner.PEMemMap] " + c.Found)) << TLogLines::All();
  }
}

// GoogleTest allows letters, digits and underscores in these names and wants them unique, so the
// Name of a new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(TPEView, PEBoundaries, ::testing::ValuesIn(BoundaryCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

class PEScanner : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    // Removing BDS and pointing WINDIR and PATH to nothing keeps tools installed on the machine
    // from deciding a result.
    FEnv.Set("BDS", std::nullopt);
    FEnv.Set("WINDIR", FDir / "nowindows");
    FEnv.Set("PATH", "");
  }
  void RequireFixtures() {
    if (kPeFixtures.empty()) GTEST_SKIP() << "mingw-w64 cross compilers are missing; PE fixtures were not built";
  }
  std::string Fixture(const std::string& arch, const std::string& name) { return kPeFixtures + "/" + arch + "/" + name; }
  void UseMethod(const std::string& method) {
    SbomConfig().SetPEScanMethod(method);
    // Saves as well, so the choice is still there when the shared configuration is freed and
    // loaded again.
    SbomConfig().SaveConfig();
  }
  // A stand-in tdump.exe in <root>/bin that prints the script's lines.
  std::string FakeTdump(const std::string& script) {
    std::string bin = FDir / "ide/bin";
    rtl::ForceDirectories(bin);
    sbomtest::CopyFile(ZANT_FAKEPROG, bin + "/tdump.exe");
    ::chmod((bin + "/tdump.exe").c_str(), 0755);
    sbomtest::WriteText(bin + "/tdump.exe.script", script);
    FEnv.Set("BDS", FDir / "ide");
    // Global state is reset after BDS has changed, so that the tool is looked up under the new
    // root.
    ResetGlobalState();
    return bin + "/tdump.exe";
  }
};

TEST_F(PEScanner, MingwBuildsGiveTheirImportsAndDelayLoadedLibraries) {
  RequireFixtures();
  for (const char* arch : {"x64", "x86"}) {
    TLogLines::Lines().clear();
    TDLLList list;
    ReadImportsMemMap(Fixture(arch, "App.exe"), list);
    // Normal imports come first in table order, and the delay-loaded Beta.dll follows. Six and one
    // make the 7 of the Found line.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll", "Alpha.dll", "Gamma.dll",
                                                     "Helper.dll", "borlndmm.dll", "Beta.dll*"}))
        << arch << "\n" << TLogLines::All();
    EXPECT_TRUE(TLogLines::Contains(std::string("[PEScanner.PEMemMap] Found 7 DLL imports (") +
                                    (std::string(arch) == "x64" ? "PE32+)" : "PE32)")))
        << TLogLines::All();
    TDLLList dllImports;
    ReadImportsMemMap(Fixture(arch, "Alpha.dll"), dllImports);
    EXPECT_EQ(Names(dllImports), (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"})) << arch;
  }
}

TEST_F(PEScanner, VersionResourcesOfPEFilesAreReadThroughTheSharedReader) {
  RequireFixtures();
  struct TRow {
    const char* File;
    const char* Table;
    const char* Company;
    const char* Version;
  };
  for (const char* arch : {"x64", "x86"}) {
    // The table names hold language and code page in hex: 0409 with 04B0 is US English in Unicode,
    // 0407 with 04E4 German in Windows-1252. The blanks around the second company name must come
    // through untrimmed.
    for (const TRow& row : {TRow{"App.exe", "\\StringFileInfo\\040904B0\\", "Acme Tools GmbH", "3.1.4.1"},
                            TRow{"Beta.dll", "\\StringFileInfo\\040704E4\\", "  Beta Werke AG  ", "2.0.0.7"}}) {
      std::string block;
      ASSERT_TRUE(GetFileVersionBlock(Fixture(arch, row.File), block)) << arch << " " << row.File;
      EXPECT_EQ(VersionStringTable(block), row.Table);
      std::string value;
      EXPECT_TRUE(win::VerQueryString(block.data(), std::string(row.Table) + "CompanyName", value, block.size()));
      EXPECT_EQ(value, row.Company);
      win::TVersionInfoData data = win::ParseVersionInfoBlock(block);
      ASSERT_TRUE(data.Fixed);
      EXPECT_EQ(rtl::Format("%d.%d.%d.%d", data.Fixed->dwFileVersionMS >> 16, data.Fixed->dwFileVersionMS & 0xFFFF,
                            data.Fixed->dwFileVersionLS >> 16, data.Fixed->dwFileVersionLS & 0xFFFF),
                row.Version);
    }
    std::string block;
    EXPECT_FALSE(GetFileVersionBlock(Fixture(arch, "Helper.dll"), block)) << "a PE file without a version resource";
  }
  EXPECT_TRUE(TLogLines::Lines().empty()) << TLogLines::All();
}

TEST_F(PEScanner, VersionResourcesOfHandMadeImagesAndOfTheSuitesOwnModules) {
  win::TVersionInfoData data;
  data.Fixed = win::VS_FIXEDFILEINFO{};
  data.Fixed->dwFileVersionMS = 0x00070008;
  data.Tables.push_back({0x0409, 0x04B0, {{"CompanyName", "Hand Made"}}});
  data.Translations.push_back({0x0409, 0x04B0});
  const std::string version = win::BuildVersionInfoBlock(data);
  TPeImage image = WithImports({"a.dll"});
  // The resource's data entry holds an image address, so the builder needs the same 0x2000 at
  // which the section is placed. Directory 2 then points to it.
  image.Sections.push_back({0x2000, sbomtest::BuildVersionResource(0x2000, version)});
  image.Directories[2] = {0x2000, 0x100};
  std::string block;
  ASSERT_TRUE(GetFileVersionBlock(sbomtest::WriteText(FDir / "versioned.exe", image.Build()), block));
  EXPECT_EQ(block, version);

  // A resource whose data runs beyond its section, or a damaged block, is no version at all.
  TPeImage cut = image;
  // Three directory levels with one entry each take 3 * 24 = 72 bytes. The data entry follows with
  // its address at 72 and its size at 76, so the block now claims 64 KiB.
  sbomtest::PutU32(cut.Sections[1].Data, 76, 0x10000);
  EXPECT_FALSE(GetFileVersionBlock(sbomtest::WriteText(FDir / "cut.exe", cut.Build()), block));
  TPeImage damaged = image;
  // The block starts at 88, after the 16 bytes of the data entry. Three 16-bit fields precede the
  // key, hence 6, and the V becomes an X.
  damaged.Sections[1].Data[88 + 6] = 'X';  // the root key is no longer VS_VERSION_INFO
  EXPECT_FALSE(GetFileVersionBlock(sbomtest::WriteText(FDir / "damaged.exe", damaged.Build()), block));

  // The suite's own modules carry their version in their resource section.
  ASSERT_TRUE(GetFileVersionBlock(SBOM_FIXTURE_APP, block));
  EXPECT_EQ(VersionStringTable(block), "\\StringFileInfo\\040904B0\\");
  EXPECT_FALSE(GetFileVersionBlock(FDir / "missing.exe", block));
  EXPECT_TRUE(TLogLines::Lines().empty()) << "probing for a version logs nothing: " << TLogLines::All();
}

TEST_F(PEScanner, AFileTheMappingReaderCannotOpenIsLoggedWithTheSystemsCode) {
  TDLLList list;
  ReadImportsMemMap(FDir / "missing.exe", list);
  ReadImportsMemMap(FDir.Path(), list);
  // Error 2 is a missing file. A folder gives 5, access denied, since it cannot be opened like a
  // file. Comparing the whole log also proves that no other line was written.
  EXPECT_EQ(TLogLines::All(), "[PEScanner.PEMemMap] CreateFile failed (Win32 error 2): " + FDir / "missing.exe" +
                                  "\n[PEScanner.PEMemMap] CreateFile failed (Win32 error 5): " + FDir.Path() + "\n");
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(PEScanner, AMissingFileLeavesTheListEmptyWithoutTheLaterSteps) {
  TDLLList list;
  // An entry from an earlier scan, which shows that ScanImports empties the list even when the
  // file is missing.
  list.AddImport("old.dll", false);
  ScanImports(FDir / "App.exe", FDir.Path(), "Win32", list);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(TLogLines::All(), "[PEScanner] File not found: " + FDir / "App.exe" + "\n");
}

TEST_F(PEScanner, TheConfiguredMethodChoosesTheReader) {
  std::string file = sbomtest::WriteText(FDir / "App.exe", WithImports({"zlib1.dll"}).Build());
  FakeTdump("out IMPORT: tdumped.dll={00000001}.Func\\n\n");
  struct TRow {
    std::optional<std::string> Method;
    const char* Import;
  };
  // A missing setting and memmap in whatever case shown here choose the mapping reader; the other
  // values, even an empty or unknown one, lead to tdump. The row without a method must stay first,
  // because UseMethod saves to disk and a fresh configuration would load that choice.
  for (const TRow& row : {TRow{std::nullopt, "zlib1.dll"}, TRow{"MemMap", "zlib1.dll"}, TRow{"", "tdumped.dll"},
                          TRow{"tdump", "tdumped.dll"}, TRow{"mapping", "tdumped.dll"}}) {
    FreeSbomConfig();
    if (row.Method) UseMethod(*row.Method);
    TDLLList list;
    ScanImports(file, FDir.Path(), "Win32", list);
    EXPECT_EQ(Names(list), std::vector<std::string>{row.Import}) << (row.Method ? *row.Method : "(missing)") << "\n"
                                                                  << TLogLines::All();
  }
}

TEST_F(PEScanner, TdumpLinesNameTheImportsAndDelayLoads) {
  // The second kernel32 line is a repeat ignoring case, and WINSPOOL has no function part and gets
  // .dll. Both delay forms mark their DLL as delayed. The IMPORT line without a name, the IMPORTS
  // line and the EXPORT line add nothing, which leaves four.
  std::string tool = FakeTdump(
      "out Turbo Dump  Version 6.6.0.0\\r\\n\\r\\n\n"
      "out  IMPORT:   KERNEL32.DLL={hint:0001}.CloseHandle\\r\\n\n"
      "out import: kernel32.dll=GetLastError\\r\\n\n"
      "out IMPORT: WINSPOOL\\r\\n\n"
      "out Delayed Imports from  Late.dll\\r\\n\n"
      "out DELAY: winmm.dll=timeGetTime\\r\\n\n"
      "out IMPORT:\\r\\nIMPORTS listed above\\r\\nEXPORT ord:0001='Main'\\r\\n\n");
  // The content does not matter, because this reader leaves the parsing to tdump. The blank in the
  // name is for the argument check below.
  std::string file = sbomtest::WriteText(FDir / "My App.exe", "not even a PE file");
  TDLLList list;
  ReadImportsTdump(file, list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"KERNEL32.DLL", "WINSPOOL.dll", "Late.dll*", "winmm.dll*"}))
      << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("[PEScanner.TDUMP] Found 4 DLL imports")) << TLogLines::All();
  rtl::TJson record = rtl::JsonParse(rtl::ReadFileText(tool + ".record.json"));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["arguments"], rtl::TJson::array({"-em", file}));
  EXPECT_EQ(record[0]["workingDirectory"], rtl::ExcludeTrailingPathDelimiter(win::GetTempPath()));
}

TEST_F(PEScanner, TdumpReasonsForFindingNothingAreLogged) {
  std::string file = sbomtest::WriteText(FDir / "App.exe", "x");
  TDLLList list;
  ReadImportsTdump(file, list);
  EXPECT_TRUE(TLogLines::Contains("[PEScanner.TDUMP] RAD Studio root not found (BDS variable and registry) - tdump "
                                  "scanner unavailable"));
  // The root is now found but its bin folder is empty, so the next reason in the chain applies.
  rtl::ForceDirectories(FDir / "ide/bin");
  FEnv.Set("BDS", FDir / "ide");
  ResetGlobalState();
  ReadImportsTdump(file, list);
  EXPECT_TRUE(TLogLines::Contains("[PEScanner.TDUMP] tdump.exe not found: " + FDir / "ide/bin/tdump.exe"));
  // The tool has to exist here, or its absence would be reported before the missing target.
  FakeTdump("out nothing of interest\\n\n");
  ReadImportsTdump(FDir / "gone.exe", list);
  EXPECT_TRUE(TLogLines::Contains("[PEScanner.TDUMP] Target file not found: " + FDir / "gone.exe"));
  // The text from the error stream becomes part of the message about the exit code. As nothing
  // came on standard output, the line about missing output follows as well.
  FakeTdump("err bad file\\n\nexit 1\n");
  ReadImportsTdump(file, list);
  EXPECT_TRUE(TLogLines::Contains("ended with exit code 1: bad file")) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("[PEScanner.TDUMP] No output from tdump"));
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
