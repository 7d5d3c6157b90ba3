// The resource registry and file content, the skills (front matter, registration, live changes, instructions)
// and the IDE log resources against the headless IDE's Messages window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Zant.MCP.Resource.IdeLogs.h"
#include "Zant.MCP.Resource.Skills.h"
#include "Zant.MCP.Resources.Reg.h"
#include "Zant.MCP.SkillFrontmatter.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"

namespace zant::mcp {
namespace {

namespace fs = std::filesystem;

// A machine-wide MCP folder of its own; definitions the test registered are removed again.
class TResourceFolder : public ::testing::Test {
 protected:
  // PROGRAMDATA must be redirected before ResourceBasePath is asked, so that the base path comes
  // from the temporary folder. FFirst then marks where this test's own definitions begin in the
  // shared registry.
  TResourceFolder() {
    FEnv.Set("PROGRAMDATA", FDir.Path());
    FBase = TResourceRegistry::ResourceBasePath();
    FFirst = ResourceRegistry().Count();
  }
  // Removes from the end until the count is back at FFirst. Remove works by URI, so a template at
  // the end cannot be removed; the break keeps the loop from running forever on it.
  ~TResourceFolder() override {
    while (ResourceRegistry().Count() > FFirst) {
      TMCPResourceDef* d = ResourceRegistry().Items(ResourceRegistry().Count() - 1);
      if (!ResourceRegistry().Remove(d->URI)) break;
    }
    ResetSkillStateForTests();
  }
  // Takes a path relative to the MCP folder, creates the missing parent folders and returns the
  // full path, which Grow, SkillMimeType and Apply take.
  std::string Write(const std::string& ARel, const std::string& AContent) {
    const std::string path = FBase + "/" + ARel;
    rtl::ForceDirectories(rtl::ExtractFileDir(path));
    rtl::WriteFileAtomic(path, AContent);
    return path;
  }
  // Extends the file with zero bytes, so the size limit can be tested without building the content
  // in memory.
  static void Grow(const std::string& APath, int64_t ASize) { fs::resize_file(APath, static_cast<uintmax_t>(ASize)); }
  // Compares URIs exactly, case included, while the registry's Remove ignores case. Returns null
  // when nothing matches; the definition stays the registry's, so the pointer must not be used
  // after its removal.
  TMCPResourceDef* Find(const std::string& AUri) {
    for (int32_t i = 0; i < ResourceRegistry().Count(); ++i)
      if (ResourceRegistry().Items(i)->URI == AUri) return ResourceRegistry().Items(i);
    return nullptr;
  }
  std::vector<std::string> SkillUris() {
    std::vector<std::string> uris;
    for (int32_t i = FFirst; i < ResourceRegistry().Count(); ++i) uris.push_back(ResourceRegistry().Items(i)->URI);
    return uris;
  }
  // Passes only a path: whether the file was added, changed or removed has to be found by
  // comparing the disk with the registered state, so tests must alter the disk first. Both lists
  // start empty on each call and therefore describe that one change.
  TSkillChange Apply(const std::string& APath, std::string& AUri, std::vector<std::string>* ARemoved = nullptr,
                     size_t* AAdded = nullptr) {
    std::vector<TMCPResourceDef*> added;
    std::vector<std::string> removed;
    TSkillChange result = ApplySkillFileChange(APath, AUri, added, removed);
    if (ARemoved) *ARemoved = removed;
    if (AAdded) *AAdded = added.size();
    return result;
  }

  // Declared before FEnv and so destroyed after it: the folder still exists while the environment
  // scope ends.
  zant::test::TTempDir FDir;
  zant::test::TEnvironmentScope FEnv;
  std::string FBase;
  int32_t FFirst = 0;
};

// An empty type counts as text, and case and surrounding blanks are ignored.
TEST(IsTextMime, TextTypesAndTheListedApplicationTypes) {
  for (const char* m : {"", " Text/Markdown ", "text/plain", "application/json", "APPLICATION/XML", "application/yaml",
                        "application/sql", "application/javascript", "application/x-yaml"})
    EXPECT_TRUE(IsTextMime(m)) << m;
  // Parameters are not cut off: "application/json; charset=utf-8" is compared as a whole and so
  // does not match the listed "application/json".
  for (const char* m : {"image/png", "application/pdf", "application/json; charset=utf-8", "application/octet-stream"})
    EXPECT_FALSE(IsTextMime(m)) << m;
}

TEST_F(TResourceFolder, LoadContentServesTextAndBlobsAndRefusesWhatIsMissingOrTooLarge) {
  // The expected text below lacks the three BOM bytes but keeps the CRLF: the loader drops the
  // mark and leaves line endings alone.
  Write("ref/a.md", "\xEF\xBB\xBF# Title\r\n");
  const std::string png = Write("ref/exact.png", "\x89PNG");
  // The limit is inclusive: a file of exactly 8388608 bytes is served, and one of 8388609 is
  // refused.
  Grow(png, kResourceSizeLimit);
  Grow(Write("ref/over.png", "\x89PNG"), kResourceSizeLimit + 1);
  Grow(Write("ref/huge.md", "# big"), kResourceSizeLimit + 1);
  struct TCase {
    const char* FilePath;
    const char* Mime;
    int32_t Code;
    TMcpResourceKind Kind;
    std::string Data;  // the text, the error message, or "" to skip
  };
  const std::vector<TCase> cases = {
      {"ref\\a.md", "Text/Markdown ", 0, mrkText, "# Title\r\n"},
      {"ref\\exact.png", "image/png", 0, mrkBlob, ""},
      {"ref\\over.png", "image/png", -32004, mrkText, "Resource too large: ref\\over.png (8388609 bytes, limit 8388608)"},
      // A text file gets the same limit, so a huge one is never read whole.
      {"ref\\huge.md", "text/markdown", -32004, mrkText, "Resource too large: ref\\huge.md (8388609 bytes, limit 8388608)"},
      {"ref\\gone.md", "text/markdown", -32002, mrkText, "Resource not found: ref\\gone.md"},
      {"", "text/plain", -32002, mrkText, "Resource has no content source: x://none"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FilePath);
    TMCPResourceDef d;
    // The same URI goes into every case, but it shows up only in the message of the last one,
    // which has no file path; the other messages name the path.
    d.URI = "x://none";
    d.FilePath = c.FilePath;
    d.MimeType = c.Mime;
    const TMcpResourceResult r = TResourceRegistry::LoadContent(d, FBase);
    EXPECT_EQ(r.ErrorCode, c.Code);
    // Errors are reported as text even for an image, which is why over.png expects mrkText and
    // exact.png expects mrkBlob.
    EXPECT_EQ(r.Kind, c.Kind);
    if (!c.Data.empty()) EXPECT_EQ(r.Data, c.Data);
  }
  TMCPResourceDef d;
  d.FilePath = "ref\\exact.png";
  d.MimeType = "image/png";
  const std::string blob = TResourceRegistry::LoadContent(d, FBase).Data;
  // The Base64 must come as one unbroken line. For 8388608 bytes that is 2796203 groups of four,
  // or 11184812 characters.
  EXPECT_EQ(blob.find('\n'), std::string::npos);
  EXPECT_EQ(rtl::Base64Decode(blob).size(), static_cast<size_t>(kResourceSizeLimit));
}

TEST_F(TResourceFolder, RemoveTakesDirectUrisInAnyCaseAndNeverTemplates) {
  TMCPResourceDef* t = ResourceRegistry().Add();
  t->URITemplate = "x://item/{id}";
  TMCPResourceDef* d = ResourceRegistry().Add();
  d->URI = "x://Item/One";
  // Even the template's exact text does not match, because Remove looks at URI and a template
  // leaves that field empty.
  EXPECT_FALSE(ResourceRegistry().Remove("x://item/{id}"));
  EXPECT_TRUE(ResourceRegistry().Remove("X://ITEM/ONE"));
  EXPECT_FALSE(ResourceRegistry().Remove("x://item/one"));
  ASSERT_EQ(ResourceRegistry().Count(), FFirst + 1);
  EXPECT_EQ(ResourceRegistry().Items(FFirst)->URITemplate, "x://item/{id}");
  ResourceRegistry().Remove("");  // the template stays; the fixture cannot remove it by URI
  // Raising the mark to the current count makes the destructor's loop end at once instead of
  // trying the template.
  FFirst = ResourceRegistry().Count();
}

TEST_F(TResourceFolder, TheTransportsLoaderOutlivesTheDefinition) {
  Write("ref/skills/s/SKILL.md", "# s");
  TMCPResourceDef* d = ResourceRegistry().Add();
  d->URI = "harbel://skill/s/SKILL.md";
  d->FilePath = "ref\\skills\\s\\SKILL.md";
  d->MimeType = "text/markdown";
  d->Digest = "sha256:x";
  d->Size = 3;
  // The transport definition has to carry its own copy of what loading needs. Remove follows
  // before the loader runs, so a loader that reached back through d would read a definition that
  // is gone.
  const TMcpResourceDef def = TransportResourceDef(*d);
  EXPECT_EQ(def.Size, 3);
  ASSERT_TRUE(ResourceRegistry().Remove("harbel://skill/s/SKILL.md"));
  EXPECT_EQ(def.Loader("harbel://skill/s/SKILL.md").Data, "# s");
}

TEST(ParseSkillFrontmatter, ScalarsBlocksNestedFieldsAndQuotes) {
  // The blank line before the opening dashes is tolerated. Five fields result: name, description,
  // meta, title and quote. The line without a colon yields none, and reading stops at the closing
  // dashes, so body is not found.
  TSkillFrontmatter f = ParseSkillFrontmatter(
      "\r\n---\r\nname: 'forms'\r\ndescription: >\r\n  Two lines\r\n    folded\r\nmeta:\r\n  a: 1\r\n    b: 2\r\n"
      "title: \"half\r\nquote: 'x\r\nnocolon\r\n---\r\nbody: not read\r\n");
  EXPECT_EQ(f.Name, "forms");
  // The folded block joins its lines with one space each and drops their indentation, including
  // the deeper one of the second line.
  EXPECT_EQ(f.Description, "Two lines folded");
  ASSERT_EQ(f.Fields.size(), 5u);
  EXPECT_TRUE(f.Fields[2].IsNested);
  // Raw keeps a nested block as written, with its indentation and inner line break but without the
  // final one.
  EXPECT_EQ(f.Fields[2].Raw, "  a: 1\r\n    b: 2");
  // Quotes are removed only as a matching pair; a lone opening quote stays part of the value.
  EXPECT_EQ(f.Fields[3].Value, "\"half");
  EXPECT_EQ(f.Fields[4].Value, "'x");
  TSkillFrontmatterField field;
  EXPECT_FALSE(f.FindField("body", field));
  EXPECT_TRUE(field.Key.empty());

  // Any other text before the first dashes means there is no front matter, even if a well-formed
  // block follows.
  EXPECT_TRUE(ParseSkillFrontmatter("# no front matter\n---\nname: x\n---\n").Fields.empty());
  // An indented block under name or description makes the field nested, and a nested field does
  // not supply the skill's name or description.
  TSkillFrontmatter nested = ParseSkillFrontmatter("---\nname:\n  inner\ndescription:\n  d\n---\n");
  EXPECT_EQ(nested.Name, "");
  EXPECT_EQ(nested.Description, "");
  // A missing closing line does not discard what was read: name is still taken, and "no end" has
  // no colon and is ignored.
  EXPECT_EQ(ParseSkillFrontmatter("---\nname: open\nno end").Name, "open");
}

TEST_F(TResourceFolder, SkillMimeTypesByExtensionElseBySniffing) {
  EXPECT_EQ(SkillMimeType(Write("x/a.YML", "a: 1")), "application/yaml");
  EXPECT_EQ(SkillMimeType(Write("x/a.pas", "unit a;")), "text/x-pascal");
  std::string early(100, 'a');
  // A zero byte near the start marks the file as binary.
  early[50] = '\0';
  EXPECT_EQ(SkillMimeType(Write("x/early.bin", early)), "application/octet-stream");
  std::string late(9000, 'a');
  // The zero byte at offset 8500 goes unnoticed, because only the beginning of the file is
  // examined; a large file is not read to its end just to find its type.
  late[8500] = '\0';
  EXPECT_EQ(SkillMimeType(Write("x/late.bin", late)), "text/plain");
  EXPECT_EQ(SkillMimeType(Write("x/empty.dat", "")), "text/plain");
}

TEST_F(TResourceFolder, RegistrationNamesDigestsWarningsAndInstructions) {
  Write("ref/instructions.md", "  Be careful.  \r\n");
  Write("ref/skills/forms/SKILL.md", "---\nname: Forms\ndescription: VCL forms\n---\n");
  Write("ref/skills/forms/tpl/a.dfm", "object A: TForm\r\nend\r\n");
  Write("ref/skills/other/SKILL.md", "---\nname: different\n---\n");
  Write("ref/skills/nofile/readme.txt", "no SKILL.md: no skill");
  // 512 files plus the SKILL.md written next make 513, one over the limit.
  for (int i = 0; i < 512; ++i) Write("ref/skills/many/f" + std::to_string(i) + ".txt", "x");
  Write("ref/skills/many/SKILL.md", "# many");
  RegisterSkillResources();

  const TMCPResourceDef* entry = Find("harbel://skill/forms/SKILL.md");
  ASSERT_NE(entry, nullptr);
  // The display name comes from the front matter, while the URI uses the directory name; hence
  // "Forms" under skill/forms.
  EXPECT_EQ(entry->Name, "Forms");
  EXPECT_EQ(entry->Description, "VCL forms");
  EXPECT_TRUE(entry->IsSkillEntry);
  EXPECT_EQ(entry->FilePath, "ref\\skills\\forms\\SKILL.md");
  // Must repeat the content written above byte for byte, since digest and size are taken from the
  // file's raw bytes, front matter included.
  const std::string text = "---\nname: Forms\ndescription: VCL forms\n---\n";
  EXPECT_EQ(entry->Digest, "sha256:" + rtl::HashSHA256(text));
  EXPECT_EQ(entry->Size, static_cast<int64_t>(text.size()));
  const TMCPResourceDef* dfm = Find("harbel://skill/forms/tpl/a.dfm");
  ASSERT_NE(dfm, nullptr);
  // A companion has no front matter of its own, so its name is the path below the skills folder
  // and its description is generated from the skill's name.
  EXPECT_EQ(dfm->Name, "forms/tpl/a.dfm");
  EXPECT_EQ(dfm->Description, "Companion file of the \"forms\" skill.");
  EXPECT_EQ(dfm->MimeType, "text/plain");
  EXPECT_FALSE(dfm->IsSkillEntry);
  EXPECT_EQ(Find("harbel://skill/nofile/readme.txt"), nullptr);
  EXPECT_EQ(Find("harbel://skill/other/SKILL.md")->Name, "different");

  const std::vector<std::string> warnings = PendingSkillWarnings();
  auto has = [&](const std::string& w) { return std::find(warnings.begin(), warnings.end(), w) != warnings.end(); };
  EXPECT_TRUE(has("Skill \"other\": frontmatter name \"different\" does not match the directory name. The URI uses "
                  "the directory name."));
  EXPECT_TRUE(has("Skill \"many\": 513 files exceed the limit of 512. Registered anyway."));
  // The front matter says "Forms" and the directory is "forms": a difference in case alone brings
  // no mismatch warning.
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(), [](const std::string& w) { return w.find("\"forms\"") != std::string::npos; }), 0);
  bool manyFound = false;
  for (const TSkillManifest& m : SkillManifests())
    if (m.Name == "many") {
      manyFound = true;
      EXPECT_EQ(m.Files.size(), 513u);
      // The entry file leads the manifest, ahead of the 512 companions.
      EXPECT_EQ(m.Files.front().Uri, "harbel://skill/many/SKILL.md");
      EXPECT_EQ(m.LimitWarning, "513 files exceed the limit of 512");
    }
  // Without this the checks inside the loop would pass unseen if the manifest were absent.
  EXPECT_TRUE(manyFound);

  const std::string instructions = BuildInstructions();
  // A result of 0 from rfind with start 0 means the text begins with this prefix. The user's
  // instructions come first, trimmed of blanks and line ends, then an empty line and the skill
  // list.
  EXPECT_EQ(instructions.rfind("Be careful.\r\n\r\nAvailable skills. Fetch a skill with resources/read", 0), 0u) << instructions;
  EXPECT_NE(instructions.find("\r\n- Forms: VCL forms (harbel://skill/forms/SKILL.md)\r\n"), std::string::npos);
  // A skill without a description is listed without the colon part.
  EXPECT_NE(instructions.find("\r\n- many (harbel://skill/many/SKILL.md)\r\n"), std::string::npos);
}

TEST_F(TResourceFolder, LiveChangesUpdateAddRemoveAndBringARecreatedSkillBackWhole) {
  Write("ref/skills/forms/SKILL.md", "---\ndescription: old\n---\n");
  const std::string companion = Write("ref/skills/forms/a.txt", "a");
  Write("ref/skills/forms/sub/b.txt", "b");
  RegisterSkillResources();
  std::string uri;
  std::vector<std::string> removed;
  size_t added = 0;

  Write("ref/skills/forms/a.txt", "changed");
  EXPECT_EQ(Apply(companion, uri), scChanged);
  EXPECT_EQ(uri, "harbel://skill/forms/a.txt");
  EXPECT_EQ(Find(uri)->Size, 7);
  // The total follows the change: 25 bytes for SKILL.md, 7 for "changed" and 1 for sub/b.txt, so
  // 33.
  EXPECT_EQ(SkillManifests().front().TotalBytes, 25 + 7 + 1);

  const std::string fresh = Write("ref/skills/forms/c.md", "c");
  EXPECT_EQ(Apply(fresh, uri, nullptr, &added), scAdded);
  EXPECT_EQ(added, 1u);
  EXPECT_EQ(Find("harbel://skill/forms/c.md")->Name, "forms/c.md");
  // SKILL.md, a.txt, sub/b.txt and the new c.md.
  EXPECT_EQ(SkillManifests().front().Files.size(), 4u);
  // The monitor's further reports of a file whose content stayed bring no update: neither for the file just
  // added nor for the one already announced as changed.
  EXPECT_EQ(Apply(fresh, uri), scNothing);
  EXPECT_EQ(Apply(companion, uri), scNothing);
  EXPECT_EQ(SkillManifests().front().Files.size(), 4u);

  rtl::DeleteFile(companion);
  EXPECT_EQ(Apply(companion, uri, &removed), scRemoved);
  EXPECT_EQ(removed, std::vector<std::string>{"harbel://skill/forms/a.txt"});
  // Losing one companion leaves the rest of the skill registered.
  EXPECT_EQ(Find("harbel://skill/forms/sub/b.txt")->Size, 1);

  // A changed folder below a valid skill, and paths outside the skills, change nothing.
  EXPECT_EQ(Apply(FBase + "/ref/skills/forms/sub", uri), scNothing);
  EXPECT_EQ(Apply(FBase + "/ref/other.txt", uri), scNothing);

  // "SKILL.md" saved as delete and create.
  const std::string entry = FBase + "/ref/skills/forms/SKILL.md";
  rtl::DeleteFile(entry);
  // A folder without SKILL.md is no skill, so deleting that file takes the companions along:
  // SKILL.md, sub/b.txt and c.md make the three removed URIs, although two of the files are still
  // on disk.
  EXPECT_EQ(Apply(entry, uri, &removed), scRemoved);
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_TRUE(SkillUris().empty());
  EXPECT_TRUE(SkillManifests().empty());
  Write("ref/skills/forms/SKILL.md", "---\ndescription: new\n---\n");
  // Recreating SKILL.md brings the whole folder back, not just the reported file. The two
  // companions get no report of their own, so without this they would stay unregistered.
  EXPECT_EQ(Apply(entry, uri, nullptr, &added), scAdded);
  EXPECT_EQ(added, 3u);
  // The front matter is read again on return, not restored from the earlier registration.
  EXPECT_EQ(Find("harbel://skill/forms/SKILL.md")->Description, "new");
  EXPECT_TRUE(Find("harbel://skill/forms/SKILL.md")->IsSkillEntry);
  EXPECT_NE(Find("harbel://skill/forms/sub/b.txt"), nullptr);
  ASSERT_EQ(SkillManifests().size(), 1u);
  EXPECT_EQ(SkillManifests().front().Frontmatter.Description, "new");
}

class IdeLogs : public ::testing::Test {
 protected:
  // Appends ACount messages to the named group and creates the group only if it is not found, so
  // repeated calls extend the same log.
  void Lines(const std::string& AGroup, int ACount, const std::function<std::string(int)>& AText) {
    auto services = rtl::IntfPtr<ota::IOTAMessageServices>();
    // A failed ASSERT leaves only this helper, not the calling test, and needs a function that
    // returns void.
    ASSERT_TRUE(rtl::Supports<ota::IOTAMessageServices>(ota::BorlandIDEServices, services));
    rtl::IntfPtr<ota::IOTAMessageGroup> group = services->GetGroup(AGroup);
    if (!group) group = services->AddMessageGroup(AGroup);
    for (int i = 0; i < ACount; ++i) services->AddTitleMessage(AText(i), group);
  }
  static rtl::TJson Read(const std::string& AUri) { return rtl::JsonParse(ReadLogJson(AUri)); }
  ide::TestIde FIde;
};

TEST_F(IdeLogs, CatalogueTailFilterAndKeys) {
  Lines("", 500, [](int i) { return "line " + std::to_string(i) + (i % 50 == 7 ? " MATCH" : ""); });
  Lines("Zant", 3, [](int i) { return "[12:00:00.000] [MCP] [Info] z" + std::to_string(i); });
  Lines("Find in Files", 1, [](int) { return "found"; });

  const rtl::TJson catalog = rtl::JsonParse(ReadLogCatalogJson());
  std::vector<std::string> keys;
  for (const auto& l : catalog["logs"]) keys.push_back(l["key"]);
  // Keys of further groups derive from their titles, as "Find in Files" becomes "find-in-files".
  // The event log is listed even while unavailable, but then without a line count.
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "zant", "find-in-files", "events"}));
  EXPECT_EQ(catalog["logs"][0]["totalLines"], 500);
  EXPECT_EQ(catalog["logs"][3]["available"], false);
  EXPECT_FALSE(catalog["logs"][3].contains("totalLines"));

  rtl::TJson build = Read("delphi-ide://logs/build");
  EXPECT_EQ(build["totalLines"], 500);
  EXPECT_EQ(build["returnedLines"], 200);
  EXPECT_EQ(build["truncated"], true);
  // The tail holds the last 200 of 500 lines, 300 to 499, oldest first.
  EXPECT_EQ(build["lines"][0], "line 300");
  EXPECT_FALSE(build.contains("filter"));

  // The filter is percent-decoded, %6D being "m", and matches regardless of case, so "match" finds
  // "MATCH".
  rtl::TJson filtered = Read("delphi-ide://logs/build?contains=%6Datch");
  EXPECT_EQ(filtered["filter"], "contains=match");
  // totalLines keeps counting the whole log; only matchedLines reflects the filter. Ten matches
  // fit into the tail of 200, so nothing is truncated.
  EXPECT_EQ(filtered["totalLines"], 500);
  EXPECT_EQ(filtered["matchedLines"], 10);
  EXPECT_EQ(filtered["returnedLines"], 10);
  EXPECT_EQ(filtered["truncated"], false);

  // The same log answers to its key in any case, to its view name and to its index, and the reply
  // carries the canonical key.
  for (const char* key : {"BUILD", "MessageTreeView0", "0"}) EXPECT_EQ(Read(std::string("delphi-ide://logs/") + key)["log"], "build") << key;
  EXPECT_EQ(Read("delphi-ide://logs/zant")["lines"].size(), 3u);

  // Refusals come back as JSON with an "error" field, not as exceptions, so Read can parse them
  // like any other reply.
  struct TRefusal {
    const char* Uri;
    const char* Error;
  };
  for (const TRefusal& r : std::vector<TRefusal>{
           {"delphi-ide://logs/", "missing log key - read delphi-ide://logs for the catalog"},
           {"delphi-ide://logs/build?grep=x", "unknown filter \"grep=x\" - valid: ?contains=<text> (case-insensitive substring)"},
           {"delphi-ide://logs/build?contains=", "empty contains filter"},
           {"delphi-ide://other", "unexpected log URI: delphi-ide://other"},
           {"delphi-ide://logs/events", "log \"events\" is not available - the Event Log window exists only after a debug session has run"},
           {"delphi-ide://logs/nope", "unknown log \"nope\" - valid keys: build, zant, find-in-files, events (see delphi-ide://logs)"}})
    EXPECT_EQ(Read(r.Uri)["error"], r.Error) << r.Uri;
}

}  // namespace
}  // namespace zant::mcp
