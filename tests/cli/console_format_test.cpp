/*
 * Pins the exact text that the console's formatting helpers produce: progress bars, queue rows,
 * control-character scrubbing, error wording, colour wrapping, integer parsing and blank
 * splitting. Most tests run a table of cases through one helper and compare strings byte for byte,
 * so any change of width, padding, escape code or message text fails here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "cli/console_format.h"
#include "errors.h"

namespace veltrano::cli {
namespace {

// The bar has 20 cells, each worth 5 percent, and only full steps count: 42 gives 42/5 = 8 hashes
// and 4 gives none. Percents outside 0..100 are clamped, so -3 is empty and 250 is full.
TEST(ProgressBar, HasTwentyCellsWithOneHashPerFullFivePercent) {
    struct Case {
        int percent;
        const char* bar;
    };
    for (const auto& c : {Case{0, "...................."}, Case{4, "...................."},
                          Case{5, "#..................."}, Case{42, "########............"},
                          Case{99, "###################."}, Case{100, "####################"},
                          Case{-3, "...................."}, Case{250, "####################"}}) {
        // Streaming the percent labels a failing case with its input.
        EXPECT_EQ(progress_bar(c.percent), c.bar) << c.percent;
    }
}

// With colours on, a percent row is wrapped whole in cyan and reset, while a text row colours only
// its status red. The status "Done" yields an empty optional, so that track gets no row at all.
TEST(QueueLine, PercentRowIsCyanAndTextRowHasRedStatus) {
    const Palette colours(true);
    EXPECT_EQ(*queue_line("Ana - Alpha", 42, colours),
              "\x1b[96mAna - Alpha                           [########............] 42%\x1b[0m");
    EXPECT_EQ(*queue_line("Ana - Alpha", std::string("FFmpeg error (1)"), colours),
              "Ana - Alpha                           \x1b[91mFFmpeg error (1)\x1b[0m");
    EXPECT_FALSE(queue_line("Ana - Alpha", std::string("Done"), colours).has_value());
}

// Width counts UTF-8 characters: each "č" is two bytes, so the 40-character name is 80 bytes, and
// cutting by bytes would split a character.
TEST(QueueLine, LongNamesAreCutToThirtyFiveCharactersNotBytes) {
    const Palette plain(false);
    // 40 two-byte characters: cut to 35, then two blanks of padding.
    std::string name;
    for (int i = 0; i < 40; ++i) name += "č";
    std::string expected;
    for (int i = 0; i < 35; ++i) expected += "č";
    // Names are padded to 37 columns and then one separating blank follows: 35 characters plus 2
    // pad blanks plus 1 separator give the three blanks before the bracket.
    EXPECT_EQ(*queue_line(name, 100, plain), expected + "   [####################] 100%");
    // A one-character name gets 36 pad blanks to reach the same 37 columns, then the separator.
    EXPECT_EQ(*queue_line("X", std::string("Already downloaded"), plain),
              "X" + std::string(36, ' ') + " Already downloaded");
}

// Each control character becomes exactly one blank: ESC, CR, LF, TAB, DEL and the two-byte C1
// control all do. Printable text, including a no-break space and a lone trailing lead byte, passes
// through unchanged.
TEST(Printable, ControlCharactersBecomeBlanksAndOtherTextIsKept) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const auto& c : {Case{"Čeh - Beta", "Čeh - Beta"}, Case{"a\x1b[2Jb", "a [2Jb"},
                          Case{"vrstica\r\nnova\t", "vrstica  nova "}, Case{"x\x7f", "x "},
                          Case{"\xc2\x9b" "31m", " 31m"}, Case{"\xc2\xa0\xc2", "\xc2\xa0\xc2"}}) {
        EXPECT_EQ(printable(c.text), c.shown) << c.text;
    }
    // Store texts reach the listing only through it.
    EXPECT_EQ(*queue_line("A\x1b]0;x", std::string("Napaka: a\nb"), Palette(false)),
              "A ]0;x" + std::string(31, ' ') + " Napaka: a b");
}

// curl's English alone ("Operation too slow. Less than 1 bytes/sec ...") did
// not tell a Slovenian user that the store was the trouble.
TEST(ErrorText, FailuresBelowHttpGetASlovenianLead) {
    using Reason = TransportError::Reason;
    // Transport failures get a lead chosen by their reason (time-out, connection, other), then an
    // em dash and the original text. An ApiError's text is shown as it is, and any other
    // exception's text is only scrubbed.
    EXPECT_EQ(error_text(TransportError("Operation too slow (GET x)", Reason::TimedOut)),
              "trgovina ni odgovorila pravočasno — Operation too slow (GET x)");
    EXPECT_EQ(error_text(TransportError("Couldn't connect", Reason::Connection)),
              "povezava s trgovino ni uspela — Couldn't connect");
    EXPECT_EQ(error_text(TransportError("Maximum (30) redirects followed", Reason::Other)),
              "napaka pri povezavi s trgovino — Maximum (30) redirects followed");
    EXPECT_EQ(error_text(ApiError(503, "/x/", "API napaka 503 na /x/: busy")), "API napaka 503 na /x/: busy");
    EXPECT_EQ(error_text(std::runtime_error("a\x1b[2Jb")), "a [2Jb");
}

TEST(Palette, OffLeavesTextUntouched) {
    EXPECT_EQ(Palette(false).paint(RED, "napaka"), "napaka");
    EXPECT_EQ(Palette(true).paint(GRAY, "x"), "\x1b[90mx\x1b[0m");
}

// Outer blanks and a leading sign are accepted. Values beyond long long saturate to LLONG_MAX or
// LLONG_MIN instead of throwing.
TEST(ParseInt, AcceptsWholeNumbersAndSaturatesHugeOnes) {
    struct Case {
        const char* text;
        long long value;
    };
    for (const auto& c : {Case{"0", 0}, Case{" 12 ", 12}, Case{"+7", 7}, Case{"-5", -5},
                          Case{"150", 150}, Case{"99999999999999999999999", LLONG_MAX},
                          Case{"-99999999999999999999999", LLONG_MIN}}) {
        EXPECT_EQ(parse_int(c.text), c.value) << c.text;
    }
}

// Every listed input must throw invalid_argument whose message quotes the text. ADD_FAILURE
// records a parse that returned instead of throwing. The cases cover empty input, letters, a
// fraction, two numbers, a lone sign, a hex prefix and a non-ASCII digit.
TEST(ParseInt, RejectsAnythingElseWithTheTextInTheMessage) {
    for (const char* text : {"", "x", "1.5", "1 2", "-", "0x10", "٣"}) {
        try {
            parse_int(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("neveljavno celo število: '") + text + "'");
        }
    }
}

TEST(Split, CollapsesRunsOfBlanks) {
    // Tabs and runs of spaces both separate words. Input made only of blanks gives no words at
    // all.
    EXPECT_EQ(split_blanks("  a \t b   c "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(split_blanks("   ").empty());
}

}  // namespace
}  // namespace veltrano::cli
