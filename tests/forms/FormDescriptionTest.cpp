/*
 * Tests the form description parser and its typed readers. One sample with nested objects and each
 * kind of value is parsed and read back through FormInteger, FormString, FormIdentifier, FormSet
 * and FormStringList. A table of malformed texts checks that each raises EFormDescriptionError
 * with a message containing the given line and fault. Further tests check that raw bytes in
 * strings survive, that nesting stops at MaxFormObjectDepth with one fixed message however deep
 * the input goes, and that a typed read of the wrong kind of value throws.
 */
#include "FormDescription.h"

#include <gtest/gtest.h>

namespace {

TEST(FormDescription, ParsesNestedObjectsAndEveryKindOfValue)
{
    // The Caption joins quoted parts and #13#10 codes into one string, with a doubled quote kept
    // as one. The capital END must still close the root.
    const TFormObjectDescription Root = ParseFormDescription(
        "object Form1: TForm1\n"
        "  Left = -120\n"
        "  Caption = 'It''s'#13#10'two'\n"
        "  Color = clBtnFace\n"
        "  Font.Style = []\n"
        "  object Memo1: TMemo\n"
        "    Anchors = [akLeft, akBottom]\n"
        "    Lines.Strings = (\n"
        "      'one'\n"
        "      '')\n"
        "  end\n"
        "END\n");

    EXPECT_EQ(Root.Name, "Form1");
    EXPECT_EQ(Root.ClassName, "TForm1");
    // Four entries, Left, Caption, Color and Font.Style: the nested object goes to Children, not
    // Properties.
    ASSERT_EQ(Root.Properties.size(), 4u);
    EXPECT_EQ(FormInteger(Root.Properties[0]), -120);
    EXPECT_EQ(FormString(Root.Properties[1]), "It's\r\ntwo");
    EXPECT_EQ(FormIdentifier(Root.Properties[2]), "clBtnFace");
    EXPECT_TRUE(FormSet(Root.Properties[3]).empty());
    ASSERT_EQ(Root.Children.size(), 1u);
    const TFormObjectDescription& Memo = Root.Children[0];
    EXPECT_EQ(Memo.Name, "Memo1");
    // Line is the 1-based line of the child's 'object' header, the sixth line of the text.
    EXPECT_EQ(Memo.Line, 6);
    EXPECT_EQ(FormSet(Memo.Properties[0]), (std::vector<std::string>{"akLeft", "akBottom"}));
    // The trailing '' stays as an empty entry rather than being dropped.
    EXPECT_EQ(FormStringList(Memo.Properties[1]), (std::vector<std::string>{"one", ""}));
}

TEST(FormDescription, KeepsEveryByteOfAString)
{
    const TFormObjectDescription Root =
        ParseFormDescription("object A: TA\n  Text = #0'x'#169#255\nend");
    // The expected value is built with an explicit length of 4 because the leading NUL would
    // otherwise end the C string at once.
    EXPECT_EQ(FormString(Root.Properties[0]), std::string("\0x\xA9\xFF", 4));
}

struct TBadDescription {
    const char* Text;
    const char* Expected;  // part of the message
};

class FormDescriptionErrors : public testing::TestWithParam<TBadDescription> {};

TEST_P(FormDescriptionErrors, NameTheLineAndTheFault)
{
    try {
        ParseFormDescription(GetParam().Text);
        FAIL() << "no error for: " << GetParam().Text;
    } catch (const EFormDescriptionError& Error) {
        // Matching a substring lets each table entry give only the telling part. On a mismatch the
        // whole message is printed.
        EXPECT_NE(std::string(Error.what()).find(GetParam().Expected), std::string::npos) << Error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormDescriptionErrors,
    testing::Values(TBadDescription{"", "line 1: expected 'object', found the end"},
                    TBadDescription{"object A: TA\n  Left = 1\n", "line 3: missing 'end' of object A"},
                    TBadDescription{"object A TA\nend", "expected ':'"},
                    TBadDescription{"object A: TA\n  Text = 'open\nend", "line 2: unterminated string"},
                    TBadDescription{"object A: TA\n  Text = #300\nend", "line 2: bad character code"},
                    TBadDescription{"object A: TA\n  Left = 1\n  left = 2\nend", "A.left is set twice"},
                    TBadDescription{"object A: TA\n  Left 1\nend", "line 2: expected '='"},
                    TBadDescription{"object A: TA\n  Left = 99999999999999999999\nend", "bad number"},
                    TBadDescription{"object A: TA\n  S = [a b]\nend", "expected ','"},
                    TBadDescription{"object A: TA\n  L = (1)\nend", "expected a string or ')'"},
                    TBadDescription{"object A: TA\n  Left = ;\nend", "unexpected character ';'"},
                    TBadDescription{"object A: TA\nend\nobject B: TB\nend", "line 3: text after the last 'end'"}));

// Objects nested Depth deep, one per line, each closed by its own 'end'.
std::string NestedObjects(int Depth)
{
    // Depth headers come first, then Depth ends, so level K's header sits on line K + 1.
    std::string Text;
    for (int Level = 0; Level < Depth; ++Level)
        Text += "object O" + std::to_string(Level) + ": TO\n";
    for (int Level = 0; Level < Depth; ++Level)
        Text += "end\n";
    return Text;
}

TEST(FormDescription, NestingIsBoundedWithAClearMessage)
{
    // The deepest accepted, with every level kept.
    const TFormObjectDescription Root = ParseFormDescription(NestedObjects(MaxFormObjectDepth));
    // Follows the first child downward, counting the root as depth 1.
    const TFormObjectDescription* Object = &Root;
    int Depth = 1;
    for (; !Object->Children.empty(); ++Depth)
        Object = &Object->Children.front();
    EXPECT_EQ(Depth, MaxFormObjectDepth);
    EXPECT_EQ(Object->Name, "O" + std::to_string(MaxFormObjectDepth - 1));

    // One more, and far more than a stack would hold calls for.
    for (const int Deep : {MaxFormObjectDepth + 1, 50000}) {
        // Both depths must give the same message at line MaxFormObjectDepth + 1. The parser fails
        // at the first header past the limit, however many follow.
        try {
            ParseFormDescription(NestedObjects(Deep));
            ADD_FAILURE() << Deep << " levels accepted";
        } catch (const EFormDescriptionError& Error) {
            EXPECT_STREQ(Error.what(), ("form description, line " + std::to_string(MaxFormObjectDepth + 1) +
                                        ": objects nested more than " + std::to_string(MaxFormObjectDepth) + " deep")
                                           .c_str());
        }
    }
}

TEST(FormDescription, TypedReadsRejectOtherKinds)
{
    const TFormObjectDescription Root =
        ParseFormDescription("object A: TA\n  Left = 'x'\n  ReadOnly = Maybe\nend");
    // 'x' is a string, so integer and set reads both refuse it. The boolean read refuses the
    // identifier Maybe, naming the line, the property and the value found.
    EXPECT_THROW(FormInteger(Root.Properties[0]), EFormDescriptionError);
    EXPECT_THROW(FormSet(Root.Properties[0]), EFormDescriptionError);
    try {
        FormBoolean(Root.Properties[1]);
        FAIL();
    } catch (const EFormDescriptionError& Error) {
        EXPECT_STREQ(Error.what(), "form description, line 3: ReadOnly: expected True or False, found 'Maybe'");
    }
}

}  // namespace
