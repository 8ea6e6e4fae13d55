/*
 * Turns the text of a form description into a tree of TFormObjectDescription values and reads
 * typed values back out of that tree. TLexer cuts the text into identifiers, integers, strings and
 * one-character symbols, counting lines as it skips whitespace. TParser keeps one token of
 * lookahead in Current and descends recursively, with one ParseObject call per nesting level.
 * Every fault goes through FormLineError, which throws EFormDescriptionError with the line, so
 * parsing stops at the first fault. The Form* readers run after parsing and check that a property
 * holds the kind of value the caller expects.
 */
#include "FormDescription.h"

#include <cctype>
#include <charconv>

namespace {

// Identifiers start with a letter or underscore, so a leading digit or '-' is read as a number
// instead.
bool IsIdentifierStart(char C)
{
    return std::isalpha(static_cast<unsigned char>(C)) || C == '_';
}

// The dot lets dotted property names such as Font.Name or Lines.Strings arrive as a single
// identifier.
bool IsIdentifierPart(char C)
{
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '.';
}

// Compares while ignoring case, and texts of different length never match; keywords, True and
// False, and duplicate property names all go through it, so 'END' closes an object.
bool SameText(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) !=
            std::tolower(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}

// One lexical token: Kind End marks the end of the text, and Line is the line the token begins on.
struct TToken {
    enum class TKind { End, Identifier, Integer, String, Symbol };
    TKind Kind = TKind::End;
    std::string Text;  // identifier, symbol, or a string's decoded bytes
    std::int64_t Integer = 0;
    int Line = 1;
};

class TLexer {
public:
    explicit TLexer(std::string_view Source) : Source(Source) {}

    // Returns the next token, or an End token once only whitespace remains. The first character
    // picks the kind: a letter or '_' starts an identifier, a digit or '-' a number, a quote or
    // '#' a string, and one of = : [ ] ( ) , a symbol; anything else is an error.
    TToken Next()
    {
        SkipSpace();
        TToken Token;
        Token.Line = Line;
        if (Position >= Source.size())
            return Token;
        const char C = Source[Position];
        if (IsIdentifierStart(C)) {
            const std::size_t Start = Position;
            while (Position < Source.size() && IsIdentifierPart(Source[Position]))
                ++Position;
            Token.Kind = TToken::TKind::Identifier;
            Token.Text = Source.substr(Start, Position - Start);
        } else if (std::isdigit(static_cast<unsigned char>(C)) || C == '-') {
            Token.Kind = TToken::TKind::Integer;
            Token.Integer = ReadInteger();
        } else if (C == '\'' || C == '#') {
            Token.Kind = TToken::TKind::String;
            Token.Text = ReadString();
        } else if (std::string_view("=:[](),").find(C) != std::string_view::npos) {
            Token.Kind = TToken::TKind::Symbol;
            Token.Text = std::string(1, C);
            ++Position;
        } else {
            FormLineError(Line, std::string("unexpected character '") + C + "'");
        }
        return Token;
    }

private:
    // Counts a line for each newline it passes and stops at the first non-blank character, so Line
    // is current when Next stamps the token.
    void SkipSpace()
    {
        while (Position < Source.size()) {
            const char C = Source[Position];
            if (C == '\n')
                ++Line;
            if (C != ' ' && C != '\t' && C != '\r' && C != '\n')
                break;
            ++Position;
        }
    }

    // Takes an optional '-' and then digits, and lets from_chars judge them: a lone '-' or a value
    // beyond 64 bits, e.g. 9223372036854775808, is reported as a bad number.
    std::int64_t ReadInteger()
    {
        const std::size_t Start = Position;
        if (Source[Position] == '-')
            ++Position;
        while (Position < Source.size() && std::isdigit(static_cast<unsigned char>(Source[Position])))
            ++Position;
        std::int64_t Value = 0;
        const char* First = Source.data() + Start;
        const char* Last = Source.data() + Position;
        const auto [End, Error] = std::from_chars(First, Last, Value);
        if (Error != std::errc() || End != Last)
            FormLineError(Line, "bad number '" + std::string(First, Last) + "'");
        return Value;
    }

    // 'quoted parts' with '' for a quote, and #NN character codes, run together.
    std::string ReadString()
    {
        std::string Bytes;
        while (Position < Source.size()) {
            if (Source[Position] == '\'') {
                ++Position;
                for (;;) {
                    // A string cannot cross a line: a newline or the end of the text before the
                    // closing quote is an error.
                    if (Position >= Source.size() || Source[Position] == '\n' || Source[Position] == '\r')
                        FormLineError(Line, "unterminated string");
                    const char C = Source[Position++];
                    if (C != '\'') {
                        Bytes += C;
                    } else if (Position < Source.size() && Source[Position] == '\'') {
                        Bytes += '\'';
                        ++Position;
                    } else {
                        break;
                    }
                }
            } else if (Source[Position] == '#') {
                ++Position;
                const std::size_t Start = Position;
                while (Position < Source.size() && std::isdigit(static_cast<unsigned char>(Source[Position])))
                    ++Position;
                // Code starts above 255 so that a number that from_chars rejects as out of range,
                // which leaves Code untouched, is refused along with #300 and a '#' with no digits
                // after it.
                unsigned Code = 256;
                std::from_chars(Source.data() + Start, Source.data() + Position, Code);
                if (Position == Start || Code > 255)
                    FormLineError(Line, "bad character code in string");
                // Parts run together with no separator, so 'a'#13#10'b' yields four bytes.
                Bytes += static_cast<char>(Code);
            } else {
                // The first character that is neither a quote nor '#' ends the string, whitespace
                // included.
                break;
            }
        }
        return Bytes;
    }

    std::string_view Source;
    std::size_t Position = 0;
    int Line = 1;
};

class TParser {
public:
    // Reads the first token at once, so Current always holds the next unconsumed token.
    explicit TParser(std::string_view Source) : Lexer(Source) { Advance(); }

    // The text must hold exactly one top-level object; anything after its 'end' is refused.
    TFormObjectDescription ParseRoot()
    {
        TFormObjectDescription Root = ParseObject();
        if (Current.Kind != TToken::TKind::End)
            FormLineError(Current.Line, "text after the last 'end'");
        return Root;
    }

private:
    void Advance() { Current = Lexer.Next(); }

    bool IsKeyword(std::string_view Word) const
    {
        return Current.Kind == TToken::TKind::Identifier && SameText(Current.Text, Word);
    }

    bool IsSymbol(char Symbol) const
    {
        // Symbols are one character long, so the first byte is the whole symbol.
        return Current.Kind == TToken::TKind::Symbol && Current.Text[0] == Symbol;
    }

    void ExpectSymbol(char Symbol)
    {
        if (!IsSymbol(Symbol))
            FormLineError(Current.Line, std::string("expected '") + Symbol + "'" + Found());
        Advance();
    }

    std::string ExpectIdentifier(const char* What)
    {
        if (Current.Kind != TToken::TKind::Identifier)
            FormLineError(Current.Line, std::string("expected ") + What + Found());
        std::string Text = Current.Text;
        Advance();
        return Text;
    }

    // Builds the tail of error messages, describing the token found in place of the expected one;
    // identifiers and symbols show their own text.
    std::string Found() const
    {
        switch (Current.Kind) {
        case TToken::TKind::End: return ", found the end of the text";
        case TToken::TKind::String: return ", found a string";
        case TToken::TKind::Integer: return ", found " + std::to_string(Current.Integer);
        default: return ", found '" + Current.Text + "'";
        }
    }

    // Depth counts the object being read, 1 for the root, and grows by one with each nested call,
    // so the 65th level is refused before anything under it is read.
    TFormObjectDescription ParseObject(int Depth = 1)
    {
        TFormObjectDescription Object;
        Object.Line = Current.Line;
        if (!IsKeyword("object"))
            FormLineError(Current.Line, "expected 'object'" + Found());
        // Each level is a call: without a bound, deep nesting would overflow
        // the stack instead of being refused.
        if (Depth > MaxFormObjectDepth)
            FormLineError(Current.Line, "objects nested more than " + std::to_string(MaxFormObjectDepth) +
                                            " deep");
        Advance();
        Object.Name = ExpectIdentifier("an object name");
        ExpectSymbol(':');
        Object.ClassName = ExpectIdentifier("a class name");
        // Between the header and 'end', a nested 'object' recurses and anything else must be Name
        // = Value; keywords match regardless of case.
        while (!IsKeyword("end")) {
            if (Current.Kind == TToken::TKind::End)
                FormLineError(Current.Line, "missing 'end' of object " + Object.Name);
            if (IsKeyword("object")) {
                Object.Children.push_back(ParseObject(Depth + 1));
                continue;
            }
            TFormProperty Property;
            Property.Name = ExpectIdentifier("a property name");
            // A repeated property name is refused, compared while ignoring case, so Caption and
            // caption clash.
            for (const TFormProperty& Earlier : Object.Properties)
                if (SameText(Earlier.Name, Property.Name))
                    FormLineError(Current.Line, Object.Name + "." + Property.Name + " is set twice");
            ExpectSymbol('=');
            Property.Value = ParseValue();
            Object.Properties.push_back(std::move(Property));
        }
        // Consumes the 'end'.
        Advance();
        return Object;
    }

    // The first token picks the value: a number, string or identifier is taken whole, '[' starts a
    // set and '(' starts a string list.
    TFormValue ParseValue()
    {
        TFormValue Value;
        Value.Line = Current.Line;
        switch (Current.Kind) {
        case TToken::TKind::Integer:
            Value.Kind = TFormValue::TKind::Integer;
            Value.Integer = Current.Integer;
            Advance();
            return Value;
        case TToken::TKind::String:
            Value.Kind = TFormValue::TKind::String;
            Value.Text = Current.Text;
            Advance();
            return Value;
        case TToken::TKind::Identifier:
            Value.Kind = TFormValue::TKind::Identifier;
            Value.Text = Current.Text;
            Advance();
            return Value;
        default:
            break;
        }
        if (IsSymbol('[')) {
            Value.Kind = TFormValue::TKind::Set;
            Advance();
            while (!IsSymbol(']')) {
                // Commas go only between set members: [] and [a, b] are accepted, while [a,] and
                // [a b] are not.
                if (!Value.Items.empty())
                    ExpectSymbol(',');
                Value.Items.push_back(ExpectIdentifier("a set member"));
            }
            Advance();
            return Value;
        }
        if (IsSymbol('(')) {
            Value.Kind = TFormValue::TKind::StringList;
            Advance();
            // String list items follow one another with no separator, and an empty () is allowed.
            while (!IsSymbol(')')) {
                if (Current.Kind != TToken::TKind::String)
                    FormLineError(Current.Line, "expected a string or ')'" + Found());
                Value.Items.push_back(Current.Text);
                Advance();
            }
            Advance();
            return Value;
        }
        FormLineError(Current.Line, "expected a value" + Found());
    }

    TLexer Lexer;
    TToken Current;
};

// Shared check of the typed readers; the error names the property and the line of its value.
void ExpectKind(const TFormProperty& Property, TFormValue::TKind Kind, const char* What)
{
    if (Property.Value.Kind != Kind)
        FormPropertyError(Property, std::string("expected ") + What);
}

}  // namespace

// Each call uses a fresh parser, so no state carries over between descriptions.
TFormObjectDescription ParseFormDescription(std::string_view Text)
{
    return TParser(Text).ParseRoot();
}

void FormLineError(int Line, const std::string& What)
{
    throw EFormDescriptionError("form description, line " + std::to_string(Line) + ": " + What);
}

// Reports at the line of the value rather than the line of the name.
void FormPropertyError(const TFormProperty& Property, const std::string& What)
{
    FormLineError(Property.Value.Line, Property.Name + ": " + What);
}

std::int64_t FormInteger(const TFormProperty& Property)
{
    ExpectKind(Property, TFormValue::TKind::Integer, "a number");
    return Property.Value.Integer;
}

std::string FormString(const TFormProperty& Property)
{
    ExpectKind(Property, TFormValue::TKind::String, "a string");
    return Property.Value.Text;
}

std::string FormIdentifier(const TFormProperty& Property)
{
    ExpectKind(Property, TFormValue::TKind::Identifier, "a name");
    return Property.Value.Text;
}

// True and False match regardless of case; any other identifier is an error.
bool FormBoolean(const TFormProperty& Property)
{
    const std::string Word = FormIdentifier(Property);
    if (SameText(Word, "True"))
        return true;
    if (SameText(Word, "False"))
        return false;
    FormPropertyError(Property, "expected True or False, found '" + Word + "'");
}

// Returns the members in written order, with duplicates kept.
std::vector<std::string> FormSet(const TFormProperty& Property)
{
    ExpectKind(Property, TFormValue::TKind::Set, "a set in brackets");
    return Property.Value.Items;
}

std::vector<std::string> FormStringList(const TFormProperty& Property)
{
    ExpectKind(Property, TFormValue::TKind::StringList, "a list of strings in parentheses");
    return Property.Value.Items;
}
