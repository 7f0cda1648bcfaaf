// Builds without an ESE reader (Windows until ours lands): a Windows.edb is recognised and
// named, and the read says why it gives nothing.
#include "SearchIndex.h"

namespace orv::search {

namespace {

class TNoEdbReader final : public TSearchIndexReader {
public:
    std::string Kind() const override { return "Windows.edb"; }
    bool Read(std::vector<TIndexItem>& items, TReadStats& stats, std::string& why) override {
        items.clear();
        stats = {};
        why = "Windows.edb kann mit diesem Build nicht gelesen werden (nur Windows.db)";
        return false;
    }
};

} // namespace

std::unique_ptr<TSearchIndexReader> MakeWindowsEdbReader(const std::filesystem::path&) {
    return std::make_unique<TNoEdbReader>();
}

} // namespace orv::search
