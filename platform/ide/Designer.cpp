// The form designer: instances from the form file, the form file from the instances, IDesigner, IOTAComponent,
// the form editor's designer side and the text view of a form.
#include "ide/Designer.h"

#include <algorithm>
#include <cassert>
#include <filesystem>

#include "ide/Actions.h"
#include "ide/EditWindow.h"
#include "ide/Guarded.h"
#include "ide/Ide.h"
#include "ide/Modules.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/ActnList.h"
#include "vcl/Menus.h"
#include "vcl/Windows.h"

namespace ota {

namespace {
// Keeps plain pointers in the order they were added and owns none of them. Duplicates and null
// entries are taken as they come; TFormDesigner::SetSelections filters them when it reads the list
// through Select.
class TSelectionList : public rtl::TInterfacedObject<IDesignerSelections> {
 public:
  int Add(vcl::TPersistent* item) override {
    FItems.push_back(item);
    return static_cast<int>(FItems.size()) - 1;
  }
  int Count() override { return static_cast<int>(FItems.size()); }
  vcl::TPersistent* Get(int index) override {
    // An index outside 0..Count()-1 answers nullptr instead of reading past the vector.
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)] : nullptr;
  }

 private:
  std::vector<vcl::TPersistent*> FItems;
};
}  // namespace

IntfPtr<IDesignerSelections> CreateSelectionList() { return new TSelectionList; }

}  // namespace ota

namespace ide {

using detail::Log;

// ---- values between the form file and the instances ------------------------------------------------------

dfm::TDfmValue PropToDfm(const vcl::TPropInfo& info, const vcl::TPropValue& value) {
  // The property's kind picks the form-file type, the reverse of DfmToProp. Kinds without a case
  // throw; Collect catches that and leaves the property out, and it handles class and method
  // properties before it gets here.
  switch (info.Kind) {
    case vcl::tkInteger:
    case vcl::tkInt64: {
      int64_t n = std::get<int64_t>(value);
      std::string ident;
      // A number that has a name for this type is written by the name, as a TColor may come out as
      // clBtnFace; one without a name falls back to the plain number.
      if (vcl::IntToIdent(info.TypeName, n, ident)) return dfm::TDfmValue::Identifier(ident);
      return dfm::TDfmValue::Integer(n);
    }
    case vcl::tkEnumeration: {
      int64_t n = std::get<int64_t>(value);
      if (info.TypeName == "Boolean") return dfm::TDfmValue::Boolean(n != 0);
      // The range test guards the index into EnumNames: an ordinal with no name there is written
      // as a number.
      if (n >= 0 && n < static_cast<int64_t>(info.EnumNames.size()))
        return dfm::TDfmValue::Identifier(info.EnumNames[static_cast<size_t>(n)]);
      return dfm::TDfmValue::Integer(n);
    }
    case vcl::tkSet: {
      dfm::TDfmValue v;
      v.Type = dfm::vaSet;
      auto bits = static_cast<uint64_t>(std::get<int64_t>(value));
      // Bit i stands for EnumNames[i], so a value of 5 (bits 0 and 2) yields the first and the
      // third name. The limit of 64 keeps the shift below the width of uint64_t, beyond which it
      // would be undefined.
      for (size_t i = 0; i < info.EnumNames.size() && i < 64; ++i)
        if (bits & (uint64_t{1} << i)) v.Set.push_back(info.EnumNames[i]);
      return v;
    }
    case vcl::tkFloat:
      return dfm::TDfmValue::Extended(std::holds_alternative<double>(value)
                                          ? std::get<double>(value)
                                          : static_cast<double>(std::get<int64_t>(value)));
    case vcl::tkString: return dfm::TDfmValue::Utf8String(std::get<std::string>(value));
    default: break;
  }
  throw rtl::EConvertError("Property " + info.Name + " has no form-file value");
}

// Answers the value in the variant type the property expects or throws EConvertError. ApplyProps
// catches the exception, so one unfit value costs that property and not the whole form.
vcl::TPropValue DfmToProp(const vcl::TPropInfo& info, const dfm::TDfmValue& v) {
  // Always throws. The declared return type is there so that "return bad();" fits each branch of
  // the switch.
  auto bad = [&]() -> vcl::TPropValue {
    throw rtl::EConvertError("Invalid value for " + info.Name + ": " + dfm::ValueToText(v));
  };
  switch (info.Kind) {
    case vcl::tkInteger:
    case vcl::tkInt64: {
      if (v.IsInteger()) return v.Int;
      int64_t n = 0;
      if (v.Type == dfm::vaIdent && vcl::IdentToInt(info.TypeName, v.Ident, n)) return n;
      return bad();
    }
    case vcl::tkEnumeration:
      // The form file has separate True and False tokens for Boolean. Other enumerations come as
      // identifiers, compared without letter case, and the position in EnumNames is the ordinal.
      if (info.TypeName == "Boolean" && (v.Type == dfm::vaTrue || v.Type == dfm::vaFalse))
        return int64_t{v.Type == dfm::vaTrue ? 1 : 0};
      if (v.Type == dfm::vaIdent)
        for (size_t i = 0; i < info.EnumNames.size(); ++i)
          if (rtl::SameText(info.EnumNames[i], v.Ident)) return static_cast<int64_t>(i);
      return bad();
    case vcl::tkSet: {
      if (v.Type != dfm::vaSet) return bad();
      uint64_t bits = 0;
      for (const std::string& e : v.Set) {
        auto it = std::find_if(info.EnumNames.begin(), info.EnumNames.end(),
                               [&](const std::string& n) { return rtl::SameText(n, e); });
        // One unknown element refuses the whole set, so a property never gets half of what the
        // file says. Known ones are OR-ed together: the first and third names give 1 | 4 = 5.
        if (it == info.EnumNames.end()) return bad();
        bits |= uint64_t{1} << (it - info.EnumNames.begin());
      }
      return static_cast<int64_t>(bits);
    }
    case vcl::tkFloat:
      if (v.IsFloat()) return static_cast<double>(v.Float);
      // A float property may be written in the file as a whole number, so an integer is widened
      // instead of refused.
      if (v.IsInteger()) return static_cast<double>(v.Int);
      return bad();
    case vcl::tkString:
      if (v.IsString()) return rtl::Utf16ToUtf8(v.Str);
      return bad();
    default: return bad();
  }
}

// ---- design-time classes ---------------------------------------------------------------------------------

void TDesignRoot::CheckRename(vcl::TComponent* component, const std::string& newName) const {
  // NewInstance sets NameChecker on a root and Detach clears it, so outside that span names pass
  // unchecked. With a checker an empty name is refused even when component is null; the check
  // against the unit needs a component.
  if (!NameChecker) return;
  // The form file and the unit both know a designed component by its name: a nameless one would leave the unit's
  // field behind, naming nothing.
  if (newName.empty()) throw vcl::EComponentError("A component in the designer needs a name - Name cannot be empty");
  if (component) NameChecker->CheckComponentName(component, newName);
}

// The class name comes from the form file, since the frame's class exists only in the project's
// source. isInline tells a frame placed on another form from a frame that is itself the root being
// designed.
TDesignFrame::TDesignFrame(vcl::TComponent* owner, std::string className, bool isInline)
    : vcl::TFrame(owner), FClassName(std::move(className)) {
  if (isInline) SetComponentStateFlag(vcl::csInline, true);
}

// The grid and icon sizes of the designer at 96 pixels per inch.
constexpr int kGridSize = 8, kIconSize = 28;

void TDesignForm::PaintControl(vcl::TCanvas& canvas) {
  vcl::TForm::PaintControl(canvas);
  // A form built for a running program (not designing) shows neither the grid nor the component icons.
  if (!ComponentState().Contains(vcl::csDesigning)) return;
  // Client coordinates start inside the window frame, so the dots are shifted by the frame's
  // insets. With a client width of 20 the dots of a row fall at x = 0, 8 and 16.
  const vcl::TRect frame = FrameInsets();
  const vcl::TRect client = ClientRect();
  const vcl::TColor dot = vcl::ColorToRGB(vcl::clBtnText);
  for (int y = 0; y < client.Bottom; y += kGridSize)
    for (int x = 0; x < client.Right; x += kGridSize) canvas.SetPixel(frame.Left + x, frame.Top + y, dot);
}

void TDesignForm::PaintTo(vcl::TCanvas& canvas, int x, int y) {
  vcl::TForm::PaintTo(canvas, x, y);
  if (!ComponentState().Contains(vcl::csDesigning)) return;
  // The icons of non-visual components lie above the controls, as the designer shows them.
  const vcl::TRect frame = FrameInsets();
  // The drawing below works in client coordinates: the origin moves to the client area's corner
  // and the clip keeps an icon near the edge from painting over the frame. RestoreDC at the end
  // undoes the origin and the clip for the caller.
  const int saved = canvas.SaveDC();
  const vcl::TPoint o = canvas.ViewportOrg();
  canvas.SetViewportOrg({o.X + x + frame.Left, o.Y + y + frame.Top});
  canvas.IntersectClipRect(ClientRect());
  for (int i = 0; i < ComponentCount(); ++i) {
    vcl::TComponent* c = Components(i);
    // Controls have painted themselves already, and a menu's entries get no icon of their own; the
    // menu component does.
    if (dynamic_cast<vcl::TControl*>(c) || dynamic_cast<vcl::TMenuItem*>(c)) continue;
    const auto info = static_cast<uint32_t>(c->DesignInfo());
    // DesignInfo packs Left in the low 16 bits and Top in the high 16, both signed. 0x00200010
    // means Left 16 and Top 32, and a low half of 0xFFFF means Left -1; without the int16_t casts
    // that would read as 65535.
    const int left = static_cast<int16_t>(info & 0xFFFF), top = static_cast<int16_t>(info >> 16);
    vcl::TRect icon{left, top, left + kIconSize, top + kIconSize};
    canvas.Brush()->SetStyle(vcl::bsSolid);
    canvas.Brush()->SetColor(vcl::clBtnFace);
    canvas.FillRect(icon);
    canvas.Brush()->SetColor(vcl::clBtnShadow);
    canvas.FrameRect(icon);
    std::string cls = c->ClassName();
    // The leading T goes and the first three letters that remain label the icon, so TTimer shows
    // "Tim".
    if (cls.size() > 1 && (cls[0] == 'T' || cls[0] == 't')) cls = cls.substr(1);
    canvas.Font()->SetHeight(-9);
    canvas.Font()->SetColor(vcl::clBtnText);
    canvas.Brush()->SetStyle(vcl::bsClear);
    canvas.DrawText(cls.substr(0, 3), icon, vcl::DT_SINGLELINE | vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_NOPREFIX);
  }
  canvas.RestoreDC(saved);
}

// Drops the designer's entries of components that are freed (a deleted component, a frame's helpers).
class TDesignWatcher : public vcl::TComponent {
 public:
  explicit TDesignWatcher(TFormDesigner* designer) : vcl::TComponent(nullptr), FDesigner(designer) {}
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override {
    vcl::TComponent::Notification(component, operation);
    // Detach sets FDesigner to null before it frees the root, so the removals that follow do not
    // reach a designer whose tables are already empty.
    if (operation == vcl::opRemove && FDesigner) FDesigner->ComponentFreed(component);
  }
  TFormDesigner* FDesigner;
};

namespace {

// A null pointer answers false, because dynamic_cast of null is null; TOTAComponent::IsTControl
// counts on that when its component is gone.
bool IsControl(const vcl::TObject* o) { return dynamic_cast<const vcl::TControl*>(o) != nullptr; }

// The ancestor a unit declares for its form class ("TfrmMain = class(TForm)"), empty when not found.
std::string DeclaredAncestor(const std::string& source, const std::string& className) {
  // The search runs on lower-case copies because Pascal ignores letter case. The answer is cut
  // from the original source, so the ancestor keeps its spelling.
  const std::string lower = rtl::LowerCase(source), cls = rtl::LowerCase(className);
  // A hit counts only when "= class(" follows, with white space allowed between the parts. A
  // mention in a variable declaration or a forward declaration "TfrmMain = class;" fails one of
  // the tests and the search goes on behind it.
  for (size_t at = lower.find(cls); at != std::string::npos; at = lower.find(cls, at + 1)) {
    size_t p = at + cls.size();
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (p >= lower.size() || lower[p] != '=') continue;
    ++p;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (lower.compare(p, 5, "class") != 0) continue;
    p += 5;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (p >= lower.size() || lower[p] != '(') continue;
    // The ancestor ends at the first comma or closing bracket, so "class(TForm, IFoo)" gives
    // "TForm" without the interfaces.
    size_t end = lower.find_first_of(",)", p + 1);
    if (end == std::string::npos) return {};
    return rtl::Trim(source.substr(p + 1, end - p - 1));
  }
  return {};
}

// The form file as it lies on disk: text, or binary behind the resource header it was read with.
std::string WriteFormFile(const dfm::TDfmObject& model, bool binary, const std::optional<dfm::TResourceHeader>& header) {
  if (!binary) return dfm::WriteDfmText(model);
  // A null header writes the binary form without a resource header, which is how a file that came
  // without one goes back.
  return dfm::WriteDfmBinary(model, header ? &*header : nullptr);
}

// "Button1", "Button2" ...: the first that neither a component nor a member of the form class has.
std::string UniqueName(vcl::TComponent* root, const std::string& typeName, const std::string& unit) {
  // With TButton the base is "Button", and if Button1 is taken the loop answers Button2. The
  // root's own name is tested separately because FindComponent is asked only about what the root
  // owns. The unit is searched too, since the component's name becomes a field of the form class.
  std::string base = typeName.size() > 1 && (typeName[0] == 'T' || typeName[0] == 't') ? typeName.substr(1) : typeName;
  for (int i = 1;; ++i) {
    std::string name = base + std::to_string(i);
    if (!root->FindComponent(name) && !rtl::SameText(root->Name(), name) &&
        formunit::FindMember(unit, root->ClassName(), name) == formunit::TMember::None)
      return name;
  }
}

// "(Sender: TObject; var Key: Char)", with ": Result" for a function; "()" without parameters.
std::string ParameterText(const vcl::TMethodTypeData& type) {
  std::string text = vcl::MethodSignature("", type);
  // Drops everything up to the first space, the word in front of the name. Without a space find
  // answers npos, and npos + 1 wraps to 0, so the whole text stays. What does not begin with a
  // bracket gets "()" in front: ": Integer" becomes "(): Integer".
  text = text.substr(text.find(' ') + 1);
  return text.empty() || text[0] != '(' ? "()" + text : text;
}

const char* MemberWord(formunit::TMember member) {
  switch (member) {
    case formunit::TMember::Method: return "method";
    case formunit::TMember::Property: return "property";
    // Also reached for None, but both callers ask only after a member was found.
    default: return "field";
  }
}

}  // namespace

// ---- building ---------------------------------------------------------------------------------------------

TFormDesigner::TFormDesigner(TFormEditor* editor, std::string_view formBytes, const std::string& unitSource)
    : FEditor(editor) {
  // Builds in a fixed order: read the bytes, create the instances, connect references, end
  // loading, record the fields and take the snapshots. The snapshots come last because Sync counts
  // any later difference from them as a change of the form; taken earlier, the loading itself
  // would look like one.
  FBinary = dfm::IsBinaryDfm(formBytes);
  dfm::TResourceHeader header;
  dfm::TDfmObject model = FBinary ? dfm::ReadDfmBinary(formBytes, {}, &header) : dfm::ReadDfmText(formBytes);
  if (dfm::HasResourceHeader(formBytes)) FHeader = std::move(header);
  // Without an editor the folder stays empty, and LoadInlineFrame then does not look for the form
  // files of frames.
  if (editor) FFolder = rtl::ExtractFileDir(editor->GetFileName());
  FWatcher = new TDesignWatcher(this);
  // The form file names the form's class but not what it derives from, so the unit is asked.
  // NewInstance uses the answer to choose between a frame, a data module and a form.
  std::string ancestor = DeclaredAncestor(unitSource, model.ClassName);
  if (ancestor.empty()) ancestor = "TForm";
  FRootClass = ancestor;
  Build(model, nullptr, nullptr, false, 0);
  // Has to wait until Build is through, since a component may refer to one that stands later in
  // the file.
  ResolveFixups();
  if (FRoot) {
    FRoot->SetDesigning(true);
    FRoot->EndLoading();
  }
  for (vcl::TComponent* c : FOrder)
    if (c != FRoot && FEntries[c].Obj.Kind != dfm::okInherited) FFields[c] = c->Name();
  for (vcl::TComponent* c : FOrder) FEntries[c].Snapshot.clear();
  for (vcl::TComponent* c : FOrder)
    for (auto& [name, value] : CurrentValues(c)) FEntries[c].Snapshot[name] = dfm::ValueToText(value);
}

TFormDesigner::~TFormDesigner() { Detach(); }

// Takes the designer apart while others may still hold a reference to it. The root pointer and the
// tables are emptied before root->Free(), so calls that arrive during or after the freeing find no
// form. A second call does nothing more, which matters because TFormEditor::Close calls it and the
// destructor calls it again.
void TFormDesigner::Detach() {
  if (FWatcher) FWatcher->FDesigner = nullptr;
  if (auto* checked = dynamic_cast<TDesignRoot*>(FRoot)) checked->NameChecker = nullptr;
  vcl::TComponent* root = FRoot;
  FRoot = nullptr;
  FOrder.clear();
  FEntries.clear();
  FAll.clear();
  FSelection.clear();
  FMethods.clear();
  FFields.clear();
  FGoneFields.clear();
  if (root) root->Free();
  if (FWatcher) vcl::FreeAndNil(FWatcher);
  FEditor = nullptr;
}

vcl::TComponent* TFormDesigner::NewInstance(const dfm::TDfmObject& obj, vcl::TComponent* owner, bool isRoot) {
  if (isRoot) {
    auto checked = [this](auto* root) {
      root->NameChecker = this;
      return root;
    };
    // The ancestor is matched by name alone: anything other than TFrame or TDataModule, a
    // project's own base form included, becomes a TDesignForm.
    if (rtl::SameText(FRootClass, "TFrame")) return checked(new TDesignFrame(nullptr, obj.ClassName, false));
    if (rtl::SameText(FRootClass, "TDataModule")) return checked(new TDesignDataModule(nullptr, obj.ClassName));
    return checked(new TDesignForm(nullptr, obj.ClassName));
  }
  if (obj.Kind == dfm::okInline) return new TDesignFrame(owner, obj.ClassName, true);
  if (vcl::TComponentFactory factory = vcl::GetClass(obj.ClassName)) return factory(owner);
  // A class without a factory: a control when the file gives it a size or children, else a component.
  if (obj.Find("Width") || obj.Find("Height") || !obj.Children.empty())
    return new TDesignControl(owner, obj.ClassName);
  return new TDesignComponent(owner, obj.ClassName);
}

namespace {
// Sets component state flags of instances the designer did not make itself.
struct TStateAccess : vcl::TComponent {
  // SetComponentStateFlag is not public. Naming it through this derived type is allowed, and the
  // resulting member pointer belongs to TComponent, so it can be applied to a component of another
  // class.
  static void Set(vcl::TComponent* c, vcl::TComponentStateFlag flag, bool on) {
    (c->*(&TStateAccess::SetComponentStateFlag))(flag, on);
  }
};
}  // namespace

// Creates one object of the form file and, by recursion, what it contains. inlineInside is true
// for the contents of a frame: those are watched, but they get no entry in FOrder or FEntries, so
// the form file does not list them one by one and the frame's own entry speaks for them.
vcl::TComponent* TFormDesigner::Build(const dfm::TDfmObject& obj, vcl::TComponent* owner, vcl::TComponent* dfmParent,
                                      bool inlineInside, int depth) {
  // The first call finds no root yet and makes it; later calls see FRoot set.
  const bool isRoot = !FRoot;
  vcl::TComponent* c = NewInstance(obj, owner, isRoot);
  if (isRoot) {
    FRoot = c;
    FInheritedForm = obj.Kind == dfm::okInherited;
  } else if (obj.Kind == dfm::okInherited && !inlineInside) {
    // Introduced by the ancestor form: the descendant's designer cannot delete it.
    TStateAccess::Set(c, vcl::csAncestor, true);
  }
  // Comes before SetName because CheckComponentName lets a loading component pass. The unit
  // already declares a field with this name, and the check would otherwise refuse it as taken.
  c->BeginLoading();
  if (!obj.Name.empty()) {
    try {
      c->SetName(obj.Name);
    } catch (const rtl::Exception& e) {
      Log("form " + obj.Name + ": " + e.Message());
    }
  }
  if (dfmParent) c->SetParentComponent(dfmParent);
  Watch(c);
  if (!inlineInside) {
    FOrder.push_back(c);
    // The entry keeps the properties exactly as read. Sync alters just those that change later,
    // and properties the instance did not take are written back untouched. Children are copied for
    // an inline frame alone, because Assemble returns a frame as it stands and gathers other
    // children from FOrder.
    TEntry& entry = FEntries[c];
    entry.Obj.Kind = obj.Kind;
    entry.Obj.Name = obj.Name;
    entry.Obj.ClassName = obj.ClassName;
    entry.Obj.HasPosition = obj.HasPosition;
    entry.Obj.Position = obj.Position;
    entry.Obj.Props = obj.Props;
    entry.DfmParent = dfmParent;
    if (obj.Kind == dfm::okInline) entry.Obj.Children = obj.Children;
  }
  ApplyProps(c, obj.Props, c);
  if (obj.Kind == dfm::okInline) {
    LoadInlineFrame(c, obj, depth);
    return c;
  }
  // Owner and parent differ: a button on a panel has the panel as its parent but the form as its
  // owner, so FindComponent on the root finds it. Inside a frame the frame is the owner, which
  // keeps the names of two frames apart.
  vcl::TComponent* childOwner = inlineInside ? owner : FRoot;
  for (const dfm::TDfmObject& child : obj.Children) {
    // Inside a frame, "inherited" names a component the frame's own file made: only its properties change.
    if (inlineInside && child.Kind == dfm::okInherited)
      if (vcl::TComponent* existing = owner->FindComponent(child.Name)) {
        ApplyProps(existing, child.Props, existing);
        continue;
      }
    Build(child, childOwner, c, inlineInside, depth + 1);
  }
  return c;
}

// Puts a frame together from two sources: the frame's own form file gives the components and their
// values, then the children listed in the host form change those or add to them.
void TFormDesigner::LoadInlineFrame(vcl::TComponent* frame, const dfm::TDfmObject& obj, int depth) {
  // The frame's own form file lies beside the form (the frame's unit is part of the project).
  if (depth < 8 && !FFolder.empty()) {
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(FFolder, ec)) {
      if (!rtl::SameText(entry.path().extension().string(), ".dfm")) continue;
      try {
        dfm::TDfmObject own = dfm::ReadDfm(detail::ReadFileBytes(entry.path().string()));
        // The file is found by the class it holds, not by its file name, so form files in the
        // folder are read until one matches.
        if (!rtl::SameText(own.ClassName, obj.ClassName)) continue;
        ApplyProps(frame, own.Props, frame);
        // Build applied the host's values before this, but the frame's own file has just
        // overwritten them. Applying them again lets the host form win.
        ApplyProps(frame, obj.Props, frame);
        for (const dfm::TDfmObject& child : own.Children) Build(child, frame, frame, true, depth + 1);
        break;
      } catch (const std::exception& e) {
        // A form file that does not read is logged and the search goes on with the next one.
        Log("frame form " + entry.path().string() + ": " + e.what());
      }
    }
  }
  for (const dfm::TDfmObject& child : obj.Children) {
    // "Inherited" changes a component the frame's file has made. When none has that name, or the
    // frame's file was not found, the child is built as a new component of the frame.
    if (child.Kind == dfm::okInherited)
      if (vcl::TComponent* existing = frame->FindComponent(child.Name)) {
        ApplyProps(existing, child.Props, existing);
        continue;
      }
    Build(child, frame, frame, true, depth + 1);
  }
}

// Asks for the notice that leads to ComponentFreed when the component dies. FAll also holds the
// components inside frames, which FEntries does not.
void TFormDesigner::Watch(vcl::TComponent* component) {
  component->FreeNotification(FWatcher);
  FAll.insert(component);
}

// Compares the address alone and does not read the component, so it can be asked about a pointer
// whose component is already freed. The const_cast only matches the set's key type.
bool TFormDesigner::Knows(const vcl::TComponent* component) const {
  return component && FAll.count(const_cast<vcl::TComponent*>(component)) != 0;
}

// target is the object that takes the values, component the one it belongs to. They differ for a
// collection's items, where component still serves the log and the test for events. The try stands
// inside the loop, so one bad value does not stop the rest.
void TFormDesigner::ApplyProps(vcl::TObject* target, const std::vector<dfm::TDfmProperty>& props,
                               vcl::TComponent* component) {
  for (const dfm::TDfmProperty& p : props) {
    try {
      ApplyProp(target, p, component);
    } catch (const std::exception& e) {
      // A value the instance does not take stays in the form file as it was.
      Log("form " + (FEditor ? FEditor->GetFileName() : FRoot ? FRoot->Name() : std::string()) + ": " +
          (component ? component->Name() + "." : std::string()) + p.Name + " = " + dfm::ValueToText(p.Value) +
          " is not taken (" + e.what() + "); the form file keeps it");
    }
  }
}

// Follows a dotted name through sub-objects: for "Font.Height" it goes from the component to its
// Font and sets Height there. A name the instance does not have is passed over silently; the
// entry's copy of the properties still holds it for the form file.
void TFormDesigner::ApplyProp(vcl::TObject* target, const dfm::TDfmProperty& prop, vcl::TComponent* component) {
  std::vector<std::string> parts = rtl::SplitString(prop.Name, ".");
  const dfm::TDfmValue& v = prop.Value;
  vcl::TObject* obj = target;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const vcl::TPropInfo* info = vcl::GetPropInfo(obj, parts[i]);
    if (!info || info->Kind != vcl::tkClass) return;
    if (info->TypeName == "TStrings") {
      // A string list is written as "Lines.Strings", so the list must be the last step but one and
      // the value a list. The lines are gathered in a local list that lives only for the setter's
      // call.
      if (i + 2 != parts.size() || !rtl::SameText(parts.back(), "Strings") || v.Type != dfm::vaList) return;
      rtl::TStringList lines;
      for (const dfm::TDfmValue& line : v.List)
        if (line.IsString()) lines.Add(rtl::Utf16ToUtf8(line.Str));
      vcl::SetPropValue(obj, info->Name, static_cast<rtl::TStrings*>(&lines));
      return;
    }
    obj = vcl::GetObjectProp(obj, parts[i]);
    // A component met on the way is a reference to something with properties of its own in the
    // file, so the path does not go through it.
    if (!obj || dynamic_cast<vcl::TComponent*>(obj)) return;
  }
  const std::string& last = parts.back();
  const vcl::TPropInfo* info = vcl::GetPropInfo(obj, last);
  if (!info) {
    // A non-visual component's place on the designer surface.
    if (parts.size() == 1 && obj == component && !IsControl(component) && v.IsInteger() &&
        (rtl::SameText(last, "Left") || rtl::SameText(last, "Top"))) {
      // Replaces one half of DesignInfo and keeps the other: with 0x00200010, Left = 24 gives
      // 0x00200018. The mask keeps a negative Left out of Top's half; -1 is stored as 0xFFFF and
      // read back as -1.
      auto info32 = static_cast<uint32_t>(component->DesignInfo());
      auto word = static_cast<uint32_t>(v.Int) & 0xFFFF;
      info32 = rtl::SameText(last, "Left") ? (info32 & 0xFFFF0000u) | word : (info32 & 0xFFFFu) | (word << 16);
      component->SetDesignInfo(static_cast<int32_t>(info32));
    }
    return;
  }
  switch (info->Kind) {
    case vcl::tkMethod:
      // The handler is only noted by name, since its code is in the project's unit and cannot run
      // here. Events of sub-objects are not noted, as FMethods is kept by component.
      if (v.Type == dfm::vaIdent && obj == component) FMethods[component][info->Name] = v.Ident;
      return;
    case vcl::tkClass: {
      if (v.Type == dfm::vaCollection) {
        auto* collection = dynamic_cast<vcl::TCollection*>(vcl::GetObjectProp(obj, last));
        // The file lists the collection in full, so the items the instance made for itself are
        // removed before the file's items are added. They would otherwise stand in front of them.
        if (!collection) return;
        while (collection->Count() > 0) collection->DeleteItem(collection->Count() - 1);
        for (const dfm::TDfmItem& item : v.Items) ApplyProps(collection->AddItem(), item.Props, component);
      } else if (v.Type == dfm::vaIdent) {
        // The component named here may not exist yet, so the reference waits for ResolveFixups.
        FFixups.push_back({obj, info->Name, v.Ident});
      } else if (v.Type == dfm::vaNil && info->Set) {
        vcl::SetPropValue(obj, info->Name, static_cast<vcl::TObject*>(nullptr));
      }
      return;
    }
    default: vcl::SetPropValue(obj, info->Name, DfmToProp(*info, v));
  }
}

// A name that leads nowhere or a setter that throws leaves the property unset without a message.
// The form file keeps the reference as it was read, because the snapshots are taken after this and
// Sync sees no change. Names such as "Module.Component" reach into other open forms through
// GetComponent.
void TFormDesigner::ResolveFixups() {
  for (const TFixup& f : FFixups) {
    vcl::TComponent* target = GetComponent(f.Name);
    if (!target) continue;
    try {
      vcl::SetPropValue(f.Target, f.Prop, static_cast<vcl::TObject*>(target));
    } catch (const std::exception&) {
    }
  }
  FFixups.clear();
}

// ---- the form file from the instances ---------------------------------------------------------------------

void TFormDesigner::Collect(vcl::TObject* obj, const std::string& prefix, TValues& out,
                            int depth) {
  // Lists the stored properties as pairs of dotted name and form-file value, going into
  // sub-objects with the prefix extended. The depth limit ends the descent where sub-objects refer
  // to each other.
  if (!obj || depth > 4) return;
  for (const vcl::TPropInfo* p : vcl::GetPropList(obj)) {
    if (!p->Stored || !p->Get || p->Kind == vcl::tkMethod) continue;
    // The component's name is not a property line in the form file but part of the object's
    // heading; Sync carries it in Obj.Name.
    if (depth == 0 && rtl::SameText(p->Name, "Name")) continue;
    const std::string name = prefix + p->Name;
    try {
      vcl::TPropValue value = p->Get(obj);
      if (p->Kind != vcl::tkClass) {
        // A plain value without a setter could not be read back from the file, so it is left out.
        // Class properties pass without one, as their contents can still be set.
        if (!p->Set) continue;
        out.emplace_back(name, PropToDfm(*p, value));
        continue;
      }
      // Tested before the TObject case because the variant holds string lists as a type of their
      // own. A null list is written as an empty one.
      if (auto* lines = std::get_if<rtl::TStrings*>(&value)) {
        dfm::TDfmValue list;
        list.Type = dfm::vaList;
        if (*lines)
          for (int i = 0; i < (*lines)->Count(); ++i) list.List.push_back(dfm::TDfmValue::Utf8String((*lines)->Strings(i)));
        out.emplace_back(name + ".Strings", list);
        continue;
      }
      vcl::TObject* sub = std::get<vcl::TObject*>(value);
      // A reference is written as a name. Going into it, as for a sub-object, would write another
      // component's properties here.
      if (auto* component = dynamic_cast<vcl::TComponent*>(sub)) {
        out.emplace_back(name, dfm::TDfmValue::Identifier(GetComponentName(component)));
      } else if (!sub) {
        if (p->Set) out.emplace_back(name, dfm::TDfmValue::Identifier("nil"));
      } else if (auto* collection = dynamic_cast<vcl::TCollection*>(sub)) {
        dfm::TDfmValue items;
        items.Type = dfm::vaCollection;
        // Stays empty when no fresh item can be made, and the comparison below then finds no
        // defaults and writes all the values collected.
        std::map<std::string, std::string> defaults;
        try {
          // A fresh item tells which values are the defaults the form file leaves out.
          vcl::TPersistent* fresh = collection->AddItem();
          TValues d;
          Collect(fresh, "", d, depth + 1);
          // The fresh item leaves the collection before the real items are gone through, so it is
          // not written as one of them.
          collection->DeleteItem(collection->IndexOfItem(fresh));
          for (auto& [k, dv] : d) defaults[k] = dfm::ValueToText(dv);
        } catch (const std::exception&) {
        }
        for (int i = 0; i < collection->Count(); ++i) {
          TValues itemValues;
          Collect(collection->GetItem(i), "", itemValues, depth + 1);
          dfm::TDfmItem item;
          for (auto& [itemName, itemValue] : itemValues) {
            auto d = defaults.find(itemName);
            // Compared as text: an item whose Width equals the fresh item's and whose Text differs
            // is written with Text alone.
            if (d != defaults.end() && d->second == dfm::ValueToText(itemValue)) continue;
            item.Props.push_back({itemName, itemValue});
          }
          items.Items.push_back(std::move(item));
        }
        out.emplace_back(name, items);
      } else {
        // An owned sub-object such as Font has no block of its own in the form file; its values
        // follow as "Font.Height" and the like.
        Collect(sub, name + ".", out, depth + 1);
      }
    } catch (const std::exception&) {
    }
  }
}

// Adds to the published properties what the form file needs besides them: the place of a
// non-visual component and the event handlers noted in FMethods. The constructor's snapshots and
// Sync both use it, so they compare like with like.
TFormDesigner::TValues TFormDesigner::CurrentValues(vcl::TComponent* component) {
  TValues values;
  Collect(component, "", values, 0);
  if (!IsControl(component) && component != FRoot) {
    auto info = static_cast<uint32_t>(component->DesignInfo());
    values.emplace_back("Left", dfm::TDfmValue::Integer(static_cast<int16_t>(info & 0xFFFF)));
    values.emplace_back("Top", dfm::TDfmValue::Integer(static_cast<int16_t>(info >> 16)));
  }
  // Once ShowSurface has shown the form, its live Visible tells about the designer window. The
  // value saved before that is reported instead, or showing the designer would change the form
  // file.
  if (component == FRoot && FSurfaceUsed)
    for (auto& [name, value] : values)
      if (rtl::SameText(name, "Visible")) value = dfm::TDfmValue::Boolean(FDesignVisible);
  // A cleared event is listed too. Sync goes by the values it is given, so leaving the event out
  // would keep the old handler in the form file.
  if (auto it = FMethods.find(component); it != FMethods.end())
    for (auto& [event, handler] : it->second)
      values.emplace_back(event, dfm::TDfmValue::Identifier(handler.empty() ? "nil" : handler));
  return values;
}

// The container as it is now, while the entry's DfmParent is the one last written. A parent
// without an entry answers nullptr, and Sync then leaves DfmParent alone.
vcl::TComponent* TFormDesigner::LiveParentOf(vcl::TComponent* component) const {
  vcl::TComponent* parent = nullptr;
  if (auto* control = dynamic_cast<vcl::TControl*>(component)) {
    parent = control->Parent();
  } else if (auto* item = dynamic_cast<vcl::TMenuItem*>(component)) {
    vcl::TMenuItem* up = item->Parent();
    parent = up;
    // A menu's own entries hang under its invisible root item: the form file writes them inside the menu.
    for (vcl::TComponent* c : FOrder)
      if (auto* menu = dynamic_cast<vcl::TMenu*>(c); menu && up && menu->Items() == up) parent = menu;
  }
  return parent && Contains(parent) ? parent : nullptr;
}

// Brings the entries up to the live instances and tells whether anything to be written changed.
// Values are compared as text with the snapshot, so a property the file omits is not added merely
// because it was read.
bool TFormDesigner::Sync() {
  bool changed = false;
  for (vcl::TComponent* c : FOrder) {
    TEntry& entry = FEntries[c];
    // A component moved to another container (a new menu entry, a reparented control) is written inside it.
    if (c != FRoot && entry.Obj.Kind != dfm::okInline)
      if (vcl::TComponent* live = LiveParentOf(c); live && live != entry.DfmParent && live != c) {
        entry.DfmParent = live;
        changed = true;
      }
    if (entry.Obj.Name != c->Name()) {
      entry.Obj.Name = c->Name();
      changed = true;
    }
    for (auto& [name, value] : CurrentValues(c)) {
      const std::string text = dfm::ValueToText(value);
      auto snap = entry.Snapshot.find(name);
      if (snap != entry.Snapshot.end() && snap->second == text) continue;
      // Updated before the decisions below, so a change is dealt with once. snap still tells
      // whether the name was known before: inserting into a std::map leaves end() and other
      // iterators valid.
      entry.Snapshot[name] = text;
      if (snap == entry.Snapshot.end() && value.Type == dfm::vaNil) continue;
      // Only what changed since the form was read goes into the file; the rest stays as written.
      if (value.Type == dfm::vaNil) {
        // Remove stands on the left of || so that it runs even when changed is already true.
        changed = entry.Obj.Remove(name) || changed;
        continue;
      }
      const dfm::TDfmProperty* had = entry.Obj.Find(name);
      // The file may hold this very text already, for instance when a value is changed back to the
      // one written there after a first change; then there is nothing to write.
      if (had && dfm::ValueToText(had->Value) == text) continue;
      entry.Obj.Set(name, value);
      changed = true;
    }
  }
  return changed;
}

// Joins an entry with the entries below it, in the order of FOrder. An inline frame goes back with
// the children it was read with. The component must have an entry, since at() throws without one.
dfm::TDfmObject TFormDesigner::Assemble(vcl::TComponent* component) {
  const TEntry& entry = FEntries.at(component);
  dfm::TDfmObject obj = entry.Obj;
  if (obj.Kind == dfm::okInline) return obj;
  obj.Children.clear();
  for (vcl::TComponent* child : DfmChildrenOf(component)) obj.Children.push_back(Assemble(child));
  return obj;
}

// Sync runs first, so the answer includes changes made without a call of Modified. After Detach
// the answer is an empty object.
dfm::TDfmObject TFormDesigner::Model() {
  Sync();
  if (!FRoot) return {};
  return Assemble(FRoot);
}

std::string TFormDesigner::FormBytes() {
  return WriteFormFile(Model(), FBinary, FHeader);
}

// Narrower than Knows: true for components that have an entry of their own, false for those inside
// an inline frame. DeleteComponent and SetMethodName therefore refuse the latter.
bool TFormDesigner::Contains(const vcl::TComponent* component) const {
  return component && FEntries.count(const_cast<vcl::TComponent*>(component)) != 0;
}

vcl::TComponent* TFormDesigner::DfmParentOf(vcl::TComponent* component) const {
  auto it = FEntries.find(component);
  return it == FEntries.end() ? nullptr : it->second.DfmParent;
}

// Answers a list of its own, so DeleteComponent can go through it while ComponentFreed shrinks
// FOrder.
std::vector<vcl::TComponent*> TFormDesigner::DfmChildrenOf(vcl::TComponent* component) const {
  std::vector<vcl::TComponent*> children;
  for (vcl::TComponent* c : FOrder)
    if (c != FRoot && DfmParentOf(c) == component) children.push_back(c);
  return children;
}

// Called by the watcher while the component is being destroyed, so the pointer serves only as a
// key. The field's name is put aside in FGoneFields, because the unit is edited later, by
// SyncUnit.
void TFormDesigner::ComponentFreed(vcl::TComponent* component) {
  FAll.erase(component);
  FOrder.erase(std::remove(FOrder.begin(), FOrder.end(), component), FOrder.end());
  FEntries.erase(component);
  FMethods.erase(component);
  if (auto field = FFields.find(component); field != FFields.end()) {
    FGoneFields.push_back(field->second);
    FFields.erase(field);
  }
  FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), component), FSelection.end());
  if (component == FRoot) FRoot = nullptr;
}

vcl::TComponent* TFormDesigner::CreateComponent(vcl::TComponent* container, const std::string& typeName, int x, int y,
                                                int w, int h) {
  vcl::TComponentFactory factory = vcl::GetClass(typeName);
  if (!factory || !FRoot) return nullptr;
  // No container, or one without an entry such as a panel inside a frame, means the root.
  if (!container || !Contains(container)) container = FRoot;
  vcl::TComponent* c = factory(FRoot);
  // A form or data module is a module of its own, never a component on another.
  if (dynamic_cast<vcl::TCustomForm*>(c) || dynamic_cast<vcl::TDataModule*>(c)) {
    c->Free();
    return nullptr;
  }
  // The name is chosen against the unit as well, so CheckComponentName finds no member of that
  // name.
  c->SetName(UniqueName(FRoot, c->ClassName(), UnitText()));
  c->SetDesigning(true);
  vcl::TComponent* parent = container;
  // Only a windowed control can hold other controls, so a control dropped on a label, for
  // instance, goes to the root.
  if (IsControl(c) && !dynamic_cast<vcl::TWinControl*>(parent)) parent = FRoot;
  // Non-visual components sit on the form whatever container was named; only menus hold entries.
  const bool menu = dynamic_cast<vcl::TMenu*>(parent) || dynamic_cast<vcl::TMenuItem*>(parent);
  if (!IsControl(c) && !(menu && dynamic_cast<vcl::TMenuItem*>(c))) parent = FRoot;
  c->SetParentComponent(parent);
  Watch(c);
  FOrder.push_back(c);
  TEntry& entry = FEntries[c];
  entry.Obj.Name = c->Name();
  entry.Obj.ClassName = c->ClassName();
  entry.DfmParent = parent;
  // Taken before the bounds are set. Position and size then differ from the snapshot where the
  // caller gave new ones and go into the file, while the values the class starts with stay out.
  for (auto& [name, value] : CurrentValues(c)) entry.Snapshot[name] = dfm::ValueToText(value);
  if (auto* control = dynamic_cast<vcl::TControl*>(c)) {
    // A negative position or a size that is not positive keeps what the class chose: x = -1 with w
    // = 200 changes only the width.
    control->SetBounds(x >= 0 ? x : control->Left(), y >= 0 ? y : control->Top(), w > 0 ? w : control->Width(),
                       h > 0 ? h : control->Height());
  } else {
    // The same packing PaintTo reads: x = 16 and y = 32 give 0x00200010. Negative positions become
    // 0.
    c->SetDesignInfo(static_cast<int32_t>((static_cast<uint32_t>(std::max(y, 0)) << 16) |
                                          (static_cast<uint32_t>(std::max(x, 0)) & 0xFFFF)));
  }
  Modified();
  return c;
}

// Children go first, while their entries still name this component as the parent. The nested calls
// report their own change. The root and components inside frames are refused.
bool TFormDesigner::DeleteComponent(vcl::TComponent* component) {
  if (!Contains(component) || component == FRoot) return false;
  for (vcl::TComponent* child : DfmChildrenOf(component)) DeleteComponent(child);
  component->Free();
  Modified();
  return true;
}

// ---- IDesigner --------------------------------------------------------------------------------------------

void TFormDesigner::Modified() {
  // The change reaches the unit and the form file's bytes through DesignerChanged. Without an
  // editor there is nothing to update.
  if (FEditor) FEditor->DesignerChanged();
}

// ---- the unit in step with the form ---------------------------------------------------------------------

std::string TFormDesigner::UnitText() const {
  // Reads the source editor's text, so edits not yet saved count. Without a unit the answer is
  // empty.
  TModule* module = FEditor ? dynamic_cast<TModule*>(FEditor->GetModule().get()) : nullptr;
  TSourceEditor* unit = module ? module->SourceEditor() : nullptr;
  return unit ? unit->GetContent() : std::string();
}

void TFormDesigner::EditUnit(const std::vector<formunit::TTextEdit>& edits) {
  TModule* module = FEditor ? dynamic_cast<TModule*>(FEditor->GetModule().get()) : nullptr;
  TSourceEditor* unit = module ? module->SourceEditor() : nullptr;
  if (!unit || edits.empty()) return;
  // The writer moves forward through the old text and the offsets refer to that text, so the edits
  // must be in ascending order. Offset 10 with Count 3 copies up to 10, skips to 13 and inserts
  // the new text there.
  std::vector<formunit::TTextEdit> sorted = edits;
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.Offset < b.Offset; });
  try {
    // One writer: the designer's change of the unit is one undo step.
    rtl::IntfPtr<ota::IOTAEditWriter> writer = unit->CreateUndoableWriter();
    for (const formunit::TTextEdit& e : sorted) {
      writer->CopyTo(static_cast<int>(e.Offset));
      if (e.Count) writer->DeleteTo(static_cast<int>(e.Offset + e.Count));
      writer->Insert(e.Text.c_str());
    }
  } catch (const std::exception& e) {
    // A failure is logged and not passed on; CreateMethod therefore looks at the unit again to
    // learn whether its edit arrived.
    Log("unit of " + (FEditor ? FEditor->GetFileName() : std::string()) + " not updated: " + e.what());
  }
}

void TFormDesigner::SyncUnit() {
  if (!FRoot || !FEditor) return;
  const std::string cls = FRoot->ClassName();
  // Removals come before additions, or removing a field by name could hit one just added. UnitText
  // is read anew for each edit because the one before may have moved the offsets.
  for (const std::string& gone : FGoneFields) EditUnit(formunit::RemoveField(UnitText(), cls, gone));
  FGoneFields.clear();
  for (vcl::TComponent* c : FOrder) {
    // Inherited components are declared by the ancestor's class, so this unit gets no field for
    // them.
    if (c == FRoot || c->Name().empty() || FEntries[c].Obj.Kind == dfm::okInherited) continue;
    auto field = FFields.find(c);
    if (field == FFields.end()) {
      EditUnit(formunit::AddField(UnitText(), cls, c->Name(), c->ClassName()));
      FFields[c] = c->Name();
    } else if (field->second != c->Name()) {
      EditUnit(formunit::RenameField(UnitText(), cls, field->second, c->Name()));
      field->second = c->Name();
    }
  }
}

bool TFormDesigner::MethodExists(const std::string& name) {
  return FRoot && formunit::MethodExists(UnitText(), FRoot->ClassName(), name);
}

void TFormDesigner::CheckComponentName(const vcl::TComponent* component, const std::string& name) {
  // A form file being read names what its unit already declares.
  if (!FRoot || !component || component->ComponentState().Contains(vcl::csLoading)) return;
  // The name becomes an identifier in the unit, where a reserved word would not compile.
  if (formunit::IsReservedWord(name))
    throw vcl::EComponentError("'" + name + "' is a reserved word and cannot name a component");
  const std::string cls = FRoot->ClassName();
  const formunit::TMember member = formunit::FindMember(UnitText(), cls, name);
  if (member == formunit::TMember::None) return;
  // The component's own field is renamed with it.
  auto own = FFields.find(const_cast<vcl::TComponent*>(component));
  // FFields still holds the name before the renaming. A change of letter case alone, Button1 to
  // BUTTON1, therefore meets the component's own field and is allowed.
  if (member == formunit::TMember::Field && own != FFields.end() && rtl::SameText(own->second, name)) return;
  throw vcl::EComponentError(std::string("A ") + MemberWord(member) + " named " + name + " already exists in " + cls);
}

// Answers the name when the form class has the method afterwards and "" when the name is blank or
// the unit could not be changed. Invalid names, a clash with a field or property and unfitting
// parameters throw before the unit is touched.
std::string TFormDesigner::CreateMethod(const std::string& name, const vcl::TMethodTypeData& type) {
  if (!FRoot || rtl::Trim(name).empty()) return {};
  if (!vcl::IsValidIdent(name)) throw rtl::EConvertError("'" + name + "' is not a valid identifier");
  if (formunit::IsReservedWord(name)) throw rtl::EConvertError("'" + name + "' is a reserved word");
  const std::string unit = UnitText(), cls = FRoot->ClassName();
  const formunit::TMember member = formunit::FindMember(unit, cls, name);
  if (member == formunit::TMember::Field || member == formunit::TMember::Property)
    throw rtl::EConvertError(std::string("A ") + MemberWord(member) + " named " + name + " already exists in " + cls +
                             " - a handler needs a name of its own");
  vcl::TMethodTypeData declared;
  // A method that exists may serve as the handler, but only with the event's parameters; one that
  // fits is answered below without an edit.
  if (formunit::DeclaredMethod(unit, cls, name, declared) && !formunit::SameParameters(declared, type))
    throw rtl::EConvertError("The method " + name + ParameterText(declared) + " does not fit " + type.TypeName + " " +
                             ParameterText(type));
  if (MethodExists(name)) return name;
  EditUnit(formunit::CreateMethod(UnitText(), FRoot->ClassName(), name, type, FInheritedForm));
  return MethodExists(name) ? name : std::string();
}

void TFormDesigner::DeleteSelection(bool deleteAll) {
  const std::vector<vcl::TPersistent*> selected = FSelection;
  for (vcl::TPersistent* item : selected) {
    auto* c = dynamic_cast<vcl::TComponent*>(item);
    // An earlier deletion may have taken this one with it.
    if (c && Contains(c) && c != FRoot && !c->ComponentState().Contains(vcl::csAncestor)) DeleteComponent(c);
    // Without deleteAll the loop ends after the first selected item, whether or not that one could
    // be deleted.
    if (!deleteAll) break;
  }
}

// Frames and data modules are no forms, so for them this does nothing. Showing a surface that is
// already shown only brings it to the front.
void TFormDesigner::ShowSurface(bool show) {
  auto* form = dynamic_cast<vcl::TCustomForm*>(FRoot);
  if (!form) return;
  if (!show) {
    if (FSurfaceShown) form->Hide();
    FSurfaceShown = false;
    return;
  }
  if (!FSurfaceShown) {
    // Showing the surface is no change of the form: it keeps its place and its stored Visible.
    if (!FSurfaceUsed) FDesignVisible = form->Visible();
    FSurfaceUsed = FSurfaceShown = true;
    const vcl::TRect at = form->BoundsRect();
    form->Show();
    // Puts back the bounds read before Show, in case showing moved the form; the difference would
    // otherwise count as an edit of its position.
    form->SetBounds(at.Left, at.Top, at.Width(), at.Height());
  }
  vcl::SetForegroundWindow(form->Handle());
}

TFormDesigner* TFormDesigner::LinkedDesigner(const std::string& rootName) const {
  TIde* ide = TIde::Instance();
  if (!ide) return nullptr;
  TModuleManager& modules = ide->Modules();
  for (int i = 0; i < modules.Count(); ++i) {
    TModule* m = modules.Module(i);
    TFormEditor* form = m ? m->FormEditor() : nullptr;
    if (!form || form == FEditor) continue;
    TFormDesigner* d = form->Designer();
    if (d && d->FRoot && rtl::SameText(d->FRoot->Name(), rootName)) return d;
  }
  return nullptr;
}

// "Form1.Button1" asked of Form1 itself drops the first part, while "DataModule1.Query1" goes to
// the open form whose root is DataModule1. A plain name is the root or one of the components it
// owns.
vcl::TComponent* TFormDesigner::GetComponent(const std::string& name) {
  if (!FRoot || name.empty()) return nullptr;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const std::string module = name.substr(0, dot), rest = name.substr(dot + 1);
    if (rtl::SameText(module, FRoot->Name())) return GetComponent(rest);
    TFormDesigner* linked = LinkedDesigner(module);
    return linked ? linked->GetComponent(rest) : nullptr;
  }
  if (rtl::SameText(FRoot->Name(), name)) return FRoot;
  return FRoot->FindComponent(name);
}

// The reverse of GetComponent: a plain name for a component of this form and "DataModule1.Query1"
// for one elsewhere, with the outermost owner as the module. A component without an owner gives
// just its name.
std::string TFormDesigner::GetComponentName(vcl::TComponent* component) {
  if (!component) return {};
  if (Knows(component)) return component->Name();
  // A component of another module is named with its module's root.
  vcl::TComponent* top = component;
  while (top->Owner()) top = top->Owner();
  return top == component ? component->Name() : top->Name() + "." + component->Name();
}

// Offers plain names of this form first, then dotted ones that GetComponent can resolve. accepts
// decides for each component whether proc is called with it.
void TFormDesigner::GetComponentNames(const std::function<bool(const vcl::TObject*)>& accepts,
                                      const ota::TGetStrProc& proc) {
  if (!FRoot) return;
  for (int i = 0; i < FRoot->ComponentCount(); ++i) {
    vcl::TComponent* c = FRoot->Components(i);
    if (accepts(c)) proc(c->Name());
  }
  // Components of open data modules can be referenced as "Module.Component".
  TIde* ide = TIde::Instance();
  if (!ide) return;
  for (int m = 0; m < ide->Modules().Count(); ++m) {
    TModule* module = ide->Modules().Module(m);
    TFormEditor* form = module ? module->FormEditor() : nullptr;
    if (!form || form == FEditor) continue;
    TFormDesigner* d = form->Designer();
    if (!d || !dynamic_cast<vcl::TDataModule*>(d->FRoot)) continue;
    for (int i = 0; i < d->FRoot->ComponentCount(); ++i) {
      vcl::TComponent* c = d->FRoot->Components(i);
      if (accepts(c)) proc(d->FRoot->Name() + "." + c->Name());
    }
  }
}

// Without add the old selection goes even when instance is null, so that call clears it. An
// instance that is already selected is not added twice and keeps its place.
void TFormDesigner::Select(vcl::TPersistent* instance, bool add) {
  if (!add) FSelection.clear();
  if (instance && std::find(FSelection.begin(), FSelection.end(), instance) == FSelection.end())
    FSelection.push_back(instance);
}

void TFormDesigner::SelectComponent(vcl::TPersistent* instance) { Select(instance, false); }

void TFormDesigner::GetSelections(const rtl::IntfPtr<ota::IDesignerSelections>& list) {
  if (!list) return;
  for (vcl::TPersistent* p : FSelection) list->Add(p);
}

void TFormDesigner::SetSelections(const rtl::IntfPtr<ota::IDesignerSelections>& list) {
  FSelection.clear();
  if (!list) return;
  // Goes through Select so that null entries and duplicates of the list do not enter the
  // selection.
  for (int i = 0; i < list->Count(); ++i) Select(list->Get(i), true);
}

void TFormDesigner::ClearSelection() { FSelection.clear(); }

std::string TFormDesigner::GetMethodName(vcl::TComponent* component, const std::string& eventName) {
  auto it = FMethods.find(component);
  if (it == FMethods.end()) return {};
  for (auto& [event, handler] : it->second)
    if (rtl::SameText(event, eventName)) return handler;
  return {};
}

// Records the handler without calling Modified; the form file takes it up at the next Sync. An
// empty handler clears the event but keeps it in the table, which CurrentValues needs.
void TFormDesigner::SetMethodName(vcl::TComponent* component, const std::string& eventName, const std::string& handler) {
  if (!Contains(component)) return;
  FMethods[component][eventName] = handler;
}

// ---- IOTAComponent ----------------------------------------------------------------------------------------

namespace {

// A handle that may outlive its component. The methods fetch the pointer through Live() on each
// call and answer empty, false, 0 or nullptr when it is gone.
class TOTAComponent : public rtl::TInterfacedObject<ota::IOTAComponent> {
 public:
  TOTAComponent(TFormEditor* editor, vcl::TComponent* component) : FEditor(editor), FComponent(component) {}
  std::string GetComponentType() override {
    vcl::TComponent* c = Live();
    return c ? c->ClassName() : std::string();
  }
  vcl::TComponent* GetComponentHandle() override { return Live(); }
  rtl::IntfPtr<ota::IOTAComponent> GetParent() override {
    vcl::TComponent* c = Live();
    if (!c) return nullptr;
    vcl::TComponent* parent = FEditor->Designer()->DfmParentOf(c);
    return parent ? new TOTAComponent(FEditor.get(), parent) : nullptr;
  }
  bool IsTControl() override { return IsControl(Live()); }
  bool Select(bool addToSelection) override {
    vcl::TComponent* c = Live();
    if (!c) return false;
    FEditor->Designer()->Select(c, addToSelection);
    return true;
  }
  bool Focus(bool addToSelection) override { return Select(addToSelection); }
  bool Delete() override {
    vcl::TComponent* c = Live();
    return c && FEditor->Designer()->DeleteComponent(c);
  }
  int GetComponentCount() override {
    vcl::TComponent* c = Live();
    return c ? static_cast<int>(FEditor->Designer()->DfmChildrenOf(c).size()) : 0;
  }
  rtl::IntfPtr<ota::IOTAComponent> GetComponent(int index) override {
    vcl::TComponent* c = Live();
    if (!c) return nullptr;
    auto children = FEditor->Designer()->DfmChildrenOf(c);
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    return new TOTAComponent(FEditor.get(), children[static_cast<size_t>(index)]);
  }

 private:
  // The instance while it is still part of the form; the editor outlives its components' wrappers only
  // through the module, which answers nothing once closed.
  vcl::TComponent* Live() {
    TFormDesigner* d = FEditor && FEditor->GetModule() ? FEditor->Designer() : nullptr;
    if (!d) return nullptr;
    // Knows only compares addresses, so a freed component is not touched. It also accepts
    // components inside frames, for which GetParent answers nullptr because they have no entry.
    return d->Knows(FComponent) ? FComponent : nullptr;
  }
  rtl::IntfPtr<TFormEditor> FEditor;
  vcl::TComponent* FComponent;
};

}  // namespace

// ---- the form editor's designer side ----------------------------------------------------------------------

namespace {
// The form file of an edited text, in the kind of the file it replaces (binary behind the same header).
std::string StoredForm(TFormDesigner* designer, const std::string& bytes, const dfm::TDfmObject& model) {
  if (designer) return WriteFormFile(model, designer->ReadAsBinary(), designer->ResourceHeader());
  // Without a designer nobody kept a resource header, so the present bytes decide between text and
  // binary and a binary form goes out without one.
  return WriteFormFile(model, dfm::IsBinaryDfm(bytes), std::nullopt);
}
}  // namespace

// Builds the designer on first use from the form's bytes and the unit's present text. A failure is
// remembered, so a form that does not read is not tried again at each call; Close clears that
// mark.
TFormDesigner* TFormEditor::Designer() {
  if (FDesigner || FDesignerFailed || !FModule) return FDesigner;
  try {
    std::string source;
    if (TSourceEditor* unit = FModule->SourceEditor()) source = unit->GetContent();
    FDesigner = new TFormDesigner(this, FBytes, source);
    FDesignerRef = FDesigner;
  } catch (const std::exception& e) {
    FDesignerFailed = true;
    Log("cannot design " + FFileName + ": " + e.what());
  }
  return FDesigner;
}

void TFormEditor::DesignerChanged() {
  if (!FDesigner || !FModule) return;
  // The unit is edited first, then the form file is compared. Sync both updates the entries and
  // tells whether the bytes must be written anew.
  FDesigner->SyncUnit();
  // Nothing differs and the editor was unmodified: it is only marked as modified, and FBytes stays
  // exactly as it was read.
  if (!FDesigner->Sync() && !FModified) {
    FModified = true;
    FModule->NotifyModified();
    return;
  }
  FBytes = FDesigner->FormBytes();
  FModified = true;
  FModule->NotifyModified();
}

void TFormEditor::Close() {
  if (FTextView) FTextView->Detach();
  FTextView = nullptr;
  if (FDesigner) {
    // Detach comes before the reference is dropped, because someone else may still hold the
    // designer; what they keep then has no form behind it.
    FDesigner->Detach();
    FDesigner = nullptr;
    FDesignerRef = nullptr;
  }
  FDesignerFailed = false;
}

rtl::IntfPtr<ota::IOTAComponent> TFormEditor::GetRootComponent() {
  TFormDesigner* d = Designer();
  if (!d || !d->GetRoot()) return nullptr;
  return new TOTAComponent(this, d->GetRoot());
}

rtl::IntfPtr<ota::IOTAComponent> TFormEditor::FindComponent(const std::string& name) {
  TFormDesigner* d = Designer();
  if (!d || !d->GetRoot() || name.empty()) return nullptr;
  // Asks the root directly, without the cases for the root's own name and for "Module.Component"
  // that TFormDesigner::GetComponent has.
  vcl::TComponent* c = d->GetRoot()->FindComponent(name);
  return c ? new TOTAComponent(this, c) : nullptr;
}

rtl::IntfPtr<ota::IOTAComponent> TFormEditor::GetComponentFromHandle(vcl::TComponent* component) {
  TFormDesigner* d = Designer();
  if (!d || !component) return nullptr;
  rtl::IntfPtr<ota::IOTAComponent> c = new TOTAComponent(this, component);
  // The wrapper's own check decides: a component this form's designer does not know has no handle,
  // and the answer is nullptr.
  return c->GetComponentHandle() ? c : nullptr;
}

int TFormEditor::GetSelCount() {
  TFormDesigner* d = Designer();
  return d ? static_cast<int>(d->Selection().size()) : 0;
}

rtl::IntfPtr<ota::IOTAComponent> TFormEditor::GetSelComponent(int index) {
  TFormDesigner* d = Designer();
  if (!d || index < 0 || index >= static_cast<int>(d->Selection().size())) return nullptr;
  // The selection can hold objects that are not components, such as a collection's items. They
  // count in GetSelCount but answer nullptr here.
  auto* c = dynamic_cast<vcl::TComponent*>(d->Selection()[static_cast<size_t>(index)]);
  return c ? new TOTAComponent(this, c) : nullptr;
}

rtl::IntfPtr<ota::IOTAComponent> TFormEditor::CreateComponent(const rtl::IntfPtr<ota::IOTAComponent>& container,
                                                              const std::string& typeName, int x, int y, int w, int h) {
  TFormDesigner* d = Designer();
  if (!d) return nullptr;
  vcl::TComponent* c = d->CreateComponent(container ? container->GetComponentHandle() : nullptr, typeName, x, y, w, h);
  return c ? new TOTAComponent(this, c) : nullptr;
}

rtl::IntfPtr<ota::IDesigner> TFormEditor::GetFormDesigner() { return Designer(); }

void TFormEditor::GetFormResource(std::string& stream) {
  TFormDesigner* d = Designer();
  // With a designer the answer is binary whatever the file's kind, and includes changes not yet
  // saved. Without one the bytes go out as they are.
  stream = d ? dfm::WriteDfmBinary(d->Model()) : FBytes;
}

// Switches between the designer and the form as text: the first call opens the text view, the next
// reads it back and closes it. When the text does not read, the answer is false and the view stays
// open.
bool TFormEditor::SwapView(std::string* error) {
  if (!FModule) return false;
  if (!FTextView) {
    TFormDesigner* d = Designer();
    // A form that cannot be designed shows its bytes as they are, so its text can be corrected
    // here.
    std::string text = d ? dfm::WriteDfmText(d->Model()) : FBytes;
    FTextView = new TSourceEditor(FModule, FFileName, TBufferText{std::move(text), TFileEncoding::feAnsi});
    return true;
  }
  const std::string text = FTextView->GetContent();
  const bool edited = FTextView->GetModified();
  std::string bytes;
  try {
    dfm::TDfmObject model = dfm::ReadDfmText(text);
    // Written before the text view goes, so a form the file's kind cannot hold keeps the text to mend.
    if (edited) bytes = StoredForm(FDesigner, FBytes, model);
  } catch (const dfm::EDfmError& e) {
    if (error) *error = e.Message();
    Log("form text of " + FFileName + " does not read: " + e.Message());
    return false;
  }
  FTextView->Detach();
  FTextView = nullptr;
  // Text that was not edited leaves the existing designer in place, with its selection.
  if (!edited) return true;
  // The edited text becomes the form: the designer is built anew from it.
  FBytes = std::move(bytes);
  // FBytes is set before this because Designer() reads it. Close must come in between, as it drops
  // the old designer and the failure mark, either of which would keep Designer() from building a
  // new one.
  Close();
  Designer();
  FModified = true;
  FModule->NotifyModified();
  return true;
}

void TFormEditor::BeforeSave() {
  // Edited text goes before the designer, whose model does not know the edits. If the text does
  // not read, the exception goes to the caller before FBytes is assigned.
  if (FTextView && FTextView->GetModified()) {
    FBytes = StoredForm(FDesigner, FBytes, dfm::ReadDfmText(FTextView->GetContent()));
    FTextView->SetModified(false);
    Close();
  } else if (FDesigner) {
    FBytes = FDesigner->FormBytes();
  }
}

// ---- the swap command ---------------------------------------------------------------------------------------

namespace {

// Gives the action's handler an object to live on. The main form owns it, so it is freed along
// with the form.
class TDesignerCommands : public vcl::TComponent {
 public:
  TDesignerCommands(vcl::TComponent* owner, TIde& ide) : vcl::TComponent(owner), FIde(ide) {}
  void SwapExecute(vcl::TObject*) {
    // The module is looked up at each execution, since the current one changes. Without a module
    // or a form the command does nothing, and a text that does not read is reported through
    // SwapView's log line alone.
    TModule* module = FIde.Modules().Current();
    if (module && module->FormEditor()) module->FormEditor()->SwapView();
  }

 private:
  TIde& FIde;
};

}  // namespace

void AddDesignerActions(TIde& ide) {
  // The handler object and the action have the same owner, the main form, so neither needs to be
  // freed here.
  auto* commands = new TDesignerCommands(ide.MainForm(), ide);
  auto* action = new vcl::TAction(ide.MainForm());
  action->SetName("ViewSwapSourceFormCommand");
  action->SetCaption("Toggle Form/&Unit");
  action->SetCategory("View");
  action->SetActionList(ide.ActionList());
  action->OnExecute = vcl::TNotifyEvent::Bind<&TDesignerCommands::SwapExecute>(commands);
}

}  // namespace ide
