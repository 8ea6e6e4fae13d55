// SPDX-License-Identifier: MIT
// A bounded reader of JSON text that keeps only what its caller's shape
// names: the values of the named members of kept objects and the elements
// of kept arrays; everything else is checked as JSON and skipped as it
// streams past, so a large file costs its parse and nothing more. It knows
// nothing of what the text is for: the caller's schema gives the shape and
// the limits, and words the faults.
// Pure: it works on strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

enum class TJsonKind { Missing, Null, Boolean, String, Array, Object, Unsigned, Integer, Float };

// A value as read. Kind is Missing for a member that is not there. Of a
// kept object, Members holds the members its shape names, in the file's
// order; of a kept array, Elements holds its elements, at most the shape's
// MaxElements.
struct TJsonMember;

struct TJsonValue {
    TJsonKind Kind = TJsonKind::Missing;
    std::string String;
    std::uint64_t Unsigned = 0;
    std::int64_t Integer = 0;
    double Float = 0;
    std::vector<TJsonMember> Members;
    std::vector<TJsonValue> Elements;

    // The member Name, or a value of kind Missing.
    const TJsonValue& operator[](std::string_view Name) const;
    bool IsNumber() const;
};

struct TJsonMember {
    std::string Name;
    TJsonValue Value;
};

// What is kept of a value. An object's members that Members names are
// kept, each by its own shape; an array's elements by Elements' shape (none:
// the array is kept without them). A scalar is kept whole.
struct TJsonShape {
    std::vector<std::pair<std::string_view, const TJsonShape*>> Members;
    const TJsonShape* Elements = nullptr;
    std::size_t MaxElements = 0;
};

struct TJsonLimits {
    int MaxDepth = 16;             // arrays and objects nested in each other
    std::size_t MaxMembers = 256;  // in each kept object
};

// One step of the way from the root to a value: a member's name, or an
// element's index.
using TJsonStep = std::variant<std::string, std::size_t>;

// A fault of a kept value found on the way, which the parse does not stop
// for: a syntax error later in the text still wins over it.
struct TJsonFault {
    enum class TKind {
        DuplicateMember,  // Name stands twice in the object at Path
        TooManyMembers,   // the object at Path has more than MaxMembers
        TooManyElements,  // the array at Path has more than its MaxElements
    };
    TKind Kind;
    std::vector<TJsonStep> Path;
    std::string Name;  // DuplicateMember's
};

// Text that cannot be read as JSON, or is past a limit that its reading
// checks before it parses. What() is a phrase without the text's name:
// "line L, column C: ..." for NotJson, one that says which limit for
// TooDeep and NumberTooLarge, on one line.
class EJsonError : public std::runtime_error {
public:
    enum class TKind {
        NotJson,         // a syntax error, or a zero byte
        TooDeep,         // values nested past MaxDepth
        NumberTooLarge,  // a number past what a double holds
        Unreadable,      // the parser failed in some other way
    };
    EJsonError(TKind Of, const std::string& What) : std::runtime_error(What), Kind(Of) {}
    TKind Kind;
};

struct TJsonRead {
    TJsonValue Root;  // kept as Shape says, whatever its kind
    std::optional<TJsonFault> Fault;  // the first one in the text
};

// Reads Json, which must be one JSON value with nothing but white space
// after it (a zero byte is refused wherever it stands). Throws EJsonError.
TJsonRead ReadJson(std::string_view Json, const TJsonShape& Shape, const TJsonLimits& Limits = {});

// "line L, column C" of the byte at Offset; columns count characters, not
// the bytes of their UTF-8 form, as an editor shows them.
std::string LineAndColumn(std::string_view Text, std::size_t Offset);

// Name as JSON writes a string: in quotes and escaped, printable whatever
// it held.
std::string QuotedJsonString(std::string_view Name);

// A number as the file wrote it (Unsigned, Integer or Float), for a message.
std::string JsonNumberText(const TJsonValue& Number);
