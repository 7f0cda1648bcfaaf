// Work on a sequence of items, spread over the program's one pool of threads. A producer
// adds items as it finds them (a walk, as it goes); workers take runs of neighbours, so
// each one's reads go forward through the file; the caller takes the items back in the
// order they were added. Whoever waits helps: with no pool thread at all the caller does
// every run itself, so nothing ever waits for a thread the system would not start.
#pragma once

#include "WorkerPool.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orv {

struct TOrderedWorkLimits {
    std::size_t run = 32;                // items a worker takes at once
    std::size_t ahead = 512;             // untaken items at most before Add helps
    std::size_t aheadWeight = 16u << 20; // untaken weight (bytes held) at most before Add helps
    unsigned threads = 0;                // pool threads at most (0: as many as the pool has)
};

// State is what a worker keeps between runs (a reading handle, buffers); each one is made
// once by default construction and used by one thread at a time.
template <class Item, class State>
class TOrderedWork {
public:
    using TRun = std::function<void(State&, std::span<Item* const>)>;

    TOrderedWork(TRun run, TOrderedWorkLimits limits = {}, TWorkerPool& pool = TWorkerPool::Shared())
        : FRun(std::move(run)), FLimits(limits), FPool(pool) {
        if (FLimits.run == 0)
            FLimits.run = 1;
        const auto most = static_cast<unsigned>(pool.Size());
        FMaxDrains = FLimits.threads ? std::min(FLimits.threads, most) : most;
    }
    // Drops what no worker has taken and waits for the runs in hand.
    ~TOrderedWork() {
        std::unique_lock lock(FMutex);
        FStop = true;
        FChanged.wait(lock, [&] { return FDrains == 0; });
    }
    TOrderedWork(const TOrderedWork&) = delete;
    TOrderedWork& operator=(const TOrderedWork&) = delete;

    // Adds an item; weight counts towards how far the producer may run ahead (the bytes
    // the item holds). Over the bound the producer does a run itself.
    void Add(Item item, std::size_t weight = 0) {
        bool start = false;
        {
            const std::lock_guard lock(FMutex);
            FSlots.push_back({std::move(item), weight, false});
            FUntakenWeight += weight;
            start = wantDrain();
        }
        if (start)
            startDrain();
        while (tooFarAhead())
            helpOnce();
    }

    // No more items: the rest are handed out however few.
    void Close() {
        bool start = false;
        {
            const std::lock_guard lock(FMutex);
            FClosed = true;
            start = wantDrain();
        }
        if (start)
            startDrain();
    }

    // The next item in the order added, once done; none when every item added is handed
    // out or the work was stopped. Rethrows the first error a run let escape.
    std::optional<Item> Next() {
        std::unique_lock lock(FMutex);
        for (;;) {
            if (FFailure)
                std::rethrow_exception(FFailure);
            if (FHanded == FBase + FSlots.size())
                return std::nullopt;
            TSlot& front = FSlots.front();
            if (front.done) {
                std::optional<Item> out(std::move(front.item));
                FSlots.pop_front();
                ++FBase;
                ++FHanded;
                return out;
            }
            if (FNext < FBase + FSlots.size() && !FStop) {
                lock.unlock();
                helpOnce();
                lock.lock();
                continue;
            }
            if (FStop)
                return std::nullopt;
            ++FWaiting;
            FChanged.wait(lock);
            --FWaiting;
        }
    }

    // Closes, helps until every item is done, and gives them back in order; rethrows the
    // first error a run let escape. progress, when given, is called on this thread with
    // the items done so far.
    std::vector<Item> Finish(const std::function<void(std::size_t)>& progress = {}) {
        Close();
        std::unique_lock lock(FMutex);
        for (;;) {
            if (progress) {
                const std::size_t done = FDone;
                lock.unlock();
                progress(done);
                lock.lock();
            }
            if (FNext < FBase + FSlots.size() && !FStop) {
                lock.unlock();
                helpOnce();
                lock.lock();
                continue;
            }
            if (FDrains == 0)
                break;
            ++FWaiting;
            FChanged.wait(lock);
            --FWaiting;
        }
        if (FFailure)
            std::rethrow_exception(FFailure);
        std::vector<Item> items;
        items.reserve(FSlots.size());
        for (TSlot& s : FSlots)
            items.push_back(std::move(s.item));
        FSlots.clear();
        FBase = FHanded = FNext;
        return items;
    }

    // Untaken items are dropped; runs in hand finish.
    void Stop() {
        {
            const std::lock_guard lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
    }
    bool Stopped() const {
        const std::lock_guard lock(FMutex);
        return FStop;
    }
    std::size_t Added() const {
        const std::lock_guard lock(FMutex);
        return FBase + FSlots.size();
    }

private:
    struct TSlot {
        Item item;
        std::size_t weight;
        bool done;
    };

    std::size_t untaken() const { return FBase + FSlots.size() - FNext; }

    // Called locked: a pool thread is worth starting once a run's worth waits (or the
    // producer has closed), and while fewer than the bound are draining.
    bool wantDrain() {
        if (FStop || FDrains >= FMaxDrains)
            return false;
        if (untaken() < (FClosed ? 1 : FLimits.run))
            return false;
        ++FDrains;
        return true;
    }

    bool tooFarAhead() {
        const std::lock_guard lock(FMutex);
        return !FStop && (untaken() > FLimits.ahead || FUntakenWeight > FLimits.aheadWeight);
    }

    void startDrain() {
        bool queued = false;
        try {
            queued = FPool.Submit([this] { drain(); });
        } catch (const std::bad_alloc&) {
        }
        if (!queued) {
            const std::lock_guard lock(FMutex);
            --FDrains; // the caller's help does the work instead
            FChanged.notify_all();
        }
    }

    // Takes the next run, locked; empty when there is none.
    void takeRun(std::vector<Item*>& run, std::vector<TSlot*>& taken) {
        run.clear();
        taken.clear();
        if (FStop)
            return;
        const std::size_t end = std::min(FBase + FSlots.size(), FNext + FLimits.run);
        for (; FNext < end; ++FNext) {
            TSlot& s = FSlots[FNext - FBase];
            FUntakenWeight -= s.weight;
            taken.push_back(&s);
            run.push_back(&s.item);
        }
    }

    // Runs one run with a state; false when there was none.
    bool doRun(State& state, std::vector<Item*>& run, std::vector<TSlot*>& taken) {
        {
            const std::lock_guard lock(FMutex);
            takeRun(run, taken);
        }
        if (run.empty())
            return false;
        std::exception_ptr failure;
        try {
            FRun(state, std::span<Item* const>(run));
        } catch (...) {
            failure = std::current_exception();
        }
        bool wake = false;
        {
            const std::lock_guard lock(FMutex);
            for (TSlot* s : taken)
                s->done = true;
            FDone += taken.size();
            if (failure && !FFailure) {
                FFailure = failure;
                FStop = true;
            }
            wake = FWaiting > 0 || failure;
        }
        if (wake)
            FChanged.notify_all();
        return true;
    }

    std::unique_ptr<State> takeState() {
        const std::lock_guard lock(FMutex);
        if (FStates.empty())
            return std::make_unique<State>();
        auto s = std::move(FStates.back());
        FStates.pop_back();
        return s;
    }
    void putState(std::unique_ptr<State> s) {
        const std::lock_guard lock(FMutex);
        FStates.push_back(std::move(s));
    }

    void helpOnce() {
        std::unique_ptr<State> state = takeState();
        std::vector<Item*> run;
        std::vector<TSlot*> taken;
        doRun(*state, run, taken);
        putState(std::move(state));
    }

    // A pool thread's share: runs until nothing is left to take.
    void drain() {
        std::unique_ptr<State> state;
        try {
            state = takeState();
            std::vector<Item*> run;
            std::vector<TSlot*> taken;
            while (doRun(*state, run, taken)) {
            }
        } catch (...) {
            // No memory for a state: the caller's help does the work instead.
        }
        if (state)
            putState(std::move(state));
        // Notified under the lock: once it is released the owner may end the work.
        const std::lock_guard lock(FMutex);
        --FDrains;
        FChanged.notify_all();
    }

    TRun FRun;
    TOrderedWorkLimits FLimits;
    TWorkerPool& FPool;
    unsigned FMaxDrains = 0;

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TSlot> FSlots; // from item FBase on
    std::size_t FBase = 0;    // items before it are handed out
    std::size_t FNext = 0;    // next item a worker takes
    std::size_t FHanded = 0;  // next item Next gives
    std::size_t FDone = 0;
    std::size_t FUntakenWeight = 0;
    unsigned FDrains = 0; // pool tasks started and not yet ended
    int FWaiting = 0;
    bool FClosed = false;
    bool FStop = false;
    std::exception_ptr FFailure;
    std::vector<std::unique_ptr<State>> FStates;
};

} // namespace orv
