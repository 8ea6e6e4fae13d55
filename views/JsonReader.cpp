// SPDX-License-Identifier: MIT
#include "JsonReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace {

// The parser's reason without its "[json.exception...] parse error at ...: "
// head and its "; last read: '...'" echo of the input, which may hold
// anything, even a text that looks like the "; expected ..." the library
// adds after it: that tail is kept only where it is one of the library's own
// token names.
std::string ParseErrorReason(const std::string& What)
{
    static constexpr std::string_view ExpectedTokens[] = {
        "true literal", "false literal", "null literal", "string literal", "number literal",
        "'['", "'{'", "']'", "'}'", "':'", "','", "end of input", "'[', '{', or a literal",
    };
    std::string Reason = What;
    const std::size_t Head = Reason.find("parse error");
    if (Head != std::string::npos) {
        const std::size_t Colon = Reason.find(": ", Head);
        if (Colon != std::string::npos)
            Reason.erase(0, Colon + 2);
    }
    const std::size_t Echo = Reason.find("; last read: '");
    if (Echo == std::string::npos)
        return Reason;
    std::string Expected;
    for (const std::string_view Token : ExpectedTokens) {
        const std::string Tail = "'; expected " + std::string(Token);
        if (Reason.size() >= Echo + Tail.size() && Reason.ends_with(Tail)) {
            Expected = Tail.substr(1);
            break;
        }
    }
    Reason.erase(Echo);
    return Reason + Expected;
}

// Millions of '[' fit in a few MiB, and the parser would nest as deep; such
// a text is refused by a quick scan first. Syntax is left to the parser.
void CheckNesting(std::string_view Json, int MaxDepth)
{
    int Depth = 0;
    bool InString = false;
    for (std::size_t Index = 0; Index < Json.size(); ++Index) {
        const char Character = Json[Index];
        if (InString) {
            if (Character == '\\')
                ++Index;
            else if (Character == '"')
                InString = false;
        } else if (Character == '"') {
            InString = true;
        } else if (Character == '[' || Character == '{') {
            if (++Depth > MaxDepth)
                throw EJsonError(EJsonError::TKind::TooDeep, "its values nest more than " + std::to_string(MaxDepth) +
                                                                 " deep (at " + LineAndColumn(Json, Index) + ")");
        } else if ((Character == ']' || Character == '}') && Depth > 0) {
            --Depth;
        }
    }
}

// A SAX handler for nlohmann's parser that keeps what the shape names.
class TShapedReader {
public:
    using TParsed = nlohmann::json;

    TShapedReader(const TJsonShape& Shape, const TJsonLimits& Limits) : RootShape(Shape), Limits(Limits) {}

    TJsonRead Read;
    std::size_t SyntaxPosition = 0;
    std::string SyntaxError;
    bool NumberOverflow = false;

    bool null() { return Scalar(TJsonKind::Null); }
    bool boolean(bool) { return Scalar(TJsonKind::Boolean); }
    bool number_integer(TParsed::number_integer_t Number)
    {
        if (TJsonValue* Value = Place(TJsonKind::Integer).Value)
            Value->Integer = Number;
        return true;
    }
    bool number_unsigned(TParsed::number_unsigned_t Number)
    {
        if (TJsonValue* Value = Place(TJsonKind::Unsigned).Value)
            Value->Unsigned = Number;
        return true;
    }
    bool number_float(TParsed::number_float_t Number, const TParsed::string_t&)
    {
        if (TJsonValue* Value = Place(TJsonKind::Float).Value)
            Value->Float = Number;
        return true;
    }
    bool string(TParsed::string_t& Text)
    {
        if (TJsonValue* Value = Place(TJsonKind::String).Value)
            Value->String = std::move(Text);
        return true;
    }
    bool binary(TParsed::binary_t&) { return Scalar(TJsonKind::Null); }

    bool start_object(std::size_t)
    {
        const TPlace Where = Place(TJsonKind::Object);
        // An object is kept where its shape names members; where the shape
        // wants another kind, it is skipped, its kind alone noted.
        const bool Kept = Where.Value && !Where.Shape->Members.empty();
        Stack.push_back({Kept ? Where.Value : nullptr, Where.Shape, true, Where.Path, nullptr, {}});
        return true;
    }
    bool start_array(std::size_t)
    {
        const TPlace Where = Place(TJsonKind::Array);
        const bool Kept = Where.Value && Where.Shape->Elements;
        Stack.push_back({Kept ? Where.Value : nullptr, Where.Shape, false, Where.Path, nullptr, {}});
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(TParsed::string_t& Name)
    {
        TContainer& Top = Stack.back();
        Top.Next = nullptr;
        if (!Top.Value)
            return true;
        if (Top.Names.size() == Limits.MaxMembers) {
            Note({TJsonFault::TKind::TooManyMembers, Top.Path, {}});
            return true;
        }
        if (!Top.Names.insert(Name).second) {
            Note({TJsonFault::TKind::DuplicateMember, Top.Path, Name});
            return true;
        }
        for (const auto& [Named, Shape] : Top.Shape->Members)
            if (Named == Name) {
                Top.Value->Members.push_back({Name, TJsonValue{}});
                Top.Next = Shape;
                break;
            }
        return true;
    }

    bool parse_error(std::size_t Position, const std::string&, const nlohmann::json::exception& Error)
    {
        SyntaxPosition = Position;
        NumberOverflow = Error.id == 406;
        if (!NumberOverflow)
            SyntaxError = ParseErrorReason(Error.what());
        return false;
    }

private:
    struct TContainer {
        TJsonValue* Value;         // none: skipped
        const TJsonShape* Shape;
        bool IsObject;
        std::vector<TJsonStep> Path;
        const TJsonShape* Next = nullptr;  // an object's: the shape of the member after the last name, if kept
        std::unordered_set<std::string> Names;
    };

    struct TPlace {
        TJsonValue* Value = nullptr;  // none: the value is skipped
        const TJsonShape* Shape = nullptr;
        std::vector<TJsonStep> Path;
    };

    void Note(TJsonFault Fault)
    {
        if (!Read.Fault)
            Read.Fault = std::move(Fault);
    }

    // Where the value that starts now goes, its kind set; none where it is
    // not kept.
    TPlace Place(TJsonKind Kind)
    {
        TPlace Where;
        if (Stack.empty()) {
            Where.Value = &Read.Root;
            Where.Shape = &RootShape;
        } else if (TContainer& Top = Stack.back(); Top.Value && Top.IsObject) {
            if (!Top.Next)
                return Where;
            Where.Value = &Top.Value->Members.back().Value;
            Where.Shape = Top.Next;
            Where.Path = Top.Path;
            Where.Path.emplace_back(Top.Value->Members.back().Name);
            Top.Next = nullptr;
        } else if (Top.Value) {
            std::vector<TJsonValue>& Elements = Top.Value->Elements;
            if (Elements.size() == Top.Shape->MaxElements) {
                Note({TJsonFault::TKind::TooManyElements, Top.Path, {}});
                return Where;
            }
            Where.Path = Top.Path;
            Where.Path.emplace_back(Elements.size());
            Where.Value = &Elements.emplace_back();
            Where.Shape = Top.Shape->Elements;
        } else {
            return Where;
        }
        Where.Value->Kind = Kind;
        return Where;
    }

    bool Scalar(TJsonKind Kind)
    {
        Place(Kind);
        return true;
    }

    bool Close()
    {
        Stack.pop_back();
        return true;
    }

    const TJsonShape& RootShape;
    const TJsonLimits& Limits;
    std::vector<TContainer> Stack;
};

}  // namespace

const TJsonValue& TJsonValue::operator[](std::string_view Name) const
{
    static const TJsonValue Missing;
    for (const TJsonMember& Member : Members)
        if (Member.Name == Name)
            return Member.Value;
    return Missing;
}

bool TJsonValue::IsNumber() const
{
    return Kind == TJsonKind::Unsigned || Kind == TJsonKind::Integer || Kind == TJsonKind::Float;
}

std::string LineAndColumn(std::string_view Text, std::size_t Offset)
{
    Offset = std::min(Offset, Text.size());
    std::size_t Line = 1;
    std::size_t Column = 1;
    for (std::size_t Index = 0; Index < Offset; ++Index) {
        const auto Byte = static_cast<unsigned char>(Text[Index]);
        if (Byte == '\n') {
            ++Line;
            Column = 1;
        } else if ((Byte & 0xC0) != 0x80) {
            ++Column;
        }
    }
    return "line " + std::to_string(Line) + ", column " + std::to_string(Column);
}

std::string QuotedJsonString(std::string_view Name)
{
    return nlohmann::json(Name).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string JsonNumberText(const TJsonValue& Number)
{
    if (Number.Kind == TJsonKind::Unsigned)
        return std::to_string(Number.Unsigned);
    if (Number.Kind == TJsonKind::Integer)
        return std::to_string(Number.Integer);
    // As the report's writer would write it back.
    return nlohmann::ordered_json(Number.Float).dump();
}

TJsonRead ReadJson(std::string_view Json, const TJsonShape& Shape, const TJsonLimits& Limits)
{
    // The parser takes a zero byte for the end of the input, as a C string's
    // would be; what follows one would go unread.
    if (const std::size_t Zero = Json.find('\0'); Zero != std::string_view::npos)
        throw EJsonError(EJsonError::TKind::NotJson,
                         LineAndColumn(Json, Zero) + ": a zero byte, which no JSON text holds");
    CheckNesting(Json, Limits.MaxDepth);
    TShapedReader Reader(Shape, Limits);
    bool Parsed = false;
    try {
        Parsed = nlohmann::json::sax_parse(Json, &Reader);
    } catch (const nlohmann::json::exception& Error) {
        // Whatever else the library may throw is a text it cannot read.
        throw EJsonError(EJsonError::TKind::Unreadable, "error " + std::to_string(Error.id) + " of the JSON parser");
    }
    if (!Parsed) {
        // The position counts the character the parser stopped at.
        const std::string Where = LineAndColumn(Json, Reader.SyntaxPosition > 0 ? Reader.SyntaxPosition - 1 : 0);
        // A number past what a double holds is valid JSON, but not one the
        // parser can give.
        if (Reader.NumberOverflow)
            throw EJsonError(EJsonError::TKind::NumberTooLarge, "it holds a number too large to read (at " + Where + ")");
        throw EJsonError(EJsonError::TKind::NotJson, Where + ": " + Reader.SyntaxError);
    }
    return std::move(Reader.Read);
}
