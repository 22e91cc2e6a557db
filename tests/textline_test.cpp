// The editable text line the chat and the browser's address line share:
// its limit, what it accepts, backspace, paste and the keys that end it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.h"
#include "textline.h"

namespace {

// A line limited to 8 characters over a larger array. KeysEndEditOrPassTheLine also looks up its
// paste key in the config loaded here.
struct TextLine : ::testing::Test {
    void SetUp() override {
        // Non-zero filler: if an edit forgot to write the terminator, the x's would show up in the
        // string comparison.
        memset(buffer, 'x', sizeof(buffer));
        buffer[0] = '\0';
        config_reload_from("/nonexistent/config.ini");
    }
    char buffer[16];
    struct textline line = {buffer, 8};
};

TEST_F(TextLine, TypingStopsAtTheLimitAndTakesPrintableAsciiOnly) {
    // Ten characters are offered and the last two are refused.
    for(char c : std::string("abcdefghij"))
        textline_type(&line, (unsigned char)c);
    EXPECT_STREQ(buffer, "abcdefgh");
    EXPECT_FALSE(textline_type(&line, 'z')) << "full";

    textline_set(&line, "");
    // The low byte of 0x1F600 is zero, so a code cut down to a char before the check would end the
    // string early. 31 and 0x7F lie just outside the accepted range, whose ends, space and tilde,
    // are typed below.
    for(unsigned int c : {0x1F600u, 0x0Au, 0x7Fu, 0xE9u, 0x00u, 31u})
        EXPECT_FALSE(textline_type(&line, c)) << c;
    EXPECT_STREQ(buffer, "") << "nothing unprintable and no early terminator gets in";
    EXPECT_TRUE(textline_type(&line, ' '));
    EXPECT_TRUE(textline_type(&line, '~'));
    EXPECT_STREQ(buffer, " ~");
}

TEST_F(TextLine, BackspaceRemovesOneCharacterAndNothingOnAnEmptyLine) {
    textline_set(&line, "ab");
    EXPECT_TRUE(textline_backspace(&line));
    EXPECT_STREQ(buffer, "a");
    EXPECT_TRUE(textline_backspace(&line));
    EXPECT_FALSE(textline_backspace(&line));
    EXPECT_STREQ(buffer, "");
}

TEST_F(TextLine, SetAndPasteCutToTheLimitStopAtALineBreakAndSkipTheUnprintable) {
    struct {
        const char* start;
        const char* pasted;
        const char* expected;
        size_t added;
    } cases[] = {
        {"", "cbx://1.2.3.4:5", "cbx://1.", 8},
        {"ab", "cd\nef", "abcd", 2},
        {"ab", "c\td\re", "abcd", 2},
        {"", "\xC3\xA9t\xC3\xA9", "t", 1},
        {"abcdefgh", "i", "abcdefgh", 0},
        {"", "", "", 0},
    };
    for(auto& c : cases) {
        textline_set(&line, c.start);
        // The return value counts characters stored, not offered: the 15-character address adds 8.
        // A tab is skipped, while a carriage return ends the paste, so "c\td\re" adds 2.
        EXPECT_EQ(textline_append(&line, c.pasted), c.added) << c.pasted;
        EXPECT_STREQ(buffer, c.expected) << c.pasted;
    }
    // The literal is split because b, c and the letters after them would otherwise be read as more
    // hex digits of the escape.
    textline_set(&line, "a\x01" "bcdefghijk");
    EXPECT_STREQ(buffer, "abcdefgh");
}

TEST_F(TextLine, KeysEndEditOrPassTheLine) {
    const int ctrl = 0x2, shift = 0x1;
    const int v = config_key_translate(BINDING_PASTE, 1);
    textline_set(&line, "abc");
    // The rows share one line and run in order, so each starts from the text the previous one
    // left. Reordering them changes the expected results.
    struct {
        int key, mods, raw_key, result;
        const char* after;
    } cases[] = {
        {BINDING_ENTER, 0, 257, TEXTLINE_SUBMIT, "abc"},
        {BINDING_QUIT_GAME, 0, 256, TEXTLINE_CANCEL, "abc"},
        {BINDING_BACKSPACE, 0, 259, TEXTLINE_EDITED, "ab"},
        {BINDING_BACKSPACE, ctrl, 259, TEXTLINE_EDITED, "a"},
        // V is the sneak key's too: the window layer reports the first.
        {BINDING_SNEAK, ctrl, v, TEXTLINE_EDITED, "a"},
        {BINDING_SNEAK, shift, v, TEXTLINE_IGNORED, "a"},
        {BINDING_SNEAK, 0, v, TEXTLINE_IGNORED, "a"},
        {BINDING_MOVE_FORWARD, 0, 87, TEXTLINE_IGNORED, "a"},
    };
    for(auto& c : cases) {
        // Both codes matter: key says sneak in three rows, and only raw_key together with ctrl
        // makes it a paste.
        EXPECT_EQ(textline_key(&line, c.key, c.mods, c.raw_key), c.result) << c.key << " " << c.mods;
        EXPECT_STREQ(buffer, c.after) << c.key << " " << c.mods;
    }
}

} // namespace
