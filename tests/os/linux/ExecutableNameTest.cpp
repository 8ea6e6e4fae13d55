// SPDX-License-Identifier: MIT
// The program's name from the kernel's link to its executable, driven with
// symbolic links standing in for /proc/self/exe.
#include "os/linux/ExecutableName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(ExecutableName, OfThisProcessHasNoDirectoryOrExtension)
{
    EXPECT_EQ(ExecutableName(), "fwreport_os_tests");
}

TEST(ExecutableName, IsTheLinkTargetsFileNameWithoutDirectoryExtensionOrDeletedMark)
{
    std::string Template = (fs::temp_directory_path() / "fwreport-exe-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Template.data()), nullptr) << std::strerror(errno);
    const fs::path Directory = Template;
    const struct {
        const char* Target;
        const char* Expected;
    } Cases[] = {
        {"/usr/bin/fwreport", "fwreport"},
        {"/opt/fw report/fwreport.bin", "fwreport"},
        {"/usr/bin/fwreport (deleted)", "fwreport"},
        {"/usr/bin/fwreport.exe (deleted)", "fwreport"},
        {"/usr/bin/my.tool.v2", "my.tool"},
        {"/usr/bin/ (deleted)", " (deleted)"},  // only the mark: a name of its own
    };
    int Number = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Target);
        const fs::path Link = Directory / ("exe" + std::to_string(++Number));
        fs::create_symlink(Case.Target, Link);
        EXPECT_EQ(ExecutableName(Link), Case.Expected);
    }
    fs::remove_all(Directory);
}

TEST(ExecutableName, FallsBackToTheStartedNameWhereTheLinkCannotBeRead)
{
    // A plain file and a missing path are not links.
    EXPECT_EQ(ExecutableName("/nonexistent/exe"), program_invocation_short_name);
    EXPECT_EQ(ExecutableName("/dev/null"), program_invocation_short_name);
    EXPECT_EQ(std::string(program_invocation_short_name), "fwreport_os_tests");
}

}  // namespace
