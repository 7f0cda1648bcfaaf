/*
 * Runs the visible side of a long job: the constructor takes over the progress controls and the
 * destructor gives them back, so the object's lifetime is the job's. Loops on the window's thread
 * call Step, while work on another thread reports into FCore and is shown through Poll and Await.
 * Both ways process window events from inside the call, so slots can run before it returns.
 */
#include "TLongJob.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace orv {

TLongJob::TLongJob(TOptions options) : FOptions(std::move(options)) {
    FTimer.start();
    FLastPump = now();
    if (FOptions.Cancel)
        *FOptions.Cancel = false;
    for (QWidget* w : FOptions.Blocked) {
        if (!w)
            continue;
        // The state is recorded before disabling, and the QPointer turns null if the control is
        // destroyed during the job.
        FBlockedStates.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
    if (QProgressBar* bar = FOptions.Bar) {
        // At least 1, because a range of 0 to 0 would turn the bar into a busy indicator.
        bar->setMaximum(std::max(FOptions.Maximum, 1));
        bar->setValue(0);
        bar->show();
    }
    if (QLabel* label = FOptions.Label) {
        label->setText(FOptions.StartText);
        label->show();
    }
    if (FOptions.CancelButton)
        FOptions.CancelButton->show();
}

TLongJob::~TLongJob() {
    if (QProgressBar* bar = FOptions.Bar) {
        if (FOptions.ResetBarAtEnd)
            bar->setValue(0);
        bar->hide();
    }
    if (QLabel* label = FOptions.Label) {
        label->clear();
        label->hide();
    }
    if (FOptions.CancelButton)
        FOptions.CancelButton->hide();
    // Back to front: a control named twice ends with the state it had before.
    for (auto it = FBlockedStates.rbegin(); it != FBlockedStates.rend(); ++it)
        if (it->first)
            it->first->setEnabled(it->second);
    if (FOptions.OnEnd)
        FOptions.OnEnd();
}

// The button sets a plain flag, and the core is what a worker checks. A cancel made on either side
// counts here.
bool TLongJob::Cancelled() const {
    if (FOptions.Cancel && *FOptions.Cancel)
        FCore->Cancel();
    return FCore->Cancelled();
}

void TLongJob::Poll(bool force) {
    const TJob::TSnapshot s = FCore->Snapshot();
    if (QProgressBar* bar = FOptions.Bar) {
        if (s.total == 0) {
            bar->setRange(0, 0);
        } else {
            // The range is set again each time, since an unknown total may have switched the bar
            // to busy. With Maximum 100, 512 of 2048 gives 25.
            const int maximum = std::max(FOptions.Maximum, 1);
            bar->setRange(0, maximum);
            const std::uint64_t done = std::min(s.done, s.total);
            // In double: done * maximum may not fit 64 bits for byte counts of huge files.
            bar->setValue(static_cast<int>(static_cast<double>(done) * maximum / static_cast<double>(s.total)));
        }
    }
    const QString phase = QString::fromStdString(s.phase);
    if (FOptions.Label && !phase.isEmpty() && phase != FShownPhase) {
        FShownPhase = phase;
        FOptions.Label->setText(phase);
    }
    const qint64 t = now();
    if (force || t - FLastPump >= FOptions.PumpInterval) {
        ++FPumps;
        QCoreApplication::processEvents();
        // Read again after the events, so the time spent handling them does not count towards the
        // next interval.
        FLastPump = now();
    }
    (void)Cancelled(); // "Abbruch" pressed meanwhile reaches the core now
}

bool TLongJob::Await(const std::function<bool(std::chrono::milliseconds)>& ready, bool stopOnCancel) {
    for (;;) {
        Poll(true);
        if (stopOnCancel && Cancelled())
            return false;
        // The wait inside ready paces the loop, at up to 25 ms a round.
        if (ready(std::chrono::milliseconds(25)))
            break;
    }
    Poll(true); // the last progress, and "Abbruch" clicked at the very end is seen
    return true;
}

qint64 TLongJob::now() const { return FOptions.Clock ? FOptions.Clock() : FTimer.elapsed(); }

void TLongJob::Step(int position, int number, bool last) {
    const qint64 t = now();
    const bool pump = last || t - FLastPump >= FOptions.PumpInterval;
    QProgressBar* bar = FOptions.Bar;
    // Must come before setValue, as it compares with the bar's old position.
    if (FOptions.Label && (pump || !bar || bar->value() != position))
        FOptions.Label->setText(FOptions.LabelFormat.arg(number));
    if (bar)
        bar->setValue(position);
    if (pump) {
        ++FPumps;
        QCoreApplication::processEvents();
        FLastPump = now();
        (void)Cancelled();
    }
}

} // namespace orv
