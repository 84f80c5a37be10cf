/*
 * Holds batches of finished flights that closeFlight has not yet written, oldest first. flights_
 * tracks the sum of all batch sizes. add keeps that sum at or below maxFlights_ by dropping the
 * oldest flights and counting them in dropped_, which takeDropped hands out and resets. write
 * merges small batches into one transaction of at most pieceFlights flights. On a transient
 * failure it splits a larger batch into pieces or stops to retry later. After a refused merged
 * run, alone_ makes the next batches go one at a time. A refused single batch is logged and
 * dropped.
 */
#include "store/PendingFlights.h"

#include "core/Logger.h"
#include "store/BaseStationDb.h"

#include <algorithm>
#include <iterator>

namespace vantrel {

void PendingFlights::add(std::vector<FlightRecord> batch) {
    if (batch.empty()) {
        return;
    }
    flights_ += batch.size();
    batches_.push_back(std::move(batch));
    // For example, with maxFlights_ 100, a sum of 90 and a batch of 30, the excess is 20. If the
    // oldest batch holds 15, it goes whole, and 5 more flights are cut from the next one.
    while (flights_ > maxFlights_) {
        std::vector<FlightRecord>& oldest = batches_.front();
        const size_t excess = std::min(flights_ - maxFlights_, oldest.size());
        dropped_ += excess;
        flights_ -= excess;
        if (excess == oldest.size()) {
            batches_.pop_front();
            // The front batch is gone, so one fewer batch remains that must be written alone.
            alone_ = alone_ > 0 ? alone_ - 1 : 0;
        } else {
            oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(excess));
        }
    }
}

uint64_t PendingFlights::takeDropped() {
    const uint64_t dropped = dropped_;
    dropped_ = 0;
    return dropped;
}

void PendingFlights::dropFront(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        flights_ -= batches_.front().size();
        batches_.pop_front();
    }
    alone_ = alone_ > count ? alone_ - count : 0;
}

void PendingFlights::splitFront() {
    std::vector<FlightRecord> batch = std::move(batches_.front());
    batches_.pop_front();
    std::vector<std::vector<FlightRecord>> pieces;
    for (size_t from = 0; from < batch.size(); from += pieceFlights) {
        const auto begin = batch.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end =
            batch.begin() + static_cast<std::ptrdiff_t>(std::min(batch.size(), from + pieceFlights));
        pieces.emplace_back(std::make_move_iterator(begin), std::make_move_iterator(end));
    }
    batches_.insert(batches_.begin(), std::make_move_iterator(pieces.begin()),
                    std::make_move_iterator(pieces.end()));
}

bool PendingFlights::write(BaseStationDb& database) {
    while (!batches_.empty()) {
        // The run written in this transaction: the first batch, with the small ones behind it.
        size_t count = 1;
        size_t total = batches_.front().size();
        // Batches are merged only while no refused run is being retried batch by batch, and only
        // while the merged total stays within one piece.
        while (alone_ == 0 && count < batches_.size() && total + batches_[count].size() <= pieceFlights) {
            total += batches_[count++].size();
        }
        try {
            if (count == 1) {
                database.closeFlight(batches_.front());
            } else {
                std::vector<FlightRecord> run;
                run.reserve(total);
                for (size_t i = 0; i < count; ++i) {
                    run.insert(run.end(), batches_[i].begin(), batches_[i].end());
                }
                database.closeFlight(run);
            }
            // The written batches leave the queue only after the commit succeeds.
            dropFront(count);
        } catch (const BaseStationDbException& error) {
            if (error.transient()) {
                if (total <= pieceFlights) {
                    // A transient failure of a run no larger than a piece keeps every batch and
                    // answers false, so the caller can call write again later.
                    return false;
                }
                splitFront();  // a run of several batches never exceeds a piece
            } else if (count > 1) {
                // The next count batches are written one by one. dropFront lowers alone_ as each
                // one leaves.
                alone_ = count;  // one of them is refused: each batch on its own
            } else {
                logError(error.what());
                // A non-transient failure of a single batch would fail again, so its flights are
                // dropped so that they do not block the batches behind them.
                dropFront(1);
            }
        }
    }
    return true;
}

}  // namespace vantrel
