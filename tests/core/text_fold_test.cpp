/*
 * Checks that fold_case maps texts differing only in Unicode case to the same result, including ß
 * expanding to SS, while accented and plain letters stay distinct. Bytes that are not valid UTF-8
 * still get ASCII folding, and contains_folded applies the same folding to a substring search.
 */
#include <gtest/gtest.h>

#include "text.h"

using namespace veltrano;

TEST(TextFoldCase, FoldsUnicodeAndKeepsBrokenBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Électronica", "éLECTRONICA", true},
        {"Straße", "STRASSE", true},
        {"ÆON", "æon", true},
        {"Deep House", "deep house", true},
        {"Électronica", "Electronica", false},
        {"\xff\xfe" "ABC", "\xff\xfe" "abc", true},  // invalid UTF-8: ASCII rule
    };
    for (const auto& c : cases) EXPECT_EQ(fold_case(c.a) == fold_case(c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(contains_folded("Mix by ÉMILIE", "émilie"));
    EXPECT_FALSE(contains_folded("Mix by Emilie", "émilie"));
}
