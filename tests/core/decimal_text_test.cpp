#include "core/decimal_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/numeric.h"

namespace cellspot {
namespace {

TEST(DecimalTextTest, WritesAndReadsPlainDecimals) {
    EXPECT_EQ(fixedDecimal(30.2741, 6), "30.274100");
    EXPECT_EQ(fixedDecimal(-0.5, 0), "-0");
    EXPECT_EQ(fixedDecimal(1234.5678, 1), "1234.6");
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {"7.5", 7.5},
        {"+7", 7.0},
        {"-1e3", -1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"7,5", std::nullopt},
        {" 7", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"+-1", std::nullopt},
        {"", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readDecimal(c.text), c.value) << c.text;
    }
}

// Qt switches the process's numeric locale to the user's; in a comma locale printf and
// strtod would write and read "30,2741". Our numbers must not change.
TEST(DecimalTextTest, TheProcessLocaleChangesNothing) {
    // A folder of this process's own: another test run on the machine removes its own.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("cellspot-test-locales-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string build =
        "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << "localedef (package locales) builds de_DE";
    ::setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    std::array<char, 32> printed{};
    std::snprintf(printed.data(), printed.size(), "%.1f", 7.5);
    EXPECT_STREQ(printed.data(), "7,5") << "the locale is in force";

    EXPECT_EQ(fixedDecimal(30.2741, 6), "30.274100");
    EXPECT_EQ(readDecimal("7.5"), 7.5);
    EXPECT_EQ(parseDecimalNumber("4.5e1"), 45.0);
    EXPECT_EQ(std::get<std::int64_t>(readWholeNumber(u"4.321e3")), 4321);

    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace cellspot
