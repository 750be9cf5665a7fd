#pragma once
// The print service's client: its queues, and a job handed to one of them
// and cancelled there by its number. Every question goes to the service on a
// thread of its own with a time limit, never on the window's thread: a
// service that does not answer (a stalled scheduler) costs the window a
// bounded wait, during which it keeps painting.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rt::ui::printservice {

// What the service answered: its queues in its order (UTF-8), its default
// one, and each queue's default paper as the service names it ("iso_a4_...").
struct Destinations {
    bool answered = false;  // false: no answer within the time limit
    // It gave its queues (none, too): false also when it came back at once
    // because nothing listens, or it refused or failed inside.
    bool listed = false;
    std::vector<std::string> names;
    std::string defaultName;
    std::map<std::string, std::string> media;
    std::string error;  // the service's words when it refused (UTF-8)
};

// The queues. Waits at most a second for the answer (windows paint, input
// waits in the queue); while a question the service left unanswered is still
// out, the next one says so at once instead of waiting again.
Destinations destinations();

// The size of a paper the service names, in millimetres; false when unknown.
bool mediaSize(const std::string& media, double& widthMm, double& heightMm);

struct Job {
    std::string queue, title, file;  // queue and title UTF-8; the PDF file in the file system's encoding
    std::string media;                // the paper's name, "" for the queue's own
    int copies = 1;
    bool collate = false;
};

struct Outcome {
    bool printed = false;      // the service holds the whole job
    bool silent = false;       // the service did not answer in time
    bool notCancelled = false; // a job the service took could not be cancelled there
    std::string reason;        // the service's own words (UTF-8), "" when it gave none
};

// Hands the document over as one job: created, sent and finished on a
// thread of its own. Meanwhile `serve` runs every 20 ms or so (unset: the
// window system's events are handled). An exception from `serve` (the
// monitor's Cancel) cancels the job: a job the service already holds is
// cancelled there by its number, waiting for that a few seconds at most;
// `cancelled` tells how that went, and the exception travels on. A service
// that does not take the job within a minute fails it, the job cancelled.
Outcome submit(const Job& job, const std::function<void()>& serve, Outcome& cancelled);

}  // namespace rt::ui::printservice
