// SPDX-License-Identifier: MIT
#include "FakeWidgets.h"
#include "FormDescription.h"
#include "Forms.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace {

// ---- AnchorBounds ----

struct TAnchorCase {
    const char* Name;
    TAnchors Anchors;
    TRect Expected;  // for {10, 20, 100, 50} when the client grows by 40 x 30
};

class AnchorBoundsTable : public testing::TestWithParam<TAnchorCase> {};

TEST_P(AnchorBoundsTable, MovesAndStretches)
{
    const TRect Designed{10, 20, 100, 50};
    // TRect reads as left, top, width, height. The client grows from 200 by 100 to 240 by 130,
    // which is 40 by 30. With all four anchors the size becomes 100 + 40 = 140 by 50 + 30 = 80.
    // Anchored right and bottom only, the control moves instead, to 10 + 40 = 50 and 20 + 30 = 50.
    // With no anchors it moves by half the growth, to 30, 35.
    EXPECT_EQ(AnchorBounds(Designed, GetParam().Anchors, {200, 100}, {240, 130}), GetParam().Expected);
    // Back to the design size gives the design rectangle.
    EXPECT_EQ(AnchorBounds(Designed, GetParam().Anchors, {200, 100}, {200, 100}), Designed);
}

// The lambda names each instantiated test after the case's Name.
INSTANTIATE_TEST_SUITE_P(
    Table, AnchorBoundsTable,
    testing::Values(TAnchorCase{"AllFour", akLeft | akTop | akRight | akBottom, {10, 20, 140, 80}},
                    TAnchorCase{"LeftRightBottom", akLeft | akRight | akBottom, {10, 50, 140, 50}},
                    TAnchorCase{"LeftTop", akLeft | akTop, {10, 20, 100, 50}},
                    TAnchorCase{"RightBottom", akRight | akBottom, {50, 50, 100, 50}},
                    TAnchorCase{"None", 0, {30, 35, 100, 50}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(AnchorBounds, StretchedControlNeverGetsANegativeSize)
{
    // The client shrinks by 90 each way, from 100 by 100 to 10 by 10. Stretching would give a
    // width of 30 - 90 = -60 and a height of 20 - 90 = -70; both must stop at zero while left and
    // top stay put.
    EXPECT_EQ(AnchorBounds({4, 5, 30, 20}, akLeft | akTop | akRight | akBottom, {100, 100}, {10, 10}),
              (TRect{4, 5, 0, 0}));
}

// ---- Scaling to the screen's pixels per inch ----

struct TScaleCase {
    // Expected is Value * To / From, rounded to the nearest int.
    int Value, To, From, Expected;
};

class ScaleValueTable : public testing::TestWithParam<TScaleCase> {};

TEST_P(ScaleValueTable, RoundsToTheNearestWithHalvesAwayFromZero)
{
    const TScaleCase& Case = GetParam();
    EXPECT_EQ(ScaleToPixelsPerInch(Case.Value, Case.To, Case.From), Case.Expected)
        << Case.Value << " * " << Case.To << " / " << Case.From;
}

// Halves round away from zero on both sides of it: 5 and -5 at 144/96 give 7.5 and -7.5, hence 8
// and -8. INT_MAX at half density gives 1073741824.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleValueTable,
    testing::Values(TScaleCase{-11, 144, 96, -17},  // -16.5: the font height at 150 %
                    TScaleCase{-11, 120, 96, -14},  // -13.75
                    TScaleCase{11, 144, 96, 17},    // 16.5
                    TScaleCase{5, 144, 96, 8},      // 7.5
                    TScaleCase{-5, 144, 96, -8},    // -7.5
                    TScaleCase{1, 120, 96, 1},      // 1.25
                    TScaleCase{3, 120, 96, 4},      // 3.75
                    TScaleCase{0, 144, 96, 0},
                    TScaleCase{648, 144, 96, 972},
                    TScaleCase{972, 96, 144, 648},  // and back
                    TScaleCase{17, 96, 144, 11},    // 11.33
                    TScaleCase{INT_MAX, 96, 96, INT_MAX},
                    TScaleCase{INT_MIN, 96, 96, INT_MIN},
                    TScaleCase{INT_MAX, 48, 96, 1073741824},  // 1073741823.5, not overflowed on the way
                    TScaleCase{INT_MIN, 48, 96, -1073741824}));

TEST(ScaleToPixelsPerInch, AResultBeyondAnIntOrADensityBelowOneIsAnError)
{
    // 1.5 * INT_MAX and 2 * INT_MIN leave the int range, and a To of 0 or a From of -96 is a
    // density below one. For the rectangle, left plus width, INT_MAX - 5 + 10, passes INT_MAX
    // although each field alone fits.
    EXPECT_THROW(ScaleToPixelsPerInch(INT_MAX, 144, 96), std::out_of_range);
    EXPECT_THROW(ScaleToPixelsPerInch(INT_MIN, 192, 96), std::out_of_range);
    EXPECT_THROW(ScaleToPixelsPerInch(10, 0, 96), std::out_of_range);
    EXPECT_THROW(ScaleToPixelsPerInch(10, 96, -96), std::out_of_range);
    EXPECT_THROW(ScaleToPixelsPerInch(TRect{INT_MAX - 5, 0, 10, 0}, 96, 96), std::out_of_range);
}

struct TScaleRectCase {
    const char* Name;
    TRect Designed;
    int To;
    TRect Expected;
};

class ScaleRectTable : public testing::TestWithParam<TScaleRectCase> {};

TEST_P(ScaleRectTable, ScalesTheFourEdges)
{
    // From is fixed at 96 here, so To is the only density that varies.
    EXPECT_EQ(ScaleToPixelsPerInch(GetParam().Designed, GetParam().To, 96), GetParam().Expected);
}

// The rectangle is scaled by its edges, not by its size. For MemoAt120 the left 4 gives 5, and the
// top 5 gives 6.25, so 6. The right edge 635 gives 793.75, so 794, and the bottom 239 gives
// 298.75, so 299. That makes a width of 794 - 5 = 789 and a height of 299 - 6 = 293.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleRectTable,
    testing::Values(
        // Left 7.5, right 952.5 and bottom 358.5 round up: the width is
        // 947, not 631 * 1.5 = 946.5.
        TScaleRectCase{"MemoAt144", {4, 5, 631, 234}, 144, {6, 8, 947, 351}},
        TScaleRectCase{"MemoAt120", {4, 5, 631, 234}, 120, {5, 6, 789, 293}},
        TScaleRectCase{"EditAt144", {6, 248, 629, 21}, 144, {9, 372, 944, 32}},
        TScaleRectCase{"EditAt120", {6, 248, 629, 21}, 120, {8, 310, 786, 26}},
        // Two controls that meet still meet: 1..2 and 2..3 become 2..3 and 3..5.
        TScaleRectCase{"MeetingLeft", {1, 0, 1, 1}, 144, {2, 0, 1, 2}},
        TScaleRectCase{"MeetingRight", {2, 0, 1, 1}, 144, {3, 0, 2, 2}},
        TScaleRectCase{"Empty", {10, 10, 0, 0}, 144, {15, 15, 0, 0}},
        TScaleRectCase{"Negative", {-5, -3, 10, 2}, 144, {-8, -5, 16, 3}},
        TScaleRectCase{"Unchanged", {4, 5, 631, 234}, 96, {4, 5, 631, 234}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Line breaks ----

TEST(AdjustLineBreaks, EveryKindOfBreakBecomesCrLf)
{
    // A lone CR, a lone LF and CR LF each count as one break, so LF then CR is two breaks and
    // "\r\r\n\n" is three. The string with a NUL is built with an explicit length, to show that
    // text after a NUL is kept.
    const std::pair<std::string, std::string> Cases[] = {
        {"", ""},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {std::string("x\0y\r", 4), std::string("x\0y\r\n", 5)},
    };
    // PrintToString escapes the input's control characters, so a failing case can be told apart.
    for (const auto& [Input, Expected] : Cases)
        EXPECT_EQ(AdjustLineBreaks(Input), Expected) << testing::PrintToString(Input);
}

// ---- Loading and binding ----

class TTestForm : public TForm {
public:
    // Field and handler are registered by name before Load. Load fills Memo1 from the control
    // described as Memo1 and binds the description's OnCreate = Created to the member function.
    explicit TTestForm(std::string_view Description) : TForm(Description)
    {
        Publish("Memo1", Memo1);
        PublishHandler("Created", &TTestForm::Created);
    }
    // Stays null until Load binds it, and may stay null when loading fails.
    TMemo* Memo1 = nullptr;
    // Counts calls to Created, so a test can see whether and how often OnCreate ran.
    int Creations = 0;
    void Created(TComponent*) { ++Creations; }
};

// Memo1 is described before Extra but has the higher TabOrder. Extra has no field in TTestForm and
// no bounds, so this one description covers both tab ordering and an unbound control.
constexpr const char* SmallForm =
    "object Small: TTestForm\n"
    "  Left = 1\n  Top = 2\n  Width = 300\n  Height = 200\n"
    "  Caption = 'Small'\n"
    "  OnCreate = Created\n"
    "  object Memo1: TMemo\n"
    "    Left = 10\n    Top = 10\n    Width = 280\n    Height = 100\n"
    "    Anchors = [akLeft, akTop, akRight, akBottom]\n"
    "    TabOrder = 1\n"
    "    Lines.Strings = (\n      'one'\n      'two')\n"
    "  end\n"
    "  object Extra: TEdit\n"
    "    TabOrder = 0\n"
    "    Text = 'extra'\n"
    "  end\n"
    "end\n";

class FormLoading : public testing::Test {
protected:
    // Toolkit is shared by every test, so its controls, errors, log and quits are cleared before
    // each.
    void SetUp() override { Toolkit.Reset(); }
};

TEST_F(FormLoading, BindsFieldsAndHandlersAndBuildsNativeControls)
{
    TTestForm Form(SmallForm);
    Form.Load();

    ASSERT_NE(Form.Memo1, nullptr);
    EXPECT_EQ(Form.Memo1->Name, "Memo1");
    EXPECT_EQ(Form.Memo1->Lines.GetText(), "one\r\ntwo");
    EXPECT_EQ(Form.Name, "Small");
    EXPECT_EQ(Form.ClassName, "TTestForm");
    EXPECT_EQ(Form.Bounds, (TRect{1, 2, 300, 200}));
    // Load binds OnCreate but does not call it; the call below is its first run, so Creations is
    // then 1.
    ASSERT_TRUE(Form.OnCreate);
    Form.OnCreate(&Form);
    EXPECT_EQ(Form.Creations, 1);

    // A described control without a field is still created and owned.
    ASSERT_EQ(Form.Controls().size(), 2u);
    // Extra is found through the toolkit because the form has no field pointing at it.
    ASSERT_NE(Toolkit.Find("Extra"), nullptr);
    EXPECT_EQ(Toolkit.Find("Extra")->Text, "extra");
    // Tab order follows TabOrder, not the order of description.
    ASSERT_EQ(Toolkit.TabOrder.size(), 2u);
    EXPECT_EQ(Toolkit.TabOrder[0], Toolkit.Find("Extra"));
    EXPECT_EQ(Toolkit.TabOrder[1], Toolkit.Find("Memo1"));
}

TEST_F(FormLoading, ResizeIsAnchoredToTheClientSizeTheWindowHadWhenBuilt)
{
    // The toolkit reports 290 by 180 when the window is built, not the designed 300 by 200, and
    // anchoring starts from that.
    Toolkit.ClientSize = {290, 180};
    TTestForm Form(SmallForm);
    Form.Load();
    // Going from 290 by 180 to 390 by 230 is a growth of 100 by 50. The memo, anchored on all four
    // sides, becomes 280 + 100 = 380 wide and 100 + 50 = 150 high.
    Form.ClientResized({390, 230});
    EXPECT_EQ(Toolkit.Find("Memo1")->Bounds, (TRect{10, 10, 380, 150}));
    // Extra, described without bounds, keeps its all-zero rectangle.
    EXPECT_EQ(Toolkit.Find("Extra")->Bounds, (TRect{0, 0, 0, 0}));
}

TEST_F(FormLoading, AFrameLearntLaterGivesTheClientAreaTheControlsAreAnchoredFrom)
{
    Toolkit.ClientSize = {300, 200};
    TTestForm Form(SmallForm);
    Form.Load();
    TFakeControl& Memo = *Toolkit.Find("Memo1");
    Form.ClientResized({300, 200});
    ASSERT_EQ(Memo.Bounds, (TRect{10, 10, 280, 100}));

    // The frame takes 10 by 30 of the outer 300 by 200: the memo keeps its
    // designed bounds in what is left, and its edges' distances to that.
    Form.ClientFramed({290, 170});
    // Framing makes 290 by 170 the size anchoring starts from and puts the memo back at its
    // designed bounds.
    EXPECT_EQ(Memo.Bounds, (TRect{10, 10, 280, 100}));
    // Resizing to that same size is a growth of zero.
    Form.ClientResized({290, 170});
    EXPECT_EQ(Memo.Bounds, (TRect{10, 10, 280, 100}));
    // Going from 290 by 170 to 390 by 220 is a growth of 100 by 50, so the memo becomes 380 by
    // 150.
    Form.ClientResized({390, 220});
    EXPECT_EQ(Memo.Bounds, (TRect{10, 10, 380, 150}));

    // Framed after the window had already been resized: back to the design.
    Form.ClientFramed({390, 220});
    // Framing at 390 by 220 makes that the new starting size, so the memo returns to 280 by 100.
    EXPECT_EQ(Memo.Bounds, (TRect{10, 10, 280, 100}));
}

TEST_F(FormLoading, MemoTextSetterNormalisesAndSkipsAnUnchangedText)
{
    TTestForm Form(SmallForm);
    Form.Load();
    TFakeControl& Native = *Toolkit.Find("Memo1");
    // TextSets counts writes to the native text, so comparing it with the earlier count shows
    // whether a write was skipped.
    const int Before = Native.TextSets;

    Form.Memo1->Lines.SetText("one\ntwo");  // equal once normalised
    EXPECT_EQ(Native.TextSets, Before);
    // Each lone CR and LF becomes CR LF, and the changed text costs exactly one write.
    Form.Memo1->Lines.SetText("a\rb\nc");
    EXPECT_EQ(Native.Text, "a\r\nb\r\nc");
    EXPECT_EQ(Native.TextSets, Before + 1);
    Form.Memo1->Lines.SetText("");
    EXPECT_EQ(Native.Text, "");
}

// Lines.Strings is joined as TStrings text: a CR LF between lines, none after
// the last, every break inside a line normalised.
struct TLinesCase {
    const char* Name;
    const char* Strings;  // the list as written in the description
    const char* Expected;
};

class MemoLinesTable : public testing::TestWithParam<TLinesCase> {
protected:
    void SetUp() override { Toolkit.Reset(); }
};

TEST_P(MemoLinesTable, JoinsTheListIntoTheShownText)
{
    // The list is wrapped in the smallest description holding a Memo1, so only Lines.Strings
    // varies between cases.
    TTestForm Form(std::string("object F: TTestForm\n  object Memo1: TMemo\n    Lines.Strings = ") +
                   GetParam().Strings + "\n  end\nend\n");
    Form.Load();
    ASSERT_NE(Toolkit.Find("Memo1"), nullptr);
    EXPECT_EQ(Toolkit.Find("Memo1")->Text, GetParam().Expected);
    // GetText must give back exactly what the native control shows.
    EXPECT_EQ(Form.Memo1->Lines.GetText(), GetParam().Expected);
}

// Lines are joined with a CR LF between them and none after the last. So one empty line gives an
// empty text, and two empty lines give a single CR LF. The #10 inside BreakInsideALine's first
// line is itself normalised to CR LF.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoLinesTable,
    testing::Values(TLinesCase{"OneLine", "(\n      'Memo1')", "Memo1"},
                    TLinesCase{"TwoLines", "(\n      'one'\n      'two')", "one\r\ntwo"},
                    TLinesCase{"OneEmptyLine", "(\n      '')", ""},
                    TLinesCase{"EmptyFirstLine", "(\n      ''\n      'abc')", "\r\nabc"},
                    TLinesCase{"EmptyLastLine", "(\n      'abc'\n      '')", "abc\r\n"},
                    TLinesCase{"TwoEmptyLines", "(\n      ''\n      '')", "\r\n"},
                    TLinesCase{"BreakInsideALine", "(\n      'a'#10'b'\n      'c')", "a\r\nb\r\nc"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TBadForm {
    const char* Name;
    const char* Description;
    const char* Expected;
};

class FormLoadingErrors : public testing::TestWithParam<TBadForm> {
protected:
    void SetUp() override { Toolkit.Reset(); }
};

TEST_P(FormLoadingErrors, ThrowWithoutBuildingAWindow)
{
    TTestForm Form(GetParam().Description);
    try {
        Form.Load();
        FAIL() << "loaded";
    } catch (const EFormDescriptionError& Error) {
        // Every message, the parser's and the binder's alike, names what it is about.
        EXPECT_EQ(std::string(Error.what()).rfind("form description", 0), 0u) << Error.what();
        // The check above uses rfind from position 0, which matches only at the start; Expected
        // only has to appear somewhere in the message.
        EXPECT_NE(std::string(Error.what()).find(GetParam().Expected), std::string::npos) << Error.what();
    }
    // A failed Load leaves the form without a native window.
    EXPECT_EQ(Form.Native(), nullptr);
    // Memo1 may be bound or not, but a bound memo must have no native control.
    EXPECT_EQ(Form.Memo1 != nullptr && Form.Memo1->Native() != nullptr, false);
}

// Expected is a part of the message only. For the unknown form property, value, anchor and the
// negative width it leaves out any line number, so only the wording is checked there.
INSTANTIATE_TEST_SUITE_P(
    Table, FormLoadingErrors,
    testing::Values(
        TBadForm{"FieldWithoutControl", "object F: TTestForm\nend", "F has no control named Memo1"},
        TBadForm{"FieldOfAnotherClass", "object F: TTestForm\n  object Memo1: TEdit\n  end\nend",
                 "line 2: Memo1 is a TEdit, which its field cannot hold"},
        TBadForm{"UnknownClass", "object F: TTestForm\n  object Memo1: TButton\n  end\nend",
                 "line 2: unknown class TButton of Memo1"},
        TBadForm{"UnknownHandler", "object F: TTestForm\n  OnCreate = FormCreate\nend",
                 "line 2: OnCreate: OnCreate has no handler FormCreate"},
        TBadForm{"UnknownFormProperty", "object F: TTestForm\n  Colour = clBtnFace\nend",
                 "Colour: not a property of F (TTestForm)"},
        TBadForm{"UnknownControlProperty", "object F: TTestForm\n  object Memo1: TMemo\n    Text = 'x'\n  end\nend",
                 "line 3: Text: not a property of Memo1 (TMemo)"},
        TBadForm{"UnknownValue", "object F: TTestForm\n  object Memo1: TMemo\n    ScrollBars = ssAll\n  end\nend",
                 "ScrollBars: unknown value 'ssAll'"},
        TBadForm{"UnknownAnchor", "object F: TTestForm\n  object Memo1: TMemo\n    Anchors = [akMiddle]\n  end\nend",
                 "Anchors: unknown member 'akMiddle'"},
        TBadForm{"NegativeWidth", "object F: TTestForm\n  object Memo1: TMemo\n    Width = -1\n  end\nend",
                 "Width: -1 is out of range"},
        TBadForm{"TwoControlsOfOneName",
                 "object F: TTestForm\n  object Memo1: TMemo\n  end\n  object Memo1: TMemo\n  end\nend",
                 "line 4: a second control named Memo1"},
        TBadForm{"NestedControl",
                 "object F: TTestForm\n  object Memo1: TMemo\n    object Inner: TEdit\n    end\n  end\nend",
                 "line 2: Memo1 cannot hold other controls"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- The application ----

class TFailingForm : public TForm {
public:
    // The description's OnCreate names Fail, which always throws, so every CreateForm of this form
    // reports an error.
    TFailingForm() : TForm("object Failing: TFailingForm\n  OnCreate = Fail\nend\n")
    {
        PublishHandler("Fail", &TFailingForm::Fail);
    }
    // Static, so it is shared by every TFailingForm and kept from test to test; each test sets it
    // before CreateForm.
    static inline bool ThrowStandard = true;
    void Fail(TComponent*)
    {
        if (ThrowStandard)
            throw std::runtime_error("The region is unreadable.");
        // An int, not a std::exception, so the report for anything else thrown is reached.
        throw 42;
    }
};

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override { Toolkit.Reset(); }
};

TEST_F(ApplicationTest, ErrorInOnCreateIsShownInABoxAndTheFormStays)
{
    TApplication App;
    App.Initialize();
    TFailingForm* Form = nullptr;
    TFailingForm::ThrowStandard = true;
    // CreateForm sets Form and runs OnCreate. The exception is caught and shown in a box, and the
    // form, the first one created, still becomes the main form.
    App.CreateForm(Form);

    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(App.MainForm(), Form);
    ASSERT_EQ(Toolkit.Errors.size(), 1u);
    // With no Title set, the box carries this name.
    EXPECT_EQ(Toolkit.Errors[0].Title, "fwreport-test");
    EXPECT_EQ(Toolkit.Errors[0].Message, "The region is unreadable.");

    // The box comes first; the window is shown only by Run.
    App.Run();
    // The log shows the error box came during CreateForm, before Run showed the window.
    EXPECT_EQ(Toolkit.Log, (std::vector<std::string>{"error", "show Failing", "run"}));
}

TEST_F(ApplicationTest, AnythingThrownIsReported)
{
    // Initialize is not called here, and the Title set by hand becomes the box's title.
    TApplication App;
    App.Title = "Custom";
    TFailingForm* Form = nullptr;
    TFailingForm::ThrowStandard = false;
    App.CreateForm(Form);
    ASSERT_EQ(Toolkit.Errors.size(), 1u);
    EXPECT_EQ(Toolkit.Errors[0].Title, "Custom");
    // For a thrown int the message only has to contain "unknown error".
    EXPECT_NE(Toolkit.Errors[0].Message.find("unknown error"), std::string::npos);
}

TEST_F(ApplicationTest, ABrokenDescriptionIsNotSwallowed)
{
    struct TBroken : TForm {
        // 'x' is not a number for Left, so the fault lies in the description itself.
        TBroken() : TForm("object Broken: TBroken\n  Left = 'x'\nend") {}
    };
    TApplication App;
    TBroken* Form = nullptr;
    // A description error escapes CreateForm instead of being shown, so no box is recorded.
    EXPECT_THROW(App.CreateForm(Form), EFormDescriptionError);
    EXPECT_TRUE(Toolkit.Errors.empty());
}

TEST_F(ApplicationTest, ClosingTheMainFormEndsTheLoopAndOnlyIt)
{
    // Two distinct types built on SmallForm, so each CreateForm makes a form of its own class.
    struct TFirst : TTestForm {
        TFirst() : TTestForm(SmallForm) {}
    };
    struct TSecond : TTestForm {
        TSecond() : TTestForm(SmallForm) {}
    };
    TApplication App;
    TFirst* First = nullptr;
    TSecond* Second = nullptr;
    App.CreateForm(First);
    App.CreateForm(Second);
    // The first form created becomes the main form.
    EXPECT_EQ(App.MainForm(), First);
    // CreateForm ran OnCreate exactly once.
    EXPECT_EQ(First->Creations, 1);

    Second->Closed();
    // Closing a form other than the main one does not end the loop.
    EXPECT_EQ(Toolkit.Quits, 0);
    First->Closed();
    // Closing the main form asks the toolkit to quit exactly once.
    EXPECT_EQ(Toolkit.Quits, 1);
}

}  // namespace
