// The headless IDE's form designer: a form's live design-time instances built from its form file through the
// class registry, the form file kept in step with them, selections, IDesigner and the IOTAComponent objects.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dfm/Dfm.h"
#include "ide/FormUnit.h"
#include "rtl/Platform.h"
#include "toolsapi/DesignIntf.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TFormEditor;
class TIde;

class TFormDesigner;

// A design root lets its designer check the names given to the components it owns: the unit's form class must
// be able to declare their fields.
class TDesignRoot {
 public:
  TFormDesigner* NameChecker = nullptr;

 protected:
  void CheckRename(vcl::TComponent* component, const std::string& newName) const;
};

// Design-time instances answer the class name their form file declares ("TfrmMain", or a package's class the
// headless VCL does not know), while behaving as the nearest class it has.
class TDesignForm : public vcl::TForm, public TDesignRoot {
 public:
  TDesignForm(vcl::TComponent* owner, std::string className) : vcl::TForm(owner), FClassName(std::move(className)) {}
  std::string ClassName() const override { return FClassName; }
  void ValidateRename(vcl::TComponent* component, const std::string& curName, const std::string& newName) override {
    vcl::TForm::ValidateRename(component, curName, newName);
    CheckRename(component, newName);
  }
  // The designer surface: the form with the designer's grid dots and, above its controls, the icons of its
  // non-visual components.
  void PaintTo(vcl::TCanvas& canvas, int x, int y) override;

 protected:
  void PaintControl(vcl::TCanvas& canvas) override;

 private:
  std::string FClassName;
};

class TDesignFrame : public vcl::TFrame, public TDesignRoot {
 public:
  TDesignFrame(vcl::TComponent* owner, std::string className, bool isInline);
  std::string ClassName() const override { return FClassName; }
  void ValidateRename(vcl::TComponent* component, const std::string& curName, const std::string& newName) override {
    vcl::TFrame::ValidateRename(component, curName, newName);
    CheckRename(component, newName);
  }

 private:
  std::string FClassName;
};

class TDesignDataModule : public vcl::TDataModule, public TDesignRoot {
 public:
  TDesignDataModule(vcl::TComponent* owner, std::string className)
      : vcl::TDataModule(owner), FClassName(std::move(className)) {}
  std::string ClassName() const override { return FClassName; }
  void ValidateRename(vcl::TComponent* component, const std::string& curName, const std::string& newName) override {
    vcl::TDataModule::ValidateRename(component, curName, newName);
    CheckRename(component, newName);
  }

 private:
  std::string FClassName;
};

// A control or component of a class that no package registered with a factory.
class TDesignControl : public vcl::TCustomControl {
 public:
  TDesignControl(vcl::TComponent* owner, std::string className)
      : vcl::TCustomControl(owner), FClassName(std::move(className)) {}
  std::string ClassName() const override { return FClassName; }

 private:
  std::string FClassName;
};

class TDesignComponent : public vcl::TComponent {
 public:
  TDesignComponent(vcl::TComponent* owner, std::string className)
      : vcl::TComponent(owner), FClassName(std::move(className)) {}
  std::string ClassName() const override { return FClassName; }

 private:
  std::string FClassName;
};

class TDesignWatcher;

// One form in the designer. The form file's model stays the truth for what the designer does not know
// (properties of unknown classes, the inside of inline frames): a change made on the instances is written into
// the model at Modified, so an untouched form is written back byte for byte.
class TFormDesigner : public rtl::TInterfacedObject<ota::IDesigner> {
 public:
  // Builds the instances; raises dfm::EDfmError for a damaged form file. unitSource (may be empty) tells the
  // root's ancestor ("= class(TFrame)").
  TFormDesigner(TFormEditor* editor, std::string_view formBytes, const std::string& unitSource);
  ~TFormDesigner() override;

  // IDesigner
  void Modified() override;
  vcl::TComponent* GetRoot() override { return FRoot; }
  vcl::TComponent* GetComponent(const std::string& name) override;
  std::string GetComponentName(vcl::TComponent* component) override;
  void GetComponentNames(const std::function<bool(const vcl::TObject*)>& accepts, const ota::TGetStrProc& proc) override;
  void SelectComponent(vcl::TPersistent* instance) override;
  void GetSelections(const rtl::IntfPtr<ota::IDesignerSelections>& list) override;
  void SetSelections(const rtl::IntfPtr<ota::IDesignerSelections>& list) override;
  void ClearSelection() override;
  std::string GetMethodName(vcl::TComponent* component, const std::string& eventName) override;
  void SetMethodName(vcl::TComponent* component, const std::string& eventName, const std::string& handler) override;
  bool MethodExists(const std::string& name) override;
  // Raises for a name that is no identifier or a reserved word, that the form class uses for a field or a
  // property, or that names a method whose parameters are not those of the event type.
  std::string CreateMethod(const std::string& name, const vcl::TMethodTypeData& type) override;
  void DeleteSelection(bool deleteAll) override;

  // ---- the IDE's side ----
  // Writes what changed on the instances into the model; true when the model changed.
  bool Sync();
  // The form file as the model holds it (after Sync): text, or binary when the file was read as binary.
  dfm::TDfmObject Model();
  std::string FormBytes();
  bool ReadAsBinary() const { return FBinary; }
  // The resource header a binary form file had on disk, written back in front of it.
  const std::optional<dfm::TResourceHeader>& ResourceHeader() const { return FHeader; }
  // The components of the form in form-file order (the root first), without those inside inline frames.
  const std::vector<vcl::TComponent*>& Components() const { return FOrder; }
  bool Contains(const vcl::TComponent* component) const;
  // Any live component of the form, also those inside inline frames.
  bool Knows(const vcl::TComponent* component) const;
  // The component the form file writes this one inside; nullptr for the root.
  vcl::TComponent* DfmParentOf(vcl::TComponent* component) const;
  std::vector<vcl::TComponent*> DfmChildrenOf(vcl::TComponent* component) const;
  // A new component of a registered class inside container (the root when nullptr), named like "Button1".
  vcl::TComponent* CreateComponent(vcl::TComponent* container, const std::string& typeName, int x, int y, int w, int h);
  bool DeleteComponent(vcl::TComponent* component);
  const std::vector<vcl::TPersistent*>& Selection() const { return FSelection; }
  void Select(vcl::TPersistent* instance, bool add);
  // The editor is going away: the instances are freed and the designer answers nothing afterwards.
  void Detach();
  // Called by the watcher when a component of the form is freed.
  void ComponentFreed(vcl::TComponent* component);
  // The root form inherits another form of the project ("inherited frmBase: TfrmBase").
  bool InheritedForm() const { return FInheritedForm; }
  // The unit's form class follows the components: fields of new components are declared, of renamed ones
  // renamed and of deleted ones removed.
  void SyncUnit();
  // The designer surface: the root form shown as its own window while the module's design view is in front
  // (frames and data modules have none).
  void ShowSurface(bool show);
  // Raises EComponentError when the form class cannot declare a field of that name for the component: a
  // reserved word, or a name the class already uses for another field, a method or a property.
  void CheckComponentName(const vcl::TComponent* component, const std::string& name);

 private:
  struct TEntry {
    dfm::TDfmObject Obj;  // the object's own properties; Children only for inline frames (kept as read)
    vcl::TComponent* DfmParent = nullptr;
    std::map<std::string, std::string> Snapshot;  // property name -> value text, as last written to the model
  };
  vcl::TComponent* Build(const dfm::TDfmObject& obj, vcl::TComponent* owner, vcl::TComponent* dfmParent,
                         bool inlineInside, int depth);
  vcl::TComponent* NewInstance(const dfm::TDfmObject& obj, vcl::TComponent* owner, bool isRoot);
  void LoadInlineFrame(vcl::TComponent* frame, const dfm::TDfmObject& obj, int depth);
  void ApplyProps(vcl::TObject* target, const std::vector<dfm::TDfmProperty>& props, vcl::TComponent* component);
  void ApplyProp(vcl::TObject* target, const dfm::TDfmProperty& prop, vcl::TComponent* component);
  void ResolveFixups();
  // Property name and value as the form file would hold them, in the order the property tables give.
  using TValues = std::vector<std::pair<std::string, dfm::TDfmValue>>;
  TValues CurrentValues(vcl::TComponent* component);
  void Collect(vcl::TObject* obj, const std::string& prefix, TValues& out, int depth);
  dfm::TDfmObject Assemble(vcl::TComponent* component);
  void Watch(vcl::TComponent* component);
  TFormDesigner* LinkedDesigner(const std::string& rootName) const;
  std::string UnitText() const;
  // The container a component sits in now (parent control, menu or menu entry), when it is on the form.
  vcl::TComponent* LiveParentOf(vcl::TComponent* component) const;
  void EditUnit(const std::vector<formunit::TTextEdit>& edits);

  struct TFixup {
    vcl::TObject* Target;
    std::string Prop, Name;
  };
  TFormEditor* FEditor;
  vcl::TComponent* FRoot = nullptr;
  std::string FRootClass;
  std::string FFolder;  // where inline frames' own form files are looked for
  bool FBinary = false;
  std::optional<dfm::TResourceHeader> FHeader;
  std::vector<vcl::TComponent*> FOrder;
  std::set<vcl::TComponent*> FAll;
  std::map<vcl::TComponent*, TEntry> FEntries;
  std::map<vcl::TComponent*, std::map<std::string, std::string>> FMethods;
  std::vector<vcl::TPersistent*> FSelection;
  std::vector<TFixup> FFixups;
  TDesignWatcher* FWatcher = nullptr;
  bool FInheritedForm = false;
  bool FSurfaceShown = false, FSurfaceUsed = false;
  bool FDesignVisible = false;  // the root's Visible as the form file has it, while the surface shows the form
  std::map<vcl::TComponent*, std::string> FFields;  // the field name the unit declares for each component
  std::vector<std::string> FGoneFields;             // fields of deleted components, removed at the next sync
};

// Adds "ViewSwapSourceFormCommand" (switches the module in front between its designer and the form's text).
void AddDesignerActions(TIde& ide);

// The design-time value of one published property as form-file text ("clRed", "[akLeft, akTop]", "'Text'"),
// and back; used by the designer and by tools that show values. TextToProp raises EConvertError for a value
// that does not fit.
dfm::TDfmValue PropToDfm(const vcl::TPropInfo& info, const vcl::TPropValue& value);
vcl::TPropValue DfmToProp(const vcl::TPropInfo& info, const dfm::TDfmValue& value);

}  // namespace ide
ZANT_PLATFORM_END
