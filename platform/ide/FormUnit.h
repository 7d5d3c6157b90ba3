// The form's unit kept in step with the designer: the form class's component fields and the event handlers
// the designer creates, found and edited in the unit's UTF-8 text. All positions are byte offsets.
#pragma once

#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/MethodTypes.h"

ZANT_PLATFORM_BEGIN
namespace ide::formunit {

// One change of the text: Count bytes at Offset become Text.
struct TTextEdit {
  size_t Offset = 0;
  size_t Count = 0;
  std::string Text;
};

// Where the form class's declaration lies ("TfrmMain = class(TForm)" up to its "end;"): Body is the start of
// the line after the header; FieldsEnd the start of the first line of the first section that is no field
// (a method, a property, a visibility keyword or the end); SectionEnd the start of the line that ends the
// first (published) section; End the start of the class's "end;" line. Found false when the unit does not
// declare the class.
struct TClassSpan {
  bool Found = false;
  size_t Body = 0, FieldsEnd = 0, SectionEnd = 0, End = 0;
};
TClassSpan FindClass(const std::string& source, const std::string& className);

// "\r\n" when the text holds one, else "\n".
std::string LineBreakOf(const std::string& source);

// The edit that declares "Name: TypeName;" after the class's last field of its first section; none when the
// class is missing or already has a field of that name (ignoring case).
std::vector<TTextEdit> AddField(const std::string& source, const std::string& className, const std::string& name,
                                const std::string& typeName);
// The edit that removes the field's line from the first section (only a line that declares it alone).
std::vector<TTextEdit> RemoveField(const std::string& source, const std::string& className, const std::string& name);
// The edit that renames the field; none when it is not declared or the new name already is.
std::vector<TTextEdit> RenameField(const std::string& source, const std::string& className, const std::string& from,
                                   const std::string& to);

// The class declares a method (procedure or function) of that name, ignoring case.
bool MethodExists(const std::string& source, const std::string& className, const std::string& name);

// Delphi's reserved words, with the visibility words that are reserved inside a class declaration; ignoring case.
bool IsReservedWord(const std::string& word);

// What the class declares under a name (ignoring case) in any of its sections: a field (also a class variable,
// a constant or a nested type), a method or a property.
enum class TMember { None, Field, Method, Property };
TMember FindMember(const std::string& source, const std::string& className, const std::string& name);

// The parameters (and the result of a function) of a method the class declares, as its declaration writes
// them; false when the class declares no method of that name.
bool DeclaredMethod(const std::string& source, const std::string& className, const std::string& name,
                    vcl::TMethodTypeData& type);
// The same parameter modifiers and types, and the same result, whatever the names (units in front of a type
// name are left aside: "System.TObject" is TObject).
bool SameParameters(const vcl::TMethodTypeData& a, const vcl::TMethodTypeData& b);
// The edits that declare a new handler at the end of the class's first section and write its implementation
// before the unit's "initialization" or final "end.": an empty body, or "inherited;" for a form that inherits
// another form. None when the class or the final "end." is missing.
std::vector<TTextEdit> CreateMethod(const std::string& source, const std::string& className, const std::string& name,
                                    const vcl::TMethodTypeData& type, bool inheritedForm);

}  // namespace ide::formunit
ZANT_PLATFORM_END
