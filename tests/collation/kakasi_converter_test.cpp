// SPDX-License-Identifier: GPL-3.0-or-later
// Against the real KAKASI library and dictionary of this machine.
#include "collation/kakasi_converter.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "collation/header_category.h"

namespace velmora {
namespace {

// Checks the converter against the installed library, directly through first_segment_reading() and
// through get_header_category(). The fixture's tests share one converter, built before the suite
// and deleted after it, and are skipped where the library or a dictionary is missing. The creation
// tests stand outside the fixture, since they need create() to run with another library name or a
// changed environment. The probe loads the library only to see that it can be loaded, closes it
// again, then looks for both dictionaries at fixed paths, whatever KANWADICTPATH and
// ITAIJIDICTPATH say.
bool kakasi_installed() {
    void* handle = dlopen("libkakasi.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    dlclose(handle);
    return std::filesystem::exists("/usr/share/kakasi/kanwadict") &&
           std::filesystem::exists("/usr/share/kakasi/itaijidict");
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before setenv(), which may invalidate the pointer getenv() returned. A variable
        // that was not set leaves old_ without a value, so the destructor removes it instead of
        // setting it to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Not copied: the name has to outlive this object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

class RealKakasi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Googletest builds a new fixture object for each test, so the shared converter is static;
        // release() passes its ownership to TearDownTestSuite().
        if (kakasi_installed()) converter_ = KakasiConverter::create().release();
    }
    static void TearDownTestSuite() {
        delete converter_;
        converter_ = nullptr;
    }
    void SetUp() override {
        if (!kakasi_installed()) GTEST_SKIP() << "libkakasi.so.2 or its dictionary is not installed";
        // A fatal failure or a skip in SetUp() keeps the test body from running, so the bodies can
        // use converter_ without a null check.
        ASSERT_NE(converter_, nullptr) << "KAKASI is installed but the converter was not created";
    }
    static const KakasiConverter* converter_;
};

const KakasiConverter* RealKakasi::converter_ = nullptr;

TEST_F(RealKakasi, FirstSegmentReadings) {
    std::string long_name;
    // 10,000 characters, far past KAKASI_MAX_INPUT_CHARS: cutting the input must not change the
    // reading of the first word.
    for (int i = 0; i < 5000; ++i) long_name += "東京";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"東京事変", "とうきょう"},
        {"東京", "とうきょう"},
        {"日本語の歌", "にほんご"},
        {"美しい歌", "うつくし"},
        {"アイウ", "あ"},
        {"ｱｲｳ", "あ"},
        {"ｶﾞｷﾞ", "が"},
        {"ヴァイオリン", "う゛"},
        {"ひらがな", "ひ"},
        {"々木", ""},  // KAKASI has no reading for the iteration mark
        {"ヶ月", ""},
        {" 東京", " "},
        {"(東京)", "("},
        {"The 東京", "T"},
        {"東京[Live]", "とうきょう"},
        {long_name, "とうきょう"},
        {"", std::nullopt},
        {"[東京]", std::nullopt},
        {"𠮷野家", std::nullopt},  // not in EUC-JP
        {"丂東京", std::nullopt},  // JIS X 0212 only: KAKASI would misread it
        {"\xFF東京", std::nullopt},
    };
    for (const auto& [name, reading] : cases) {
        EXPECT_EQ(converter_->first_segment_reading(name), reading) << name;
    }
}

// Half-width ｱ files under "#" without a converter, so its あ here can only come from the reading.
TEST_F(RealKakasi, KanjiNamesFileUnderTheRowOfTheirReading) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"東京事変", "た"}, {"漢字", "か"},  {"日本", "な"},  {"吉野家", "や"}, {"雨", "あ"},
        {"桜", "さ"},       {"山", "や"},    {"ｱｲｳ", "あ"},   {"ｶﾞｷﾞ", "か"},   {"ヴァイオリン", "あ"},
        {"々木", "#"},      {"ー", "#"},     {"𠮷野家", "#"}, {" 東京", "#"},   {"「東京」", "#"},
        {"The Band", "T"},  {"1999", "0-9"}, {"ア", "あ"},
    };
    for (const auto& [name, category] : cases) {
        EXPECT_EQ(get_header_category(name, converter_), category) << name;
    }
}

TEST_F(RealKakasi, ConcurrentCallsAgree) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"東京事変", "た"}, {"漢字", "か"}, {"日本", "な"}, {"ｱｲｳ", "あ"}, {"雨", "あ"}};
    std::vector<std::thread> threads;
    // One counter per thread, so the increments need no lock; they are read only after every join.
    std::vector<int> mismatches(8, 0);
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The offset t makes neighbouring threads ask for different names: at i = 0 thread
                // 0 takes 東京事変 and thread 1 漢字, so a mixed-up answer shows as a mismatch.
                const auto& [name, category] = names[(t + i) % names.size()];
                if (get_header_category(name, converter_) != category) ++mismatches[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The library's state is process-wide: a second converter must neither
// break the first while alive nor when it goes away.
TEST_F(RealKakasi, SecondConverterLeavesTheFirstWorking) {
    {
        auto second = KakasiConverter::create();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->first_segment_reading("漢字"), "かんじ");
        EXPECT_EQ(converter_->first_segment_reading("漢字"), "かんじ");
    }
    EXPECT_EQ(converter_->first_segment_reading("東京"), "とうきょう");
}

TEST(KakasiCreate, MissingLibraryGivesNoConverter) {
    EXPECT_EQ(KakasiConverter::create("libkakasi-absent.so.9"), nullptr);
}

// KAKASI ends the whole process when it cannot open a dictionary; create()
// has to notice first.
TEST(KakasiCreate, MissingDictionaryGivesNoConverter) {
    if (!kakasi_installed()) GTEST_SKIP() << "libkakasi.so.2 or its dictionary is not installed";
    {
        ScopedEnv env("KANWADICTPATH", "/nonexistent/kanwadict");
        EXPECT_EQ(KakasiConverter::create(), nullptr);
    }
    {
        ScopedEnv env("ITAIJIDICTPATH", "/nonexistent/itaijidict");
        EXPECT_EQ(KakasiConverter::create(), nullptr);
    }
    {
        ScopedEnv env("KANWADICTPATH", "/tmp");  // a directory is no dictionary
        EXPECT_EQ(KakasiConverter::create(), nullptr);
    }
    // Both variables have their old values again, so this also shows that the failed attempts do
    // not block a later one.
    auto converter = KakasiConverter::create();
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->first_segment_reading("東京"), "とうきょう");
}

}  // namespace
}  // namespace velmora
