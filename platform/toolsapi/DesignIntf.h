// The form designer's interfaces: IDesigner, its selection lists, and the native side of a form editor.
#pragma once

#include <functional>
#include <string>

#include "rtl/Interface.h"
#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Classes.h"
#include "vcl/MethodTypes.h"

ZANT_PLATFORM_BEGIN
namespace ota {

// The components selected in a designer, in selection order.
struct IDesignerSelections : IInterface {
  RTL_INTERFACE(IInterface, "{7ED7BF30-E349-11D3-AB4A-00C04FB17A72}");
  virtual int Add(vcl::TPersistent* item) = 0;
  virtual int Count() = 0;
  virtual vcl::TPersistent* Get(int index) = 0;  // nullptr out of range
};
IntfPtr<IDesignerSelections> CreateSelectionList();

// Receives one component name of GetComponentNames.
using TGetStrProc = std::function<void(const std::string& name)>;

struct IDesigner : IInterface {
  RTL_INTERFACE(IInterface, "{A29C6480-D4AF-11D3-BA96-0080C78ADCDB}");
  // Tells the designer the form changed (it writes the form anew and marks the module modified).
  virtual void Modified() = 0;
  virtual vcl::TComponent* GetRoot() = 0;
  // A component of the form by name, or of a linked module written "Module.Component"; nullptr when none.
  virtual vcl::TComponent* GetComponent(const std::string& name) = 0;
  // The name a reference shows: the component's name, qualified with its module for a linked module's.
  virtual std::string GetComponentName(vcl::TComponent* component) = 0;
  // Every component of the form and of linked modules that accepts says fits, in form order.
  virtual void GetComponentNames(const std::function<bool(const vcl::TObject*)>& accepts, const TGetStrProc& proc) = 0;
  virtual void SelectComponent(vcl::TPersistent* instance) = 0;
  virtual void GetSelections(const IntfPtr<IDesignerSelections>& list) = 0;
  virtual void SetSelections(const IntfPtr<IDesignerSelections>& list) = 0;
  virtual void ClearSelection() = 0;
  // The handler name an event property of a component holds in the form ("btnAddClick"), empty when none.
  virtual std::string GetMethodName(vcl::TComponent* component, const std::string& eventName) = 0;
  virtual void SetMethodName(vcl::TComponent* component, const std::string& eventName, const std::string& handler) = 0;
  // The form class declares a method of that name (ignoring case).
  virtual bool MethodExists(const std::string& name) { (void)name; return false; }
  // The method an event of the type binds to: the form class's method of that name when it has one, else a new
  // one whose declaration and empty implementation the designer writes into the unit (with "inherited;" in a
  // form that inherits another). Returns the method's name, empty for an empty name (the nil method) and when
  // the unit does not take it.
  virtual std::string CreateMethod(const std::string& name, const vcl::TMethodTypeData& type) {
    (void)name, (void)type;
    return {};
  }
  // Deletes the selected components with what they own and hold; deleteAll false deletes only the first.
  virtual void DeleteSelection(bool deleteAll) { (void)deleteAll; }
};

// The native side of a form editor: its designer and its form as a resource.
struct INTAFormEditor : IInterface {
  RTL_INTERFACE(IInterface, "{56931EB9-329A-4F9C-8F57-0C5B3B8D4E2A}");
  virtual IntfPtr<IDesigner> GetFormDesigner() = 0;
  // Writes the form as the IDE keeps it in a unit's resource: the binary "TPF0" form.
  virtual void GetFormResource(std::string& stream) = 0;
};

}  // namespace ota
ZANT_PLATFORM_END
