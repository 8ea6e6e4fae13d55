// lib/Text: folding a message onto one line.
#include "Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FoldOntoOneLine, EachRunOfBreaksBecomesOneSpaceAndTheEndsAreTrimmed)
{
    const struct {
        std::string Text, Line;
    } Cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"two\nlines", "two lines"},
        {"two\r\nlines\r\n", "two lines"},
        {"lone\rcarriage return", "lone carriage return"},
        {"\n\nleading breaks", "leading breaks"},
        {"many\n\n\r\n\tbreaks", "many breaks"},
        {"space before \nthe break", "space before the break"},
        {"tab\tinside", "tab inside"},
        {"trailing spaces   ", "trailing spaces"},
        {"\r\n\t ", ""},
        // Other bytes pass as they are, including ones no terminal shows.
        {std::string("nul\0byte\x1B[2K", 13), std::string("nul\0byte\x1B[2K", 13)},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FoldOntoOneLine(Case.Text), Case.Line) << "'" << Case.Text << "'";
}

}  // namespace
