#include "kxworld/KxWParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KxWParser, LookupsKeepPrefixedAndPlainKeysApart)
{
    KxWParser p;
    ASSERT_TRUE(p.AddSetting("nbins=32"));
    ASSERT_TRUE(p.AddSetting("room.nbins=64"));
    ASSERT_TRUE(p.AddSetting("quads"));
    struct Case {
        const char* prefix;
        const char* name;
        bool present;
        int value;  // the integer read, or the untouched default 7
    } cases[] = {
        {nullptr, "nbins", true, 32}, {"", "nbins", true, 32},     {"room", "nbins", true, 64},
        {"hall", "nbins", false, 7},  {nullptr, "quads", true, 7}, {"room", "quads", false, 7},
        {nullptr, "room", false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix ? c.prefix : "(null)") + "." + c.name);
        EXPECT_EQ(p.Defined(c.prefix, c.name) != nullptr, c.present);
        int value = 7;
        // A plain switch is present but holds no number: found for Defined, not for GetInteger.
        EXPECT_EQ(p.GetInteger(c.prefix, c.name, &value) != 0, c.value != 7);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_NE(p.Defined("quads", 2), nullptr);
    EXPECT_EQ(p.Defined("nbins.room", 2), nullptr);
}

TEST(KxWParser, BuilderCallsBehaveAsTheTreeCodeExpects)
{
    KxWParser p;
    // A switch added with one integer value is then defined.
    const int one[] = {1};
    EXPECT_EQ(p.Defined("keep", 2), nullptr);
    p.AddParm(nullptr, "keep", one, 1);
    EXPECT_NE(p.Defined("keep", 2), nullptr);
    // The profile under prefix "model" is plain text.
    EXPECT_EQ(p.GetString("model", "profile"), nullptr);
    p.AddSetting("model.profile=hall");
    ASSERT_NE(p.GetString("model", "profile"), nullptr);
    EXPECT_STREQ(p.GetString("model", "profile"), "hall");
    // GetFloat says found; the value arrives through the pointer.
    p.AddParm("hall", "scale", "0.25");
    float scale = 1;
    EXPECT_NE(p.GetFloat("hall", "scale", &scale, 1), 0);
    EXPECT_EQ(scale, 0.25f);
    // Removing a parameter undefines it.
    p.Remove(nullptr, "keep");
    EXPECT_EQ(p.Defined("keep", 2), nullptr);
}

TEST(KxWParser, NumbersParseWholeOrNotAtAll)
{
    KxWParser p;
    struct Case {
        const char* text;
        int found;    // values read
        float first;  // *out afterwards, default -1
    } cases[] = {
        {"2.5", 1, 2.5f},  {"+3", 1, 3.0f},     {" -1e2 ", 1, -100.0f}, {"1,2 3", 1, 1.0f},
        {"2.5x", 0, -1},   {"", 0, -1},         {"x", 0, -1},           {"1 2 x", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        p.AddParm(nullptr, "f", c.text);
        float value = -1;
        EXPECT_EQ(p.GetFloat(nullptr, "f", &value, 1), c.found);
        EXPECT_EQ(value, c.first);
    }
    // Lists: up to `count` values, and nothing written from a bad list.
    p.AddParm(nullptr, "list", "4, 5, 6");
    int three[3] = {0, 0, 0};
    EXPECT_EQ(p.GetInteger(nullptr, "list", three, 3), 3);
    EXPECT_EQ(three[2], 6);
    int two[2] = {0, 0};
    EXPECT_EQ(p.GetInteger(nullptr, "list", two, 2), 2);
    EXPECT_EQ(two[1], 5);
    // An integer must be whole and fit an int.
    int value = 9;
    p.AddParm(nullptr, "i", "2.5");
    EXPECT_EQ(p.GetInteger(nullptr, "i", &value), 0);
    p.AddParm(nullptr, "i", "4294967296");
    EXPECT_EQ(p.GetInteger(nullptr, "i", &value), 0);
    EXPECT_EQ(value, 9);
}

TEST(KxWParser, SettingsAndNamesAreValidated)
{
    KxWParser p;
    EXPECT_FALSE(p.AddSetting("=3"));
    EXPECT_FALSE(p.AddSetting(""));
    EXPECT_EQ(p.AddParm(nullptr, "", "x"), 0);
    EXPECT_EQ(p.AddParm(nullptr, nullptr, "x"), 0);
    EXPECT_TRUE(p.AddSetting("record=a=b.txt"));  // only the first '=' separates
    EXPECT_STREQ(p.GetString(nullptr, "record"), "a=b.txt");
    EXPECT_EQ(p.Defined(nullptr, nullptr), nullptr);
    // The running program is known, so stored trees can be dated.
    EXPECT_NE(p.programPath.find("test_kxworld"), std::string::npos);
    EXPECT_EQ(&KxWParser::GetGlobalParser(), &KxWParser::GetGlobalParser());
}

}  // namespace
