// Reading an index the way the commands do, in a temporary folder of the test's own, and
// proving the temporary copies are gone afterwards.
#pragma once

#include "SearchIndex.h"
#include "TestEnv.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace orv::test {

struct TIndexRead {
    bool ok = false;
    std::vector<search::TIndexItem> items;
    search::TReadStats stats;
    std::string why;
};

// A fresh folder for one test: fixtures in work/, temporary copies under tmp/.
class TSearchFolder {
public:
    TSearchFolder() {
        std::random_device rd;
        FRoot =
            std::filesystem::path(::testing::TempDir()) / ("orv-search-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(Work());
        std::filesystem::create_directories(Tmp());
    }
    ~TSearchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FRoot, ec);
    }
    std::filesystem::path Work() const { return FRoot / "work"; }
    std::filesystem::path Tmp() const { return FRoot / "tmp"; }

    // Reads through OpenSearchIndex; afterwards nothing of the copy may be left in tmp/.
    TIndexRead Read(const std::filesystem::path& file) const {
        TIndexRead r;
        {
            TScopedTempDir scoped(Tmp());
            const auto reader = search::OpenSearchIndex(file, r.why);
            if (reader)
                r.ok = reader->Read(r.items, r.stats, r.why);
        }
        EXPECT_TRUE(std::filesystem::is_empty(Tmp())) << "temporary copies left behind";
        if (!r.ok) {
            EXPECT_FALSE(r.why.empty());
        }
        return r;
    }

private:
    std::filesystem::path FRoot;
};

} // namespace orv::test
