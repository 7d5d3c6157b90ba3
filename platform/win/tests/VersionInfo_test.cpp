// Version information: the block format both ways, queries as the suite makes them, and reading module files.
#include "win/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "TestSupport.h"
#include "rtl/Exception.h"

namespace {

const std::string kPlugin = ZANT_TEST_PLUGIN;
const std::string kSupport = ZANT_TEST_SUPPORT;

struct TFileVersion {
  std::string Version;
  std::vector<std::string> Strings;
};

// Reads a file's version information the way the satellite loader does: fixed info for the version, else the
// "FileVersion" string; strings from the first translation only.
TFileVersion ReadAsTheLoaderDoes(const std::string& file, const std::vector<std::string>& names) {
  TFileVersion result;
  // The handle starts at a value other than 0, so the check below proves that the call wrote it.
  win::DWORD handle = 7;
  win::DWORD size = win::GetFileVersionInfoSize(file, &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return result;
  std::string block(size, '\0');
  EXPECT_TRUE(win::GetFileVersionInfo(file, handle, size, block.data()));
  const void* value = nullptr;
  win::UINT len = 0;
  std::string prefix;
  // One translation takes four bytes, a language and a code page of two bytes each; a shorter
  // value holds no complete pair.
  if (win::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len) && len >= 4) {
    const auto* t = static_cast<const unsigned char*>(value);
    char text[64];
    // The two words are put together from single bytes, low byte first, which needs no aligned
    // pointer. For example, 07 04 E4 04 gives "040704e4", the name of the string table.
    std::snprintf(text, sizeof text, "\\StringFileInfo\\%.4x%.4x\\", t[0] | t[1] << 8, t[2] | t[3] << 8);
    prefix = text;
  }
  for (const auto& name : names) {
    std::string s;
    result.Strings.push_back(!prefix.empty() && win::VerQueryString(block.data(), prefix + name, s) ? s : "<none>");
  }
  // The length is checked before the copy, so memcpy reads no more than the query returned. The
  // copy also avoids reading the structure in place at an address that may not be aligned for it.
  if (win::VerQueryValue(block.data(), "\\", &value, &len) && len == sizeof(win::VS_FIXEDFILEINFO)) {
    win::VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF,
                  fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xFFFF);
    result.Version = text;
  } else if (!prefix.empty()) {
    win::VerQueryString(block.data(), prefix + "FileVersion", result.Version);
  }
  return result;
}

TEST(VersionInfo, ModuleFileReadsAsTheLoaderExpects) {
  TFileVersion plugin = ReadAsTheLoaderDoes(kPlugin, {"ProductName", "CompanyName", "LegalCopyright", "Comments",
                                                      "FileDescription"});
  EXPECT_EQ(plugin.Version, "2.5.17.301");
  // Two translations: the first (German) one is used.
  EXPECT_EQ(plugin.Strings, (std::vector<std::string>{"Zant Test-Plugin", "Valdrik Systems", "(c) Valdrik Systems",
                                                      "Umlaute: äöü ß", "<none>"}));
}

TEST(VersionInfo, WithoutFixedInfoTheFileVersionStringServes) {
  TFileVersion support = ReadAsTheLoaderDoes(kSupport, {"ProductName"});
  // This text cannot come from the fixed fields, which are printed as four numbers, so it proves
  // that the string was used.
  EXPECT_EQ(support.Version, "0.9 beta");
  EXPECT_EQ(support.Strings, std::vector<std::string>{"Zant Test Support"});
}

TEST(VersionInfo, TranslationsAndTablesKeepTheirOrder) {
  // The handle may be left out when only the size is wanted.
  std::string block(win::GetFileVersionInfoSize(kPlugin, nullptr), '\0');
  ASSERT_TRUE(win::GetFileVersionInfo(kPlugin, 0, static_cast<win::DWORD>(block.size()), block.data()));
  auto data = win::ParseVersionInfoBlock(block);
  // Each pair is a language and its code page. The order matters because the loader takes the
  // first pair, here the German one.
  EXPECT_EQ(data.Translations, (std::vector<std::pair<win::WORD, win::WORD>>{{0x0407, 0x04E4}, {0x0409, 0x04B0}}));
  ASSERT_EQ(data.Tables.size(), 2u);
  EXPECT_EQ(data.Tables[1].Language, 0x0409);
  std::string english;
  // Table and value names are matched without regard to case: this query writes B0 in upper case,
  // the one below uses e4 and productname in lower case.
  EXPECT_TRUE(win::VerQueryString(block.data(), "\\StringFileInfo\\040904B0\\ProductName", english));
  EXPECT_EQ(english, "Zant Test Plugin");
  const void* value = nullptr;
  win::UINT len = 0;
  ASSERT_TRUE(win::VerQueryValue(block.data(), "\\StringFileInfo\\040704e4\\productname", &value, &len));
  // Text lengths count characters, not bytes: 16 for the name plus the terminator gives 17.
  EXPECT_EQ(len, std::u16string(u"Zant Test-Plugin").size() + 1);  // characters, terminator included
  EXPECT_FALSE(win::VerQueryValue(block.data(), "\\StringFileInfo\\040704e4\\Nothing", &value, &len));
  // value still held the pointer from the successful query above, so the failed one must have
  // reset it.
  EXPECT_EQ(value, nullptr);
}

TEST(VersionInfo, FilesWithoutVersionInformation) {
  wintest::TTempDir dir;
  rtl::WriteFileAtomic(dir / "plain.dll", "MZ\x90\0 not an ELF file");
  // Each case fails at a different stage: the format, opening the file, and the search for the
  // resource. The running test program is a valid module without resources.
  const std::pair<std::string, win::DWORD> cases[] = {
      {dir / "plain.dll", win::ERROR_BAD_EXE_FORMAT},
      {dir / "missing.dll", win::ERROR_FILE_NOT_FOUND},
      {"/proc/self/exe", win::ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const auto& [file, error] : cases) {
    EXPECT_EQ(win::GetFileVersionInfoSize(file, nullptr), 0u) << file;
    EXPECT_EQ(win::GetLastError(), error) << file;
  }
  char small[8];
  // Eight bytes cannot hold the block, so the call must fail with an error of its own.
  EXPECT_FALSE(win::GetFileVersionInfo(kPlugin, 0, sizeof small, small));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
}

// A block laid out by hand as the Windows resource compiler does (offsets counted from the format), with the
// trailing bytes a PE resource often carries beyond the block's own length.
std::string HandMadeBlock() {
  // The block itself takes 256 bytes and the last four are the trailing ones. Starting from zeros
  // means that terminators and padding need not be written.
  std::string b(260, '\0');
  auto u16 = [&](size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  auto u32 = [&](size_t at, unsigned v) {
    u16(at, v & 0xFFFF);
    u16(at + 2, v >> 16);
  };
  auto text = [&](size_t at, const char* s) {
    for (size_t i = 0; s[i]; ++i) u16(at + 2 * i, static_cast<unsigned char>(s[i]));
  };
  // An entry starts with three 16-bit fields, followed by its key in UTF-16 from offset 6. Lengths
  // include the nested entries, so a change in size has to be carried up through the parents.
  auto header = [&](size_t at, unsigned length, unsigned valueLength, unsigned type, const char* key) {
    u16(at, length);
    u16(at + 2, valueLength);
    u16(at + 4, type);
    text(at + 6, key);
  };
  // The key has 15 characters and a terminator, so it ends at 6 + 32 = 38. Values start on a
  // multiple of four, here 40, and the 52 bytes of fixed info end at 92, where the next entry
  // begins.
  header(0, 256, 52, 0, "VS_VERSION_INFO");
  u32(40, 0xFEEF04BD);
  u32(44, 0x00010000);
  u32(48, 0x00070008);  // 7.8
  u32(52, 0x00090000);  // .9.0
  header(92, 96, 0, 1, "StringFileInfo");
  header(128, 60, 0, 1, "040904b0");
  // The value length of 2 counts characters, "X" and its terminator. The key ends at 182 and is
  // padded to 184; the entry ends at 152 + 36 = 188, together with its table and StringFileInfo.
  header(152, 36, 2, 1, "ProductName");
  text(184, "X");
  header(188, 68, 0, 1, "VarFileInfo");
  // This value is binary (type 0), so its length of 4 counts bytes. It lies at 252 and ends at
  // 256, the end of the whole block.
  header(220, 36, 4, 0, "Translation");
  // Stored low byte first, this gives language 0x0409 and then code page 0x04B0.
  u32(252, 0x04B00409);
  return b;
}

TEST(VersionInfo, ReadsABlockFromAnySource) {
  std::string block = HandMadeBlock();
  // The block's own length is 256, so the four bytes after it must not disturb the parser.
  auto data = win::ParseVersionInfoBlock(block);
  ASSERT_TRUE(data.Fixed.has_value());
  EXPECT_EQ(data.Fixed->dwFileVersionMS, 0x00070008u);
  EXPECT_EQ(data.Fixed->dwFileVersionLS, 0x00090000u);
  EXPECT_EQ(data.Translations, (std::vector<std::pair<win::WORD, win::WORD>>{{0x0409, 0x04B0}}));
  ASSERT_EQ(data.Tables.size(), 1u);
  EXPECT_EQ(data.Tables[0].Strings, (std::vector<std::pair<std::string, std::string>>{{"ProductName", "X"}}));
  std::string name;
  // The size passed last limits the query to the caller's buffer. The table key is stored in lower
  // case and still matches.
  EXPECT_TRUE(win::VerQueryString(block.data(), "\\StringFileInfo\\040904B0\\ProductName", name, block.size()));
  EXPECT_EQ(name, "X");
}

TEST(VersionInfo, WriterProducesTheLayoutOfTheFormat) {
  win::TVersionInfoData data;
  win::VS_FIXEDFILEINFO fixed;
  fixed.dwFileVersionMS = 0x00070008;
  fixed.dwFileVersionLS = 0x00090000;
  fixed.dwProductVersionMS = 0x00070008;
  fixed.dwProductVersionLS = 0x00090000;
  data.Fixed = fixed;
  data.Tables.push_back({0x0409, 0x04B0, {{"ProductName", "X"}}});
  data.Translations = {{0x0409, 0x04B0}};
  std::string written = win::BuildVersionInfoBlock(data);
  // The trailing bytes are left out because the writer ends at the block's own length. The table
  // key fills offsets 134 to 149, and only the low byte of each character needs changing.
  std::string expected = HandMadeBlock().substr(0, 256);
  // The hand-made block writes the table key in lower case; the writer uses upper case as resource compilers do.
  for (size_t i = 134; i < 150; i += 2) expected[i] = static_cast<char>(std::toupper(expected[i]));
  // Fields the hand-made block left zero.
  written.replace(56, 8, 8, '\0');     // product version
  // The replaced range ends at 64 + 28 = 92, the end of the fixed info. Replacing bytes one for
  // one keeps the later offsets valid.
  written.replace(64, 28, 28, '\0');   // flags mask, flags, OS, type, subtype, dates
  EXPECT_EQ(written, expected);
}

TEST(VersionInfo, DamagedBlocksFailCleanly) {
  std::string good = HandMadeBlock();
  auto patched = [&](size_t at, unsigned char value) {
    std::string b = good;
    b[at] = static_cast<char>(value);
    return b;
  };
  // Each case breaks one rule of the intact block. Setting byte 129 turns the table length from 60
  // into 0x013C = 316, and a string length of 200 would reach 152 + 200 = 352, beyond the table's
  // end at 188. The 'g' makes the table key something other than hexadecimal digits.
  const std::pair<std::string, const char*> cases[] = {
      {good.substr(0, 100), "exceeds"},
      {patched(40, 0), "signature"},
      {patched(152, 200), "length"},    // a string longer than its table
      {patched(129, 1), "length"},      // a table longer than its parent
      {patched(6, 'W'), "root key"},
      {patched(134, 'g'), "not a translation"},
  };
  for (const auto& [block, fragment] : cases) {
    try {
      win::ParseVersionInfoBlock(block);
      ADD_FAILURE() << "accepted: " << fragment;
    } catch (const rtl::EConvertError& e) {
      EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
    }
  }
  // Bounded queries never read past what the caller has.
  std::string cut = good.substr(0, 200);
  std::string value;
  // The Translation entry starts at 220, beyond the 200 bytes passed, although the block's header
  // still claims 256.
  EXPECT_FALSE(win::VerQueryString(cut.data(), "\\VarFileInfo\\Translation", value, cut.size()));
}

TEST(VersionInfo, VersionNumbers) {
  // Each part must fit in 16 bits, so 65535 is accepted and 65536 refused. Missing parts count as
  // zero: "3.1" gives 0x00030001 and 0.
  const std::tuple<const char*, bool, win::DWORD, win::DWORD> cases[] = {
      {"1.2.3.4", true, 0x00010002, 0x00030004},
      {"65535.0.0.1", true, 0xFFFF0000, 0x00000001},
      {"3.1", true, 0x00030001, 0},
      {"7", true, 0x00070000, 0},
      {"1.2.3.4.5", false, 0, 0},
      {"1..2", false, 0, 0},
      {"65536", false, 0, 0},
      {"1.2b", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& [text, ok, ms, ls] : cases) {
    win::DWORD gotMs = 0, gotLs = 0;
    EXPECT_EQ(win::ParseVersionNumber(text, gotMs, gotLs), ok) << text;
    // The numbers are compared only on success, so the test leaves open what a refused text does
    // to the outputs.
    if (ok) {
      EXPECT_EQ(gotMs, ms) << text;
      EXPECT_EQ(gotLs, ls) << text;
    }
  }
}

}  // namespace
