// A generated source tree shaped like a large public Delphi component library: about 4,700 units of 80 MB in all
// (17 KB on average, a few of several hundred KB), forms, packages, resources and other files beside them, 22,000
// entries in some 1,300 folders, and a few units in an ANSI code page (not UTF-8). The same seed gives the same tree.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace benchtree {

// Writes a pseudo-random Delphi source tree to disk and counts what it wrote. The names, sizes and
// texts are drawn from a single generator state, so the sequence of draws shapes the tree, and one
// added or removed draw changes what follows it. Write makes the folders first, then the units
// with their forms and resources, and last fills up with other files until the entry total is
// reached. A second Write on the same object goes on from the state the first one left. Any folder
// or file that fails ends Write with false, leaving the part already written.
struct TTreeStats {
  size_t Units = 0;
  size_t UnitBytes = 0;
  size_t OtherFiles = 0;
  size_t Folders = 0;
  size_t AnsiUnits = 0;
  // Folders count as entries too. The last loop in Write stops on this sum, so a new kind of file
  // must be counted in one of the fields.
  size_t Entries() const { return Units + OtherFiles + Folders; }
};

class TRealTree {
 public:
  // ASeed must not be 0: shifting and xoring 0 gives 0 again, so each draw would pick the first
  // choice.
  explicit TRealTree(uint64_t ASeed = 0x5EEDF00DULL) : FState(ASeed) {}

  // Writes the tree below ARoot (which exists); false when a file cannot be written.
  bool Write(const std::string& ARoot, TTreeStats& AStats) {
    static const char* const kAreas[] = {"run", "design", "common", "examples", "packages", "resources", "help",
                                         "install", "devtools", "tests", "converters", "qrun"};
    // The order of the areas matters: "run" and "design" land at index 0 and 1, where the unit
    // loop looks for them with Below(2).
    std::vector<std::string> folders;
    for (const char* area : kAreas) {
      const std::string top = ARoot + "/" + area;
      if (!MakeDir(top, AStats)) return false;
      folders.push_back(top);
    }
    // Deeper folders, most of them example projects with a unit or two each, as such libraries have.
    while (folders.size() < 1300) {
      // Parents come from the first 200 folders, so folders from index 200 on never get children.
      // The reference points into the vector, and push_back may move its elements, so parent must
      // not be used after that call.
      const std::string& parent = folders[Below(folders.size() < 200 ? folders.size() : 200)];
      // Words hold no digits, so the running number makes each name unique and mkdir meets no
      // existing folder. The first one made here ends in 12, after the twelve areas.
      const std::string dir = parent + "/" + Word(true) + std::to_string(folders.size());
      if (!MakeDir(dir, AStats)) return false;
      folders.push_back(dir);
    }
    for (int i = 0; i < 4700; ++i) {
      // Half of the units live in the first two areas (the run-time and design-time code), as in such libraries.
      const std::string& dir = i % 2 == 0 ? folders[Below(2)] : folders[Below(folders.size())];
      // The trailing i keeps unit names distinct even when the same two words are drawn again.
      const std::string name = "Jv" + Word(true) + Word(true) + std::to_string(i);
      // Values 0 to 3 of 100, so about 188 of the 4,700 units.
      const bool ansi = Below(100) < 4;
      const std::string text = Unit(name, ansi);
      if (!Save(dir + "/" + name + ".pas", text)) return false;
      ++AStats.Units;
      AStats.UnitBytes += text.size();
      if (ansi) ++AStats.AnsiUnits;
      // A form for every fourth unit, resources and the odd include file.
      if (i % 4 == 0) {
        if (!Save(dir + "/" + name + ".dfm", Form(name))) return false;
        ++AStats.OtherFiles;
      }
      if (i % 3 == 0) {
        if (!Save(dir + "/" + name + ".res", Binary(200 + Below(800)))) return false;
        ++AStats.OtherFiles;
      }
    }
    static const char* const kOthers[] = {".bmp", ".ico", ".dcr", ".dpk", ".dproj", ".inc", ".txt", ".xml", ".rc",
                                          ".png", ".cfg", ".bpg", ".html", ".res", ".dof"};
    // The total ends this loop, while i just numbers the names. By now there are 1,300 folders,
    // 4,700 units, 1,175 forms and 1,567 resources, 8,742 entries in all, so 13,258 files follow.
    for (size_t i = 0; AStats.Entries() < 22000; ++i) {
      const std::string& dir = folders[Below(folders.size())];
      const char* ext = kOthers[Below(sizeof kOthers / sizeof *kOthers)];
      const std::string base = dir + "/" + Word(true) + std::to_string(i) + ext;
      const bool text = ext[1] == 'd' || ext[1] == 'i' || ext[1] == 't' || ext[1] == 'x' || ext[1] == 'h';
      if (!Save(base, text ? Prose(300 + Below(1500)) : Binary(100 + Below(1500)))) return false;
      ++AStats.OtherFiles;
    }
    return true;
  }

 private:
  // A 64-bit xorshift step whose new state is also the result. Each of the three lines can be
  // undone, so a state other than 0 never turns into 0. Changing a shift changes the whole tree.
  uint64_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return FState;
  }
  // Gives 0 to n - 1 and moves the state on by one draw. n must not be 0, as the remainder would
  // be undefined.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

  std::string Word(bool capital) {
    static const char* const kWords[] = {
        "value", "item", "list", "control", "caption", "color", "font", "index", "count", "data", "link", "state",
        "buffer", "image", "owner", "parent", "width", "height", "style", "column", "node", "text", "options",
        "handle", "stream", "format", "change", "notify", "paint", "timer", "edit", "button", "panel", "grid",
        "cache", "provider", "field", "record", "action", "window", "layout", "theme", "hint", "page", "tab"};
    std::string w = kWords[Below(sizeof kWords / sizeof *kWords)];
    // Works because the words start with a lower-case ASCII letter: 'v' becomes 'V'.
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  }
  std::string Ident() { return Word(true) + Word(true); }

  // Creates one level, so the parent must exist, and an existing folder counts as a failure. The
  // counter moves only after success.
  static bool MakeDir(const std::string& APath, TTreeStats& AStats) {
    if (::mkdir(APath.c_str(), 0755) != 0) return false;
    ++AStats.Folders;
    return true;
  }

  static bool Save(const std::string& APath, const std::string& AText) {
    FILE* f = std::fopen(APath.c_str(), "wb");
    if (f == nullptr) return false;
    // The result is kept first so that the file is closed after a short write as well. fclose can
    // still fail while flushing buffered data, so both results count.
    const bool ok = std::fwrite(AText.data(), 1, AText.size(), f) == AText.size();
    return std::fclose(f) == 0 && ok;
  }

  // Takes the low byte of one draw per character, so zero bytes and line feeds can occur anywhere.
  std::string Binary(size_t ASize) {
    std::string s(ASize, '\0');
    for (char& c : s) c = static_cast<char>(Next());
    return s;
  }

  // Adds whole words until ASize is reached, so the text may run over by a few characters. About
  // one word in nine ends a sentence and a line.
  std::string Prose(size_t ASize) {
    std::string s;
    while (s.size() < ASize) s += Word(Below(5) == 0) + (Below(9) == 0 ? ".\r\n" : " ");
    return s;
  }

  std::string Form(const std::string& AName) {
    std::string s = "object " + AName + "Form: T" + AName + "Form\r\n  Left = 0\r\n  Top = 0\r\n";
    // n is drawn once in the initialiser, giving 3 to 22 controls; drawn in the condition, the
    // limit would change on each pass.
    for (int i = 0, n = 3 + static_cast<int>(Below(20)); i < n; ++i)
      s += "  object " + Ident() + std::to_string(i) + ": TJv" + Ident() + "\r\n    Left = " +
           std::to_string(Below(600)) + "\r\n    Caption = '" + Word(true) + "'\r\n  end\r\n";
    return s + "end\r\n";
  }

  // Sizes spread as in a real library: most units a few KB, a long tail up to several hundred KB; 17 KB mean.
  size_t UnitSize() {
    // The shares are 45, 35, 16, 3.5 and 0.5 percent. With the middle of each range, 4,000,
    // 12,600, 36,000, 96,000 and 243,000 bytes, the mean is about 16,500 bytes, or some 78 MB over
    // 4,700 units.
    const size_t r = Below(1000);
    if (r < 450) return 1600 + Below(4800);
    if (r < 800) return 6200 + Below(12800);
    if (r < 960) return 19000 + Below(34000);
    if (r < 995) return 53000 + Below(86000);
    return 138000 + Below(210000);
  }

  // Half of the draws give plain prose, the other three kinds one sixth each. In the ANSI form
  // each umlaut is a single byte that is not valid UTF-8 there. A hex escape runs on through
  // following hex digits; r and l are none, so these end where they should.
  std::string Comment(bool AAnsi) {
    switch (Below(6)) {
      case 0: return "{ " + Prose(40 + Below(60)) + "}";
      case 1: return "// TODO: " + Word(false) + " " + Word(false);
      // The maintainers' names: in UTF-8, or in the ANSI code page in the older units.
      case 2: return AAnsi ? "// Contributor: J\xF6rg M\xFCller" : "// Contributor: J\xC3\xB6rg M\xC3\xBCller";
      default: return "// " + Prose(20 + Below(50));
    }
  }

  std::string Unit(const std::string& AName, bool AAnsi) {
    const size_t target = UnitSize();
    std::string s;
    // About one UTF-8 unit in 30 starts with a byte order mark. ANSI units never do, and they skip
    // this draw.
    if (!AAnsi && Below(30) == 0) s += "\xEF\xBB\xBF";
    const char* nl = Below(20) == 0 ? "\n" : "\r\n";
    auto line = [&](const std::string& text) {
      s += text;
      s += nl;
    };
    line("{-----------------------------------------------------------------------------");
    line("The contents of this file are subject to the Mozilla Public License Version 1.1.");
    line(Comment(AAnsi));
    line("-----------------------------------------------------------------------------}");
    line("");
    line("unit " + AName + ";");
    line("");
    line("{$I jvcl.inc}");
    line("");
    line("interface");
    line("");
    line("uses");
    line("  Windows, Messages, SysUtils, Classes, Graphics, Controls, Forms,");
    line("  JvComponent, JvTypes, Jv" + Word(true) + ";");
    line("");
    line("type");
    // Keeps the declared names so the method bodies below belong to them. At least one class is
    // made, which the remainder by classes.size() relies on.
    std::vector<std::string> classes;
    for (int c = 0, n = 1 + static_cast<int>(Below(3)); c < n; ++c) {
      const std::string cls = "TJv" + Ident() + std::to_string(c);
      classes.push_back(cls);
      line("  " + cls + " = class(TJv" + Ident() + ")");
      line("  private");
      for (int f = 0, m = 2 + static_cast<int>(Below(6)); f < m; ++f)
        line("    F" + Ident() + ": " + (Below(2) ? "Integer;" : "TJv" + Ident() + ";"));
      line("  protected");
      line("    procedure Paint; override;");
      line("  public");
      line("    constructor Create(AOwner: TComponent); override;");
      line("    destructor Destroy; override;");
      line("  published");
      for (int p = 0, m = 2 + static_cast<int>(Below(6)); p < m; ++p) {
        // Drawn once because the line uses it three times: GridColor is read from FGridColor and
        // written by SetGridColor.
        const std::string prop = Ident();
        line("    property " + prop + ": Integer read F" + prop + " write Set" + prop + " default " +
             std::to_string(Below(10)) + ";");
      }
      line("  end;");
      line("");
    }
    line("implementation");
    line("");
    line("uses");
    line("  JvConsts, JvResources, JvJCLUtils;");
    line("");
    size_t m = 0;
    // s already holds the header and interface, so a small target may be passed before the first
    // method. The size is checked between methods, so a unit ends after a whole body and can
    // exceed its target.
    while (s.size() < target) {
      const std::string& cls = classes[m % classes.size()];
      // One body in ten is a constructor, one in ten a destructor, and the rest are Set or Get
      // procedures numbered by m to keep them distinct.
      const int kind = static_cast<int>(Below(10));
      if (kind == 0) {
        line("constructor " + cls + ".Create(AOwner: TComponent);");
        line("begin");
        line("  inherited Create(AOwner);");
      } else if (kind == 1) {
        line("destructor " + cls + ".Destroy;");
        line("begin");
        line("  F" + Ident() + ".Free;");
        line("  inherited Destroy;");
      } else {
        const std::string method = (Below(2) ? "Set" : "Get") + Ident() + std::to_string(m);
        line("procedure " + cls + "." + method + "(const Value: Integer);");
        line("var");
        line("  I: Integer;");
        line("begin");
      }
      for (int b = 0, n = 2 + static_cast<int>(Below(12)); b < n; ++b) {
        const std::string field = "F" + Ident();
        switch (Below(8)) {
          case 0:
            line("  if " + field + " <> Value then");
            line("  begin");
            line("    " + field + " := Value;");
            line("    Invalidate;");
            line("  end;");
            break;
          case 1:
            line("  for I := 0 to " + field + ".Count - 1 do");
            line("    " + field + "[I]." + Word(true) + " := " + std::to_string(Below(100)) + ";");
            break;
          case 2: line("  " + Comment(AAnsi)); break;
          case 3: line("  Result := " + field + " + " + std::to_string(Below(1000)) + ";"); break;
          case 4:
            line("  with " + field + " do");
            line("    Canvas.TextOut(Left, Top, '" + Word(true) + " " + Word(false) + "');");
            break;
          case 5: line("  " + field + " := TJv" + Ident() + ".Create(Self);"); break;
          case 6: line("  raise EJvError.CreateRes(@Rs" + Ident() + ");"); break;
          default: line("  Changed;"); break;
        }
      }
      line("end;");
      line("");
      ++m;
    }
    line("end.");
    return s;
  }

  uint64_t FState;
};

}  // namespace benchtree
