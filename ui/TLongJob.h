// A long loop of the window (browser fill, tile page, save all, report, search index)
// while it runs: it shows the progress controls, keeps the controls that cannot act
// meanwhile disabled, lets the window catch up now and then, and puts everything back
// when it ends, also when an error escapes the loop. Work that runs beside the window
// reports into the core's job object, which this one displays and cancels.
#pragma once

#include "Job.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <vector>

class QLabel;
class QProgressBar;
class QWidget;

namespace orv {

class TLongJob {
public:
    struct TOptions {
        QProgressBar* Bar = nullptr;
        QLabel* Label = nullptr;
        QWidget* CancelButton = nullptr;
        int Maximum = 1;
        // The label's text for an item: one %1 for the number Step is given.
        QString LabelFormat;
        // The label's text while no item has been handled yet.
        QString StartText;
        // The bar goes back to 0 when the job ends.
        bool ResetBarAtEnd = false;
        // The cancel request: cleared when the job starts, set by "Abbruch".
        bool* Cancel = nullptr;
        // Disabled while the job runs; each gets its own state back at the end.
        std::vector<QWidget*> Blocked;
        // Runs last when the job ends.
        std::function<void()> OnEnd;
        // The window catches up at most this often (ms), and after the last item.
        qint64 PumpInterval = 25;
        // Milliseconds since the job started; a steady clock unless a test sets one.
        std::function<qint64()> Clock;
    };

    explicit TLongJob(TOptions options);
    ~TLongJob();
    TLongJob(const TLongJob&) = delete;
    TLongJob& operator=(const TLongJob&) = delete;

    // The progress of one item: the bar at position and the label filled with number,
    // then pending window messages when it is time or when last is set. Setting the
    // label costs more than the bar, so it is set when the bar moves or the window
    // catches up: a user never sees the two disagree.
    void Step(int position, int number, bool last);
    // Also passes "Abbruch" on to the core job, so work beside the window sees it.
    bool Cancelled() const;
    // The core job: work beside the window reports into it (phase text, done of total).
    TJob& Core() { return *FCore; }
    // Shared with work that may outlive this object (an abandoned read).
    std::shared_ptr<TJob> SharedCore() const { return FCore; }

    // Shows the core job: the bar at done of total (busy while the total is unknown), the
    // label at its phase text; then lets the window catch up when it is time or when
    // force is set.
    void Poll(bool force);

    // Runs work(Core()) on a thread of its own while the window keeps answering and shows
    // its progress; waits for it to end, a cancel included (work checks Cancelled()).
    // Its result or its exception comes back here.
    template <class F>
    std::invoke_result_t<F&, TJob&> RunBeside(F work) {
        auto done = std::async(std::launch::async, [core = FCore, w = std::move(work)]() mutable {
            try {
                return w(*core);
            } catch (...) {
                core->Fail(std::current_exception()); // the job's first error, as every front end sees it
                throw;
            }
        });
        Await([&](std::chrono::milliseconds ms) { return done.wait_for(ms) == std::future_status::ready; }, false);
        return done.get();
    }

    // Polls until ready answers true. With stopOnCancel a cancel ends the wait at once
    // (false): for work that cannot stop soon, which the caller then keeps as abandoned.
    bool Await(const std::function<bool(std::chrono::milliseconds)>& ready, bool stopOnCancel);
    // How often the window caught up so far.
    int Pumps() const { return FPumps; }

private:
    qint64 now() const;

    TOptions FOptions;
    std::shared_ptr<TJob> FCore = std::make_shared<TJob>();
    QString FShownPhase;
    QElapsedTimer FTimer;
    qint64 FLastPump = 0;
    int FPumps = 0;
    std::vector<std::pair<QPointer<QWidget>, bool>> FBlockedStates;
};

} // namespace orv
