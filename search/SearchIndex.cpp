/*
 * Recognises an index file by its first bytes, turns the items a reader delivers into a look-up by
 * thumbnail id, and words a database's condition for people and for machines. OpenSearchIndex only
 * picks the reader; reading is left to the caller. TThumbnailIdMap's constructor sorts the items
 * and builds one hash table per byte order, and Find queries both. Matches point into the map's
 * own items, so the map must outlive them.
 */
#include "SearchIndex.h"

#include "IndexCopy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

namespace orv::search {

namespace {

// Takes the lowest byte of v each round and pushes it into r from the right: 0x0102030405060708
// becomes 0x0807060504030201.
std::uint64_t byteSwap(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i, v >>= 8)
        r = (r << 8) | (v & 0xFF);
    return r;
}

} // namespace

std::string HealthText(const TIndexHealth& health) {
    if (!health.known)
        return {};
    std::string text = health.stateText;
    // Zero counts add nothing; 3 skipped pages and 1 loop append ", 3 Seiten übersprungen, 1
    // Schleife im Baum".
    const auto add = [&](std::uint64_t n, const char* one, const char* many) {
        if (n)
            text += ", " + std::to_string(n) + ' ' + (n == 1 ? one : many);
    };
    if (health.headerDamaged)
        text += ", Dateikopf beschädigt";
    add(health.skippedPages, "Seite übersprungen", "Seiten übersprungen");
    add(health.loops, "Schleife im Baum", "Schleifen im Baum");
    add(health.badValues, "Eintrag unlesbar", "Einträge unlesbar");
    return text;
}

std::string StateCode(const TIndexHealth& health) {
    if (!health.known)
        return {};
    switch (health.state) {
    case 1: return "just_created";
    case 2: return "dirty_shutdown";
    case 3: return "clean_shutdown";
    case 4: return "being_converted";
    case 5: return "force_detach";
    // Keeps an unlisted number visible: 7 gives "state_7".
    default: return "state_" + std::to_string(health.state);
    }
}

const char* ByteOrderName(TByteOrder order) { return order == TByteOrder::LittleEndian ? "le" : "be"; }

std::unique_ptr<TSearchIndexReader> OpenSearchIndex(const std::filesystem::path& file, std::string& why) {
    std::array<unsigned char, 16> head{};
    const std::int64_t n = detail::ReadHead(file, head.data(), head.size(), why);
    if (n < 0)
        return nullptr;
    static const char kSqlite[] = "SQLite format 3"; // with its NUL: 16 bytes
    if (n == 16 && std::memcmp(head.data(), kSqlite, 16) == 0)
        return MakeWindowsDbReader(file);
    // Bytes 4 to 7 are compared, so at least 8 must have been read; a shorter file falls through
    // to the refusal.
    if (n >= 8 && head[4] == 0xEF && head[5] == 0xCD && head[6] == 0xAB && head[7] == 0x89)
        return MakeWindowsEdbReader(file);
    why = "Die Datei ist kein Windows-Suchindex (weder Windows.db noch Windows.edb)";
    return nullptr;
}

TThumbnailIdMap::TThumbnailIdMap(std::vector<TIndexItem> items) : FItems(std::move(items)) {
    // Must precede the loop below, because the tables store positions in FItems. Items with equal
    // work ids keep the reader's order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TIndexItem& a, const TIndexItem& b) { return a.workId < b.workId; });
    FLe.reserve(FItems.size());
    FBe.reserve(FItems.size());
    for (std::uint32_t i = 0; i < FItems.size(); ++i) {
        FLe.emplace(FItems[i].idLe, i);
        const std::uint64_t be = byteSwap(FItems[i].idLe);
        // Without this test Find would return such an item twice, for example for
        // 0x1100000000000011.
        if (be != FItems[i].idLe) // a palindrome counts as little-endian only
            FBe.emplace(be, i);
    }
}

std::vector<TMatch> TThumbnailIdMap::Find(std::uint64_t cacheHash) const {
    std::vector<TMatch> out;
    const auto collect = [&](const std::unordered_multimap<std::uint64_t, std::uint32_t>& m, TByteOrder order) {
        const std::size_t first = out.size();
        const auto [b, e] = m.equal_range(cacheHash);
        for (auto it = b; it != e; ++it)
            out.push_back({&FItems[it->second], order});
        // equal_range promises no useful order among equal keys. Sorting only from first onwards
        // leaves the little-endian group in front.
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                  [](const TMatch& a, const TMatch& c) { return a.item < c.item; }); // items are in work id order
    };
    collect(FLe, TByteOrder::LittleEndian);
    collect(FBe, TByteOrder::BigEndian);
    return out;
}

std::vector<TMatch> TThumbnailIdMap::FindIdentifier(std::u16string_view identifier) const {
    std::uint64_t v = 0;
    if (!ParseHexId(identifier, v))
        return {};
    return Find(v);
}

// Sixteen digits fill 64 bits, so the shift loses nothing. "1aF" runs through 1, 26 and 431; value
// is written only on success.
bool ParseHexId(std::u16string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 16)
        return false;
    std::uint64_t v = 0;
    for (const char16_t c : text) {
        unsigned d = 0;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        v = (v << 4) | d;
    }
    value = v;
    return true;
}

} // namespace orv::search
