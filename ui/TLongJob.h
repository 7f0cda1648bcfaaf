// A long loop of the window (browser fill, tile page, save all) while it runs: it shows
// the progress controls, keeps the controls that cannot act meanwhile disabled, lets the
// window catch up now and then, and puts everything back when it ends, also when an
// error escapes the loop.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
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
    bool Cancelled() const { return FOptions.Cancel && *FOptions.Cancel; }
    // How often the window caught up so far.
    int Pumps() const { return FPumps; }

private:
    qint64 now() const;

    TOptions FOptions;
    QElapsedTimer FTimer;
    qint64 FLastPump = 0;
    int FPumps = 0;
    std::vector<std::pair<QPointer<QWidget>, bool>> FBlockedStates;
};

} // namespace orv
