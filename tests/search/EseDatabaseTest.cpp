// Our ESE reader on real databases: the four SRUM files and the Windows 10 search index,
// compared with libesedb's export where that tool is installed, and on copies damaged by
// code (tests/support/EseWriter): each reads without a crash and says what it passed over.
#include "BoundedRun.h"
#include "CacheWriter.h"
#include "EseDatabase.h"
#include "EseWriter.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>

namespace orv::search::ese {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The constants below are built from this one at start-up, and initialisation within one source
// file follows the order of definition, so kData has to stay first.
const fs::path kData = fs::path(ORV_TESTDATA_DIR);
const fs::path kSrum = kData / "ese-srum";
const fs::path kEdb = kData / "search-win10" / "Windows.edb";

// What open() hands back. db is set before Open() runs, so it is non-null even when ok is false;
// why then holds the reason. The pointer owns the database, so table and column pointers taken
// from it are good only while this object lives.
struct TOpened {
    bool ok = false;
    std::string why;
    std::unique_ptr<TDatabase> db;
};

// Takes the bytes by value and moves them into the source: a caller that passes a named buffer
// keeps its own copy untouched, which the damage test relies on.
TOpened open(Bytes bytes) {
    TOpened o;
    o.db = std::make_unique<TDatabase>();
    o.ok = o.db->Open(MemorySource(std::move(bytes)), o.why);
    return o;
}

// Rows per table, in catalog order.
std::map<std::string, std::uint64_t> rowCounts(const TDatabase& db) {
    // The map sorts by table name, so two results compare equal exactly when the same names carry
    // the same counts.
    std::map<std::string, std::uint64_t> rows;
    // The callback returns true to keep the walk going, and the walk's return value is the count.
    // Tests look at Damage() after this, so that it covers the rows of the tables as well as the
    // opening.
    for (const auto& t : db.Tables())
        rows[t.name] = db.ForEachRecord(t, [](const TRecord&) { return true; });
    return rows;
}

TEST(EseDatabase, ReadsAllFourSrumDatabasesWhateverTheirState) {
    struct Case {
        const char* file;
        std::uint32_t state;
        std::uint32_t revision;
        std::size_t tables;
    };
    // The expected state is what the header says, not what the file name suggests: the Win10
    // "Dirty" copy carries a clean shutdown too, and only the Win11 one is dirty.
    const Case cases[] = {
        {"SRUDB_Win10_RathbunVM_Clean.dat", kStateCleanShutdown, 0x6E, 11},
        {"SRUDB_Win10_RathbunVM_Dirty.dat", kStateCleanShutdown, 0x6E, 11},
        {"SRUDB_Win11_RathbunVM_Clean.dat", kStateCleanShutdown, 0xC8, 14},
        {"SRUDB_Win11_RathbunVM_Dirty.dat", kStateDirtyShutdown, 0xC8, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto o = open(test::ReadFile(kSrum / c.file));
        ASSERT_TRUE(o.ok) << o.why;
        const auto& h = o.db->Header();
        EXPECT_EQ(h.state, c.state);
        EXPECT_EQ(h.revision, c.revision);
        EXPECT_EQ(h.pageSize, 4096u);
        EXPECT_TRUE(h.primaryOk);
        EXPECT_TRUE(h.shadowOk);
        EXPECT_EQ(o.db->Tables().size(), c.tables);
        const auto rows = rowCounts(*o.db);
        // The second catalog table mirrors the first, so equal counts show that both trees were
        // walked to their ends.
        EXPECT_EQ(rows.at("MSysObjects"), rows.at("MSysObjectsShadow"));
        EXPECT_GT(rows.at("SruDbIdMapTable"), 200u);
        EXPECT_FALSE(o.db->Damage().Any());
    }
    // Reached only if all four files opened, since a failed ASSERT in the loop leaves the test.
    const auto dirty = open(test::ReadFile(kSrum / "SRUDB_Win11_RathbunVM_Dirty.dat"));
    EXPECT_EQ(StateText(dirty.db->Header().state), "unsauber beendet");
}

// esedbexport's rendering of one value; types it renders in its own way (dates, floats,
// GUIDs) are compared for presence only.
std::string render(const TColumn& c, const std::vector<std::uint8_t>& b, const std::string& text) {
    // Assembles up to eight bytes as a little-endian number, starting from the highest: 34 12
    // gives 0x12, then 0x1234. Empty input stays 0.
    std::uint64_t u = 0;
    for (std::size_t i = std::min<std::size_t>(b.size(), 8); i-- > 0;)
        u = (u << 8) | b[i];
    switch (c.type) {
    case kColBit: return u ? "true" : "false";
    case kColUnsignedByte:
    case kColUnsignedShort:
    case kColUnsignedLong: return std::to_string(u);
    // Narrowing before printing restores the sign: FF FF is 65535 in u and prints as -1.
    case kColShort: return std::to_string(static_cast<std::int16_t>(u));
    case kColLong: return std::to_string(static_cast<std::int32_t>(u));
    case kColCurrency:
    case kColLongLong: return std::to_string(static_cast<std::int64_t>(u));
    case kColBinary:
    case kColLongBinary: {
        std::string s;
        // Two hex digits and the terminating zero that snprintf writes.
        char h[3];
        for (auto x : b) {
            std::snprintf(h, sizeof h, "%02x", x);
            s += h;
        }
        return s;
    }
    case kColText:
    case kColLongText: return text;
    // A marker instead of a value. The export test puts the same marker into the expected cell
    // when that is not empty, so only presence is compared.
    default: return b.empty() ? "" : "<present>";
    }
}

// The export prints some 64-bit integer columns (SRUM's times) as FILETIME dates.
std::string filetimeText(std::uint64_t ft) {
    using namespace std::chrono;
    // FILETIME counts 100-nanosecond ticks from 1601-01-01; a day has 86,400 seconds of 10,000,000
    // ticks each.
    constexpr std::uint64_t kPerDay = 864'000'000'000ull;
    const sys_days day = sys_days(year(1601) / January / 1) + days(static_cast<int>(ft / kPerDay));
    const year_month_day ymd(day);
    const std::uint64_t rest = ft % kPerDay;
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // One tick is 100 nanoseconds, hence the factor for the nine-digit fraction: a rest of
    // 10,000,001 ticks prints as 00:00:01.000000100. The month names are indexed from 0, the
    // calendar's months from 1.
    std::snprintf(buf, sizeof buf, "%s %02u, %04d %02llu:%02llu:%02llu.%09llu", months[unsigned(ymd.month()) - 1],
                  unsigned(ymd.day()), int(ymd.year()), static_cast<unsigned long long>(rest / 36'000'000'000ull),
                  static_cast<unsigned long long>(rest / 600'000'000ull % 60),
                  static_cast<unsigned long long>(rest / 10'000'000ull % 60),
                  static_cast<unsigned long long>(rest % 10'000'000ull * 100));
    return buf;
}

std::string cell(const TRecord& r, const TColumn& c) {
    // A NULL column yields no bytes and becomes an empty string, the same as an empty text, so the
    // comparison does not tell these two apart.
    const auto b = r.Bytes(c);
    return b ? render(c, *b, r.Text(c).value_or("")) : std::string();
}

// ESE fills the slot of a NULL fixed column with '*' bytes, and the export (which
// ignores the record's NULL bits) prints those.
bool exportedNullFixed(const TColumn& c, const std::string& theirs) {
    // Fixed columns have ids below 128. The filler is rendered at the column's own width and type:
    // a four-byte kColLong of 0x2A2A2A2A prints as 707406378.
    return c.id < 128 && theirs == render(c, std::vector<std::uint8_t>(c.size, 0x2A), "");
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : line) {
        if (ch == '\t') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // The last cell has no tab after it, so it is added here even when empty: "a", tab, tab gives
    // three cells, and an empty line gives one. Dropping it would shift the cell count of rows
    // that end in an empty column.
    out.push_back(cur);
    return out;
}

// Every table, column name and cell equals libesedb's export of the same clean file.
TEST(EseDatabase, CleanDatabasesEqualLibesedbsExport) {
    if (std::system("esedbexport -h >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "esedbexport (libesedb-utils) is not installed";
    std::random_device rd;
    // The random suffix keeps runs at the same time from sharing a folder.
    const fs::path dir = fs::path(::testing::TempDir()) / ("orv-ese-" + std::to_string(rd()));
    fs::create_directories(dir);
    for (const fs::path& file :
         {kSrum / "SRUDB_Win10_RathbunVM_Clean.dat", kSrum / "SRUDB_Win11_RathbunVM_Clean.dat"}) {
        SCOPED_TRACE(file.filename().string());
        const fs::path target = dir / file.stem();
        // The quotes keep paths with spaces whole in the shell. The tool appends ".export" to the
        // target name, which is where the files are looked for below.
        const std::string cmd = "esedbexport -t '" + target.string() + "' '" + file.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::map<std::string, fs::path> exported;
        for (const auto& e : fs::directory_iterator(target.string() + ".export")) {
            const std::string n = e.path().filename().string();
            // Cuts only the last suffix, so a table name that itself contains dots stays whole:
            // "a.b.7" becomes "a.b".
            exported[n.substr(0, n.rfind('.'))] = e.path();
        }
        const auto o = open(test::ReadFile(file));
        ASSERT_TRUE(o.ok) << o.why;
        EXPECT_EQ(exported.size(), o.db->Tables().size());
        std::uint64_t cells = 0;
        for (const auto& t : o.db->Tables()) {
            SCOPED_TRACE(t.name);
            // Must come before the lookup by operator[], which would quietly insert an empty path
            // for a table that was not exported.
            ASSERT_TRUE(exported.count(t.name));
            std::ifstream in(exported[t.name], std::ios::binary);
            std::string line;
            std::getline(in, line);
            std::vector<std::string> header;
            for (const auto& c : t.columns)
                header.push_back(c.name);
            EXPECT_EQ(splitTabs(line), header);
            std::uint64_t row = 0;
            // Rows and lines advance in step, the header line being consumed already; this relies
            // on both sides giving rows in the same order. Returning false at the first unequal
            // row keeps one shift from producing a failure for every row after it.
            o.db->ForEachRecord(t, [&](const TRecord& r) {
                std::string theirs;
                if (!std::getline(in, theirs)) {
                    ADD_FAILURE() << "we read more rows than exported";
                    return false;
                }
                auto expected = splitTabs(theirs);
                std::vector<std::string> ours;
                for (std::size_t i = 0; i < t.columns.size(); ++i) {
                    ours.push_back(cell(r, t.columns[i]));
                    // A line with too few cells is not indexed past its end; the differing lengths
                    // then fail the comparison below.
                    if (i >= expected.size())
                        continue;
                    if (ours.back() == "<present>" && !expected[i].empty())
                        expected[i] = "<present>";
                    if (ours.back().empty() && exportedNullFixed(t.columns[i], expected[i]))
                        expected[i].clear();
                    // A leading letter means a month name, so our number is converted to the same
                    // date text. stoull takes a negative number too and wraps it back to its
                    // unsigned 64 bits.
                    if (t.columns[i].type == kColLongLong && !ours.back().empty() && !expected[i].empty() &&
                        std::isalpha(static_cast<unsigned char>(expected[i][0])))
                        ours.back() = filetimeText(std::stoull(ours.back()));
                }
                EXPECT_EQ(ours, expected) << "row " << row;
                ++row;
                cells += ours.size();
                return ours == expected;
            });
            // One more read after the walk finds lines left over; a blank last line is allowed.
            std::string rest;
            EXPECT_FALSE(std::getline(in, rest) && !rest.empty()) << "exported rows we did not read";
        }
        // Guards against a pass in which hardly anything was compared.
        EXPECT_GT(cells, 10000u);
    }
    fs::remove_all(dir);
}

// The published examples of [MS-XCA] plain LZ77.
TEST(EseDatabase, XpressDecompressesThePublishedExamples) {
    // The four bytes are the flag word 0x0000003F, read from the top bit: 26 zero bits, one for
    // each literal letter, and then six ones that fill the word.
    Bytes alphabet = {0x3f, 0x00, 0x00, 0x00};
    for (char c = 'a'; c <= 'z'; ++c)
        alphabet.push_back(static_cast<std::uint8_t>(c));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(XpressDecompress(alphabet, 26, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcdefghijklmnopqrstuvwxyz");

    // The flags 0x1FFFFFFF give three literals and then a match. The word 0x0017 holds the
    // distance, 23 / 8 + 1 = 3, and the length code 7, which means more follows. Nibble 15 and
    // byte 255 extend it again, up to the word 0x0126 = 294. With the minimum of 3 that is 297
    // bytes, and 3 + 297 = 300. The match overlaps its own output, so it must be copied byte by
    // byte.
    const Bytes abc = {0xff, 0xff, 0xff, 0x1f, 0x61, 0x62, 0x63, 0x17, 0x00, 0x0f, 0xff, 0x26, 0x01};
    ASSERT_TRUE(XpressDecompress(abc, 300, out));
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "abc";
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);

    // A match reaching before the start, and input that ends early, are refused.
    EXPECT_FALSE(XpressDecompress(Bytes{0x00, 0x00, 0x00, 0x80, 0x17, 0x00}, 10, out));
    // Eleven bytes end just before the 16-bit length 0x0126.
    EXPECT_FALSE(XpressDecompress(Bytes(abc.begin(), abc.begin() + 11), 300, out));
}

// The search index: its property store, long values, compressed texts.
TEST(EseDatabase, Windows10SearchIndexReadsItsPropertyStore) {
    const auto o = open(test::ReadFile(kEdb));
    ASSERT_TRUE(o.ok) << o.why;
    EXPECT_EQ(o.db->Header().pageSize, 32768u);
    const TTable* t = o.db->FindTable("SystemIndex_PropertyStore");
    ASSERT_TRUE(t);
    const TColumn* work = t->Find("WorkID");
    const TColumn* path = t->Find("4447-System_ItemPathDisplay");
    ASSERT_TRUE(work && path);
    std::map<std::uint64_t, std::string> paths;
    EXPECT_EQ(o.db->ForEachRecord(*t,
                                  [&](const TRecord& r) {
                                      // Rows without a WorkID would share key 0, so the expected
                                      // 918 is checked on the walk's count and not on the map's
                                      // size.
                                      paths[r.Unsigned(*work).value_or(0)] = r.Text(*path).value_or("");
                                      return true;
                                  }),
              918u);
    EXPECT_EQ(paths[324], "C:\\Users\\AndrewRathbun\\Desktop\\Targets");
    EXPECT_EQ(paths[2], "C:\\Users");

    // SystemIndex_Gthr keeps UserData as long values whose segments are each Xpress
    // compressed: a property storage ("1SPS") once unpacked.
    const TTable* gthr = o.db->FindTable("SystemIndex_Gthr");
    ASSERT_TRUE(gthr && gthr->lvFdp);
    const TColumn* user = gthr->Find("UserData");
    ASSERT_TRUE(user);
    std::size_t unpacked = 0;
    o.db->ForEachRecord(*gthr, [&](const TRecord& r) {
        const auto v = r.Bytes(*user);
        // The size test comes first and also keeps the range from byte 12 to 16 inside the value.
        if (v && v->size() > 2048 && std::string(v->begin() + 12, v->begin() + 16) == "1SPS")
            ++unpacked;
        return true;
    });
    EXPECT_GE(unpacked, 7u);
    // Every value of every table reads.
    for (const auto& any : o.db->Tables())
        o.db->ForEachRecord(any, [&](const TRecord& r) {
            // The values are thrown away: reading them is the point, and the damage counters
            // checked afterwards show whether any failed.
            for (const auto& c : any.columns)
                (void)r.Bytes(c);
            return true;
        });
    EXPECT_FALSE(o.db->Damage().Any());
}

// Copies damaged by code: each opens (or fails with a reason), never crashes or hangs,
// and the damage shows in the counts.
TEST(EseDatabase, DamagedCopiesReadAndReportWhatWasSkipped) {
    for (const fs::path& file : {kEdb, kSrum / "SRUDB_Win10_RathbunVM_Clean.dat"}) {
        SCOPED_TRACE(file.filename().string());
        const Bytes clean = test::ReadFile(file);
        const auto base = open(clean);
        ASSERT_TRUE(base.ok);
        const auto cleanRows = rowCounts(*base.db);
        // The biggest table, and one of its leaves.
        const TTable* big = &base.db->Tables().front();
        // The strict comparison keeps the first table in catalog order when two have equally many
        // rows.
        for (const auto& t : base.db->Tables())
            if (cleanRows.at(t.name) > cleanRows.at(big->name))
                big = &t;
        const std::uint32_t root = big->fdp;
        // Two or more children mean the root branches, so damage to one child leaves others to be
        // read.
        const auto kids = test::ese::Children(clean, root);
        ASSERT_GE(kids.size(), 2u) << big->name;
        const std::uint32_t leaf = kids.front();

        struct Case {
            const char* name;
            std::function<void(Bytes&)> damage;
            // Points at the counter in TDamage that this kind of damage must raise.
            std::uint64_t TDamage::*counted; // null: nothing to count
            bool sameRows;
        };
        // The lambdas hold leaf and root by reference and run while both are alive. An ASSERT
        // inside one returns only from that lambda, not from the test. "cut off" shortens the file
        // to the leaf's first byte, so the leaf and everything stored behind it are gone.
        const std::vector<Case> cases = {
            {"dirty state", [](Bytes& b) { test::ese::SetState(b, kStateDirtyShutdown); }, nullptr, true},
            {"primary header broken", [](Bytes& b) { b[100] ^= 1; }, nullptr, true},
            {"bad page checksum", [&](Bytes& b) { test::ese::BreakPageChecksum(b, leaf); }, &TDamage::badChecksumPages,
             false},
            {"page of zeros", [&](Bytes& b) { test::ese::ZeroPage(b, leaf); }, &TDamage::emptyPages, false},
            {"cut off", [&](Bytes& b) { b.resize(test::ese::PageOffset(b, leaf)); }, &TDamage::missingPages, false},
            {"loop to the root", [&](Bytes& b) { ASSERT_TRUE(test::ese::RedirectLastChild(b, root, root)); },
             &TDamage::loops, false},
            {"catalog root zeroed: the shadow catalog stands in", [](Bytes& b) { test::ese::ZeroPage(b, 4); },
             &TDamage::emptyPages, false},
            {"page stolen by another tree", [&](Bytes& b) { ASSERT_TRUE(test::ese::RedirectLastChild(b, root, 4)); },
             &TDamage::foreignPages, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh copy for each case, so that damage does not add up.
            Bytes b = clean;
            c.damage(b);
            // Findings come back as a single string of name and number pairs, which the checks
            // below search; without an answer, r.failure says why.
            const auto r = test::RunBounded([&] {
                const auto o = open(b);
                if (!o.ok)
                    return "fail " + o.why;
                std::ostringstream s;
                const auto rows = rowCounts(*o.db);
                const auto& d = o.db->Damage();
                s << "state " << o.db->Header().state << " primary " << o.db->Header().primaryOk << " big "
                  << (rows.count(big->name) && rows.at(big->name) == cleanRows.at(big->name)) << " same "
                  << (rows == cleanRows) << " counted " << (c.counted ? d.*(c.counted) : 0) << " any " << d.Any();
                return s.str();
            });
            ASSERT_TRUE(r.answer) << r.failure;
            const std::string& a = *r.answer;
            SCOPED_TRACE(a);
            // Looks for the prefix at position 0 only. Each of these copies must still open,
            // damaged or not.
            ASSERT_EQ(a.rfind("fail", 0), std::string::npos);
            EXPECT_NE(a.find(c.sameRows ? "same 1" : "same 0"), std::string::npos);
            if (c.counted) {
                // The count prints without leading zeros, so this text can match only a count of
                // exactly zero.
                EXPECT_EQ(a.find("counted 0"), std::string::npos);
                EXPECT_NE(a.find("any 1"), std::string::npos);
            } else {
                // A dirty state or a broken primary header does not count as damage to the data;
                // both show in the header fields instead.
                EXPECT_NE(a.find("any 0"), std::string::npos);
            }
            if (std::string(c.name) == "dirty state") {
                EXPECT_NE(a.find("state 2"), std::string::npos);
            }
            if (std::string(c.name).rfind("catalog", 0) == 0) {
                // The catalog's own rows are lost, so the counts differ as a whole, yet the
                // biggest table must still be found and read in full.
                EXPECT_NE(a.find("big 1"), std::string::npos);
            }
            if (std::string(c.name) == "primary header broken") {
                EXPECT_NE(a.find("primary 0"), std::string::npos);
            }
        }
    }
}

// Files that are no database, or too little of one: a German reason, no crash.
TEST(EseDatabase, FilesThatAreNoDatabaseFailWithAReason) {
    const Bytes real = test::ReadFile(kSrum / "SRUDB_Win10_RathbunVM_Clean.dat");
    Bytes bothHeadersGone = real;
    // Changes one signature byte in each header, the second header starting at the next 4096-byte
    // page. Both must go, because the reader can open a file on the second header alone.
    bothHeadersGone[4] = bothHeadersGone[4096 + 4] = 0;
    // "no catalog" keeps four pages of 4096 bytes, 16384 in all. Two are headers, so page 4, the
    // catalog root, would start at 5 * 4096 = 20480, past the end.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"header only", Bytes(real.begin(), real.begin() + 600)},
        {"no catalog", Bytes(real.begin(), real.begin() + 4 * 4096)},
        {"no signature", bothHeadersGone},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto o = open(bytes);
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.why.empty());
    }
}

} // namespace
} // namespace orv::search::ese
