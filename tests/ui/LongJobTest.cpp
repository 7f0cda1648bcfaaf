// The long-job object of the window's loops and Qt's German texts.
#include "CacheWriter.h"
#include "QtGerman.h"
#include "TLongJob.h"
#include "UiPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace orv {
namespace {

// Counts the events it receives: how a test sees whether the window caught up.
class TEventCounter : public QObject {
public:
    int Count = 0;

protected:
    // QObject::event hands events of type QEvent::User and above to customEvent, so the count
    // rises when the event loop delivers such an event, not when it is posted.
    void customEvent(QEvent*) override { ++Count; }
};

// The controls are children of window, which deletes them; it stands first because their
// initialisers take its address. The options hand pointers to these members to the job, so a job
// has to end before the fixture does, as a local of the test body does.
class LongJob : public ::testing::Test {
protected:
    QWidget window;
    QProgressBar* bar = new QProgressBar(&window);
    QLabel* label = new QLabel(QStringLiteral("aaa"), &window);
    QPushButton* cancel = new QPushButton(QStringLiteral("Abbruch"), &window);
    QPushButton* idle = new QPushButton(&window);    // enabled before the job
    QPushButton* resting = new QPushButton(&window); // disabled before the job
    // Starts as true so that a test can see the job's constructor clear it.
    bool cancelRequest = true;
    int ends = 0;

    // The three job controls start hidden, so that a visible one is the job's doing. The window
    // itself must be shown, because isVisible() is false for a child of a hidden window.
    void SetUp() override {
        bar->hide();
        label->hide();
        cancel->hide();
        resting->setEnabled(false);
        window.show();
    }
    TLongJob::TOptions options() {
        TLongJob::TOptions o;
        o.Bar = bar;
        o.Label = label;
        o.CancelButton = cancel;
        o.Maximum = 10;
        o.LabelFormat = QStringLiteral("Bild %1 von 10");
        o.StartText = QStringLiteral("Bild 0 von 10");
        o.Cancel = &cancelRequest;
        o.Blocked = {idle, resting};
        o.OnEnd = [this] { ++ends; };
        return o;
    }
};

TEST_F(LongJob, ShowsItsControlsAndPutsEverythingBackAlsoAfterAnError) {
    // Runs the same job through both ways out, the plain end of the scope and an exception, and
    // then applies the same checks to both.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        ends = 0;
        cancelRequest = true;
        try {
            // The job lives inside the try block: unwinding destroys it before the handler is
            // entered, so the checks below see the controls as its destructor left them.
            TLongJob job(options());
            EXPECT_FALSE(cancelRequest) << "a job starts with no cancel request";
            EXPECT_TRUE(bar->isVisible());
            EXPECT_EQ(bar->maximum(), 10);
            EXPECT_EQ(bar->value(), 0);
            EXPECT_EQ(label->text(), QStringLiteral("Bild 0 von 10"));
            EXPECT_TRUE(label->isVisible());
            EXPECT_TRUE(cancel->isVisible());
            EXPECT_FALSE(idle->isEnabled());
            EXPECT_FALSE(resting->isEnabled());
            job.Step(3, 3, false);
            EXPECT_EQ(bar->value(), 3);
            // The fixture connects nothing to this button, so the flag is set by hand on the next
            // line.
            cancel->click();
            cancelRequest = true; // what "Abbruch" does
            EXPECT_TRUE(job.Cancelled());
            if (fails)
                throw std::runtime_error("read failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(label->isVisible());
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_FALSE(cancel->isVisible());
        EXPECT_TRUE(idle->isEnabled()) << "each control gets its own state back";
        EXPECT_FALSE(resting->isEnabled());
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(LongJob, BarGoesBackToZeroOnlyWhenAsked) {
    for (const bool reset : {false, true}) {
        // Fresh options for each round, since the job takes them by move.
        auto o = options();
        o.ResetBarAtEnd = reset;
        {
            TLongJob job(std::move(o));
            job.Step(7, 7, true);
        }
        // Read after the job's scope has closed: the last step left 7 on the bar, and only the
        // reset brings it to 0.
        EXPECT_EQ(bar->value(), reset ? 0 : 7) << reset;
    }
}

TEST_F(LongJob, CatchesUpAtMostEveryIntervalAndAfterTheLastItem) {
    qint64 now = 0;
    auto o = options();
    // The job reads its time from now, so the test sets each moment exactly and has nothing to
    // wait for.
    o.Clock = [&] { return now; };
    TLongJob job(std::move(o));
    TEventCounter receiver;
    struct Step {
        qint64 at;
        int position;
        bool last;
        bool catchesUp;
        const char* label; // after the step
    };
    // The label follows the bar; where the bar stays (third and fourth steps) only a
    // catch-up sets it.
    const Step steps[] = {
        {0, 1, false, false, "Bild 1 von 10"},  {10, 2, false, false, "Bild 2 von 10"},
        {24, 2, false, false, "Bild 2 von 10"}, {25, 2, false, true, "Bild 4 von 10"},
        {30, 4, false, false, "Bild 5 von 10"}, {49, 5, false, false, "Bild 6 von 10"},
        {50, 6, false, true, "Bild 7 von 10"},  {51, 7, true, true, "Bild 8 von 10"},
    };
    // Counts items apart from the bar position. At 24 the bar stays at 2 and the label still names
    // item 2; at 25 the position is again 2, but the catch-up writes item number 4.
    int number = 0;
    int delivered = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        // One event is posted before each step and stays queued until the job lets the event loop
        // run. The catch-ups at 25, 50 and 51 therefore bring the count to 4, 7 and 8.
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        now = s.at;
        job.Step(s.position, ++number, s.last);
        // A catching-up step only takes the new count over here; the totals after the loop, 8
        // events in 3 pumps, show that the catch-ups took place. 49 is only 24 after the one at
        // 25, so it waits; 51 does not wait because it is the last item.
        if (s.catchesUp)
            delivered = receiver.Count;
        EXPECT_EQ(receiver.Count, delivered) << "pending messages wait for the next catch-up";
        EXPECT_EQ(bar->value(), s.position) << "the bar moves on every item";
        EXPECT_EQ(label->text(), QString::fromUtf8(s.label));
    }
    EXPECT_EQ(receiver.Count, 8);
    EXPECT_EQ(job.Pumps(), 3);
}

// Work beside the window reports into the core job: the bar and label show it, "Abbruch"
// reaches it, and its result or its error comes back to the window's thread.
TEST_F(LongJob, WorkBesideTheWindowShowsTheCoreJobAndSeesAbbruch) {
    auto o = options();
    // With a maximum of 100, 5 of 10 items must read 50, which tells a share of the total from a
    // plain item count.
    o.Maximum = 100;
    {
        TLongJob job(std::move(o));
        // Atomic because the work sets it in its own thread while the timer callback reads it in
        // the window's.
        std::atomic<bool> halfway{false};
        QTimer poll; // stands in for the user: watches the bar, then presses "Abbruch"
        std::vector<int> values;
        // The callback needs a running event loop in the window's thread, so it also shows that
        // RunBeside keeps handling events while it waits.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            values.push_back(bar->value());
            // Cancels only once the phase text has reached the label, so the passing on of the
            // text is tested before the stop.
            if (halfway && label->text() == QStringLiteral("Bilder werden gespeichert ..."))
                cancelRequest = true; // what "Abbruch" does
        });
        poll.start(5);
        const int handled = job.RunBeside([&](TJob& core) {
            core.StartPhase("Bilder werden gespeichert ...", 10);
            int n = 0;
            // The request is checked before each item. It arrives during the wait of item n = 4,
            // whose done count is already 5; n then becomes 5, the loop ends and 5 is returned.
            for (; n < 10 && !core.Cancelled(); ++n) {
                core.SetDone(static_cast<std::uint64_t>(n) + 1);
                if (n == 4)
                    halfway = true;
                // The wait is bounded at 2000 sleeps of 1 ms or a little more per item, so a
                // request that never arrives makes the test fail with 10 items handled instead of
                // hanging.
                if (n >= 4) // waits here until the window passes "Abbruch" on
                    for (int i = 0; i < 2000 && !core.Cancelled(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return n;
        });
        EXPECT_EQ(handled, 5) << "the work stopped after the item in hand";
        EXPECT_TRUE(job.Cancelled());
        EXPECT_TRUE(job.Core().Cancelled());
        EXPECT_EQ(bar->value(), 50) << "done of total on the bar";
        EXPECT_TRUE(bar->isVisible());

        // An error beside the window arrives here, and the controls still come back.
        EXPECT_THROW(job.RunBeside([](TJob&) -> int { throw std::runtime_error("Lesefehler"); }), std::runtime_error);
        // The cancel request of the first run still stands, yet the second work is started: its
        // error reaches the caller and is also kept in the core.
        EXPECT_EQ(job.Core().ErrorText(), "Lesefehler") << "and is the job's first error";
    }
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(idle->isEnabled());
    EXPECT_EQ(ends, 1);
}

TEST_F(LongJob, WaitingForWorkThatCannotStopEndsAtAbbruch) {
    auto o = options();
    TLongJob job(std::move(o));
    std::shared_ptr<TJob> core = job.SharedCore();
    // A zero timer fires only from the event loop, so Await must handle events while it waits, or
    // the request would never be made.
    QTimer::singleShot(0, [&] { cancelRequest = true; });
    // Never ready: only "Abbruch" ends the wait, and the core learns of it.
    EXPECT_FALSE(job.Await([](std::chrono::milliseconds) { return false; }, true));
    EXPECT_TRUE(core->Cancelled());
    EXPECT_EQ(bar->minimum(), 0);
    // QProgressBar shows its busy state when minimum and maximum are both 0; the options had set a
    // maximum of 10.
    EXPECT_EQ(bar->maximum(), 0) << "no total known: the bar is busy";
}

// ---- Qt's German texts -------------------------------------------------------------------

class QtGerman : public ::testing::Test {
protected:
    test::TScratchDir dir;
    QString installed = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_de.qm");

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running; TearDown still runs.
        if (!QFile::exists(installed))
            GTEST_SKIP() << "qt6-translations-l10n is not installed";
    }
    // A translator left installed would go on answering in later tests. The search finds those
    // whose parent is the application object; the list is a copy, so deleting them in the loop is
    // fine.
    void TearDown() override {
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
};

TEST_F(QtGerman, DialogsAndTheEditMenuSpeakGermanWhateverTheLocale) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The folder holds no translation file, so the loader has to fall back to the installed one.
    const QString empty = ToQString(dir.path());
    EXPECT_EQ(LoadQtGermanTranslations(empty), installed);
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), QStringLiteral("Einf&ügen"));
}

TEST_F(QtGerman, APortableCopyBringsItsOwn) {
    for (const QString& sub : {QString(), QStringLiteral("translations")}) {
        SCOPED_TRACE(sub.toStdString());
        // The two rounds use different program folders, so the second cannot find the file copied
        // by the first.
        const QString exeFolder = ToQString(dir.path()) + QStringLiteral("/portable-") + sub;
        const QString folder = sub.isEmpty() ? exeFolder : exeFolder + u'/' + sub;
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(installed, folder + QStringLiteral("/qtbase_de.qm")));
        EXPECT_EQ(QFileInfo(LoadQtGermanTranslations(exeFolder)).absolutePath(), QDir(folder).absolutePath());
        // Called by hand so that the first round's translator is gone before the second loads its
        // own; the call at the test's end then finds none left.
        TearDown();
    }
}

} // namespace
} // namespace orv
