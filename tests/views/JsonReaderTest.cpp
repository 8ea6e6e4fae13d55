// SPDX-License-Identifier: MIT
// The bounded JSON reader on its own: what a shape keeps and skips, the
// faults it notes on the way, and the texts it refuses, each with where.
#include "JsonReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const TJsonShape Whole{};
const TJsonShape Pair{{{"k", &Whole}, {"v", &Whole}}};
const TJsonShape Pairs{{}, &Pair, 3};
const TJsonShape Root{{{"a", &Whole}, {"list", &Pairs}, {"obj", &Pair}}};
constexpr TJsonLimits Small{4, 3};

TEST(JsonReader, KeepsWhatTheShapeNamesAndSkipsTheRestUnchecked)
{
    const TJsonRead Read = ReadJson(R"({"a": "x", "skipped": {"k": 1, "k": 2, "w": [[0]]},
                                       "list": [{"k": 7, "v": -2, "extra": true}, "s", 1.5]})",
                                    Root, Small);
    EXPECT_FALSE(Read.Fault);
    ASSERT_EQ(Read.Root.Kind, TJsonKind::Object);
    EXPECT_EQ(Read.Root["a"].Kind, TJsonKind::String);
    EXPECT_EQ(Read.Root["a"].String, "x");
    // Not named: not there, and its duplicate name no fault.
    EXPECT_EQ(Read.Root["skipped"].Kind, TJsonKind::Missing);
    EXPECT_EQ(Read.Root["obj"].Kind, TJsonKind::Missing);

    const TJsonValue& List = Read.Root["list"];
    ASSERT_EQ(List.Kind, TJsonKind::Array);
    ASSERT_EQ(List.Elements.size(), 3u);
    EXPECT_EQ(List.Elements[0]["k"].Unsigned, 7u);
    EXPECT_EQ(List.Elements[0]["v"].Kind, TJsonKind::Integer);
    EXPECT_EQ(List.Elements[0]["v"].Integer, -2);
    EXPECT_EQ(List.Elements[0]["extra"].Kind, TJsonKind::Missing);
    EXPECT_EQ(List.Elements[1].String, "s");
    EXPECT_EQ(List.Elements[2].Kind, TJsonKind::Float);
    EXPECT_EQ(JsonNumberText(List.Elements[2]), "1.5");

    // A named member of another kind than its shape's is noted by kind
    // alone, and what it holds is not looked into.
    const TJsonRead Other = ReadJson(R"({"obj": [1, 2, 3, 4, 5], "list": {"k": 1, "k": 2}})", Root, Small);
    EXPECT_FALSE(Other.Fault);
    EXPECT_EQ(Other.Root["obj"].Kind, TJsonKind::Array);
    EXPECT_TRUE(Other.Root["obj"].Elements.empty());
    EXPECT_EQ(Other.Root["list"].Kind, TJsonKind::Object);
    // Nor is a root of another kind.
    EXPECT_EQ(ReadJson("[1, 2, 3, 4, 5]", Root, Small).Root.Kind, TJsonKind::Array);
}

TEST(JsonReader, NotesTheFirstFaultOfAKeptValueWithItsPath)
{
    using K = TJsonFault::TKind;
    const struct {
        const char* Json;
        K Kind;
        std::vector<TJsonStep> Path;
        std::string Name;
    } Cases[] = {
        {R"({"a": 1, "a": 2})", K::DuplicateMember, {}, "a"},
        // Skipped names count too: the object holds them twice all the same.
        {R"({"z": 1, "z": 2})", K::DuplicateMember, {}, "z"},
        {R"({"list": [{"k": 1}, {"v": 1, "v": 2}]})", K::DuplicateMember, {std::string("list"), std::size_t{1}}, "v"},
        {R"({"obj": {"k": 1, "v": 2, "x": 3, "y": 4}})", K::TooManyMembers, {std::string("obj")}, ""},
        {R"({"a": 1, "b": 2, "c": 3, "d": 4})", K::TooManyMembers, {}, ""},
        {R"({"list": [1, 2, 3, 4]})", K::TooManyElements, {std::string("list")}, ""},
        // The first in the text wins.
        {R"({"list": [1, 2, 3, 4], "a": 1, "a": 1})", K::TooManyElements, {std::string("list")}, ""},
        {R"({"a": 1, "a": 1, "list": [1, 2, 3, 4]})", K::DuplicateMember, {}, "a"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Json);
        const TJsonRead Read = ReadJson(Case.Json, Root, Small);
        ASSERT_TRUE(Read.Fault);
        EXPECT_EQ(Read.Fault->Kind, Case.Kind);
        EXPECT_EQ(Read.Fault->Path, Case.Path);
        EXPECT_EQ(Read.Fault->Name, Case.Name);
    }
    // Past the most, no element is kept.
    EXPECT_EQ(ReadJson(R"({"list": [1, 2, 3, 4, 5]})", Root, Small).Root["list"].Elements.size(), 3u);
}

TEST(JsonReader, RefusesTextThatIsNotJsonOrPastItsLimitsSayingWhere)
{
    using K = EJsonError::TKind;
    const struct {
        std::string Json;
        K Kind;
        std::string What;
    } Cases[] = {
        // Columns count characters: the é before the fault is one.
        {"{\"\xC3\xA9\": x}", K::NotJson,
         "line 1, column 7: syntax error while parsing value - invalid literal"},
        {"{\"a\": 1}\n  x", K::NotJson,
         "line 2, column 3: syntax error while parsing value - invalid literal; expected end of input"},
        {std::string("{\"a\":\n 1}\0", 10), K::NotJson, "line 2, column 4: a zero byte, which no JSON text holds"},
        // A fault noted before gives way to a syntax error after it.
        {R"({"a": 1, "a": 2,})", K::NotJson,
         "line 1, column 17: syntax error while parsing object key - unexpected '}'; expected string literal"},
        {"{\"a\": [[[[[]]]]]}", K::TooDeep, "its values nest more than 4 deep (at line 1, column 10)"},
        // Brackets inside a string are no nesting.
        {"{\"a\": \"[[[[[\\\"[[[[\", \"b\": x}", K::NotJson,
         "line 1, column 27: syntax error while parsing value - invalid literal"},
        // Where the parser stands: past the number.
        {"{\"a\": 1e999}", K::NumberTooLarge, "it holds a number too large to read (at line 1, column 11)"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Json);
        try {
            ReadJson(Case.Json, Root, Small);
            ADD_FAILURE() << "read";
        } catch (const EJsonError& Error) {
            EXPECT_EQ(Error.Kind, Case.Kind);
            EXPECT_EQ(std::string(Error.what()), Case.What);
        }
    }
}

}  // namespace
