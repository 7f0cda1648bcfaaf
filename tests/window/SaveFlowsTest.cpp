// Saving without a window: where the pickers start, which folders ask first, and the
// save flows over a job with their German summaries.
#include "SaveFlows.h"
#include "SaveTargets.h"

#include "OutputStack.h"

#include "CacheWriter.h"
#include "Evidence.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Runs the saving code on small caches built in scratch folders. TSaveTargets decides where a
// picker starts and which folders need a question first; the flows then write single images, all
// images, images with a manifest, or a report. A TJob is passed through each flow and carries
// cancel and failure, and the German summary is read after the flow has ended. Tests that compare
// fingerprints take one before the first access and one at the end, so they cover cancelled and
// failed runs too.
std::string u8(const fs::path& p) { return Utf16ToUtf8(p.u16string()); }

// Takes the PNGs the fixtures hold; anything else does not decode.
class TPngDecoder final : public TThumbDecoder {
public:
    // The length test comes first so that data[1] exists. The five-byte record of mixed passes it
    // and is refused for its second byte, which in a PNG is P.
    bool Decodes(std::span<const std::uint8_t> data) const override { return data.size() > 4 && data[1] == 'P'; }
};

// Counts the direct entries of the folder, subfolders included as one each.
std::size_t filesIn(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

// The folder paths are built from dir, so dir has to stay declared before them: members are
// initialised in the order of their declaration.
struct SaveTargetsTest : ::testing::Test {
    TScratchDir dir;
    fs::path evidence = dir / "case";
    fs::path indexFolder = dir / "index";
    fs::path documents = dir / "docs";
    fs::path target = dir / "out";
    TSaveTargets targets;

    void SetUp() override {
        // The folders must exist, because a target that is gone is not offered as a start.
        for (const fs::path& f : {evidence, indexFolder, documents, target})
            fs::create_directories(f);
        // Neither file is created. The decisions tested here depend on the folders that hold them.
        targets.SetEvidence(evidence / "thumbcache_256.db", indexFolder / "Windows.db");
    }
};

TEST_F(SaveTargetsTest, PickersStartInTheLastTargetElseDocumentsNeverBesideTheEvidence) {
    EXPECT_EQ(targets.PickerStart(documents), documents) << "no target yet";
    targets.Accept(target, false);
    EXPECT_EQ(targets.PickerStart(documents), target);
    // Works because nothing was saved there: remove deletes a folder only if it is empty.
    fs::remove(target);
    EXPECT_EQ(targets.PickerStart(documents), documents) << "a target that is gone";
    EXPECT_EQ(targets.PickerStart(evidence), fs::path()) << "documents holding the database";
    // The added dot spells the same folder differently, so the comparison cannot be one of plain
    // path texts.
    EXPECT_EQ(targets.PickerStart(indexFolder / "."), fs::path()) << "documents holding the index";

    // Saved beside the evidence after the question: still not a start.
    targets.Accept(evidence, true);
    EXPECT_EQ(targets.PickerStart(documents), documents);
}

TEST_F(SaveTargetsTest, TheEvidenceFoldersAskFirstOnceASession) {
    EXPECT_FALSE(targets.Question(target));
    EXPECT_FALSE(targets.Question(documents));
    // Three spellings that must all ask: the plain path, one with a separator at its end and one
    // with a detour through the folder out.
    for (const fs::path& folder : {evidence, indexFolder / "", dir / "out" / ".." / "case"}) {
        SCOPED_TRACE(u8(folder));
        const auto q = targets.Question(folder);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->Buttons, TMessageButtons::YesNo);
        EXPECT_EQ(q->Icon, TMessageIcon::Warning);
        EXPECT_FALSE(q->DefaultYes) << "\"Nein\" is the default";
        EXPECT_NE(q->Text.find("liegt die geöffnete Datenbank oder ihr Suchindex"), std::string::npos) << q->Text;
        EXPECT_EQ(q->Text.find(".."), std::string::npos) << "the folder as one clean path";
    }
    // The consent covers this one folder, in any spelling tried here; the index folder still asks
    // afterwards.
    targets.Accept(evidence, true);
    EXPECT_FALSE(targets.Question(evidence / "")) << "accepted once, not asked again";
    EXPECT_TRUE(targets.Question(indexFolder));
    // Empty paths take the evidence away, and with it the reason to ask.
    targets.SetEvidence({}, {});
    EXPECT_FALSE(targets.Question(indexFolder)) << "no database open";
}

// The record that does not decode sits in the middle, so a flow that stopped at it would miss the
// third and be noticed.
TCacheLayout mixed() {
    TCacheLayout layout;
    layout.records.push_back({u"a", MakePng(4, 4, 1)});
    layout.records.push_back({u"b", Bytes{'x', 'y', 'z', 'w', 'v'}}); // does not decode
    layout.records.push_back({u"c", MakePng(4, 4, 2)});
    return layout;
}

TEST(SaveFlows, SaveAllWritesWhatDecodesAndSaysSoAlsoAfterAbbruch) {
    TScratchDir dir;
    const fs::path cache = dir / "c.db";
    WriteFile(cache, BuildCache(mixed()));
    const TEvidenceFingerprint before = TEvidenceFingerprint::Of(cache);
    const auto db = TVLThumbsDB::CreateBuffered(cache);
    ASSERT_EQ(db->NumThumbs(), 3);
    const TPngDecoder decoder;
    {
        const fs::path out = dir / "all";
        fs::create_directories(out);
        // Each block has a job of its own, since a cancel or an error stays with the job and would
        // reach the next flow.
        TJob job;
        TSaveAllFlow flow(*db, out, decoder, job);
        std::vector<int> handled;
        while (flow.Step())
            handled.push_back(flow.Handled());
        // The skipped record is handled like the others, so three steps run although two files are
        // written.
        EXPECT_EQ(handled, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(flow.Written(), 2);
        EXPECT_EQ(filesIn(out), 2u);
        EXPECT_EQ(job.Done(), 3u);
        EXPECT_EQ(flow.Summary(), "2 Bilder gespeichert in " + u8(out) + " (1 ohne darstellbares Bild übersprungen)");
        // Only the total is filled in here; %1 stays in the text as the place for the current
        // number.
        EXPECT_EQ(TSaveAllFlow::ProgressFormat(flow.Count()), "Bild %1 von 3");
    }
    {
        const fs::path out = dir / "cancelled";
        fs::create_directories(out);
        TJob job;
        TSaveAllFlow flow(*db, out / "", decoder, job); // as a picker gives it: the delimiter at its end
        ASSERT_TRUE(flow.Step());
        job.Cancel();
        // The cancel takes effect between two steps: the first image stays on disk and is counted
        // in the summary.
        EXPECT_FALSE(flow.Step()) << "stops after the image in hand";
        EXPECT_EQ(flow.Summary(), "1 Bild gespeichert in " + u8(out) + "; abgebrochen nach 1 von 3 Einträgen");
    }
    {
        TJob job;
        // The missing folder is not created. The first step throws, and the summary must still be
        // usable afterwards.
        TSaveAllFlow flow(*db, dir / "missing", decoder, job);
        EXPECT_THROW(flow.Step(), std::system_error);
        EXPECT_TRUE(job.Failed()) << "the job's first error";
        EXPECT_NE(flow.Summary().find("abgebrochen nach einem Fehler"), std::string::npos);
    }
    EXPECT_EQ(TEvidenceFingerprint::Of(cache), before);
}

// Entry names as extract --names entry --manifest gives them: the decodable records under
// <stem>_<record>_<hash>.<kind>, read back, a manifest row each; a second run into the same
// folder replaces nothing and gets a manifest of its own.
TEST(SaveFlows, SaveAllWithEntryNamesWritesAManifestAndReplacesNothing) {
    TScratchDir dir;
    const fs::path cache = dir / "thumbcache_96.db";
    WriteFile(cache, BuildCache(mixed()));
    const TEvidenceFingerprint before = TEvidenceFingerprint::Of(cache);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // Builds a new flow and job for each run into the same folder, so the runs share nothing but
    // the files already there.
    const auto run = [&](bool cancel) {
        // The last callback gives the first row an original path before the manifest is written,
        // which is how the manifest below comes to contain one.
        TSaveNamedFlow flow(
            report::TInput(cache, u8(cache)), out,
            [](std::span<const std::uint8_t> b) { return TPngDecoder().Decodes(b); },
            [](report::TFileReport& r) { r.rows[0].path = "C:\\Bilder\\a.png"; });
        TJob job;
        // Cancelled before the run begins, so no picture is written, yet the manifest is still
        // made.
        if (cancel)
            job.Cancel();
        flow.Run(job);
        return std::make_tuple(flow.Summary(job), flow.Manifest(), flow.Problem());
    };
    const auto [summary, manifest, problem] = run(false);
    EXPECT_EQ(manifest, out / "manifest.csv");
    EXPECT_FALSE(problem);
    EXPECT_EQ(summary, "2 Bilder nach Datensatz gespeichert in " + u8(out) +
                           ", Manifest manifest.csv (1 ohne darstellbares Bild übersprungen)");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.push_back(e.path().filename().string());
    // A directory iterator has no fixed order. After sorting, manifest.csv comes before the
    // thumbcache names, and those follow by record number.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "manifest.csv");
    EXPECT_EQ(names[1].rfind("thumbcache_96_0_", 0), 0u) << names[1];
    // The number in the name is the record's place in the cache: record 1 did not decode, so the
    // second image carries 2 and not 1.
    EXPECT_EQ(names[2].rfind("thumbcache_96_2_", 0), 0u) << names[2];
    EXPECT_EQ(ReadFile(out / names[1]), MakePng(4, 4, 1)) << "the stored bytes";
    const Bytes m = ReadFile(manifest);
    const std::string text(m.begin(), m.end());
    // A match at position 0 makes this a test of the beginning: the column line must come first
    // and end in CRLF.
    EXPECT_EQ(text.rfind(std::string(out::kManifestColumns) + "\r\n", 0), 0u);
    EXPECT_NE(text.find(names[1] + ","), std::string::npos);
    EXPECT_NE(text.find(",true,C:\\Bilder\\a.png,"), std::string::npos) << "verified, with its path\n" << text;

    const auto [again, secondManifest, secondProblem] = run(false);
    // Existing pictures are left alone and reported as a problem, while the manifest moves on to
    // the next free name, so the first one stays as the record of its run.
    EXPECT_EQ(secondManifest, out / "manifest-2.csv");
    ASSERT_TRUE(secondProblem);
    EXPECT_NE(secondProblem->Text.find("2 Dateien bestanden schon und wurden nicht ersetzt."), std::string::npos);
    EXPECT_NE(again.find("2 bestehende Dateien nicht ersetzt"), std::string::npos) << again;
    EXPECT_EQ(ReadFile(out / names[1]), MakePng(4, 4, 1));

    // Two manifests exist by now, which gives this one the number 3. The summary mentions no
    // skipped records, as none were looked at.
    const auto [cancelled, cancelledManifest, cancelledProblem] = run(true);
    EXPECT_EQ(cancelled,
              "0 Bilder nach Datensatz gespeichert in " + u8(out) + ", Manifest manifest-3.csv; abgebrochen");
    EXPECT_EQ(TEvidenceFingerprint::Of(cache), before);
}

TEST(SaveFlows, SaveOneSaysWhereOrThatItCouldNot) {
    TScratchDir dir;
    const fs::path cache = dir / "c.db";
    WriteFile(cache, BuildCache(mixed()));
    const auto db = TVLThumbsDB::CreateBuffered(cache);
    const fs::path out = dir / "one";
    fs::create_directories(out);
    const TPngDecoder decoder;
    const TUiMessage saved = SaveOneImage(*db, 0, out, decoder);
    ASSERT_EQ(filesIn(out), 1u);
    // The name is taken from the folder, as the test does not know it beforehand. The assertion
    // above makes sure there is an entry to dereference.
    const fs::path file = fs::directory_iterator(out)->path();
    EXPECT_EQ(saved, (TUiMessage{TMessageIcon::Information, "Miniaturansicht",
                                 "Das Bild wurde als " + u8(file) + " gesichert"}));
    // Record 1 does not decode, which ends in a message and leaves no file behind, as the count
    // below shows.
    EXPECT_EQ(SaveOneImage(*db, 1, out, decoder),
              (TUiMessage{TMessageIcon::Critical, "Miniaturansicht", "Das Bild konnte nicht gesichert werden"}));
    EXPECT_EQ(filesIn(out), 1u);
}

TEST(SaveFlows, AReportNeverReplacesAnother) {
    TScratchDir dir;
    EXPECT_EQ(FreeReportName(dir.path()), dir / "report.html");
    WriteFile(dir / "report.html", {});
    // A leftover folder blocks its number too: report-2.html is free, but a report of that name
    // would share report-2_files, so 3 is chosen.
    fs::create_directories(dir / "report-2_files");
    EXPECT_EQ(FreeReportName(dir.path()), dir / "report-3.html");
}

TEST(SaveFlows, TheReportFlowEndsWithTheOfferToOpenItOrWhyNot) {
    TScratchDir dir;
    const fs::path cache = dir / "c.db";
    WriteFile(cache, BuildCache(mixed()));
    const TEvidenceFingerprint before = TEvidenceFingerprint::Of(cache);
    // Takes a report through the order the flow needs, Read and then Write, and collects the
    // results. No exception is expected here even for a missing database: the failure shows in
    // Outcome and Summary.
    const auto run = [&](const fs::path& database, bool cancel) {
        TReportRun r;
        r.Database = report::TInput(database, u8(database));
        // Asked anew for each run, so the later runs get another name than the report saved by the
        // first.
        r.Page = FreeReportName(dir.path());
        r.Tool = {"Orvanta", "1", "2026-01-01T00:00:00Z"};
        r.Decodes = [](std::span<const std::uint8_t> b) { return TPngDecoder().Decodes(b); };
        // The angle brackets and the umlaut are there for the page: the brackets must arrive
        // escaped and the umlaut unchanged.
        r.CaseText = "Fall 2027/0815 <Müller>";
        r.Examiner = "K. Ermittlerin";
        report::TSearchIndexUse index;
        index.file = "/fall/Windows.edb";
        index.kind = "Windows.edb";
        index.items = 911;
        index.condition = "unsauber beendet";
        r.SearchIndex = index;
        // The run is moved into the flow, so its page has to be read from the flow afterwards.
        TReportFlow flow(std::move(r));
        TJob job;
        flow.Read(job);
        std::size_t steps = 0;
        flow.Write(job, [&](std::size_t, std::size_t) {
            ++steps;
            // Returning false at the first progress call cancels the write.
            return !cancel;
        });
        return std::make_tuple(flow.Outcome(job), flow.Page(), steps, flow.Summary(job));
    };

    const auto [done, page, steps, summary] = run(cache, false);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, (TUiMessage{TMessageIcon::Question, "Bericht speichern",
                                 "Der Bericht wurde gespeichert:\n" + u8(page) + "\n\nIm Browser öffnen?",
                                 TMessageButtons::YesNo, true}));
    EXPECT_TRUE(fs::exists(page));
    EXPECT_GE(steps, 3u);
    EXPECT_EQ(summary.rfind("Bericht gespeichert: " + u8(page) + " (", 0), 0u) << summary;
    // The images lie in a folder named after the page, so report.html belongs with report_files.
    EXPECT_NE(summary.find(" Dateien in report_files)"), std::string::npos) << summary;
    // The page names the case, the examiner and the index with its state.
    const Bytes html = ReadFile(page);
    const std::string text(html.begin(), html.end());
    EXPECT_NE(text.find("Fall 2027/0815 &lt;Müller&gt;"), std::string::npos);
    EXPECT_NE(text.find("K. Ermittlerin"), std::string::npos);
    EXPECT_NE(text.find("/fall/Windows.edb"), std::string::npos);
    EXPECT_NE(text.find("unsauber beendet"), std::string::npos);

    const auto [cancelled, cancelledPage, cancelledSteps, cancelledSummary] = run(cache, true);
    // An empty outcome means that no box is shown; the summary is what still tells of the cancel.
    EXPECT_FALSE(cancelled) << "Abbruch asks nothing";
    EXPECT_EQ(cancelledSummary, "Bericht abgebrochen: nichts gespeichert") << "the status line says so";
    EXPECT_FALSE(fs::exists(cancelledPage)) << "and leaves nothing behind";

    // The database does not exist, so Read cannot succeed, and Write still runs after it without
    // hiding that first error.
    const auto [failed, failedPage, failedSteps, failedSummary] = run(dir / "gone.db", false);
    EXPECT_EQ(failedSummary.rfind("Bericht nicht gespeichert: ", 0), 0u) << failedSummary;
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Icon, TMessageIcon::Critical);
    // Compares up to the colon after the file name and leaves the reason open, since its wording
    // comes from the failed access.
    EXPECT_EQ(failed->Text.rfind("Der Bericht konnte nicht gespeichert werden:\n" + u8(dir / "gone.db") + ": ", 0), 0u)
        << failed->Text;
    EXPECT_EQ(TEvidenceFingerprint::Of(cache), before);
}

} // namespace
} // namespace orv::test
