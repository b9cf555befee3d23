/*
 * Checks text_to_int against a table: a whole decimal number that fits an int, with or without
 * spaces around it, gives its value, and other text gives none.
 */
#include "base/int_text.h"

#include <gtest/gtest.h>

using snake::text_to_int;

TEST(TextToInt, AcceptsIntegersOnly) {
    struct Case {
        const char* text;
        // Empty when the text must be refused.
        std::optional<int> value;
    } cases[] = {
        {"512", 512},
        {"-5", -5},
        {"+7", 7},
        {" 42 ", 42},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"", {}},
        {"  ", {}},
        {"abc", {}},
        {"12a", {}},
        {"1.5", {}},
        {"-", {}},
        {"1 2", {}},
        {"2147483648", {}},
        {"0x10", {}},
        {"--1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(text_to_int(QString::fromUtf8(c.text)), c.value) << c.text;
}
