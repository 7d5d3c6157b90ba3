// Git packages on repositories made by real git: tags, packed refs, worktrees, missing HEAD, remotes, read
// passively and through git, and git kept from running the repository's code.
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTest.h"
#include "Packages.h"
#include "SbomTestSupport.h"
#include "Tools.Config.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"
#include "win/Process.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

class PackagesGit : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    FEnv.Set("BDS", std::nullopt);
    // git of the tests reads no configuration of the machine or the user.
    FEnv.Set("HOME", FDir / "home");
    FEnv.Set("GIT_CONFIG_NOSYSTEM", "1");
    FEnv.Set("XDG_CONFIG_HOME", FDir / "home");
    rtl::ForceDirectories(FDir / "home");
    SetPathOverrides("", FDir / "virtual");
  }

  // Runs git in dir; fails the test when git does not end with 0. Returns the first line of its output.
  std::string Git(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false",
                                    "-c", "tag.gpgsign=false"};
    all.insert(all.end(), args.begin(), args.end());
    win::TCaptureOptions options;
    options.WorkingDirectory = dir;
    options.SetVariables = {{"GIT_AUTHOR_NAME", "Ann"},          {"GIT_AUTHOR_EMAIL", "ann@example.org"},
                            {"GIT_COMMITTER_NAME", "Ann"},       {"GIT_COMMITTER_EMAIL", "ann@example.org"},
                            {"GIT_AUTHOR_DATE", "2025-03-01T12:00:00Z"},
                            {"GIT_COMMITTER_DATE", "2025-03-01T12:00:00Z"}};
    win::TProcessCapture run = win::RunProcessCapture(win::BuildCommandLine("git", all), 60000, options);
    EXPECT_TRUE(run.Started && run.ExitCode == 0) << rtl::Trim(run.Output);
    return rtl::Trim(run.Output.substr(0, run.Output.find('\n')));
  }
  // A repository with one commit per message in its folder; returns the folder.
  std::string Repo(const std::string& name, int commits = 1) {
    std::string dir = FDir / name;
    rtl::ForceDirectories(dir);
    Git(dir, {"init", "-q"});
    for (int i = 1; i <= commits; ++i) {
      sbomtest::WriteText(dir + "/file.txt", std::to_string(i));
      Git(dir, {"add", "file.txt"});
      Git(dir, {"commit", "-q", "-m", "commit " + std::to_string(i)});
    }
    return dir;
  }
  std::string Head(const std::string& dir) { return Git(dir, {"rev-parse", "HEAD"}); }

  struct TResult {
    std::string Kind, Version, Vcs;
    TSBOMPackageType Type = ptUnknown;
  };
  TResult Classify(const std::string& dir, TGitScanMode mode) {
    SbomConfig().SetGitScanMode(mode);
    TVirtualSBOMIndex none("");
    TPackage p(dir, &none);
    TResult r{p.Kind(), p.Version(), "", p.PackageType()};
    for (const auto& ref : p.ExternalRefs())
      if (ref.RefType == "vcs") r.Vcs = ref.URL;
    return r;
  }
  // The version both modes give; a difference fails the test.
  std::string BothModes(const std::string& dir) {
    TResult passive = Classify(dir, gmPassive);
    TResult active = Classify(dir, gmActive);
    EXPECT_EQ(active.Version, passive.Version) << dir << "\n" << TLogLines::All();
    EXPECT_EQ(active.Kind, passive.Kind) << dir;
    EXPECT_EQ(passive.Type, ptGIT) << dir;
    return passive.Version;
  }
};

TEST_F(PackagesGit, TagsAtHeadPassivelyAndThroughGit) {
  std::string dir = Repo("lightweight", 2);
  // No tag at HEAD: the passive reader gives the short commit id, git describes the distance to the last tag;
  // without any tag both give the short commit id.
  EXPECT_EQ(BothModes(dir), Head(dir).substr(0, 7));
  Git(dir, {"tag", "0.1", "HEAD~1"});
  EXPECT_EQ(Classify(dir, gmPassive).Version, Head(dir).substr(0, 7));
  EXPECT_EQ(Classify(dir, gmActive).Version, "0.1-1-g" + Head(dir).substr(0, 7));

  Git(dir, {"tag", "1.9"});
  Git(dir, {"tag", "1.10"});
  EXPECT_EQ(BothModes(dir), "1.10");

  Git(dir, {"tag", "2.0"});
  Git(dir, {"tag", "-a", "1.2", "-m", "annotated"});
  EXPECT_EQ(BothModes(dir), "1.2");  // an annotated tag beats every lightweight one

  std::string nested = Repo("nested");
  Git(nested, {"tag", "release/3.1"});
  EXPECT_EQ(BothModes(nested), "release/3.1");
}

// An origin that carries credentials must not reach the documents that are handed out.
TEST_F(PackagesGit, CredentialsOfTheOriginStayOutOfEveryOutput) {
  std::string dir = Repo("secret");
  Git(dir, {"remote", "add", "origin", "https://ann:s3cret@git.example/acme/kit.git"});
  for (TGitScanMode mode : {gmPassive, gmActive}) {
    EXPECT_EQ(Classify(dir, mode).Vcs, "https://git.example/acme/kit.git") << int(mode);
    TVirtualSBOMIndex none("");
    TPackage p(dir, &none);
    EXPECT_EQ(p.ToJson().dump().find("s3cret"), std::string::npos) << p.ToJson().dump();
  }
  EXPECT_FALSE(TLogLines::Contains("s3cret")) << TLogLines::All();
}

TEST_F(PackagesGit, PackedRefsWithAndWithoutPeeledLines) {
  std::string dir = Repo("packed", 2);
  Git(dir, {"tag", "-a", "1.2", "-m", "annotated"});
  Git(dir, {"tag", "2.0"});
  // gc packs the tag objects too; only the peeled line of packed-refs leads from the tag to its commit.
  Git(dir, {"gc", "-q"});
  ASSERT_FALSE(rtl::FileExists(dir + "/.git/refs/heads/main"));
  ASSERT_NE(sbomtest::ReadText(dir + "/.git/packed-refs").find("\n^"), std::string::npos);
  EXPECT_EQ(BothModes(dir), "1.2");

  // Without the peeled lines the tag object is read from its loose file.
  std::string loose = Repo("loose-tag", 1);
  Git(loose, {"tag", "-a", "v1", "-m", "annotated"});
  Git(loose, {"tag", "v0"});
  std::string tagObject = Git(loose, {"rev-parse", "refs/tags/v1"});
  std::string commit = Head(loose);
  auto writePacked = [&](const std::string& header) {
    sbomtest::WriteText(loose + "/.git/packed-refs", header + commit + " refs/heads/main\n" + tagObject +
                                                          " refs/tags/v1\n" + commit + " refs/tags/v0\n");
    std::filesystem::remove(loose + "/.git/refs/heads/main");
    std::filesystem::remove(loose + "/.git/refs/tags/v1");
    std::filesystem::remove(loose + "/.git/refs/tags/v0");
  };
  writePacked("");
  TGitPassiveReader reader(loose + "/.git");
  EXPECT_EQ(reader.HeadCommit(), commit);  // the branch is only in packed-refs
  EXPECT_EQ(reader.TagsAt(commit), (std::vector<std::string>{"v1", "v0"}));
  EXPECT_EQ(BothModes(loose), "v1");

  // A file that declares its peeled lines complete makes a tag without one lightweight, without reading objects.
  writePacked("# pack-refs with: peeled fully-peeled sorted \n");
  EXPECT_EQ(TGitPassiveReader(loose + "/.git").TagsAt(commit), std::vector<std::string>{"v0"});
}

TEST_F(PackagesGit, WorktreeReadsItsHeadAndTheCommonRepository) {
  std::string main = Repo("main", 2);
  Git(main, {"remote", "add", "origin", "git@github.com:acme/main.git"});
  Git(main, {"tag", "-a", "v2", "-m", "second"});
  Git(main, {"tag", "-a", "v1", "-m", "first", "HEAD~1"});
  std::string wt = FDir / "wt";
  Git(main, {"worktree", "add", "-q", "--detach", wt, "HEAD~1"});
  // The worktree's ".git" file points to its own folder inside the main repository's git folder, here relatively.
  std::string pointer = rtl::Trim(sbomtest::ReadText(wt + "/.git"));
  ASSERT_EQ(pointer.rfind("gitdir: ", 0), 0u) << pointer;
  sbomtest::WriteText(wt + "/.git", "gitdir: ../main/.git/worktrees/wt\n");
  ASSERT_EQ(rtl::Trim(sbomtest::ReadText(main + "/.git/worktrees/wt/commondir")), "../..");

  EXPECT_EQ(BothModes(wt), "v1");
  EXPECT_EQ(BothModes(main), "v2");
  TResult passive = Classify(wt, gmPassive);
  EXPECT_EQ(passive.Kind, "github");
  EXPECT_EQ(passive.Vcs, "git@github.com:acme/main.git");
  EXPECT_EQ(Classify(wt, gmActive).Vcs, passive.Vcs);
  EXPECT_TRUE(TLogLines::Contains("Git (passive): wt [github] vv1")) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("Git (active): wt [github] vv1"));
}

TEST_F(PackagesGit, NoHeadGivesNoVersion) {
  std::string dir = Repo("headless");
  std::filesystem::remove(dir + "/.git/HEAD");
  EXPECT_EQ(Classify(dir, gmPassive).Version, "");
  EXPECT_EQ(Classify(dir, gmActive).Version, "");

  // A ".git" file without "gitdir:" is no git package; a damaged repository still is one.
  std::string odd = FDir / "odd";
  rtl::ForceDirectories(odd);
  sbomtest::WriteText(odd + "/.git", "something else");
  EXPECT_EQ(Classify(odd, gmPassive).Kind, "misc");
  std::string damaged = Repo("damaged");
  // A file that exists but cannot be read (reading it fails with EIO).
  std::filesystem::create_symlink("/proc/self/mem", damaged + "/.git/packed-refs");
  TResult r = Classify(damaged, gmPassive);
  EXPECT_EQ(r.Type, ptGIT);
  EXPECT_EQ(r.Version, "");
  EXPECT_TRUE(TLogLines::Contains("Git (passive): cannot read the repository of damaged: ")) << TLogLines::All();
}

TEST_F(PackagesGit, DamagedTagObjectIsLoggedAndSkipped) {
  std::string dir = Repo("broken-tag");
  Git(dir, {"tag", "-a", "v9", "-m", "annotated"});
  Git(dir, {"tag", "v8"});
  std::string tagObject = Git(dir, {"rev-parse", "refs/tags/v9"});
  std::string file = dir + "/.git/objects/" + tagObject.substr(0, 2) + "/" + tagObject.substr(2);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  sbomtest::WriteText(file, "not compressed at all");
  EXPECT_EQ(Classify(dir, gmPassive).Version, "v8");
  EXPECT_TRUE(TLogLines::Contains("Git (passive): cannot read object " + tagObject + ": ")) << TLogLines::All();
}

TEST_F(PackagesGit, ActiveModeWithoutGitReadsPassively) {
  std::string dir = Repo("nogit");
  Git(dir, {"tag", "v5"});
  FEnv.Set("PATH", FDir / "empty");
  TResult active = Classify(dir, gmActive);
  EXPECT_EQ(active.Version, "v5");
  EXPECT_TRUE(TLogLines::Contains("Git (active): git.exe not found on PATH - reading nogit passively"));
  EXPECT_TRUE(TLogLines::Contains("Git (passive): nogit [git] vv5"));
}

// git runs no command that the repository's configuration names, and the caller's environment does not redirect
// it to another repository.
TEST_F(PackagesGit, ActiveModeRunsNothingOfTheRepository) {
  std::string dir = Repo("hostile");
  Git(dir, {"tag", "v7"});
  std::string marker = FDir / "marker";
  std::string script = sbomtest::WriteText(FDir / "run.sh", "#!/bin/sh\necho \"$0 $*\" >> '" + marker + "'\ncat\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Git(dir, {"config", "core.fsmonitor", script});
  Git(dir, {"config", "filter.evil.clean", script});
  Git(dir, {"config", "core.hooksPath", FDir / "hooks"});
  sbomtest::WriteText(dir + "/.gitattributes", "* filter=evil\n");
  std::filesystem::last_write_time(dir + "/file.txt",
                                   std::filesystem::last_write_time(dir + "/file.txt") + std::chrono::hours(1));
  std::string other = Repo("other");
  Git(other, {"tag", "elsewhere"});
  FEnv.Set("GIT_DIR", other + "/.git");
  FEnv.Set("GIT_WORK_TREE", other);

  EXPECT_EQ(Classify(dir, gmActive).Version, "v7") << TLogLines::All();
  EXPECT_FALSE(rtl::FileExists(marker)) << sbomtest::ReadText(marker);
}

TEST(GitReader, RemoteKindsAndOriginUrl) {
  struct {
    const char* Url;
    const char* Kind;
  } kinds[] = {
      {"git@github.com:acme/kit.git", "github"},
      {"https://GitHub.com/acme/kit", "github"},
      {"https://github.acme.example/kit", "git"},  // the word alone is not enough for GitHub
      {"https://gitlab.com/acme/kit.git", "gitlab"},
      {"ssh://git@gitlab.acme.example/kit.git", "gitlab"},
      {"https://bitbucket.org/acme/kit.git", "bitbucket"},
      {"https://scm.acme.example/bitbucket/kit", "bitbucket"},
      {"https://git.acme.example/kit.git", "git"},
      {"", "git"},
  };
  for (const auto& c : kinds) EXPECT_EQ(GitHostKind(c.Url), c.Kind) << c.Url;

  sbomtest::TTempDir dir;
  struct {
    const char* Config;
    const char* Url;
  } configs[] = {
      {"[core]\n\turl = wrong\n[remote \"origin\"]\n\turl = https://github.com/a/b.git # the mirror\n",
       "https://github.com/a/b.git"},
      {"[remote \"upstream\"]\n\turl = https://x/up\n[REMOTE \"ORIGIN\"]\n\tfetch = x\n\turl=https://x/o\n",
       "https://x/o"},
      {"[remote \"origin\"]\n\tURL = https://x/upper\n", ""},
      {"[remote \"origin\"]\n\turl\n\turl = https://x/second\n", "https://x/second"},
      {"", ""},
  };
  for (const auto& c : configs) {
    sbomtest::WriteText(dir / "config", c.Config);
    EXPECT_EQ(ReadOriginUrl(dir.Path()), c.Url) << c.Config;
  }
  EXPECT_EQ(ReadOriginUrl(dir / "absent"), "");
}

TEST(GitReader, NaturalOrderAndObjectIds) {
  struct {
    const char* A;
    const char* B;
    int Sign;
  } cases[] = {
      {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"v1.010", "v1.10", 0}, {"V1.2", "v1.2", 0},
      {"1.2", "1.2.1", -1}, {"1.2-rc", "1.2", 1}, {"a", "B", -1}, {"", "", 0}, {"2", "10", -1},
      {"release-100", "release-99", 1},
  };
  for (const auto& c : cases) {
    int result = CompareVersionNatural(c.A, c.B);
    EXPECT_EQ((result > 0) - (result < 0), c.Sign) << c.A << " vs " << c.B;
  }
  EXPECT_TRUE(IsHexObjectId(std::string(40, 'a')));
  EXPECT_TRUE(IsHexObjectId(std::string(64, 'F')));
  EXPECT_FALSE(IsHexObjectId(std::string(39, 'a')));
  EXPECT_FALSE(IsHexObjectId(std::string(41, 'a')));
  EXPECT_FALSE(IsHexObjectId(std::string(39, 'a') + "g"));
}

// Refs that climb out of the repository are not followed, nor are symbolic refs nested deeper than five levels.
TEST(GitReader, RefsStayInsideTheRepository) {
  sbomtest::TTempDir dir;
  std::string git = dir / "repo/.git";
  std::string id(40, 'c');
  rtl::ForceDirectories(git + "/refs/heads");
  sbomtest::WriteText(dir / "outside", id);
  struct {
    const char* Head;
    std::string Expected;
  } cases[] = {
      {"ref: refs/heads/../../../../outside", ""},
      {"ref: /etc/passwd", ""},
      {"ref: refs/heads/a", id},
      {"ref: refs/heads/l1", ""},  // l1 -> l2 -> ... -> l6 -> a is one level too deep
      {"ref: refs/heads/l2", id},
      {"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", id},
      {"garbage", ""},
  };
  sbomtest::WriteText(git + "/refs/heads/a", id + "\n");
  for (int i = 1; i <= 6; ++i)
    sbomtest::WriteText(git + "/refs/heads/l" + std::to_string(i),
                        "ref: refs/heads/" + (i == 6 ? std::string("a") : "l" + std::to_string(i + 1)));
  for (const auto& c : cases) {
    sbomtest::WriteText(git + "/HEAD", std::string(c.Head) + "\n");
    EXPECT_EQ(TGitPassiveReader(git).HeadCommit(), c.Expected) << c.Head;
  }
}

}  // namespace
