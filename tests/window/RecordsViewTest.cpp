// The records page and the details pane over report rows made here: which cells they
// show, how they sort and filter, and that a picture finds its record.
#include "RecordsView.h"

#include <gtest/gtest.h>

namespace orv::test {
namespace {

using report::TFileReport;
using report::TRecordState;
using report::TReportRow;

// Checks how a file report becomes the records table and the details pane: TRecordsView sorts and
// filters the shown rows, while RecordDetails and EntryDetails turn one record into labelled
// fields. The tests share the four rows that report builds, and the expected orders are lists of
// record numbers, not of positions. Columns are looked up by name, so the tests do not depend on
// their places in the table. Sort and filter change what is shown, but lookups by entry still
// reach the whole report.
std::size_t column(std::string_view name) {
    const auto& c = RecordColumns();
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].name == name)
            return i;
    ADD_FAILURE() << name;
    return 0;
}

// Builds a current record whose header checksum matches and whose data checksum matches only if
// dataOk is set. Offsets follow from the record number, so record 1 lies at 24 + 1000 = 1024, and
// the SHA-256 is one repeated letter, b for record 1.
TReportRow picture(std::uint64_t record, std::int32_t entry, std::uint64_t hash, std::uint32_t size, bool dataOk) {
    TReportRow r;
    r.record = record;
    r.entry = entry;
    r.offset = 24 + record * 1000;
    fmt::TRecordHeader h;
    h.hash = hash;
    h.entrySize = 1000;
    h.dataSize = size;
    h.width = 96;
    h.height = 64;
    h.headerChecksum = 0x11;
    h.dataChecksum = 0x22;
    r.header = h;
    r.headerCrcComputed = 0x11;
    // One off the stored 0x22, so the details can show a computed value that differs from the
    // stored one.
    r.dataCrcComputed = dataOk ? 0x22 : 0x23;
    // The note has to be set along with the wrong checksum, since nothing in this helper derives
    // one from the other.
    if (!dataOk)
        r.notes.Add(TRecordNote::DataChecksumWrong);
    r.identifier = "id" + std::to_string(record);
    r.dataOffset = r.offset + 100;
    r.kind = "jpg";
    r.sha256 = std::string(64, static_cast<char>('a' + record));
    r.state = TRecordState::Current;
    return r;
}

// Two current pictures, a free record and a stale one. Data sizes of 700, 90, 0 and 5000 and
// hashes of 0x30, 0x10, 0 and 0x20 run against the record order, so a sort that does nothing would
// be noticed.
std::shared_ptr<TFileReport> report() {
    auto f = std::make_shared<TFileReport>();
    f->file = "/fall/thumbcache_96.db";
    f->rows.push_back(picture(0, 0, 0x30, 700, true));
    f->rows.push_back(picture(1, 1, 0x10, 90, false));
    // Has a header but no entry, path or computed checksums. Its cells therefore cover both a
    // value of 0 and no value at all.
    TReportRow free;
    free.record = 2;
    free.offset = 2024;
    fmt::TRecordHeader h;
    h.entrySize = 200;
    free.header = h;
    free.state = TRecordState::Free;
    f->rows.push_back(free);
    TReportRow past = picture(3, 0, 0x20, 5000, true);
    // Without an entry no picture leads to this record, although it was built with entry 0;
    // otherwise two rows would claim that entry.
    past.entry.reset();
    past.origin = TRecordOrigin::Scan;
    past.state = TRecordState::Stale;
    past.path = "C:\\Users\\Ermittlung\\Bilder\\Urlaub.JPG";
    // A Windows file time in units of 100 ns since 1601: 13,200,000,000 seconds, which is
    // 2019-04-17 18:40:00 UTC.
    past.pathModified = 132000000000000000ull;
    past.pathSize = 123456;
    f->rows.push_back(past);
    return f;
}

// Reads the record numbers in the order shown, which makes sort and filter results comparable as
// plain lists.
std::vector<std::uint64_t> records(const TRecordsView& v) {
    std::vector<std::uint64_t> r;
    for (std::size_t i = 0; i < v.RowCount(); ++i)
        r.push_back(v.Row(i).record);
    return r;
}

TEST(RecordsView, EveryRecordIsShownWithGermanHeadingsAndWords) {
    TRecordsView view;
    view.Reset(report());
    ASSERT_EQ(records(view), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(RecordColumns()[column("data_crc_ok")].heading, "Datenprüfsumme stimmt");
    EXPECT_EQ(RecordColumns()[column("path")].heading, "Originalpfad");
    struct TCase {
        std::size_t row;
        const char* column;
        const char* text;
    };
    // An empty checksum cell is a third state beside the two verdicts: the free record has no
    // computed checksum, so the view must not call it wrong.
    for (const TCase& c : std::vector<TCase>{
             {0, "entry", "0"},
             {2, "entry", ""},
             {0, "hash", "0000000000000030"},
             {1, "data_crc_ok", "falsch"},
             {0, "data_crc_ok", "stimmt"},
             {2, "data_crc_ok", ""},
             {2, "state", "frei"},
             {3, "state", "veraltet"},
             {3, "origin", "Suche hinter der Kette"},
             {1, "note", "Datenprüfsumme falsch"},
             {3, "path_size", "123456"},
             {3, "path_modified", "2019-04-17T18:40:00.0000000Z"},
         }) {
        SCOPED_TRACE(std::string(c.column) + " of " + std::to_string(c.row));
        EXPECT_EQ(view.Cell(c.row, column(c.column)), c.text);
    }
}

TEST(RecordsView, SortsByValueKeepsTiesInOrderAndPutsEmptyCellsLast) {
    TRecordsView view;
    view.Reset(report());
    struct TCase {
        const char* column;
        bool ascending;
        std::vector<std::uint64_t> order;
    };
    // All cases sort the same view one after another, so ties must fall back to record order and
    // not to the order left by the sort before. Descending data_size leaves 3 ahead of 2; sorting
    // by entry, which neither has, must give 2 before 3 again.
    for (const TCase& c : std::vector<TCase>{
             {"data_size", true, {2, 1, 0, 3}}, // 0 (free), 90, 700, 5000: by value, not text
             {"data_size", false, {3, 0, 1, 2}},
             {"entry", true, {0, 1, 2, 3}}, // 0, 1, then the two without one in record order
             {"hash", true, {2, 1, 3, 0}},  // the free record's is 0
             {"hash", false, {0, 3, 1, 2}},
             {"path", true, {3, 0, 1, 2}}, // without a path: last, in record order
             {"path", false, {3, 0, 1, 2}},
             {"state", true, {0, 1, 2, 3}}, // aktuell, aktuell, frei, veraltet
         }) {
        SCOPED_TRACE(std::string(c.column) + (c.ascending ? " up" : " down"));
        view.Sort(column(c.column), c.ascending);
        EXPECT_EQ(records(view), c.order);
    }
}

TEST(RecordsView, TheFilterFindsTextInAnyCellWithoutCaseAndKeepsTheSort) {
    TRecordsView view;
    view.Reset(report());
    // Set before the filters, so every result below also shows that a new filter keeps the order
    // by descending size.
    view.Sort(column("data_size"), false);
    view.SetFilter("urlaub.jpg");
    EXPECT_EQ(records(view), (std::vector<std::uint64_t>{3}));
    view.SetFilter("JPG");
    EXPECT_EQ(records(view), (std::vector<std::uint64_t>{3, 0, 1})) << "the kind and the path";
    // Matches the displayed word for the failed checksum, so the filter works on the cell texts
    // and not on the stored numbers.
    view.SetFilter("falsch");
    EXPECT_EQ(records(view), (std::vector<std::uint64_t>{1}));
    view.SetFilter("0\n1"); // never across two cells
    EXPECT_TRUE(records(view).empty());
    view.SetFilter("");
    EXPECT_EQ(records(view), (std::vector<std::uint64_t>{3, 0, 1, 2}));

    // A picture's record, and where it is shown now.
    view.SetFilter("falsch");
    // Entry 0 is still found in the report although the filter leaves just record 1. The assertion
    // guards the dereference below.
    ASSERT_NE(view.RowOfEntry(0), nullptr);
    EXPECT_EQ(view.RowOfEntry(0)->record, 0u);
    EXPECT_FALSE(view.ShownRowOfEntry(0)) << "filtered out";
    // The answer is a position among the shown rows: record 1 is the one row left, so it stands at
    // 0.
    EXPECT_EQ(view.ShownRowOfEntry(1), 0u);
    EXPECT_EQ(view.RowOfEntry(7), nullptr);
    // Without a report the view is empty, and a lookup gives null instead of a row of the report
    // before.
    view.Reset(nullptr);
    EXPECT_EQ(view.RowCount(), 0u);
    EXPECT_EQ(view.RowOfEntry(0), nullptr);
}

TEST(RecordsView, TheCountLineSaysHowManyTheFilterLeaves) {
    // The noun follows the total and not the number shown: one record in total keeps the singular
    // even when 0 are left.
    EXPECT_EQ(RecordsCountText(31, 31), "31 Datensätze");
    EXPECT_EQ(RecordsCountText(1, 1), "1 Datensatz");
    EXPECT_EQ(RecordsCountText(4, 50000), "4 von 50.000 Datensätzen");
    EXPECT_EQ(RecordsCountText(0, 1), "0 von 1 Datensatz");
}

TEST(RecordsView, DetailsLabelEveryFieldWithItsVerdicts) {
    // Holds the report for the whole test, since the rows passed below are references into it.
    const auto f = report();
    const auto details = RecordDetails(*f, f->rows[1]);
    // Finds a field by its label. A missing label is recorded as a failure and yields an empty
    // text, so the remaining fields are still checked.
    const auto value = [&](const std::string& label) {
        for (const TDetailField& d : details)
            if (d.label == label)
                return d.value;
        ADD_FAILURE() << label;
        return std::string();
    };
    EXPECT_EQ(value("Datei"), "/fall/thumbcache_96.db");
    EXPECT_EQ(value("Datensatz"), "1");
    EXPECT_EQ(value("Eintrag"), "1");
    EXPECT_EQ(value("Versatz"), "1024 (0x400)");
    EXPECT_EQ(value("Hash"), "0000000000000010");
    EXPECT_EQ(value("Kennung"), "id1");
    EXPECT_EQ(value("Abmessungen"), "96 × 64 Pixel");
    EXPECT_EQ(value("Datengröße"), "90 Bytes");
    // A matching checksum shows the stored value and the verdict; the computed value is added only
    // to the wrong one below.
    EXPECT_EQ(value("Kopfprüfsumme"), "0000000000000011 stimmt");
    EXPECT_EQ(value("Datenprüfsumme"), "0000000000000022 falsch (berechnet 0000000000000023)");
    EXPECT_EQ(value("Zustand"), "aktuell");
    EXPECT_EQ(value("Herkunft"), "Kette");
    EXPECT_EQ(value("SHA-256"), std::string(64, 'b'));
    EXPECT_EQ(value("Originalpfad"), "nicht im Suchindex");
    EXPECT_EQ(value("Hinweise"), "Datenprüfsumme falsch");

    const auto found = RecordDetails(*f, f->rows[3]);
    EXPECT_NE(std::find(found.begin(), found.end(), TDetailField{"Dateigröße", "123456 Bytes"}), found.end());
    // The pane shows a dash for a missing entry, where the table leaves the cell empty.
    EXPECT_NE(std::find(found.begin(), found.end(), TDetailField{"Eintrag", "–"}), found.end());
    const std::string text = DetailsText(found);
    EXPECT_NE(text.find("Originalpfad: C:\\Users\\Ermittlung\\Bilder\\Urlaub.JPG\n"), std::string::npos) << text;
}

TEST(RecordsView, APictureShowsItsRecordOrOneLineSayingWhyNot) {
    TRecordsView view;
    // A message is a single field with an empty label, which is how the pane tells it from a
    // record's fields.
    const auto one = [](const std::string& text) { return std::vector<TDetailField>{{"", text}}; };
    // No report yet: the read's state decides.
    EXPECT_EQ(EntryDetails(view, -1, true, ""), one("Kein Bild gewählt"));
    // While the read is running it is named as the reason. Once it has ended, its error text is
    // shown if there is one, else the general line.
    EXPECT_EQ(EntryDetails(view, 0, true, ""), one("Datensätze werden gelesen ..."));
    EXPECT_EQ(EntryDetails(view, 0, false, "Datei nicht lesbar"), one("Datei nicht lesbar"));
    EXPECT_EQ(EntryDetails(view, 0, false, ""), one("Kein Datensatz zu diesem Bild"));

    const auto f = report();
    view.Reset(f);
    EXPECT_EQ(EntryDetails(view, 1, false, ""), RecordDetails(*f, f->rows[1]));
    EXPECT_EQ(EntryDetails(view, 7, false, ""), one("Kein Datensatz zu diesem Bild"));
    // A filter that hides the record does not hide its fields from the pane.
    view.SetFilter("id0");
    // The filter leaves just record 0, yet entry 1 gives its full fields, because the pane looks
    // entries up in the whole report.
    EXPECT_EQ(EntryDetails(view, 1, false, ""), RecordDetails(*f, f->rows[1]));
}

} // namespace
} // namespace orv::test
