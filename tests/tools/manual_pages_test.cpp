// The manual pages: each renders without a warning from groff or man, has
// the sections a sysop looks for, and the door's page describes every
// keyword the door's configuration reader takes and every variable of the
// environment the programs read.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/shell_command.h"

namespace {

using testpc::run_command;
using testpc::shell_quoted;

const std::string pages = std::string(FLIPSTK_SOURCE_DIR) + "/man/";
const char* const programs[] = {"flipstk", "fsinit", "stakeview", "stakeleague"};

std::string page_of(const std::string& program) {
    return pages + program + ".6";
}

// What the checkers say about a page: groff's every warning, and man's
// own rendering at 80 columns with its warnings.
std::string warnings_about(const std::string& page) {
    const std::string quoted = shell_quoted(page);
    const testpc::CommandRun groff = run_command("groff -ww -man -z " + quoted + " 2>&1");
    const testpc::CommandRun man =
        run_command("MANWIDTH=80 man --warnings -l " + quoted + " 2>&1 >/dev/null");
    return groff.output + man.output + (groff.code != 0 ? "groff failed\n" : "") +
           (man.code != 0 ? "man failed\n" : "");
}

std::string rendered(const std::string& page) {
    const testpc::CommandRun run =
        run_command("MANWIDTH=80 man -l " + shell_quoted(page) + " 2>/dev/null");
    EXPECT_EQ(run.code, 0) << page;
    return run.output;
}

std::string source_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ManualPages, EachRendersWithoutAWarningAndAFaultyPageIsCaught) {
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        EXPECT_EQ(warnings_about(page_of(program)), "");
    }
    // The checkers do see a fault: a macro nobody defined, a font that
    // does not exist.
    testpc::Folder folder("flipstk-man");
    folder.put("bad.6", ".TH BAD 6\n.SH NAME\nbad \\- a page\n.XY nothing\n\\f[Q]text\n");
    EXPECT_NE(warnings_about(folder.path() + "/bad.6"), "");
}

TEST(ManualPages, EachHasTheSectionsASysopLooksFor) {
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const std::string text = rendered(page_of(program));
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES",
                                    "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"})
            EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\n") + section + "\n")))
                << section;
        for (const char* other : programs) {
            if (std::string(other) == program) continue;
            EXPECT_NE(text.find(std::string(other) + "(6)"), std::string::npos) << other;
        }
    }
}

// The keywords are read from the door's own table, so a keyword added to
// the reader without a word in the page fails here.
TEST(ManualPages, TheDoorsPageNamesEveryKeywordAndVariableTheDoorReads) {
    const std::string reader = source_of(std::string(FLIPSTK_SOURCE_DIR) + "/door/config.cpp");
    const std::regex entry("\\{\"([A-Z0-9]+)\", +\\[\\]");
    std::vector<std::string> keywords;
    for (std::sregex_iterator it(reader.begin(), reader.end(), entry), end; it != end; ++it)
        keywords.push_back((*it)[1]);
    ASSERT_GE(keywords.size(), 25u) << "the door's keyword table was not found";

    const std::string text = rendered(page_of("flipstk"));
    const std::size_t configuration = text.find("\nCONFIGURATION\n");
    const std::size_t next_section = text.find("\nSYSOP KEYS\n");
    ASSERT_NE(configuration, std::string::npos);
    ASSERT_NE(next_section, std::string::npos);
    const std::string described = text.substr(configuration, next_section - configuration);
    for (const std::string& keyword : keywords)
        EXPECT_TRUE(std::regex_search(described, std::regex("\\b" + keyword + "\\b"))) << keyword;

    // Each variable is a paragraph's tag there: alone on its line, or
    // followed by a blank and its paragraph.
    const std::size_t environment = text.find("\nENVIRONMENT\n");
    ASSERT_NE(environment, std::string::npos);
    const std::string variables = text.substr(environment, text.find("\nEXAMPLES\n") - environment);
    for (const char* variable : {"COMSPEC", "SHELL", "TERM", "GTPATH"})
        EXPECT_TRUE(
            std::regex_search(variables, std::regex(std::string("\n {7}") + variable + "( |\n)")))
            << variable;
}

}  // namespace
