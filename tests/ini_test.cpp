/*
 * Checks the INI parser by feeding it text and recording every name and value it reports. The
 * collect callback appends to a vector of entries, and parse returns that vector together with the
 * parser's result. Most rules are rows of one parameterised table. The separate tests cover long
 * lines, a callback that refuses a line, a missing file, and reading from disk against reading
 * from memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "ini.h"

namespace {

// The defaulted comparison lets whole vectors of entries be checked with one EXPECT_EQ.
struct Entry {
    std::string section, name, value;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this operator through the namespace of Entry and uses it to print entries when
// a comparison fails.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "[" << e.section << "] " << e.name << "=" << e.value;
}

// Copies the three strings into an Entry, so the record does not depend on the parser's buffers
// after the call. The nonzero return accepts the line; zero would count as an error.
int collect(void* user, const char* section, const char* name, const char* value) {
    ((std::vector<Entry>*)user)->push_back({section, name, value});
    return 1;
}

struct Parsed {
    // 0 when every line was accepted, otherwise the number of the first bad line, counted from 1.
    int result;
    std::vector<Entry> entries;
};

Parsed parse(const std::string& text) {
    Parsed p;
    p.result = ini_parse_string(text.data(), text.size(), collect, &p.entries);
    return p;
}

struct IniCase {
    const char* what;
    std::string text;
    std::vector<Entry> expected;
    int result;
};

// A section header of `length` x's. Built by appending: GCC 12 at -O2 and
// above reports a false -Wrestrict for `"[" + std::string(n, c)` inlined here.
std::string long_section(size_t length) {
    std::string text = "[";
    text.append(length, 'x');
    text += "]\na=1\n";
    return text;
}

class IniCases : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniCases, Parses) {
    const IniCase& c = GetParam();
    Parsed p = parse(c.text);
    EXPECT_EQ(p.entries, c.expected) << c.what;
    EXPECT_EQ(p.result, c.result) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IniCases,
    ::testing::Values(
        IniCase{"name before any section", "a = 1\n", {{"", "a", "1"}}, 0},
        IniCase{"colon separates too", "[s]\nkey: value\n", {{"s", "key", "value"}}, 0},
        IniCase{"white space trimmed", "[s]\n   a   =   b c   \r\n", {{"s", "a", "b c"}}, 0},
        IniCase{"comments and blank lines", "; c\n# c\n\n[s]\na=1\n", {{"s", "a", "1"}}, 0},
        IniCase{"inline comment needs a blank before it", "[s]\na = x;y\nb = x ;y\n",
                {{"s", "a", "x;y"}, {"s", "b", "x"}}, 0},
        IniCase{"comment inside a section header", "[s ;c]\na=1\n", {{"", "a", "1"}}, 1},
        IniCase{"section without closing bracket is an error", "[s\na=1\n", {{"", "a", "1"}}, 1},
        IniCase{"line without separator is an error, parsing goes on", "[s]\njunk\na=1\n", {{"s", "a", "1"}}, 2},
        IniCase{"first error line is kept", "x\ny\n", {}, 1},
        IniCase{"BOM skipped on the first line", "\xEF\xBB\xBF[s]\na=1\n", {{"s", "a", "1"}}, 0},
        IniCase{"continuation line goes to the previous name", "[s]\na = 1\n  [not a section]\n",
                {{"s", "a", "1"}, {"s", "a", "[not a section]"}}, 0},
        IniCase{"section header clears the previous name", "[s]\na=1\n[t]\n  b=2\n", {{"s", "a", "1"}, {"t", "b", "2"}}, 0},
        IniCase{"case-sensitive names", "[S]\nA=1\n", {{"S", "A", "1"}}, 0},
        IniCase{"no newline at the end", "[s]\na=1", {{"s", "a", "1"}}, 0},
        IniCase{"long section names are cut to 49 characters", long_section(60),
                {{std::string(49, 'x'), "a", "1"}}, 0}));

TEST(Ini, LongLineContinuesAsNextLine) {
    // 199 characters are read; the rest is treated as a line of its own.
    std::string text = "[s]\nname=" + std::string(194, 'v') + "tail=5\n";
    // "name=" and 194 v's make exactly 199 characters, so the cut falls just before "tail=5".
    Parsed p = parse(text);
    // Fatal on purpose: the checks below index two entries.
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].value, std::string(194, 'v'));
    EXPECT_EQ(p.entries[1], (Entry{"s", "tail", "5"}));
}

// The callback returns 0 for the name b, which stands on the second line, so the result is 2.
TEST(Ini, RejectedLineIsAnError) {
    std::string text = "a=1\nb=2\n";
    int result = ini_parse_string(text.data(), text.size(),
                                  [](void*, const char*, const char* name, const char*) -> int { return name[0] != 'b'; },
                                  nullptr);
    EXPECT_EQ(result, 2);
}

// -1 cannot be mistaken for a line number or for the 0 of a clean parse.
TEST(Ini, MissingFileIsMinusOne) {
    TempDir dir;
    std::vector<Entry> entries;
    EXPECT_EQ(ini_parse(dir.file("nope.ini").c_str(), collect, &entries), -1);
}

// One text mixes a BOM, CRLF line ends, comments and a continuation line, so both ways of reading
// must treat all of them alike.
TEST(Ini, FileAndStringAgree) {
    TempDir dir;
    std::string text = "\xEF\xBB\xBF; x\r\n[client]\r\nname = abc ; comment\r\n  more\r\n[controls]\r\njump=32\r\n";
    write_file(dir.file("c.ini"), text);
    std::vector<Entry> from_file;
    EXPECT_EQ(ini_parse(dir.file("c.ini").c_str(), collect, &from_file), 0);
    EXPECT_EQ(from_file, parse(text).entries);
}

} // namespace
