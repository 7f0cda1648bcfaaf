// "Bericht speichern..." in "Menü": the open database's HTML report into a picked folder,
// with progress and "Abbruch", then the offer to open it in the browser.
#include "FormTestEnv.h"

#include "Sha256.h"

#include <QProgressBar>

#include <filesystem>
#include <functional>
#include <set>

namespace orv::test {
namespace {

// Runs the report command with the user's part played by hooks. The dialogs take their replies
// from dialogAnswers, the question returns the answer field, and a file to be opened is only noted
// in opened. Each test queues its replies first, then triggers the menu item and checks the
// recorded calls and the files in the output folder.
class SaveReport : public FormTest {
protected:
    std::unique_ptr<TFormMain> form;
    QString cache = root + QStringLiteral("caches/thumbcache_96.db");
    QString out = root + QStringLiteral("out");
    std::vector<TMessageRequest> questions;
    // The question hook reads this at the moment it is asked, so a test can change the reply
    // between two runs.
    bool answer = false;
    std::vector<QString> opened;

    void SetUp() override {
        FormTest::SetUp();
        // Both hooks hold this fixture's pointer, so TearDown has to clear them before the fixture
        // goes.
        SetQuestionHook([this](const TMessageRequest& r) {
            questions.push_back(r);
            return answer;
        });
        SetOpenFileHook([this](const QString& f) { opened.push_back(f); });
        form = makeForm();
        // The tests index dialogs from 0, so anything recorded while the form was built must not
        // count.
        dialogs.clear();
        QDir().mkpath(out);
    }
    void TearDown() override {
        // The form goes first, while the hooks it may call are still in place.
        form.reset();
        SetQuestionHook({});
        SetOpenFileHook({});
        FormTest::TearDown();
    }
    void open(int n) {
        writeCache(cache, n);
        form->OpenThumbDB(cache);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(form->CurrentThumbsDB);
    }
    std::vector<QString> menuTexts() const {
        std::vector<QString> t;
        // A separator becomes "-", so its position is compared along with the texts.
        for (QAction* a : form->pmMain->actions())
            t.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
        return t;
    }
};

TEST_F(SaveReport, MenuItemIsAddedAndActsOnlyOnAnOpenDatabase) {
    std::vector<QString> expected = {QStringLiteral("Abbild öffnen..."),
                                     QStringLiteral("Bericht speichern..."),
                                     QStringLiteral("Details anzeigen"),
                                     QStringLiteral("Alle Bilder nach Datensatz benennen (mit Manifest)"),
                                     QStringLiteral("Online-Hilfe"),
                                     QStringLiteral("Update Check..."),
                                     QStringLiteral("-"),
                                     QStringLiteral("Über...")};
    // The pointer is null in a build without the readers. Index 2 puts the entry between "Bericht
    // speichern..." and "Details anzeigen".
    if (form->miSearchIndex) // where the search index readers are built
        expected.insert(expected.begin() + 2, QStringLiteral("Suchindex wählen..."));
    EXPECT_EQ(menuTexts(), expected);
    EXPECT_FALSE(form->miSaveReport->isEnabled());
    form->miSaveReport->trigger(); // disabled: nothing asked, nothing written
    form->miSaveReportClick();     // called anyway: no database, no dialog
    EXPECT_TRUE(dialogs.empty());
    open(3);
    EXPECT_TRUE(form->miSaveReport->isEnabled());
}

TEST_F(SaveReport, WritesTheReportIntoThePickedFolderAndOffersTheBrowser) {
    open(5);
    // Taken before the run and compared at the end: saving a report must not change the cache by a
    // single byte.
    const Bytes evidence = ReadFile(ToPath(cache));
    answer = true;
    // Replies are used in the order of the dialogs: the folder first, then both case fields in one
    // string, parted by a line break.
    dialogAnswers.push_back(out);
    dialogAnswers.push_back(QStringLiteral("Fall 2027/0815\nK. Ermittlerin"));
    form->miSaveReport->trigger();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].Title, QStringLiteral("Ziel für den Bericht"));
    EXPECT_EQ(dialogs[0].Kind, TDialogRequest::TKind::PickFolder);
    // Then case and examiner, empty the first time.
    EXPECT_EQ(dialogs[1].Kind, TDialogRequest::TKind::CaseDetails);
    EXPECT_EQ(dialogs[1].Values, (QStringList{QString(), QString()}));
    // The streamed text is evaluated only on failure, so messages[0] is not touched while the list
    // is empty.
    ASSERT_TRUE(messages.empty()) << messages[0].Text.toStdString();
    const QString page = out + QStringLiteral("/report.html");
    ASSERT_TRUE(QFileInfo::exists(page));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].Text, QStringLiteral("Der Bericht wurde gespeichert:\n%1\n\nIm Browser öffnen?").arg(page));
    EXPECT_EQ(opened, std::vector<QString>{page});
    // The stored bytes of each record, as in the cache.
    std::multiset<std::string> saved, stored;
    // Directory order is unspecified, so the digests are compared as sorted sets. A multiset also
    // keeps duplicates, so a picture written twice would show.
    for (const auto& e : std::filesystem::directory_iterator(ToPath(out + QStringLiteral("/report_files")))) {
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test.
        EXPECT_EQ(e.path().filename().string().rfind("thumbcache_96_", 0), 0u) << e.path();
        saved.insert(DigestHex(Sha256(ReadFile(e.path()))));
    }
    // The expected pictures are made anew, with seeds 0 to 4 for the five records, which relies on
    // writeCache filling the cache with the same ones.
    for (int i = 0; i < 5; ++i)
        stored.insert(DigestHex(Sha256(MakePng(4, 4, static_cast<std::uint8_t>(i)))));
    EXPECT_EQ(saved, stored);
    EXPECT_TRUE(readText(page).contains(cache.toUtf8()));
    EXPECT_TRUE(readText(page).contains("Fall 2027/0815"));
    EXPECT_TRUE(readText(page).contains("K. Ermittlerin"));
    EXPECT_TRUE(form->StatusBar2->SimpleText().startsWith(QStringLiteral("Bericht gespeichert: ") + page))
        << form->StatusBar2->SimpleText().toStdString();
    EXPECT_EQ(ReadFile(ToPath(cache)), evidence);
    EXPECT_TRUE(form->lblProgress->isHidden());
    EXPECT_TRUE(form->miSaveReport->isEnabled());

    // Again into the same folder: a new name, the first report untouched; "Nein" opens nothing.
    answer = false;
    const QByteArray first = readText(page);
    dialogAnswers.push_back(out);
    dialogAnswers.push_back(QStringLiteral("Fall 2027/0815\nK. Ermittlerin"));
    form->miSaveReport->trigger();
    // The last dialog is the second run's case form, now prefilled with what the first run was
    // given.
    EXPECT_EQ(dialogs.back().Values, (QStringList{QStringLiteral("Fall 2027/0815"), QStringLiteral("K. Ermittlerin")}))
        << "kept for the session";
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/report-2.html")));
    EXPECT_EQ(QDir(out + QStringLiteral("/report-2_files")).entryList(QDir::Files).size(), 5);
    EXPECT_EQ(readText(page), first);
    EXPECT_TRUE(readText(out + QStringLiteral("/report-2.html")).contains("\"folder\":\"report-2_files\""))
        << "the page points at its own folder";
    // The one entry is from the first run.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(SaveReport, AbbruchLeavesNothingBehindAndAFailureIsReported) {
    open(40);
    bool pressed = false;
    // The flag is set before the cancel call and stays set, so the cancel happens once and the
    // later runs in this test go through undisturbed.
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
        if (!pressed && v >= 50) {
            pressed = true;
            EXPECT_FALSE(form->btnCancel->isHidden());
            EXPECT_FALSE(form->miSaveReport->isEnabled()) << "one report at a time";
            // Called from within the progress signal, so the cancel arrives while the report is
            // still being written.
            form->btnCancelClick();
        }
    });
    dialogAnswers.push_back(out);
    // A lone line break is an accepted form with both fields empty, unlike a missing reply, which
    // counts as cancelled.
    dialogAnswers.push_back(QStringLiteral("\n"));
    form->miSaveReport->trigger();
    EXPECT_TRUE(pressed);
    // QDir::isEmpty counts subfolders too, so even an empty report_files folder left behind would
    // fail here.
    EXPECT_TRUE(QDir(out).isEmpty()) << "neither the page nor any saved file stays";
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form->StatusBar2->SimpleText(), QStringLiteral("Bericht abgebrochen: nichts gespeichert"));

    // Cancelled at case and examiner: nothing is written, nothing asked.
    dialogAnswers.push_back(out);
    // Only the folder was queued, so the case form finds no reply and the run ends there.
    form->miSaveReport->trigger();
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_TRUE(form->miSaveReport->isEnabled());

    // A folder that cannot be written: an error box, no question.
    dialogAnswers.push_back(root + QStringLiteral("missing/folder"));
    // The case form is answered as well, so that the run gets past both dialogs and fails at the
    // writing.
    dialogAnswers.push_back(QStringLiteral("\n"));
    form->miSaveReport->trigger();
    // No message had been recorded after the cancelled run, so this one comes from the failed
    // write.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Bericht speichern"));
    EXPECT_TRUE(messages[0].Text.startsWith(QStringLiteral("Der Bericht konnte nicht gespeichert werden:")))
        << messages[0].Text.toStdString();
    EXPECT_TRUE(questions.empty());
}

} // namespace
} // namespace orv::test
