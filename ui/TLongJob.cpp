#include "TLongJob.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

namespace orv {

TLongJob::TLongJob(TOptions options) : FOptions(std::move(options)) {
    FTimer.start();
    FLastPump = now();
    if (FOptions.Cancel)
        *FOptions.Cancel = false;
    for (QWidget* w : FOptions.Blocked) {
        if (!w)
            continue;
        FBlockedStates.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
    if (QProgressBar* bar = FOptions.Bar) {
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

qint64 TLongJob::now() const { return FOptions.Clock ? FOptions.Clock() : FTimer.elapsed(); }

void TLongJob::Step(int position, int number, bool last) {
    const qint64 t = now();
    const bool pump = last || t - FLastPump >= FOptions.PumpInterval;
    QProgressBar* bar = FOptions.Bar;
    if (FOptions.Label && (pump || !bar || bar->value() != position))
        FOptions.Label->setText(FOptions.LabelFormat.arg(number));
    if (bar)
        bar->setValue(position);
    if (pump) {
        ++FPumps;
        QCoreApplication::processEvents();
        FLastPump = now();
    }
}

} // namespace orv
