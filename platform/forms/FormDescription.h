// The text form of a form description: nested objects, each with a name, a
// class and property assignments.
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     Anchors = [akLeft, akTop]
//     object Memo1: TMemo
//       Lines.Strings = (
//         'Memo1')
//     end
//   end
//
// Values are integers, quoted strings ('it''s', with #13#10-style character
// codes between quoted parts), identifiers (True, clBtnFace, FormCreate),
// sets of identifiers in brackets and lists of strings in parentheses.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A form description that cannot be loaded: bad syntax, an unknown class,
// property or value, or a name the form cannot bind.
class EFormDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFormValue {
    enum class TKind { Integer, String, Identifier, Set, StringList };
    TKind Kind = TKind::Integer;
    std::int64_t Integer = 0;
    std::string Text;                // a string's bytes, or an identifier
    std::vector<std::string> Items;  // a set's identifiers, or a list's strings
    int Line = 0;
};

struct TFormProperty {
    std::string Name;  // may be dotted: Font.Name, Lines.Strings
    TFormValue Value;
};

struct TFormObjectDescription {
    std::string Name;
    std::string ClassName;
    std::vector<TFormProperty> Properties;
    std::vector<TFormObjectDescription> Children;
    int Line = 0;
};

// How deep objects may nest, the outermost counting as 1: far more than a
// window needs, far less than would strain the stack.
constexpr int MaxFormObjectDepth = 64;

// Throws EFormDescriptionError naming the line of the first fault, deeper
// nesting than MaxFormObjectDepth included.
TFormObjectDescription ParseFormDescription(std::string_view Text);

// Typed reads of a value; each throws EFormDescriptionError naming the
// property and line when the value is of another kind.
std::int64_t FormInteger(const TFormProperty& Property);
std::string FormString(const TFormProperty& Property);
std::string FormIdentifier(const TFormProperty& Property);
bool FormBoolean(const TFormProperty& Property);
std::vector<std::string> FormSet(const TFormProperty& Property);
std::vector<std::string> FormStringList(const TFormProperty& Property);

// Throws EFormDescriptionError "form description, line 12: What": the form
// every fault found at a line of the text is told in.
[[noreturn]] void FormLineError(int Line, const std::string& What);

// An error about Property, with its line: "line 12: Font.Height: ...".
[[noreturn]] void FormPropertyError(const TFormProperty& Property, const std::string& What);
